#include "ToneMeasure.h"
#include "voice/Widener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

using namespace ThudmorDsp;

namespace
{
struct Pair
{
    std::vector<float> left, right;

    std::vector<float> sum() const { return combine (1.0f); }
    std::vector<float> difference() const { return combine (-1.0f); }

    std::vector<float> combine (float sign) const
    {
        std::vector<float> out (left.size());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = left[i] + sign * right[i];
        return out;
    }
};

Pair widen (const std::vector<float>& in, float width, float danger, double rate = 44100.0)
{
    Widener w;
    w.prepare (rate);
    Pair out;
    for (float s : in)
    {
        const auto p = w.processSample (s, Widener::widthFactor (width), danger);
        out.left.push_back (p.left);
        out.right.push_back (p.right);
    }
    return out;
}

// An input whose part above the 150 Hz split is a single click at sample 0, so every tap shows
// up as a click of its own at its delay.
std::vector<float> highBandClick (double rate, int length)
{
    const float a = std::exp (-2.0f * 3.14159265f * 150.0f / static_cast<float> (rate > 0.0 ? rate : 44100.0));
    std::vector<float> in (static_cast<size_t> (length), 1.0f / a - 1.0f);
    in[0] = 1.0f / a;
    return in;
}

// Centre of the click found in x[from, to).
double clickPosition (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0, weighted = 0.0;
    for (int i = from; i < to; ++i)
    {
        sum += x[static_cast<size_t> (i)];
        weighted += i * static_cast<double> (x[static_cast<size_t> (i)]);
    }
    return weighted / sum;
}
} // namespace

TEST (Widener, DangerTapsSitAtTheirDelays)
{
    struct Case
    {
        double rate;
        float danger, tapB, tapC;
    };
    const Case cases[] = {
        { 44100.0, 1.0f, 617.4f, 390.962f }, // 14 ms, and 0.63 of it plus 2
        { 48000.0, 0.5f, 336.5f, 213.995f },
        { 0.0, 1.0f, 617.4f, 390.962f }, // no rate given: 44100
    };
    for (const auto& c : cases)
    {
        const auto side = widen (highBandClick (c.rate, 1000), 0.0f, c.danger, c.rate).difference();
        const int b = static_cast<int> (c.tapB), cc = static_cast<int> (c.tapC);
        EXPECT_NEAR (clickPosition (side, b - 4, b + 5), c.tapB, 0.002) << "tap B, rate " << c.rate;
        EXPECT_NEAR (clickPosition (side, cc - 4, cc + 5), c.tapC, 0.002) << "tap C, rate " << c.rate;
    }

    // The swept tap starts at the middle of its 1 sample .. 2.5 ms range (and has moved up by a
    // few hundredths of a sample when the click reaches it).
    const auto swept = widen (highBandClick (44100.0, 200), 0.5f, 0.0f).difference();
    EXPECT_NEAR (clickPosition (swept, 50, 62), 1.0 + (110.25 - 1.0) / 2.0, 0.1);
}

TEST (Widener, SideCancelsInMonoAndLowsStayCentred)
{
    const auto in = ToneMeasure::noise (20000, 0.5f);
    for (float danger : { 0.0f, 0.7f, 1.0f })
    {
        const auto reference = widen (in, 0.25f, danger).sum();
        for (float width : { 0.5f, 0.8f, 1.0f })
        {
            const auto sum = widen (in, width, danger).sum();
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_NEAR (sum[i], reference[i], 1e-6f) << "width " << width << " danger " << danger << " sample " << i;
        }
        if (danger == 0.0f)
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_NEAR (reference[i], 2.0f * in[i], 1e-6f) << "mono sum is the input";
    }

    // Only the highs are delayed: a 40 Hz tone keeps its side far below that of a 2 kHz tone.
    const auto sideToMidDb = [] (double frequency, float width, float danger)
    {
        const auto p = widen (ToneMeasure::sine (frequency, 44100.0, 44100), width, danger);
        return ToneMeasure::toDb (ToneMeasure::rms (p.difference(), 4410) / ToneMeasure::rms (p.sum(), 4410));
    };
    for (float danger : { 0.0f, 1.0f })
        EXPECT_LT (sideToMidDb (40.0, 0.5f, danger), sideToMidDb (2000.0, 0.5f, danger) - 10.0) << "danger " << danger;
    EXPECT_LT (sideToMidDb (40.0, 0.5f, 0.0f), -25.0);
}

