#pragma once

// The last stages before the host: a sub enhancer that adds two high-passed harmonic paths
// tuned to a zero-crossing estimate of the sub's fundamental; a look-ahead peak limiter with a
// soft knee into a -2 dBFS ceiling; and an output conditioner (DC blocker, slew softener, soft
// clip above 0.95).

#include "dsp/DcBlocker.h"
#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ThudmorDsp
{
class SubEnhancer
{
public:
    SubEnhancer() noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    float processSample (float x) noexcept;
    // processSample of every sample of `sub`, added to both channels.
    void addTo (const float* sub, float* left, float* right, int numSamples) noexcept;

    // True when a +0 input changes nothing but the sample count, so a run of them gives `output`
    // every sample and can be skipped with skipZeros.
    bool steadyOnZeros (float& output) const noexcept;
    void skipZeros (int numSamples) noexcept { count = std::min (count + std::max (numSamples, 0), maximumCount); }

    float getFundamentalEstimate() const noexcept { return estimate; }

private:
    struct HighPass
    {
        float previousInput = 0.0f, previousOutput = 0.0f;
        // The design for `designCutoff`: the estimate only moves at zero crossings.
        bool designed = false;
        float designCutoff = 0.0f;
        float coefficient = 0.0f; // RC / (RC + 1 / rate)
    };
    float highPass (HighPass& state, float x, float cutoff) const noexcept;
    void design (HighPass& state, float cutoff) const noexcept;
    static float filter (HighPass& state, float x) noexcept;
    // Both designs for the current estimate; the estimate only moves at zero crossings.
    void redesign() noexcept
    {
        design (first, estimate);
        design (second, 1.5f * estimate);
    }
    // Everything after the two harmonic shapers, which have no state and can run ahead. With
    // `designed` the designs already follow the estimate and only its moves redo them.
    template <bool designed>
    float enhance (float x, float shapedFirstValue, float shapedSecondValue) noexcept;

    double sampleRate = 44100.0;
    float estimate = 55.0f;
    int count = 0;
    int maximumCount = 44100;
    float previous = 0.0f;
    float harmonicOffset = 0.0f; // tanh (0.18), from OutputStage.cpp
    HighPass first, second;

    // The harmonic shapers of the last input: a held sub (and silence) repeats its sample, and
    // the shapers are pure, so the cached values are exactly what a fresh call would give.
    unsigned int shapedInputBits = 0;
    bool shapedValid = false;
    float shapedFirst = 0.0f, shapedSecond = 0.0f;
};

class OutputLimiter
{
public:
    // Allocates: call while audio is stopped.
    void prepare (double sampleRate);
    void reset() noexcept;

    void process (float* left, float* right, int numSamples) noexcept;

    // The same work split in two, so a caller can run the per-sample half inside a loop of its
    // own: the target gains depend only on the undelayed input and have no history, so they are
    // computed for a whole run first; processSample then moves the gain one step towards its
    // target and swaps the pair through the look-ahead. Needs prepare (isPrepared).
    static void computeTargets (const float* left, const float* right, float* targets, int numSamples) noexcept;
    void processSample (float& left, float& right, float target) noexcept;
    bool isPrepared() const noexcept { return ! delayedLeft.empty(); }

    // True when everything queued is the constant input pair and the gain sits where that pair
    // keeps it: a run of the pair then comes out as `outLeft`, `outRight` and only the ring
    // position moves, which skipSamples does.
    bool steadyOn (float left, float right, float& outLeft, float& outRight) const noexcept;
    void skipSamples (int numSamples) noexcept;

    int getLookAheadSamples() const noexcept { return lookAhead; }
    float getGain() const noexcept { return gain; }

    // Gain reduction in dB (<= 0) of the static curve for an input peak in dBFS.
    static float staticReduction (float inputDb) noexcept;

private:
    // True when silence queued and the gain unmoved by another release step: silent input then
    // comes out as +0 and only the ring position moves.
    bool restsAtZero() const noexcept;
    static float targetGain (float left, float right) noexcept;
    float nextGain (float left, float right) const noexcept { return smoothedGain (targetGain (left, right)); }
    float smoothedGain (float target) const noexcept
    {
        const float coefficient = target < gain ? attack : release;
        return target + coefficient * (gain - target);
    }

    std::vector<float> delayedLeft, delayedRight;
    int lookAhead = 0;
    int index = 0;
    float attack = 0.0f, release = 0.0f;
    float gain = 1.0f;
};

class OutputConditioner
{
public:
    void reset() noexcept;

    // channel 0 is left, 1 right; processes in place.
    void process (int channel, float* samples, int numSamples) noexcept;
    // One sample of one channel, for callers that run both channels in one loop.
    float processSample (int channel, float x) noexcept { return step (states[channel & 1], x); }

    // True when both channels turn +0 into +0 and keep their state.
    bool restsAtZero() const noexcept;

    // Both channels side by side, left in lane 0 and right in lane 1 (lanes 2 and 3 carry
    // zeros): lane for lane the operations of processSample, so the same bits.
    struct Lanes
    {
        Float4 previousInput, previousBlocked, previousOutput;
    };
    Lanes loadLanes() const noexcept
    {
        return { Float4::of (states[0].previousInput, states[1].previousInput, 0.0f, 0.0f), Float4::of (states[0].previousBlocked, states[1].previousBlocked, 0.0f, 0.0f), Float4::of (states[0].previousOutput, states[1].previousOutput, 0.0f, 0.0f) };
    }
    void storeLanes (const Lanes& lanes) noexcept;
    static Float4 processLanes (Lanes& lanes, Float4 x) noexcept;

private:
    struct State
    {
        float previousInput = 0.0f, previousBlocked = 0.0f, previousOutput = 0.0f;
    };
    static float step (State& s, float x) noexcept;
    State states[2];
};
// Per sample in the limiter's loops and once in steadyOn: defined here so the loops inline it.
inline float OutputLimiter::targetGain (float l, float r) noexcept
{
    const float peak = std::max (std::abs (l), std::abs (r));
    float target = 1.0f;
    // Below -6 dBFS the curve reduces nothing (its knee starts at -5 dB): no log or pow needed.
    if (peak >= 0.5f)
    {
        // 20 log10 (peak) and 10^(g / 20) through base 2, where the fast forms are.
        const float g = staticReduction (6.02059991f * FastMath::log2 (peak));
        // Up to the knee nothing is reduced, and 2^0 is exactly 1.
        if (g <= -100.0f)
            target = 0.0f;
        else if (! (g == 0.0f))
            target = FastMath::exp2 (0.166096405f * g);
    }
    return target;
}

inline void OutputLimiter::processSample (float& l, float& r, float target) noexcept
{
    const auto slot = static_cast<size_t> (index);
    const float dl = delayedLeft[slot];
    const float dr = delayedRight[slot];
    delayedLeft[slot] = l;
    delayedRight[slot] = r;
    if (++index >= lookAhead)
        index = 0;

    gain = smoothedGain (target);

    l = std::clamp (dl * gain, -1.0f, 1.0f);
    r = std::clamp (dr * gain, -1.0f, 1.0f);
}

inline float OutputConditioner::step (State& s, float x) noexcept
{
    // Under -200 dBFS, far below what any converter resolves, a tail counts as silence: without
    // this floor it would decay through the DC blocker for ever instead of ending in exact zeros.
    constexpr float silenceFloor = 1.0e-10f;
    if (std::abs (x) < silenceFloor)
        x = 0.0f;
    float d = dcBlockerStep (x, s.previousInput, s.previousBlocked);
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
    s.previousOutput = d;
    return d;
}

// Per sample in the engine's output loop: defined here so that loop can inline it.
inline void SubEnhancer::design (HighPass& state, float cutoff) const noexcept
{
    if (! state.designed || ! (cutoff == state.designCutoff))
    {
        const float fs = static_cast<float> (sampleRate);
        const float f = cutoff < 12.0f ? 12.0f : std::min (cutoff, 0.45f * fs);
        state.designed = true;
        state.designCutoff = cutoff;
        const float rc = 1.0f / (2.0f * pi * f);
        state.coefficient = rc / (rc + 1.0f / fs);
    }
}

inline float SubEnhancer::filter (HighPass& state, float x) noexcept
{
    // The difference first: the previous output then waits on one add and one multiply.
    const float y = (x - state.previousInput + state.previousOutput) * state.coefficient;
    state.previousInput = x;
    state.previousOutput = y;
    return y;
}

inline float SubEnhancer::highPass (HighPass& state, float x, float cutoff) const noexcept
{
    design (state, cutoff);
    return filter (state, x);
}

template <bool designed>
inline float SubEnhancer::enhance (float x, float h1, float h2) noexcept
{
    count = std::min (count + 1, maximumCount);
    if (x >= 0.0f && previous < 0.0f && std::abs (x - previous) > 1e-5f)
    {
        const float f = static_cast<float> (sampleRate / std::max (count, 1));
        if (f >= 18.0f && f <= 240.0f)
            estimate += (f - estimate) * 0.12f;
        count = 0;
        if (designed)
            redesign();
    }
    previous = x;

    const float y1 = designed ? filter (first, h1) : highPass (first, h1, estimate);
    const float y2 = designed ? filter (second, h2) : highPass (second, h2, 1.5f * estimate);
    return x + 0.12589253f * y1 + 0.06309573f * y2;
}

inline float SubEnhancer::processSample (float x) noexcept
{
    unsigned int bits = 0;
    static_assert (sizeof (bits) == sizeof (x));
    std::memcpy (&bits, &x, sizeof (x));
    if (! shapedValid || bits != shapedInputBits)
    {
        shapedFirst = FastMath::tanh (1.8f * x + 0.18f) - harmonicOffset;
        shapedSecond = FastMath::tanh (3.2f * x);
        shapedInputBits = bits;
        shapedValid = true;
    }
    return enhance<false> (x, shapedFirst, shapedSecond);
}

inline void OutputConditioner::storeLanes (const Lanes& lanes) noexcept
{
    float values[3][4];
    lanes.previousInput.store (values[0]);
    lanes.previousBlocked.store (values[1]);
    lanes.previousOutput.store (values[2]);
    for (int c = 0; c < 2; ++c)
        states[c] = { values[0][c], values[1][c], values[2][c] };
}

inline Float4 OutputConditioner::processLanes (Lanes& s, Float4 x) noexcept
{
    const Float4 floor = Float4::broadcast (1.0e-10f);
    const Float4 zero = Float4::zero();
    x = clearWhere (lessThan (abs (x), floor), x);
    Float4 d = dcBlockerStep (x, s.previousInput, s.previousBlocked);
    // A branch, not a blend: the blend would sit in the chain from one sample to the next.
    const Float4 silent = bitAnd (equal (x, zero), lessThan (abs (d), floor));
    if ((laneBits (silent) & 3) != 0)
        d = clearWhere (silent, d);
    s.previousInput = x;
    s.previousBlocked = d;

    const Float4 e = d - s.previousOutput;
    const Float4 steep = greaterThan (abs (e), Float4::broadcast (0.15f));
    if (laneBits (steep) != 0)
    {
        const Float4 step = select (greaterThan (e, zero), Float4::broadcast (0.15f), Float4::broadcast (-0.15f));
        const Float4 softened = s.previousOutput + step + (e - step) * Float4::broadcast (0.85f);
        d = select (steep, softened, d);
    }

    const Float4 loud = greaterThan (abs (d), Float4::broadcast (0.95f));
    if (laneBits (loud) != 0)
    {
        const Float4 clipped = FastMath::tanh4 (Float4::broadcast (0.9f) * d) * Float4::broadcast (1.3960673f);
        d = select (loud, clipped, d);
    }
    // std::clamp (d, -1, 1), NaN passing through as it does there.
    d = max (Float4::broadcast (-1.0f), min (Float4::broadcast (1.0f), d));
    s.previousOutput = d;
    return d;
}

} // namespace ThudmorDsp
