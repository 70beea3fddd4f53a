#pragma once

// Slowly drifting ~100 ms delay of the mono sum: the read head's speed wanders by up to
// +-18 cents (three slow sines, the slowest with a random-walk rate) while a weak correction
// pulls it back to the nominal delay. The high-passed drifting copy minus the high-passed dry
// mono is added to both channels: a slowly moving comb.

#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"
#include "dsp/DspCommon.h"
#include "dsp/Lanes.h"

#include <cstdint>

namespace ThudmorDsp
{
class Drift
{
public:
    // Allocates: call while audio is stopped. Leaves the rate generator where it is.
    void prepare (double sampleRate);
    // Clears the line, head, filters and level; restores phases and rate.
    void reset() noexcept;

    // Once per block, before the samples: random walk of the slowest LFO's rate.
    void wanderRate (int blockLength) noexcept;

    void process (float& left, float& right, float amount, double sampleRate) noexcept;
    // process for a run of samples in place, sample i with amounts[i] (or `amount` for all when
    // amounts is null): the same results, with the head kept out of memory between samples.
    void processRun (float* left, float* right, const float* amounts, float amount, int numSamples, double sampleRate) noexcept;

    bool isPrimed() const noexcept { return head.primed; }
    // Peak follower of the wet signal, 0.18 s decay; tells the engine whether a tail remains.
    float getLevel() const noexcept { return head.level; }
    float getFirstLfoRate() const noexcept { return firstRate; }
    // Speed ratio of the last sample before the correction, 2^(cents / 1200).
    float getSpeedRatio() const noexcept { return head.speedRatio; }
    // How far the read head sits behind the write head, in samples.
    float getCurrentDelay() const noexcept;

private:
    static constexpr float nominalFirstRate = 0.0618034f;

    Random random{ 0x44524946u };
    double sampleRate = 44100.0;
    DelayLine line;
    int capacity = 0;

    // Everything a sample moves, apart from the line: a run works on a local copy of it.
    struct Head
    {
        // The 90 Hz high-pass of the delayed copy minus that of the dry mono, as one section on
        // their difference.
        Biquad combHighPass;
        float readPosition = 0.0f;
        bool primed = false;
        // Three LFO phases; the fourth lane stays 0 so they step as one SSE2 register.
        alignas (16) float phases[4] = { 0.0f, 0.37f, 0.71f, 0.0f };
        float level = 0.0f;
        float speedRatio = 1.0f;
        // The speed ratio moves by parts per million over a control segment, so it is computed
        // at the segment's ends and interpolated; a new segment starts after a reset and
        // whenever the phase steps change, so it depends only on the phases, steps and amount.
        int segmentLeft = 0;
        float segmentStart = 0.0f;
        float segmentSlope = 0.0f;
        // The far end of the last segment, for the amount it was computed with: after a whole
        // segment the phases are where it looked (but for their rounding), so the next segment
        // starts from it instead of working the same ratio out again.
        bool aheadValid = false;
        float aheadAmount = 0.0f;
        float aheadOffset = 0.0f;
    };
    Head head;
    static constexpr int segmentLength = 16;

    float firstRate = nominalFirstRate;
    float levelDecay = 0.0f;

    // Nominal delay and LFO phase steps for the rate and first LFO rate they were computed for.
    bool stepsValid = false;
    double stepsRate = 0.0;
    float stepsFirstRate = 0.0f;
    float nominalDelay = 16.0f;
    alignas (16) float phaseSteps[4] = { 0.0f, 0.0f, 0.0f, 0.0f };

    // False (and the segment ended) when the line is unprepared; refreshes the steps.
    bool beginSamples (double rate) noexcept;
    void processSample (Head& h, Float4& phases, float& left, float& right, float amount) noexcept;
    static float ratioAt (const float* phaseValues, float amount) noexcept;
};
} // namespace ThudmorDsp
