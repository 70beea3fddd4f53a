#pragma once

// Cheaper stand-ins for the transcendental functions the sound is made of, each with an error
// bound that its test checks over the whole input range (tests/engine/FastMathTests.cpp):
//
//   tanh (float)      |error| <= 4e-7 (a rational fit, exact 0 and ±1 where tanh is)
//   sin2Pi, cos2Pi    |error| <= 2e-7 for sin (2π p), cos (2π p) of a phase p
//   sin, cos (float)  |error| <= 4e-7 + 2e-7 |x| (the phase is x / 2π, rounded)
//   sinCos2Pi, sinCos both at once, bit for bit what sin2Pi and cos2Pi (sin and cos) give
//   exp2 (float)      relative error <= 3e-7
//   log2 (float)      |error| <= 3e-7 + 6e-8 |log2 x|
//   pow (float)       x^y for x >= 0: relative error <= 3e-7 (1 + y) + 1e-7 |y log2 x|
//   tanSingle (float) relative error <= 2e-7, plus what the reduction's 2e-16 |x| makes of it
//   tanhModerate      |error| <= 4.5e-7 (a Padé approximant within ±4, tanh beyond)
//   exp2Moderate      relative error <= 3e-7 (a shorter chain within ±126, exp2 beyond)
//   sin2Pi4, cos2Pi4, exp2_4, log2_4, pow4 and sin2Pi of an array: four lanes at once, each lane
//                     bit for bit the scalar function
//
// Infinities and NaN give what the exact function gives; huge arguments of sin and cos give a
// bounded value. Everything is single precision unless named otherwise, with a four-lane SSE2
// version of tanh for the ladder stages and a scalar fallback elsewhere (arm64).

#include "dsp/Lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// The four-lane forms use SSE2 (integer steps the lane types do not have) wherever the lane
// types do; THUDMOR_SCALAR turns both to their scalar forms.
#define THUDMOR_FAST_MATH_SSE2 THUDMOR_LANES_SSE2

