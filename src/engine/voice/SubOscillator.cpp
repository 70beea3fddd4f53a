/*
 * Produces one sample from a phase in cycles: skew bends the phase or the shape, the wave comes
 * from a table or a threshold, and fold bends the result back on itself. The scalar process() sets
 * the arithmetic. outputsAt() and skewedSawOutputsAt() repeat it on four phases at once and leave
 * a group to the scalar path when a lane grows too large to floor. processRun() lays out a chunk's
 * phases first, fills in the outputs from them, and then leaves phase, skew and fold where
 * sample-by-sample calls would. A change to a shape in process() therefore has to be made in the
 * lane versions too.
 */
#include "voice/SubOscillator.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
// One row per waveform, indexed by the Waveform enum, so the enum values and the row order must
// stay in step.
struct WaveTables
{
    float data[4][SubOscillator::tableSize];

    WaveTables()
    {
        for (int i = 0; i < SubOscillator::tableSize; ++i)
        {
            // x stops at 2047/2048 and does not reach 1, so entry 0 is the natural neighbour of
            // the last entry when a read wraps.
            const float x = static_cast<float> (i) / static_cast<float> (SubOscillator::tableSize);
            data[SubOscillator::sine][i] = FastMath::sin2Pi (x);
            // The triangle starts at its peak: x = 0 gives 1, 0.25 gives 0, 0.5 gives -1, and then
            // it climbs back. That lines it up with a cosine, which the positive skew relies on
            // when it blends the two.
            data[SubOscillator::triangle][i] = -1.0f + 2.0f * std::abs (2.0f * x - 1.0f);
            data[SubOscillator::saw][i] = -1.0f + 2.0f * x;
            data[SubOscillator::square][i] = x < 0.5f ? 1.0f : -1.0f;
        }
    }
};

const WaveTables& sharedTables()
{
    // A function-local static is built once, on the first call, even with several threads. The
    // SubOscillator constructor makes that call, so rendering finds the tables ready.
    static const WaveTables tables;
    return tables;
}

// Skew and fold at or below this count as off. The scalar and the lane code compare with the same
// value, so both take the same branch.
constexpr float shapeThreshold = stageOnThreshold;

// Lanes where the floor below holds: under 2^31 in magnitude (so not NaN).
bool allFloorable (Float4 x) noexcept
{
    // Each lane gives one bit, so 15 means that all four passed; one bad lane turns down the whole
    // group.
    return laneBits (lessThan (abs (x), Float4::broadcast (2147483648.0f))) == 15;
}

// fractionalPart lane by lane, for |x| < 2^31. Adding zero turns -0 into the +0 that
// x - floor (x) gives for it and leaves every other value as it is.
__attribute__ ((always_inline)) inline Float4 fractionalParts (Float4 x) noexcept
{
    const Float4 whole = truncated (x);
    // Truncation goes towards zero, which is one too high for negative fractions: -0.25 truncates
    // to 0, and as 0 > -0.25 the 1 comes off, giving floor -1 and fraction 0.75.
    const Float4 floored = whole - bitAnd (greaterThan (whole, x), Float4::broadcast (1.0f));
    return (x + Float4::zero()) - floored;
}

// The fold at the end of SubOscillator::process, lane by lane; false (output unusable) where a
// lane leaves the lanes' floor.
__attribute__ ((always_inline)) inline bool foldLanes (Float4& output, float fold) noexcept
{
    const float f = std::clamp (fold, 0.0f, 1.0f);
    // Written as a negated test so that a NaN fold counts as off, as it does in process().
    if (! (f > shapeThreshold))
        return true;
    const Float4 z = output * Float4::broadcast (1.0f + 2.0f * f) * Float4::broadcast (0.25f) + Float4::broadcast (0.25f);
    if (! allFloorable (z))
        return false;
    const Float4 r = fractionalParts (z);
    output = (Float4::broadcast (1.0f) - abs (Float4::broadcast (4.0f) * r - Float4::broadcast (2.0f))) / Float4::broadcast (1.0f + 0.5f * f);
    return true;
}

