/*
 * Drives OutputAnalysis with synthetic audio and checks the window lengths, club scores, levels
 * and scope rings it publishes. The feeder cuts a signal into blocks, works out the sums of
 * squares that accompany them and passes both to processBlock; the tests then read the results
 * through the getters. A window can close only at the end of a block, so sample counts and block
 * sizes decide when a reading appears. Expected scores come from formulas for sines and pulse
 * trains. No analysis is shared between tests, and prepare runs before its first block.
 */
#include "AllocationCounter.h"
#include "processor/OutputAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

// Writes one stereo output sample for absolute sample position n.
using Signal = std::function<void (int64_t n, float& left, float& right)>;

// Feeds an analysis the way the processor does: output channels, display taps and the engine's
// sums of squares (the left sum twice on a mono bus).
struct Feeder
{
    explicit Feeder (double rate) : sampleRate (rate) { analysis.prepare (rate); }

    // Sends the signal in blocks of at most blockSize, the last one shorter if needed. The
    // position carries over between calls, so feeding 2204 samples and then 1 produces the same
    // samples as one call with 2205, without a phase jump. A numSamples of 0 sends nothing at all;
    // feedEmptyBlock covers the zero-length block.
    void feed (const Signal& signal, int numSamples, int blockSize = 512, bool monoBus = false)
    {
        while (numSamples > 0)
        {
            const int n = std::min (numSamples, blockSize);
            // The same buffers serve as output and as display taps in the call below. Tests in
            // which the two must differ call processBlock themselves.
            left.assign ((size_t)n, 0.0f);
            right.assign ((size_t)n, 0.0f);
            float leftSum = 0.0f, rightSum = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                signal (position++, left[(size_t)i], right[(size_t)i]);
                // With zeros in the right buffer, an analysis that judged it as a real channel
                // would see a left-only sound and lose the centred scores.
                if (monoBus)
                    right[(size_t)i] = 0.0f;
                leftSum += left[(size_t)i] * left[(size_t)i];
                rightSum += right[(size_t)i] * right[(size_t)i];
            }
            if (monoBus)
                rightSum = leftSum;
            analysis.processBlock (left.data(), monoBus ? nullptr : right.data(), left.data(), right.data(), n, leftSum, rightSum);
            numSamples -= n;
        }
    }

    // The pointers are null as well, so a length of 0 must keep the analysis from touching any
    // buffer.
    void feedEmptyBlock() { analysis.processBlock (nullptr, nullptr, nullptr, nullptr, 0, 0.0f, 0.0f); }

    // The returned signal depends only on the absolute position n. The phase is in radians, and a
    // negative gain inverts that channel.
    Signal sine (double frequency, float leftGain, float rightGain, double rightPhase = 0.0) const
    {
        // The local copy lets the lambda capture a value. Naming sampleRate inside it would
        // capture the feeder's address and tie the signal to the feeder's lifetime.
        const double rate = sampleRate;
        return [=] (int64_t n, float& l, float& r)
        {
            // The phase is computed in double from n, so no error builds up over runs of more than
            // two million samples. At 60 Hz and 44100 Hz a cycle takes 735 samples, so a short
            // window of 2205 holds exactly three.
            const double w = twoPi * frequency * (double)n / rate;
            l = leftGain * (float)std::sin (w);
            r = rightGain * (float)std::sin (w + rightPhase);
        };
    }

    // Waiting is more than a cleared flag: the rows and the overall value must read exactly 0, so
    // that no earlier reading stays visible.
    void expectWaiting (const char* context) const
    {
        EXPECT_FALSE (analysis.isClubSignalPresent()) << context;
        for (int i = 0; i < OutputAnalysis::numScores; ++i)
            EXPECT_EQ (analysis.getClubScore (i), 0.0f) << context << ", row " << i;
        EXPECT_EQ (analysis.getClubOverall(), 0.0f) << context;
    }

    double sampleRate;
    OutputAnalysis analysis;
    int64_t position = 0;
    std::vector<float> left, right;
};

