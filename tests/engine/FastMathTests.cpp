#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// Each approximation against the exact function in double precision, over every range its
// callers can reach and beyond: a stride through all finite floats of the range, and the
// special values. The default run samples the strides 17 times thinner; the program built with
// THUDMOR_FULL_SWEEP (ctest label `slow`) takes them at full density.

namespace FastMath = ThudmorDsp::FastMath;

namespace
{
#if THUDMOR_FULL_SWEEP
constexpr uint32_t sweepThinning = 1;
#else
constexpr uint32_t sweepThinning = 17; // odd, so the low mantissa bits still take every value
#endif
// A stride through the float bit patterns, thinned in the default run.
constexpr uint32_t stride (uint32_t full) { return full * sweepThinning; }

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

float floatFromBits (uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

// Calls visit(x) for a stride through the floats of magnitude up to `largest`, both signs.
void forFloatsUpTo (float largest, const std::function<void (float)>& visit)
{
    uint32_t limit;
    std::memcpy (&limit, &largest, sizeof (limit));
    for (uint32_t bits = 0; bits <= limit; bits += stride (61))
    {
        visit (floatFromBits (bits));
        visit (-floatFromBits (bits));
    }
    visit (largest);
    visit (-largest);
}

struct WorstError
{
    double error = 0.0;
    float at = 0.0f;
    void note (double e, float x)
    {
        if (! (e <= error))
        {
            error = std::isnan (e) ? HUGE_VAL : e;
            at = x;
        }
    }
};

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (a)) == 0; }
} // namespace

TEST (FastMath, FloatFunctionsStayWithinTheirErrorBounds)
{
    const struct
    {
        const char* name;
        std::function<float (float)> approximate;
        std::function<double (double)> exact;
        float largestInput;
        double absoluteBound, relativeToInput;
    } cases[] = {
        { "tanh", [] (float x)
          { return FastMath::tanh (x); },
          [] (double x)
          { return std::tanh (x); },
          3.0e38f,
          4.0e-7,
          0.0 },
        { "tanhModerate", [] (float x)
          { return FastMath::tanhModerate (x); },
          [] (double x)
          { return std::tanh (x); },
          3.0e38f,
          4.5e-7,
          0.0 },
        { "sin2Pi", [] (float p)
          { return FastMath::sin2Pi (p); },
          [] (double p)
          { return std::sin (2.0 * M_PI * p); },
          4.0e6f,
          2.0e-7,
          0.0 },
        { "sin2Pi of an array (the vector lanes)", [] (float p)
          {
              float values[4] = { p, p, p, p };
              FastMath::sin2Pi (values, 4);
              return values[2]; },
          [] (double p)
          { return std::sin (2.0 * M_PI * p); },
          4.0e6f,
          2.0e-7,
          0.0 },
        { "cos2Pi", [] (float p)
          { return FastMath::cos2Pi (p); },
          [] (double p)
          { return std::cos (2.0 * M_PI * p); },
          4.0e6f,
          2.0e-7,
          0.0 },
        { "sin", [] (float x)
          { return FastMath::sin (x); },
          [] (double x)
          { return std::sin (x); },
          1.0e4f,
          4.0e-7,
          2.0e-7 },
        { "cos", [] (float x)
          { return FastMath::cos (x); },
          [] (double x)
          { return std::cos (x); },
          1.0e4f,
          4.0e-7,
          2.0e-7 },
    };

    for (const auto& c : cases)
    {
        WorstError worst;
        forFloatsUpTo (c.largestInput, [&] (float x)
                       { worst.note (std::abs (static_cast<double> (c.approximate (x)) - c.exact (x)) / (c.absoluteBound + c.relativeToInput * std::abs (x)), x); });
        EXPECT_LE (worst.error, 1.0) << c.name << ": worst error is " << worst.error << " of the bound, at " << worst.at;
    }
}

