#include "voice/Shudder.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
void Shudder::prepare (double newSampleRate) noexcept
{
    sampleRate = std::fmax (static_cast<float> (sanitiseSampleRate (newSampleRate)), 1.0f);
    for (auto* hp : { &gatedHighpass, &dryHighpass })
    {
        hp->prepare (sampleRate);
        hp->setHighPass (100.0f);
    }
    cacheValid = false;
    reset();
}

void Shudder::reset() noexcept
{
    lfoPhase[0] = 0.0f;
    lfoPhase[1] = 0.23f;
    gatedHighpass.reset();
    dryHighpass.reset();
}

void Shudder::process (float& left, float& right, float amount, float frequency, float ampEnvelope, float sustain) noexcept
{
    const float s = std::clamp (amount, 0.0f, 1.0f);
    if (! (s > 0.0001f))
        return;

    // Everything but the envelope position and the LFO follows the amount, the pitch and the
    // sustain, which hold still between notes and ramps.
    if (! (cacheValid && s == cachedAmount && frequency == cachedFrequency && sustain == cachedSustain))
    {
        cacheValid = true;
        cachedAmount = s;
        cachedFrequency = frequency;
        cachedSustain = sustain;
        const float s2 = s * s;
        squaredAmount = s2;
        depthHigh = std::clamp (s * (0.78f + 0.19f * s2), 0.0f, 0.97f);
        depthLow = std::clamp (s * (0.24f + 0.54f * s2), 0.0f, 0.78f);
        sustainSpan = std::fmax (1.0f - sustain, 0.001f);
        const float base = frequency < 20.0f ? 6.8f : 6.0f + 0.04f * std::fmin (frequency, 20000.0f);
        const float rate = std::clamp (base * (1.0f + 0.25f * s2), 6.0f, 24.0f);
        lfoIncrements[0] = rate / sampleRate;
        lfoIncrements[1] = 2.7f * rate / sampleRate;
        theta = 0.82f - 0.58f * s2;
        thetaSpan = std::fmax (1.0f - theta, 0.001f);
    }

    const float position = std::clamp ((ampEnvelope - sustain) / sustainSpan, 0.0f, 1.0f);

    const float s2 = squaredAmount;
    const float depth = depthLow + position * (depthHigh - depthLow);

    lfoPhase[0] += lfoIncrements[0];
    lfoPhase[0] = fractionalPart (lfoPhase[0]);
    lfoPhase[1] += lfoIncrements[1];
    lfoPhase[1] = fractionalPart (lfoPhase[1]);

    const float lambda = 0.75f * FastMath::sin2Pi (lfoPhase[0]) + 0.25f * FastMath::sin2Pi (lfoPhase[1]);
    const float u = lambda < -1.0f ? 0.0f : std::fmin (lambda, 1.0f) * 0.5f + 0.5f;

    const float v = std::clamp ((u - theta) / thetaSpan, 0.0f, 1.0f);
    const float gate = std::fmin (s2 * v * v * (3.0f - 2.0f * v) + (1.0f - s2) * u * u, 1.0f);

    const float mono = (left + right) / 2.0f;
    const float gated = mono * (1.0f - depth * gate);
    const float change = gatedHighpass.processSample (gated) - dryHighpass.processSample (mono);
    left += change;
    right += change;
}
} // namespace ThudmorDsp