// A store to a volatile object has to be carried out, which forces the probe's buffer to exist.
// The pointer is only written, never followed, because the buffer is freed when the probe leaves
// its scope.
float* volatile allocationEscape = nullptr;

const Signal silence = [] (int64_t, float& l, float& r)
{ l = r = 0.0f; };

// Steady-state response of the analysis low-pass y += (x - y) * c at frequency f.
std::complex<double> onePoleResponse (double corner, double f, double rate)
{
    // A corner of 120 Hz at 44100 Hz gives c of about 0.017.
    const double c = 1.0 - std::exp (-twoPi * corner / rate);
    // z1 is the delay of one sample at frequency f. Solving Y = (1 - c) z1 Y + c X for Y / X gives
    // the result below, which is 1 at 0 Hz. It stays complex because subtracting two responses
    // needs their phases too.
    const std::complex<double> z1 = std::polar (1.0, -twoPi * f / rate);
    return c / (1.0 - (1.0 - c) * z1);
}

double clampUnit (double x) { return std::min (1.0, std::max (0.0, x)); }

float toDb (float x) { return 20.0f * std::log10 (x); }
} // namespace

// The short window lasts 0.05 s and the full one 0.25 s, so 48000 Hz gives 2400 and 12000 samples.
// A rate of 0 or less takes the lengths of 44100 Hz. Very low positive rates still get at least
// one sample: at 8 Hz, 0.05 s is only 0.4 of a sample and the length is 1.
TEST (OutputAnalysis, WindowLengthsFollowTheRate)
{
    struct Case
    {
        double rate;
        int first, full;
    };
    const Case cases[] = { { 44100.0, 2205, 11025 }, { 48000.0, 2400, 12000 }, { 96000.0, 4800, 24000 }, { 0.0, 2205, 11025 }, { -48000.0, 2205, 11025 }, { 8.0, 1, 2 }, { 1.0, 1, 1 } };
    for (const auto& c : cases)
    {
        OutputAnalysis analysis;
        analysis.prepare (c.rate);
        EXPECT_EQ (analysis.getFirstWindowSamples(), c.first) << c.rate << " Hz";
        EXPECT_EQ (analysis.getWindowSamples(), c.full) << c.rate << " Hz";
    }
}

TEST (OutputAnalysis, SilenceWaitsAndTheFirstNoteReadsAfterOneShortWindow)
{
    // At both rates a fifth of the short window is a whole number, 441 or 480 samples. Fifteen
    // silent blocks therefore end exactly where the third window ends, and the sound that follows
    // starts an empty window.
    for (const double rate : { 44100.0, 48000.0 })
    {
        Feeder f (rate);
        const int first = f.analysis.getFirstWindowSamples();

        // Windows close at the end of a block; these blocks line up with the short window.
        f.feed (silence, first * 3, first / 5);
        f.expectWaiting ("silence");

        f.feed (f.sine (60.0, 0.5f, 0.5f), first - 1, 64);
        f.expectWaiting ("one sample short of the first window");

        f.feed (f.sine (60.0, 0.5f, 0.5f), 1);
        EXPECT_TRUE (f.analysis.isClubSignalPresent()) << rate << " Hz after " << first << " samples of sound";
        EXPECT_GT (f.analysis.getClubOverall(), 0.0f) << rate;

        // Once reading, a silent 0.25 s window drops back to waiting, and the next reading again
        // takes only the short window.
        f.feed (silence, f.analysis.getWindowSamples());
        f.expectWaiting ("silent window after a reading");
        f.feed (f.sine (60.0, 0.5f, 0.5f), first);
        EXPECT_TRUE (f.analysis.isClubSignalPresent()) << rate;
    }
}