namespace ThudmorDsp::FastMath
{
namespace Detail
{
// Beyond this tanh is 1 to within half an ulp of float.
constexpr float tanhClamp = 7.90531110763549805f;

// Odd numerator and even denominator of a [13/6] rational minimax fit of tanh on the clamped
// range.
constexpr float a1 = 4.89352455891786e-03f;
constexpr float a3 = 6.37261928875436e-04f;
constexpr float a5 = 1.48572235717979e-05f;
constexpr float a7 = 5.12229709037114e-08f;
constexpr float a9 = -8.60467152213735e-11f;
constexpr float a11 = 2.00018790482477e-13f;
constexpr float a13 = -2.76076847742355e-16f;
constexpr float b0 = 4.89352518554385e-03f;
constexpr float b2 = 2.26843463243900e-03f;
constexpr float b4 = 1.18534705686654e-04f;
constexpr float b6 = 1.19825839466702e-06f;

// Below this, tanh (x) rounds to x.
constexpr float tanhTiny = 0.0004f;

// Taylor coefficients ln(2)^k / k! of 2^f, k = 1..7.
constexpr double ln2 = 0.693147180559945309;
constexpr float exp2C1 = static_cast<float> (ln2), exp2C2 = static_cast<float> (ln2 * ln2 / 2.0), exp2C3 = static_cast<float> (ln2 * ln2 * ln2 / 6.0);
constexpr float exp2C4 = static_cast<float> (ln2 * ln2 * ln2 * ln2 / 24.0), exp2C5 = static_cast<float> (ln2 * ln2 * ln2 * ln2 * ln2 / 120.0);
constexpr float exp2C6 = static_cast<float> (ln2 * ln2 * ln2 * ln2 * ln2 * ln2 / 720.0), exp2C7 = static_cast<float> (ln2 * ln2 * ln2 * ln2 * ln2 * ln2 * ln2 / 5040.0);

inline float bitsToFloat (uint32_t bits) noexcept
{
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}
} // namespace Detail

inline float tanh (float x) noexcept
{
    using namespace Detail;
    if (! (std::abs (x) >= tanhTiny)) // also NaN, which passes through
        return x;
    if (std::abs (x) >= tanhClamp)
        return std::copysign (1.0f, x);
    const float c = x;
    // Estrin's scheme: pairs of terms side by side, so the chain of dependent steps is half as
    // long as Horner's (the ladder's feedback waits on it).
    const float z = c * c;
    const float z2 = z * z;
    const float z4 = z2 * z2;
    const float f0 = (a1 + a3 * z) + (a5 + a7 * z) * z2;
    const float f1 = (a9 + a11 * z) + a13 * z2;
    const float p = c * (f0 + f1 * z4);
    const float q = (b0 + b2 * z) + (b4 + b6 * z) * z2;
    const float t = p / q;
    return t > 1.0f ? 1.0f : (t < -1.0f ? -1.0f : t);
}

#if THUDMOR_FAST_MATH_SSE2
// Four lanes of tanh, each exactly what the scalar version gives.
inline __m128 tanh4 (__m128 x) noexcept
{
    using namespace Detail;
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 magnitude = _mm_and_ps (x, absMask);
    // NaN compares false, so it keeps its input like a tiny value does.
    const __m128 large = _mm_cmpge_ps (magnitude, _mm_set1_ps (tanhTiny));
    const __m128 c = _mm_min_ps (_mm_set1_ps (tanhClamp), _mm_max_ps (_mm_set1_ps (-tanhClamp), x));
    const __m128 z = _mm_mul_ps (c, c);
    const __m128 z2 = _mm_mul_ps (z, z);
    const __m128 z4 = _mm_mul_ps (z2, z2);
    const auto pair = [z] (float low, float high)
    { return _mm_add_ps (_mm_set1_ps (low), _mm_mul_ps (_mm_set1_ps (high), z)); };
    const __m128 f0 = _mm_add_ps (pair (a1, a3), _mm_mul_ps (pair (a5, a7), z2));
    const __m128 f1 = _mm_add_ps (pair (a9, a11), _mm_mul_ps (_mm_set1_ps (a13), z2));
    const __m128 p = _mm_mul_ps (c, _mm_add_ps (f0, _mm_mul_ps (f1, z4)));
    const __m128 q = _mm_add_ps (pair (b0, b2), _mm_mul_ps (pair (b4, b6), z2));
    __m128 t = _mm_div_ps (p, q);
    t = _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_set1_ps (-1.0f), t));
    // ±1 from the clamp on.
    const __m128 saturated = _mm_cmpge_ps (magnitude, _mm_set1_ps (tanhClamp));
    const __m128 unit = _mm_or_ps (_mm_andnot_ps (absMask, x), _mm_set1_ps (1.0f));
    t = _mm_or_ps (_mm_and_ps (saturated, unit), _mm_andnot_ps (saturated, t));
    return _mm_or_ps (_mm_and_ps (large, t), _mm_andnot_ps (large, x));
}
#endif

#if THUDMOR_FAST_MATH_SSE2
inline Float4 tanh4 (Float4 x) noexcept
{
    return tanh4 (x.v);
}
#else
inline Float4 tanh4 (Float4 x) noexcept
{
    for (auto& v : x.v)
        v = tanh (v);
    return x;
}
#endif

// Four lanes in place; SSE2 where there is one.
inline void tanh4 (float* values) noexcept
{
#if THUDMOR_FAST_MATH_SSE2
    _mm_storeu_ps (values, tanh4 (_mm_loadu_ps (values)));
#else
    for (int i = 0; i < 4; ++i)
        values[i] = tanh (values[i]);
#endif
}

namespace Detail
{
// Taylor polynomials of sin (2π a) and cos (2π a) for |a| <= 1/8, within 2e-9 of them.
inline float sinOctant (float a) noexcept
{
    const float x = 6.28318530717958648f * a;
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.66666667e-1f + x2 * (8.33333333e-3f + x2 * (-1.98412698e-4f + x2 * 2.75573192e-6f))));
}

inline float cosOctant (float a) noexcept
{
    const float x = 6.28318530717958648f * a;
    const float x2 = x * x;
    return 1.0f + x2 * (-0.5f + x2 * (4.16666667e-2f + x2 * (-1.38888889e-3f + x2 * (2.48015873e-5f + x2 * -2.75573192e-7f))));
}

// p minus the nearest whole number, exactly, for |p| < 2^22 (the float magic-constant rounding).
inline float wrapPhase (float p) noexcept
{
    constexpr float magic = 12582912.0f; // 1.5 × 2^23
    return p - ((p + magic) - magic);
}

// From 2^22 on, every float phase is a whole number of half periods.
constexpr float largestPhase = 4194304.0f;
} // namespace Detail

