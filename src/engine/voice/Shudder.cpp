/*
 * Dips the mono part of a stereo pair with a two-sine LFO and adds the high-passed difference back
 * to both sides. The settings become depths, a gate threshold and LFO steps in updateCache, which
 * runs again only when amount, pitch or sustain change. process handles one sample, while
 * processRun does the same arithmetic over chunks, splitting it into serial LFO, four-lane gate
 * and serial filter passes. Both paths share the phases, phasors, segment counter and filter
 * history, so they can alternate freely as long as each leaves that state complete. prepare must
 * run first, because the LFO steps and the filter depend on the sample rate.
 */
#include "voice/Shudder.h"

#include "dsp/Biquad.h"
#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ThudmorDsp
{
void Shudder::prepare (double newSampleRate) noexcept
{
    // The floor of 1 keeps the divisions by sampleRate in updateCache finite.
    sampleRate = std::fmax (static_cast<float> (sanitiseSampleRate (newSampleRate)), 1.0f);
    changeHighpass.prepare (sampleRate);
    changeHighpass.setHighPass (100.0f);
    // The LFO steps were computed for the old rate, so the next active sample has to derive them
    // again.
    cacheValid = false;
    reset();
}

// The cached settings survive, since they don't depend on the signal. Zeroing segmentLeft makes
// the next active sample take its phasors from the phases, so the old sines and cosines need no
// clearing.
void Shudder::reset() noexcept
{
    lfoPhase[0] = 0.0f;
    lfoPhase[1] = 0.23f;
    segmentLeft = 0;
    changeHighpass.reset();
}

void Shudder::updateCache (float s, float frequency, float sustain) noexcept
{
    // A glide moves only the pitch: the part that follows the amount and the sustain alone
    // stays.
    if (! (cacheValid && s == cachedAmount && sustain == cachedSustain))
    {
        cachedAmount = s;
        cachedSustain = sustain;
        const float s2 = s * s;
        squaredAmount = s2;
        // At amount 0.5, s2 is 0.25, giving a depth of about 0.41 at the envelope peak and 0.19 at
        // the sustain level; at amount 1 they are 0.97 and 0.78.
        depthHigh = std::clamp (s * (0.78f + 0.19f * s2), 0.0f, 0.97f);
        depthLow = std::clamp (s * (0.24f + 0.54f * s2), 0.0f, 0.78f);
        // A sustain of 1 would make the span zero; the floor limits the reciprocal to about 1000.
        sustainSpan = std::fmax (1.0f - sustain, 0.001f);
        sustainScale = 1.0f / sustainSpan;
        // The gate's threshold falls from 0.82 towards 0.24 as the amount rises, so more of the
        // LFO cycle opens it.
        theta = 0.82f - 0.58f * s2;
        thetaSpan = std::fmax (1.0f - theta, 0.001f);
        thetaScale = 1.0f / thetaSpan;
    }
    cacheValid = true;
    cachedFrequency = frequency;
    const float s2 = squaredAmount;
    // The fixed 6.8 equals the formula at 20 Hz, so there is no jump there. A 100 Hz note gives
    // 10, which amount 1 raises to 12.5 Hz; at that amount the 24 Hz ceiling is reached from 330
    // Hz up.
    const float base = frequency < 20.0f ? 6.8f : 6.0f + 0.04f * std::fmin (frequency, 20000.0f);
    const float rate = std::clamp (base * (1.0f + 0.25f * s2), 6.0f, 24.0f);
    lfoIncrements[0] = rate / sampleRate;
    lfoIncrements[1] = 2.7f * rate / sampleRate;
    for (int i = 0; i < 2; ++i)
    {
        // Taylor series to 1e-13 for the steps of any usual rate (under 0.1 rad).
        const double x = 2.0 * 3.14159265358979323846 * static_cast<double> (lfoIncrements[i]);
        const double x2 = x * x;
        const bool small = std::abs (x) < 0.1;
        stepSines[i] = small ? x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0))) : std::sin (x);
        stepCosines[i] = small ? 1.0 - x2 / 2.0 * (1.0 - x2 / 12.0 * (1.0 - x2 / 30.0 * (1.0 - x2 / 56.0))) : std::cos (x);
    }
}

