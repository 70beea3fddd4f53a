#pragma once

#include <juce_core/juce_core.h>

class ThudmorAudioProcessor;

// The command-line tools' way to set up a sound: a host state blob first, as a host restores a
// project, then a preset file, as the user would load one. Either file may be left empty. On
// failure `error` says which file and why, in one line.
bool loadStateThenPreset (ThudmorAudioProcessor& processor,
                          const juce::File& stateFile,
                          const juce::File& presetFile,
                          juce::String& error);
