# `cmake --install build`: the folders of each layout are in cmake/InstallLayout.cmake.

if (THUDMOR_BUILD_PLUGIN_FORMATS)
    # The bundles are folders the framework assembles; the built ones are copied whole.
    install (DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Thudmor_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
             DESTINATION "${THUDMOR_INSTALL_VST3_DIR}" USE_SOURCE_PERMISSIONS)
    install (DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Thudmor_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>"
             DESTINATION "${THUDMOR_INSTALL_LV2_DIR}" USE_SOURCE_PERMISSIONS)
    install (TARGETS Thudmor_Standalone RUNTIME DESTINATION "${THUDMOR_INSTALL_BIN_DIR}")

    # The Standalone in the desktop's application menu.
    install (FILES "${PROJECT_SOURCE_DIR}/packaging/thudmor.desktop" DESTINATION "${THUDMOR_INSTALL_DATA_DIR}/applications")
    foreach (size 48 128 256)
        install (FILES "${PROJECT_SOURCE_DIR}/packaging/icons/thudmor-${size}.png"
                 DESTINATION "${THUDMOR_INSTALL_DATA_DIR}/icons/hicolor/${size}x${size}/apps" RENAME thudmor.png)
    endforeach()
    install (FILES "${PROJECT_SOURCE_DIR}/packaging/icons/thudmor.svg" DESTINATION "${THUDMOR_INSTALL_DATA_DIR}/icons/hicolor/scalable/apps")
endif()

install (TARGETS ThudmorRender ThudmorAnalyse RUNTIME DESTINATION "${THUDMOR_INSTALL_BIN_DIR}")
install (DIRECTORY "${PROJECT_SOURCE_DIR}/docs/manual/"
         DESTINATION "${THUDMOR_INSTALL_DATA_DIR}/Thudmor/Documentation")
install (FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/packaging/copyright"
         DESTINATION "${THUDMOR_INSTALL_DATA_DIR}/doc/thudmor")

# Manual pages: the command-line tools' are their --help texts, the Standalone's is written by hand.
set (THUDMOR_MAN_PAGES)
function (thudmor_man_page_from_help target name summary)
    set (page "${PROJECT_BINARY_DIR}/packaging/${name}.1.gz")
    add_custom_command (OUTPUT "${page}"
        COMMAND "${CMAKE_COMMAND}" "-DRENDER=$<TARGET_FILE:${target}>" "-DNAME=${name}" "-DSUMMARY=${summary}"
                "-DVERSION=${PROJECT_VERSION}" "-DOUTPUT=${page}" -P "${PROJECT_SOURCE_DIR}/packaging/ManPage.cmake"
        DEPENDS ${target} "${PROJECT_SOURCE_DIR}/packaging/ManPage.cmake"
        COMMENT "Writing the manual page of ${name}"
        VERBATIM)
    set (THUDMOR_MAN_PAGES ${THUDMOR_MAN_PAGES} "${page}" PARENT_SCOPE)
endfunction()
thudmor_man_page_from_help (ThudmorRender thudmor-render "render MIDI through the Thudmor bass synthesizer to a WAV file")
thudmor_man_page_from_help (ThudmorAnalyse thudmor-analyse "the club translation reading of WAV and AIFF files")
if (THUDMOR_BUILD_PLUGIN_FORMATS)
    list (APPEND THUDMOR_MAN_PAGES "${PROJECT_BINARY_DIR}/packaging/Thudmor.1.gz")
    add_custom_command (OUTPUT "${PROJECT_BINARY_DIR}/packaging/Thudmor.1.gz"
        COMMAND "${CMAKE_COMMAND}" "-DPAGE=${PROJECT_SOURCE_DIR}/packaging/Thudmor.1"
                "-DOUTPUT=${PROJECT_BINARY_DIR}/packaging/Thudmor.1.gz" -P "${PROJECT_SOURCE_DIR}/packaging/ManPage.cmake"
        DEPENDS "${PROJECT_SOURCE_DIR}/packaging/Thudmor.1" "${PROJECT_SOURCE_DIR}/packaging/ManPage.cmake"
        VERBATIM)
endif()
add_custom_target (thudmor_man_pages ALL DEPENDS ${THUDMOR_MAN_PAGES})
install (FILES ${THUDMOR_MAN_PAGES} DESTINATION "${THUDMOR_INSTALL_DATA_DIR}/man/man1")

# The factory bank goes where the plug-in keeps a user's presets, under the same rule the plug-in
# follows: only when there is no Factory folder yet, so a user's edits and deletions there
# survive. The system layout has no such folder (the plug-in reads presets from the user's home
# only and writes its built-in bank there itself), so it installs no presets.
install (CODE "
    set (thudmor_factory \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${THUDMOR_INSTALL_DATA_DIR}/Thudmor/Presets/Factory\")
    if (NOT thudmor_install_layout STREQUAL \"user\")
        message (STATUS \"No presets in the system layout\")
    elseif (EXISTS \"\${thudmor_factory}\" OR IS_SYMLINK \"\${thudmor_factory}\")
        message (STATUS \"Keeping the Factory folder that is there: \${thudmor_factory}\")
    else()
        file (INSTALL \"${PROJECT_SOURCE_DIR}/presets/Factory/\" DESTINATION \"\${thudmor_factory}\")
    endif()")

# `cmake --build build --target uninstall` removes what the last install wrote, and the folders
# that leaves empty, except the presets (see the script).
configure_file ("${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake.in" "${PROJECT_BINARY_DIR}/cmake_uninstall.cmake" @ONLY)
add_custom_target (uninstall COMMAND "${CMAKE_COMMAND}" -P "${PROJECT_BINARY_DIR}/cmake_uninstall.cmake" VERBATIM)
