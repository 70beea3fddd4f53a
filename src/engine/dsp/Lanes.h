#pragma once

// The engine's one SIMD layer: four floats (Float4) and two doubles (Double2) side by side, with
// the operations the stages use and nothing more. Each operation gives in every lane exactly
// what the scalar operation gives (IEEE, no fused steps), so a stage written on lanes keeps the
// bits of its scalar form. SSE2 where the compiler has it; elsewhere, or with THUDMOR_SCALAR,
// plain arrays behind the same types, so every architecture sees the same interface.
//
// Masks are lanes of all ones or all zeros, as comparisons return them; min and max return
// their second argument when either is NaN, like the instructions (min (a, b) is a < b ? a : b).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if ! (defined(THUDMOR_SCALAR) && THUDMOR_SCALAR) && (defined(__SSE2__) || defined(_M_X64))
#include <emmintrin.h>
#define THUDMOR_LANES_SSE2 1
#else
#define THUDMOR_LANES_SSE2 0
#endif

namespace ThudmorDsp
{
#if THUDMOR_LANES_SSE2
struct Float4
{
    __m128 v;

    Float4() noexcept = default;
    // Both ways implicit, for FastMath, which is written on the intrinsics' own type.
    Float4 (__m128 x) noexcept : v (x) {}
    operator __m128() const noexcept { return v; }

    static Float4 broadcast (float x) noexcept { return _mm_set1_ps (x); }
    static Float4 zero() noexcept { return _mm_setzero_ps(); }
    static Float4 of (float a, float b, float c, float d) noexcept { return _mm_setr_ps (a, b, c, d); }
    static Float4 load (const float* p) noexcept { return _mm_loadu_ps (p); }
    // p on a 16-byte boundary.
    static Float4 loadAligned (const float* p) noexcept { return _mm_load_ps (p); }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }
    void storeAligned (float* p) const noexcept { _mm_store_ps (p, v); }
    float first() const noexcept { return _mm_cvtss_f32 (v); }
    float second() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1)); }
};

struct Double2
{
    __m128d v;

    Double2() noexcept = default;
    Double2 (__m128d x) noexcept : v (x) {}
    operator __m128d() const noexcept { return v; }

    static Double2 broadcast (double x) noexcept { return _mm_set1_pd (x); }
    static Double2 zero() noexcept { return _mm_setzero_pd(); }
    static Double2 of (double a, double b) noexcept { return _mm_setr_pd (a, b); }
    static Double2 load (const double* p) noexcept { return _mm_loadu_pd (p); }
    static Double2 loadAligned (const double* p) noexcept { return _mm_load_pd (p); }
    void store (double* p) const noexcept { _mm_storeu_pd (p, v); }
    void storeAligned (double* p) const noexcept { _mm_store_pd (p, v); }
    double first() const noexcept { return _mm_cvtsd_f64 (v); }
    double second() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }
};