TEST (Widener, WidthSetsTheSweptTapLevel)
{
    const auto in = ToneMeasure::sine (1000.0, 44100.0, 44100);
    const double full = ToneMeasure::rms (widen (in, 0.5f, 0.0f).difference());
    struct Case
    {
        float width;
        double expectedDb;
    };
    // The swept tap scales with the square of the width factor, which peaks at width 0.5.
    const Case cases[] = { { 0.25f, -12.04 }, { 0.75f, -6.2 }, { 1.0f, -15.92 } };
    for (const auto& c : cases)
        EXPECT_NEAR (ToneMeasure::toDb (ToneMeasure::rms (widen (in, c.width, 0.0f).difference()) / full), c.expectedDb, 0.01) << c.width;

    // Off at width 0 and danger 0: both sides are the input itself.
    const auto p = widen (in, 0.0f, 0.0f);
    EXPECT_EQ (p.left, in);
    EXPECT_EQ (p.right, in);
}

TEST (UnisonSide, FullWidthSpreadsEighteenCentsAtFullLevelAboveTheLows)
{
    struct SpreadCase
    {
        float width;
        float outerCents;
    };
    for (const auto& c : { SpreadCase{ 0.5f, 3.0f }, SpreadCase{ 0.75f, 10.5f }, SpreadCase{ 1.0f, 18.0f } })
    {
        const float expected[] = { -c.outerCents, -c.outerCents / 2.0f, c.outerCents / 2.0f, c.outerCents };
        for (int i = 0; i < UnisonSide::numOscillators; ++i)
            EXPECT_NEAR (1200.0 * std::log2 (UnisonSide::frequencyRatio (c.width, i)), expected[i], 1e-3) << "width " << c.width << " oscillator " << i;
    }
    EXPECT_FALSE (UnisonSide::isActive (0.5f));
    EXPECT_TRUE (UnisonSide::isActive (0.51f));

    // Outer oscillators in opposite phase, inner ones silent: side = 0.32 x 0.67 x 2 x sine at
    // full width, through the 150 Hz high-pass.
    const double fs = 44100.0;
    const auto level = [fs] (float width, double frequency)
    {
        UnisonSide side;
        side.setCoefficient (std::exp (-2.0f * 3.14159265f * 150.0f / 44100.0f));
        const auto o = ToneMeasure::sine (frequency, fs, 44100);
        std::vector<float> out;
        for (float x : o)
        {
            const float osc[] = { x, 0.0f, 0.0f, -x };
            out.push_back (side.processSample (1.0f, width, osc));
        }
        return ToneMeasure::toDb (ToneMeasure::amplitudeAt (out, frequency, fs, 4410));
    };
    const double full = ToneMeasure::toDb (0.32 * 0.67 * 2.0);
    EXPECT_NEAR (level (1.0f, 2000.0), full, 0.2);
    EXPECT_NEAR (level (0.75f, 2000.0), full + ToneMeasure::toDb (0.65 * 0.25 + 0.35 * 0.5), 0.2);
    EXPECT_NEAR (level (1.0f, 40.0), full + ToneMeasure::toDb (40.0 / std::hypot (40.0, 150.0)), 0.3) << "one-pole high-pass";
}

TEST (Widener, RunGivesTheBitsOfOneSampleAtATime)
{
    // Runs of every length class, in place as the voice calls it, against processSample: the
    // width factor (0 takes the path that leaves the sweep alone) and the danger amount move
    // between runs, a reset falls in the middle, and the input ends in silence and then a value
    // beyond the bound.
    constexpr int n = 1400;
    std::vector<float> input (n);
    for (int i = 0; i < n; ++i)
        input[static_cast<size_t> (i)] = i < 1000 ? 0.6f * std::sin (0.05f * static_cast<float> (i)) + 0.3f * std::sin (0.71f * static_cast<float> (i)) : 0.0f;
    input[n - 100] = 3.0e37f;
    const int runLengths[] = { 1, 3, 4, 5, 64, 65, 130, 7, 2, 200 };
    const float widthFactors[] = { 0.4f, 0.0f, 1.0f, 0.7f };
    const float dangers[] = { 0.5f, 1.0f, 0.0f };
    Widener single, run;
    single.prepare (48000.0);
    run.prepare (48000.0);
    std::vector<float> expectedLeft, expectedRight, left (input), right (static_cast<size_t> (n), 0.0f);
    int at = 0;
    for (int r = 0; at < n; ++r)
    {
        const int length = std::min (runLengths[r % 10], n - at);
        const float wf = widthFactors[r % 4];
        const float danger = dangers[r % 3];
        if (r == 9)
        {
            single.reset();
            run.reset();
        }
        for (int i = at; i < at + length; ++i)
        {
            const auto pair = single.processSample (input[static_cast<size_t> (i)], wf, danger);
            expectedLeft.push_back (pair.left);
            expectedRight.push_back (pair.right);
        }
        run.processRun (left.data() + at, left.data() + at, right.data() + at, length, wf, danger);
        at += length;
    }
    for (size_t i = 0; i < expectedLeft.size(); ++i)
    {
        ASSERT_EQ (std::memcmp (&left[i], &expectedLeft[i], sizeof (float)), 0) << "sample " << i << ": " << left[i] << " instead of " << expectedLeft[i];
        ASSERT_EQ (std::memcmp (&right[i], &expectedRight[i], sizeof (float)), 0) << "sample " << i << ": " << right[i] << " instead of " << expectedRight[i];
    }
}

