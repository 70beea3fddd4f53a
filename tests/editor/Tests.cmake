# Editor widget tests: the plug-in's shared code, painted headless into images.
file (GLOB THUDMOR_EDITOR_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")

add_executable (thudmor_editor_tests ${THUDMOR_EDITOR_TEST_SOURCES} "${PROJECT_SOURCE_DIR}/tests/processor/TestMain.cpp")
thudmor_use_plugin_code (thudmor_editor_tests)
target_include_directories (thudmor_editor_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}" "${PROJECT_SOURCE_DIR}/tests/processor")
target_link_libraries (thudmor_editor_tests PRIVATE GTest::gtest)
gtest_discover_tests (thudmor_editor_tests DISCOVERY_TIMEOUT 120)

add_test (NAME Snapshot.SubjectsPresetsAndBadInput
          COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/snapshot_test.sh" "$<TARGET_FILE:ThudmorSnapshot>")

# The real-window test interns the window manager's atoms a bare virtual X server lacks.
find_package (PkgConfig REQUIRED)
pkg_check_modules (THUDMOR_EDITOR_X11 REQUIRED IMPORTED_TARGET x11)
target_sources (thudmor_editor_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests/hosts/WindowManagerAtoms.cpp")
target_include_directories (thudmor_editor_tests PRIVATE "${PROJECT_SOURCE_DIR}/tests/hosts")
target_link_libraries (thudmor_editor_tests PRIVATE PkgConfig::THUDMOR_EDITOR_X11)