inline Float4 operator+ (Float4 a, Float4 b) noexcept { return _mm_add_ps (a.v, b.v); }
inline Float4 operator- (Float4 a, Float4 b) noexcept { return _mm_sub_ps (a.v, b.v); }
inline Float4 operator* (Float4 a, Float4 b) noexcept { return _mm_mul_ps (a.v, b.v); }
inline Float4 operator/ (Float4 a, Float4 b) noexcept { return _mm_div_ps (a.v, b.v); }
inline Float4 min (Float4 a, Float4 b) noexcept { return _mm_min_ps (a.v, b.v); }
inline Float4 max (Float4 a, Float4 b) noexcept { return _mm_max_ps (a.v, b.v); }
inline Float4 lessThan (Float4 a, Float4 b) noexcept { return _mm_cmplt_ps (a.v, b.v); }
inline Float4 lessEqual (Float4 a, Float4 b) noexcept { return _mm_cmple_ps (a.v, b.v); }
inline Float4 greaterThan (Float4 a, Float4 b) noexcept { return _mm_cmpgt_ps (a.v, b.v); }
inline Float4 greaterEqual (Float4 a, Float4 b) noexcept { return _mm_cmpge_ps (a.v, b.v); }
inline Float4 equal (Float4 a, Float4 b) noexcept { return _mm_cmpeq_ps (a.v, b.v); }
inline Float4 unordered (Float4 a, Float4 b) noexcept { return _mm_cmpunord_ps (a.v, b.v); }
inline Float4 bitAnd (Float4 a, Float4 b) noexcept { return _mm_and_ps (a.v, b.v); }
inline Float4 bitOr (Float4 a, Float4 b) noexcept { return _mm_or_ps (a.v, b.v); }
// x where the mask is clear, 0 where it is set.
inline Float4 clearWhere (Float4 mask, Float4 x) noexcept { return _mm_andnot_ps (mask.v, x.v); }
inline Float4 allOnes() noexcept { return _mm_castsi128_ps (_mm_set1_epi32 (-1)); }
inline Float4 abs (Float4 x) noexcept { return _mm_and_ps (x.v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))); }
// The magnitude of `magnitude` with the sign of `sign`.
inline Float4 copySign (Float4 magnitude, Float4 sign) noexcept
{
    const __m128 signBit = _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (0x80000000u)));
    return _mm_or_ps (_mm_andnot_ps (signBit, magnitude.v), _mm_and_ps (signBit, sign.v));
}
inline Float4 select (Float4 mask, Float4 ifSet, Float4 ifClear) noexcept { return _mm_or_ps (_mm_and_ps (mask.v, ifSet.v), _mm_andnot_ps (mask.v, ifClear.v)); }
// { a[i0], a[i1], b[i2], b[i3] }.
template <int i0, int i1, int i2, int i3>
inline Float4 shuffle (Float4 a, Float4 b) noexcept
{
    return _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (i3, i2, i1, i0));
}
// { from[0], x[1], x[2], x[3] }.
inline Float4 withFirstOf (Float4 x, Float4 from) noexcept { return _mm_move_ss (x.v, from.v); }
// { a[0], b[0], a[1], b[1] }.
inline Float4 interleaveLow (Float4 a, Float4 b) noexcept { return _mm_unpacklo_ps (a.v, b.v); }
// { below[0], v[0], v[1], v[2] }: every lane moves up one, lane 0 takes below's first.
inline Float4 shiftUpInto (Float4 v, Float4 below) noexcept { return _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v.v), 4)), below.v); }
// x rounded toward zero to a whole number, for |x| < 2^31.
inline Float4 truncated (Float4 x) noexcept { return _mm_cvtepi32_ps (_mm_cvttps_epi32 (x.v)); }
// A mask from four truth values.
inline Float4 maskOf (bool a, bool b, bool c, bool d) noexcept { return _mm_castsi128_ps (_mm_setr_epi32 (-static_cast<int> (a), -static_cast<int> (b), -static_cast<int> (c), -static_cast<int> (d))); }
// Bit k set when lane k of the mask is.
inline int laneBits (Float4 mask) noexcept { return _mm_movemask_ps (mask.v); }

inline Double2 operator+ (Double2 a, Double2 b) noexcept { return _mm_add_pd (a.v, b.v); }
inline Double2 operator- (Double2 a, Double2 b) noexcept { return _mm_sub_pd (a.v, b.v); }
inline Double2 operator* (Double2 a, Double2 b) noexcept { return _mm_mul_pd (a.v, b.v); }
inline Double2 lessThan (Double2 a, Double2 b) noexcept { return _mm_cmplt_pd (a.v, b.v); }
inline Double2 clearWhere (Double2 mask, Double2 x) noexcept { return _mm_andnot_pd (mask.v, x.v); }
inline Double2 abs (Double2 x) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), x.v); }
inline int laneBits (Double2 mask) noexcept { return _mm_movemask_pd (mask.v); }
// Lanes 0 and 1, widened and narrowed exactly as static_cast does (narrowed lanes 2 and 3 are 0).
inline Double2 widenLow (Float4 x) noexcept { return _mm_cvtps_pd (x.v); }
inline Float4 narrow (Double2 x) noexcept { return _mm_cvtpd_ps (x.v); }
// Lane 0 of each twice.
inline Double2 firstTwice (Double2 x) noexcept { return _mm_unpacklo_pd (x.v, x.v); }
inline Double2 secondTwice (Double2 x) noexcept { return _mm_unpackhi_pd (x.v, x.v); }
#else
struct Float4
{
    float v[4];

    static Float4 broadcast (float x) noexcept { return { { x, x, x, x } }; }
    static Float4 zero() noexcept { return { { 0.0f, 0.0f, 0.0f, 0.0f } }; }
    static Float4 of (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
    static Float4 load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    static Float4 loadAligned (const float* p) noexcept { return load (p); }
    void store (float* p) const noexcept { std::memcpy (p, v, sizeof (v)); }
    void storeAligned (float* p) const noexcept { store (p); }
    float first() const noexcept { return v[0]; }
    float second() const noexcept { return v[1]; }
};

struct Double2
{
    double v[2];