TEST (UnisonSide, FourLaneOscillatorsAndRunGiveTheBitsOfFourOscillatorsOneSampleAtATime)
{
    // The side as four SubOscillators at the detune ratios would give it, one sample at a time,
    // against process and against processRun in runs of every length class: the width, the
    // waveform, skew and fold move between runs, the frequency glides and holds, the phases
    // restart (a note start) and the rate changes.
    constexpr int n = 1500;
    std::vector<float> frequencies (n), levels (n), skews (n), folds (n);
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<size_t> (i);
        frequencies[k] = i < 400 ? 55.0f : i < 800 ? 55.0f + 0.7f * static_cast<float> (i - 400)
                                                   : 1500.0f;
        levels[k] = 0.8f * std::exp (-0.001f * static_cast<float> (i));
        skews[k] = i < 600 ? 0.0f : i < 1000 ? -0.5f + 0.001f * static_cast<float> (i - 600)
                                             : 0.7f;
        folds[k] = i < 1200 ? 0.0f : 0.5f;
    }
    // Last, frequencies equal but for their sign, then not a number.
    const float ends[] = { 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 55.0f };
    std::copy (std::begin (ends), std::end (ends), frequencies.end() - std::size (ends));
    const int runLengths[] = { 1, 3, 4, 5, 64, 65, 130, 7, 2, 200 };
    const float widths[] = { 1.0f, 0.6f, 0.8f };
    const float coefficient = std::exp (-2.0f * 3.14159265f * 150.0f / 48000.0f);
    for (int waveform = 0; waveform < 4; ++waveform)
    {
        SubOscillator oscillators[UnisonSide::numOscillators];
        UnisonSide reference, single, run;
        for (auto* side : { &reference, &single, &run })
        {
            side->prepare (48000.0);
            side->setCoefficient (coefficient);
        }
        const auto restart = [&] (double rate)
        {
            for (int j = 0; j < UnisonSide::numOscillators; ++j)
            {
                oscillators[j].prepare (rate);
                oscillators[j].setPhase (UnisonSide::startPhases[j]);
            }
            for (auto* side : { &reference, &single, &run })
            {
                side->prepare (rate);
                side->setCoefficient (coefficient);
            }
        };
        restart (48000.0);
        std::vector<float> expected, got, runLeft (static_cast<size_t> (n), 0.25f), runRight (static_cast<size_t> (n), -0.25f);
        int at = 0;
        for (int r = 0; at < n; ++r)
        {
            const int length = std::min (runLengths[r % 10], n - at);
            const float width = widths[r % 3];
            if (r == 7)
                restart (44100.0);
            if (r == 12)
                for (auto* side : { &reference, &single, &run })
                {
                    side->reset();
                    side->resetPhases();
                }
            if (r == 12)
                for (int j = 0; j < UnisonSide::numOscillators; ++j)
                    oscillators[j].setPhase (UnisonSide::startPhases[j]);
            for (int i = at; i < at + length; ++i)
            {
                const auto k = static_cast<size_t> (i);
                float outputs[UnisonSide::numOscillators];
                for (int j = 0; j < UnisonSide::numOscillators; ++j)
                {
                    oscillators[j].setWaveform (waveform);
                    oscillators[j].setSkew (skews[k]);
                    oscillators[j].setFold (folds[k]);
                    oscillators[j].setFrequency (frequencies[k] * UnisonSide::frequencyRatio (width, j));
                    outputs[j] = oscillators[j].process();
                }
                expected.push_back (reference.processSample (levels[k], width, outputs));
                got.push_back (single.process (levels[k], width, waveform, skews[k], folds[k], frequencies[k]));
            }
            run.processRun (runLeft.data() + at, runRight.data() + at, levels.data() + at, frequencies.data() + at, skews.data() + at, folds.data() + at, length, width, waveform);
            at += length;
        }
        for (size_t i = 0; i < expected.size(); ++i)
        {
            ASSERT_EQ (std::memcmp (&got[i], &expected[i], sizeof (float)), 0) << "waveform " << waveform << " sample " << i << ": " << got[i] << " instead of " << expected[i];
            const float left = 0.25f + expected[i], right = -0.25f - expected[i];
            ASSERT_EQ (std::memcmp (&runLeft[i], &left, sizeof (float)), 0) << "waveform " << waveform << " sample " << i;
            ASSERT_EQ (std::memcmp (&runRight[i], &right, sizeof (float)), 0) << "waveform " << waveform << " sample " << i;
        }
    }
}
