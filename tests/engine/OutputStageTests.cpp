#include "EffectTestSignals.h"
#include "output/OutputStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using namespace ThudmorDsp;
using namespace EffectTestSignals;

TEST (OutputLimiter, HoldsSustainedPeaksUnderTheCeiling)
{
    struct Case
    {
        float amplitude;
        float expectedPeak;
        float tolerance;
    };
    // Below -5 dBFS nothing is reduced; above +1 dBFS the curve pins peaks at -2 dBFS (0.794).
    const Case cases[] = { { 0.3f, 0.3f, 0.001f }, { 1.5f, 0.794f, 0.02f }, { 4.0f, 0.794f, 0.02f }, { 1.0f, 0.8f, 0.05f } };
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        OutputLimiter limiter;
        limiter.prepare (fs);
        auto left = sine (100.0, fs, 48000, c.amplitude);
        auto right = left;
        limiter.process (left.data(), right.data(), static_cast<int> (left.size()));
        const float settledPeak = peak (left, 24000);
        EXPECT_NEAR (settledPeak, c.expectedPeak, c.tolerance) << "amplitude " << c.amplitude;
        EXPECT_EQ (peak (right, 24000), settledPeak);
        EXPECT_LE (peak (left), 1.0f) << "a first peak must never pass full scale, amplitude " << c.amplitude;
    }
}

TEST (OutputLimiter, DelaysByItsLookAheadAndCatchesAPeakBeforeItLeaves)
{
    const double fs = 44100.0;
    OutputLimiter limiter;
    limiter.prepare (fs);
    ASSERT_EQ (limiter.getLookAheadSamples(), 66); // 1.5 ms

    // A quiet click comes out unchanged, L samples late.
    std::vector<float> left (400, 0.0f), right (400, 0.0f);
    left[10] = 0.1f;
    limiter.process (left.data(), right.data(), 400);
    EXPECT_FLOAT_EQ (left[76], 0.1f);
    EXPECT_EQ (peak (left, 0, 76), 0.0f);

    // A jump to 3.0 after silence: the gain is already down when the jump reaches the output.
    limiter.reset();
    std::vector<float> l2 (2000, 0.0f), r2 (2000, 0.0f);
    std::fill (l2.begin() + 1000, l2.end(), 3.0f);
    std::fill (r2.begin() + 1000, r2.end(), -3.0f);
    limiter.process (l2.data(), r2.data(), 2000);
    EXPECT_LT (l2[1066], 0.85f) << "gain " << limiter.getGain();
    EXPECT_NEAR (l2[1999], 0.794f, 0.01f);
    EXPECT_NEAR (r2[1999], -0.794f, 0.01f);
}

TEST (OutputLimiter, GainRecoversOverTheReleaseTime)
{
    // After a loud stretch the gain climbs back with an 80 ms time constant at any rate: a quiet
    // signal that follows is 1/e of the way short of unity gain 80 ms on, not sooner or later.
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        OutputLimiter limiter;
        limiter.prepare (fs);
        const int look = limiter.getLookAheadSamples();
        const int loud = static_cast<int> (0.2 * fs);
        const int release = static_cast<int> (0.08 * fs);
        std::vector<float> left (static_cast<size_t> (loud + look + 2 * release), 0.1f);
        std::fill (left.begin(), left.begin() + loud, 4.0f);
        auto right = left;
        limiter.process (left.data(), right.data(), static_cast<int> (left.size()));

        // The gain starts to recover with the first quiet input; the output shows it once the
        // loud samples have left the look-ahead (n > L): 0.1 x gain.
        const float heldGain = left[static_cast<size_t> (loud - 1)] / 4.0f;
        EXPECT_NEAR (heldGain, 0.198f, 0.002f) << "+12 dBFS pinned to -2 dBFS, " << fs << " Hz";
        const auto gainAfter = [&] (int n)
        { return left[static_cast<size_t> (loud - 1 + n)] / 0.1f; };
        const float expected = 1.0f - (1.0f - heldGain) * std::exp (-1.0f);
        EXPECT_NEAR (gainAfter (release), expected, 0.005f) << fs << " Hz";
        EXPECT_LT (gainAfter (release / 10), 0.3f) << "no jump back to unity, " << fs << " Hz";
        EXPECT_GT (gainAfter (2 * release), 0.87f) << fs << " Hz";
    }
}