    static Double2 broadcast (double x) noexcept { return { { x, x } }; }
    static Double2 zero() noexcept { return { { 0.0, 0.0 } }; }
    static Double2 of (double a, double b) noexcept { return { { a, b } }; }
    static Double2 load (const double* p) noexcept { return { { p[0], p[1] } }; }
    static Double2 loadAligned (const double* p) noexcept { return load (p); }
    void store (double* p) const noexcept { std::memcpy (p, v, sizeof (v)); }
    void storeAligned (double* p) const noexcept { store (p); }
    double first() const noexcept { return v[0]; }
    double second() const noexcept { return v[1]; }
};

namespace LaneDetail
{
template <typename Lanes, typename Op>
Lanes each (Lanes a, Lanes b, Op op) noexcept
{
    Lanes r;
    for (size_t k = 0; k < sizeof (a.v) / sizeof (a.v[0]); ++k)
        r.v[k] = op (a.v[k], b.v[k]);
    return r;
}

// Lanes of a mask from a truth value: all ones or all zeros.
inline float maskOf (bool set) noexcept
{
    const uint32_t bits = set ? 0xffffffffu : 0u;
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

inline double maskOfDouble (bool set) noexcept
{
    const uint64_t bits = set ? ~uint64_t{ 0 } : 0u;
    double d;
    std::memcpy (&d, &bits, sizeof (d));
    return d;
}

template <typename Bits, typename Value, typename Op>
Value bitwise (Value a, Value b, Op op) noexcept
{
    Bits x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    const Bits z = op (x, y);
    Value r;
    std::memcpy (&r, &z, sizeof (r));
    return r;
}

inline bool isSet (float mask) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &mask, sizeof (bits));
    return (bits >> 31) != 0;
}

inline bool isSet (double mask) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &mask, sizeof (bits));
    return (bits >> 63) != 0;
}
} // namespace LaneDetail

inline Float4 operator+ (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return x + y; });
}
inline Float4 operator- (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return x - y; });
}
inline Float4 operator* (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return x * y; });
}
inline Float4 operator/ (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return x / y; });
}
inline Float4 min (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return x < y ? x : y; });
}
inline Float4 max (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return x > y ? x : y; });
}
inline Float4 lessThan (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return LaneDetail::maskOf (x < y); });
}
inline Float4 lessEqual (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return LaneDetail::maskOf (x <= y); });
}
inline Float4 greaterThan (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return LaneDetail::maskOf (x > y); });
}
inline Float4 greaterEqual (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return LaneDetail::maskOf (x >= y); });
}
inline Float4 equal (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return LaneDetail::maskOf (x == y); });
}
inline Float4 unordered (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return LaneDetail::maskOf (x != x || y != y); });
}
inline Float4 bitAnd (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return LaneDetail::bitwise<uint32_t> (x, y, [] (uint32_t p, uint32_t q)
                                                                     { return p & q; }); });
}
inline Float4 bitOr (Float4 a, Float4 b) noexcept
{
    return LaneDetail::each (a, b, [] (float x, float y)
                             { return LaneDetail::bitwise<uint32_t> (x, y, [] (uint32_t p, uint32_t q)
                                                                     { return p | q; }); });
}
inline Float4 clearWhere (Float4 mask, Float4 x) noexcept
{
    return LaneDetail::each (mask, x, [] (float m, float y)
                             { return LaneDetail::bitwise<uint32_t> (m, y, [] (uint32_t p, uint32_t q)
                                                                     { return ~p & q; }); });
}
inline Float4 allOnes() noexcept { return Float4::broadcast (LaneDetail::maskOf (true)); }
inline Float4 abs (Float4 x) noexcept
{
    return LaneDetail::each (x, x, [] (float y, float)
                             { return std::abs (y); });
}
inline Float4 copySign (Float4 magnitude, Float4 sign) noexcept
{
    return LaneDetail::each (magnitude, sign, [] (float m, float s)
                             { return std::copysign (m, s); });
}
inline Float4 select (Float4 mask, Float4 ifSet, Float4 ifClear) noexcept { return bitOr (bitAnd (mask, ifSet), clearWhere (mask, ifClear)); }
template <int i0, int i1, int i2, int i3>
inline Float4 shuffle (Float4 a, Float4 b) noexcept
{
    return { { a.v[i0], a.v[i1], b.v[i2], b.v[i3] } };
}
inline Float4 withFirstOf (Float4 x, Float4 from) noexcept { return { { from.v[0], x.v[1], x.v[2], x.v[3] } }; }
inline Float4 interleaveLow (Float4 a, Float4 b) noexcept { return { { a.v[0], b.v[0], a.v[1], b.v[1] } }; }
inline Float4 shiftUpInto (Float4 v, Float4 below) noexcept { return { { below.v[0], v.v[0], v.v[1], v.v[2] } }; }
inline Float4 truncated (Float4 x) noexcept
{
    return LaneDetail::each (x, x, [] (float y, float)
                             { return static_cast<float> (static_cast<int32_t> (y)); });
}
inline Float4 maskOf (bool a, bool b, bool c, bool d) noexcept { return { { LaneDetail::maskOf (a), LaneDetail::maskOf (b), LaneDetail::maskOf (c), LaneDetail::maskOf (d) } }; }
inline int laneBits (Float4 mask) noexcept
{
    int bits = 0;
    for (int k = 0; k < 4; ++k)
        bits |= LaneDetail::isSet (mask.v[k]) ? 1 << k : 0;
    return bits;
}

