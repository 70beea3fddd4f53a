// A stage that says a constant input would leave it as it is may have that run skipped: the
// skipped run must give the samples a processed run gives, and leave the stage so that what
// follows comes out the same, bit for bit.

#include "dsp/Biquad.h"
#include "dsp/FlushDenormals.h"
#include "effects/WobFilter.h"
#include "output/OutputStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace ThudmorDsp;

constexpr double rate = 48000.0;
// Skipping is decided for a whole run at a time: a stage either processes all 64 samples or none
// of them.
constexpr int run = 64;

// Comparing bit patterns is stricter than comparing floats: +0 and -0 count as different, and a
// NaN matches one with the same bits. Only +0 has the pattern 0.
unsigned int bitsOf (float x)
{
    unsigned int bits = 0;
    std::memcpy (&bits, &x, sizeof (x));
    return bits;
}

// A burst, then `level` held for at least `holdSamples`: the stages settle on the held level.
// The length is whole runs, so every run the tests step through lies inside the signal.
std::vector<float> burstThenHold (float frequency, float level, int holdSamples)
{
    // Rounds up to whole runs. With the default hold, 2400 + 192000 = 194400 samples are 3037.5
    // runs, so 3038 are used and the signal has 194432 samples.
    const auto runs = (2400 + static_cast<size_t> (holdSamples) + run - 1) / run;
    // Everything starts at the held level, and the loop then overwrites the first 2400 samples, 50
    // ms, with the burst.
    std::vector<float> signal (runs * run, level);
    for (size_t i = 0; i < 2400; ++i)
        signal[i] = 0.8f * std::sin (2.0f * 3.14159265f * frequency * static_cast<float> (i) / static_cast<float> (rate));
    return signal;
}

// What follows the held level: it shows any state a skip got wrong.
float followUp (int i) { return 0.6f * std::sin (0.013f * static_cast<float> (i)) + 0.3f * std::sin (0.0021f * static_cast<float> (i)); }

// A level of 0 makes the hold silence, which decides whether the sub enhancer test uses the case.
struct HoldCase
{
    const char* name;
    float frequency;
    float level;
    // Four seconds at 48 kHz, so that slowly decaying state can come to a complete stop; a run can
    // be skipped only after that.
    int holdSamples = 4 * 48000;
};

const HoldCase holdCases[] = { { "silence after a 55 Hz burst", 55.0f, 0.0f }, { "silence after a 180 Hz burst", 180.0f, 0.0f }, { "a held level after a burst", 55.0f, 0.3f }, { "a loud held level", 70.0f, 0.97f } };

TEST (SteadyRunSkip, SubEnhancerSkipsSilenceAsItWouldProcessIt)
{
    // It needs a name: an unnamed temporary would be destroyed at the end of this statement and
    // not at the end of the test.
    const FlushDenormals flush;
    for (const auto& c : holdCases)
    {
        if (c.level != 0.0f)
            continue; // the sub enhancer only skips silence
        SCOPED_TRACE (c.name);
        // The first copy processes every sample and serves as the reference; the second skips
        // whenever it says it may. Both see the same signal.
        SubEnhancer processed, skipped;
        processed.prepare (rate);
        skipped.prepare (rate);
        const auto signal = burstThenHold (c.frequency, c.level, c.holdSamples);
        int skips = 0;
        for (size_t start = 0; start < signal.size(); start += run)
        {
            float steady = 0.0f;
            // The run must consist of +0 only. A single -0 makes it count as not silent, and it is
            // processed normally.
            const bool silent = std::all_of (signal.begin() + static_cast<long> (start), signal.begin() + static_cast<long> (start + run), [] (float x)
                                             { return bitsOf (x) == 0u; });
            // The stage is asked only about silent runs. On a yes, steady holds the one value that
            // stands for all 64 outputs.
            const bool skip = silent && skipped.steadyOnZeros (steady);
            for (size_t i = start; i < start + run; ++i)
            {
                const float y = processed.processSample (signal[i]);
                // The reference output has to equal the constant at each sample, so a stage that
                // is still moving by one bit may not call itself steady.
                if (skip)
                    ASSERT_EQ (bitsOf (y), bitsOf (steady)) << "sample " << i;
                else
                    ASSERT_EQ (bitsOf (y), bitsOf (skipped.processSample (signal[i]))) << "sample " << i;
            }
            if (skip)
            {
                // Called once per skipped run, in place of the 64 processSample calls, so that the
                // stage can account for the samples it did not see.
                skipped.skipZeros (run);
                ++skips;
            }
        }
        // If the stage always refused, both copies would simply process everything and agree, and
        // the test would prove nothing.
        EXPECT_GT (skips, 0) << "the held silence never counted as steady";
        for (int i = 0; i < 48000; ++i)
            ASSERT_EQ (bitsOf (processed.processSample (followUp (i))), bitsOf (skipped.processSample (followUp (i)))) << "after the skips, sample " << i;
    }
}

