#include "EffectTestSignals.h"
#include "effects/Phantom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ThudmorDsp;
using namespace EffectTestSignals;

namespace
{
constexpr double fs = 44100.0;

struct Wet
{
    std::vector<float> left, right;
};

// The ghost alone: what Phantom adds to a mono input.
Wet phantomWet (Phantom& phantom, const std::vector<float>& input, float amount = 1.0f)
{
    Wet wet{ std::vector<float> (input.size()), std::vector<float> (input.size()) };
    for (size_t i = 0; i < input.size(); ++i)
    {
        float l = input[i], r = input[i];
        phantom.process (l, r, amount);
        wet.left[i] = l - input[i];
        wet.right[i] = r - input[i];
    }
    return wet;
}

Phantom preparedPhantom (uint32_t seed)
{
    Phantom p;
    p.seed (seed);
    p.prepare (fs);
    return p;
}
} // namespace

TEST (Phantom, StartsFromTheCurrentSampleWithoutABurst)
{
    // A steady input: a line primed with the current sample gives a steady ghost, so after the
    // band-pass has settled (a few ms) nothing is heard, also when the ~85 ms read point arrives.
    auto phantom = preparedPhantom (1234u);
    const std::vector<float> steady (static_cast<size_t> (0.3 * fs), 0.5f);
    const auto wet = phantomWet (phantom, steady);
    EXPECT_LT (peak (wet.right, static_cast<size_t> (0.02 * fs)), 1e-4f);

    // After a loud passage and a reset, the old signal must not come back as a delayed ghost.
    const auto loud = sine (560.0, fs, static_cast<int> (0.2 * fs), 1.0f);
    phantomWet (phantom, loud);
    phantom.reset();
    const auto quiet = sine (560.0, fs, static_cast<int> (0.3 * fs), 0.01f);
    const auto after = phantomWet (phantom, quiet);
    EXPECT_LT (peak (after.right), 0.02f) << "an echo of the loud passage leaked through the reset";
}

TEST (Phantom, GhostIsDelayedBandPassedAndLouderOnTheRight)
{
    auto phantom = preparedPhantom (99u);

    // A click comes back once, 85 ms later give or take the wander (25 ms) and a jump (18 ms).
    std::vector<float> click (static_cast<size_t> (0.2 * fs), 0.0f);
    click[100] = 1.0f;
    const auto wet = phantomWet (phantom, click);
    size_t loudest = 0;
    for (size_t i = 0; i < wet.right.size(); ++i)
        if (std::abs (wet.right[i]) > std::abs (wet.right[loudest]))
            loudest = i;
    const double delayMs = 1000.0 * static_cast<double> (loudest - 100) / fs;
    EXPECT_NEAR (delayMs, 85.0, 43.0);
    EXPECT_LT (peak (wet.right, 0, 100 + static_cast<size_t> (0.035 * fs)), 1e-6f) << "nothing may come back early";

    // Steady sines: near the band centre the ghost is far louder than an octave and more away,
    // and the right channel carries 1.18 / 0.82 of the left (+3.16 dB).
    struct Case
    {
        double frequency;
        double minDb, maxDb; // ghost level relative to the input
    };
    const Case cases[] = { { 560.0, -14.0, -0.4 }, { 110.0, -40.0, -18.0 }, { 4000.0, -40.0, -18.0 } };
    for (const auto& c : cases)
    {
        auto p = preparedPhantom (99u);
        const auto input = sine (c.frequency, fs, static_cast<int> (1.0 * fs), 0.5f);
        const auto w = phantomWet (p, input);
        const size_t from = static_cast<size_t> (0.2 * fs);
        const double level = decibels (rms (w.right, from) / rms (input, from));
        EXPECT_GT (level, c.minDb) << c.frequency << " Hz";
        EXPECT_LT (level, c.maxDb) << c.frequency << " Hz";
        EXPECT_NEAR (decibels (rms (w.right, from) / rms (w.left, from)), 3.16, 0.01) << c.frequency << " Hz";
    }
}