// sin (2π p) of a phase p (any number of periods). The phase is folded onto an eighth of a
// period, where the sine or the cosine polynomial applies; the folds are exact.
inline float sin2Pi (float p) noexcept
{
    using namespace Detail;
    if (! (std::abs (p) < largestPhase))
        return std::isfinite (p) ? 0.0f * p : std::numeric_limits<float>::quiet_NaN();
    const float r = wrapPhase (p); // [-0.5, 0.5]
    float a = std::abs (r);
    if (a > 0.25f)
        a = 0.5f - a;
    const float v = a <= 0.125f ? sinOctant (a) : cosOctant (0.25f - a);
    return std::copysign (v, r);
}

inline float cos2Pi (float p) noexcept
{
    using namespace Detail;
    if (! (std::abs (p) < largestPhase))
        return std::isfinite (p) ? 1.0f : std::numeric_limits<float>::quiet_NaN();
    float a = std::abs (wrapPhase (p));
    float sign = 1.0f;
    if (a > 0.25f)
    {
        a = 0.5f - a;
        sign = -1.0f;
    }
    return sign * (a <= 0.125f ? cosOctant (a) : sinOctant (0.25f - a));
}

inline float sin (float x) noexcept { return sin2Pi (x * 0.159154943091895336f); }
inline float cos (float x) noexcept { return cos2Pi (x * 0.159154943091895336f); }

// 2^x: whole part into the exponent, a degree-7 polynomial for the fraction in [-0.5, 0.5].
inline float exp2 (float x) noexcept
{
    if (std::isnan (x))
        return x;
    if (! (x < 128.0f))
        return std::numeric_limits<float>::infinity();
    if (! (x >= -150.0f))
        return 0.0f;
    constexpr float magic = 12582912.0f;
    const float n = (x + magic) - magic;
    const float f = x - n;
    using namespace Detail;
    const float p = 1.0f + f * (exp2C1 + f * (exp2C2 + f * (exp2C3 + f * (exp2C4 + f * (exp2C5 + f * (exp2C6 + f * exp2C7))))));
    // Scale in two steps so 2^n for n near either end of the range stays representable.
    const int whole = static_cast<int> (n);
    const int half = whole / 2;
    const float s1 = Detail::bitsToFloat (static_cast<uint32_t> (half + 127) << 23);
    const float s2 = Detail::bitsToFloat (static_cast<uint32_t> (whole - half + 127) << 23);
    return p * s1 * s2;
}
// log2 x: the exponent from the bits, the mantissa folded into [√½, √2) and its logarithm by
// the odd series of atanh ((m - 1) / (m + 1)).
inline float log2 (float x) noexcept
{
    if (! (x > 0.0f)) // zero, negative, NaN
        return x == 0.0f ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    if (x == std::numeric_limits<float>::infinity())
        return x;
    int bias = 0;
    if (x < std::numeric_limits<float>::min()) // subnormal: scale into the normal range first
    {
        x *= 8388608.0f; // 2^23
        bias = 23;
    }
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    int exponent = static_cast<int> (bits >> 23) - 127 - bias;
    float m = Detail::bitsToFloat ((bits & 0x007fffffu) | 0x3f800000u); // [1, 2)
    if (m > 1.41421356f)
    {
        m *= 0.5f;
        ++exponent;
    }
    const float t = (m - 1.0f) / (m + 1.0f); // |t| <= 0.172
    const float t2 = t * t;
    // 2 atanh (t) / ln 2
    const float series = t * (2.88539008f + t2 * (0.961796694f + t2 * (0.577078016f + t2 * (0.412198583f + t2 * 0.320598898f))));
    return static_cast<float> (exponent) + series;
}
// x^y for a base of zero or more, as exp2 (y log2 x), with pow's results at 0, 1 and infinity.
// A negative base gives NaN.
inline float pow (float x, float y) noexcept
{
    if (std::isnan (x) || std::isnan (y))
        return x == 1.0f || y == 0.0f ? 1.0f : std::numeric_limits<float>::quiet_NaN();
    if (y == 0.0f || x == 1.0f)
        return 1.0f;
    if (x < 0.0f)
        return std::numeric_limits<float>::quiet_NaN();
    if (x == 0.0f)
        return y > 0.0f ? 0.0f : std::numeric_limits<float>::infinity();
    return exp2 (y * log2 (x));
}

// sin (2π p) and cos (2π p) from one fold of the phase, for designs that need both: exactly what
// sin2Pi and cos2Pi give, the two polynomials side by side.
struct SinCos
{
    float sin, cos;
};

