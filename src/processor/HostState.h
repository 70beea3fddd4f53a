#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PresetManager;

// What the host stores with its project, and the two A/B comparison snapshots that go with it:
// the live parameters, both snapshots and the current preset.
class HostState
{
public:
    enum class ABSlot
    {
        A = 0,
        B = 1
    };

    HostState (juce::AudioProcessorValueTreeState& parameters, PresetManager& presetManager);

    void getStateInformation (juce::MemoryBlock& destData);
    // Says whether the blob was taken; a rejected one changes nothing.
    bool restoreStateInformation (const void* data, int sizeInBytes);

    // Switching captures the slot being left first, so no edit is lost; none of these touch the
    // preset manager's dirty flag by themselves.
    void captureActiveABSlot();
    void switchToABSlot (ABSlot target);
    void resetABSlotsToCurrentState();
    void copyActiveABSlotToOther();
    ABSlot getActiveABSlot() const noexcept { return activeSlot; }
    bool isABSlotBInitialized() const noexcept { return abSlotBInitialized; }
    const juce::ValueTree& getABSlotState (ABSlot slot) const noexcept { return slot == ABSlot::A ? abSlotA : abSlotB; }

    // Renames the parameter IDs of older versions, in the tree and all its descendants.
    static void migrateLegacyParameterIds (juce::ValueTree& tree);

private:
    juce::ValueTree createPresetStateTree();

    juce::AudioProcessorValueTreeState& parameters;
    PresetManager& presetManager;

    ABSlot activeSlot = ABSlot::A;
    juce::ValueTree abSlotA, abSlotB;
    bool abSlotBInitialized = false;

    JUCE_DECLARE_NON_COPYABLE (HostState)
};