TEST (Phantom, SeedDecidesTheRandomChoices)
{
    const auto input = sine (560.0, fs, static_cast<int> (2.0 * fs), 0.5f);
    auto a = preparedPhantom (1u);
    auto b = preparedPhantom (1u);
    auto c = preparedPhantom (2u);
    const auto wa = phantomWet (a, input);
    EXPECT_EQ (wa.left, phantomWet (b, input).left) << "one seed must give one sound";
    EXPECT_NE (wa.left, phantomWet (c, input).left) << "another seed must give another";

    EXPECT_NE (a.getDetuneCents(), c.getDetuneCents());
    // Per-instance ranges: detune 7..11 cents, third LFO 0.04..0.08 Hz, band centre 520..600 Hz.
    for (uint32_t seed : { 0u, 1u, 2u, 0xFFFFFFFFu, 0x5048414Eu, 123456789u })
    {
        const auto p = preparedPhantom (seed);
        EXPECT_GE (p.getDetuneCents(), 7.0f);
        EXPECT_LT (p.getDetuneCents(), 11.0f);
        EXPECT_GE (p.getThirdLfoRate(), 0.04f);
        EXPECT_LT (p.getThirdLfoRate(), 0.08f);
        EXPECT_GE (p.getBandPassCentre(), 520.0f);
        EXPECT_LT (p.getBandPassCentre(), 600.0f);
    }
}

TEST (Phantom, DoesNothingBelowThresholdOrUnprepared)
{
    const auto input = sine (560.0, fs, 4410, 0.5f);
    Phantom unprepared;
    EXPECT_EQ (peak (phantomWet (unprepared, input).left), 0.0f);

    auto p = preparedPhantom (5u);
    EXPECT_EQ (peak (phantomWet (p, input, 0.0001f).left), 0.0f);
    EXPECT_EQ (peak (phantomWet (p, input, -1.0f).right), 0.0f);
    // An amount above 1 is treated as 1.
    auto q = preparedPhantom (5u);
    auto r = preparedPhantom (5u);
    EXPECT_EQ (phantomWet (q, input, 1.0f).left, phantomWet (r, input, 7.0f).left);
}

TEST (Phantom, ARunGivesWhatSampleBySampleGives)
{
    // A run works out the modulation, the jumps and the head for a stretch first, then writes
    // and reads the line, then the tremolo and pan four at a time: the bits of the same samples
    // one call at a time, over runs of many lengths, with amounts that ramp and dip below the
    // threshold, a reset half-way (the line fills again from the next sample), and seconds of
    // wandering and jumping heads at several rates.
    for (const double rate : { 22050.0, 44100.0, 192000.0 })
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz");
        const auto total = static_cast<size_t> (8.0 * rate);
        const auto input = sine (310.0, rate, static_cast<int> (total), 0.5f);
        std::vector<float> amounts (total);
        for (size_t i = 0; i < total; ++i)
        {
            const size_t phase = i % 50000;
            amounts[i] = phase < 40 ? 0.0f : 0.05f + 0.95f * static_cast<float> (phase) / 50000.0f;
        }
        Phantom byRun, bySample;
        for (auto* p : { &byRun, &bySample })
        {
            p->seed (77u);
            p->prepare (rate);
        }
        auto left = input, right = input;
        for (auto& x : right)
            x *= 0.7f;
        auto sampleLeft = left, sampleRight = right;
        size_t start = 0;
        bool resetDone = false;
        for (int length = 1; start < total; length = (length * 7) % 301 + 1)
        {
            const auto n = std::min (static_cast<size_t> (length), total - start);
            if (! resetDone && start > total / 2)
            {
                byRun.reset();
                bySample.reset();
                resetDone = true;
            }
            byRun.processRun (left.data() + start, right.data() + start, amounts.data() + start, static_cast<int> (n));
            for (size_t i = start; i < start + n; ++i)
                bySample.process (sampleLeft[i], sampleRight[i], amounts[i]);
            start += n;
        }
        for (size_t i = 0; i < total; ++i)
            ASSERT_TRUE (left[i] == sampleLeft[i] && right[i] == sampleRight[i]) << "sample " << i;
        EXPECT_NE (left[total - 10], input[total - 10]) << "the ghost must sound";
    }
}