inline SinCos sinCos2Pi (float p) noexcept
{
    using namespace Detail;
    if (! (std::abs (p) < largestPhase))
    {
        if (std::isfinite (p))
            return { 0.0f * p, 1.0f };
        return { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };
    }
    const float r = wrapPhase (p);
    float a = std::abs (r);
    float cosSign = 1.0f;
    if (a > 0.25f)
    {
        a = 0.5f - a;
        cosSign = -1.0f;
    }
    const bool nearZero = a <= 0.125f;
    const float b = nearZero ? a : 0.25f - a;
    const float s = sinOctant (b);
    const float c = cosOctant (b);
    return { std::copysign (nearZero ? s : c, r), cosSign * (nearZero ? c : s) };
}

inline SinCos sinCos (float x) noexcept { return sinCos2Pi (x * 0.159154943091895336f); }
} // namespace ThudmorDsp::FastMath

// Four lanes of sin2Pi, cos2Pi, exp2, log2 and pow, each lane exactly what the scalar version
// gives (the same operations in the same order, with both sides of every branch computed and
// the one the scalar code takes kept), so they share the scalar error bounds; in place on four
// floats, SSE2 where there is one.
namespace ThudmorDsp::FastMath
{
#if THUDMOR_FAST_MATH_SSE2
namespace Detail
{
inline __m128 select (__m128 mask, __m128 ifTrue, __m128 ifFalse) noexcept { return ThudmorDsp::select (mask, ifTrue, ifFalse); }

inline __m128 absMask4() noexcept { return _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)); }

inline __m128 sinOctant4 (__m128 a) noexcept
{
    const __m128 x = _mm_mul_ps (_mm_set1_ps (6.28318530717958648f), a);
    const __m128 x2 = _mm_mul_ps (x, x);
    __m128 p = _mm_add_ps (_mm_set1_ps (-1.98412698e-4f), _mm_mul_ps (x2, _mm_set1_ps (2.75573192e-6f)));
    p = _mm_add_ps (_mm_set1_ps (8.33333333e-3f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (_mm_set1_ps (-1.66666667e-1f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (x2, p));
    return _mm_mul_ps (x, p);
}

inline __m128 cosOctant4 (__m128 a) noexcept
{
    const __m128 x = _mm_mul_ps (_mm_set1_ps (6.28318530717958648f), a);
    const __m128 x2 = _mm_mul_ps (x, x);
    __m128 p = _mm_add_ps (_mm_set1_ps (2.48015873e-5f), _mm_mul_ps (x2, _mm_set1_ps (-2.75573192e-7f)));
    p = _mm_add_ps (_mm_set1_ps (-1.38888889e-3f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (_mm_set1_ps (4.16666667e-2f), _mm_mul_ps (x2, p));
    p = _mm_add_ps (_mm_set1_ps (-0.5f), _mm_mul_ps (x2, p));
    return _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (x2, p));
}

inline __m128 wrapPhase4 (__m128 p) noexcept
{
    const __m128 magic = _mm_set1_ps (12582912.0f);
    return _mm_sub_ps (p, _mm_sub_ps (_mm_add_ps (p, magic), magic));
}
} // namespace Detail

inline __m128 sin2Pi4 (__m128 p) noexcept
{
    using namespace Detail;
    const __m128 absMask = absMask4();
    const __m128 inRange = _mm_cmplt_ps (_mm_and_ps (p, absMask), _mm_set1_ps (largestPhase));
    const __m128 r = wrapPhase4 (p);
    __m128 a = _mm_and_ps (r, absMask);
    a = select (_mm_cmpgt_ps (a, _mm_set1_ps (0.25f)), _mm_sub_ps (_mm_set1_ps (0.5f), a), a);
    const __m128 v = select (_mm_cmple_ps (a, _mm_set1_ps (0.125f)), sinOctant4 (a), cosOctant4 (_mm_sub_ps (_mm_set1_ps (0.25f), a)));
    const __m128 signed_ = _mm_or_ps (_mm_and_ps (v, absMask), _mm_andnot_ps (absMask, r));
    // Beyond the range: 0 × p, which is ±0 for a finite phase and NaN for inf and NaN.
    return select (inRange, signed_, _mm_mul_ps (_mm_setzero_ps(), p));
}

inline __m128 cos2Pi4 (__m128 p) noexcept
{
    using namespace Detail;
    const __m128 absMask = absMask4();
    const __m128 magnitude = _mm_and_ps (p, absMask);
    const __m128 inRange = _mm_cmplt_ps (magnitude, _mm_set1_ps (largestPhase));
    __m128 a = _mm_and_ps (wrapPhase4 (p), absMask);
    const __m128 fold = _mm_cmpgt_ps (a, _mm_set1_ps (0.25f));
    a = select (fold, _mm_sub_ps (_mm_set1_ps (0.5f), a), a);
    const __m128 sign = select (fold, _mm_set1_ps (-1.0f), _mm_set1_ps (1.0f));
    const __m128 v = _mm_mul_ps (sign, select (_mm_cmple_ps (a, _mm_set1_ps (0.125f)), cosOctant4 (a), sinOctant4 (_mm_sub_ps (_mm_set1_ps (0.25f), a))));
    const __m128 finite = _mm_cmplt_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::infinity()));
    const __m128 outside = select (finite, _mm_set1_ps (1.0f), _mm_set1_ps (std::numeric_limits<float>::quiet_NaN()));
    return select (inRange, v, outside);
}

// sin2Pi4 and cos2Pi4 of the same phases from one fold, each polynomial once (as sinCos2Pi).
inline void sinCos2Pi4 (__m128 p, __m128& sine, __m128& cosine) noexcept
{
    using namespace Detail;
    const __m128 absMask = absMask4();
    const __m128 magnitude = _mm_and_ps (p, absMask);
    const __m128 inRange = _mm_cmplt_ps (magnitude, _mm_set1_ps (largestPhase));
    const __m128 r = wrapPhase4 (p);
    __m128 a = _mm_and_ps (r, absMask);
    const __m128 fold = _mm_cmpgt_ps (a, _mm_set1_ps (0.25f));
    a = select (fold, _mm_sub_ps (_mm_set1_ps (0.5f), a), a);
    const __m128 nearZero = _mm_cmple_ps (a, _mm_set1_ps (0.125f));
    const __m128 b = select (nearZero, a, _mm_sub_ps (_mm_set1_ps (0.25f), a));
    const __m128 s = sinOctant4 (b);
    const __m128 c = cosOctant4 (b);
    const __m128 sineSigned = _mm_or_ps (_mm_and_ps (select (nearZero, s, c), absMask), _mm_andnot_ps (absMask, r));
    sine = select (inRange, sineSigned, _mm_mul_ps (_mm_setzero_ps(), p));
    const __m128 cosineSigned = _mm_mul_ps (select (fold, _mm_set1_ps (-1.0f), _mm_set1_ps (1.0f)), select (nearZero, c, s));
    const __m128 finite = _mm_cmplt_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::infinity()));
    cosine = select (inRange, cosineSigned, select (finite, _mm_set1_ps (1.0f), _mm_set1_ps (std::numeric_limits<float>::quiet_NaN())));
}

