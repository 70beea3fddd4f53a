/*
 * Checks the shared second-order filter and the ring-buffer delay against values worked out
 * independently of them. Filter designs are measured with sines and compared with the theoretical
 * response; the limits on the design frequency are checked by comparing coefficients, which shows
 * a difference without any signal. The delay is filled with consecutive integers, so a value read
 * back tells which slot or pair of slots it came from.
 */
#include "ToneMeasure.h"
#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ThudmorDsp::Biquad;
using ThudmorDsp::DelayLine;

namespace
{
// Selects both the design call made on the filter and the formula it is checked against, so the
// two must stay in step.
enum class Kind
{
    lowPass,
    highPass,
    bandPass
};

// Bilinear-transform response of the analogue prototype, prewarped at the design frequency.
double expectedGainDb (Kind kind, double f0, double q, double f, double fs)
{
    // The ratio of the warped frequencies. It is 1 at the design frequency, where low-pass and
    // high-pass give -3.01 dB and band-pass gives 0 dB.
    const double x = std::tan (ToneMeasure::twoPi * f / (2.0 * fs)) / std::tan (ToneMeasure::twoPi * f0 / (2.0 * fs));
    switch (kind)
    {
        case Kind::lowPass:
            // This branch and the high-pass one ignore q and hold only for the Butterworth value,
            // so a case with another Q would need the general formula. The test at 4000 Hz against
            // 1000 Hz has x of about 4.1 and expects roughly -24.5 dB.
            return -10.0 * std::log10 (1.0 + std::pow (x, 4.0));
        case Kind::highPass:
            return -10.0 * std::log10 (1.0 + std::pow (x, -4.0));
        case Kind::bandPass:
            // For 800 Hz, Q 8 and a test at 1000 Hz, x is about 1.251 and x - 1/x about 0.451,
            // which gives roughly -11.5 dB.
            return -10.0 * std::log10 (1.0 + q * q * std::pow (x - 1.0 / x, 2.0));
    }
    // Reached only for a value outside the enumeration; it gives the function a result on that
    // path too.
    return 0.0;
}
} // namespace

TEST (Biquad, CookbookDesignsHaveTheirGainsInDb)
{
    struct Case
    {
        Kind kind;
        double rate;
        float f0, q;
        double testHz;
    };
    const Case cases[] = {
        { Kind::lowPass, 44100.0, 1000.0f, Biquad::butterworthQ, 1000.0 }, // -3 dB
        { Kind::lowPass, 44100.0, 1000.0f, Biquad::butterworthQ, 250.0 },
        { Kind::lowPass, 44100.0, 1000.0f, Biquad::butterworthQ, 4000.0 },
        { Kind::highPass, 48000.0, 120.0f, Biquad::butterworthQ, 120.0 },
        { Kind::highPass, 48000.0, 120.0f, Biquad::butterworthQ, 40.0 },
        { Kind::highPass, 48000.0, 120.0f, Biquad::butterworthQ, 2000.0 },
        { Kind::bandPass, 44100.0, 800.0f, 0.5f, 800.0 }, // constant 0 dB at the centre
        { Kind::bandPass, 44100.0, 800.0f, 8.0f, 800.0 },
        { Kind::bandPass, 44100.0, 800.0f, 8.0f, 1000.0 },
        { Kind::bandPass, 96000.0, 3000.0f, 2.0f, 1500.0 },
    };
    for (const auto& c : cases)
    {
        Biquad b;
        b.prepare (c.rate);
        if (c.kind == Kind::lowPass)
            b.setLowPass (c.f0, c.q);
        else if (c.kind == Kind::highPass)
            b.setHighPass (c.f0, c.q);
        else
            b.setBandPass (c.f0, c.q);
        const double measured = ToneMeasure::sineGainDb ([&b] (float x)
                                                         { return b.processSample (x); },
                                                         c.testHz,
                                                         c.rate,
                                                         0.5f);
        EXPECT_NEAR (measured, expectedGainDb (c.kind, c.f0, c.q, c.testHz, c.rate), 0.05)
            << "kind " << static_cast<int> (c.kind) << " f0 " << c.f0 << " at " << c.testHz << " Hz";
    }
}

