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