inline __m128 exp2_4 (__m128 x) noexcept
{
    const __m128 magic = _mm_set1_ps (12582912.0f);
    const __m128 n = _mm_sub_ps (_mm_add_ps (x, magic), magic);
    const __m128 f = _mm_sub_ps (x, n);
    using namespace Detail;
    const float c[7] = { exp2C1, exp2C2, exp2C3, exp2C4, exp2C5, exp2C6, exp2C7 };
    __m128 p = _mm_set1_ps (c[6]);
    for (int k = 5; k >= 0; --k)
        p = _mm_add_ps (_mm_set1_ps (c[k]), _mm_mul_ps (f, p));
    p = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (f, p));
    // Whole part halved towards zero, as C++ integer division does.
    const __m128i whole = _mm_cvttps_epi32 (n);
    const __m128i half = _mm_srai_epi32 (_mm_add_epi32 (whole, _mm_srli_epi32 (whole, 31)), 1);
    const __m128i bias = _mm_set1_epi32 (127);
    const __m128 s1 = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (half, bias), 23));
    const __m128 s2 = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (_mm_sub_epi32 (whole, half), bias), 23));
    __m128 y = _mm_mul_ps (_mm_mul_ps (p, s1), s2);
    y = Detail::select (_mm_cmpge_ps (x, _mm_set1_ps (-150.0f)), y, _mm_setzero_ps());
    y = Detail::select (_mm_cmplt_ps (x, _mm_set1_ps (128.0f)), y, _mm_set1_ps (std::numeric_limits<float>::infinity()));
    return Detail::select (_mm_cmpunord_ps (x, x), x, y);
}