TEST (FastMath, SpecialInputsGiveTheExactResultOrABoundedOne)
{
    const float huge = 3.0e38f, tiny = 1.0e-30f, denormal = 1.0e-40f;
    // tanh: exact at the ends and around zero, sign of zero kept, NaN passed through.
    const struct
    {
        float x, expected;
    } tanhCases[] = { { 0.0f, 0.0f }, { -0.0f, -0.0f }, { tiny, tiny }, { -denormal, -denormal }, { 9.0f, 1.0f }, { -9.0f, -1.0f }, { huge, 1.0f }, { -huge, -1.0f }, { inf, 1.0f }, { -inf, -1.0f } };
    for (const auto& c : tanhCases)
    {
        EXPECT_TRUE (sameBits (FastMath::tanh (c.x), c.expected)) << "tanh (" << c.x << ") = " << FastMath::tanh (c.x);
        float lanes[4] = { c.x, -c.x, c.x, notANumber };
        FastMath::tanh4 (lanes);
        EXPECT_TRUE (sameBits (lanes[0], FastMath::tanh (c.x)) && sameBits (lanes[1], FastMath::tanh (-c.x))) << "four lanes of tanh (" << c.x << ")";
        EXPECT_TRUE (std::isnan (lanes[3]));
    }
    EXPECT_TRUE (std::isnan (FastMath::tanh (notANumber)));
    for (const auto& c : tanhCases)
        EXPECT_TRUE (sameBits (FastMath::tanhModerate (c.x), c.expected)) << "tanhModerate (" << c.x << ") = " << FastMath::tanhModerate (c.x);
    EXPECT_TRUE (std::isnan (FastMath::tanhModerate (notANumber)));

    // Every lane of the vector version is the scalar result to the bit.
    for (float x = -10.0f; x < 10.0f; x += 0.0137f)
    {
        float lanes[4] = { x, x * 0.5f, -x * 0.25f, x * 1.0e-4f };
        const float expected[4] = { FastMath::tanh (lanes[0]), FastMath::tanh (lanes[1]), FastMath::tanh (lanes[2]), FastMath::tanh (lanes[3]) };
        FastMath::tanh4 (lanes);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE (sameBits (lanes[i], expected[i])) << "lane " << i << " at " << x;
    }

#if THUDMOR_FAST_MATH_SSE2
    // The moderate tanh's lanes too, also when some lanes leave its approximant's range and the
    // others must not follow them.
    for (float x = -10.0f; x < 10.0f; x += 0.0137f)
    {
        for (const float other : { 0.3f, 4.0f, 4.5f, 1.0e9f, inf, notANumber })
        {
            alignas (16) float lanes[4] = { x, other, -x * 0.25f, x * 1.0e-4f };
            alignas (16) float out[4];
            _mm_store_ps (out, FastMath::tanhModerate4 (_mm_load_ps (lanes)));
            for (int i = 0; i < 4; ++i)
                ASSERT_TRUE (sameBits (out[i], FastMath::tanhModerate (lanes[i])) || (std::isnan (out[i]) && std::isnan (lanes[i]))) << "lane " << i << " at " << x << " beside " << other;
        }
    }
#endif

    // Sine and cosine: zero keeps its sign, huge phases stay bounded, inf and NaN give NaN.
    EXPECT_TRUE (sameBits (FastMath::sin2Pi (0.0f), 0.0f));
    EXPECT_TRUE (sameBits (FastMath::sin2Pi (-0.0f), -0.0f));
    EXPECT_TRUE (sameBits (FastMath::sin (-0.0f), -0.0f));
    EXPECT_EQ (FastMath::cos2Pi (0.0f), 1.0f);
    EXPECT_EQ (FastMath::sin2Pi (0.25f), 1.0f);
    for (const float x : { huge, -huge, 1.0e10f, -5.0e7f })
        for (const float y : { FastMath::sin2Pi (x), FastMath::cos2Pi (x), FastMath::sin (x), FastMath::cos (x) })
            EXPECT_TRUE (std::abs (y) <= 1.0f) << x;
    for (const float x : { inf, -inf, notANumber })
        for (const float y : { FastMath::sin2Pi (x), FastMath::cos2Pi (x), FastMath::sin (x), FastMath::cos (x) })
            EXPECT_TRUE (std::isnan (y)) << x;

    // The array version gives the scalar sine to the bit in every lane and in the tail after
    // the last whole group of four, also for the special phases.
    const float specialPhases[] = { 0.0f, -0.0f, tiny, -denormal, 0.125f, 0.25f, -0.375f, 0.5f, 4194303.5f, 4194304.0f, huge, -huge, 1.0e10f };
    for (const float x : specialPhases)
    {
        float values[5] = { x, -x, x, x, x };
        FastMath::sin2Pi (values, 5);
        EXPECT_TRUE (sameBits (values[0], FastMath::sin2Pi (x)) && sameBits (values[1], FastMath::sin2Pi (-x)) && sameBits (values[4], FastMath::sin2Pi (x))) << "sin2Pi of an array at " << x;
    }
    for (const float x : { inf, -inf, notANumber })
    {
        float values[5] = { x, 0.1f, x, 0.2f, x };
        FastMath::sin2Pi (values, 5);
        EXPECT_TRUE (std::isnan (values[0]) && std::isnan (values[2]) && std::isnan (values[4])) << x;
        EXPECT_TRUE (sameBits (values[1], FastMath::sin2Pi (0.1f)) && sameBits (values[3], FastMath::sin2Pi (0.2f))) << "lanes beside " << x;
    }
    for (float x = -3.0f; x < 3.0f; x += 0.000731f)
    {
        float values[4] = { x, x * 0.5f + 0.0625f, -x * 0.25f, x * 1.0e-4f };
        const float expected[4] = { FastMath::sin2Pi (values[0]), FastMath::sin2Pi (values[1]), FastMath::sin2Pi (values[2]), FastMath::sin2Pi (values[3]) };
        FastMath::sin2Pi (values, 4);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE (sameBits (values[i], expected[i])) << "lane " << i << " at " << x;
    }

    // exp2: exact powers of two at whole numbers, overflow to inf, underflow to 0.
    for (int n = -126; n <= 127; ++n)
    {
        ASSERT_EQ (FastMath::exp2 (static_cast<float> (n)), std::ldexp (1.0f, n)) << n;
        ASSERT_EQ (FastMath::exp2Moderate (static_cast<float> (n)), std::ldexp (1.0f, n)) << n;
    }
    for (const float x : { 128.0f, huge, inf, -151.0f, -inf, -0.0f, tiny, 126.5f, -126.5f })
        EXPECT_TRUE (sameBits (FastMath::exp2Moderate (x), FastMath::exp2 (x))) << "exp2Moderate (" << x << ")";
    EXPECT_TRUE (std::isnan (FastMath::exp2Moderate (notANumber)));
    EXPECT_EQ (FastMath::exp2 (128.0f), inf);
    EXPECT_EQ (FastMath::exp2 (huge), inf);
    EXPECT_EQ (FastMath::exp2 (inf), inf);
    EXPECT_EQ (FastMath::exp2 (-151.0f), 0.0f);
    EXPECT_EQ (FastMath::exp2 (-inf), 0.0f);
    EXPECT_EQ (FastMath::exp2 (-0.0f), 1.0f);
    EXPECT_EQ (FastMath::exp2 (tiny), 1.0f);
    EXPECT_TRUE (std::isnan (FastMath::exp2 (notANumber)));

    // log2: -inf at zero of either sign, NaN below zero, inf and NaN kept.
    EXPECT_EQ (FastMath::log2 (0.0f), -inf);
    EXPECT_EQ (FastMath::log2 (-0.0f), -inf);
    EXPECT_EQ (FastMath::log2 (inf), inf);
    for (const float x : { -1.0f, -denormal, -inf, notANumber })
        EXPECT_TRUE (std::isnan (FastMath::log2 (x))) << x;
    EXPECT_TRUE (std::isfinite (FastMath::log2 (denormal)));

    // pow on its domain of bases from zero up, with the exact function's special results.
    const struct
    {
        float x, y, expected;
    } powCases[] = { { 0.0f, 0.65f, 0.0f }, { 0.0f, -1.0f, inf }, { 1.0f, 1.45f, 1.0f }, { 1.0f, notANumber, 1.0f }, { notANumber, 0.0f, 1.0f }, { 0.3f, 0.0f, 1.0f }, { inf, 0.7f, inf }, { inf, -0.7f, 0.0f }, { 4.0f, 0.5f, 2.0f }, { 2.0f, 10.0f, 1024.0f }, { 1.0e30f, 2.0f, inf }, { 1.0e-30f, 2.0f, 0.0f } };
    for (const auto& c : powCases)
        EXPECT_EQ (FastMath::pow (c.x, c.y), c.expected) << c.x << " ^ " << c.y;
    for (const auto& xy : { std::pair<float, float>{ -0.5f, 0.65f }, { notANumber, 1.4f }, { 0.5f, notANumber } })
        EXPECT_TRUE (std::isnan (FastMath::pow (xy.first, xy.second))) << xy.first << " ^ " << xy.second;

    // Single-precision tan: zero keeps its sign, inf and NaN give NaN, beyond 2^24 and next to
    // the poles a finite value.
    EXPECT_TRUE (sameBits (FastMath::tanSingle (0.0f), 0.0f));
    EXPECT_TRUE (sameBits (FastMath::tanSingle (-0.0f), -0.0f));
    EXPECT_TRUE (sameBits (FastMath::tanSingle (tiny), tiny));
    for (const float x : { inf, -inf, notANumber })
        EXPECT_TRUE (std::isnan (FastMath::tanSingle (x))) << x;
    for (const float x : { huge, -huge, 16777216.0f, 1.5707964f, -1.5707964f, 4.712389f })
        EXPECT_TRUE (std::isfinite (FastMath::tanSingle (x))) << x;
}

