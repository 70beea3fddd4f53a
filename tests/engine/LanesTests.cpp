#include "dsp/Biquad.h"
#include "dsp/DcBlocker.h"
#include "dsp/DspCommon.h"
#include "dsp/Lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// The lane types promise, lane for lane, the bits of the scalar operation; the stages built on
// them rely on it for their golden renders in both the SSE2 and the scalar (THUDMOR_SCALAR) build.

using namespace ThudmorDsp;

namespace
{
uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

uint64_t bitsOf (double x)
{
    uint64_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

// Out of line, as a filter section's output step is: the shape in which GCC 12 lost the rounding.
#if defined(__GNUC__)
__attribute__ ((noinline))
#endif
Double2
roundTrip (Double2 x)
{
    return widenLow (narrow (x));
}

const std::vector<float>& awkwardFloats()
{
    static const std::vector<float> values = { 0.0f, -0.0f, 1.0f, -1.5f, 0.15f, 1.0e-10f, -3.0e-39f, std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(), 3.4e38f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0.333333343f };
    return values;
}
} // namespace

TEST (Lanes, EachOperationGivesTheScalarBitsInEveryLane)
{
    const auto& v = awkwardFloats();
    const struct
    {
        const char* name;
        Float4 (*lanes) (Float4, Float4);
        float (*scalar) (float, float);
    } cases[] = {
        { "add", [] (Float4 a, Float4 b)
          { return a + b; },
          [] (float a, float b)
          { return a + b; } },
        { "subtract", [] (Float4 a, Float4 b)
          { return a - b; },
          [] (float a, float b)
          { return a - b; } },
        { "multiply", [] (Float4 a, Float4 b)
          { return a * b; },
          [] (float a, float b)
          { return a * b; } },
        { "divide", [] (Float4 a, Float4 b)
          { return a / b; },
          [] (float a, float b)
          { return a / b; } },
        // The instructions' rule: the second operand when either is NaN.
        { "min", [] (Float4 a, Float4 b)
          { return min (a, b); },
          [] (float a, float b)
          { return a < b ? a : b; } },
        { "max", [] (Float4 a, Float4 b)
          { return max (a, b); },
          [] (float a, float b)
          { return a > b ? a : b; } },
        { "abs", [] (Float4 a, Float4)
          { return abs (a); },
          [] (float a, float)
          { return std::abs (a); } },
        { "copySign", [] (Float4 a, Float4 b)
          { return copySign (a, b); },
          [] (float a, float b)
          { return std::copysign (a, b); } },
        { "select by less", [] (Float4 a, Float4 b)
          { return select (lessThan (a, b), a, b); },
          [] (float a, float b)
          { return a < b ? a : b; } },
        { "select by greater or equal", [] (Float4 a, Float4 b)
          { return select (greaterEqual (a, b), a, b); },
          [] (float a, float b)
          { return a >= b ? a : b; } },
        { "clear where equal", [] (Float4 a, Float4 b)
          { return clearWhere (equal (a, b), a); },
          [] (float a, float b)
          { return a == b ? 0.0f : a; } },
        { "clear where unordered", [] (Float4 a, Float4 b)
          { return clearWhere (unordered (a, b), b); },
          [] (float a, float b)
          { return a != a || b != b ? 0.0f : b; } },
        { "DC blocker step", [] (Float4 a, Float4 b)
          { return dcBlockerStep (a, b, a); },
          [] (float a, float b)
          { return dcBlockerStep (a, b, a); } },
    };
    for (const auto& c : cases)
        for (size_t i = 0; i < v.size(); ++i)
            for (size_t j = 0; j < v.size(); ++j)
            {
                // Each pair in a different lane each time, the other lanes holding other pairs.
                const size_t lane = (i + j) % 4;
                float a[4] = { 1.0f, 2.0f, -3.0f, 0.5f }, b[4] = { 0.25f, -0.0f, 7.0f, 0.5f };
                a[lane] = v[i];
                b[lane] = v[j];
                float out[4];
                c.lanes (Float4::load (a), Float4::load (b)).store (out);
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ (bitsOf (out[k]), bitsOf (c.scalar (a[k], b[k]))) << c.name << " of " << a[k] << " and " << b[k] << " in lane " << k;
            }
}

TEST (Lanes, MaskBitsAndLaneOrder)
{
    const Float4 x = Float4::of (1.0f, -2.0f, 3.0f, -4.0f);
    EXPECT_EQ (laneBits (lessThan (x, Float4::zero())), 0b1010);
    EXPECT_EQ (laneBits (allOnes()), 0b1111);
    EXPECT_EQ (x.first(), 1.0f);
    EXPECT_EQ (x.second(), -2.0f);
    const Double2 d = Double2::of (-1.0, 2.0);
    EXPECT_EQ (laneBits (lessThan (d, Double2::zero())), 0b01);
    EXPECT_EQ (firstTwice (d).second(), -1.0);
    EXPECT_EQ (secondTwice (d).first(), 2.0);
}

// A value narrowed to float and widened again must carry float's rounding: a compiler that
// folds the pair away (GCC 12 does, on neighbouring scalars it vectorises) skips it.
TEST (Lanes, NarrowingRoundsEachLaneToFloat)
{
    const double inputs[] = { 1.0 / 3.0, -1.3751326892253938e-08, 1.0e-45, 3.5e38, 0.1 };
    for (const double a : inputs)
        for (const double b : inputs)
        {
            const Double2 scaled = Double2::of (a, b) * Double2::broadcast (1.0000001);
            const Double2 rounded = roundTrip (scaled);
            EXPECT_EQ (bitsOf (rounded.first()), bitsOf (static_cast<double> (static_cast<float> (scaled.first())))) << a;
            EXPECT_EQ (bitsOf (rounded.second()), bitsOf (static_cast<double> (static_cast<float> (scaled.second())))) << b;
            const Float4 narrowed = narrow (scaled);
            float out[4];
            narrowed.store (out);
            EXPECT_EQ (out[2], 0.0f);
            EXPECT_EQ (out[3], 0.0f);
        }
}

// Two sections in the lanes of one, fed a decaying noise into the range where the flush to zero
// applies: each lane gives its own section's bits, in both orders of the sums.
TEST (Lanes, PairedBiquadSectionsGiveEachSectionsBits)
{
    Biquad low, high;
    low.prepare (48000.0);
    high.prepare (48000.0);
    low.setLowPass (800.0f);
    high.setHighPass (120.0f, 2.0f);
    for (const bool historyFirst : { false, true })
    {
        low.reset();
        high.reset();
        auto pair = pairOf (low, high);
        ThudmorDsp::Random noise (7);
        float scale = 1.0f;
        for (int i = 0; i < 20000; ++i)
        {
            scale *= 0.995f;
            const float x = noise.nextBipolar() * scale;
            const float expectedLow = historyFirst ? low.processHistoryFirst (x) : low.processSample (x);
            const float expectedHigh = historyFirst ? high.processHistoryFirst (x) : high.processSample (x);
            const Double2 input = Double2::broadcast (x);
            const Double2 y = historyFirst ? pair.processHistoryFirst (input) : pair.process (input);
            ASSERT_EQ (bitsOf (static_cast<float> (y.first())), bitsOf (expectedLow)) << "sample " << i;
            ASSERT_EQ (bitsOf (static_cast<float> (y.second())), bitsOf (expectedHigh)) << "sample " << i;
        }
        EXPECT_EQ (bitsOf (pair.y1.first()), bitsOf (0.0)) << "the tail ends in exact zeros";
    }
}