// The short window holds three whole cycles, so the RMS follows the amplitude exactly. An
// amplitude of 4.2e-5 gives 2.97e-5 and waits, while 4.5e-5 gives 3.18e-5 and reads.
TEST (OutputAnalysis, QuietestSignalThatCountsAsSound)
{
    // Mid RMS of a sine is amplitude / sqrt 2; the meter waits at or below 3e-05.
    struct Case
    {
        float amplitude;
        bool reads;
    };
    const Case cases[] = { { 0.0f, false }, { 2e-5f, false }, { 4.2e-5f, false }, { 4.5e-5f, true }, { 1e-3f, true } };
    for (const auto& c : cases)
    {
        Feeder f (44100.0);
        f.feed (f.sine (60.0, c.amplitude, c.amplitude), f.analysis.getFirstWindowSamples());
        EXPECT_EQ (f.analysis.isClubSignalPresent(), c.reads) << "amplitude " << c.amplitude;
    }
}

TEST (OutputAnalysis, CentredSubScoresTopAndInvertedChannelsCountAsSilence)
{
    Feeder f (44100.0);
    const Signal centred = f.sine (60.0, 0.5f, 0.5f);
    f.feed (centred, f.analysis.getFirstWindowSamples());
    // The first pass looks at the short window, the next three at full ones. A centred sine has
    // correlation 1, no mono loss and a crest factor near 3 dB. All three lie beyond the point
    // where their score is clamped to 1, so exact equality holds despite rounding.
    for (int window = 0; window < 4; ++window)
    {
        ASSERT_TRUE (f.analysis.isClubSignalPresent());
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ (f.analysis.getClubScore (row), 1.0f) << "row " << row << ", window " << window;
        f.feed (centred, f.analysis.getWindowSamples());
    }

    // Right inverted: the mid cancels completely, whatever the level on each side.
    Feeder g (44100.0);
    const Signal inverted = g.sine (60.0, 0.5f, -0.5f);
    g.feed (inverted, g.analysis.getFirstWindowSamples());
    g.expectWaiting ("inverted right, first window");
    g.feed (inverted, g.analysis.getWindowSamples() * 3);
    g.expectWaiting ("inverted right, later windows");

    // Inverting a sound that had a reading drops it back to waiting after one window.
    f.feed (f.sine (60.0, 0.5f, -0.5f), f.analysis.getWindowSamples());
    f.expectWaiting ("centred sound turned inverted");
}

TEST (OutputAnalysis, ScoresOfSteadySinesMatchTheFilterResponses)
{
    const double rate = 44100.0;
    auto h = [rate] (double corner, double f)
    { return onePoleResponse (corner, f, rate); };

    // Both channels pass identical filters, so a phase offset phi between them gives a low-band
    // correlation of cos phi and a mono band loss of 20 log10 cos (phi / 2).
    auto correlationScore = [] (double phi)
    { return clampUnit (1.0 - ((1.0 - std::cos (phi)) - 0.02) / 0.33); };
    // A loss of up to 0.5 dB still scores 1, and 4 dB or more scores 0. At 60 degrees the loss is
    // 20 log10 cos 30 = -1.25 dB, which gives 1 + (-1.25 + 0.5) / 3.5 = 0.79.
    auto monoLossScore = [] (double phi)
    { return clampUnit (1.0 + (20.0 * std::log10 (std::cos (phi / 2.0)) + 0.5) / 3.5); };
    // A centred sine: band and high content relative to the mid follow the low-pass responses.
    auto buildupScore = [&] (double f)
    { return clampUnit (1.0 - (std::abs (h (300.0, f) - h (120.0, f)) - 0.2) / 0.55); };
    // What the 700 Hz low-pass removes is compared with 18 percent of the low band. A 60 Hz sine
    // reaches about 0.5. A 200 Hz sine reaches about 2.8 and is clamped, hence the plain 1.0 for
    // it in the table.
    auto smallSpeakerScore = [&] (double f)
    { return clampUnit (std::abs (1.0 - h (700.0, f)) / (0.18 * std::abs (h (120.0, f)))); };

    const double degree = twoPi / 360.0;
    struct Case
    {
        const char* name;
        double frequency, rightPhase;
        int row;
        double expected;
    };
    // For row 0, 30 degrees gives 1 - cos = 0.134, and 1 - (0.134 - 0.02) / 0.33 = 0.65. At 45
    // degrees the score is 0.17, and at 90 degrees the formula goes below 0 and is clamped.
    const Case cases[] = {
        { "30 degrees apart", 60.0, 30.0 * degree, 0, correlationScore (30.0 * degree) },
        { "45 degrees apart", 60.0, 45.0 * degree, 0, correlationScore (45.0 * degree) },
        { "quadrature", 60.0, 90.0 * degree, 0, 0.0 },
        { "60 degrees apart in the band", 200.0, 60.0 * degree, 1, monoLossScore (60.0 * degree) },
        { "quadrature in the band", 200.0, 90.0 * degree, 1, monoLossScore (90.0 * degree) },
        { "40 Hz", 40.0, 0.0, 3, buildupScore (40.0) },
        { "60 Hz", 60.0, 0.0, 3, buildupScore (60.0) },
        { "200 Hz", 200.0, 0.0, 3, buildupScore (200.0) },
        { "40 Hz", 40.0, 0.0, 4, smallSpeakerScore (40.0) },
        { "60 Hz", 60.0, 0.0, 4, smallSpeakerScore (60.0) },
        { "200 Hz", 200.0, 0.0, 4, 1.0 },
    };
    for (const auto& c : cases)
    {
        Feeder f (rate);
        // Long enough for the slow rise of the published value to settle on the steady score.
        f.feed (f.sine (c.frequency, 0.5f, 0.5f, c.rightPhase), f.analysis.getFirstWindowSamples() + 200 * f.analysis.getWindowSamples(), 4096);
        // A rise covers 4 percent of the remaining gap per evaluation. With blocks of 4096 a full
        // window closes after three blocks, so there are about 180 evaluations. They leave less
        // than 0.001 of the gap, well within the tolerance.
        EXPECT_NEAR (f.analysis.getClubScore (c.row), c.expected, 0.01) << c.name << ", row " << c.row;
    }
}

