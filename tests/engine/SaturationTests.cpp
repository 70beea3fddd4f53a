#include "ToneMeasure.h"
#include "voice/Saturation.h"

#include <gtest/gtest.h>

#include <cmath>

using ThudmorDsp::Saturation;

TEST (Saturation, MapsFullScaleAndKeepsSilenceAtZero)
{
    struct Case
    {
        float amount, snarl, in, expected, tolerance;
    };
    const Case cases[] = {
        { 1.0f, 0.0f, 1.0f, 1.0f, 0.0f }, // tanh (5) / tanh (5), exactly
        { 1.0f, 0.0f, -1.0f, -1.0f, 0.0f },
        { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f },
        { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f },        // the bias is removed again: silence stays silent
        { 0.0f, 1.0f, 1.0f, 0.50502f, 1e-4f },   // (tanh 1.6 - tanh 0.6) / tanh 1
        { 0.0f, 1.0f, -1.0f, -1.20405f, 1e-4f }, // (tanh -0.4 - tanh 0.6) / tanh 1
        { 0.5f, 0.5f, 0.0f, 0.0f, 1e-7f },
        { 3.0f, -2.0f, 1.0f, 1.0f, 0.0f }, // clamped to amount 1, snarl 0
    };
    for (const auto& c : cases)
    {
        Saturation sat;
        sat.setAmount (c.amount);
        sat.setSnarl (c.snarl);
        EXPECT_NEAR (sat.processSample (c.in), c.expected, c.tolerance) << "amount " << c.amount << " snarl " << c.snarl << " in " << c.in;
    }
}

TEST (Saturation, PassesUnchangedWhenOffAndAddsEvenHarmonicsOnlyWithSnarl)
{
    Saturation off;
    off.setAmount (0.0f);
    off.setSnarl (-1.0f);
    for (float x : ToneMeasure::noise (1000, 3.0f))
        ASSERT_EQ (off.processSample (x), x);

    // A symmetric curve makes odd harmonics only; snarl tilts it and brings in the second.
    const double fs = 44100.0;
    const auto secondHarmonicDb = [fs] (float snarl)
    {
        Saturation sat;
        sat.setAmount (0.5f);
        sat.setSnarl (snarl);
        auto x = ToneMeasure::sine (441.0, fs, 44100, 0.8f);
        for (auto& s : x)
            s = sat.processSample (s);
        return ToneMeasure::toDb (ToneMeasure::amplitudeAt (x, 882.0, fs) / ToneMeasure::amplitudeAt (x, 441.0, fs));
    };
    EXPECT_LT (secondHarmonicDb (0.0f), -100.0);
    EXPECT_GT (secondHarmonicDb (1.0f), -20.0);
}