// SubOscillator::readTable lane by lane, for positions under 2^31 in magnitude.
__attribute__ ((always_inline)) inline Float4 readTableLanes (const float* table, Float4 positions) noexcept
{
    const Float4 scaled = fractionalParts (positions) * Float4::broadcast (static_cast<float> (SubOscillator::tableSize));
    const Float4 whole = truncated (scaled);
    const Float4 t = scaled - whole;
    float wholes[4];
    whole.store (wholes);
    float a[4], b[4];
    for (int k = 0; k < 4; ++k)
    {
        // A tiny negative position can have a fraction that rounds to 1, which scales to 2048; the
        // mask brings that back to entry 0. It works because tableSize is a power of two.
        const int j = static_cast<int> (wholes[k]) & (SubOscillator::tableSize - 1);
        a[k] = table[j];
        b[k] = table[(j + 1) & (SubOscillator::tableSize - 1)];
    }
    const Float4 left = Float4::load (a);
    return left + t * (Float4::load (b) - left);
}
} // namespace

// Stores a pointer to the shared rows and owns nothing, so copying an oscillator, as outputAt()
// does, copies no table.
SubOscillator::SubOscillator() : tables (sharedTables().data) {}

void SubOscillator::prepare (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    phase = 0.0f;
    // The step is worked out here directly because setFrequency() returns early for an unchanged
    // frequency and would keep the step of the old rate.
    phaseIncrement = incrementFor (frequency, sampleRate);
}

float SubOscillator::readTable (float position) const noexcept
{
    const float q = fractionalPart (position);
    const float scaled = q * static_cast<float> (tableSize);
    const int whole = static_cast<int> (scaled);
    // The fraction comes from the unwrapped index so that q rounding up to 1 cannot overshoot.
    const float t = scaled - static_cast<float> (whole);
    const int j = whole & (tableSize - 1);
    const float* table = tables[waveform];
    const float a = table[j];
    return a + t * (table[(j + 1) & (tableSize - 1)] - a);
}

// A copy's first step: process keeps its whole body to itself, as its callers run it every sample.
float SubOscillator::outputAt (float ph) const noexcept
{
    SubOscillator copy = *this;
    copy.phase = ph;
    return copy.process();
}

// The sample belongs to the phase before the step, so after setPhase (0) the first output is the
// one at phase 0.
float SubOscillator::process() noexcept
{
    const float ph = phase;
    const float k = skew;
    const float magnitude = std::abs (k);
    const bool shaped = magnitude > shapeThreshold;

    float output;
    if (waveform == square && shaped)
    {
        // The skew moves the falling edge: -1 puts it at 0.1 of the cycle, 0 at the middle and 1
        // at 0.9. The level comes from the comparison, so this edge is not interpolated as the
        // table's is.
        output = ph < 0.1f + 0.4f * (k + 1.0f) ? 1.0f : -1.0f;
    }
    else
    {
        float p = ph;
        if (waveform == saw && shaped)
        {
            // The exponent runs from 1 to 4. Halfway through the cycle, skew -1 reads position
            // 0.5^4 = 0.0625 and outputs -0.875; skew 1 reads 0.5^0.25, about 0.84, and outputs
            // about 0.68.
            const float e = 1.0f + 3.0f * magnitude;
            const float base = std::clamp (ph, 0.0f, 1.0f);
            p = k < 0.0f ? FastMath::pow (base, e) : FastMath::pow (base, 1.0f / e);
        }
        else if (waveform == triangle && k < -shapeThreshold)
        {
            // The falling half takes the fraction m of the cycle.
            const float m = 0.5f + 0.4f * k;
            p = ph < m ? 0.5f * ph / m : 0.5f + 0.5f * (ph - m) / (1.0f - m);
        }

        output = readTable (p);

        if (shaped)
        {
            if (waveform == triangle && k > 0.0f)
            {
                const float u = std::min (magnitude, 1.0f);
                // A smoothstep weight: skew 0.5 mixes triangle and cosine equally, skew 1 leaves
                // the cosine alone.
                const float b = u * u * (3.0f - 2.0f * u);
                output = output + b * (FastMath::cos2Pi (p) - output);
            }
            else if (waveform == sine && k > 0.0f)
            {
                // The drive rises from 1 to 5, and dividing by tanh (g) brings the peak of the
                // sine back to 1.
                const float g = 1.0f + 4.0f * magnitude;
                const float tg = FastMath::tanh (g);
                if (tg > 0.0f)
                    output = FastMath::tanh (g * output) / tg;
            }
            else if (waveform == sine && k < 0.0f)
            {
                output = FastMath::tanh (output * (1.0f - 0.25f * magnitude)) / FastMath::tanh (1.0f);
            }
        }
    }

    phase = ph + phaseIncrement;
    // One subtraction is enough as long as the step is no larger than a whole cycle.
    if (phase >= 1.0f)
        phase -= 1.0f;

    const float f = std::clamp (fold, 0.0f, 1.0f);
    if (f > shapeThreshold)
    {
        // At full fold an output of 0 gives z = 0.25 and stays 0, 1/3 gives 0.5 and reaches the
        // peak of about 0.67, and 1 gives z = 1, whose fraction 0 folds it down to about -0.67.
        // Near zero fold the formula returns its input, so the fold sets in without a jump.
        const float z = output * (1.0f + 2.0f * f) * 0.25f + 0.25f;
        const float r = fractionalPart (z);
        output = (1.0f - std::abs (4.0f * r - 2.0f)) / (1.0f + 0.5f * f);
    }
    return output;
}