// Peak over RMS is the square root of P, whatever the height. A crest factor of 8 dB scores 1 and
// 14 dB scores 0: period 10 gives 10 dB and 0.67, period 16 gives 12.04 dB and 0.33, and period
// 100 gives 20 dB, clamped to 0.
TEST (OutputAnalysis, CrestFactorScoresSpikyBassLow)
{
    // A pulse train of period P has a crest factor of 10 log10 P dB; downward spikes count alike.
    struct Case
    {
        int period;
        float height;
        double expected;
    };
    const Case cases[] = { { 10, 0.7f, 1.0 - (10.0 - 8.0) / 6.0 }, { 16, 0.7f, 1.0 - (10.0 * std::log10 (16.0) - 8.0) / 6.0 }, { 16, -0.7f, 1.0 - (10.0 * std::log10 (16.0) - 8.0) / 6.0 }, { 100, -0.7f, 0.0 } };
    for (const auto& c : cases)
    {
        Feeder f (44100.0);
        const int period = c.period;
        const float height = c.height;
        const Signal pulses = [period, height] (int64_t n, float& l, float& r)
        { l = r = (n % period == 0) ? height : 0.0f; };
        // One short window is enough because the first reading after waiting is published
        // unsmoothed. It holds 221 pulses of period 10 instead of 220.5, a deviation the tolerance
        // absorbs.
        f.feed (pulses, f.analysis.getFirstWindowSamples());
        EXPECT_NEAR (f.analysis.getClubScore (2), c.expected, 0.01) << "period " << c.period << ", height " << c.height;
    }
}