TEST (SteadyRunSkip, LimiterSkipsAHeldPairAsItWouldProcessIt)
{
    const FlushDenormals flush;
    for (const auto& c : holdCases)
    {
        SCOPED_TRACE (c.name);
        OutputLimiter processed, skipped;
        processed.prepare (rate);
        skipped.prepare (rate);
        const auto left = burstThenHold (c.frequency, c.level, c.holdSamples);
        // The right channel has a different frequency and half the level, so swapped channels or a
        // shared value would show.
        const auto right = burstThenHold (1.5f * c.frequency, 0.5f * c.level, c.holdSamples);
        int skips = 0;
        for (size_t start = 0; start < left.size(); start += run)
        {
            // The limiter works in place, so each run is copied out of the signal first.
            std::vector<float> pl (left.begin() + static_cast<long> (start), left.begin() + static_cast<long> (start + run));
            std::vector<float> pr (right.begin() + static_cast<long> (start), right.begin() + static_cast<long> (start + run));
            // Each channel is compared with its own first sample. Both must be constant, but they
            // need not be equal to each other.
            const bool constant = std::all_of (pl.begin(), pl.end(), [&] (float x)
                                               { return bitsOf (x) == bitsOf (pl[0]); }) &&
                                  std::all_of (pr.begin(), pr.end(), [&] (float x)
                                               { return bitsOf (x) == bitsOf (pr[0]); });
            float steadyLeft = 0.0f, steadyRight = 0.0f;
            const bool skip = constant && skipped.steadyOn (pl[0], pr[0], steadyLeft, steadyRight);
            // These copies must be taken before the next line, which overwrites pl and pr with the
            // processed output.
            auto sl = pl, sr = pr;
            processed.process (pl.data(), pr.data(), run);
            // The skipped run is filled with the steady pair, so the comparison below is the same
            // for both branches.
            if (skip)
            {
                skipped.skipSamples (run);
                ++skips;
                std::fill (sl.begin(), sl.end(), steadyLeft);
                std::fill (sr.begin(), sr.end(), steadyRight);
            }
            else
                skipped.process (sl.data(), sr.data(), run);
            for (size_t i = 0; i < static_cast<size_t> (run); ++i)
            {
                ASSERT_EQ (bitsOf (pl[i]), bitsOf (sl[i])) << "left, sample " << start + i;
                ASSERT_EQ (bitsOf (pr[i]), bitsOf (sr[i])) << "right, sample " << start + i;
            }
        }
        EXPECT_GT (skips, 0) << "the held pair never counted as steady";
        // The gain is carried from run to run, so a difference here would affect later samples
        // even if the output has matched so far.
        ASSERT_EQ (bitsOf (processed.getGain()), bitsOf (skipped.getGain()));
        // 61 is prime to the look-ahead, so a ring position left wrong shows.
        for (int start = 0; start < 48000; start += 61)
        {
            // Blocks of 61 also start at positions that do not line up with the runs of 64 used so
            // far.
            std::vector<float> l (61), r (61);
            for (int i = 0; i < 61; ++i)
            {
                l[static_cast<size_t> (i)] = followUp (start + i);
                // Inverted and moving three times as fast, so the two channels peak at different
                // moments.
                r[static_cast<size_t> (i)] = -followUp (3 * (start + i));
            }
            auto l2 = l, r2 = r;
            processed.process (l.data(), r.data(), 61);
            skipped.process (l2.data(), r2.data(), 61);
            for (size_t i = 0; i < 61; ++i)
                ASSERT_TRUE (bitsOf (l[i]) == bitsOf (l2[i]) && bitsOf (r[i]) == bitsOf (r2[i])) << "after the skips, sample " << start + static_cast<int> (i);
        }
    }
}

