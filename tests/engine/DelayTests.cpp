/*
 * Renders impulses, tones and noise through the DUB, slap and diffusion delays and checks echo
 * times, levels, feedback, note ducking and stage depth against computed values. The effects work
 * in place, so the tests keep a copy of the dry input and subtract it from the output to get the
 * wet part. An effect must be prepared before it processes, and it carries its state from block to
 * block, so a fresh one is used for a new setting. The last two tests ask for exact equality
 * instead of a tolerance: wrapped line reads against the line's own read, and long blocks against
 * blocks of one sample.
 */
#include "TimeEffectsTestSupport.h"
#include "effects/DiffusionDelay.h"
#include "effects/DubDelay.h"
#include "effects/SlapDelay.h"
#include "effects/TimeEffectHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace ThudmorDsp;
using namespace TimeEffectsTest;

namespace
{
constexpr double rate = 48000.0;

// Rounds to the nearest sample instead of truncating, so a product that lands just below a whole
// number does not lose one: 0.0625 s at 48 kHz is 3000 samples.
size_t samplesFor (double seconds, double sampleRate = rate) { return static_cast<size_t> (std::lround (seconds * sampleRate)); }

// Filled by position in the tests, so the order amount, tempo, feedback, bpm matters. The defaults
// give one 1/8 echo, 0.25 s after the input.
struct DubSettings
{
    float amount = 100.0f, tempo = 1.0f, feedback = 0.0f;
    double bpm = 120.0;
};

// Renders an impulse through a DUB delay after enough silence for the delay time to settle and
// returns the wet left signal, starting at the impulse.
std::vector<float> dubImpulseResponse (const DubSettings& s, double seconds, double sampleRate = rate)
{
    DubDelay dub;
    dub.prepare (sampleRate);
    const size_t settle = samplesFor (0.05, sampleRate);
    StereoBuffer buffer (settle + samplesFor (seconds, sampleRate));
    buffer.left[settle] = 1.0f;
    // Must be copied before rendering, because the delay adds its echo into the same buffer.
    const auto dry = buffer.left;
    render (buffer, [&] (float* l, float* r, int n, int)
            { dub.process (l, r, n, s.amount, s.tempo, s.feedback, s.bpm, nullptr, 0); });
    auto wet = difference (buffer.left, dry);
    // Cutting off the settling time puts the impulse at index 0, so an index in the result divided
    // by the sample rate is the echo time itself.
    return { wet.begin() + static_cast<long> (settle), wet.end() };
}
} // namespace

TEST (DubDelay, EchoArrivesOneDivisionOfTheTempoLater)
{
    struct Case
    {
        double bpm;
        float tempoControl;
        double expectedSeconds;
        const char* what;
    };
    // A quarter note lasts 60 / BPM seconds after the tempo is limited to 20..300, and the
    // division scales it. 500 BPM counts as 300, so 1/4 is 0.2 s; a 1/16T at 120 BPM is a sixth of
    // 0.5 s, about 83 ms.
    const Case cases[] = {
        { 120.0, 1.0f, 0.25, "1/8 at 120 BPM" },
        { 20.0, 0.0f, 3.0, "1/4 at 20 BPM" },
        { 10.0, 0.0f, 3.0, "10 BPM counts as 20" },
        { 0.0, 1.0f, 0.25, "no tempo counts as 120" },
        { 500.0, 0.0f, 0.2, "500 BPM counts as 300" },
        { 120.0, 5.0f, 0.5 / 6.0, "control 5 is 1/16T" },
        { 120.0, 6.0f, 0.5, "control 6 is read x 0.05 and rounds to 1/4" },
        { 120.0, 100.0f, 0.5 / 6.0, "control 100 is 1/16T" },
        { 120.0, 60.0f, 0.0625, "control 60 is 1/32" },
        { 120.0, 80.0f, 0.5 / 3.0, "control 80 is 1/8T" },
    };
    for (const auto& c : cases)
    {
        const auto wet = dubImpulseResponse ({ 100.0f, c.tempoControl, 0.0f, c.bpm }, c.expectedSeconds + 0.2);
        // The search skips the first 10 ms so that nothing next to the impulse can pass for the
        // echo. The shortest delay in the table is 62.5 ms, so no expected echo is skipped.
        const double echoSeconds = static_cast<double> (indexOfPeak (wet, samplesFor (0.01), wet.size())) / rate;
        // The tape wobble moves the read by at most 0.35 ms.
        EXPECT_NEAR (echoSeconds, c.expectedSeconds, 0.0005) << c.what;
    }
}

