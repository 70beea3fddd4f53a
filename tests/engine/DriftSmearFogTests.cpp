#include "EffectTestSignals.h"
#include "effects/Drift.h"
#include "effects/Fog.h"
#include "effects/Smear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace ThudmorDsp;
using namespace EffectTestSignals;

namespace
{
// What an in-place stereo effect adds to a mono input, left channel.
template <typename Process>
std::vector<float> wetOf (const std::vector<float>& input, Process&& process)
{
    std::vector<float> wet (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        float l = input[i], r = input[i];
        process (l, r);
        wet[i] = l - input[i];
    }
    return wet;
}
} // namespace

TEST (Drift, SpeedAndDelayStayAroundTheNominal100ms)
{
    // Over a minute of blocks with the rate wander running, the head's speed stays within
    // +-18 cents and the correction keeps it within about 30 samples of 100 ms.
    struct Case
    {
        double sampleRate;
        float amount;
        int block;
    };
    const Case cases[] = { { 44100.0, 1.0f, 512 }, { 48000.0, 0.5f, 64 }, { 96000.0, 4.0f, 1024 }, { 44100.0, 1.0f, 1 } };
    const float maxRatio = std::exp2 (18.0f / 1200.0f);
    const float minRatio = std::exp2 (-18.0f / 1200.0f);
    for (const auto& c : cases)
    {
        Drift drift;
        drift.prepare (c.sampleRate);
        const float nominal = static_cast<float> (0.1 * c.sampleRate);
        const int total = static_cast<int> ((c.block == 1 ? 5.0 : 60.0) * c.sampleRate);
        float lowest = 10.0f, highest = 0.0f, worstOffset = 0.0f;
        float minRate = 1.0f, maxRate = 0.0f;
        for (int start = 0; start < total; start += c.block)
        {
            drift.wanderRate (c.block);
            minRate = std::min (minRate, drift.getFirstLfoRate());
            maxRate = std::max (maxRate, drift.getFirstLfoRate());
            for (int i = 0; i < c.block; ++i)
            {
                float l = 0.1f, r = -0.05f;
                drift.process (l, r, c.amount, c.sampleRate);
                lowest = std::min (lowest, drift.getSpeedRatio());
                highest = std::max (highest, drift.getSpeedRatio());
                if (start > static_cast<int> (c.sampleRate)) // past the first settling second
                    worstOffset = std::max (worstOffset, std::abs (drift.getCurrentDelay() - nominal));
            }
        }
        EXPECT_LE (highest, maxRatio) << c.sampleRate << " Hz, amount " << c.amount;
        EXPECT_GE (lowest, minRatio) << c.sampleRate << " Hz, amount " << c.amount;
        EXPECT_LT (worstOffset, 31.0f) << c.sampleRate << " Hz, amount " << c.amount;
        EXPECT_GE (minRate, 0.04944272f);
        EXPECT_LE (maxRate, 0.07416408f);
    }
}

TEST (Drift, CombActsAboveTheBassAndLeavesItsOwnSilence)
{
    const double fs = 48000.0;
    // Both branches are high-passed at 90 Hz, so the comb hardly touches a 40 Hz fundamental.
    struct Case
    {
        double frequency;
        double minDb, maxDb;
    };
    const Case cases[] = { { 40.0, -200.0, -12.0 }, { 400.0, -10.0, 6.5 } };
    for (const auto& c : cases)
    {
        Drift drift;
        drift.prepare (fs);
        const auto input = sine (c.frequency, fs, static_cast<int> (3.0 * fs), 0.5f);
        const auto wet = wetOf (input, [&] (float& l, float& r)
                                { drift.process (l, r, 1.0f, fs); });
        const double level = decibels (rms (wet, static_cast<size_t> (fs)) / rms (input, static_cast<size_t> (fs)));
        EXPECT_GT (level, c.minDb) << c.frequency << " Hz";
        EXPECT_LT (level, c.maxDb) << c.frequency << " Hz";
    }

    // With zero input after a note, the level follower falls below 1e-7 so the engine can stop
    // calling it.
    Drift drift;
    drift.prepare (fs);
    const auto note = sine (400.0, fs, static_cast<int> (0.5 * fs), 0.5f);
    wetOf (note, [&] (float& l, float& r)
           { drift.process (l, r, 1.0f, fs); });
    EXPECT_TRUE (drift.isPrimed());
    EXPECT_GT (drift.getLevel(), 0.01f);
    const std::vector<float> silence (static_cast<size_t> (4.0 * fs), 0.0f);
    wetOf (silence, [&] (float& l, float& r)
           { drift.process (l, r, 1.0f, fs); });
    EXPECT_LE (drift.getLevel(), 1e-7f);
    drift.reset();
    EXPECT_FALSE (drift.isPrimed());
}

