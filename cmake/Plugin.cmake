# The plug-in: one shared-code target (`Thudmor`) that every format, the tests and the renderer
# link, so they all run the same code.

set (THUDMOR_LV2_URI "https://thudmor.example/lv2/thudmor")

juce_add_plugin (Thudmor
    VERSION "${PROJECT_VERSION}"
    PRODUCT_NAME "Thudmor"
    COMPANY_NAME "Thudmor Instruments"
    COMPANY_WEBSITE "https://thudmor.example"
    # A URI, because the LV2 description writes it as one.
    COMPANY_EMAIL "mailto:info@thudmor.example"
    PLUGIN_MANUFACTURER_CODE Tdmr
    PLUGIN_CODE Thd1
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    LV2URI "${THUDMOR_LV2_URI}"
    FORMATS VST3 LV2 Standalone)

# The framework's helper writes dsp.ttl as a post-build step of the LV2 target, added inside
# juce_add_plugin above; this one is added later, so it runs after it on every relink. It gives
# choice parameters' scale points the plain values that patch:Set takes, then each parameter the
# init patch's value as its default, and the plug-in its licence. (COPY_PLUGIN_AFTER_BUILD would
# add its copy inside juce_add_plugin too, before this step, and install the unfixed file.)
add_custom_command (TARGET Thudmor_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DTTL=$<TARGET_FILE_DIR:Thudmor_LV2>/dsp.ttl"
            -P "${PROJECT_SOURCE_DIR}/cmake/Lv2PlainScalePoints.cmake"
    COMMAND "${CMAKE_COMMAND}" "-DTTL=$<TARGET_FILE_DIR:Thudmor_LV2>/dsp.ttl"
            "-DINIT_PATCH=${PROJECT_SOURCE_DIR}/src/processor/InitPatch.cpp" "-DURI=${THUDMOR_LV2_URI}"
            -P "${PROJECT_SOURCE_DIR}/cmake/Lv2StartingValues.cmake"
    VERBATIM)

# The binaries export their entry points only. The engine and the shared code are built with
# hidden visibility already, but the standard library's templates keep default visibility, so
# a version script hides those too (a host loading two plug-ins must never bind one's copy to
# the other's).
target_link_options (Thudmor_VST3 PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/Vst3Exports.map")
target_link_options (Thudmor_LV2 PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/Lv2Exports.map")
set_property (TARGET Thudmor_VST3 APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/Vst3Exports.map")
set_property (TARGET Thudmor_LV2 APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/Lv2Exports.map")

# The shared code is the same either way; only the format wrappers drop out of the default build.
if (NOT THUDMOR_BUILD_PLUGIN_FORMATS)
    foreach (format_target Thudmor_VST3 Thudmor_LV2 Thudmor_Standalone)
        if (TARGET ${format_target})
            set_target_properties (${format_target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
        endif()
    endforeach()
endif()

# Later subsystems only add files to these folders.
file (GLOB THUDMOR_PLUGIN_SOURCES CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/src/processor/*.cpp"
    "${PROJECT_SOURCE_DIR}/src/presets/*.cpp"
    "${PROJECT_SOURCE_DIR}/src/editor/*.cpp"
    "${PROJECT_SOURCE_DIR}/src/topbar/*.cpp"
    "${PROJECT_SOURCE_DIR}/src/displays/*.cpp")

# The demo bass line and the state-then-preset loading serve the command-line tools, the tests
# and the benchmarks only; they live in their own library so the plug-in binaries leave them out.
set (THUDMOR_TOOL_SUPPORT_SOURCES
    "${PROJECT_SOURCE_DIR}/src/processor/DemoBassLine.cpp"
    "${PROJECT_SOURCE_DIR}/src/processor/SoundFromFiles.cpp")
list (REMOVE_ITEM THUDMOR_PLUGIN_SOURCES ${THUDMOR_TOOL_SUPPORT_SOURCES})

target_sources (Thudmor PRIVATE ${THUDMOR_PLUGIN_SOURCES})

# The factory bank goes into the plug-in as one generated source of bytes.
file (GLOB_RECURSE THUDMOR_FACTORY_PRESETS CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/presets/Factory/*.thudmor")
set (THUDMOR_FACTORY_BANK_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/generated/FactoryBankData.cpp")
add_custom_command (OUTPUT "${THUDMOR_FACTORY_BANK_SOURCE}"
    COMMAND "${CMAKE_COMMAND}" "-DBANK_DIR=${PROJECT_SOURCE_DIR}/presets/Factory"
            "-DOUTPUT=${THUDMOR_FACTORY_BANK_SOURCE}" -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFactoryBank.cmake"
    DEPENDS ${THUDMOR_FACTORY_PRESETS} "${PROJECT_SOURCE_DIR}/cmake/EmbedFactoryBank.cmake"
    COMMENT "Embedding the factory bank"
    VERBATIM)
target_sources (Thudmor PRIVATE "${THUDMOR_FACTORY_BANK_SOURCE}")
target_include_directories (Thudmor PUBLIC "${PROJECT_SOURCE_DIR}/src")

# Debian's JUCE ships without the FLAC/Ogg sources, and the browser and curl are not needed.
target_compile_definitions (Thudmor
    PUBLIC
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JucePlugin_LV2URI="${THUDMOR_LV2_URI}")

target_link_libraries (Thudmor
    PRIVATE
        thudmor_engine
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_recommended_warning_flags
    PUBLIC
        juce::juce_recommended_config_flags)

# GCC 12 reports false dangling-pointer warnings inside JUCE 7's ListenerList.
include (CheckCXXCompilerFlag)
check_cxx_compiler_flag (-Wno-dangling-pointer THUDMOR_HAS_NO_DANGLING_POINTER)
if (THUDMOR_HAS_NO_DANGLING_POINTER)
    target_compile_options (Thudmor PRIVATE -Wno-dangling-pointer)
endif()

# Programs that reuse the plug-in's shared code (tests, the renderer) take its include folders
# and definitions from the target instead of repeating them.
function (thudmor_use_shared_code target)
    target_include_directories (${target} PRIVATE
        $<TARGET_PROPERTY:Thudmor,INCLUDE_DIRECTORIES>)
    target_compile_definitions (${target} PRIVATE
        $<TARGET_PROPERTY:Thudmor,COMPILE_DEFINITIONS>)
    target_link_libraries (${target} PRIVATE Thudmor thudmor_engine)
endfunction()

add_library (thudmor_tool_support STATIC ${THUDMOR_TOOL_SUPPORT_SOURCES})
thudmor_use_shared_code (thudmor_tool_support)

# The tools, tests and benchmarks: the shared code plus the tool-only library.
function (thudmor_use_plugin_code target)
    thudmor_use_shared_code (${target})
    target_link_libraries (${target} PRIVATE thudmor_tool_support)
endfunction()

# The Standalone: JACK besides ALSA (the framework opens libjack at run time, so building needs
# only Debian's JACK headers) and an application of its own around the framework's window.
target_compile_definitions (Thudmor PUBLIC JUCE_JACK=1)
if (TARGET Thudmor_Standalone)
    target_compile_definitions (Thudmor_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
    target_sources (Thudmor_Standalone PRIVATE
        "${PROJECT_SOURCE_DIR}/src/standalone/StandaloneApp.cpp"
        "${PROJECT_SOURCE_DIR}/src/standalone/JackMidiInput.cpp")
endif()