TEST (DubDelay, DivisionControlRoundsHalvesToEven)
{
    // Controls up to 5 name the division directly, and larger ones are scaled by 0.05 first. That
    // is why 5 gives index 5 but 5.4 gives 0.27, which rounds to 0. Results outside 0..5 are held
    // at the ends.
    struct Case
    {
        float control;
        int index;
    };
    // 10 x 0.05 = 0.5 -> 0, 50 x 0.05 = 2.5 -> 2, 70 x 0.05 = 3.5 -> 4.
    const Case cases[] = { { -3.0f, 0 }, { 2.0f, 2 }, { 5.0f, 5 }, { 5.4f, 0 }, { 10.0f, 0 }, { 30.0f, 2 }, { 50.0f, 2 }, { 70.0f, 4 }, { 99.0f, 5 }, { 1000.0f, 5 } };
    for (const auto& c : cases)
        EXPECT_EQ (DubDelay::divisionIndex (c.control), c.index) << c.control;
}

TEST (DubDelay, FeedbackZeroGivesExactlyOneEcho)
{
    struct Case
    {
        float feedback;
        bool secondEcho;
    };
    for (const auto& c : { Case{ 0.0f, false }, Case{ 50.0f, true } })
    {
        const auto wet = dubImpulseResponse ({ 100.0f, 1.0f, c.feedback, 120.0 }, 1.2);
        // The echo is due at 0.25 s, inside this window. The later window opens at 0.40 s, after
        // the first echo and before a repeat at 0.50 s, so it holds energy only if the loop feeds
        // back.
        const double first = energy (wet, samplesFor (0.24), samplesFor (0.27));
        const double later = energy (wet, samplesFor (0.40), wet.size());
        // Also keeps the ratios below meaningful, since both divide by this energy.
        ASSERT_GT (first, 0.3) << c.feedback;
        if (c.secondEcho)
            EXPECT_GT (powerDecibels (later / first), -20.0) << "feedback " << c.feedback << " should repeat";
        else
            EXPECT_LT (powerDecibels (later / first), -200.0) << "feedback 0 must not repeat (only the input high-pass's denormal tail remains)";
    }
}

TEST (DubDelay, FullFeedbackStaysBoundedAndFinite)
{
    // Above about 59 % the loop gain exceeds 1: the repeats grow until the saturator holds them.
    DubDelay dub;
    dub.prepare (rate);
    // The burst ends at 1 s and its last direct echo 0.25 s later. From 1.5 s on the input no
    // longer reaches the output except through the feedback loop, which is what the 1.04 limit
    // relies on.
    const size_t loud = samplesFor (1.0);
    StereoBuffer buffer (samplesFor (12.0));
    const auto burst = noise (loud, 7u);
    std::copy (burst.begin(), burst.end(), buffer.left.begin());
    std::copy (burst.begin(), burst.end(), buffer.right.begin());
    const auto dry = buffer.left;
    render (buffer, [&] (float* l, float* r, int n, int)
            { dub.process (l, r, n, 100.0f, 1.0f, 100.0f, 120.0, nullptr, 0); });

    const auto wet = difference (buffer.left, dry);
    ASSERT_TRUE (allFinite (buffer.left) && allFinite (buffer.right));
    // Once only fed-back signal circulates, a repeat is at most 0.92 x 1.1294947 = 1.04.
    EXPECT_LE (peakAbs (wet, samplesFor (1.5)), 1.04f);
    // The right channel needs no subtraction here, as its dry input is silent after the first
    // second.
    EXPECT_LE (peakAbs (buffer.right, samplesFor (1.5)), 1.04f);
    // Looser over the whole render, because during the burst fresh input adds to what the loop
    // feeds back.
    EXPECT_LE (peakAbs (wet), 3.0f);
    EXPECT_GT (decibels (rms (wet, samplesFor (11.0), wet.size())), -30.0) << "the saturated loop keeps ringing";
}

