# The Debian package, built, checked with lintian, installed into the system and removed again
# (needs root: otherwise the test skips). It runs alone: while it is installed, nothing else may
# find the system copies instead of the build's.
if (THUDMOR_BUILD_PLUGIN_FORMATS AND TARGET thudmor_locations_probe)
    add_test (NAME Package.BuildsLintsInstallsAndRemoves
              COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/package_test.sh" "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}"
                      "$<TARGET_FILE:thudmor_locations_probe>" "${THUDMOR_LV2_URI}")
    set_tests_properties (Package.BuildsLintsInstallsAndRemoves PROPERTIES
        LABELS package RUN_SERIAL TRUE SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# The Standalone under a dummy JACK server of its own: a note from JACK MIDI sounds on its JACK
# outputs; the editor's size is kept between starts; without any device a notice shows.
if (THUDMOR_BUILD_PLUGIN_FORMATS)
    find_program (THUDMOR_XVFB_RUN_FOR_JACK xvfb-run)
    add_test (NAME Standalone.PlaysJackMidiAndKeepsItsSize
              COMMAND "${THUDMOR_XVFB_RUN_FOR_JACK}" -a -s "-screen 0 1920x1200x24"
                      "${CMAKE_CURRENT_LIST_DIR}/standalone_jack_test.sh" $<TARGET_FILE:Thudmor_Standalone>)
    set_tests_properties (Standalone.PlaysJackMidiAndKeepsItsSize PROPERTIES LABELS hosts TIMEOUT 120)
endif()
