# The displays, painted headless and fed by the processor's analysis.
file (GLOB THUDMOR_DISPLAY_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")

add_executable (thudmor_display_tests ${THUDMOR_DISPLAY_TEST_SOURCES} "${PROJECT_SOURCE_DIR}/tests/processor/TestMain.cpp")
thudmor_use_plugin_code (thudmor_display_tests)
target_include_directories (thudmor_display_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}" "${PROJECT_SOURCE_DIR}/tests/editor" "${PROJECT_SOURCE_DIR}/tests/processor")
target_link_libraries (thudmor_display_tests PRIVATE GTest::gtest)
gtest_discover_tests (thudmor_display_tests DISCOVERY_TIMEOUT 120)
