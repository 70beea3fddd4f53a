#include "effects/Smear.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
constexpr float rates[2] = { 0.1131371f, 0.27182808f };
const float feedbackNormaliser = 1.0f / FastMath::tanh (1.4f);

// phase + increment wrapped to [0, 1) as phase - floor (phase) would, with a short chain for the
// usual single wrap.
float advancePhase (float phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase = phase < 2.0f ? phase - 1.0f : phase - std::floor (phase);
    return phase;
}

float sines (const float* phases) noexcept { return FastMath::sin2Pi (phases[0]) + 0.5f * FastMath::sin2Pi (phases[1]); }
} // namespace

void Smear::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    inverseSampleRate = static_cast<float> (1.0 / sampleRate);
    capacity = std::max (roundToInt (0.05 * sampleRate), 4) + 4;
    line.prepare (capacity);
    longestBase = static_cast<float> (capacity - 4) / 1.73f;
    feedbackCoefficient = onePoleCoefficientForFrequency (4000.0f, sampleRate);
    highPass.prepare (sampleRate);
    highPass.setHighPass (100.0f);
    // The update interval is the engine's per-block setting: a re-prepare inside a block keeps it.
    reset();
}

void Smear::reset() noexcept
{
    line.clear();
    phases[0] = 0.0f;
    phases[1] = 0.37f;
    walk = 0.0f;
    walkShare = 0.0f;
    feedback = 0.0f;
    highPass.reset();
    random.setSeed (generatorStart);
    countdown = 0;
    sinesEnd = sines (phases);
    sinesStep = 0.0f;
    // The phases run a segment ahead, one step per sample like the sound they shape.
    for (int n = 1; n < controlInterval; ++n)
        advancePhases();
    modulationPosition = controlInterval;
}

void Smear::advancePhases() noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        phases[i] = advancePhase (phases[i], rates[i] * inverseSampleRate);
    }
}

void Smear::startModulationSegment() noexcept
{
    const float end = sines (phases);
    sinesStep = (end - sinesEnd) * (1.0f / static_cast<float> (controlInterval));
    sinesEnd = end;
    modulationPosition = 0;
}

void Smear::process (float& left, float& right, float amount, double rate) noexcept
{
    if (rate > 0.0 && std::abs (rate - sampleRate) > 1.0)
        prepare (rate);

    const float a = std::clamp (amount, 0.0f, 1.0f);
    if (capacity <= 4 || ! line.isPrepared() || ! (a > 1e-6f))
        return;

    const float fs = static_cast<float> (sampleRate);
    const float room = static_cast<float> (capacity - 4);
    const float base = std::max (std::min ((1.5f + 4.5f * a) * 0.001f * fs, longestBase), 1.0f);

    if (countdown < 1)
    {
        float sum = 0.0f;
        for (int i = 0; i < 6; ++i)
            sum += random.nextBipolar();
        walk = std::clamp (walk + (0.00015f + 0.0065f * a * a) * sum * 0.70710677f, -0.15f, 0.15f);
        walkShare = 0.25f * walk / 0.15f;
        countdown = updateInterval;
    }

    advancePhases();
    if (modulationPosition == controlInterval)
        startModulationSegment();
    ++modulationPosition;
    const float lfo = sinesEnd - static_cast<float> (controlInterval - modulationPosition) * sinesStep;
    const float mod = std::clamp ((lfo + walkShare) / 1.75f, -1.0f, 1.0f);
    const float factor = std::clamp (1.0f + a * 0.4f * mod, 0.45f, 1.55f);

    const float d1 = base * factor;
    const float d2 = std::min (1.73f * base * factor, room);
    const float t1 = line.read (d1);
    const float t2 = line.read (d2);

    feedback += (0.15f * a * a * t2 + a * (0.3f + 0.42f * a) * t1 - feedback) * feedbackCoefficient;
    line.write ((left + right) * 0.5f + FastMath::tanh (1.4f * feedback) * feedbackNormaliser);

    const float wet = a * highPass.processSample ((0.45f + 0.75f * a) * (t1 + 0.35f * t2));
    left += wet;
    right += wet;

    --countdown;
}

void Smear::processRun (float* left, float* right, const float* amounts, int numSamples, double rate) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        process (left[i], right[i], amounts[i], rate);
}
} // namespace ThudmorDsp
