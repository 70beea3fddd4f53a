#pragma once

// Second-order section, direct form I, with Audio EQ Cookbook designs. The design frequency is
// clamped to [minimum, maximum]; the maximum defaults to 0.45 x the sample rate. Before the
// first design the section passes its input through (b0 = 1, the rest 0).

#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <cstring>

namespace ThudmorDsp
{
// The arithmetic of a second-order section, direct form I, written once: on double for one
// section, on Double2 for two side by side (a stereo pair), each lane giving exactly the bits
// of the single section. The history runs in double: in single precision the rounding of a
// low-frequency section (the 18..26 Hz output high-pass has poles 1e-3 from the unit circle)
// comes back amplified about 10^4 times, as a subsonic noise some 70 dB under the signal that
// takes another shape whenever anything upstream changes by one ulp. Below the smallest normal
// float the output is flushed to zero, so a decaying tail reaches exact zero as soon as a float
// one would.
template <typename T>
struct BiquadSection
{
    // Designed in single precision, kept widened so the double history needs no conversions.
    T b0, b1, b2, a1, a2;
    T x1, x2, y1, y2;

    T process (T x) noexcept { return advance (x, b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2); }

    // process with the history terms summed before the input arrives, so only one multiply and
    // one add wait on the input (a stage in a per-sample chain); rounds its sum differently.
    T processHistoryFirst (T x) noexcept
    {
        const T history = (b1 * x1 + b2 * x2) - (a1 * y1 + a2 * y2);
        return advance (x, b0 * x + history);
    }

    // Takes output y for input x into the history.
    T advance (T x, T y) noexcept
    {
        y = flushBelowFloat (y);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

class Biquad
{
public:
    static constexpr float minimumFrequency = 20.0f;
    static constexpr float butterworthQ = 0.70710678f;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept { s.x1 = s.x2 = s.y1 = s.y2 = 0.0; }

    // maximumFrequency <= 0 means 0.45 x the sample rate.
    void setHighPass (float frequency, float q = butterworthQ, float maximumFrequency = 0.0f) noexcept;
    void setLowPass (float frequency, float q = butterworthQ, float maximumFrequency = 0.0f) noexcept;
    // Constant 0 dB peak gain.
    void setBandPass (float frequency, float q, float maximumFrequency = 0.0f) noexcept;
    // Already normalised by a0; for designs computed elsewhere and shared between sections.
    void setCoefficients (float nb0, float nb1, float nb2, float na1, float na2) noexcept
    {
        s.b0 = nb0;
        s.b1 = nb1;
        s.b2 = nb2;
        s.a1 = na1;
        s.a2 = na2;
    }

    float processSample (float x) noexcept { return static_cast<float> (s.process (x)); }

    // processSample of a - b, with the difference formed in double: one section in place of two
    // equal ones subtracted (a linear filter of the difference is the difference of the filters).
    float processDifference (float a, float b) noexcept
    {
        return static_cast<float> (s.process (static_cast<double> (a) - static_cast<double> (b)));
    }

    float processHistoryFirst (float x) noexcept { return static_cast<float> (s.processHistoryFirst (x)); }

    // True when the constant input `x` leaves the state as it is: every further `x` then gives
    // the same `y`, with nothing to compute.
    bool steadyOn (float x, float& y) const noexcept
    {
        Biquad next = *this;
        y = next.processSample (x);
        const auto same = [] (double a, double b)
        { return std::memcmp (&a, &b, sizeof (a)) == 0; };
        return same (next.s.x1, s.x1) && same (next.s.x2, s.x2) && same (next.s.y1, s.y1) && same (next.s.y2, s.y2);
    }

    double getSampleRate() const noexcept { return sampleRate; }
    float getB0() const noexcept { return static_cast<float> (s.b0); }
    float getB1() const noexcept { return static_cast<float> (s.b1); }
    float getB2() const noexcept { return static_cast<float> (s.b2); }
    float getA1() const noexcept { return static_cast<float> (s.a1); }
    float getA2() const noexcept { return static_cast<float> (s.a2); }

    const BiquadSection<double>& section() const noexcept { return s; }
    BiquadSection<double>& section() noexcept { return s; }

private:
    struct Trig
    {
        float cosW, alpha;
    };
    Trig designAngle (float frequency, float q, float maximumFrequency) const noexcept;
    void setNormalised (float nb0, float nb1, float nb2, float na0, float na1, float na2) noexcept;

    double sampleRate = 44100.0;
    // Before the first design the section passes its input through.
    BiquadSection<double> s{ 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
};

// Two sections in the lanes of one BiquadSection<Double2>: the coefficients and the state of
// `a` in lane 0, of `b` in lane 1.
inline BiquadSection<Double2> pairOf (const Biquad& a, const Biquad& b) noexcept
{
    const auto& p = a.section();
    const auto& q = b.section();
    return { Double2::of (p.b0, q.b0), Double2::of (p.b1, q.b1), Double2::of (p.b2, q.b2), Double2::of (p.a1, q.a1), Double2::of (p.a2, q.a2), Double2::of (p.x1, q.x1), Double2::of (p.x2, q.x2), Double2::of (p.y1, q.y1), Double2::of (p.y2, q.y2) };
}

// Only the state moves back; the coefficients stay those of the sections.
inline void storeStateOf (const BiquadSection<Double2>& pair, Biquad& a, Biquad& b) noexcept
{
    auto& p = a.section();
    auto& q = b.section();
    p.x1 = pair.x1.first();
    q.x1 = pair.x1.second();
    p.x2 = pair.x2.first();
    q.x2 = pair.x2.second();
    p.y1 = pair.y1.first();
    q.y1 = pair.y1.second();
    p.y2 = pair.y2.first();
    q.y2 = pair.y2.second();
}

// A stereo pair of sections with float input and output in lanes 0 and 1.
class BiquadPair
{
public:
    BiquadPair (const Biquad& a, const Biquad& b) noexcept : pair (pairOf (a, b)) {}

    void storeState (Biquad& a, Biquad& b) const noexcept { storeStateOf (pair, a, b); }

    Float4 process (Float4 input) noexcept { return narrow (pair.process (widenLow (input))); }

private:
    BiquadSection<Double2> pair;
};
} // namespace ThudmorDsp