// Waveform, skew and fold are shared by the four lanes, so each branch is decided once for all of
// them. Every fallback starts again from the untouched phases.
Float4 SubOscillator::outputsAt (Float4 ph) const noexcept
{
    const auto eachLane = [this] (Float4 phases)
    {
        float values[4];
        phases.store (values);
        for (auto& v : values)
            v = outputAt (v);
        return Float4::load (values);
    };
    if (! allFloorable (ph))
        return eachLane (ph);

    const float k = skew;
    const float magnitude = std::abs (k);
    const bool shaped = magnitude > shapeThreshold;
    const Float4 one = Float4::broadcast (1.0f);

    Float4 output;
    if (waveform == square && shaped)
    {
        output = select (lessThan (ph, Float4::broadcast (0.1f + 0.4f * (k + 1.0f))), one, Float4::broadcast (-1.0f));
    }
    else
    {
        Float4 p = ph;
        if (waveform == saw && shaped)
        {
            const float e = 1.0f + 3.0f * magnitude;
            // std::clamp's order: below 0 first, then above 1; NaN stays.
            const Float4 base = max (Float4::zero(), min (one, ph));
            p = FastMath::pow4 (base, Float4::broadcast (k < 0.0f ? e : 1.0f / e));
        }
        else if (waveform == triangle && k < -shapeThreshold)
        {
            const float m = 0.5f + 0.4f * k;
            const Float4 mv = Float4::broadcast (m);
            const Float4 half = Float4::broadcast (0.5f);
            p = select (lessThan (ph, mv), half * ph / mv, half + half * (ph - mv) / Float4::broadcast (1.0f - m));
            // The division by m can push a large phase past the range that readTableLanes()
            // accepts, so the bent position is checked again.
            if (! allFloorable (p))
                return eachLane (ph);
        }

        output = readTableLanes (tables[waveform], p);

        if (shaped)
        {
            if (waveform == triangle && k > 0.0f)
            {
                const float u = std::min (magnitude, 1.0f);
                const float b = u * u * (3.0f - 2.0f * u);
                output = output + Float4::broadcast (b) * (FastMath::cos2Pi4 (p) - output);
            }
            else if (waveform == sine && k > 0.0f)
            {
                const float g = 1.0f + 4.0f * magnitude;
                const float tg = FastMath::tanh (g);
                if (tg > 0.0f)
                    output = FastMath::tanh4 (Float4::broadcast (g) * output) / Float4::broadcast (tg);
            }
            else if (waveform == sine && k < 0.0f)
            {
                output = FastMath::tanh4 (output * Float4::broadcast (1.0f - 0.25f * magnitude)) / Float4::broadcast (FastMath::tanh (1.0f));
            }
        }
    }

    if (! foldLanes (output, fold))
        return eachLane (ph);
    return output;
}

