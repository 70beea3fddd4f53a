#include "output/OutputStage.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ThudmorDsp
{
namespace
{
// Exactly +0.0f, bit for bit: -0.0f would change the sign of zeros further on.
bool isPositiveZero (float x) noexcept
{
    unsigned int bits = 0;
    std::memcpy (&bits, &x, sizeof (x));
    return bits == 0u;
}

bool sameBits (float a, float b) noexcept
{
    unsigned int x = 0, y = 0;
    std::memcpy (&x, &a, sizeof (a));
    std::memcpy (&y, &b, sizeof (b));
    return x == y;
}

bool allPositiveZero (const float* samples, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i)
        if (! isPositiveZero (samples[i]))
            return false;
    return true;
}
} // namespace

namespace
{
// Keeps the biased first-harmonic path at 0 for a silent input.
const float firstHarmonicOffset = FastMath::tanh (0.18f);
} // namespace

SubEnhancer::SubEnhancer() noexcept : harmonicOffset (firstHarmonicOffset) {}

void SubEnhancer::prepare (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    maximumCount = static_cast<int> (sampleRate);
    reset();
}

void SubEnhancer::reset() noexcept
{
    estimate = 55.0f;
    count = 0;
    previous = 0.0f;
    first = {};
    second = {};
    shapedValid = false;
}

bool SubEnhancer::steadyOnZeros (float& output) const noexcept
{
    // Only with the shapes of +0 cached: the probe below must not evaluate tanh itself, as the
    // compiler may fold a constant tanh to a value one ulp off the library's.
    if (! shapedValid || shapedInputBits != 0u)
        return false;
    SubEnhancer next = *this;
    output = next.processSample (0.0f);
    // The step only counted: every further +0 sample repeats it from the same state.
    const auto same = [] (const HighPass& a, const HighPass& b)
    {
        return sameBits (a.previousInput, b.previousInput) && sameBits (a.previousOutput, b.previousOutput) && a.designed == b.designed && sameBits (a.designCutoff, b.designCutoff) && sameBits (a.coefficient, b.coefficient);
    };
    return sameBits (next.estimate, estimate) && sameBits (next.previous, previous) && same (next.first, first) && same (next.second, second) && next.shapedValid == shapedValid && next.shapedInputBits == shapedInputBits && sameBits (next.shapedFirst, shapedFirst) && sameBits (next.shapedSecond, shapedSecond);
}

void SubEnhancer::addTo (const float* sub, float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1)
        return;
    constexpr int run = 64;
    float shapedFirsts[run], shapedSeconds[run];
    for (int start = 0; start < numSamples; start += run)
    {
        const int n = std::min (run, numSamples - start);
        const float* x = sub + start;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const Float4 v = Float4::load (x + i);
            const Float4 h1 = FastMath::tanh4 (Float4::broadcast (1.8f) * v + Float4::broadcast (0.18f));
            (h1 - Float4::broadcast (harmonicOffset)).store (shapedFirsts + i);
            FastMath::tanh4 (Float4::broadcast (3.2f) * v).store (shapedSeconds + i);
        }
        for (; i < n; ++i)
        {
            shapedFirsts[i] = FastMath::tanh (1.8f * x[i] + 0.18f) - harmonicOffset;
            shapedSeconds[i] = FastMath::tanh (3.2f * x[i]);
        }
        // On a local copy, whose state the compiler can keep in registers: stores to the
        // channels could otherwise alias it and put a memory round trip into every step.
        SubEnhancer local = *this;
        local.redesign();
        for (i = 0; i < n; ++i)
        {
            const float y = local.enhance<true> (x[i], shapedFirsts[i], shapedSeconds[i]);
            left[start + i] += y;
            right[start + i] += y;
        }
        *this = local;
        // The cache processSample keeps, as it would stand after the last sample.
        std::memcpy (&shapedInputBits, x + n - 1, sizeof (float));
        shapedFirst = shapedFirsts[n - 1];
        shapedSecond = shapedSeconds[n - 1];
        shapedValid = true;
    }
}

void OutputLimiter::prepare (double newSampleRate)
{
    const double fs = sanitiseSampleRate (newSampleRate);
    lookAhead = std::max (1, roundToInt (0.0015 * fs));
    delayedLeft.assign (static_cast<size_t> (lookAhead), 0.0f);
    delayedRight.assign (static_cast<size_t> (lookAhead), 0.0f);
    attack = std::exp (-1.0f / std::max (0.0003f * static_cast<float> (fs), 1.0f));
    release = std::exp (-1.0f / std::max (0.08f * static_cast<float> (fs), 1.0f));
    reset();
}

void OutputLimiter::reset() noexcept
{
    std::fill (delayedLeft.begin(), delayedLeft.end(), 0.0f);
    std::fill (delayedRight.begin(), delayedRight.end(), 0.0f);
    index = 0;
    gain = 1.0f;
}

float OutputLimiter::staticReduction (float x) noexcept
{
    float y = x;
    if (x <= -100.0f)
        y = x;
    else if (x > 1.0f)
        y = -2.0f;
    else if (x <= -5.0f)
        y = x;
    else
        y = x - (x + 5.0f) * (x + 5.0f) / 12.0f;
    return std::min (y - x, 0.0f);
}

