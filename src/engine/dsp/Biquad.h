#pragma once

// Second-order section, direct form I, with Audio EQ Cookbook designs. The design frequency is
// clamped to [minimum, maximum]; the maximum defaults to 0.45 x the sample rate. Before the
// first design the section passes its input through (b0 = 1, the rest 0).

#include "dsp/FastMath.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace ThudmorDsp
{
class Biquad
{
public:
    static constexpr float minimumFrequency = 20.0f;
    static constexpr float butterworthQ = 0.70710678f;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0f; }

    // maximumFrequency <= 0 means 0.45 x the sample rate.
    void setHighPass (float frequency, float q = butterworthQ, float maximumFrequency = 0.0f) noexcept;
    void setLowPass (float frequency, float q = butterworthQ, float maximumFrequency = 0.0f) noexcept;
    // Constant 0 dB peak gain.
    void setBandPass (float frequency, float q, float maximumFrequency = 0.0f) noexcept;
    // Already normalised by a0; for designs computed elsewhere and shared between sections.
    void setCoefficients (float nb0, float nb1, float nb2, float na1, float na2) noexcept
    {
        b0 = nb0;
        b1 = nb1;
        b2 = nb2;
        a1 = na1;
        a2 = na2;
    }

    // The history runs in double: in single precision the rounding of a low-frequency section
    // (the 18..26 Hz output high-pass has poles 1e-3 from the unit circle) comes back amplified
    // about 10^4 times, as a subsonic noise some 70 dB under the signal that takes another shape
    // whenever anything upstream changes by one ulp. Below the smallest normal float the output
    // is flushed to zero, so a decaying tail reaches exact zero as soon as a float one would.
    float processSample (float x) noexcept
    {
        return advance (x, b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
    }

    // processSample of a - b, with the difference formed in double: one section in place of two
    // equal ones subtracted (a linear filter of the difference is the difference of the filters).
    float processDifference (float a, float b) noexcept
    {
        const double x = static_cast<double> (a) - static_cast<double> (b);
        return advance (x, b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
    }

    // processSample with the history terms summed before the input arrives, so only one multiply
    // and one add wait on the input (a stage in a per-sample chain); rounds its sum differently.
    float processHistoryFirst (float x) noexcept
    {
        const double history = (b1 * x1 + b2 * x2) - (a1 * y1 + a2 * y2);
        return advance (x, b0 * x + history);
    }

    // True when the constant input `x` leaves the state as it is: every further `x` then gives
    // the same `y`, with nothing to compute.
    bool steadyOn (float x, float& y) const noexcept
    {
        Biquad next = *this;
        y = next.processSample (x);
        const auto same = [] (double a, double b)
        { return std::memcmp (&a, &b, sizeof (a)) == 0; };
        return same (next.x1, x1) && same (next.x2, x2) && same (next.y1, y1) && same (next.y2, y2);
    }

    double getSampleRate() const noexcept { return sampleRate; }
    float getB0() const noexcept { return static_cast<float> (b0); }
    float getB1() const noexcept { return static_cast<float> (b1); }
    float getB2() const noexcept { return static_cast<float> (b2); }
    float getA1() const noexcept { return static_cast<float> (a1); }
    float getA2() const noexcept { return static_cast<float> (a2); }

private:
    friend class BiquadPair;
    // Takes output y for input x into the history, flushed to zero below the smallest normal
    // float.
    float advance (double x, double y) noexcept
    {
        if (std::abs (y) < static_cast<double> (std::numeric_limits<float>::min()))
            y = 0.0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float> (y);
    }

    struct Trig
    {
        float cosW, alpha;
    };
    Trig designAngle (float frequency, float q, float maximumFrequency) const noexcept;
    void setNormalised (float nb0, float nb1, float nb2, float na0, float na1, float na2) noexcept;

    double sampleRate = 44100.0;
    // Designed in single precision, kept widened so the double history needs no conversions.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};
#if THUDMOR_FAST_MATH_SSE2
// Two sections side by side in the two lanes of SSE2 doubles (a stereo pair), lane for lane the
// operations of processSample in the same order, so each lane gives exactly its bits.
class BiquadPair
{
public:
    BiquadPair (const Biquad& a, const Biquad& b) noexcept
        : b0 (_mm_set_pd (b.b0, a.b0)), b1 (_mm_set_pd (b.b1, a.b1)), b2 (_mm_set_pd (b.b2, a.b2)), a1 (_mm_set_pd (b.a1, a.a1)), a2 (_mm_set_pd (b.a2, a.a2)), x1 (_mm_set_pd (b.x1, a.x1)), x2 (_mm_set_pd (b.x2, a.x2)), y1 (_mm_set_pd (b.y1, a.y1)), y2 (_mm_set_pd (b.y2, a.y2))
    {
    }

    // Only the state moves; the coefficients stay those of the sections.
    void storeState (Biquad& a, Biquad& b) const noexcept
    {
        const auto split = [] (__m128d v, double& low, double& high)
        {
            low = _mm_cvtsd_f64 (v);
            high = _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
        };
        split (x1, a.x1, b.x1);
        split (x2, a.x2, b.x2);
        split (y1, a.y1, b.y1);
        split (y2, a.y2, b.y2);
    }

    // Input and output in lanes 0 and 1 of a float vector.
    __m128 process (__m128 input) noexcept
    {
        const __m128d x = _mm_cvtps_pd (input);
        __m128d y = _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1)), _mm_mul_pd (b2, x2)), _mm_mul_pd (a1, y1)), _mm_mul_pd (a2, y2));
        const __m128d magnitude = _mm_and_pd (y, _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL)));
        // A branch, not a blend: the blend would sit in the chain from one sample to the next.
        const __m128d tiny = _mm_cmplt_pd (magnitude, _mm_set1_pd (static_cast<double> (std::numeric_limits<float>::min())));
        if (_mm_movemask_pd (tiny) != 0)
            y = _mm_andnot_pd (tiny, y);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return _mm_cvtpd_ps (y);
    }

private:
    __m128d b0, b1, b2, a1, a2, x1, x2, y1, y2;
};
#endif
} // namespace ThudmorDsp