// An evaluation moves the published score by a share of its distance to the raw score, 18 percent
// downwards and 4 percent upwards. Falling from 1 towards 0 gives 0.82, 0.67 and, after six
// evaluations, 0.304. The first rise towards 1 then gives 0.304 + 0.04 * 0.696 = 0.332.
TEST (OutputAnalysis, PublishedScoresFallFastAndRiseSlowly)
{
    Feeder f (44100.0);
    const Signal centred = f.sine (60.0, 0.5f, 0.5f);
    // Right side inverted and quieter: correlation -1 and a 6.5 dB mono loss, rows 0 and 1 raw 0.
    const Signal opposed = f.sine (60.0, 0.5f, -0.15f);
    const int window = f.analysis.getWindowSamples();

    // The overall value must be the mean of the smoothed rows, not of the raw ones, so it is
    // checked while the rows are still moving. The divisor 5 has to match numScores.
    auto expectOverallIsAverage = [&] (const char* context)
    {
        float sum = 0.0f;
        for (int row = 0; row < OutputAnalysis::numScores; ++row)
            sum += f.analysis.getClubScore (row);
        EXPECT_NEAR (f.analysis.getClubOverall(), sum / 5.0f, 1e-6f) << context;
    };

    f.feed (centred, f.analysis.getFirstWindowSamples());
    ASSERT_EQ (f.analysis.getClubScore (0), 1.0f);
    expectOverallIsAverage ("first reading");

    // After a reading the window is 0.25 s: one sample short, nothing moves yet.
    f.feed (opposed, window - 1, 1000);
    EXPECT_EQ (f.analysis.getClubScore (0), 1.0f) << "window not complete";

    float previous[2] = { 1.0f, 1.0f };
    for (int evaluation = 0; evaluation < 6; ++evaluation)
    {
        // The first pass adds just the sample that the window above was missing. Later passes feed
        // a whole window, so one evaluation falls into each pass and the step can be measured.
        f.feed (opposed, evaluation == 0 ? 1 : window, 1000);
        for (int row = 0; row < 2; ++row)
        {
            const float now = f.analysis.getClubScore (row);
            EXPECT_NEAR ((previous[row] - now) / previous[row], 0.18f, 1e-5f) << "falling, row " << row << ", evaluation " << evaluation;
            previous[row] = now;
        }
        expectOverallIsAverage ("falling");
    }

    for (int evaluation = 0; evaluation < 6; ++evaluation)
    {
        f.feed (centred, window, 1000);
        for (int row = 0; row < 2; ++row)
        {
            const float now = f.analysis.getClubScore (row);
            EXPECT_NEAR ((now - previous[row]) / (1.0f - previous[row]), 0.04f, 1e-5f) << "rising, row " << row << ", evaluation " << evaluation;
            previous[row] = now;
        }
        expectOverallIsAverage ("rising");
    }
}

// Copying the record into a float array lets the loop reach a field by index. This needs
// numParameterFields to equal the number of floats in the record.
TEST (OutputAnalysis, AnyParameterChangeDropsToWaitingAtOnce)
{
    const BassEngineParameters base;
    float baseFields[OutputAnalysis::numParameterFields];
    std::memcpy (baseFields, &base, sizeof (base));

    for (int field = 0; field < OutputAnalysis::numParameterFields; ++field)
    {
        Feeder f (44100.0);
        const Signal note = f.sine (60.0, 0.5f, 0.5f);
        f.analysis.checkParameterChange (base);
        // The extra 3000 samples go past the first reading but do not fill the next window of
        // 11025. The change therefore meets a partly filled window, whose samples must not count
        // afterwards.
        f.feed (note, f.analysis.getFirstWindowSamples() + 3000);
        ASSERT_TRUE (f.analysis.isClubSignalPresent());

        f.analysis.checkParameterChange (base);
        ASSERT_TRUE (f.analysis.isClubSignalPresent()) << "an identical record is no change";

        // The smallest possible step of one field, in the middle of a sounding note.
        float fields[OutputAnalysis::numParameterFields];
        std::memcpy (fields, baseFields, sizeof (fields));
        // A field at 0 becomes about 1.4e-45, so a comparison with any practical tolerance would
        // miss the step.
        fields[field] = std::nextafter (fields[field], 1e9f);
        BassEngineParameters changed;
        std::memcpy (&changed, fields, sizeof (changed));
        f.analysis.checkParameterChange (changed);
        f.expectWaiting (("field " + std::to_string (field)).c_str());

        // The steady new sound reads again after the short window.
        f.analysis.checkParameterChange (changed);
        f.feed (note, f.analysis.getFirstWindowSamples() - 1);
        ASSERT_FALSE (f.analysis.isClubSignalPresent()) << "field " << field;
        f.feed (note, 1);
        EXPECT_TRUE (f.analysis.isClubSignalPresent()) << "field " << field;
    }
}