namespace
{
struct DuckingCase
{
    const char* name;
    std::function<void (float*, float*, int, const int*, int)> makeAndProcess;
};

// Feeds the same steady tone to a ducked and an unducked copy of a delay; one note starts in
// the ducked copy. Returns the wet gain of the ducked copy relative to the other over time,
// starting at the note, for the samples where the reference wet signal is not near zero.
template <typename Delay, typename Process>
std::vector<std::pair<double, double>> duckingGainCurve (Process process)
{
    // Both copies get identical input and settings and differ only in the note start, so dividing
    // one wet signal by the other cancels the delay's own gain and leaves the ducking gain.
    Delay reference, ducked;
    reference.prepare (rate);
    ducked.prepare (rate);
    const size_t noteAt = samplesFor (0.6);
    const size_t total = noteAt + samplesFor (2.0);
    const auto tone = sine (1000.0f, rate, total, 0.5f);
    StereoBuffer a (total), b (total);
    a.left = a.right = b.left = b.right = tone;

    const int block = 480;
    for (size_t start = 0; start < total; start += block)
    {
        const int n = static_cast<int> (std::min<size_t> (block, total - start));
        // Only meaningful in the block that contains the note; noteHere decides whether it is
        // passed on. The note at sample 28800 opens block 60 of 480 samples, so its offset there
        // is 0.
        const int noteOffset = static_cast<int> (noteAt - start);
        const bool noteHere = noteAt >= start && noteAt < start + static_cast<size_t> (n);
        process (reference, a.left.data() + start, a.right.data() + start, n, nullptr, 0);
        process (ducked, b.left.data() + start, b.right.data() + start, n, noteHere ? &noteOffset : nullptr, noteHere ? 1 : 0);
    }

    const auto wetReference = difference (a.left, tone);
    const auto wetDucked = difference (b.left, tone);
    // Near a zero crossing of the tone the quotient would be mostly rounding error. Samples below
    // a fifth of the peak in the 0.1 s before the note are left out, so the curve has gaps but its
    // times still rise.
    const float threshold = 0.2f * peakAbs (wetReference, noteAt - samplesFor (0.1), noteAt);
    std::vector<std::pair<double, double>> curve;
    for (size_t i = noteAt; i < total; ++i)
        if (std::abs (wetReference[i]) > threshold)
            curve.emplace_back (static_cast<double> (i - noteAt) / rate, wetDucked[i] / wetReference[i]);
    return curve;
}

// Returns the first gain at or after the given time, by binary search over the rising times. The
// very low second value sorts before a real gain with the same time, so an exact match is found.
// Past the end it returns NaN, which fails an EXPECT_NEAR.
double gainAt (const std::vector<std::pair<double, double>>& curve, double seconds)
{
    const auto it = std::lower_bound (curve.begin(), curve.end(), std::make_pair (seconds, -1e9));
    return it != curve.end() ? it->second : std::nan ("");
}
} // namespace

