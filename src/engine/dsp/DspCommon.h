#pragma once

// Small numeric helpers shared by every DSP class: rounding, approximate equality, the linear
// parameter smoother, the engine's random generator and the one-pole coefficient forms.

#include <cmath>
#include <cstdint>
#include <limits>

namespace ThudmorDsp
{
constexpr float pi = 3.14159265358979323846f;
constexpr double piDouble = 3.14159265358979323846;

// An amount, level or share at or under this counts as off: its stage is skipped.
constexpr float stageOnThreshold = 0.0001f;

// std::fmin and std::fmax without the library calls: a NaN operand gives the other one.
inline float minOf (float a, float b) noexcept { return b < a || a != a ? b : a; }
inline float maxOf (float a, float b) noexcept { return b > a || a != a ? b : a; }

// x + 0: -0 becomes +0 and every other value stays. Where a stage's resting path must give the
// bits of its running path (which adds a zero wet signal), this is that add, not dead code.
inline float positiveZero (float x) noexcept { return x + 0.0f; }

// A non-positive rate means the host gave none.
inline double sanitiseSampleRate (double sampleRate) noexcept
{
    return sampleRate > 0.0 ? sampleRate : 44100.0;
}

// Nearest integer, halves to even (the default floating-point rounding mode).
inline int roundToInt (float x) noexcept { return static_cast<int> (std::nearbyint (x)); }
inline int roundToInt (double x) noexcept { return static_cast<int> (std::nearbyint (x)); }

// x - floor (x), bit for bit. Phases that have just crossed 0..1 or 1..2 skip floor, which
// costs a dozen instructions without SSE4.1; x - (+0) is x, and floor of [1, 2) is exactly 1.
inline float fractionalPart (float x) noexcept
{
    if (x > 0.0f && x < 1.0f)
        return x;
    if (x >= 1.0f && x < 2.0f)
        return x - 1.0f;
    return x - std::floor (x);
}

// Equal within the smallest normal float absolutely, or within float epsilon relative to the
// larger magnitude.
inline bool approximatelyEqual (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;
    const float diff = std::abs (a - b);
    if (diff <= std::numeric_limits<float>::min())
        return true;
    const float scale = std::fmax (std::abs (a), std::abs (b));
    return diff <= std::numeric_limits<float>::epsilon() * scale;
}

// Linear ramp between parameter values: a new target restarts the ramp from the current value
// and reaches it after the ramp length (time × rate, truncated); a target approximately equal to
// the current target is ignored.
class LinearSmoother
{
public:
    void reset (double sampleRate, double rampSeconds) noexcept
    {
        rampLength = static_cast<int> (std::floor (rampSeconds * sanitiseSampleRate (sampleRate)));
        countdown = 0;
        current = target;
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        current = target = value;
        countdown = 0;
        step = 0.0f;
    }

    void setTargetValue (float newTarget) noexcept
    {
        if (approximatelyEqual (newTarget, target))
            return;

        if (rampLength <= 0)
        {
            setCurrentAndTargetValue (newTarget);
            return;
        }

        target = newTarget;
        countdown = rampLength;
        step = (target - current) / static_cast<float> (countdown);
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;
        if (countdown > 0)
            current += step;
        else
            current = target;
        return current;
    }

    // The next n values of getNextValue into out, bit for bit, without its tests per step.
    void fillRun (float* out, int n) noexcept
    {
        const int adds = countdown - 1 < n ? (countdown > 1 ? countdown - 1 : 0) : n;
        float value = current;
        for (int i = 0; i < adds; ++i)
        {
            value += step;
            out[i] = value;
        }
        current = value;
        countdown -= adds;
        if (adds == n)
            return;
        if (countdown > 0)
        {
            countdown = 0;
            current = target;
        }
        for (int i = adds; i < n; ++i)
            out[i] = target;
    }

    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }
    int getRemainingSteps() const noexcept { return countdown; }
    int getRampLength() const noexcept { return rampLength; }
    bool isSmoothing() const noexcept { return countdown > 0; }

private:
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int countdown = 0;
    int rampLength = 0;
};

// The engine's one random source: x <- 1664525 x + 1013904223 (mod 2^32), stepped before each draw.
class Random
{
public:
    Random() = default;
    explicit Random (uint32_t seed) noexcept : state (seed) {}

    void setSeed (uint32_t seed) noexcept { state = seed; }
    uint32_t getState() const noexcept { return state; }

    uint32_t nextRaw() noexcept
    {
        state = 1664525u * state + 1013904223u;
        return state;
    }

    // [0, 1)
    float nextUnipolar() noexcept { return static_cast<float> (nextRaw() >> 8) / 16777216.0f; }

    // [-1, 1)
    float nextBipolar() noexcept
    {
        return static_cast<float> (static_cast<int32_t> (nextRaw())) / 2147483648.0f;
    }

    // Sum of six bipolar values, roughly Gaussian.
    float nextGaussianStep() noexcept
    {
        float sum = 0.0f;
        for (int i = 0; i < 6; ++i)
            sum += nextBipolar();
        return sum * 0.70710677f;
    }

private:
    uint32_t state = 0;
};

// One-pole smoothing coefficient for a corner frequency: s += (x - s) * c.
inline float onePoleCoefficientForFrequency (float frequency, double sampleRate) noexcept
{
    return 1.0f - std::exp (-2.0f * pi * frequency / static_cast<float> (sanitiseSampleRate (sampleRate)));
}

// One-pole smoothing coefficient for a time constant in seconds: s += (x - s) * c.
inline float onePoleCoefficientForTime (float seconds, double sampleRate) noexcept
{
    return 1.0f - std::exp (-1.0f / (seconds * static_cast<float> (sanitiseSampleRate (sampleRate))));
}

// Pole for s = x + (s - x) * p.
inline float onePolePole (float frequency, double sampleRate) noexcept
{
    return std::exp (-2.0f * pi * frequency / static_cast<float> (sanitiseSampleRate (sampleRate)));
}
// The run forms of the voice's stages work on the samples of a chunk whose amount switches the
// stage on: their indices go to `active` in order, the count is returned, and `steady` tells
// whether the amount (and what `sameAsFirst (i, first)` compares besides) holds over them all.
template <typename SameAsFirst>
inline int gatherActiveSamples (const float* amounts, int from, int count, int* active, bool& steady, SameAsFirst&& sameAsFirst) noexcept
{
    int m = 0;
    steady = true;
    for (int i = from; i < from + count; ++i)
        if (amounts[i] > stageOnThreshold)
        {
            if (m > 0 && ! (amounts[i] == amounts[active[0]] && sameAsFirst (i, active[0])))
                steady = false;
            active[m++] = i;
        }
    return m;
}

inline int gatherActiveSamples (const float* amounts, int from, int count, int* active, bool& steady) noexcept
{
    return gatherActiveSamples (amounts, from, count, active, steady, [] (int, int)
                                { return true; });
}
} // namespace ThudmorDsp
