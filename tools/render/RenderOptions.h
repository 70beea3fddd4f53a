#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

struct RenderOptions
{
    juce::File midiFile; // none: the built-in demo bass line
    double sampleRate = 48000.0;
    int blockSize = 512;
    double lengthSeconds = -1.0; // negative: as long as the MIDI, before the tail
    double tailSeconds = -1.0;   // negative: until the output has died away (see render)
    juce::File outputFile;
    juce::File presetFile;    // none: the init patch (or the state's sound)
    juce::File stateFile;     // a host state blob to restore before the preset
    juce::File saveStateFile; // where to write the state after loading
    bool floatSamples = false;
    bool hasSeed = false;
    uint32_t seed = 0;
    bool analyse = false; // print the club translation reading at the end
    bool showHelp = false;
};

juce::String getRenderUsage();

// Fills options from the command line (without the program name). On failure returns false
// and sets error to one line for the user.
bool parseRenderArguments (const juce::StringArray& arguments, RenderOptions& options, juce::String& error);