inline Double2 operator+ (Double2 a, Double2 b) noexcept
{
    return LaneDetail::each (a, b, [] (double x, double y)
                             { return x + y; });
}
inline Double2 operator- (Double2 a, Double2 b) noexcept
{
    return LaneDetail::each (a, b, [] (double x, double y)
                             { return x - y; });
}
inline Double2 operator* (Double2 a, Double2 b) noexcept
{
    return LaneDetail::each (a, b, [] (double x, double y)
                             { return x * y; });
}
inline Double2 lessThan (Double2 a, Double2 b) noexcept
{
    return LaneDetail::each (a, b, [] (double x, double y)
                             { return LaneDetail::maskOfDouble (x < y); });
}
inline Double2 clearWhere (Double2 mask, Double2 x) noexcept
{
    return LaneDetail::each (mask, x, [] (double m, double y)
                             { return LaneDetail::bitwise<uint64_t> (m, y, [] (uint64_t p, uint64_t q)
                                                                     { return ~p & q; }); });
}
inline Double2 abs (Double2 x) noexcept
{
    return LaneDetail::each (x, x, [] (double y, double)
                             { return std::abs (y); });
}
inline int laneBits (Double2 mask) noexcept { return (LaneDetail::isSet (mask.v[0]) ? 1 : 0) | (LaneDetail::isSet (mask.v[1]) ? 2 : 0); }
inline Double2 widenLow (Float4 x) noexcept { return { { static_cast<double> (x.v[0]), static_cast<double> (x.v[1]) } }; }
namespace LaneDetail
{
// GCC 12 (-O2 and up) folds double -> float -> double of two neighbouring values into nothing
// when its vectoriser pairs them, so a section's output would skip its rounding to float. The
// empty asm hides the float from it; the rounding itself is static_cast's.
inline float roundedToFloat (double x) noexcept
{
    float f = static_cast<float> (x);
#if defined(__GNUC__)
    asm(""
        : "+m"(f));
#endif
    return f;
}
} // namespace LaneDetail
inline Float4 narrow (Double2 x) noexcept { return { { LaneDetail::roundedToFloat (x.v[0]), LaneDetail::roundedToFloat (x.v[1]), 0.0f, 0.0f } }; }
inline Double2 firstTwice (Double2 x) noexcept { return { { x.v[0], x.v[0] } }; }
inline Double2 secondTwice (Double2 x) noexcept { return { { x.v[1], x.v[1] } }; }
#endif

// A float constant as a T: itself, widened, or in every lane.
template <typename T>
T broadcastAs (float x) noexcept;
template <>
inline float broadcastAs<float> (float x) noexcept
{
    return x;
}
template <>
inline double broadcastAs<double> (float x) noexcept
{
    return x;
}
template <>
inline Float4 broadcastAs<Float4> (float x) noexcept
{
    return Float4::broadcast (x);
}
template <>
inline Double2 broadcastAs<Double2> (float x) noexcept
{
    return Double2::broadcast (x);
}

// Zero where |y| is under the smallest normal float: a decaying double tail then reaches exact
// zero as soon as a float one would (a filter's history kept in double would otherwise decay
// through the double range for thousands of samples after its float output is silent).
inline double flushBelowFloat (double y) noexcept
{
    if (std::abs (y) < static_cast<double> (std::numeric_limits<float>::min()))
        y = 0.0;
    return y;
}

inline Double2 flushBelowFloat (Double2 y) noexcept
{
    const Double2 tiny = lessThan (abs (y), Double2::broadcast (static_cast<double> (std::numeric_limits<float>::min())));
    // A branch, not a blend: the blend would sit in a filter's chain from one sample to the next.
    if (laneBits (tiny) != 0)
        y = clearWhere (tiny, y);
    return y;
}
} // namespace ThudmorDsp
