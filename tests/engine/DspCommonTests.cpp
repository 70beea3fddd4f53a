/*
 * Checks the numeric helpers for rounding, fractional parts, linear ramps, float comparison and
 * random numbers. Results that must match to the bit are compared exactly, while ramp values get a
 * tolerance because their steps add up rounding error. The tests share no state: each makes its
 * own smoothers or generators.
 */
#include "dsp/DspCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace ThudmorDsp;

TEST (Rounding, HalvesGoToEven)
{
    struct Case
    {
        float x;
        int expected;
    };
    // Ties go to the even neighbour, so 0.5 gives 0 while 1.5 and 2.5 both give 2; 2.4999 is no
    // tie and goes to the nearest.
    const Case cases[] = { { 0.5f, 0 }, { 1.5f, 2 }, { 2.5f, 2 }, { -0.5f, 0 }, { -1.5f, -2 }, { 220.5f, 220 }, { 88.2f, 88 }, { 2.4999f, 2 } };
    for (const auto& c : cases)
        EXPECT_EQ (roundToInt (c.x), c.expected) << c.x;

    // 0.005 x 44100 in single precision is exactly 220.5.
    EXPECT_EQ (roundToInt (0.005f * 44100.0f), 220);
}

TEST (Rounding, FractionalPartHasTheSameBitsAsSubtractingTheFloor)
{
    const auto bits = [] (float x)
    {
        unsigned int b = 0;
        std::memcpy (&b, &x, sizeof (x));
        return b;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = { 0.0f, -0.0f, 1.0e-45f, 1.0e-30f, 0.25f, std::nextafter (1.0f, 0.0f), 1.0f, 1.5f, std::nextafter (2.0f, 0.0f), 2.0f, 3.75f, 12345.678f, -1.0e-45f, -0.25f, -1.0f, -1.5f, -7.125f, 1.0e30f, -1.0e30f, inf, -inf };
    // Bits are compared because infinity minus infinity is NaN, which equals nothing as a float.
    // -1.0e-45 floors to -1 and the difference rounds to exactly 1.0, so the result can reach 1.
    for (float x : values)
        EXPECT_EQ (bits (fractionalPart (x)), bits (x - std::floor (x))) << x;
    EXPECT_TRUE (std::isnan (fractionalPart (std::numeric_limits<float>::quiet_NaN())));
}

TEST (LinearSmoother, FollowsTheRampRules)
{
    LinearSmoother s;
    s.setCurrentAndTargetValue (0.0f);
    s.reset (1000.0, 0.0109); // 10.9 samples truncate to 10
    EXPECT_EQ (s.getRampLength(), 10);

    s.setTargetValue (1.0f);
    EXPECT_EQ (s.getRemainingSteps(), 10);
    for (int i = 1; i <= 9; ++i)
        EXPECT_NEAR (s.getNextValue(), 0.1f * static_cast<float> (i), 1e-6f);
    EXPECT_EQ (s.getNextValue(), 1.0f); // the last step lands exactly on the target
    EXPECT_FALSE (s.isSmoothing());

    // Retargeting mid-ramp restarts from the current value.
    s.setTargetValue (0.0f);
    s.getNextValue();
    s.setTargetValue (0.5f);
    EXPECT_EQ (s.getRemainingSteps(), 10);
    // One step from 1.0 towards 0.0 left 0.9, so the new step is -0.04 and the next value 0.86.
    EXPECT_NEAR (s.getNextValue(), 0.9f + (0.5f - 0.9f) / 10.0f, 1e-6f);

    // A target approximately equal to the current target changes nothing.
    const int before = s.getRemainingSteps();
    s.setTargetValue (0.5f + 1e-9f);
    EXPECT_EQ (s.getRemainingSteps(), before);

    // A zero-length ramp jumps.
    LinearSmoother jump;
    jump.reset (44100.0, 0.0);
    jump.setTargetValue (0.3f);
    EXPECT_EQ (jump.getCurrentValue(), 0.3f);
    EXPECT_FALSE (jump.isSmoothing());
}

TEST (ApproximatelyEqual, AbsoluteAndRelativeTolerance)
{
    // Near zero the tolerance is absolute: 1e-39 lies below the smallest normal float, about
    // 1.2e-38, and 1e-30 far above it.
    EXPECT_TRUE (approximatelyEqual (0.0f, 1e-39f));
    EXPECT_TRUE (approximatelyEqual (1000.0f, 1000.0f + 1e-5f));
    EXPECT_FALSE (approximatelyEqual (1.0f, 1.0001f));
    EXPECT_FALSE (approximatelyEqual (0.0f, 1e-30f));
}

TEST (Random, LinearCongruentialSequence)
{
    Random r (0);
    EXPECT_EQ (r.nextRaw(), 1013904223u);
    // The arithmetic wraps modulo 2^32. Seed 0 cancels the product, so the first draw is the
    // increment alone.
    EXPECT_EQ (r.nextRaw(), 1664525u * 1013904223u + 1013904223u);

    Random u (12345);
    for (int i = 0; i < 1000; ++i)
    {
        const float a = u.nextUnipolar();
        ASSERT_GE (a, 0.0f);
        ASSERT_LT (a, 1.0f);
        const float b = u.nextBipolar();
        ASSERT_GE (b, -1.0f);
        ASSERT_LT (b, 1.0f);
    }
}