inline __m128 log2_4 (__m128 x) noexcept
{
    const __m128 subnormal = _mm_cmplt_ps (x, _mm_set1_ps (std::numeric_limits<float>::min()));
    const __m128 scaled = Detail::select (subnormal, _mm_mul_ps (x, _mm_set1_ps (8388608.0f)), x);
    const __m128i bits = _mm_castps_si128 (scaled);
    __m128i exponent = _mm_sub_epi32 (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127)), _mm_and_si128 (_mm_castps_si128 (subnormal), _mm_set1_epi32 (23)));
    __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
    const __m128 high = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356f));
    m = Detail::select (high, _mm_mul_ps (m, _mm_set1_ps (0.5f)), m);
    exponent = _mm_sub_epi32 (exponent, _mm_castps_si128 (high)); // a true mask is -1
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 t = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const __m128 t2 = _mm_mul_ps (t, t);
    __m128 s = _mm_add_ps (_mm_set1_ps (0.412198583f), _mm_mul_ps (t2, _mm_set1_ps (0.320598898f)));
    s = _mm_add_ps (_mm_set1_ps (0.577078016f), _mm_mul_ps (t2, s));
    s = _mm_add_ps (_mm_set1_ps (0.961796694f), _mm_mul_ps (t2, s));
    s = _mm_add_ps (_mm_set1_ps (2.88539008f), _mm_mul_ps (t2, s));
    __m128 y = _mm_add_ps (_mm_cvtepi32_ps (exponent), _mm_mul_ps (t, s));
    const __m128 infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
    y = Detail::select (_mm_cmpeq_ps (x, infinity), x, y);
    const __m128 nonPositive = Detail::select (_mm_cmpeq_ps (x, _mm_setzero_ps()), _mm_sub_ps (_mm_setzero_ps(), infinity), _mm_set1_ps (std::numeric_limits<float>::quiet_NaN()));
    return Detail::select (_mm_cmpgt_ps (x, _mm_setzero_ps()), y, nonPositive);
}

inline __m128 pow4 (__m128 x, __m128 y) noexcept
{
    using Detail::select;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    __m128 r = exp2_4 (_mm_mul_ps (y, log2_4 (x)));
    r = select (_mm_cmpeq_ps (x, zero), select (_mm_cmpgt_ps (y, zero), zero, _mm_set1_ps (std::numeric_limits<float>::infinity())), r);
    const __m128 notANumber = _mm_set1_ps (std::numeric_limits<float>::quiet_NaN());
    r = select (_mm_or_ps (_mm_cmplt_ps (x, zero), _mm_or_ps (_mm_cmpunord_ps (x, x), _mm_cmpunord_ps (y, y))), notANumber, r);
    return select (_mm_or_ps (_mm_cmpeq_ps (y, zero), _mm_cmpeq_ps (x, one)), one, r);
}
#endif

#if THUDMOR_FAST_MATH_SSE2
// The lane type's forms of the functions above.
inline Float4 sin2Pi4 (Float4 x) noexcept { return sin2Pi4 (x.v); }
inline Float4 cos2Pi4 (Float4 x) noexcept { return cos2Pi4 (x.v); }
inline void sinCos2Pi4 (Float4 x, Float4& sine, Float4& cosine) noexcept { sinCos2Pi4 (x.v, sine.v, cosine.v); }
inline Float4 exp2_4 (Float4 x) noexcept { return exp2_4 (x.v); }
inline Float4 log2_4 (Float4 x) noexcept { return log2_4 (x.v); }
inline Float4 pow4 (Float4 x, Float4 y) noexcept { return pow4 (x.v, y.v); }
#else
// Lane by lane where there are no SSE2 forms.
namespace Detail
{
template <typename Function>
inline Float4 eachLane (Float4 x, Function f) noexcept
{
    for (auto& v : x.v)
        v = f (v);
    return x;
}
} // namespace Detail

inline Float4 sin2Pi4 (Float4 x) noexcept
{
    return Detail::eachLane (x, [] (float v)
                             { return sin2Pi (v); });
}
inline Float4 cos2Pi4 (Float4 x) noexcept
{
    return Detail::eachLane (x, [] (float v)
                             { return cos2Pi (v); });
}
inline void sinCos2Pi4 (Float4 x, Float4& sine, Float4& cosine) noexcept
{
    for (int k = 0; k < 4; ++k)
    {
        const auto [sn, cs] = sinCos2Pi (x.v[k]);
        sine.v[k] = sn;
        cosine.v[k] = cs;
    }
}
inline Float4 exp2_4 (Float4 x) noexcept
{
    return Detail::eachLane (x, [] (float v)
                             { return exp2 (v); });
}
inline Float4 log2_4 (Float4 x) noexcept
{
    return Detail::eachLane (x, [] (float v)
                             { return log2 (v); });
}
inline Float4 pow4 (Float4 x, Float4 y) noexcept
{
    for (int k = 0; k < 4; ++k)
        x.v[k] = pow (x.v[k], y.v[k]);
    return x;
}
#endif