TEST (Drift, ARunGivesWhatSampleBySampleGives)
{
    // A run keeps the head in a local copy: it must come out, and leave the effect, exactly as
    // the same samples one call at a time, with amounts that move (a ramp, a dip to nothing that
    // ends the control segment) or one amount for all, over runs of many lengths.
    const double fs = 48000.0;
    const auto input = sine (170.0, fs, 30000, 0.6f);
    std::vector<float> amounts (input.size());
    for (size_t i = 0; i < amounts.size(); ++i)
        amounts[i] = i % 5000 < 40 ? 0.0f : 0.2f + 0.8f * static_cast<float> (i) / static_cast<float> (amounts.size());
    for (const bool perSampleAmounts : { true, false })
    {
        SCOPED_TRACE (perSampleAmounts ? "an amount per sample" : "one amount");
        Drift byRun, bySample;
        byRun.prepare (fs);
        bySample.prepare (fs);
        auto left = input, right = input;
        for (auto& x : right)
            x *= -0.5f;
        auto sampleLeft = left, sampleRight = right;
        size_t start = 0;
        for (int length = 1; start < input.size(); length = (length * 7) % 601 + 1)
        {
            const auto n = std::min (static_cast<size_t> (length), input.size() - start);
            byRun.wanderRate (static_cast<int> (n));
            bySample.wanderRate (static_cast<int> (n));
            byRun.processRun (left.data() + start, right.data() + start, perSampleAmounts ? amounts.data() + start : nullptr, 0.7f, static_cast<int> (n), fs);
            for (size_t i = start; i < start + n; ++i)
                bySample.process (sampleLeft[i], sampleRight[i], perSampleAmounts ? amounts[i] : 0.7f, fs);
            start += n;
        }
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_TRUE (left[i] == sampleLeft[i] && right[i] == sampleRight[i]) << "sample " << i;
        EXPECT_NE (left[21234], input[21234]) << "the drift must act";
        EXPECT_EQ (byRun.getLevel(), bySample.getLevel());
        EXPECT_EQ (byRun.getCurrentDelay(), bySample.getCurrentDelay());
        EXPECT_EQ (byRun.getSpeedRatio(), bySample.getSpeedRatio());
    }
}

