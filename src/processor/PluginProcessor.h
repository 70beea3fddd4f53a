#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "EngineTypes.h"
#include "HostState.h"
#include "OutputAnalysis.h"
#include "TailLength.h"
#include "presets/PresetManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Behind a pointer, so that the editor, the top bar and the displays, which include this header,
// do not compile the engine's headers.
class BassEngine;

class ThudmorAudioProcessor : public juce::AudioProcessor
{
public:
    ThudmorAudioProcessor();
    ~ThudmorAudioProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Thudmor"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override;
    // What the tail is worked out from: the current parameter values and the last block's tempo.
    ThudmorTail::Settings getTailSettings() const noexcept;

    // One program that stands for whatever is set now (presets are the preset manager's); hosts
    // and validators list it, so it carries a name.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Current Patch"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override { hostState.getStateInformation (destData); }
    void setStateInformation (const void* data, int sizeInBytes) override { hostState.restoreStateInformation (data, sizeInBytes); }

    // One atomic load per field; safe on the audio thread.
    BassEngineParameters collectEngineParameters();

    // Replaces the per-instance seed so renders repeat exactly (tests and the renderer).
    void setFixedSeed (uint32_t seed) noexcept;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }
    PresetManager& getPresetManager() noexcept { return presetManager; }
    // The saved state and the A/B snapshots.
    HostState& getHostState() noexcept { return hostState; }
    // Bumped once per block by the number of host messages; the top bar's MIDI light polls it.
    int getMidiActivityCounter() const noexcept { return midiActivityCounter.load (std::memory_order_relaxed); }
    bool isEditorExpanded() const noexcept { return expandedEditor; }

    // What the displays read: scores, levels and the scope rings, written on the audio thread.
    const OutputAnalysis& getOutputAnalysis() const noexcept { return outputAnalysis; }
    void setEditorExpanded (bool shouldBeExpanded) noexcept { expandedEditor = shouldBeExpanded; }

    // Engine events one block can carry; the list is reserved once, and a block that brings
    // more keeps the first ones and drops the rest (no host sends that many in a block).
    static constexpr size_t maxMidiEventsPerBlock = 2048;

    // Appends the engine events for one block of host MIDI while `events` has spare capacity,
    // so it never allocates; the events that do not fit are dropped. Returns the number of host
    // messages seen, kept or not.
    static int convertMidi (const juce::MidiBuffer& midi,
                            int numSamples,
                            std::vector<BassEngineMidiEvent>& events) noexcept;

    // The host's tempo, or 120 bpm when it has none (or reports one that is not positive).
    static double getHostTempo (juce::AudioPlayHead* playHead);

    struct EngineOutputs
    {
        float* left = nullptr;
        float* right = nullptr;
        int numChannels = 0;
    };
    static EngineOutputs getEngineOutputs (juce::AudioBuffer<float>& buffer, int numOutputChannels) noexcept;

private:
    juce::AudioProcessorValueTreeState parameters;
    PresetManager presetManager;
    HostState hostState;
    std::unique_ptr<BassEngine> engine;
    std::vector<BassEngineMidiEvent> midiEvents;
    std::vector<float> scopeTapLeft, scopeTapRight;
    OutputAnalysis outputAnalysis;

    std::array<std::atomic<float>*, 53> engineParameterValues{};
    // What the tail length is worked out from, in the order of ThudmorTail::Settings' floats.
    std::array<std::atomic<float>*, 10> tailValues{};
    // The last block's tempo, for the tail of a tempo-synced delay.
    std::atomic<double> lastTempo{ 120.0 };

    double sampleRate = 44100.0;
    std::atomic<int> midiActivityCounter{ 0 };
    bool expandedEditor = true; // message thread only: the editor reads and writes it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThudmorAudioProcessor)
};