inline void sin2Pi4 (float* values) noexcept
{
#if THUDMOR_FAST_MATH_SSE2
    _mm_storeu_ps (values, sin2Pi4 (_mm_loadu_ps (values)));
#else
    for (int i = 0; i < 4; ++i)
        values[i] = sin2Pi (values[i]);
#endif
}

inline void cos2Pi4 (float* values) noexcept
{
#if THUDMOR_FAST_MATH_SSE2
    _mm_storeu_ps (values, cos2Pi4 (_mm_loadu_ps (values)));
#else
    for (int i = 0; i < 4; ++i)
        values[i] = cos2Pi (values[i]);
#endif
}

inline void exp2_4 (float* values) noexcept
{
#if THUDMOR_FAST_MATH_SSE2
    _mm_storeu_ps (values, exp2_4 (_mm_loadu_ps (values)));
#else
    for (int i = 0; i < 4; ++i)
        values[i] = exp2 (values[i]);
#endif
}

inline void log2_4 (float* values) noexcept
{
#if THUDMOR_FAST_MATH_SSE2
    _mm_storeu_ps (values, log2_4 (_mm_loadu_ps (values)));
#else
    for (int i = 0; i < 4; ++i)
        values[i] = log2 (values[i]);
#endif
}

// bases[i] ^ exponents[i], into bases.
inline void pow4 (float* bases, const float* exponents) noexcept
{
#if THUDMOR_FAST_MATH_SSE2
    _mm_storeu_ps (bases, pow4 (_mm_loadu_ps (bases), _mm_loadu_ps (exponents)));
#else
    for (int i = 0; i < 4; ++i)
        bases[i] = pow (bases[i], exponents[i]);
#endif
}

// sin2Pi of n values in place, four at a time where SSE2 is there.
inline void sin2Pi (float* values, int n) noexcept
{
    int i = 0;
#if THUDMOR_FAST_MATH_SSE2
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (values + i, sin2Pi4 (_mm_loadu_ps (values + i)));
#endif
    for (; i < n; ++i)
        values[i] = sin2Pi (values[i]);
}

// tan in single precision, for a stage gain that moves every sample. On |x| <= π/4 an odd
// polynomial in x (the classic single-precision minimax fit, run by Estrin's scheme); beyond, the
// argument is reduced by a whole number of π/2 in double and odd multiples take -1 / tan.
// Relative error <= 2e-7 on |x| <= π/2; beyond, the reduced argument is within 2e-16 |x|. inf and
// NaN give NaN, arguments from 2^24 on give 0.
inline float tanSingle (float x) noexcept
{
    if (! std::isfinite (x))
        return std::numeric_limits<float>::quiet_NaN();
    // From 2^24 on, float arguments are too coarse for a tangent to mean anything.
    if (! (std::abs (x) < 16777216.0f))
        return 0.0f;
    float r = x;
    bool cotangent = false;
    if (! (std::abs (x) <= 0.785398163f))
    {
        const double quarters = std::nearbyint (static_cast<double> (x) * 0.636619772367581343);
        r = static_cast<float> (static_cast<double> (x) - quarters * 1.57079632679489662);
        cotangent = std::fmod (quarters, 2.0) != 0.0;
    }
    const float z = r * r;
    const float z2 = z * z;
    const float z4 = z2 * z2;
    const float p = ((3.33331568548e-1f + 1.33387994085e-1f * z) + (5.34112807005e-2f + 2.44301354525e-2f * z) * z2) + (3.11992232697e-3f + 9.38540185543e-3f * z) * z4;
    const float t = r + r * z * p;
    return cotangent ? -1.0f / t : t;
}

