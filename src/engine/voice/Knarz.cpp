#include "voice/Knarz.h"

#include "dsp/Biquad.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace ThudmorDsp
{
namespace
{
// `ratio` where `limited`, else 1, by a bit mask.
inline float selectScale (bool limited, float ratio) noexcept
{
    uint32_t ratioBits, oneBits;
    const float one = 1.0f;
    std::memcpy (&ratioBits, &ratio, sizeof (ratio));
    std::memcpy (&oneBits, &one, sizeof (one));
    const uint32_t mask = 0u - static_cast<uint32_t> (limited);
    const uint32_t bits = (ratioBits & mask) | (oneBits & ~mask);
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return scale;
}
} // namespace

void Knarz::prepare (double newSampleRate) noexcept
{
    sampleRate = static_cast<float> (sanitiseSampleRate (newSampleRate));
    inverseRate = 1.0f / sampleRate;
    levelDecay = std::exp (-1.0f / (0.075f * sampleRate));
    lfoIncrements[0] = 0.073f * inverseRate;
    lfoIncrements[1] = 0.137f * inverseRate;
    changeHighpass.prepare (sampleRate);
    changeHighpass.setHighPass (120.0f);
    sideHighpass.prepare (sampleRate);
    sideHighpass.setHighPass (300.0f);
    reset();
}

void Knarz::reset() noexcept
{
    level = 0.0f;
    lfoPhase[0] = 0.0f;
    lfoPhase[1] = 0.37f;
    carrierPhase = jitterPhase = 0.0f;
    jitter = 0.0f;
    changeHighpass.reset();
    sideHighpass.reset();
    std::fill (std::begin (ring), std::end (ring), 0.0f);
    ringIndex = 0;
    sign = 1.0f;
}

void Knarz::setLevel (float velocity) noexcept
{
    level = std::clamp (velocity, 0.0f, 1.0f);
}

float Knarz::nextCarrier() noexcept
{
    level *= levelDecay;

    lfoPhase[0] += lfoIncrements[0];
    lfoPhase[0] = fractionalPart (lfoPhase[0]);
    lfoPhase[1] += lfoIncrements[1];
    lfoPhase[1] = fractionalPart (lfoPhase[1]);
    const float s1 = FastMath::sin2Pi (lfoPhase[0]);
    const float s2 = FastMath::sin2Pi (lfoPhase[1]);

    const float frequencyA = std::clamp (112.0f + 58.0f * s1 + 10.0f * jitter, 50.0f, 180.0f);
    const float frequencyB = std::clamp (143.0f + 62.0f * s2, 70.0f, 220.0f);

    carrierPhase += frequencyA * inverseRate;
    carrierPhase = fractionalPart (carrierPhase);
    jitterPhase += frequencyB * inverseRate;
    if (jitterPhase >= 1.0f)
    {
        jitterPhase = fractionalPart (jitterPhase);
        jitter = random.nextBipolar();
    }

    const float q = carrierPhase < 0.44f + 0.16f * jitter ? 1.0f : -1.0f;
    return std::clamp (0.48f * jitter + 0.72f * q, -1.0f, 1.0f);
}

void Knarz::updateShaper (float k) noexcept
{
    // Everything that follows the amount alone, grouped as the formulas group it.
    if (! (k == shaperAmount))
    {
        shaperAmount = k;
        const float k2 = k * k;
        shaperGain = 1.0f + 5.0f * k2;
        inverseShaperNorm = 1.0f / FastMath::tanh (shaperGain);
        outputGain = 1.0f + 0.18f * k2;
        driveGain = 1.2f + 2.4f * k2;
        dryShare = 0.28f - 0.12f * k2;
        mixBase = 0.82f * k2;
        mixScale = 0.18f * k;
        sideWidth = std::clamp (0.75f * k + 0.45f, 0.0f, 1.0f);
        limitFloor = 0.015f * k;
        limitScale = 1.0f + 0.08f * k;
    }
}

void Knarz::finish (float& left, float& right, float x, float y, float l) noexcept
{
    const float mix = std::clamp (mixBase + mixScale * (0.4f + 0.6f * l), 0.0f, 0.88f);
    // The high-pass is linear: one section on the difference stands in for one on each side.
    const float delta = mix * changeHighpass.processHistoryFirst (y - x);

    const float e = sideHighpass.processHistoryFirst (delta);
    ring[ringIndex] = e;
    const float a7 = ring[(ringIndex - 7) & (ringSize - 1)];
    const float a17 = ring[(ringIndex - 17) & (ringSize - 1)];
    ringIndex = (ringIndex + 1) & (ringSize - 1);
    const float sigma = sign;
    sign = -sign;

    const float sp = sideWidth * (0.5f * a7 + 0.6f * e - 0.35f * a17 - 0.12f * sigma * e);

    const float outLeft = left + delta + sp;
    const float outRight = right + delta - sp;

    const float peakIn = maxOf (std::abs (left), std::abs (right));
    const float peakOut = maxOf (std::abs (outLeft), std::abs (outRight));
    const float limit = limitFloor + limitScale * peakIn;
    // Whether the guard bites follows the signal from sample to sample, too irregular to
    // predict: the scale is chosen without a branch (times 1 leaves a sample as it is).
    const bool limited = peakOut > limit && peakOut > 0.000001f;
    const float scale = selectScale (limited, limit / (limited ? peakOut : 1.0f));
    left = outLeft * scale;
    right = outRight * scale;
}

void Knarz::process (float& left, float& right, float amount) noexcept
{
    const float k = std::clamp (amount, 0.0f, 1.0f);
    if (! (k > stageOnThreshold))
        return;

    const float x = (left + right) / 2.0f;
    const float l = level;
    const float carrier = nextCarrier();
    updateShaper (k);
    const float y = outputGain * FastMath::tanh (driveGain * (carrier * FastMath::tanh (shaperGain * x) * inverseShaperNorm + dryShare * x));

    finish (left, right, x, y, l);
}

void Knarz::processRun (float* left, float* right, const float* amounts, int n) noexcept
{
    // While the amount holds, the carrier (which follows only its own oscillators) runs first,
    // then both tanh four samples at a time, then the serial rest, each step what the
    // single-sample call computes. Samples below the threshold stay untouched.
    constexpr int chunk = 64;
    for (int from = 0; from < n; from += chunk)
    {
        const int count = std::min (chunk, n - from);
        int active[chunk];
        int m = 0;
        bool steady = true;
        for (int i = from; i < from + count; ++i)
            if (amounts[i] > stageOnThreshold)
            {
                if (m > 0 && ! (amounts[i] == amounts[active[0]]))
                    steady = false;
                active[m++] = i;
            }
        if (m == 0)
            continue;
        if (! steady)
        {
            for (int j = 0; j < m; ++j)
                process (left[active[j]], right[active[j]], amounts[active[j]]);
            continue;
        }

        updateShaper (std::clamp (amounts[active[0]], 0.0f, 1.0f));
        alignas (16) float xs[chunk + 3], levels[chunk], shaped[chunk + 3];
        for (int j = 0; j < m; ++j)
        {
            const int i = active[j];
            xs[j] = (left[i] + right[i]) / 2.0f;
            levels[j] = level;
            shaped[j] = nextCarrier();
        }
        for (int j = m; j < ((m + 3) & ~3); ++j)
            xs[j] = shaped[j] = 0.0f;
        const Float4 shaper = Float4::broadcast (shaperGain), norm = Float4::broadcast (inverseShaperNorm);
        const Float4 dry = Float4::broadcast (dryShare), drive = Float4::broadcast (driveGain), output = Float4::broadcast (outputGain);
        for (int j = 0; j < m; j += 4)
        {
            const Float4 x = Float4::loadAligned (xs + j);
            const Float4 carrier = Float4::loadAligned (shaped + j);
            (output * FastMath::tanh4 (drive * (carrier * FastMath::tanh4 (shaper * x) * norm + dry * x))).storeAligned (shaped + j);
        }
        for (int j = 0; j < m; ++j)
            finish (left[active[j]], right[active[j]], xs[j], shaped[j], levels[j]);
    }
}
} // namespace ThudmorDsp
