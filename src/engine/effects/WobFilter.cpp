#include "effects/WobFilter.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"
#include "effects/EffectTempo.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
constexpr double beatsPerDivision[6] = { 1.0, 0.5, 0.25, 0.125, 1.0 / 3.0, 1.0 / 6.0 };

// phase + increment wrapped to [0, 1) as phase - floor (phase) would, with a short chain for the
// usual single wrap.
float advance (float phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase = phase < 2.0f ? phase - 1.0f : phase - std::floor (phase);
    return phase;
}

// Samples whose coefficients are worked out together before the filter runs over them.
constexpr int chunk = 64;
} // namespace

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
    if (! (amountFraction (settings) > stageOnThreshold) || numSamples < 1)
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
        phase = advance (phase, increment);
    return true;
}

void WobFilter::process (float* left, float* right, int numSamples, const Settings& settings, double bpm, float velocity) noexcept
{
    const float a = amountFraction (settings);
    if (! (a > stageOnThreshold) || left == nullptr || right == nullptr || numSamples < 1)
        return;

    updateIncrement (settings, bpm);

    const float cutoff = std::clamp (settings.cutoff, 250.0f, 8000.0f);
    const float depth = a <= 0.5f ? 0.9f * a : std::min (0.45f + 1.25f * (a - 0.5f), 1.0f);
    const float sweep = sweepForVelocity (cutoff, velocity);
    const float fs = static_cast<float> (sampleRate);
    const float ceiling = 0.45f * fs;
    const float halfInverseRate = 0.5f / fs;
    constexpr float k = 1.0f / 3.0f;

    // The coefficients of a chunk of samples first, four at a time and lane by lane what one
    // sample's would be (so the block size does not change the sound), then the filter.
    float phases[chunk], a1s[chunk], a2s[chunk], a3s[chunk];
    for (int from = 0; from < numSamples; from += chunk)
    {
        const int count = std::min (chunk, numSamples - from);
        const int padded = (count + 3) & ~3;
        for (int j = 0; j < padded; ++j)
        {
            phases[j] = phase;
            if (j < count)
                phase = advance (phase, increment);
        }
        const Float4 quarter = Float4::broadcast (0.25f), half = Float4::broadcast (0.5f), one = Float4::broadcast (1.0f);
        const Float4 sweepLanes = Float4::broadcast (sweep), depthLanes = Float4::broadcast (depth);
        for (int j = 0; j < padded; j += 4)
        {
            const Float4 ph = Float4::load (phases + j);
            const Float4 v = half * FastMath::sin2Pi4 (ph - quarter) + half;
            const Float4 shape = FastMath::pow4 (min (one, v), select (lessThan (ph, half), Float4::broadcast (0.7f), Float4::broadcast (1.4f)));

            // The minima in std::min's order (the first unless the second is smaller), as a NaN
            // would go. g = tan (π f / fs) = sn / cs: multiplying through by cs² leaves one
            // division and no tangent.
            const Float4 f = min (Float4::broadcast (ceiling), Float4::broadcast (80.0f) + clearWhere (lessThan (v, Float4::zero()), shape) * sweepLanes * depthLanes);
            Float4 sn, cs;
            FastMath::sinCos2Pi4 (f * Float4::broadcast (halfInverseRate), sn, cs);
            const Float4 cs2 = cs * cs;
            const Float4 d = one / (cs2 + sn * (sn + Float4::broadcast (k) * cs));
            (cs2 * d).store (a1s + j);
            (sn * cs * d).store (a2s + j);
            (sn * sn * d).store (a3s + j);
        }

        // Both channels side by side: each is a chain of dependent steps.
        float* const x[2] = { left + from, right + from };
        float s1[2] = { ic1[0], ic1[1] }, s2[2] = { ic2[0], ic2[1] };
        for (int j = 0; j < count; ++j)
            for (int c = 0; c < 2; ++c)
            {
                const float in = x[c][j];
                const float t = in - s2[c];
                const float band = a1s[j] * s1[c] + a2s[j] * t;
                const float low = s2[c] + a2s[j] * s1[c] + a3s[j] * t;
                s1[c] = 2.0f * band - s1[c];
                s2[c] = 2.0f * low - s2[c];
                x[c][j] = in + a * (low - in);
            }
        for (int c = 0; c < 2; ++c)
        {
            ic1[c] = s1[c];
            ic2[c] = s2[c];
        }
    }
}
} // namespace ThudmorDsp