TEST (NoteStartDucking, PullsTheEchoToMinus12dBAndRecovers)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> curve;
        double reachedWithinSeconds;
        // Time constant of the recovery, not its full length. Four of them must fit in the 2 s
        // rendered after the note: 4 x 0.45 = 1.8 s for DUB.
        double releaseSeconds;
    };
    const Case cases[] = {
        { "DUB",
          duckingGainCurve<DubDelay> ([] (DubDelay& d, float* l, float* r, int n, const int* offsets, int count)
                                      { d.process (l, r, n, 100.0f, 1.0f, 0.0f, 120.0, offsets, count); }),
          0.004,
          0.45 },
        { "DIFF",
          duckingGainCurve<DiffusionDelay> ([] (DiffusionDelay& d, float* l, float* r, int n, const int* offsets, int count)
                                            { d.process (l, r, n, 100.0f, 40.0f, 50.0f, offsets, count); }),
          0.016,
          0.25 },
    };

    for (const auto& c : cases)
    {
        ASSERT_GT (c.curve.size(), 1000u) << c.name;
        // The lowest point is searched in the first 50 ms only, and its time becomes the origin
        // for the recovery checks, so the attack length does not shift them.
        double deepest = 1.0, deepestAt = 0.0;
        for (const auto& [t, g] : c.curve)
            if (t < 0.05 && g < deepest)
                deepest = g, deepestAt = t;

        EXPECT_NEAR (decibels (deepest), -12.0, 0.3) << c.name;
        EXPECT_LE (decibels (gainAt (c.curve, c.reachedWithinSeconds)), -11.0) << c.name << " should be down within a few ms";

        // From the deepest point the envelope falls as exp (-t / release).
        for (const double tau : { 1.0, 2.0, 4.0 })
        {
            // 0.74881136 is 1 minus the gain at -12 dB (0.25118864), the depth of the dip. The
            // gain should be back at about 0.725 after one time constant, 0.899 after two and
            // 0.986 after four.
            const double expected = 1.0 - 0.74881136 * std::exp (-tau);
            EXPECT_NEAR (gainAt (c.curve, deepestAt + tau * c.releaseSeconds), expected, 0.01) << c.name << " after " << tau << " time constants";
        }
    }
}

TEST (SlapDelay, TimeFollowsTheControlFrom30To120Milliseconds)
{
    struct Case
    {
        float control;
        double expectedMs;
    };
    // The time is 30 ms plus 0.9 ms per control step, so 50 gives 75 ms. Controls outside 0..100
    // are held at the ends.
    for (const auto& c : { Case{ 0.0f, 30.0 }, Case{ 50.0f, 75.0 }, Case{ 100.0f, 120.0 }, Case{ -20.0f, 30.0 }, Case{ 150.0f, 120.0 } })
    {
        SlapDelay slap;
        slap.prepare (rate);
        const size_t settle = samplesFor (0.05);
        StereoBuffer buffer (settle + samplesFor (0.2));
        // Only the right input gets the impulse, so sound on the left would mean the lines are
        // crossed.
        buffer.right[settle] = 1.0f;
        const auto dry = buffer.right;
        render (buffer, [&] (float* l, float* r, int n, int)
                { slap.process (l, r, n, 100.0f, c.control, 0.0f); });
        const auto wet = difference (buffer.right, dry);
        const double echoMs = 1000.0 * static_cast<double> (indexOfPeak (wet, settle + samplesFor (0.01), wet.size()) - settle) / rate;
        EXPECT_NEAR (echoMs, c.expectedMs, 0.25) << c.control;
        EXPECT_EQ (peakAbs (buffer.left), 0.0f) << "the left line only carries the left input";
    }
}

TEST (SlapDelay, LevelIsOnePointEightFiveTimesTheAmount)
{
    for (const float amount : { 25.0f, 50.0f, 100.0f })
    {
        SlapDelay slap;
        slap.prepare (rate);
        const auto tone = sine (1000.0f, rate, samplesFor (0.6), 0.25f);
        StereoBuffer buffer;
        buffer.left = buffer.right = tone;
        render (buffer, [&] (float* l, float* r, int n, int)
                { slap.process (l, r, n, amount, 30.0f, 100.0f); });
        const auto wet = difference (buffer.left, tone);
        // Control 30 delays by 57 ms, so by 0.3 s the echo is steady. The window holds 300 whole
        // periods of the tone, which makes its RMS independent of the echo's phase. Amount 25
        // should give 1.85 x 0.25 = 0.4625, about -6.7 dB.
        const double gainDb = decibels (rms (wet, samplesFor (0.3), wet.size()) / rms (tone, samplesFor (0.3), tone.size()));
        EXPECT_NEAR (gainDb, decibels (1.85 * amount * 0.01), 0.1) << amount;
    }
}