TEST (OutputLimiter, SoftKneeCurve)
{
    struct Case
    {
        float inputDb, reductionDb;
    };
    // 6 dB knee from -5 to +1 dBFS into -2 dBFS; the knee meets the ceiling at +1.
    const Case cases[] = { { -40.0f, 0.0f }, { -5.0f, 0.0f }, { -2.0f, -0.75f }, { 1.0f, -3.0f }, { 1.01f, -3.01f }, { 12.0f, -14.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (OutputLimiter::staticReduction (c.inputDb), c.reductionDb, 1e-4f) << c.inputDb << " dB";
}

TEST (OutputLimiter, TargetsOfARunMatchThoseOfSingleSamples)
{
    // A run is worked four pairs at a time where the machine can; one pair at a time takes the
    // plain path. Both must give the same bits for every peak: quiet, around the knee, over the
    // ceiling, huge, and the non-finite inputs that the wide path hands back to the plain one.
    std::vector<float> left, right;
    for (float p = 1.0e-3f; p < 1.0e6f; p *= 1.0013f)
    {
        left.push_back (p);
        right.push_back (-0.9f * p);
        left.push_back (0.4f * p);
        right.push_back (-p);
    }
    const float specials[] = { 0.0f, -0.0f, 0.5f, 0.49999997f, 0.56234133f, 1.1220185f, std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    for (float a : specials)
        for (float b : specials)
        {
            left.push_back (a);
            right.push_back (b);
        }
    const int n = static_cast<int> (left.size());
    std::vector<float> run (left.size());
    OutputLimiter::computeTargets (left.data(), right.data(), run.data(), n);
    for (int i = 0; i < n; ++i)
    {
        float single = 0.0f;
        OutputLimiter::computeTargets (&left[static_cast<size_t> (i)], &right[static_cast<size_t> (i)], &single, 1);
        const auto k = static_cast<size_t> (i);
        ASSERT_TRUE (std::memcmp (&single, &run[k], sizeof (float)) == 0) << "peaks " << left[k] << ", " << right[k] << ": " << run[k] << " against " << single;
        ASSERT_TRUE (single >= 0.0f && single <= 1.0f) << "peaks " << left[k] << ", " << right[k];
    }
}

TEST (OutputConditioner, SoftClipsOnlyAbove095)
{
    struct Case
    {
        float amplitude;
        float expectedPeak;
    };
    // Low-frequency sines pass the DC blocker and slew softener untouched, so the peak shows the
    // clipping curve: straight to 0.95, then tanh scaled so that 1.0 stays 1.0; nothing leaves
    // above full scale.
    const Case cases[] = { { 0.5f, 0.5f }, { 0.94f, 0.94f }, { 0.9501f, 0.9687f }, { 1.0f, 1.0f }, { 1.2f, 1.0f }, { 3.0f, 1.0f } };
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        OutputConditioner conditioner;
        conditioner.reset();
        auto x = sine (60.0, fs, 24000, c.amplitude);
        conditioner.process (0, x.data(), static_cast<int> (x.size()));
        EXPECT_NEAR (peak (x, 12000), c.expectedPeak, 0.0015f) << "amplitude " << c.amplitude;
    }
}

TEST (OutputConditioner, BlocksDcAndSoftensSteps)
{
    OutputConditioner conditioner;
    conditioner.reset();
    std::vector<float> x (48000 * 4, 0.5f);
    conditioner.process (1, x.data(), static_cast<int> (x.size()));
    // A step of 0.5 is eased in: the first sample moves 0.15 + 0.85 x 0.35.
    EXPECT_NEAR (x[0], 0.4475f, 1e-6f);
    // The 0.9997 pole (about 2 Hz at 48 kHz) removes the offset within seconds.
    EXPECT_LT (std::abs (x.back()), 0.001f);

    // Channels keep separate state.
    std::vector<float> other (4, 0.0f);
    conditioner.process (0, other.data(), 4);
    EXPECT_EQ (peak (other), 0.0f);
}

TEST (OutputConditioner, SlewSoftenerActsOnLargeStepsInBothDirections)
{
    struct Case
    {
        float step, firstSample;
    };
    // Steps up to 0.15 pass; beyond it the excess is scaled by 0.85, with the sign of the step.
    const Case cases[] = { { -0.5f, -0.4475f }, { 0.1f, 0.1f }, { -0.15f, -0.15f }, { 0.16f, 0.1585f }, { -0.16f, -0.1585f } };
    for (const auto& c : cases)
    {
        OutputConditioner conditioner;
        conditioner.reset();
        std::vector<float> x (8, c.step);
        conditioner.process (0, x.data(), static_cast<int> (x.size()));
        EXPECT_NEAR (x[0], c.firstSample, 1e-6f) << "step " << c.step;
    }
}

TEST (SubEnhancer, TracksTheSubFundamentalInItsRange)
{
    struct Case
    {
        double frequency;
        float expectedEstimate;
        float tolerance;
    };
    // Outside 18..240 Hz the crossings are ignored and the estimate stays at 55 Hz.
    const Case cases[] = { { 30.0, 30.0f, 0.3f }, { 55.0, 55.0f, 0.5f }, { 110.0, 110.0f, 1.5f }, { 200.0, 200.0f, 3.0f }, { 400.0, 55.0f, 0.0f }, { 10.0, 55.0f, 0.0f } };
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        SubEnhancer enhancer;
        enhancer.prepare (fs);
        const auto x = sine (c.frequency, fs, 96000, 0.5f);
        for (float s : x)
            enhancer.processSample (s);
        EXPECT_NEAR (enhancer.getFundamentalEstimate(), c.expectedEstimate, c.tolerance) << c.frequency << " Hz";
    }
}

TEST (SubEnhancer, AddsQuietHarmonicsAndLeavesSilenceSilent)
{
    const double fs = 48000.0;
    SubEnhancer enhancer;
    enhancer.prepare (fs);
    for (int i = 0; i < 1000; ++i)
        ASSERT_LT (std::abs (enhancer.processSample (0.0f)), 1e-7f) << "the biased path must not leave an offset";

    // A 60 Hz sub comes out with its fundamental intact and harmonics well below it.
    const auto x = sine (60.0, fs, 96000, 0.5f);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = enhancer.processSample (x[i]);
    std::vector<float> added (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        added[i] = y[i] - x[i];
    const double addedDb = decibels (rms (added, 48000) / rms (x, 48000));
    EXPECT_LT (addedDb, -12.0) << "the harmonic paths sit at -18 and -24 dB";
    EXPECT_GT (addedDb, -40.0) << "the enhancer must add something audible";
}

TEST (SubEnhancer, AddingABlockMatchesSampleBySample)
{
    // The block form shapes four samples at a time ahead of the serial part. Over runs of every
    // length (so both the wide and the plain shaping are used, and every run boundary) it must
    // add exactly what processSample gives, and leave the enhancer where processSample does:
    // the silence check that follows reads its cached shapes.
    const double fs = 48000.0;
    auto x = sine (55.0, fs, 9000, 0.7f);
    for (size_t i = 0; i < x.size(); i += 97)
        x[i] = 3.0f * x[i]; // beyond the shapers' knees
    x.resize (x.size() + 700, 0.0f);
    SubEnhancer byBlock, bySample;
    byBlock.prepare (fs);
    bySample.prepare (fs);
    size_t start = 0;
    for (int length = 1; start < x.size(); length = length % 70 + 1)
    {
        const auto n = std::min (static_cast<size_t> (length), x.size() - start);
        std::vector<float> left (n, 0.25f), right (n, -0.5f);
        byBlock.addTo (x.data() + start, left.data(), right.data(), static_cast<int> (n));
        for (size_t i = 0; i < n; ++i)
        {
            const float y = bySample.processSample (x[start + i]);
            ASSERT_EQ (left[i], 0.25f + y) << "sample " << start + i;
            ASSERT_EQ (right[i], -0.5f + y) << "sample " << start + i;
        }
        start += n;
    }
    float blockSteady = 1.0f, sampleSteady = 2.0f;
    ASSERT_EQ (byBlock.steadyOnZeros (blockSteady), bySample.steadyOnZeros (sampleSteady));
    EXPECT_EQ (blockSteady, sampleSteady);
    EXPECT_EQ (byBlock.getFundamentalEstimate(), bySample.getFundamentalEstimate());
}
