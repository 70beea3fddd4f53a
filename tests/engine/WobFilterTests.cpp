#include "EffectTestSignals.h"
#include "effects/EffectTempo.h"
#include "effects/WobFilter.h"

#include <gtest/gtest.h>

using namespace ThudmorDsp;
using namespace EffectTestSignals;

namespace
{
constexpr double fs = 48000.0;

struct Stereo
{
    std::vector<float> left, right;
};

Stereo runWob (const WobFilter::Settings& settings, double bpm, float velocity, const std::vector<float>& input, int blockSize = 512)
{
    WobFilter wob;
    wob.prepare (fs);
    Stereo out{ input, input };
    for (size_t start = 0; start < input.size(); start += static_cast<size_t> (blockSize))
    {
        const int n = static_cast<int> (std::min (input.size() - start, static_cast<size_t> (blockSize)));
        wob.process (out.left.data() + start, out.right.data() + start, n, settings, bpm, velocity);
    }
    return out;
}

// Mean spacing, in seconds, of the moments the output envelope rises through half its range.
// A 6 kHz carrier is quiet while the filter idles at 80 Hz and loud while it is open.
double measuredCycle (const WobFilter::Settings& settings, double bpm, double seconds)
{
    const auto input = sine (6000.0, fs, static_cast<int> (seconds * fs));
    const auto out = runWob (settings, bpm, 1.0f, input);
    const size_t window = 8; // one carrier period
    std::vector<float> envelope;
    for (size_t i = 0; i + window <= out.left.size(); i += window)
        envelope.push_back (peak (out.left, i, i + window));
    const float lo = *std::min_element (envelope.begin(), envelope.end());
    const float hi = *std::max_element (envelope.begin(), envelope.end());
    const float threshold = 0.5f * (lo + hi);
    std::vector<size_t> rises;
    for (size_t i = 1; i < envelope.size(); ++i)
        if (envelope[i - 1] < threshold && envelope[i] >= threshold)
            rises.push_back (i);
    if (rises.size() < 3)
        return 0.0;
    return static_cast<double> (rises.back() - rises.front()) * window / fs / static_cast<double> (rises.size() - 1);
}
} // namespace