TEST (OutputAnalysis, TheVeryFirstRecordIsNotAChange)
{
    Feeder f (44100.0);
    f.feed (f.sine (60.0, 0.5f, 0.5f), f.analysis.getFirstWindowSamples());
    ASSERT_TRUE (f.analysis.isClubSignalPresent());

    BassEngineParameters unusual;
    // This differs from the default cutoff of 800, so comparing it with a default record would
    // show up as a change.
    unusual.filterCutoff = 123.0f;
    f.analysis.checkParameterChange (unusual);
    EXPECT_TRUE (f.analysis.isClubSignalPresent()) << "nothing to compare with yet";

    // prepare keeps the stored record: the same record afterwards is still no change.
    f.analysis.prepare (44100.0);
    // prepare has dropped the reading, so a new one is needed before the check can show that it
    // survives.
    f.feed (f.sine (60.0, 0.5f, 0.5f), f.analysis.getFirstWindowSamples());
    f.analysis.checkParameterChange (unusual);
    EXPECT_TRUE (f.analysis.isClubSignalPresent());
}

TEST (OutputAnalysis, MonoBusFeedsBothScopeRingsFromTheLeftTapAndEqualLevels)
{
    OutputAnalysis analysis;
    analysis.prepare (44100.0);

    const int n = 300; // three whole cycles
    // The left tap is a ramp from 0.001 to 0.3. It never takes the value -0.25, so a single right
    // tap sample in the right ring would be noticed.
    std::vector<float> out ((size_t)n), tapLeft ((size_t)n), tapRight ((size_t)n, -0.25f);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        out[(size_t)i] = 0.5f * (float)std::sin (twoPi * 441.0 * i / 44100.0);
        tapLeft[(size_t)i] = 0.001f * (float)(i + 1);
        sum += out[(size_t)i] * out[(size_t)i];
    }
    analysis.processBlock (out.data(), nullptr, tapLeft.data(), tapRight.data(), n, sum, sum);

    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ (analysis.getScopeRingLeft (i), tapLeft[(size_t)i]) << i;
        EXPECT_EQ (analysis.getScopeRingRight (i), tapLeft[(size_t)i]) << i;
    }
    // A 0.5 sine has an RMS of -9.03 dBFS.
    EXPECT_NEAR (toDb (analysis.getVuLeft()), -9.03f, 0.01f);
    EXPECT_EQ (analysis.getVuLeft(), analysis.getVuRight());

    // With a right channel the right ring takes the right tap.
    analysis.processBlock (out.data(), out.data(), tapLeft.data(), tapRight.data(), n, sum, sum * 0.25f);
    // The mono block filled slots 0 to 299, so slot n holds the first sample of this block.
    EXPECT_EQ (analysis.getScopeRingRight (n), -0.25f);
    // A quarter of the sum of squares is half the RMS, or 6.02 dB less. Both outputs carry the
    // same samples here, so the difference can come only from the sums passed in.
    EXPECT_NEAR (toDb (analysis.getVuRight()), -9.03f - 6.02f, 0.01f);

    // A mono bus is judged as centred, not as a left-only signal.
    Feeder mono (44100.0);
    const Signal sub = mono.sine (60.0, 0.5f, 0.5f);
    mono.feed (sub, mono.analysis.getFirstWindowSamples(), 512, true);
    ASSERT_TRUE (mono.analysis.isClubSignalPresent());
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ (mono.analysis.getClubScore (row), 1.0f) << "mono bus, row " << row;
}