void Shudder::process (float& left, float& right, float amount, float frequency, float ampEnvelope, float sustain) noexcept
{
    const float s = std::clamp (amount, 0.0f, 1.0f);
    // Written as a negated comparison so that a NaN amount also returns here, before it can reach
    // the cache or the filter.
    if (! (s > stageOnThreshold))
        return;

    // Everything but the envelope position and the LFO follows the amount, the pitch and the
    // sustain, which hold still between notes and ramps.
    if (! (cacheValid && s == cachedAmount && frequency == cachedFrequency && sustain == cachedSustain))
        updateCache (s, frequency, sustain);

    // Multiplying by the kept reciprocals instead of dividing moves these by an ulp at most.
    const float position = std::clamp ((ampEnvelope - sustain) * sustainScale, 0.0f, 1.0f);

    const float s2 = squaredAmount;
    const float depth = depthLow + position * (depthHigh - depthLow);

    // The phases advance even on samples that only rotate the phasors, because the next segment
    // start reads them as its reference.
    lfoPhase[0] += lfoIncrements[0];
    lfoPhase[0] = fractionalPart (lfoPhase[0]);
    lfoPhase[1] += lfoIncrements[1];
    lfoPhase[1] = fractionalPart (lfoPhase[1]);

    if (segmentLeft <= 0)
    {
        for (int i = 0; i < 2; ++i)
        {
            sines[i] = FastMath::sin2Pi (lfoPhase[i]);
            cosines[i] = FastMath::cos2Pi (lfoPhase[i]);
        }
        segmentLeft = segmentLength;
    }
    else
    {
        // Both phasors in one pair of lanes.
        const Double2 sn = Double2::loadAligned (sines), cs = Double2::loadAligned (cosines);
        // Angle addition turns both phasors by one step. The old sines and cosines are loaded
        // before either store, as both results need them.
        const Double2 stepSn = Double2::loadAligned (stepSines), stepCs = Double2::loadAligned (stepCosines);
        (sn * stepCs + cs * stepSn).storeAligned (sines);
        (cs * stepCs - sn * stepSn).storeAligned (cosines);
    }
    --segmentLeft;

    // The weights sum to 1, so lambda stays within about -1 to 1, and u maps that to 0 to 1.
    const float lambda = static_cast<float> (0.75 * sines[0] + 0.25 * sines[1]);
    // The phasors keep lambda finite, so plain comparisons stand in for fmin.
    const float u = lambda < -1.0f ? 0.0f : (lambda < 1.0f ? lambda : 1.0f) * 0.5f + 0.5f;

    const float v = std::clamp ((u - theta) * thetaScale, 0.0f, 1.0f);
    // Blends a smoothstep above the threshold with a plain square, weighted by s2. At amount 1
    // only the smoothstep counts: u = 0.62 gives v = 0.5 and a gate of 0.5.
    const float shaped = s2 * v * v * (3.0f - 2.0f * v) + (1.0f - s2) * u * u;
    const float gate = shaped < 1.0f ? shaped : 1.0f;

    const float mono = (left + right) / 2.0f;
    const float gated = mono * (1.0f - depth * gate);
    // The high-pass is linear: one section on the difference stands in for one on each side.
    const float change = changeHighpass.processHistoryFirst (gated - mono);
    // Both sides get the same change, so the difference between left and right is kept apart from
    // rounding.
    left += change;
    right += change;
}