TEST (Smear, TapsSitAtTheAmountsDelayAndFollowARateChange)
{
    // At a = 1 the taps read at 6 ms and 10.38 ms times the modulation factor, so a click comes
    // back first after 6 ms x factor, in samples of whatever rate the engine runs at. At the start
    // the factor is 1 + 0.4 a x 0.2084 (the second LFO starts at 0.37 of its cycle).
    struct Case
    {
        double preparedRate, runningRate;
        float amount;
        double expectedMs;
    };
    const Case cases[] = {
        { 44100.0, 44100.0, 1.0f, 6.0 },
        { 48000.0, 48000.0, 0.0001f, 1.5 },
        { 48000.0, 48000.0, 0.5f, 3.75 },
        { 44100.0, 96000.0, 1.0f, 6.0 }, // re-prepares for 96 kHz on the first call
        { 44100.0, 44100.5, 1.0f, 6.0 }, // within 1 Hz: keeps the prepared rate
    };
    for (const auto& c : cases)
    {
        Smear smear;
        smear.prepare (c.preparedRate);
        smear.setUpdateInterval (512);
        std::vector<float> click (static_cast<size_t> (0.02 * c.runningRate), 0.0f);
        click[0] = 1.0f;
        const auto wet = wetOf (click, [&] (float& l, float& r)
                                { smear.process (l, r, c.amount, c.runningRate); });
        size_t first = 0;
        while (first < wet.size() && std::abs (wet[first]) < 1e-4f * c.amount)
            ++first;
        const double effectiveRate = std::abs (c.runningRate - c.preparedRate) > 1.0 ? c.runningRate : c.preparedRate;
        const double factor = 1.0 + 0.4 * c.amount * 0.2084;
        const double expected = c.expectedMs * 0.001 * effectiveRate * factor;
        EXPECT_NEAR (static_cast<double> (first), expected, 1.0 + 0.01 * expected) << c.preparedRate << " -> " << c.runningRate << " amount " << c.amount;
        EXPECT_DOUBLE_EQ (smear.getSampleRate(), effectiveRate);
    }
}

TEST (Smear, FeedbackRingsOutAndResetSilencesIt)
{
    const double fs = 48000.0;
    Smear smear;
    smear.prepare (fs);
    const auto note = sine (220.0, fs, static_cast<int> (0.5 * fs), 0.5f);
    const auto wet = wetOf (note, [&] (float& l, float& r)
                            { smear.process (l, r, 1.0f, fs); });
    const double wetDb = decibels (rms (wet, 2400) / rms (note, 2400));
    EXPECT_GT (wetDb, -12.0);
    EXPECT_LT (wetDb, 12.0);

    const std::vector<float> silence (static_cast<size_t> (2.0 * fs), 0.0f);
    const auto tail = wetOf (silence, [&] (float& l, float& r)
                             { smear.process (l, r, 1.0f, fs); });
    EXPECT_GT (peak (tail, 0, 480), 0.01f) << "the taps and feedback ring on after the input stops";
    EXPECT_LT (peak (tail, static_cast<size_t> (1.0 * fs)), 1e-6f) << "the feedback decays";

    wetOf (note, [&] (float& l, float& r)
           { smear.process (l, r, 1.0f, fs); });
    smear.reset();
    const auto afterReset = wetOf (silence, [&] (float& l, float& r)
                                   { smear.process (l, r, 1.0f, fs); });
    EXPECT_EQ (peak (afterReset), 0.0f);
}

