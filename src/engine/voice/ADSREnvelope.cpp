/*
 * Sets up and steers the envelope that process() in the header advances by one sample per call.
 * These methods choose the stage and work out the per-sample steps; process() then moves level by
 * them and smooths it into output. The steps depend on both the sample rate and the times, so
 * prepare and configure each end by recomputing them.
 */
#include "voice/ADSREnvelope.h"

#include "dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
void ADSREnvelope::prepare (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    smoothing = onePoleCoefficientForTime (0.0002f, sampleRate);
    decayCounter = 0.0f;
    level = 0.0f;
    output = 0.0f;
    stage = Idle;
    decaySlope = 0.0f;
    decayExponent = 1.0f;
    recomputeIncrements();
}

void ADSREnvelope::recomputeIncrements() noexcept
{
    const float rate = static_cast<float> (sampleRate);
    attackIncrement = 1.0f / std::max (rate * attackTime, 1.0f);
    decaySamples = std::max (rate * decayTime, 1.0f);
    decayStep = 1.0f / decaySamples;
}

void ADSREnvelope::configure (float attackSeconds, float decaySeconds, float newSustain, float releaseSeconds, float slope) noexcept
{
    attackTime = std::max (attackSeconds, 0.0001f);
    decayTime = std::max (decaySeconds, 0.0001f);
    sustainLevel = std::clamp (newSustain, 0.0f, 1.0f);
    releaseTime = std::max (releaseSeconds, 0.0001f);
    decaySlope = std::clamp (slope, -1.0f, 1.0f);
    // Slope 1 gives exponent 0.25, slope -1 gives 4, and slope 0 gives exactly 1, which lets
    // process() skip the pow.
    decayExponent = std::exp2 (-2.0f * decaySlope);
    recomputeIncrements();
}

void ADSREnvelope::start() noexcept
{
    decayCounter = 0.0f;
    level = 0.0f;
    output = 0.0f;
    stage = Attack;
}

void ADSREnvelope::release() noexcept
{
    // Nothing to release; entering the release stage would count as active for a sample.
    if (stage == Idle)
        return;
    const float rate = static_cast<float> (sampleRate);
    releaseDecrement = level / std::max (std::max (releaseTime, 0.005f) * rate, 1.0f);
    stage = Release;
}

void ADSREnvelope::releaseFast() noexcept
{
    if (stage == Idle)
        return;
    // Nothing is left to ramp down, but output may still trail behind level, and isActive stays
    // true until it has fallen to 0.000001.
    if (level <= 0.0f)
    {
        stage = Idle;
        return;
    }
    releaseDecrement = level / std::max (0.005f * static_cast<float> (sampleRate), 1.0f);
    stage = Release;
}

void ADSREnvelope::reset() noexcept
{
    decayCounter = 0.0f;
    level = 0.0f;
    output = 0.0f;
    stage = Idle;
}

} // namespace ThudmorDsp
