/*
 * Sets a processor up from a saved state and then a preset, stopping at the first failure with a
 * one-line message.
 */
#include "SoundFromFiles.h"

#include "PluginProcessor.h"
#include "presets/PresetManager.h"

bool loadStateThenPreset (ThudmorAudioProcessor& processor,
                          const juce::File& stateFile,
                          const juce::File& presetFile,
                          juce::String& error)
{
    // A default-constructed File means no file was given, and this step is skipped.
    if (stateFile != juce::File())
    {
        juce::MemoryBlock state;

        if (! stateFile.existsAsFile() || ! stateFile.loadFileAsData (state))
        {
            error = "cannot read state file " + stateFile.getFullPathName();
            return false;
        }

        if (! processor.getHostState().restoreStateInformation (state.getData(), static_cast<int> (state.getSize())))
        {
            error = "not a Thudmor state: " + stateFile.getFullPathName();
            return false;
        }
    }

    // Loaded last, so the preset acts on top of the restored state. If it fails, that state stays
    // in place.
    if (presetFile != juce::File() && ! processor.getPresetManager().loadPreset (presetFile))
    {
        error = (presetFile.existsAsFile() ? "not a readable preset: " : "preset file not found: ") + presetFile.getFullPathName();
        return false;
    }

    return true;
}