// The paired sine and cosine must be the separate functions bit for bit, so they inherit their
// bounds; checked over the same stride of phases and angles and at the special values.
TEST (FastMath, SinCosGivesExactlyTheSeparateSineAndCosine)
{
    const float huge = 3.0e38f, tiny = 1.0e-30f, denormal = 1.0e-40f;
    const auto check = [] (float x)
    {
        const auto phase = FastMath::sinCos2Pi (x);
        const auto angle = FastMath::sinCos (x);
        const bool same = sameBits (phase.sin, FastMath::sin2Pi (x)) && sameBits (phase.cos, FastMath::cos2Pi (x)) && sameBits (angle.sin, FastMath::sin (x)) && sameBits (angle.cos, FastMath::cos (x));
        const bool nanAlike = std::isnan (x) && std::isnan (phase.sin) && std::isnan (phase.cos) && std::isnan (angle.sin) && std::isnan (angle.cos);
        return same || nanAlike;
    };
    int mismatches = 0;
    float first = 0.0f;
    forFloatsUpTo (huge, [&] (float x)
                   {
                       if (! check (x) && mismatches++ == 0)
                           first = x; });
    for (const float x : { 0.0f, -0.0f, tiny, -denormal, 0.125f, 0.25f, 0.375f, 0.5f, -0.625f, 4194304.0f, huge, -huge, inf, -inf, notANumber })
        if (! check (x) && mismatches++ == 0)
            first = x;
    EXPECT_EQ (mismatches, 0) << "first at " << first;
}