TEST (DiffusionDelay, DepthControlSelectsTheNumberOfStagesHeard)
{
    // Until the shortest stage line (about 9 ms here) first gives something back, every stage
    // only passes -0.5 x its one-pole low-passed (5.2 kHz) input. So the early response heard
    // with n stages is the four-stage one run through n - 4 such sections.
    const size_t early = samplesFor (0.008);
    const auto earlyWet = [early] (float depthControl)
    {
        DiffusionDelay diff;
        diff.prepare (rate);
        StereoBuffer buffer (early);
        buffer.left[0] = 1.0f;
        diff.process (buffer.left.data(), buffer.right.data(), static_cast<int> (early), 100.0f, 40.0f, depthControl, nullptr, 0);
        buffer.left[0] -= 1.0f; // the dry impulse
        return buffer.left;
    };
    // Models the extra stages as a chain: a section filters the whole signal with its own low-pass
    // state, starting from zero, then scales it by -0.5. Eight sections for depth 100 leave at
    // most 1/256 of the level, so the comparison below scales its tolerance with the expected
    // peak.
    const auto addStages = [] (std::vector<float> x, int count)
    {
        const float c = ThudmorDsp::onePoleCoefficientForFrequency (5200.0f, rate);
        for (int k = 0; k < count; ++k)
        {
            float lowpass = 0.0f;
            for (auto& v : x)
            {
                lowpass += (v - lowpass) * c;
                v = -0.5f * lowpass;
            }
        }
        return x;
    };
    const auto fourStages = earlyWet (0.0f);
    ASSERT_GT (peakAbs (fourStages), 1e-4f);

    struct Case
    {
        float depthControl;
        int stages;
    };
    // The stage count is 4 + 0.08 x control, held to 4..12: 12.5 gives 5 and 87.5 gives 11.
    for (const auto& c : { Case{ 12.5f, 5 }, Case{ 50.0f, 8 }, Case{ 87.5f, 11 }, Case{ 100.0f, 12 }, Case{ -10.0f, 4 }, Case{ 150.0f, 12 } })
    {
        auto expected = addStages (fourStages, c.stages - 4);
        auto heard = earlyWet (c.depthControl);
        // Beside the dry impulse the wet part of sample 0 is below float resolution.
        expected[0] = heard[0] = 0.0f;
        EXPECT_LT (peakAbs (difference (heard, expected)), 1e-3f * peakAbs (expected)) << c.depthControl << " should be " << c.stages << " stages";
    }
}

TEST (DiffusionDelay, DepthBetweenWholeStagesBlendsNeighbours)
{
    // The noise seeds, time control and note offset are the same in the three renders, so they
    // differ in depth alone and can be compared sample by sample.
    const auto wetFor = [] (float depthControl)
    {
        DiffusionDelay diff;
        diff.prepare (rate);
        StereoBuffer buffer;
        buffer.left = noise (samplesFor (0.5), 3u, 0.5f);
        buffer.right = noise (samplesFor (0.5), 4u, 0.5f);
        const auto dryLeft = buffer.left;
        const auto dryRight = buffer.right;
        const int start = 1000;
        render (buffer, [&] (float* l, float* r, int n, int)
                { diff.process (l, r, n, 100.0f, 70.0f, depthControl, &start, 1); });
        return std::make_pair (difference (buffer.left, dryLeft), difference (buffer.right, dryRight));
    };
    const auto eight = wetFor (50.0f);
    const auto nine = wetFor (62.5f);
    // 56.25 stands for 8.5 stages, so it should be the plain average of the renders for 8 and 9.
    const auto half = wetFor (56.25f);

    double worst = 0.0;
    for (size_t i = 0; i < half.first.size(); ++i)
    {
        worst = std::max (worst, std::abs (half.first[i] - 0.5 * (eight.first[i] + nine.first[i])));
        worst = std::max (worst, std::abs (half.second[i] - 0.5 * (eight.second[i] + nine.second[i])));
    }
    const double level = rms (eight.first, 0, eight.first.size());
    ASSERT_GT (level, 0.01);
    // Without this difference the blend check would pass even if the depth control did nothing.
    EXPECT_GT (rms (difference (eight.first, nine.first), 0, eight.first.size()), 0.1 * level) << "eight and nine stages must differ";
    EXPECT_LT (worst, 1e-5 * std::max (1.0, static_cast<double> (peakAbs (eight.first))));
}