TEST (Smear, ARunGivesWhatSampleBySampleGives)
{
    // A run reads both taps for a stretch at once before writing it: it must give the bits of the
    // same samples one call at a time at every rate (at 22.05 kHz and small amounts the shorter
    // tap is only about 15 samples back), with amounts that move, dip below the threshold (such
    // samples leave everything as it was) and jump, the walk's interval set anew per run, and a
    // run at a rate that re-prepares.
    struct Case
    {
        double preparedRate, runningRate;
    };
    const Case cases[] = { { 22050.0, 22050.0 }, { 44100.0, 44100.0 }, { 48000.0, 48000.0 }, { 96000.0, 96000.0 }, { 192000.0, 192000.0 }, { 8000.0, 8000.0 }, { 44100.0, 48000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.preparedRate) + " -> " + std::to_string (c.runningRate) + " Hz");
        const auto total = static_cast<size_t> (0.4 * c.runningRate);
        const auto input = sine (170.0, c.runningRate, static_cast<int> (total), 0.6f);
        std::vector<float> amounts (total);
        for (size_t i = 0; i < total; ++i)
        {
            const size_t phase = i % 3000;
            amounts[i] = phase < 25 ? 0.0f : phase < 30        ? 1e-7f
                                         : phase < 1500        ? static_cast<float> (phase) / 1500.0f
                                         : (i / 3000) % 2 == 0 ? 1.0f
                                                               : 0.0002f;
        }
        Smear byRun, bySample;
        byRun.prepare (c.preparedRate);
        bySample.prepare (c.preparedRate);
        auto left = input, right = input;
        for (auto& x : right)
            x *= -0.3f;
        auto sampleLeft = left, sampleRight = right;
        size_t start = 0;
        for (int length = 1; start < total; length = (length * 7) % 301 + 1)
        {
            const auto n = std::min (static_cast<size_t> (length), total - start);
            byRun.setUpdateInterval (static_cast<int> (n));
            bySample.setUpdateInterval (static_cast<int> (n));
            byRun.processRun (left.data() + start, right.data() + start, amounts.data() + start, static_cast<int> (n), c.runningRate);
            for (size_t i = start; i < start + n; ++i)
                bySample.process (sampleLeft[i], sampleRight[i], amounts[i], c.runningRate);
            start += n;
        }
        for (size_t i = 0; i < total; ++i)
            ASSERT_TRUE (left[i] == sampleLeft[i] && right[i] == sampleRight[i]) << "sample " << i;
        EXPECT_NE (left[total - 100], input[total - 100]) << "the smear must act";
        EXPECT_DOUBLE_EQ (byRun.getSampleRate(), bySample.getSampleRate());
    }
}

namespace
{
struct FogRun
{
    std::vector<float> left, right;
};

// Fog with zero input for the given time; a note starts at noteAt seconds (negative: none).
FogRun runFog (Fog& fog, double fs, double seconds, double noteAt, float amount = 1.0f, double startTime = 0.0)
{
    FogRun run{ std::vector<float> (static_cast<size_t> (seconds * fs)), std::vector<float> (static_cast<size_t> (seconds * fs)) };
    const auto noteSample = noteAt >= 0.0 ? static_cast<size_t> (noteAt * fs) : run.left.size();
    for (size_t i = 0; i < run.left.size(); ++i)
    {
        if (i == noteSample)
            fog.noteStarted();
        float l = 0.0f, r = 0.0f;
        fog.process (l, r, amount, fs, startTime + static_cast<double> (i) / fs);
        run.left[i] = l;
        run.right[i] = r;
    }
    return run;
}

double windowRms (const std::vector<float>& v, double fs, double fromSeconds, double toSeconds)
{
    return rms (v, static_cast<size_t> (fromSeconds * fs), static_cast<size_t> (toSeconds * fs));
}

// Share of the signal's energy below 300 Hz, in dB.
double lowShareDb (const std::vector<float>& v, double fs, double fromSeconds, double toSeconds)
{
    Biquad low;
    low.prepare (fs);
    low.setLowPass (300.0f);
    std::vector<float> filtered (v.size());
    for (size_t i = 0; i < v.size(); ++i)
        filtered[i] = low.processSample (v[i]);
    return decibels (windowRms (filtered, fs, fromSeconds, toSeconds) / windowRms (v, fs, fromSeconds, toSeconds));
}
} // namespace