TEST (SteadyRunSkip, HighPassSkipsAHeldLevelAsItWouldProcessIt)
{
    const FlushDenormals flush;
    for (const auto& c : holdCases)
        for (const float cutoff : { 18.0f, 26.0f, 400.0f })
        {
            SCOPED_TRACE (std::string (c.name) + ", cutoff " + std::to_string (cutoff));
            Biquad processed, skipped;
            processed.prepare (rate);
            processed.setHighPass (cutoff);
            // Copied after the design, so both filters start with identical coefficients and
            // state.
            skipped = processed;
            const auto signal = burstThenHold (c.frequency, c.level, c.holdSamples);
            int skips = 0;
            for (size_t start = 0; start < signal.size(); start += run)
            {
                const bool constant = std::all_of (signal.begin() + static_cast<long> (start), signal.begin() + static_cast<long> (start + run), [&] (float x)
                                                   { return bitsOf (x) == bitsOf (signal[start]); });
                float steady = 0.0f;
                // Unlike the limiter there is no separate skip call: the filter is left untouched
                // for the run. A yes therefore means that processing the level would not change
                // its state at all.
                const bool skip = constant && skipped.steadyOn (signal[start], steady);
                skips += skip ? 1 : 0;
                for (size_t i = start; i < start + run; ++i)
                {
                    const float y = processed.processSample (signal[i]);
                    // The conditional evaluates only one side, so on a skipped run the second
                    // filter really does not advance.
                    ASSERT_EQ (bitsOf (y), bitsOf (skip ? steady : skipped.processSample (signal[i]))) << "sample " << i;
                }
            }
            EXPECT_GT (skips, 0) << "the held level never counted as steady";
            for (int i = 0; i < 48000; ++i)
                ASSERT_EQ (bitsOf (processed.processSample (followUp (i))), bitsOf (skipped.processSample (followUp (i)))) << "after the skips, sample " << i;
        }
}

TEST (SteadyRunSkip, WobSkipsSilenceWithItsPhaseWhereProcessingLeavesIt)
{
    const FlushDenormals flush;
    struct WobCase
    {
        const char* name;
        float amount, mode, milliseconds;
        double bpm;
    };
    const WobCase cases[] = { { "off", 0.0f, 0.0f, 100.0f, 120.0 }, { "slow", 60.0f, 1.0f, 200.0f, 120.0 }, { "milliseconds", 100.0f, 1.0f, 37.0f, 120.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The settings stay the same for the whole case, so the only thing that moves the sweep is
        // the passage of samples.
        WobFilter::Settings settings;
        settings.amount = c.amount;
        settings.mode = c.mode;
        settings.milliseconds = c.milliseconds;
        WobFilter processed, skipped;
        processed.prepare (rate);
        skipped.prepare (rate);
        int skips = 0;
        // The 3000 blocks last four seconds, and the first 40, about 53 ms, carry the burst.
        for (int block = 0; block < 3000; ++block)
        {
            // A burst, then silence long enough for the filter to settle (a tempo-synced sweep
            // can hold it in a tiny cycle above zero, which never skips).
            const bool burst = block < 40;
            std::vector<float> l (run), r (run);
            // The index continues across blocks, so the burst has no jumps at block borders. Both
            // channels get the same signal.
            for (int i = 0; i < run; ++i)
                l[static_cast<size_t> (i)] = r[static_cast<size_t> (i)] = burst ? followUp (block * run + i) : 0.0f;
            auto l2 = l, r2 = r;
            processed.process (l.data(), r.data(), run, settings, c.bpm, 0.8f);
            // One call both asks and skips. On true, l2 and r2 keep their zeros and are compared
            // as the output, so the processed output must be exactly +0. On false, the normal
            // processing that follows must still match, so a refusal may not change the state.
            if (! burst && skipped.skipZeros (run, settings, c.bpm))
                ++skips;
            else
                skipped.process (l2.data(), r2.data(), run, settings, c.bpm, 0.8f);
            for (size_t i = 0; i < static_cast<size_t> (run); ++i)
                ASSERT_TRUE (bitsOf (l[i]) == bitsOf (l2[i]) && bitsOf (r[i]) == bitsOf (r2[i])) << "block " << block << ", sample " << i;
        }
        EXPECT_GT (skips, 0) << "the settled filter never skipped";
        // Another 12800 samples with signal. If the skips had left the sweep at another phase, the
        // filter would stand elsewhere from the first block on and the outputs would differ.
        for (int block = 0; block < 200; ++block)
        {
            std::vector<float> l (run), r (run);
            for (int i = 0; i < run; ++i)
                l[static_cast<size_t> (i)] = r[static_cast<size_t> (i)] = followUp (block * run + i);
            auto l2 = l, r2 = r;
            processed.process (l.data(), r.data(), run, settings, c.bpm, 0.8f);
            skipped.process (l2.data(), r2.data(), run, settings, c.bpm, 0.8f);
            for (size_t i = 0; i < static_cast<size_t> (run); ++i)
                ASSERT_TRUE (bitsOf (l[i]) == bitsOf (l2[i]) && bitsOf (r[i]) == bitsOf (r2[i])) << "after the skips, block " << block << ", sample " << i;
        }
    }
}
} // namespace