void Shudder::processRun (float* left, float* right, const float* amounts, const float* frequencies, const float* ampEnvelopes, int n, float sustain) noexcept
{
    // While the amount and the pitch hold, stage by stage over the run, each step what the
    // single-sample call computes for each sample in the same order: the LFO phases and their
    // phasors in order, then the gate four samples at a time, then the high-pass in order.
    // Samples below the threshold stay untouched.
    constexpr int chunk = 64;
    const auto clamp4 = [] (Float4 v, Float4 low, Float4 high)
    {
        // std::clamp lane by lane: a NaN passes through.
        return select (lessThan (v, low), low, select (lessThan (high, v), high, v));
    };
    for (int from = 0; from < n; from += chunk)
    {
        const int count = std::min (chunk, n - from);
        int active[chunk];
        bool steady = true;
        // The lambda makes a pitch change count against steadiness too. The indexes in active
        // refer to the whole run, not to the chunk.
        const int m = gatherActiveSamples (amounts, from, count, active, steady, [frequencies] (int i, int first)
                                           { return frequencies[i] == frequencies[first]; });
        if (m == 0)
            continue;
        // With moving settings the cache may need refreshing between samples, so the chunk goes
        // through process one sample at a time.
        if (! steady)
        {
            for (int j = 0; j < m; ++j)
            {
                const int i = active[j];
                process (left[i], right[i], amounts[i], frequencies[i], ampEnvelopes[i], sustain);
            }
            continue;
        }

        const float amount = std::clamp (amounts[active[0]], 0.0f, 1.0f);
        const float frequency = frequencies[active[0]];
        if (! (cacheValid && amount == cachedAmount && frequency == cachedFrequency && sustain == cachedSustain))
            updateCache (amount, frequency, sustain);
        // Rounds up to whole groups of four: 5 active samples become 8. As chunk is itself a
        // multiple of four, the arrays can't overflow.
        const int padded = (m + 3) & ~3;
        alignas (16) float ls[chunk], rs[chunk], envelopes[chunk], lambdas[chunk], changes[chunk];
        Double2 sn = Double2::loadAligned (sines), cs = Double2::loadAligned (cosines);
        const Double2 stepSn = Double2::loadAligned (stepSines), stepCs = Double2::loadAligned (stepCosines);
        for (int j = 0; j < m; ++j)
        {
            const int i = active[j];
            ls[j] = left[i];
            rs[j] = right[i];
            envelopes[j] = ampEnvelopes[i];
            lfoPhase[0] = fractionalPart (lfoPhase[0] + lfoIncrements[0]);
            lfoPhase[1] = fractionalPart (lfoPhase[1] + lfoIncrements[1]);
            // segmentLeft carries over from the previous chunk or call, so resynchronising falls
            // on the same samples as in process.
            if (segmentLeft <= 0)
            {
                sn = Double2::of (FastMath::sin2Pi (lfoPhase[0]), FastMath::sin2Pi (lfoPhase[1]));
                cs = Double2::of (FastMath::cos2Pi (lfoPhase[0]), FastMath::cos2Pi (lfoPhase[1]));
                segmentLeft = segmentLength;
            }
            else
            {
                // Held in next because the cosine update still needs the old sine.
                const Double2 next = sn * stepCs + cs * stepSn;
                cs = cs * stepCs - sn * stepSn;
                sn = next;
            }
            --segmentLeft;
            lambdas[j] = static_cast<float> (0.75 * sn.first() + 0.25 * sn.second());
        }
        // The phasors lived in locals during the loop; without these stores the next chunk or
        // process call would resume a segment from stale values.
        sn.storeAligned (sines);
        cs.storeAligned (cosines);
        // Gives the last group defined inputs; the changes computed for these extra lanes are
        // never read.
        for (int j = m; j < padded; ++j)
            ls[j] = rs[j] = envelopes[j] = lambdas[j] = 0.0f;

        const Float4 zero = Float4::zero(), one = Float4::broadcast (1.0f), half = Float4::broadcast (0.5f);
        const Float4 floor = Float4::broadcast (sustain), span = Float4::broadcast (sustainScale);
        const Float4 low = Float4::broadcast (depthLow), range = Float4::broadcast (depthHigh - depthLow);
        const Float4 start = Float4::broadcast (theta), scale = Float4::broadcast (thetaScale);
        const Float4 squared = Float4::broadcast (squaredAmount), rest = Float4::broadcast (1.0f - squaredAmount);
        for (int j = 0; j < m; j += 4)
        {
            const Float4 position = clamp4 ((Float4::loadAligned (envelopes + j) - floor) * span, zero, one);
            const Float4 depth = low + position * range;
            const Float4 lambda = Float4::loadAligned (lambdas + j);
            const Float4 u = select (lessThan (lambda, Float4::broadcast (-1.0f)), zero, select (lessThan (lambda, one), lambda, one) * half + half);
            const Float4 v = clamp4 ((u - start) * scale, zero, one);
            const Float4 shaped = squared * v * v * (Float4::broadcast (3.0f) - Float4::broadcast (2.0f) * v) + rest * u * u;
            const Float4 gate = select (lessThan (shaped, one), shaped, one);
            const Float4 mono = (Float4::loadAligned (ls + j) + Float4::loadAligned (rs + j)) / Float4::broadcast (2.0f);
            const Float4 gated = mono * (one - depth * gate);
            (gated - mono).storeAligned (changes + j);
        }
        // A local copy of the filter section, history included, so it has to be written back after
        // the loop or the next chunk would start from old history.
        auto section = changeHighpass.section();
        for (int j = 0; j < m; ++j)
        {
            const float change = static_cast<float> (section.processHistoryFirst (changes[j]));
            left[active[j]] = ls[j] + change;
            right[active[j]] = rs[j] + change;
        }
        changeHighpass.section() = section;
    }
}
} // namespace ThudmorDsp