TEST (OutputAnalysis, ScopeCountsEverySampleAndWraps)
{
    // The totals meet the ring length of 4096 in different ways: 4096 ends at index 0, 4104 at
    // index 8 after a zero-length block, and 10000 at 1808. The single block of 9000 is longer
    // than the ring, so only its last 4096 samples remain, with the index at 808.
    const std::vector<std::vector<int>> blockSequences = { { 512 }, { 4095, 1 }, { 4095, 2, 0, 7 }, { 1000, 4000, 5000 }, { 9000 } };
    for (const auto& blocks : blockSequences)
    {
        OutputAnalysis analysis;
        analysis.prepare (48000.0);
        uint32_t total = 0;
        for (const int n : blocks)
        {
            std::vector<float> tap ((size_t)n);
            for (int i = 0; i < n; ++i)
                tap[(size_t)i] = (float)(total + (uint32_t)i); // each sample carries its position
            std::vector<float> out ((size_t)n, 0.0f);
            analysis.processBlock (out.data(), out.data(), tap.data(), tap.data(), n, 0.0f, 0.0f);
            total += (uint32_t)n;
            if (n == 7)
                analysis.prepare (44100.0); // a new rate never clears the rings or their counters
        }

        const std::string context = "after " + std::to_string (total) + " samples";
        EXPECT_EQ (analysis.getScopeSamplesWritten(), total) << context;
        const int index = analysis.getScopeWriteIndex();
        EXPECT_EQ (index, (int)(total % 4096u)) << context;
        const uint32_t valid = std::min (total, 4096u);
        for (uint32_t back = 1; back <= valid; ++back)
        {
            const float expected = (float)(total - back);
            // The mask also wraps negative differences: index 8 and 9 back give -1, which becomes
            // slot 4095.
            const int slot = (index - (int)back) & OutputAnalysis::scopeRingMask;
            ASSERT_EQ (analysis.getScopeRingLeft (slot), expected) << context << ", " << back << " back";
            ASSERT_EQ (analysis.getScopeRingRight (slot), expected) << context << ", " << back << " back";
        }
    }
}

TEST (OutputAnalysis, ScopeRingHoldsExactlyTheTapsThroughSilentOutput)
{
    // Silent output blocks skip writing zeros into a ring already full of them: every slot must
    // still hold the newest taps, with negative zeros kept as such.
    enum Kind
    {
        positions,
        zeros,
        negativeZeros
    };
    struct Block
    {
        int length;
        Kind kind;
    };
    // In the third sequence the 256 negative zeros land in slots 0 to 255 of a ring full of zeros,
    // and the 4096 zeros after them end by overwriting just those slots. If negative zeros counted
    // as zeros already written, that last write would be skipped and they would remain.
    const std::vector<std::vector<Block>> sequences = {
        { { 3000, positions }, { 1000, zeros } }, // zeros into a ring still holding taps
        { { 5000, positions }, { 4096, zeros }, { 10, zeros }, { 300, positions } },
        { { 4096, zeros }, { 256, negativeZeros }, { 4000, zeros }, { 96, zeros } },
        { { 100, positions }, { 8192, zeros }, { 7, positions }, { 256, zeros } },
    };
    for (const auto& sequence : sequences)
    {
        OutputAnalysis analysis;
        analysis.prepare (48000.0);
        std::vector<float> written; // every tap sample, in order
        for (const auto& block : sequence)
        {
            std::vector<float> tap ((size_t)block.length);
            for (auto& x : tap)
            {
                // The size is read before the push, so positions start at 1 and cannot be mistaken
                // for the zeros.
                x = block.kind == positions ? (float)(written.size() + 1) : block.kind == negativeZeros ? -0.0f
                                                                                                        : 0.0f;
                written.push_back (x);
            }
            const std::vector<float> out ((size_t)block.length, 0.0f);
            for (int start = 0; start < block.length; start += 256)
            {
                const int n = std::min (256, block.length - start);
                analysis.processBlock (out.data() + start, out.data() + start, tap.data() + start, tap.data() + start, n, 0.0f, 0.0f);
            }
        }

        const int index = analysis.getScopeWriteIndex();
        const size_t valid = std::min<size_t> (written.size(), 4096);
        for (size_t back = 1; back <= valid; ++back)
        {
            const float expected = written[written.size() - back];
            const int slot = (index - (int)back) & OutputAnalysis::scopeRingMask;
            const float left = analysis.getScopeRingLeft (slot), right = analysis.getScopeRingRight (slot);
            // Negative and positive zero compare equal as floats, so only their bytes tell them
            // apart.
            ASSERT_EQ (std::memcmp (&left, &expected, sizeof (float)), 0) << written.size() << " samples, " << back << " back: " << left;
            ASSERT_EQ (std::memcmp (&right, &expected, sizeof (float)), 0) << written.size() << " samples, " << back << " back: " << right;
        }
    }
}