bool OutputLimiter::restsAtZero() const noexcept
{
    const float restCoefficient = 1.0f < gain ? attack : release;
    return ! delayedLeft.empty() && isPositiveZero (gain - (1.0f + restCoefficient * (gain - 1.0f))) && allPositiveZero (delayedLeft.data(), delayedLeft.size()) && allPositiveZero (delayedRight.data(), delayedRight.size());
}

bool OutputLimiter::steadyOn (float l, float r, float& outLeft, float& outRight) const noexcept
{
    if (delayedLeft.empty())
        return false;
    for (size_t i = 0; i < delayedLeft.size(); ++i)
        if (! (sameBits (delayedLeft[i], l) && sameBits (delayedRight[i], r)))
            return false;
    const float g = nextGain (l, r);
    if (! sameBits (g, gain))
        return false;
    outLeft = std::clamp (l * g, -1.0f, 1.0f);
    outRight = std::clamp (r * g, -1.0f, 1.0f);
    return true;
}

void OutputLimiter::skipSamples (int numSamples) noexcept
{
    if (lookAhead > 0)
        index = static_cast<int> ((static_cast<size_t> (index) + static_cast<size_t> (std::max (numSamples, 0))) % static_cast<size_t> (lookAhead));
}

void OutputLimiter::process (float* left, float* right, int numSamples) noexcept
{
    if (delayedLeft.empty() || left == nullptr || right == nullptr)
        return;

    // At rest the loop would write +0 everywhere and leave its state as it is, apart from the
    // ring position.
    const auto count = static_cast<size_t> (std::max (numSamples, 0));
    if (restsAtZero() && allPositiveZero (left, count) && allPositiveZero (right, count))
    {
        skipSamples (numSamples);
        return;
    }

    constexpr int run = 64;
    float targets[run];
    for (int start = 0; start < numSamples; start += run)
    {
        const int n = std::min (run, numSamples - start);
        computeTargets (left + start, right + start, targets, n);
        for (int i = 0; i < n; ++i)
            processSample (left[start + i], right[start + i], targets[i]);
    }
}

namespace
{
// targetGain for four pairs at once, lane for lane the same operations in the same order, so
// each lane is exactly the scalar result. Peaks of infinity or NaN are left to the scalar form.
bool targetGains4 (const float* left, const float* right, float* targets) noexcept
{
    const Float4 l = abs (Float4::load (left));
    const Float4 r = abs (Float4::load (right));
    const Float4 peak = max (r, l); // std::max (l, r): r where l < r, else l
    const Float4 loud = greaterEqual (peak, Float4::broadcast (0.5f));
    if (laneBits (loud) == 0)
    {
        Float4::broadcast (1.0f).store (targets);
        return true;
    }
    if (laneBits (lessThan (peak, Float4::broadcast (std::numeric_limits<float>::infinity()))) != 0xf)
        return false;

    const Float4 log2Peak = FastMath::log2_4 (peak);
    const Float4 one = Float4::broadcast (1.0f);

    // staticReduction: from a peak of 0.5 on the input is above -100 dB.
    const Float4 x = Float4::broadcast (6.02059991f) * log2Peak;
    const Float4 k = x + Float4::broadcast (5.0f);
    const Float4 knee = x - (k * k) / Float4::broadcast (12.0f);
    const Float4 above = greaterThan (x, one);
    const Float4 below = lessEqual (x, Float4::broadcast (-5.0f));
    Float4 y = select (below, x, knee);
    y = select (above, Float4::broadcast (-2.0f), y);
    const Float4 zero = Float4::zero();
    const Float4 g = min (zero, y - x); // std::min (y - x, 0)

    // Where g <= -100 the power is replaced by 0 below.
    const Float4 power = FastMath::exp2_4 (Float4::broadcast (0.166096405f) * g);

    // g <= -100 gives 0, g == 0 exactly 1, quiet lanes 1.
    const Float4 unreduced = bitOr (equal (g, zero), clearWhere (loud, allOnes()));
    Float4 target = clearWhere (lessEqual (g, Float4::broadcast (-100.0f)), power);
    target = select (unreduced, one, target);
    target.store (targets);
    return true;
}
} // namespace

void OutputLimiter::computeTargets (const float* left, const float* right, float* targets, int numSamples) noexcept
{
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
        if (! targetGains4 (left + i, right + i, targets + i))
            for (int j = i; j < i + 4; ++j)
                targets[j] = targetGain (left[j], right[j]);
    for (; i < numSamples; ++i)
        targets[i] = targetGain (left[i], right[i]);
}

void OutputConditioner::reset() noexcept
{
    states[0] = {};
    states[1] = {};
}

bool OutputConditioner::restsAtZero() const noexcept
{
    for (const auto& s : states)
        if (! (isPositiveZero (s.previousInput) && isPositiveZero (s.previousBlocked) && isPositiveZero (s.previousOutput)))
            return false;
    return true;
}

void OutputConditioner::process (int channel, float* samples, int numSamples) noexcept
{
    if (samples == nullptr || channel < 0 || channel > 1)
        return;

    auto& s = states[channel];
    // At rest the loop would turn +0 into +0 and keep its state: nothing to do.
    if (isPositiveZero (s.previousInput) && isPositiveZero (s.previousBlocked) && isPositiveZero (s.previousOutput) && allPositiveZero (samples, static_cast<size_t> (std::max (numSamples, 0))))
        return;

    for (int i = 0; i < numSamples; ++i)
        samples[i] = step (s, samples[i]);
}
} // namespace ThudmorDsp
