/*
 * Multiplies the saturated mono sum of a stereo pair by a jittered pulse carrier, saturates it
 * again and mixes the change back into both channels in place. For one sample, process draws the
 * carrier with nextCarrier, refreshes the amount's gains with updateShaper and leaves the
 * high-passes, side and level guard to finish. processRun does the same work stage by stage over
 * chunks of up to 64 samples, and hands a chunk to process when its amount moves. Both paths
 * advance the same phases, jitter, ring and sign, so a change to the arithmetic or order in one
 * has to be made in the other.
 */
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
    // True becomes 1, and 0u - 1 wraps to all ones, which keeps the bits of ratio; false gives a
    // zero mask, which keeps the bits of 1.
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
    // Per-sample factor for a 75 ms time constant: at 44100 Hz the level falls to 1/e in 3307.5
    // samples.
    levelDecay = std::exp (-1.0f / (0.075f * sampleRate));
    // Phases count in cycles, so an increment is hertz over rate; these two sweeps take about 13.7
    // s and 7.3 s.
    lfoIncrements[0] = 0.073f * inverseRate;
    lfoIncrements[1] = 0.137f * inverseRate;
    changeHighpass.prepare (sampleRate);
    changeHighpass.setHighPass (120.0f);
    sideHighpass.prepare (sampleRate);
    sideHighpass.setHighPass (300.0f);
    reset();
}

// The gains cached by updateShaper survive a reset, since they depend on the amount and not on the
// signal.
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

// The level decays only in samples the stage processes, so it holds while the amount is at or
// below the threshold.
void Knarz::setLevel (float velocity) noexcept
{
    level = std::clamp (velocity, 0.0f, 1.0f);
}

// The level decays before anything else here, so a caller that needs this sample's level has to
// read it first.
float Knarz::nextCarrier() noexcept
{
    level *= levelDecay;

    lfoPhase[0] += lfoIncrements[0];
    lfoPhase[0] = fractionalPart (lfoPhase[0]);
    lfoPhase[1] += lfoIncrements[1];
    lfoPhase[1] = fractionalPart (lfoPhase[1]);
    const float s1 = FastMath::sin2Pi (lfoPhase[0]);
    const float s2 = FastMath::sin2Pi (lfoPhase[1]);

    // With s1 and jitter both at -1 the sum is 112 - 58 - 10 = 44, which the clamp raises to 50.
    const float frequencyA = std::clamp (112.0f + 58.0f * s1 + 10.0f * jitter, 50.0f, 180.0f);
    const float frequencyB = std::clamp (143.0f + 62.0f * s2, 70.0f, 220.0f);

    carrierPhase += frequencyA * inverseRate;
    carrierPhase = fractionalPart (carrierPhase);
    jitterPhase += frequencyB * inverseRate;
    // The jitter is held between wraps, so new values arrive at frequencyB per second. The draw
    // comes after frequencyA has used the old value and before the pulse test uses the new one.
    if (jitterPhase >= 1.0f)
    {
        jitterPhase = fractionalPart (jitterPhase);
        jitter = random.nextBipolar();
    }

    // Jitter moves both the pulse width and the offset: at 0.5 the pulse is high for 52 % of the
    // cycle, and the output is 0.96 when high and -0.48 when low.
    const float q = carrierPhase < 0.44f + 0.16f * jitter ? 1.0f : -1.0f;
    return std::clamp (0.48f * jitter + 0.72f * q, -1.0f, 1.0f);
}

