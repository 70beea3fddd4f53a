#include "output/OutputStage.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
        return sameBits (a.previousInput, b.previousInput) && sameBits (a.previousOutput, b.previousOutput) && a.designed == b.designed && sameBits (a.designCutoff, b.designCutoff) && sameBits (a.rc, b.rc) && sameBits (a.denominator, b.denominator);
    };
    return sameBits (next.estimate, estimate) && sameBits (next.previous, previous) && same (next.first, first) && same (next.second, second) && next.shapedValid == shapedValid && next.shapedInputBits == shapedInputBits && sameBits (next.shapedFirst, shapedFirst) && sameBits (next.shapedSecond, shapedSecond);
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

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        const auto slot = static_cast<size_t> (index);
        const float dl = delayedLeft[slot];
        const float dr = delayedRight[slot];
        delayedLeft[slot] = l;
        delayedRight[slot] = r;
        if (++index >= lookAhead)
            index = 0;

        gain = nextGain (l, r);

        left[i] = std::clamp (dl * gain, -1.0f, 1.0f);
        right[i] = std::clamp (dr * gain, -1.0f, 1.0f);
    }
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

    // Under -200 dBFS, far below what any converter resolves, a tail counts as silence: without
    // this floor it would decay through the DC blocker for ever instead of ending in exact zeros.
    constexpr float silenceFloor = 1.0e-10f;
    for (int i = 0; i < numSamples; ++i)
    {
        float x = samples[i];
        if (std::abs (x) < silenceFloor)
            x = 0.0f;
        float d = x - s.previousInput + 0.9997f * s.previousBlocked;
        if (x == 0.0f && std::abs (d) < silenceFloor)
            d = 0.0f;
        s.previousInput = x;
        s.previousBlocked = d;

        const float e = d - s.previousOutput;
        if (std::abs (e) > 0.15f)
        {
            const float step = e > 0.0f ? 0.15f : -0.15f;
            d = s.previousOutput + step + (e - step) * 0.85f;
        }

        if (std::abs (d) > 0.95f)
            d = FastMath::tanh (0.9f * d) * 1.3960673f; // 1 / tanh (0.9): full scale stays full scale
        // The scaled curve rises past 1 for inputs above 1, which the high-passes after the
        // limiter can produce on hard square waves: never hand the host more than full scale.
        d = std::clamp (d, -1.0f, 1.0f);

        samples[i] = d;
        s.previousOutput = d;
    }
}
} // namespace ThudmorDsp
