#pragma once

// Ghost copy of the mono sum: an ~85 ms delay read by a slightly fast head that a correction
// pulls back towards a wandering, now-and-then jumping target, band-passed around 520-600 Hz,
// with a slow tremolo, panned off-centre to the right.

#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"
#include "dsp/DspCommon.h"

#include <cstdint>

namespace ThudmorDsp
{
class Phantom
{
public:
    static constexpr uint32_t seedTag = 0x5048414E;

    // Starts the generator from the instance seed and draws the per-instance detune and third
    // LFO rate, which then never change.
    void seed (uint32_t instanceSeed) noexcept;

    // Allocates: call while audio is stopped. Draws a new band-pass centre and LFO phases.
    void prepare (double sampleRate);
    // Clears the line and head, draws new LFO phases.
    void reset() noexcept;

    void process (float& left, float& right, float amount) noexcept;
    // process over a run in place, sample i with amounts[i].
    void processRun (float* left, float* right, const float* amounts, int numSamples) noexcept;

    float getDetuneCents() const noexcept { return detuneCents; }
    float getThirdLfoRate() const noexcept { return thirdRate; }
    float getBandPassCentre() const noexcept { return centre; }

private:
    // The LFOs turn slowly: their sines are worked out once per this many samples and
    // interpolated linearly in between.
    static constexpr int controlInterval = 32;

    // The longest stretch processRun takes at once.
    static constexpr int maxStretch = 64;

    // n (1..maxStretch) samples of a primed line with an amount above the threshold.
    void processStretch (float* left, float* right, const float* amounts, int n) noexcept;
    void drawPhases() noexcept;
    void updateIncrements() noexcept;
    void startModulationSegment() noexcept;
    float wrap (float position) const noexcept;

    Random random;
    double sampleRate = 44100.0;
    Biquad bandPass;
    DelayLine line;
    int capacity = 0;
    float readPosition = 0.0f;
    bool primed = false;
    float phases[3] = { 0.0f, 0.0f, 0.0f };
    float increments[3] = { 0.0f, 0.0f, 0.0f };
    // controlInterval - 1 samples ahead of phases: at a segment's start, the phases of its end.
    float leadPhases[3] = { 0.0f, 0.0f, 0.0f };
    // Sines at the end of the current segment and their per-sample steps towards it.
    float sinesEnd[3] = { 0.0f, 0.0f, 0.0f };
    float sinesStep[3] = { 0.0f, 0.0f, 0.0f };
    int modulationPosition = controlInterval;
    float thirdRate = 0.04f;
    float detuneCents = 7.0f;
    float readSpeed = 1.0f;
    float centre = 520.0f;
    float jump = 0.0f;
    int jumpCountdown = 0;
};
} // namespace ThudmorDsp