TEST (EffectTempo, MissingAndExtremeTempiAreHeldInRange)
{
    struct Case
    {
        double bpm, expected;
    };
    const Case cases[] = { { 120.0, 120.0 }, { 0.0, 120.0 }, { -30.0, 120.0 }, { 500.0, 300.0 }, { 10.0, 20.0 }, { 20.0, 20.0 }, { 174.0, 174.0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (effectTempo (c.bpm), c.expected) << c.bpm;
}

TEST (WobFilter, CycleFollowsTempoDivisionOrMilliseconds)
{
    struct Case
    {
        const char* name;
        double bpm;
        float division, mode, ms;
        double expectedSeconds;
    };
    const Case cases[] = {
        { "1/4 at 120", 120.0, 0.0f, 0.0f, 100.0f, 0.5 },
        { "no tempo counts as 120", 0.0, 0.0f, 0.0f, 100.0f, 0.5 },
        { "500 BPM counts as 300", 500.0, 0.0f, 0.0f, 100.0f, 0.2 },
        { "10 BPM counts as 20", 10.0, 0.0f, 0.0f, 100.0f, 3.0 },
        { "1/16T at 120", 120.0, 5.0f, 0.0f, 100.0f, 1.0 / 12.0 },
        { "1/8 at 120", 120.0, 1.0f, 0.0f, 100.0f, 0.25 },
        { "1/8T at 120 (rounded index)", 120.0, 3.6f, 0.0f, 100.0f, 1.0 / 6.0 },
        { "index above range is 1/16T", 120.0, 9.0f, 0.0f, 100.0f, 1.0 / 12.0 },
        { "ms mode 10 ms", 120.0, 0.0f, 1.0f, 10.0f, 0.01 },
        { "ms below range clamps to 10", 120.0, 0.0f, 1.0f, 2.0f, 0.01 },
        { "ms above range clamps to 200", 120.0, 0.0f, 1.0f, 900.0f, 0.2 },
        { "ms mode ignores tempo", 60.0, 0.0f, 1.0f, 50.0f, 0.05 },
    };
    for (const auto& c : cases)
    {
        WobFilter::Settings s;
        s.amount = 100.0f;
        s.division = c.division;
        s.mode = c.mode;
        s.milliseconds = c.ms;
        s.cutoff = 8000.0f;
        const double cycle = measuredCycle (s, c.bpm, std::max (4.0 * c.expectedSeconds, 0.5));
        EXPECT_NEAR (cycle, c.expectedSeconds, 0.01 * c.expectedSeconds + 0.0004) << c.name;
    }
}

TEST (WobFilter, SweepTopFollowsCutoffVelocityAndDepth)
{
    // At its resonance (Q = 3) the low-pass lifts a sine by 9.5 dB, 5 % above it by only 8.8 dB:
    // a sine just below the top of the sweep is lifted fully, one just above it is not. A slow
    // cycle (3 s) lets the filter rest near its top.
    struct Case
    {
        float cutoff, velocity, amount;
        float expectedTopHz;
    };
    const Case cases[] = {
        { 250.0f, 0.0f, 100.0f, 150.0f },   // sweep 0.6 x 250 - 80 = 70 Hz above the 80 Hz idle
        { 1000.0f, 0.0f, 100.0f, 600.0f },  // 0.6 x cutoff - 80
        { 1000.0f, -0.5f, 100.0f, 600.0f }, // negative velocity counts as 0
        { 1000.0f, 1.0f, 100.0f, 1000.0f }, // cutoff - 80
        { 100.0f, 1.0f, 100.0f, 250.0f },   // cutoff clamps to 250
        { 1000.0f, 1.0f, 25.0f, 287.0f },   // depth 0.9 a = 0.225 of 920 Hz
    };
    for (const auto& c : cases)
    {
        WobFilter::Settings s;
        s.amount = c.amount;
        s.division = 0.0f;
        s.cutoff = c.cutoff;
        const auto liftAt = [&] (double frequency)
        {
            const auto input = sine (frequency, fs, static_cast<int> (3.0 * fs));
            const auto out = runWob (s, 20.0, c.velocity, input);
            // The filtered part only: the dry share is the same sine.
            const float a = c.amount * 0.01f;
            std::vector<float> filtered (input.size());
            for (size_t i = 0; i < input.size(); ++i)
                filtered[i] = (out.left[i] - (1.0f - a) * input[i]) / a;
            return decibels (peak (filtered, static_cast<size_t> (0.75 * fs), static_cast<size_t> (2.25 * fs)));
        };
        EXPECT_GT (liftAt (0.97 * c.expectedTopHz), 9.4) << "cutoff " << c.cutoff << " velocity " << c.velocity << " amount " << c.amount;
        EXPECT_LT (liftAt (1.05 * c.expectedTopHz), 9.0) << "cutoff " << c.cutoff << " velocity " << c.velocity << " amount " << c.amount;
    }
}

TEST (WobFilter, AmountCrossFadesFromDryToFiltered)
{
    // A 5 kHz sine against a filter that never opens past 150 Hz: what remains is the dry share.
    struct Case
    {
        float amount;
        double minDb, maxDb;
    };
    const Case cases[] = { { 100.0f, -200.0, -30.0 }, { 50.0f, -6.5, -5.5 }, { 0.01f, 0.0, 0.0 }, { 0.0f, 0.0, 0.0 } };
    const auto input = sine (5000.0, fs, 48000);
    for (const auto& c : cases)
    {
        WobFilter::Settings s;
        s.amount = c.amount;
        s.cutoff = 250.0f;
        const auto out = runWob (s, 120.0, 0.0f, input);
        const double db = decibels (rms (out.left, 4800) / rms (input, 4800));
        EXPECT_GE (db, c.minDb - 1e-9) << "amount " << c.amount;
        EXPECT_LE (db, c.maxDb + 1e-9) << "amount " << c.amount;
        EXPECT_EQ (out.left, out.right) << "both channels share the sweep";
    }
}

TEST (WobFilter, ResetRestartsTheCycle)
{
    WobFilter::Settings s;
    s.amount = 100.0f;
    s.division = 0.0f;
    s.cutoff = 8000.0f;
    const auto input = sine (6000.0, fs, 12000);

    WobFilter wob;
    wob.prepare (fs);
    auto first = input, firstRight = input;
    wob.process (first.data(), firstRight.data(), 12000, s, 120.0, 1.0f);
    auto second = input, secondRight = input;
    wob.reset();
    wob.process (second.data(), secondRight.data(), 12000, s, 120.0, 1.0f);
    EXPECT_EQ (first, second);
}