TEST (DelayLineReads, ReadBehindGivesExactlyWhatReadGives)
{
    // The delays and reverbs wrap read positions themselves; any delay up to the line size,
    // at any write index, must give the very value of the line's own read.
    for (const int size : { 9, 1000, 10493 })
    {
        DelayLine line;
        line.prepare (size);
        Random random (0x5EEDu);
        const float fsize = static_cast<float> (size);
        // Covers both ends of the range. With write index 0 and size 9, a delay of 1.0e-9 gives a
        // position just below zero, which wraps to 9 after float rounding, one past the last
        // index. A delay of the full size leads back to the write index.
        const float delays[] = { 1.0e-9f, 0.3f, 1.0f, 1.5f, 2.71828f, fsize * 0.37f + 0.123f, fsize * 0.83f, fsize - 2.0f, fsize - 1.0e-3f, fsize };
        // More than two laps, so the reads meet a line still partly empty, a full one and one
        // being overwritten, at each write index.
        for (int step = 0; step < 2 * size + 3; ++step)
        {
            for (const float d : delays)
                ASSERT_EQ (readBehind (line, d), line.read (d)) << "size " << size << ", write index " << line.getWriteIndex() << ", delay " << d;
            line.write (random.nextBipolar());
        }
    }
}

TEST (DiffusionDelay, LongBlocksGiveExactlyTheSamplesOfSingleSampleBlocks)
{
    // The stages run a block in runs, one stage after the other; note starts late in a block
    // must land on the same samples as before, whatever the number of stages heard.
    const size_t samples = samplesFor (0.5);
    const std::vector<int> noteStarts = { 3, 100, 101, 4200, 9000 };
    auto input = noise (samples / 2, 0xD1FFu, 0.5f);
    // The silent second half lets the tails ring out, so a difference in the stored state shows
    // without input to cover it.
    input.resize (samples, 0.0f);

    struct Settings
    {
        float time, depth;
    };
    for (const auto& s : { Settings{ 40.0f, 100.0f }, Settings{ 90.0f, 56.25f }, Settings{ 0.0f, 0.0f } })
    {
        const auto run = [&] (int blockSize)
        {
            DiffusionDelay diff;
            diff.prepare (rate);
            StereoBuffer buffer (samples);
            buffer.left = input;
            // The right channel gets the input reversed, silence first, so the two channels carry
            // different signals and a mix-up between them cannot go unnoticed.
            for (size_t i = 0; i < samples; ++i)
                buffer.right[i] = input[samples - 1 - i];
            render (
                buffer,
                [&] (float* l, float* r, int n, int start)
                {
                    // Turns absolute note times into offsets inside this block. Note 4200 is
                    // offset 104 in the second block of 4096 but offset 0 in a block of one
                    // sample, and must duck the same output sample in both.
                    std::vector<int> offsets;
                    for (const int note : noteStarts)
                        if (note >= start && note < start + n)
                            offsets.push_back (note - start);
                    diff.process (l, r, n, 80.0f, s.time, s.depth, offsets.data(), static_cast<int> (offsets.size()));
                },
                blockSize);
            return buffer;
        };

        const auto reference = run (1);
        for (const int blockSize : { 7, 64, 333, 4096 })
            EXPECT_EQ (countMismatches (run (blockSize), reference), 0u) << "time " << s.time << ", depth " << s.depth << ", blocks of " << blockSize;
    }
}