// The output may be used only when this returns true: a refused fold leaves the unfolded table
// values in it.
bool SubOscillator::skewedSawOutputsAt (Float4 ph, Float4 skews, Float4& output) const noexcept
{
    if (! allFloorable (ph))
        return false;
    const Float4 one = Float4::broadcast (1.0f);
    const Float4 e = one + Float4::broadcast (3.0f) * abs (skews);
    const Float4 base = max (Float4::zero(), min (one, ph));
    // Each lane picks its own exponent, e for a negative skew and 1/e for a positive one, as the
    // scalar saw does.
    const Float4 p = FastMath::pow4 (base, select (lessThan (skews, Float4::zero()), e, one / e));
    if (! allFloorable (p))
        return false;
    output = readTableLanes (tables[saw], p);
    return foldLanes (output, fold);
}

void SubOscillator::processRun (const float* frequencies, const float* skews, const float* folds, float* output, int n) noexcept
{
    // Bounds the stack buffer and also the stretch over which fold and skew must hold, so a fold
    // that moves in one chunk does not slow down the next.
    constexpr int chunk = 64;
    float phases[chunk];
    for (int from = 0; from < n; from += chunk)
    {
        const int m = std::min (chunk, n - from);
        const float* const k = skews + from;
        const float* const f = folds + from;
        float* const out = output + from;
        // With one sample the range is empty and counts as held. A NaN equals nothing, itself
        // included, so a longer chunk containing one does not count as held.
        const bool skewHolds = std::all_of (k + 1, k + m, [k] (float x)
                                            { return x == k[0]; });
        const bool foldHolds = std::all_of (f + 1, f + m, [f] (float x)
                                            { return x == f[0]; });
        // Only a held fold, and a held skew or the saw's, go four at a time.
        if (! foldHolds || ! (skewHolds || waveform == saw))
        {
            for (int i = 0; i < m; ++i)
            {
                setFrequency (frequencies[from + i]);
                skew = k[i];
                fold = f[i];
                out[i] = process();
            }
            continue;
        }
        fold = f[0];
        skew = k[0];
        // The phase follows the frequency alone: the chunk's phases first.
        for (int i = 0; i < m; ++i)
        {
            // The same step and wrap as in process(), so that the stored phases match it bit for
            // bit.
            setFrequency (frequencies[from + i]);
            phases[i] = phase;
            phase = phase + phaseIncrement;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
        // single() runs process(), which moves the phase, so the phase after the chunk is kept
        // aside and put back at the end.
        const float endPhase = phase;
        // One sample as process gives it, from its phase.
        const auto single = [&] (int j)
        {
            skew = k[j];
            phase = phases[j];
            out[j] = process();
        };
        int i = 0;
        for (; i + 4 <= m; i += 4)
        {
            const Float4 ph = Float4::load (phases + i);
            if (skewHolds)
            {
                outputsAt (ph).store (out + i);
                continue;
            }
            // A moving skew on the saw only changes the exponent, lane by lane.
            const Float4 skewLanes = Float4::load (k + i);
            Float4 lanes;
            // Below the threshold the saw reads its phase unbent, which the lane version does not
            // do, so all four skews must lie beyond it.
            if (laneBits (greaterThan (abs (skewLanes), Float4::broadcast (shapeThreshold))) == 15 && skewedSawOutputsAt (ph, skewLanes, lanes))
            {
                lanes.store (out + i);
                continue;
            }
            for (int j = i; j < i + 4; ++j)
                single (j);
        }
        // Since 64 divides by four, only the last chunk can leave samples here: n = 70 gives
        // chunks of 64 and 6, and the 6 splits into one group of four and two singles.
        for (; i < m; ++i)
            single (i);
        phase = endPhase;
        skew = k[m - 1];
    }
}
} // namespace ThudmorDsp
