# thudmor-analyse on files written at test time: the same reading as the renderer's, the
# verdicts of signals whose reading follows from the formulas, and the error exits.
add_executable (thudmor_analyse_fixtures "${CMAKE_CURRENT_LIST_DIR}/MakeFixtures.cpp")
thudmor_use_plugin_code (thudmor_analyse_fixtures)

add_test (NAME Analyse.AgreesWithTheRenderersReading
          COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/analyse_render_test.sh" "$<TARGET_FILE:ThudmorRender>" "$<TARGET_FILE:ThudmorAnalyse>")

add_test (NAME Analyse.VerdictsOfKnownSignalsAndBadInput
          COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/analyse_signals_test.sh" "$<TARGET_FILE:thudmor_analyse_fixtures>" "$<TARGET_FILE:ThudmorAnalyse>")
