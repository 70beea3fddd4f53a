# Host tests: the built LV2 bundle through lilv and the built VST3 bundle through the
# framework's VST3 hosting code. Both need the plug-in targets of cmake/Plugin.cmake.

find_package (PkgConfig REQUIRED)
pkg_check_modules (THUDMOR_LILV REQUIRED IMPORTED_TARGET lilv-0)
pkg_check_modules (THUDMOR_X11 REQUIRED IMPORTED_TARGET x11)

set (THUDMOR_HOSTS_DIR "${CMAKE_CURRENT_LIST_DIR}")

# LV2 ------------------------------------------------------------------------------------------
add_executable (thudmor_lv2_host_tests
    "${THUDMOR_HOSTS_DIR}/Lv2HostTests.cpp"
    "${THUDMOR_HOSTS_DIR}/Lv2Host.cpp"
    "${THUDMOR_HOSTS_DIR}/HostTestSupport.cpp"
    # Replaces the program's allocation functions, the loaded plug-in's calls included.
    "${THUDMOR_HOSTS_DIR}/../processor/AllocationCounter.cpp")
target_include_directories (thudmor_lv2_host_tests PRIVATE "${THUDMOR_HOSTS_DIR}/../processor")
target_link_libraries (thudmor_lv2_host_tests PRIVATE PkgConfig::THUDMOR_LILV GTest::gtest)
target_compile_definitions (thudmor_lv2_host_tests PRIVATE
    THUDMOR_VERSION="${PROJECT_VERSION}"
    THUDMOR_LV2_BUNDLE="$<TARGET_FILE_DIR:Thudmor_LV2>"
    THUDMOR_RENDER="$<TARGET_FILE:ThudmorRender>")
add_dependencies (thudmor_lv2_host_tests Thudmor_LV2 ThudmorRender)
gtest_discover_tests (thudmor_lv2_host_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS hosts)

# The bundle's Turtle against the installed LV2 vocabularies. lv2_validate needs
# sord_validate (Debian package sordi); without it the test fails rather than passing silently.
find_program (THUDMOR_LV2_VALIDATE lv2_validate)
find_program (THUDMOR_SORD_VALIDATE sord_validate)
if (THUDMOR_LV2_VALIDATE AND THUDMOR_SORD_VALIDATE)
    add_test (NAME thudmor_lv2_validate
        COMMAND "${CMAKE_COMMAND}" -DVALIDATE=${THUDMOR_LV2_VALIDATE} -DBUNDLE=$<TARGET_FILE_DIR:Thudmor_LV2>
                -P "${THUDMOR_HOSTS_DIR}/ValidateLv2.cmake")
else()
    add_test (NAME thudmor_lv2_validate
        COMMAND "${CMAKE_COMMAND}" -E echo "lv2_validate or sord_validate not found: install lilv-utils and sordi")
    set_tests_properties (thudmor_lv2_validate PROPERTIES WILL_FAIL TRUE)
endif()
set_tests_properties (thudmor_lv2_validate PROPERTIES LABELS hosts)

# VST3 -----------------------------------------------------------------------------------------
# A lean console program with its own compile of the hosting modules; it never links the
# plug-in code, so it sees only what a host sees.
juce_add_console_app (thudmor_vst3_host_tests PRODUCT_NAME thudmor_vst3_host_tests)
target_sources (thudmor_vst3_host_tests PRIVATE
    "${THUDMOR_HOSTS_DIR}/Vst3HostTests.cpp"
    "${THUDMOR_HOSTS_DIR}/WindowManagerAtoms.cpp")
target_compile_definitions (thudmor_vst3_host_tests PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    THUDMOR_VERSION="${PROJECT_VERSION}"
    THUDMOR_VST3_BUNDLE="$<GENEX_EVAL:$<TARGET_PROPERTY:Thudmor_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
target_link_libraries (thudmor_vst3_host_tests PRIVATE
    juce::juce_audio_processors
    juce::juce_gui_basics
    GTest::gtest
    PkgConfig::THUDMOR_X11
    juce::juce_recommended_config_flags)
# The SDK's unit interfaces, to list programs as the format's validator does.
target_include_directories (thudmor_vst3_host_tests PRIVATE "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
add_dependencies (thudmor_vst3_host_tests Thudmor_VST3)
# Its own copy of the modules is most of this program's build time and none of its run time.
target_compile_options (thudmor_vst3_host_tests PRIVATE -O0)

# The editor part needs a display: use the one there is, else a virtual one, else the program
# skips that part and says so (under CI, where a display is always set up, it fails instead).
find_program (THUDMOR_XVFB_RUN xvfb-run)
add_test (NAME thudmor_vst3_host
    COMMAND sh -c "if [ -z \"\$DISPLAY\" ] && [ -n \"\$1\" ]; then exec \"\$1\" -a \"\$0\"; else exec \"\$0\"; fi"
            $<TARGET_FILE:thudmor_vst3_host_tests> "${THUDMOR_XVFB_RUN}")
set_tests_properties (thudmor_vst3_host PROPERTIES LABELS hosts TIMEOUT 300)

# Exported symbols ------------------------------------------------------------------------------
add_test (NAME ExportedSymbols.Vst3BinaryExportsOnlyItsEntryPoints
    COMMAND bash "${THUDMOR_HOSTS_DIR}/exported_symbols_test.sh" "${CMAKE_NM}"
            "$<TARGET_FILE:Thudmor_VST3>"
            GetPluginFactory ModuleEntry ModuleExit)
add_test (NAME ExportedSymbols.Lv2BinaryExportsOnlyItsEntryPoints
    COMMAND bash "${THUDMOR_HOSTS_DIR}/exported_symbols_test.sh" "${CMAKE_NM}" "$<TARGET_FILE:Thudmor_LV2>"
            lv2_descriptor lv2ui_descriptor)
set_tests_properties (ExportedSymbols.Vst3BinaryExportsOnlyItsEntryPoints ExportedSymbols.Lv2BinaryExportsOnlyItsEntryPoints
    PROPERTIES LABELS hosts)

# Standalone -----------------------------------------------------------------------------------
# Its real X window, on a 24-bit virtual screen of its own big enough for it, against the
# headless pictures of thudmor-snapshot, before and after a real click collapses the meter.
# Needs xdotool, x11-utils and imagemagick; without them the script fails and says so.
add_test (NAME thudmor_standalone_window
    COMMAND "${THUDMOR_XVFB_RUN}" -a -s "-screen 0 1920x1200x24"
            "${THUDMOR_HOSTS_DIR}/standalone_window_test.sh"
            $<TARGET_FILE:Thudmor_Standalone> $<TARGET_FILE:ThudmorSnapshot>)
set_tests_properties (thudmor_standalone_window PROPERTIES LABELS hosts TIMEOUT 120)
