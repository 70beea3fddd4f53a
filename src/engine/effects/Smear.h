#pragma once

// Short modulated two-tap delay (1.5-6 ms and 1.73 times that) with saturated, low-passed
// feedback; the taps are high-passed at 100 Hz and added to both channels: a thickening,
// smearing chorus-comb. Re-prepares itself when the engine's sample rate moves by over 1 Hz.

#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"
#include "dsp/DspCommon.h"

#include <cstdint>

namespace ThudmorDsp
{
class Smear
{
public:
    static constexpr uint32_t generatorStart = 0x534D4541;

    // Allocates: call while audio is stopped (or from the lazy re-prepare on a rate change).
    void prepare (double sampleRate);
    void reset() noexcept;

    // Once per block, before the samples: the random walk moves once per block length.
    void setUpdateInterval (int blockLength) noexcept
    {
        updateInterval = blockLength;
        countdown = 0;
    }

    void process (float& left, float& right, float amount, double sampleRate) noexcept;
    // process over a run in place, sample i with amounts[i].
    void processRun (float* left, float* right, const float* amounts, int numSamples, double sampleRate) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

private:
    // The two LFOs turn slowly: their sines are worked out once per this many samples and
    // interpolated linearly in between.
    static constexpr int controlInterval = 32;

    // The longest stretch processRun takes at once.
    static constexpr int maxStretch = 64;

    void advancePhases() noexcept;
    void startModulationSegment() noexcept;
    // n (1..maxStretch) samples with an amount above the threshold, none of whose taps reads a
    // sample written among them.
    void processStretch (float* left, float* right, const float* amounts, int n, float fs, float room) noexcept;

    Random random{ generatorStart };
    double sampleRate = 44100.0;
    float inverseSampleRate = 1.0f / 44100.0f;
    DelayLine line;
    int capacity = 0;
    float longestBase = 0.0f; // the base delay whose longer tap still fits the line
    // One step of the random walk at amount a; returns the walk's share of the modulation.
    float stepWalk (float a) noexcept;
    float walk = 0.0f;
    float walkShare = 0.0f; // the walk's part of the modulation, kept with it
    int countdown = 0;
    int updateInterval = 0;
    // controlInterval - 1 samples ahead of the sample being processed: at a segment's start
    // they are the phases of its end.
    float phases[2] = { 0.0f, 0.37f };
    float sinesEnd = 0.0f, sinesStep = 0.0f;
    int modulationPosition = controlInterval;
    float feedback = 0.0f;
    float feedbackCoefficient = 0.0f;
    Biquad highPass;
};
} // namespace ThudmorDsp