namespace Detail
{
// Up to this the [9/8] Padé approximant of tanh is within 4e-8 of it.
constexpr float moderateLimit = 4.0f;

// Its coefficients, both polynomials scaled to a constant term of 1.
constexpr float padeP3 = static_cast<float> (4729725.0 / 34459425.0);
constexpr float padeP5 = static_cast<float> (135135.0 / 34459425.0);
constexpr float padeP7 = static_cast<float> (990.0 / 34459425.0);
constexpr float padeP9 = static_cast<float> (1.0 / 34459425.0);
constexpr float padeQ2 = static_cast<float> (16216200.0 / 34459425.0);
constexpr float padeQ4 = static_cast<float> (945945.0 / 34459425.0);
constexpr float padeQ6 = static_cast<float> (13860.0 / 34459425.0);
constexpr float padeQ8 = static_cast<float> (45.0 / 34459425.0);

// The numerator's terms each carry x, so the multiply by x is not the chain's last step.
inline float tanhPade (float x) noexcept
{
    const float z = x * x;
    const float z2 = z * z;
    const float z4 = z2 * z2;
    const float p = ((x + (padeP3 * x) * z) + ((padeP5 * x) + (padeP7 * x) * z) * z2) + (padeP9 * x) * z4;
    const float q = ((1.0f + padeQ2 * z) + (padeQ4 + padeQ6 * z) * z2) + padeQ8 * z4;
    return p / q;
}
} // namespace Detail

// tanh for arguments that mostly stay within ±4, such as the states of a saturating ladder: there
// a Padé approximant without clamps or selects, so the chain from argument to result is short;
// beyond, and for NaN, the tanh above. |error| <= 4.5e-7; 0, -0 and tiny arguments are kept.
inline float tanhModerate (float x) noexcept
{
    if (! (std::abs (x) <= Detail::moderateLimit))
        return tanh (x);
    return Detail::tanhPade (x);
}

#if THUDMOR_FAST_MATH_SSE2
// Four lanes, each exactly what the scalar version gives. When every lane is moderate (the common
// case, and a well predicted branch) the result is the approximant alone.
inline __m128 tanhModerate4 (__m128 x) noexcept
{
    using namespace Detail;
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 moderate = _mm_cmple_ps (_mm_and_ps (x, absMask), _mm_set1_ps (moderateLimit));
    const __m128 z = _mm_mul_ps (x, x);
    const __m128 z2 = _mm_mul_ps (z, z);
    const __m128 z4 = _mm_mul_ps (z2, z2);
    const auto times = [x] (float c)
    { return _mm_mul_ps (_mm_set1_ps (c), x); };
    const __m128 p = _mm_add_ps (_mm_add_ps (_mm_add_ps (x, _mm_mul_ps (times (padeP3), z)), _mm_mul_ps (_mm_add_ps (times (padeP5), _mm_mul_ps (times (padeP7), z)), z2)), _mm_mul_ps (times (padeP9), z4));
    const __m128 q = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (padeQ2), z)), _mm_mul_ps (_mm_add_ps (_mm_set1_ps (padeQ4), _mm_mul_ps (_mm_set1_ps (padeQ6), z)), z2)), _mm_mul_ps (_mm_set1_ps (padeQ8), z4));
    const __m128 near = _mm_div_ps (p, q);
    if (_mm_movemask_ps (moderate) == 15)
        return near;
    return _mm_or_ps (_mm_and_ps (moderate, near), _mm_andnot_ps (moderate, tanh4 (x)));
}

inline Float4 tanhModerate4 (Float4 x) noexcept { return tanhModerate4 (x.v); }
#else
inline Float4 tanhModerate4 (Float4 x) noexcept
{
    for (auto& v : x.v)
        v = tanhModerate (v);
    return x;
}
#endif

// 2^x as exp2 above, with a shorter chain for arguments within ±126 (a cutoff moved by an
// envelope): the same polynomial by Estrin's scheme and the whole part scaled in one step.
// Beyond, and for NaN, exp2 itself. Relative error <= 3e-7; whole numbers give exact powers.
inline float exp2Moderate (float x) noexcept
{
    if (! (std::abs (x) <= 126.0f))
        return exp2 (x);
    constexpr float magic = 12582912.0f;
    const float n = (x + magic) - magic;
    const float f = x - n;
    using namespace Detail;
    const float f2 = f * f;
    const float f4 = f2 * f2;
    const float p = ((1.0f + exp2C1 * f) + (exp2C2 + exp2C3 * f) * f2) + ((exp2C4 + exp2C5 * f) + (exp2C6 + exp2C7 * f) * f2) * f4;
    return p * Detail::bitsToFloat (static_cast<uint32_t> (static_cast<int> (n) + 127) << 23);
}
} // namespace ThudmorDsp::FastMath