// An empty block sets the levels to 0 but neither advances the rings nor closes or restarts the
// window. One more sample after it must therefore complete the 2204 already collected.
TEST (OutputAnalysis, ZeroLengthBlockKeepsTheWindowAndZeroesTheLevels)
{
    Feeder f (44100.0);
    const Signal note = f.sine (60.0, 0.5f, 0.5f);
    f.feed (note, f.analysis.getFirstWindowSamples() - 1);
    ASSERT_GT (f.analysis.getVuLeft(), 0.0f);
    const uint32_t written = f.analysis.getScopeSamplesWritten();
    const int index = f.analysis.getScopeWriteIndex();

    f.feedEmptyBlock();
    EXPECT_EQ (f.analysis.getVuLeft(), 0.0f);
    EXPECT_EQ (f.analysis.getVuRight(), 0.0f);
    EXPECT_EQ (f.analysis.getScopeSamplesWritten(), written);
    EXPECT_EQ (f.analysis.getScopeWriteIndex(), index);
    f.expectWaiting ("empty block");

    f.feed (note, 1);
    EXPECT_TRUE (f.analysis.isClubSignalPresent()) << "the window kept its samples across the empty block";
}

// prepare clears the reading and the levels, whereas the scope rings and the stored parameter
// record survive it.
TEST (OutputAnalysis, PrepareReturnsToWaiting)
{
    Feeder f (44100.0);
    f.feed (f.sine (60.0, 0.5f, 0.5f), f.analysis.getFirstWindowSamples());
    ASSERT_TRUE (f.analysis.isClubSignalPresent());
    f.analysis.prepare (48000.0);
    f.expectWaiting ("after prepare");
    EXPECT_EQ (f.analysis.getVuLeft(), 0.0f);
    EXPECT_EQ (f.analysis.getVuRight(), 0.0f);
}

TEST (OutputAnalysis, BlocksAndParameterChecksNeverAllocate)
{
    {
        ThudmorTest::AllocationCounter sanity;
        std::vector<float> probe (16);
        allocationEscape = probe.data(); // keeps the optimiser from eliding the allocation
        ASSERT_GE (sanity.getCount(), 1) << "the counter must see a heap allocation";
    }

    Feeder f (44100.0);
    const int n = 4096;
    std::vector<float> left ((size_t)n), right ((size_t)n);
    for (int i = 0; i < n; ++i)
    {
        left[(size_t)i] = 0.5f * (float)std::sin (twoPi * 60.0 * i / 44100.0);
        right[(size_t)i] = -0.2f * left[(size_t)i];
    }
    BassEngineParameters parameters;

    // Counting starts only after the buffers and the feeder exist. The loop calls processBlock
    // directly, since the feeder resizes its own vectors and could allocate.
    ThudmorTest::AllocationCounter counter;
    // Blocks of 4096 exceed the short window, so block 0 gives a reading and blocks 1 to 3 fill a
    // full window. The new cutoff at block 4 drops back to waiting, and the same path runs again.
    for (int block = 0; block < 8; ++block)
    {
        parameters.filterCutoff = block < 4 ? 800.0f : 900.0f;
        f.analysis.checkParameterChange (parameters);
        // Mono and stereo blocks, through the first window, later windows and the silence rule.
        f.analysis.processBlock (left.data(), block % 2 == 0 ? right.data() : nullptr, left.data(), right.data(), n, 1.0f, 1.0f);
        f.analysis.processBlock (left.data(), right.data(), left.data(), right.data(), 0, 0.0f, 0.0f);
    }
    EXPECT_EQ (counter.getCount(), 0);
}