TEST (Biquad, PassesThroughUntilDesignedAndClampsTheDesignFrequency)
{
    // Neither prepared nor designed, so the output must equal the input exactly.
    Biquad fresh;
    for (float x : ToneMeasure::noise (100, 2.0f))
        ASSERT_EQ (fresh.processSample (x), x);

    // Returns the whole design as five numbers, so two designs can be compared exactly. A maximum
    // of 0 sets no extra limit, as the 30000 Hz cases show.
    const auto coefficientsOf = [] (float frequency, float maximum, double rate)
    {
        Biquad b;
        b.prepare (rate);
        b.setLowPass (frequency, Biquad::butterworthQ, maximum);
        return std::vector<float>{ b.getB0(), b.getB1(), b.getB2(), b.getA1(), b.getA2() };
    };
    struct Case
    {
        float frequency, maximum;
        double rate;
        // The equivalent request, designed at 44100 Hz without a maximum; it is already within the
        // limits and passes through unchanged.
        float designedAs;
    };
    const Case cases[] = {
        { 5.0f, 0.0f, 44100.0, 20.0f },
        { 30000.0f, 0.0f, 44100.0, 19845.0f },
        { 3000.0f, 1000.0f, 44100.0, 1000.0f },
        { 30000.0f, 0.0f, -1.0, 19845.0f }, // no rate: 44100
    };
    for (const auto& c : cases)
        EXPECT_EQ (coefficientsOf (c.frequency, c.maximum, c.rate), coefficientsOf (c.designedAs, 0.0f, 44100.0)) << c.frequency;
    // Shows that designs 45 Hz apart do differ, so the equalities above are not met by chance.
    EXPECT_NE (coefficientsOf (19800.0f, 0.0f, 44100.0), coefficientsOf (19845.0f, 0.0f, 44100.0));
}

TEST (DelayLine, ReadsBehindTheWriterWrappingAndInterpolating)
{
    DelayLine line;
    line.prepare (8);
    for (int i = 1; i <= 20; ++i) // wraps the ring twice; the last eight are 13..20
        line.write (static_cast<float> (i));
    // Twenty writes into eight slots leave the index at 20 mod 8 = 4. That slot holds 13, the
    // oldest value, and is the next to be overwritten; the newest, 20, sits in slot 3.
    EXPECT_EQ (line.getWriteIndex(), 4);

    struct Case
    {
        float delay, expected;
    };
    const Case cases[] = {
        { 1.0f, 20.0f }, { 2.0f, 19.0f }, { 6.0f, 15.0f }, // integer delays read past the ring start
        { 2.25f, 18.75f },                                 // linear between 19 and 18
        { 4.5f, 16.5f },                                   // interpolation across the wrap
        { 9.0f, 20.0f },                                   // a full ring further is the same place
        { 0.5f, 20.0f + 0.5f * (13.0f - 20.0f) },          // between the oldest and the newest
        { -1.0f, 14.0f },                                  // ahead of the writer wraps too
    };
    // A delay of 6 reaches slot 4 - 6 = -2, which wraps to slot 6 and the value 15.
    for (const auto& c : cases)
        EXPECT_NEAR (line.read (c.delay), c.expected, 1e-5f) << "delay " << c.delay;

    // Unsafe delays never read outside the ring.
    for (float d : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30f, 1e30f })
        EXPECT_TRUE (std::isfinite (line.read (d))) << d;

    line.clear();
    // Clearing also moves the writer back to the start, and does not merely zero the samples.
    EXPECT_EQ (line.getWriteIndex(), 0);
    EXPECT_EQ (line.read (3.0f), 0.0f);

    DelayLine unprepared;
    unprepared.write (1.0f); // harmless before prepare
    EXPECT_EQ (unprepared.read (1.0f), 0.0f);
}
