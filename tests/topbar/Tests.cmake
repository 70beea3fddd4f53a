# Top bar tests: the real processor and preset manager in a private home folder, the top bar
# driven headless (clicks, keys and the message loop's asynchronous results).
file (GLOB THUDMOR_TOPBAR_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")

add_executable (thudmor_topbar_tests ${THUDMOR_TOPBAR_TEST_SOURCES} "${PROJECT_SOURCE_DIR}/tests/processor/TestMain.cpp")
thudmor_use_plugin_code (thudmor_topbar_tests)
target_include_directories (thudmor_topbar_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}" "${PROJECT_SOURCE_DIR}/tests/processor")
target_link_libraries (thudmor_topbar_tests PRIVATE GTest::gtest)
gtest_discover_tests (thudmor_topbar_tests DISCOVERY_TIMEOUT 120)
