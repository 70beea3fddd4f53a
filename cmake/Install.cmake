# `cmake --install build`. Without a prefix of your own everything goes into your home folder,
# where hosts and the desktop look without root: ~/.vst3, ~/.lv2, ~/.local/bin and, for the manual
# and the factory bank, ~/.local/share. With a prefix (-DCMAKE_INSTALL_PREFIX=/usr/local, or
# `cmake --install build --prefix DIR` on a build configured for it) the bundles go to lib/vst3
# and lib/lv2, the programs to bin and the rest to share.

if (CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT "$ENV{HOME}" STREQUAL "")
    set (CMAKE_INSTALL_PREFIX "$ENV{HOME}" CACHE PATH "Install prefix" FORCE)
    set (thudmor_default_layout user)
else()
    set (thudmor_default_layout system)
endif()

set (THUDMOR_INSTALL_LAYOUT "${thudmor_default_layout}" CACHE STRING
     "user: .vst3, .lv2, .local/bin and .local/share below the prefix (a home folder); system: lib/vst3, lib/lv2, bin, share")
set_property (CACHE THUDMOR_INSTALL_LAYOUT PROPERTY STRINGS user system)

if (THUDMOR_INSTALL_LAYOUT STREQUAL "user")
    set (THUDMOR_INSTALL_VST3_DIR ".vst3")
    set (THUDMOR_INSTALL_LV2_DIR ".lv2")
    set (THUDMOR_INSTALL_BIN_DIR ".local/bin")
    set (THUDMOR_INSTALL_DATA_DIR ".local/share")
else()
    set (THUDMOR_INSTALL_VST3_DIR "lib/vst3")
    set (THUDMOR_INSTALL_LV2_DIR "lib/lv2")
    set (THUDMOR_INSTALL_BIN_DIR "bin")
    set (THUDMOR_INSTALL_DATA_DIR "share")
endif()

if (THUDMOR_BUILD_PLUGIN_FORMATS)
    # The bundles are folders the framework assembles; the built ones are copied whole.
    install (DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Thudmor_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
             DESTINATION "${THUDMOR_INSTALL_VST3_DIR}" USE_SOURCE_PERMISSIONS)
    install (DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Thudmor_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
             DESTINATION "${THUDMOR_INSTALL_LV2_DIR}" USE_SOURCE_PERMISSIONS)
    install (TARGETS Thudmor_Standalone RUNTIME DESTINATION "${THUDMOR_INSTALL_BIN_DIR}")
endif()

install (TARGETS ThudmorRender ThudmorAnalyse RUNTIME DESTINATION "${THUDMOR_INSTALL_BIN_DIR}")
install (DIRECTORY "${PROJECT_SOURCE_DIR}/docs/manual/"
         DESTINATION "${THUDMOR_INSTALL_DATA_DIR}/Thudmor/Documentation")

# The factory bank goes where the plug-in keeps presets, under the same rule the plug-in follows:
# only when there is no Factory folder yet, so a user's edits and deletions there survive.
install (CODE "
    set (thudmor_factory \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${THUDMOR_INSTALL_DATA_DIR}/Thudmor/Presets/Factory\")
    if (EXISTS \"\${thudmor_factory}\" OR IS_SYMLINK \"\${thudmor_factory}\")
        message (STATUS \"Keeping the Factory folder that is there: \${thudmor_factory}\")
    else()
        file (INSTALL \"${PROJECT_SOURCE_DIR}/presets/Factory/\" DESTINATION \"\${thudmor_factory}\")
    endif()")

# `cmake --build build --target uninstall` removes what the last install wrote, and the folders
# that leaves empty, except the presets (see the script).
configure_file ("${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake.in" "${PROJECT_BINARY_DIR}/cmake_uninstall.cmake" @ONLY)
add_custom_target (uninstall COMMAND "${CMAKE_COMMAND}" -P "${PROJECT_BINARY_DIR}/cmake_uninstall.cmake" VERBATIM)