TEST (Fog, ARunGivesWhatSampleBySampleGives)
{
    // A run draws the noise and its control for a stretch first and filters and mixes it after:
    // the bits of the same samples one call at a time (-0 inputs included, which a sample
    // without noise must leave as they are), over runs of many lengths, note starts between
    // runs (the swell, the thinning restarting its designs), amounts that ramp and dip below the
    // threshold (which zeroes the envelopes, so the fog is silent until the next start: stretches
    // with and without noise), and a rate that re-prepares; the time comes back one step per
    // sample further on.
    struct Case
    {
        double preparedRate, runningRate;
    };
    const Case cases[] = { { 48000.0, 48000.0 }, { 22050.0, 22050.0 }, { 192000.0, 192000.0 }, { 44100.0, 48000.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.preparedRate) + " -> " + std::to_string (c.runningRate) + " Hz");
        const double fs = c.runningRate;
        const auto total = static_cast<size_t> (12.0 * fs);
        std::vector<float> amounts (total);
        for (size_t i = 0; i < total; ++i)
        {
            const size_t phase = i % 40000;
            amounts[i] = phase < 30 ? 0.0f : phase < 20000 ? 0.1f + 0.9f * static_cast<float> (phase) / 20000.0f
                                                           : 0.6f;
        }
        // Note starts at 0.1 s and 0.2 s, then after the swell is over (at 2 s) and at 9 s.
        const size_t starts[] = { static_cast<size_t> (0.1 * fs), static_cast<size_t> (0.2 * fs), static_cast<size_t> (2.0 * fs), static_cast<size_t> (9.0 * fs) };
        Fog byRun, bySample;
        byRun.prepare (c.preparedRate);
        bySample.prepare (c.preparedRate);
        std::vector<float> left (total), right (total);
        for (size_t i = 0; i < total; ++i)
        {
            left[i] = i % 3 == 0 ? -0.0f : 0.25f * static_cast<float> (i % 7);
            right[i] = -left[i];
        }
        const auto input = left;
        auto sampleLeft = left, sampleRight = right;
        double runTime = 0.5, sampleTime = 0.5;
        size_t start = 0, nextStart = 0;
        for (int length = 1; start < total; length = (length * 7) % 301 + 1)
        {
            auto n = std::min (static_cast<size_t> (length), total - start);
            if (nextStart < std::size (starts) && start + n > starts[nextStart])
                n = starts[nextStart] - start;
            if (nextStart < std::size (starts) && start == starts[nextStart])
            {
                byRun.noteStarted();
                bySample.noteStarted();
                ++nextStart;
            }
            if (n == 0)
                continue;
            byRun.processRun (left.data() + start, right.data() + start, amounts.data() + start, static_cast<int> (n), fs, runTime);
            for (size_t i = start; i < start + n; ++i)
            {
                bySample.process (sampleLeft[i], sampleRight[i], amounts[i], fs, sampleTime);
                sampleTime += 1.0 / fs;
            }
            start += n;
        }
        for (size_t i = 0; i < total; ++i)
            ASSERT_TRUE (std::memcmp (&left[i], &sampleLeft[i], sizeof (float)) == 0 && std::memcmp (&right[i], &sampleRight[i], sizeof (float)) == 0) << "sample " << i;
        EXPECT_EQ (runTime, sampleTime);
        EXPECT_EQ (byRun.getNoteEnvelope(), bySample.getNoteEnvelope());
        EXPECT_EQ (byRun.getAgeEnvelope(), bySample.getAgeEnvelope());
        EXPECT_NE (left[starts[2] + 1000], input[starts[2] + 1000]) << "the fog must sound";
    }
}

TEST (Fog, SilentUntilANoteStarts)
{
    const double fs = 48000.0;
    Fog fog;
    fog.prepare (fs);
    const auto run = runFog (fog, fs, 3.0, -1.0);
    EXPECT_EQ (peak (run.left), 0.0f);
    EXPECT_EQ (peak (run.right), 0.0f);
}