// The stored amount starts at -1, which no clamped k equals, so the first call computes the gains.
void Knarz::updateShaper (float k) noexcept
{
    // Everything that follows the amount alone, grouped as the formulas group it.
    if (! (k == shaperAmount))
    {
        shaperAmount = k;
        const float k2 = k * k;
        shaperGain = 1.0f + 5.0f * k2;
        // Dividing by tanh (shaperGain) makes an input of 1 leave the inner tanh at 1 whatever the
        // amount. At k = 0.5 the shaper gain is 1 + 5 * 0.25 = 2.25.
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
    // At k = 0.5 the mix runs from 0.241 at level 0 to 0.295 at level 1; at k = 1 even level 0
    // gives 0.892, so the upper clamp holds it at 0.88.
    const float mix = std::clamp (mixBase + mixScale * (0.4f + 0.6f * l), 0.0f, 0.88f);
    // The high-pass is linear: one section on the difference stands in for one on each side.
    const float delta = mix * changeHighpass.processHistoryFirst (y - x);

    const float e = sideHighpass.processHistoryFirst (delta);
    ring[ringIndex] = e;
    // The mask wraps negative indices, which needs a power-of-two ring: at index 3, 3 - 7 = -4
    // becomes 28.
    const float a7 = ring[(ringIndex - 7) & (ringSize - 1)];
    const float a17 = ring[(ringIndex - 17) & (ringSize - 1)];
    ringIndex = (ringIndex + 1) & (ringSize - 1);
    const float sigma = sign;
    sign = -sign;

    const float sp = sideWidth * (0.5f * a7 + 0.6f * e - 0.35f * a17 - 0.12f * sigma * e);

    // The side enters with opposite signs, so it cancels in the sum of the two channels; the guard
    // then scales both alike and keeps that so.
    const float outLeft = left + delta + sp;
    const float outRight = right + delta - sp;

    const float peakIn = maxOf (std::abs (left), std::abs (right));
    const float peakOut = maxOf (std::abs (outLeft), std::abs (outRight));
    // At k = 0.5 an incoming peak of 0.8 allows 0.0075 + 1.04 * 0.8 = 0.8395.
    const float limit = limitFloor + limitScale * peakIn;
    // Whether the guard bites follows the signal from sample to sample, too irregular to
    // predict: the scale is chosen without a branch (times 1 leaves a sample as it is).
    const bool limited = peakOut > limit && peakOut > 0.000001f;
    // The divisor becomes 1 where the guard is idle, so a silent output does not divide by zero.
    const float scale = selectScale (limited, limit / (limited ? peakOut : 1.0f));
    left = outLeft * scale;
    right = outRight * scale;
}

void Knarz::process (float& left, float& right, float amount) noexcept
{
    const float k = std::clamp (amount, 0.0f, 1.0f);
    // Written as a negated test so that a NaN amount, which std::clamp passes through, also
    // returns here.
    if (! (k > stageOnThreshold))
        return;

    const float x = (left + right) / 2.0f;
    // Taken before nextCarrier decays it, so the first sample after setLevel mixes with the full
    // level.
    const float l = level;
    const float carrier = nextCarrier();
    updateShaper (k);
    const float y = outputGain * FastMath::tanh (driveGain * (carrier * FastMath::tanh (shaperGain * x) * inverseShaperNorm + dryShare * x));

    finish (left, right, x, y, l);
}

void Knarz::processRun (float* left, float* right, const float* amounts, int n) noexcept
{
    // While the amount holds, stage by stage over the run, each step what the single-sample
    // call computes for each sample in the same order: the LFO sines four at a time, the carrier
    // (its jitter draws follow the phase wraps, serial), both tanh four samples at a time, the
    // two high-passes in turn, then the side, the mix and the guard four samples at a time.
    // Samples below the threshold stay untouched.
    constexpr int chunk = 64;
    for (int from = 0; from < n; from += chunk)
    {
        const int count = std::min (chunk, n - from);
        int active[chunk];
        bool steady = true;
        const int m = gatherActiveSamples (amounts, from, count, active, steady);
        if (m == 0)
            continue;
        // A moving amount needs new gains for each sample, while the vector stages below use one
        // set for the whole chunk.
        if (! steady)
        {
            for (int j = 0; j < m; ++j)
                process (left[active[j]], right[active[j]], amounts[active[j]]);
            continue;
        }

        updateShaper (std::clamp (amounts[active[0]], 0.0f, 1.0f));
        // Rounds up to whole groups of four, so 5 becomes 8; the largest m, 64, stays 64 and fits
        // the arrays.
        const int padded = (m + 3) & ~3;
        alignas (16) float ls[chunk], rs[chunk], xs[chunk], mixes[chunk], shaped[chunk];
        alignas (16) float sines[2][chunk];
        for (int j = 0; j < m; ++j)
        {
            lfoPhase[0] = fractionalPart (lfoPhase[0] + lfoIncrements[0]);
            lfoPhase[1] = fractionalPart (lfoPhase[1] + lfoIncrements[1]);
            sines[0][j] = lfoPhase[0];
            sines[1][j] = lfoPhase[1];
        }
        FastMath::sin2Pi (sines[0], m);
        FastMath::sin2Pi (sines[1], m);
        // The second frequency does not depend on the jitter, so its phase step is finished here;
        // the first waits for the jitter in the serial loop.
        for (int j = 0; j < m; ++j)
        {
            sines[0][j] = 112.0f + 58.0f * sines[0][j];
            sines[1][j] = std::clamp (143.0f + 62.0f * sines[1][j], 70.0f, 220.0f) * inverseRate;
        }
        for (int j = 0; j < m; ++j)
        {
            const int i = active[j];
            ls[j] = left[i];
            rs[j] = right[i];
            // Stores the level before its decay, as process does; the entries turn into mix
            // amounts further down.
            mixes[j] = level;
            level *= levelDecay;

            const float frequencyA = std::clamp (sines[0][j] + 10.0f * jitter, 50.0f, 180.0f);
            carrierPhase = fractionalPart (carrierPhase + frequencyA * inverseRate);
            jitterPhase += sines[1][j];
            if (jitterPhase >= 1.0f)
            {
                jitterPhase = fractionalPart (jitterPhase);
                jitter = random.nextBipolar();
            }
            const float q = carrierPhase < 0.44f + 0.16f * jitter ? 1.0f : -1.0f;
            shaped[j] = std::clamp (0.48f * jitter + 0.72f * q, -1.0f, 1.0f);
        }
        // Fills the spare lanes of the last group, so the vector loops read no uninitialised
        // values.
        for (int j = m; j < padded; ++j)
            ls[j] = rs[j] = mixes[j] = shaped[j] = 0.0f;
        // The dry mono and the mix (from the level of each sample) four at a time.
        const Float4 two = Float4::broadcast (2.0f), base = Float4::broadcast (mixBase), span = Float4::broadcast (mixScale);
        const Float4 none = Float4::zero(), most = Float4::broadcast (0.88f);
        for (int j = 0; j < m; j += 4)
        {
            ((Float4::loadAligned (ls + j) + Float4::loadAligned (rs + j)) / two).storeAligned (xs + j);
            // std::clamp lane by lane.
            const Float4 mix = base + span * (Float4::broadcast (0.4f) + Float4::broadcast (0.6f) * Float4::loadAligned (mixes + j));
            select (lessThan (mix, none), none, select (lessThan (most, mix), most, mix)).storeAligned (mixes + j);
        }

        const Float4 shaper = Float4::broadcast (shaperGain), norm = Float4::broadcast (inverseShaperNorm);
        const Float4 dry = Float4::broadcast (dryShare), drive = Float4::broadcast (driveGain), output = Float4::broadcast (outputGain);
        for (int j = 0; j < m; j += 4)
        {
            const Float4 x = Float4::loadAligned (xs + j);
            const Float4 carrier = Float4::loadAligned (shaped + j);
            (output * FastMath::tanh4 (drive * (carrier * FastMath::tanh4 (shaper * x) * norm + dry * x))).storeAligned (shaped + j);
        }

        // The change through its high-pass, then the side's; their states in registers.
        alignas (16) float deltas[chunk];
        // The ring's last samples in the order they were written, then this run's.
        alignas (16) float sides[ringSize + chunk];
        {
            // The filter runs on a local copy, which has to be written back or the next chunk
            // would start from stale history.
            auto section = changeHighpass.section();
            for (int j = 0; j < m; ++j)
                deltas[j] = mixes[j] * static_cast<float> (section.processHistoryFirst (shaped[j] - xs[j]));
            changeHighpass.section() = section;
        }
        {
            auto section = sideHighpass.section();
            for (int j = 0; j < m; ++j)
                sides[ringSize + j] = static_cast<float> (section.processHistoryFirst (deltas[j]));
            sideHighpass.section() = section;
        }
        // Lays the ring out straight, newest sample just before ringSize, so the taps 7 and 17
        // back need no wrapping: at j = 0 the older one reads sides[15]. This has to happen before
        // the ring is overwritten below.
        for (int d = 1; d <= ringSize; ++d)
            sides[ringSize - d] = ring[(ringIndex - d) & (ringSize - 1)];
        for (int j = m; j < padded; ++j)
            deltas[j] = sides[ringSize + j] = 0.0f;

        const Float4 width = Float4::broadcast (sideWidth), floor = Float4::broadcast (limitFloor), scaleLimit = Float4::broadcast (limitScale);
        const Float4 one = Float4::broadcast (1.0f);
        // Sample j takes the sign the alternation gives it; each group starts on an even j.
        const Float4 signs = Float4::of (sign, -sign, sign, -sign) * Float4::broadcast (0.12f);
        const auto peak = [] (Float4 a, Float4 b)
        {
            // maxOf lane by lane: b where b > a or a is NaN.
            return select (bitOr (greaterThan (b, a), unordered (a, a)), b, a);
        };
        for (int j = 0; j < m; j += 4)
        {
            const Float4 e = Float4::loadAligned (sides + ringSize + j);
            const Float4 a7 = Float4::load (sides + ringSize + j - 7);
            const Float4 a17 = Float4::load (sides + ringSize + j - 17);
            const Float4 sp = width * (Float4::broadcast (0.5f) * a7 + Float4::broadcast (0.6f) * e - Float4::broadcast (0.35f) * a17 - signs * e);
            const Float4 l = Float4::loadAligned (ls + j), r = Float4::loadAligned (rs + j);
            const Float4 delta = Float4::loadAligned (deltas + j);
            const Float4 outLeft = l + delta + sp;
            const Float4 outRight = r + delta - sp;
            const Float4 peakIn = peak (abs (l), abs (r));
            const Float4 peakOut = peak (abs (outLeft), abs (outRight));
            const Float4 limit = floor + scaleLimit * peakIn;
            const Float4 limited = bitAnd (greaterThan (peakOut, limit), greaterThan (peakOut, Float4::broadcast (0.000001f)));
            // The inner select puts 1 in the divisor of idle lanes, as the scalar guard does.
            const Float4 scale = select (limited, limit / select (limited, peakOut, one), one);
            (outLeft * scale).storeAligned (ls + j);
            (outRight * scale).storeAligned (rs + j);
        }
        // Only the m real samples go back. When m exceeds 32 the later ones overwrite the earlier
        // in the ring, so ascending order leaves the newest 32.
        for (int j = 0; j < m; ++j)
        {
            left[active[j]] = ls[j];
            right[active[j]] = rs[j];
            ring[(ringIndex + j) & (ringSize - 1)] = sides[ringSize + j];
        }
        ringIndex = (ringIndex + m) & (ringSize - 1);
        // An even count ends on the sign it began with; after 5 samples the next one needs the
        // opposite sign.
        if ((m & 1) != 0)
            sign = -sign;
    }
}
} // namespace ThudmorDsp
