# Editor widget tests: the plug-in's shared code, painted headless into images.
file (GLOB THUDMOR_EDITOR_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")

add_executable (thudmor_editor_tests ${THUDMOR_EDITOR_TEST_SOURCES} "${PROJECT_SOURCE_DIR}/tests/processor/TestMain.cpp")
thudmor_use_plugin_code (thudmor_editor_tests)
target_include_directories (thudmor_editor_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}" "${PROJECT_SOURCE_DIR}/tests/processor")
target_link_libraries (thudmor_editor_tests PRIVATE GTest::gtest)
gtest_discover_tests (thudmor_editor_tests DISCOVERY_TIMEOUT 120)

add_test (NAME Snapshot.SubjectsPresetsAndBadInput
          COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/snapshot_test.sh" "$<TARGET_FILE:ThudmorSnapshot>")
