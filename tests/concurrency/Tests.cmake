# Tests that run threads against each other. They run in every build, and they are what the
# ThreadSanitizer build (THUDMOR_TSAN) builds and runs: every test of an executable passed to
# thudmor_add_tsan_tests gets the ctest label `tsan`, and the target joins `thudmor_tsan_checks`,
# the one target that build needs.

add_custom_target (thudmor_tsan_checks)

function (thudmor_add_tsan_tests target)
    gtest_discover_tests (${target} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS tsan TIMEOUT 300)
    add_dependencies (thudmor_tsan_checks ${target})
endfunction()

add_executable (thudmor_concurrency_tests
    "${CMAKE_CURRENT_LIST_DIR}/ConcurrencyTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../processor/TestMain.cpp")
thudmor_use_plugin_code (thudmor_concurrency_tests)
target_include_directories (thudmor_concurrency_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/../processor")
target_link_libraries (thudmor_concurrency_tests PRIVATE GTest::gtest)
thudmor_add_tsan_tests (thudmor_concurrency_tests)

# The editor opened and closed a hundred times in a real window while another thread plays and
# automates. It needs an X display (it skips itself without one) and
# interns the window manager's atoms a bare virtual X server lacks.
find_package (PkgConfig REQUIRED)
pkg_check_modules (THUDMOR_WINDOW_X11 REQUIRED IMPORTED_TARGET x11)
add_executable (thudmor_editor_window_tests
    "${CMAKE_CURRENT_LIST_DIR}/EditorWindowTests.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../hosts/WindowManagerAtoms.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../processor/TestMain.cpp")
thudmor_use_plugin_code (thudmor_editor_window_tests)
target_include_directories (thudmor_editor_window_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/../processor" "${CMAKE_CURRENT_LIST_DIR}/../hosts")
target_link_libraries (thudmor_editor_window_tests PRIVATE GTest::gtest PkgConfig::THUDMOR_WINDOW_X11)
# Its own virtual X server: other tests' windows coming and going on a shared display can make
# the framework's X calls fail in them (a window it asks about is already gone).
find_program (THUDMOR_WINDOW_XVFB_RUN xvfb-run)
if (THUDMOR_WINDOW_XVFB_RUN)
    add_test (NAME EditorWindow.OpensAndClosesAHundredTimesWhileTheAudioThreadAutomates
        COMMAND "${THUDMOR_WINDOW_XVFB_RUN}" -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:thudmor_editor_window_tests>)
else()
    add_test (NAME EditorWindow.OpensAndClosesAHundredTimesWhileTheAudioThreadAutomates
        COMMAND thudmor_editor_window_tests)
endif()
set_tests_properties (EditorWindow.OpensAndClosesAHundredTimesWhileTheAudioThreadAutomates PROPERTIES LABELS tsan TIMEOUT 300)
add_dependencies (thudmor_tsan_checks thudmor_editor_window_tests)
