#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The starting sound of a fresh instance: every parameter at its default, then these values.
namespace ThudmorInitPatch
{
struct Entry
{
    const char* parameterId;
    float value;
};

const std::array<Entry, 42>& getEntries() noexcept;

// Sets every parameter of the tree's processor, notifying the host. An unknown ID is skipped.
void apply (juce::AudioProcessorValueTreeState& tree);
} // namespace ThudmorInitPatch