TEST (FastMath, Exp2Log2PowAndTanStayWithinTheirErrorBounds)
{
    // exp2 and its shorter-chain variant, which must hand over to it seamlessly beyond ±126.
    for (const auto& [name, approximate] : { std::pair<const char*, float (*) (float)>{ "exp2", FastMath::exp2 }, { "exp2Moderate", FastMath::exp2Moderate } })
    {
        WorstError exp2Error;
        forFloatsUpTo (127.99f, [&] (float x)
                       {
                       const double exact = std::exp2 (static_cast<double> (x));
                       if (exact >= std::numeric_limits<float>::min())
                           exp2Error.note (std::abs (approximate (x) - exact) / exact / 3.0e-7, x);
                       else // the subnormal range: within one subnormal step
                           exp2Error.note (std::abs (approximate (x) - exact) / std::numeric_limits<float>::denorm_min(), x); });
        EXPECT_LE (exp2Error.error, 1.0) << name << ": worst error is " << exp2Error.error << " of the bound, at " << exp2Error.at;
    }

    // log2 over every positive float, subnormals included.
    WorstError log2Error;
    for (uint32_t bits = 1; bits < 0x7f800000u; bits += stride (61))
    {
        const float x = floatFromBits (bits);
        const double exact = std::log2 (static_cast<double> (x));
        log2Error.note (std::abs (FastMath::log2 (x) - exact) / (3.0e-7 + 6.0e-8 * std::abs (exact)), x);
    }
    EXPECT_LE (log2Error.error, 1.0) << "log2: worst error is " << log2Error.error << " of the bound, at " << log2Error.at;

    // pow with the exponents the engine uses and a few beyond, wherever the result is a normal float.
    for (const float y : { 0.25f, 0.65f, 0.7f, 1.15f, 1.4f, 1.45f, 2.5f, 4.0f, -1.5f })
    {
        WorstError powError;
        for (uint32_t bits = 1; bits < 0x7f800000u; bits += stride (977))
        {
            const float x = floatFromBits (bits);
            const double exact = std::pow (static_cast<double> (x), static_cast<double> (y));
            if (! (exact >= std::numeric_limits<float>::min() && exact <= std::numeric_limits<float>::max()))
                continue;
            const double bound = 3.0e-7 * (1.0 + std::abs (y)) + 1.0e-7 * std::abs (y * std::log2 (static_cast<double> (x)));
            powError.note (std::abs (FastMath::pow (x, y) - exact) / exact / bound, x);
        }
        EXPECT_LE (powError.error, 1.0) << "pow (x, " << y << "): worst error is " << powError.error << " of the bound, at " << powError.at;
    }
    for (int n = -149; n <= 127; ++n)
        ASSERT_EQ (FastMath::log2 (std::ldexp (1.0f, n)), static_cast<float> (n)) << n;

    // Single precision over every float it reduces, up to 2^24: relative to the exact tangent, with
    // the reduction's argument error 2e-16 |x| scaled by how steep the tangent is there.
    WorstError tanSingleError;
    forFloatsUpTo (16777215.0f, [&] (float x)
                   {
                       const double exact = std::tan (static_cast<double> (x));
                       if (exact == 0.0)
                           return;
                       const double steepness = (1.0 + exact * exact) / std::abs (exact);
                       const double bound = 2.0e-7 + (std::abs (x) > 1.5707963f ? 2.0e-16 * std::abs (x) * steepness : 0.0);
                       tanSingleError.note (std::abs (FastMath::tanSingle (x) - exact) / std::abs (exact) / bound, x); });
    EXPECT_LE (tanSingleError.error, 1.0) << "tanSingle: worst error is " << tanSingleError.error << " of the bound, at " << tanSingleError.at;
}

