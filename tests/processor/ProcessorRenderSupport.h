#pragma once

// Patches, a bass line and small measurements for tests that drive the whole processor the way a
// host does: parameters through the parameter tree, MIDI through the host's buffer.

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ThudmorTest
{
struct PatchValue
{
    const char* id;
    float value;
};

using Patch = std::vector<PatchValue>;

inline void setPlainValue (ThudmorAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    if (parameter == nullptr)
        throw std::invalid_argument (std::string ("no parameter ") + id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Values on top of whatever the processor holds (a fresh processor holds the init patch).
inline void applyPatch (ThudmorAudioProcessor& processor, const Patch& patch)
{
    for (const auto& value : patch)
        setPlainValue (processor, value.id, value.value);
}

// Every voice colour stage at work: EDGE filter with strong resonance, full width and danger
// width, Speak, Knarz and Shudder at full amount.
inline Patch fullVoicePatch()
{
    return { { "filter_type", 1.0f }, { "filter_reso", 0.8f }, { "width", 1.0f }, { "danger_width", 1.0f }, { "playground_speak", 100.0f }, { "playground_knarz", 100.0f }, { "playground_shudder", 100.0f } };
}

// The full-voice patch plus every effect after the voices, the DUB delay and the HALL reverb.
inline Patch fullEffectsPatch()
{
    auto patch = fullVoicePatch();
    const Patch effects = { { "playground_drift", 100.0f }, { "playground_phantom", 100.0f }, { "playground_smear", 100.0f }, { "playground_fog", 100.0f }, { "playground_wob", 100.0f }, { "delay_type", 0.0f }, { "delay_amount", 100.0f }, { "delay_feedback", 60.0f }, { "reverb_type", 2.0f }, { "reverb_amount", 100.0f }, { "reverb_space", 100.0f } };
    patch.insert (patch.end(), effects.begin(), effects.end());
    return patch;
}

// A bare sine at unity sustain: no filter, colour, noise, sub or effect that could move its
// zero crossings.
inline Patch plainSinePatch()
{
    return { { "osc_waveform", 0.0f }, { "osc_skew", 0.0f }, { "osc_fold", 0.0f }, { "filter_wet", 0.0f }, { "filter_cutoff", 20000.0f }, { "filter_env_amount", 0.0f }, { "env_attack", 0.001f }, { "env_sustain", 1.0f }, { "env_decay_slope", 0.0f }, { "saturation_amount", 0.0f }, { "saturation_snarl", 0.0f }, { "noise_level", 0.0f }, { "sub_volume", 0.0f }, { "sub_body", 0.0f }, { "danger_width", 0.0f }, { "width", 0.0f }, { "glide", 0.0f }, { "punch", 0.0f }, { "playground_knarz", 0.0f }, { "playground_shudder", 0.0f }, { "playground_drift", 0.0f }, { "playground_phantom", 0.0f }, { "playground_fog", 0.0f }, { "playground_smear", 0.0f }, { "playground_wob", 0.0f }, { "playground_speak", 0.0f }, { "delay_amount", 0.0f }, { "reverb_amount", 0.0f } };
}

// A looping line of 16th notes at 120 bpm, each held for 80 % of its step; positions are in
// seconds, so the line is the same music at every sample rate.
class BassLineMidi
{
public:
    explicit BassLineMidi (double sampleRateToUse) : sampleRate (sampleRateToUse) {}

    // Adds the notes falling in [blockStart, blockStart + numSamples) at block-relative positions.
    void addBlockEvents (int64_t blockStart, int numSamples, juce::MidiBuffer& midi) const
    {
        if (numSamples < 1)
            return;
        const int64_t blockEnd = blockStart + numSamples;
        const double stepSamples = 0.125 * sampleRate;
        const auto firstStep = std::max<int64_t> (0, static_cast<int64_t> (static_cast<double> (blockStart) / stepSamples) - 1);

        for (int64_t step = firstStep;; ++step)
        {
            const auto on = static_cast<int64_t> (static_cast<double> (step) * stepSamples);
            if (on >= blockEnd)
                break;
            const auto off = static_cast<int64_t> ((static_cast<double> (step) + 0.8) * stepSamples);
            const int note = notes[static_cast<size_t> (step % static_cast<int64_t> (notes.size()))];
            if (on >= blockStart)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), static_cast<int> (on - blockStart));
            if (off >= blockStart && off < blockEnd)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), static_cast<int> (off - blockStart));
        }
    }

private:
    double sampleRate;
    std::vector<int> notes{ 36, 36, 48, 36, 43, 36, 39, 41 };
};

struct StereoRender
{
    std::vector<float> left, right;
};

// Renders numSamples in blocks of blockSize (the last one shorter); midiForBlock(blockStart,
// numSamples, midi) fills each block's MIDI.
inline StereoRender renderProcessor (ThudmorAudioProcessor& processor,
                                     int blockSize,
                                     int numSamples,
                                     const std::function<void (int64_t, int, juce::MidiBuffer&)>& midiForBlock)
{
    StereoRender render;
    render.left.reserve (static_cast<size_t> (numSamples));
    render.right.reserve (static_cast<size_t> (numSamples));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        buffer.setSize (2, n, false, false, true);
        midi.clear();
        midiForBlock (start, n, midi);
        processor.processBlock (buffer, midi);
        render.left.insert (render.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        render.right.insert (render.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
    }
    return render;
}

// The recorded renders (the golden summaries and the sound-budget references) play the bass
// line one way: two seconds at 48 kHz in blocks of 256, with a fixed seed.
namespace ReferenceRender
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int length = 96000;
constexpr uint32_t seed = 0x7A11C0DEu;
} // namespace ReferenceRender

inline StereoRender renderReferenceBassLine (const Patch& patch)
{
    ThudmorAudioProcessor processor;
    processor.setFixedSeed (ReferenceRender::seed);
    applyPatch (processor, patch);
    processor.prepareToPlay (ReferenceRender::rate, ReferenceRender::blockSize);
    const BassLineMidi line (ReferenceRender::rate);
    return renderProcessor (processor, ReferenceRender::blockSize, ReferenceRender::length, [&line] (int64_t start, int n, juce::MidiBuffer& midi)
                            { line.addBlockEvents (start, n, midi); });
}

// True when the environment variable is set to exactly "1" (the switches that rewrite references).
inline bool environmentSwitchIsOn (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr && std::string (value) == "1";
}

// Fundamental of a steady periodic stretch from its rising zero crossings, each placed by
// linear interpolation; 0 when fewer than two crossings are found.
inline double measureFrequencyHz (const float* samples, int numSamples, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = 1; i < numSamples; ++i)
    {
        const double a = samples[i - 1], b = samples[i];
        if (a < 0.0 && b >= 0.0)
        {
            const double position = (i - 1) + a / (a - b);
            if (crossings == 0)
                first = position;
            last = position;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return sampleRate * (crossings - 1) / (last - first);
}

inline double centsBetween (double frequency, double reference) { return 1200.0 * std::log2 (frequency / reference); }

// First sample whose magnitude exceeds the threshold, or -1.
inline int64_t firstSampleAbove (const std::vector<float>& samples, float threshold, size_t from = 0)
{
    for (size_t i = from; i < samples.size(); ++i)
        if (std::abs (samples[i]) > threshold)
            return static_cast<int64_t> (i);
    return -1;
}
} // namespace ThudmorTest
