/*
 * Checks that the cutoff reshapes the noise spectrum while the level stays put, and that equal
 * seeds and poles give equal sequences. The first test has measure reduce a long run to a power
 * and a first-difference ratio; the second steps three generators in lockstep and compares them
 * sample by sample. Each generator is prepared with its rate and seed before anything else is
 * called on it.
 */
#include "voice/NoiseGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

using ThudmorDsp::NoiseGenerator;

namespace
{
struct NoiseStats
{
    double powerDb;
    double differenceRatio; // power of the first difference / power: 2 for white, small for dull
};

NoiseStats measure (float cutoff, uint32_t seed)
{
    NoiseGenerator noise;
    noise.prepare (44100.0, seed);
    noise.setCutoff (cutoff);
    double power = 0.0, diffPower = 0.0;
    float previous = 0.0f;
    // 524288 samples, about 12 s at 44.1 kHz, long enough for the averages of 200 Hz noise to
    // settle within the 0.5 dB tolerance.
    constexpr int n = 1 << 19;
    for (int i = 0; i < n; ++i)
    {
        const float x = noise.process();
        power += static_cast<double> (x) * x;
        diffPower += static_cast<double> (x - previous) * (x - previous);
        previous = x;
    }
    return { 10.0 * std::log10 (power / n), diffPower / power };
}
} // namespace

TEST (NoiseGenerator, ColourChangesTheSpectrumButNotThePower)
{
    // -4.77 dB, since the mean square of that distribution is 1/3.
    const double whiteDb = 10.0 * std::log10 (1.0 / 3.0); // uniform in [-1, 1)
    const auto dull = measure (200.0f, 22222u);           // noise_color 0
    const auto bright = measure (20000.0f, 0xDEAD5EEDu);  // noise_color 1

    EXPECT_NEAR (dull.powerDb, whiteDb, 0.5) << "dull noise power in dB";
    EXPECT_NEAR (bright.powerDb, whiteDb, 0.5) << "bright noise power in dB";
    EXPECT_LT (dull.differenceRatio, 0.1) << "200 Hz colour should be a rumble";
    EXPECT_GT (bright.differenceRatio, 1.5) << "20 kHz colour should be nearly white";
}

TEST (NoiseGenerator, SeedsGiveRepeatableDistinctSequences)
{
    NoiseGenerator a, b, c;
    a.prepare (44100.0, 22222u);
    b.prepare (48000.0, 22222u);
    b.setCutoff (NoiseGenerator::preparedCutoff * 48000.0f / 44100.0f); // same pole as a
    c.prepare (44100.0, 0xDEAD5EEDu);
    int differences = 0;
    for (int i = 0; i < 64; ++i)
    {
        const float x = a.process();
        EXPECT_NEAR (x, b.process(), 1e-5f) << "same seed and pole, sample " << i;
        differences += x != c.process();
    }
    EXPECT_EQ (differences, 64) << "left and right seeds must decorrelate";
}
