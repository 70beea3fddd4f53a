/*
 * Adds one wobbling echo per channel to a stereo block and leaves the dry signal unfiltered.
 * prepare sizes the lines, sets filters and rates and ends in reset; until it has run, process
 * returns with the buffers untouched. For each sample, process works out one delay shared by both
 * sides, reads both lines, stores the high-passed input and then mixes in the echoes.
 */
#include "effects/SlapDelay.h"

#include "dsp/FastMath.h"
#include "effects/TimeEffectHelpers.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
void SlapDelay::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    // The longest delay is 120 ms plus 2.12 ms of modulation, so 140 ms leaves room; recheck this
    // size if either range grows.
    const int lineSize = static_cast<int> (0.14 * sampleRate) + 8;
    lineLeft.prepare (lineSize);
    lineRight.prepare (lineSize);

    for (auto* hp : { &inputHighpassLeft, &inputHighpassRight })
    {
        hp->prepare (sampleRate);
        hp->setHighPass (120.0f);
    }

    const float fs = static_cast<float> (sampleRate);
    delaySamples.reset (sampleRate, 0.035);
    // 75 ms matches a time control of 50 (30 + 90 x 0.5). Set before reset, which jumps to the
    // target.
    delaySamples.setCurrentAndTargetValue (0.075f * fs);

    const float lfoRate = std::max (fs, 1.0f);
    rateSlow = 0.43f / lfoRate;
    rateFast = 4.2f / lfoRate;
    walkPeriod = std::max (roundToInt (0.08 * sampleRate), 1);
    reset();
}

void SlapDelay::reset() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    inputHighpassLeft.reset();
    inputHighpassRight.reset();
    phaseSlow = 0.0f;
    phaseFast = 0.37f;
    walk = 0.0f;
    walkCountdown = 0;
    walkRandom.setSeed (walkSeed);
    delaySamples.setCurrentAndTargetValue (delaySamples.getTargetValue());
}

void SlapDelay::process (float* left,
                         float* right,
                         int numSamples,
                         float amountControl,
                         float timeControl,
                         float modulationControl) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1 || ! lineLeft.isPrepared())
        return;

    const float amount = clampOrLowest (amountControl * 0.01f, 0.0f, 1.0f);
    const float fs = static_cast<float> (sampleRate);
    const float longest = static_cast<float> (lineLeft.getSize() - 2);

    const float milliseconds = 30.0f + 90.0f * clampOrLowest (timeControl * 0.01f, 0.0f, 1.0f);
    delaySamples.setTargetValue (milliseconds * 0.001f * fs);

    const float fb = modulationControl * 0.01f;
    // A negative or NaN control fails the comparison and gives the minimum depth, 0.12 ms.
    const float depthMs = 0.12f + 2.0f * (fb > 0.0f ? std::pow (std::min (fb, 1.0f), 0.85f) : 0.0f);
    const float depthSlow = depthMs * 0.72f * 0.001f * fs;
    const float depthFast = depthMs * 0.28f * 0.001f * fs;

    for (int i = 0; i < numSamples; ++i)
    {
        const float modulation = depthSlow * FastMath::sin2Pi (phaseSlow) + depthFast * FastMath::sin2Pi (phaseFast);
        const float d = clampOrLowest (delaySamples.getNextValue() + modulation, 1.0f, longest);

        const float yLeft = readBehind (lineLeft, d);
        const float yRight = readBehind (lineRight, d);
        // Stored before the mix below overwrites left[i] and right[i]; otherwise the echo would
        // feed back into the line.
        lineLeft.write (inputHighpassLeft.processSample (left[i]));
        lineRight.write (inputHighpassRight.processSample (right[i]));

        left[i] += amount * wetGain * yLeft;
        right[i] += amount * wetGain * yRight;

        // Renewing at 1, not 0, spaces the steps exactly walkPeriod samples apart.
        if (walkCountdown < 2)
        {
            walkCountdown = walkPeriod;
            walk = std::clamp (walk + walkRandom.nextBipolar() * 0.006f, -0.08f, 0.08f);
        }
        else
        {
            --walkCountdown;
        }

        // walk stays within 0.08 of zero, so the increment is positive and wrapping at the top is
        // enough.
        phaseSlow = wrapPhase (phaseSlow + rateSlow * (1.0f + walk));
        phaseFast = wrapPhase (phaseFast + rateFast);
    }
}
} // namespace ThudmorDsp