TEST (Fog, SwellsForOneAndAHalfSecondsThenFadesAndThins)
{
    const double fs = 48000.0;
    Fog fog;
    fog.prepare (fs);
    const auto run = runFog (fog, fs, 10.0, 0.0);

    const double at0_5 = windowRms (run.left, fs, 0.4, 0.6);
    const double at1_4 = windowRms (run.left, fs, 1.3, 1.5);
    const double at3 = windowRms (run.left, fs, 2.9, 3.1);
    const double at9 = windowRms (run.left, fs, 8.9, 9.1);
    EXPECT_GT (decibels (at1_4 / at0_5), 3.0) << "rises during the first 1.5 s";
    EXPECT_LT (at3, at1_4) << "falls after 1.5 s";
    EXPECT_LT (decibels (at9 / at1_4), -6.0) << "fades with a 6 s time constant";
    EXPECT_GT (at9, 0.0) << "still audible after 9 s";

    // The rising high-pass takes the low end away as the note ages (120 Hz towards 2.6 kHz); it
    // is mixed in by the thinning amount, so some unfiltered noise always remains.
    const double early = lowShareDb (run.left, fs, 0.5, 1.5);
    const double late = lowShareDb (run.left, fs, 7.0, 9.0);
    EXPECT_LT (late, early - 4.5) << "early " << early << " dB, late " << late << " dB";

    // The stereo noise is decorrelated.
    EXPECT_NE (run.left, run.right);
    EXPECT_GT (peak (run.right), 0.0f);
}

TEST (Fog, StereoSpreadWidensAsTheNoteAges)
{
    // Early on the two noise channels come out as they are; as the note ages the side grows
    // (x 1 + 0.38e) and the mid shrinks (x 1 - 0.12e): about +3 dB of side over mid near e = 1.
    const double fs = 48000.0;
    Fog fog;
    fog.prepare (fs);
    const auto run = runFog (fog, fs, 9.0, 0.0);
    const auto sideOverMidDb = [&] (double from, double to)
    {
        std::vector<float> mid (run.left.size()), side (run.left.size());
        for (size_t i = 0; i < mid.size(); ++i)
        {
            mid[i] = 0.5f * (run.left[i] + run.right[i]);
            side[i] = 0.5f * (run.left[i] - run.right[i]);
        }
        return decibels (windowRms (side, fs, from, to) / windowRms (mid, fs, from, to));
    };
    const double early = sideOverMidDb (0.3, 1.2);
    const double late = sideOverMidDb (7.0, 9.0);
    EXPECT_NEAR (early, 0.0, 1.0) << "independent channels before the thinning starts";
    EXPECT_GT (late - early, 2.0) << "early " << early << " dB, late " << late << " dB";
    EXPECT_LT (late - early, 4.5) << "early " << early << " dB, late " << late << " dB";
}

TEST (Fog, NewNoteSwellsAgainFromTheCurrentLevel)
{
    const double fs = 48000.0;
    Fog fog;
    fog.prepare (fs);
    const auto first = runFog (fog, fs, 6.0, 0.0);
    const auto second = runFog (fog, fs, 1.5, 0.0, 1.0f, 6.0);
    const double before = windowRms (first.left, fs, 5.8, 6.0);
    const double after = windowRms (second.left, fs, 1.2, 1.4);
    EXPECT_GT (decibels (after / before), 2.0);
    EXPECT_EQ (fog.getAgeEnvelope() < 0.05f, true) << "the thinning starts over";
}

TEST (Fog, AmountZeroStopsAtOnceAndARateChangeRestarts)
{
    const double fs = 48000.0;
    Fog fog;
    fog.prepare (fs);
    runFog (fog, fs, 1.0, 0.0);
    const auto off = runFog (fog, fs, 0.1, -1.0, 0.0f, 1.0);
    EXPECT_EQ (peak (off.left), 0.0f) << "no wet signal once the amount is 0";
    EXPECT_EQ (fog.getNoteEnvelope(), 0.0f);

    // A different engine rate re-prepares Fog, which forgets the last note start.
    runFog (fog, fs, 0.5, 0.0, 1.0f, 2.0);
    EXPECT_GT (fog.getNoteEnvelope(), 0.0f);
    const auto moved = runFog (fog, 44100.0, 0.5, -1.0, 1.0f, 2.5);
    EXPECT_DOUBLE_EQ (fog.getSampleRate(), 44100.0);
    EXPECT_EQ (peak (moved.left), 0.0f);
}
