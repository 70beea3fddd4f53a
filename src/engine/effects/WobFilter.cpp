#include "effects/WobFilter.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"
#include "effects/EffectTempo.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
constexpr double beatsPerDivision[6] = { 1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0 };
}

void WobFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    reset();
}

void WobFilter::reset() noexcept
{
    ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0f;
    phase = 0.0f;
    storedTempo = -1.0;
    storedDivision = -1;
    storedMode = -1;
    storedMilliseconds = -1.0f;
}

float WobFilter::sweepForVelocity (float cutoff, float velocity) noexcept
{
    const float v = velocity > 0.0f ? std::min (velocity, 1.0f) : 0.0f;
    return std::max (0.0f, (0.6f + 0.4f * v) * cutoff - 80.0f);
}

float WobFilter::amountFraction (const Settings& settings) noexcept { return std::clamp (settings.amount * 0.01f, 0.0f, 1.0f); }

void WobFilter::updateIncrement (const Settings& settings, double bpm) noexcept
{
    const int division = std::clamp (roundToInt (settings.division), 0, 5);
    const int mode = roundToInt (settings.mode) > 0 ? 1 : 0;
    const float ms = std::clamp (settings.milliseconds, 10.0f, 200.0f);
    const double tempo = effectTempo (bpm);

    if (std::abs (tempo - storedTempo) > 0.001 || division != storedDivision || mode != storedMode || std::abs (ms - storedMilliseconds) > 0.001f)
    {
        const double rate = mode != 0 ? 1000.0 / static_cast<double> (ms) : (tempo / 60.0) / beatsPerDivision[division];
        increment = static_cast<float> (rate / std::max (sampleRate, 1.0));
        storedTempo = tempo;
        storedDivision = division;
        storedMode = mode;
        storedMilliseconds = ms;
    }
}

bool WobFilter::skipZeros (int numSamples, const Settings& settings, double bpm) noexcept
{
    if (! (amountFraction (settings) > 0.0001f) || numSamples < 1)
        return true;
    // A state of zeros of either sign: processing gives +0 from the first sample on and leaves
    // +0 behind (t, band and low all come out +0).
    if (! (ic1[0] == 0.0f && ic1[1] == 0.0f && ic2[0] == 0.0f && ic2[1] == 0.0f))
        return false;

    updateIncrement (settings, bpm);
    // A finite phase keeps the swept cutoff finite and positive, so every coefficient is finite
    // and > 0, which the signs above rely on.
    if (! (std::isfinite (phase) && std::isfinite (increment)))
        return false;
    ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        phase += increment;
        phase -= std::floor (phase);
    }
    return true;
}

void WobFilter::process (float* left, float* right, int numSamples, const Settings& settings, double bpm, float velocity) noexcept
{
    const float a = amountFraction (settings);
    if (! (a > 0.0001f) || left == nullptr || right == nullptr || numSamples < 1)
        return;

    updateIncrement (settings, bpm);

    const float cutoff = std::clamp (settings.cutoff, 250.0f, 8000.0f);
    const float depth = a <= 0.5f ? 0.9f * a : std::min (0.45f + 1.25f * (a - 0.5f), 1.0f);
    const float sweep = sweepForVelocity (cutoff, velocity);
    const float fs = static_cast<float> (sampleRate);
    const float ceiling = 0.45f * fs;
    const float halfInverseRate = 0.5f / fs;
    constexpr float k = 1.0f / 3.0f;

    // The coefficients of four samples at a time, lane by lane what one sample's would be: the
    // filter sounds the same whatever the block size.
    for (int i = 0; i < numSamples; i += 4)
    {
        const int count = std::min (4, numSamples - i);
        float phases[4], v[4], exponents[4];
        for (int j = 0; j < 4; ++j)
        {
            phases[j] = phase;
            if (j < count)
            {
                phase += increment;
                phase -= std::floor (phase);
            }
        }
        for (int j = 0; j < 4; ++j)
            v[j] = phases[j] - 0.25f;
        FastMath::sin2Pi4 (v);
        float shape[4];
        for (int j = 0; j < 4; ++j)
        {
            v[j] = 0.5f * v[j] + 0.5f;
            shape[j] = std::min (v[j], 1.0f);
            exponents[j] = phases[j] < 0.5f ? 0.7f : 1.4f;
        }
        FastMath::pow4 (shape, exponents);

        // g = tan (π f / fs) = sn / cs: multiplying through by cs² leaves one division and
        // no tangent.
        float sn[4], cs[4];
        for (int j = 0; j < 4; ++j)
        {
            const float f = std::min (80.0f + (v[j] < 0.0f ? 0.0f : shape[j]) * sweep * depth, ceiling);
            sn[j] = cs[j] = f * halfInverseRate;
        }
        FastMath::sin2Pi4 (sn);
        FastMath::cos2Pi4 (cs);

        for (int j = 0; j < count; ++j)
        {
            const float d = 1.0f / (cs[j] * cs[j] + sn[j] * (sn[j] + k * cs[j]));
            const float a1 = cs[j] * cs[j] * d;
            const float a2 = sn[j] * cs[j] * d;
            const float a3 = sn[j] * sn[j] * d;

            float* channels[2] = { left + i + j, right + i + j };
            for (int c = 0; c < 2; ++c)
            {
                const float x = *channels[c];
                const float t = x - ic2[c];
                const float band = a1 * ic1[c] + a2 * t;
                const float low = ic2[c] + a2 * ic1[c] + a3 * t;
                ic1[c] = 2.0f * band - ic1[c];
                ic2[c] = 2.0f * low - ic2[c];
                *channels[c] = x + a * (low - x);
            }
        }
    }
}
} // namespace ThudmorDsp
