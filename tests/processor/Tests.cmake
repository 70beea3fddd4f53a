# Processor tests link the plug-in's shared code, so they exercise what the host runs.
file (GLOB THUDMOR_PROCESSOR_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")

add_executable (thudmor_tests ${THUDMOR_PROCESSOR_TEST_SOURCES})
thudmor_use_plugin_code (thudmor_tests)
target_link_libraries (thudmor_tests PRIVATE GTest::gtest)
target_compile_definitions (thudmor_tests PRIVATE THUDMOR_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                            THUDMOR_GOLDEN_DIR="${PROJECT_SOURCE_DIR}/tests/data/golden"
                            THUDMOR_SOUND_BUDGET_DIR="${PROJECT_SOURCE_DIR}/tests/data/sound-budget"
                            THUDMOR_PHRASE_DIR="${PROJECT_SOURCE_DIR}/tests/data/phrases"
                            THUDMOR_FACTORY_PARAMS="${PROJECT_SOURCE_DIR}/tools/factory/params.py")
# The engine benchmarks' patches, checked against the init patch.
target_include_directories (thudmor_tests PRIVATE "${PROJECT_SOURCE_DIR}/bench")
gtest_discover_tests (thudmor_tests DISCOVERY_TIMEOUT 120)

# Ten minutes of audio in a program of its own, so ctest can label it (`ctest -LE slow` skips it).
add_executable (thudmor_slow_tests "${CMAKE_CURRENT_LIST_DIR}/slow/LongRunTests.cpp" "${CMAKE_CURRENT_LIST_DIR}/TestMain.cpp")
thudmor_use_plugin_code (thudmor_slow_tests)
target_include_directories (thudmor_slow_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries (thudmor_slow_tests PRIVATE GTest::gtest)
add_test (NAME LongRun.TenMinutesOfTheFullEffectsPatch COMMAND thudmor_slow_tests)
set_tests_properties (LongRun.TenMinutesOfTheFullEffectsPatch PROPERTIES LABELS slow TIMEOUT 2400)

# The built LV2 bundle, as the reference host library sees it.
find_program (THUDMOR_LV2INFO lv2info)
if (NOT THUDMOR_BUILD_PLUGIN_FORMATS)
    # No bundle is built in this configuration.
elseif (THUDMOR_LV2INFO)
    add_test (NAME Lv2Bundle.FoundByLilvAsMidiInstrument
              COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/lv2_bundle_test.sh"
                      "$<TARGET_FILE_DIR:Thudmor_LV2>/.." "${THUDMOR_LV2_URI}")
else()
    message (WARNING "lv2info not found (package lilv-utils): the LV2 bundle test is skipped")
endif()

add_test (NAME Render.BadInputFailsCleanly
          COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/render_bad_input_test.sh" "$<TARGET_FILE:ThudmorRender>")

add_test (NAME Render.AnalysePrintsTheScoreTable
          COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/render_analyse_test.sh" "$<TARGET_FILE:ThudmorRender>")

add_test (NAME Render.TailEndsBelowTheNoiseFloor
          COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/render_tail_test.sh" "$<TARGET_FILE:ThudmorRender>")

add_test (NAME Render.PresetAndStateFiles
          COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/render_state_test.sh" "$<TARGET_FILE:ThudmorRender>")

# `cmake --install` into a temporary prefix; it rewrites the build's install manifest, hence the lock.
if (THUDMOR_BUILD_PLUGIN_FORMATS AND EXISTS "${PROJECT_SOURCE_DIR}/docs/manual/index.html")
    add_executable (thudmor_locations_probe "${PROJECT_SOURCE_DIR}/tests/install/LocationsProbe.cpp")
    thudmor_use_plugin_code (thudmor_locations_probe)
    add_test (NAME Install.IntoATemporaryPrefixAndUninstall
              COMMAND bash "${PROJECT_SOURCE_DIR}/tests/install/install_test.sh" "${CMAKE_COMMAND}"
                      "${PROJECT_BINARY_DIR}" "$<TARGET_FILE:thudmor_locations_probe>"
                      "${THUDMOR_CONFIGURED_LV2_DIR}" "${THUDMOR_CONFIGURED_BIN_DIR}" "${THUDMOR_CONFIGURED_DATA_DIR}" "${THUDMOR_LV2_URI}"
                      "${PROJECT_SOURCE_DIR}/presets/Factory")
    set_tests_properties (Install.IntoATemporaryPrefixAndUninstall PROPERTIES RESOURCE_LOCK install_manifest)
endif()

# Ardour 7 (Debian's `ardour`) as a real host of the installed bundles, headless.
find_program (THUDMOR_ARDOUR_LUA ardour7-lua)
find_program (THUDMOR_ARDOUR_EXPORT ardour7-export)
find_program (THUDMOR_PYTHON3 python3)
if (NOT THUDMOR_BUILD_PLUGIN_FORMATS OR NOT EXISTS "${PROJECT_SOURCE_DIR}/docs/manual/index.html")
    # Nothing to install in this configuration.
elseif (THUDMOR_ARDOUR_LUA AND THUDMOR_ARDOUR_EXPORT AND THUDMOR_PYTHON3)
    add_test (NAME Ardour.PlaysExportsAndReopensBothPlugins
              COMMAND bash "${PROJECT_SOURCE_DIR}/tests/ardour/ardour_test.sh" "${CMAKE_COMMAND}"
                      "${PROJECT_BINARY_DIR}" "$<TARGET_FILE:ThudmorRender>"
                      "${THUDMOR_CONFIGURED_VST3_DIR}" "${THUDMOR_CONFIGURED_LV2_DIR}")
    set_tests_properties (Ardour.PlaysExportsAndReopensBothPlugins PROPERTIES RESOURCE_LOCK install_manifest TIMEOUT 600)
else()
    message (WARNING "ardour7-lua, ardour7-export or python3 not found (packages ardour, python3): the Ardour host test is skipped")
endif()