TEST (FastMath, FourLaneVersionsGiveTheScalarResultsBitForBit)
{
    // Equal bits (or NaN for NaN) lane by lane carries each scalar error bound over. Every lane
    // position sees every input, next to neighbours that take other branches.
    const auto same = [] (float a, float b)
    { return sameBits (a, b) || (std::isnan (a) && std::isnan (b)); };
    const float special[] = { 0.0f, -0.0f, 1.0e-30f, -1.0e-40f, 1.0f, -1.0f, 0.125f, 0.25f, 0.5f, 4194304.0f, 3.0e38f, -3.0e38f, inf, -inf, notANumber };

    const struct
    {
        const char* name;
        void (*lanes) (float*);
        float (*scalar) (float);
        float largestInput;
    } unary[] = {
        { "sin2Pi", FastMath::sin2Pi4, FastMath::sin2Pi, 4.0e6f },
        { "cos2Pi", FastMath::cos2Pi4, FastMath::cos2Pi, 4.0e6f },
        { "exp2", FastMath::exp2_4, FastMath::exp2, 3.0e38f },
        { "log2", FastMath::log2_4, FastMath::log2, 3.0e38f },
        { "sinCos2Pi4's sine", [] (float* v)
          {
              ThudmorDsp::Float4 sine, cosine;
              FastMath::sinCos2Pi4 (ThudmorDsp::Float4::load (v), sine, cosine);
              sine.store (v);
          },
          FastMath::sin2Pi,
          4.0e6f },
        { "sinCos2Pi4's cosine", [] (float* v)
          {
              ThudmorDsp::Float4 sine, cosine;
              FastMath::sinCos2Pi4 (ThudmorDsp::Float4::load (v), sine, cosine);
              cosine.store (v);
          },
          FastMath::cos2Pi,
          4.0e6f },
    };
    for (const auto& c : unary)
    {
        // A stride through the floats up to the largest input, both signs, then the special
        // values; groups of four overlap by one, so inputs move between lanes.
        std::vector<float> inputs;
        uint32_t limit;
        std::memcpy (&limit, &c.largestInput, sizeof (limit));
        for (uint32_t bits = 0; bits <= limit; bits += stride (4099))
        {
            inputs.push_back (floatFromBits (bits));
            inputs.push_back (-floatFromBits (bits));
        }
        inputs.insert (inputs.end(), std::begin (special), std::end (special));
        int failures = 0;
        for (size_t start = 0; start + 4 <= inputs.size() && failures < 5; start += 3)
        {
            float values[4];
            std::copy (inputs.begin() + static_cast<std::ptrdiff_t> (start), inputs.begin() + static_cast<std::ptrdiff_t> (start + 4), values);
            c.lanes (values);
            for (int i = 0; i < 4; ++i)
            {
                const float x = inputs[start + static_cast<size_t> (i)];
                if (! same (values[i], c.scalar (x)) && failures++ < 5)
                    ADD_FAILURE() << c.name << " lane " << i << " of input " << x << ": " << values[i] << " instead of " << c.scalar (x);
            }
        }
    }

    // pow over the exponents the engine uses, every positive float as base, and the special pairs.
    const float exponentSets[2][4] = { { 0.7f, 1.4f, 1.45f, -1.5f }, { 0.65f, 0.65f, 2.5f, 0.65f } };
    for (const auto& exponents : exponentSets)
        for (uint32_t bits = 0; bits < 0x7f800000u; bits += stride (977))
        {
            float bases[4];
            for (int i = 0; i < 4; ++i)
                bases[i] = floatFromBits (bits + static_cast<uint32_t> (i));
            float expected[4];
            for (int i = 0; i < 4; ++i)
                expected[i] = FastMath::pow (bases[i], exponents[i]);
            FastMath::pow4 (bases, exponents);
            for (int i = 0; i < 4; ++i)
                ASSERT_TRUE (same (bases[i], expected[i])) << "pow lane " << i << " at bits " << bits;
        }
    // The saw's skew: the phase, clamped to 0..1, to the power e = 1 + 3 |k| or 1 / e, k over its
    // whole range (both exponents of two magnitudes side by side), down to the smallest phases.
    for (int step = 0; step <= 64; ++step)
    {
        const float magnitudes[2] = { static_cast<float> (step) / 64.0f, 0.0001f + static_cast<float> (step) * 0.0153f };
        float exponents[4];
        for (int i = 0; i < 2; ++i)
        {
            const float e = 1.0f + 3.0f * std::min (magnitudes[i], 1.0f);
            exponents[2 * i] = e;
            exponents[2 * i + 1] = 1.0f / e;
        }
        for (uint32_t bits = 0; bits <= 0x3f800000u; bits += stride (15013))
        {
            float bases[4];
            for (int i = 0; i < 4; ++i)
                bases[i] = floatFromBits (std::min (bits + static_cast<uint32_t> (i) * 4099u, 0x3f800000u));
            float expected[4];
            for (int i = 0; i < 4; ++i)
                expected[i] = FastMath::pow (bases[i], exponents[i]);
            FastMath::pow4 (bases, exponents);
            for (int i = 0; i < 4; ++i)
                ASSERT_TRUE (same (bases[i], expected[i])) << "pow lane " << i << " exponent " << exponents[i] << " at bits " << bits;
        }
    }
    for (const float x : special)
        for (const float y : special)
        {
            float bases[4] = { x, y, x, 0.5f };
            const float ys[4] = { y, x, 0.7f, y };
            float expected[4];
            for (int i = 0; i < 4; ++i)
                expected[i] = FastMath::pow (bases[i], ys[i]);
            FastMath::pow4 (bases, ys);
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE (same (bases[i], expected[i])) << "pow (" << (i == 1 ? y : i == 3 ? 0.5f
                                                                                              : x)
                                                           << ", " << ys[i] << "): " << bases[i] << " instead of " << expected[i];
        }
}
