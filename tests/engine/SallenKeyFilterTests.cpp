/*
 * Checks two voice filters, a four-stage low-pass with a tanh in its feedback and a second-order
 * low-pass that also blocks DC, against closed-form values, measured gains and second renders. The
 * templated helpers build new filters for their comparisons, so equal outputs mean equal settings
 * and not shared state. The run form is compared bit by bit with the per-sample calls, on two
 * filters that get the same settings in the same order. Prepare comes first, except in the last
 * test, which relies on the defaults.
 */
#include "ToneMeasure.h"
#include "voice/SallenKeyFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace ThudmorDsp;

namespace
{
// Resonance is set once before the first cutoff, and the cutoff again before each sample. The last
// EDGE test depends on this order: it sets the two the other way round and expects the same
// output.
template <typename Filter>
std::vector<float> render (double sampleRate, float cutoff, float resonance, const std::vector<float>& in)
{
    Filter filter;
    filter.prepare (sampleRate);
    filter.setResonance (resonance);
    std::vector<float> out;
    out.reserve (in.size());
    for (float x : in)
    {
        filter.setCutoff (cutoff);
        out.push_back (filter.processSample (x));
    }
    return out;
}

// Each case must equal the render at the limit and differ from one close by. The second check is
// what gives the first its meaning: without it, a filter that ignored its cutoff would pass.
template <typename Filter>
void expectCutoffRange (const char* name)
{
    const auto in = ToneMeasure::noise (4000, 0.5f);
    struct Case
    {
        float cutoff, sameAs, differentFrom;
        double rate;
    };
    // 0.45 x 44100 = 19845; below 20 Hz counts as 20 Hz; a rate of 0 means 44100.
    const Case cases[] = {
        { 20000.0f, 19845.0f, 19800.0f, 44100.0 },
        { 96000.0f, 19845.0f, 19800.0f, 44100.0 },
        { 5.0f, 20.0f, 25.0f, 44100.0 },
        { -100.0f, 20.0f, 25.0f, 44100.0 },
        { 30000.0f, 19845.0f, 19800.0f, 0.0 },
    };
    for (const auto& c : cases)
    {
        // For the case with rate 0 the reference runs at 44100, so equality shows both the
        // substituted rate and the limit derived from it: 30000 Hz becomes 19845 Hz.
        const auto a = render<Filter> (c.rate, c.cutoff, 0.3f, in);
        EXPECT_EQ (a, render<Filter> (44100.0, c.sameAs, 0.3f, in)) << name << " cutoff " << c.cutoff << " rate " << c.rate;
        EXPECT_NE (a, render<Filter> (44100.0, c.differentFrom, 0.3f, in)) << name << " cutoff " << c.cutoff;
    }
}
} // namespace

TEST (VoiceFilter, CutoffIsLimitedToTwentyHzAndFortyFivePercentOfTheRate)
{
    expectCutoffRange<WarmLadderFilter> ("WARM");
    expectCutoffRange<EdgeBiquadFilter> ("EDGE");
}

TEST (WarmLadderFilter, ConstantInputSettlesToTheInputOnlyWithoutResonance)
{
    for (float level : { 0.1f, 0.5f, -0.8f })
    {
        for (float resonance : { 0.0f, 0.3f, 1.0f })
        {
            // One second of a constant level. Comparing the last sample with the one 99 before it
            // shows that the filter has settled before its value is judged.
            const auto out = render<WarmLadderFilter> (44100.0, 1000.0f, resonance, std::vector<float> (44100, level));
            const float last = out.back();
            EXPECT_NEAR (out[out.size() - 100], last, 1e-7f) << "settled, level " << level << " resonance " << resonance;

            // In steady state every stage holds s with s + 1.99 r tanh (s) = input.
            double lo = -1.0, hi = 1.0;
            // The left side of the equation rises with s, so there is one root, and it lies no
            // further from zero than the input, inside -1 to 1. Sixty halvings shrink the bracket
            // to the limit of a double. For level 0.5 and resonance 1 the root is about 0.168,
            // since 0.168 + 1.99 tanh (0.168) is about 0.5.
            for (int i = 0; i < 60; ++i)
            {
                // The conditional expression selects the bound to overwrite: a midpoint whose sum
                // is still below the level becomes the lower bound, otherwise the upper one.
                const double mid = 0.5 * (lo + hi);
                (mid + 1.99 * resonance * std::tanh (mid) < level ? lo : hi) = mid;
            }
            EXPECT_NEAR (last, lo, 1e-5) << "level " << level << " resonance " << resonance;
            if (resonance == 0.0f)
                EXPECT_NEAR (last, level, 1e-6f);
            else
                EXPECT_LT (std::abs (last), 0.8f * std::abs (level)) << "resonance lowers the level";
        }
    }
}

TEST (WarmLadderFilter, FallsAtTwentyFourDbPerOctaveAndRingsButDecaysAtFullResonance)
{
    const double fs = 44100.0;
    const auto gainDb = [fs] (float resonance, double frequency)
    {
        // A new filter for each measurement, so ringing from one frequency or resonance cannot
        // reach the next.
        WarmLadderFilter f;
        f.prepare (fs);
        f.setResonance (resonance);
        f.setCutoff (1000.0f);
        return ToneMeasure::sineGainDb ([&f] (float x)
                                        { return f.processSample (x); },
                                        frequency,
                                        fs,
                                        0.01f);
    };
    // The two frequencies are one octave apart, and each of the four poles contributes about 6 dB.
    EXPECT_NEAR (gainDb (0.0f, 8000.0) - gainDb (0.0f, 16000.0), 24.0, 1.5) << "four poles well above the cutoff";
    EXPECT_NEAR (gainDb (0.0f, 50.0), 0.0, 0.25) << "flat pass band";

    // Each stage's corner sits near half the cutoff, so the resonant peak does too.
    EXPECT_GT (gainDb (1.0f, 400.0), gainDb (0.0f, 400.0) + 6.0) << "resonance peaks";
    // For small signals the steady-state equation gives a gain of 1 / (1 + 1.99) at DC, about -9.5
    // dB, so a drop of 6 dB at 100 Hz leaves some margin.
    EXPECT_LT (gainDb (1.0f, 100.0), gainDb (0.0f, 100.0) - 6.0) << "no gain compensation";

    // A burst at the peak, then silence: full resonance rings on, but dies away.
    const auto tailAfterBurst = [fs] (float resonance, int from, int to)
    {
        // The burst lasts 4410 samples (0.1 s) and the resize pads it with zeros to one second.
        // The window counts from the end of the burst, so its end may be at most 39690: 4410 +
        // 39690 is exactly the 44100 samples rendered.
        auto in = ToneMeasure::sine (400.0, fs, 4410, 0.5f);
        in.resize (44100, 0.0f);
        const auto out = render<WarmLadderFilter> (fs, 1000.0f, resonance, in);
        float peak = 0.0f;
        for (int i = 4410 + from; i < 4410 + to; ++i)
            peak = std::fmax (peak, std::abs (out[static_cast<size_t> (i)]));
        return peak;
    };
    EXPECT_GT (tailAfterBurst (1.0f, 441, 882), 10.0f * tailAfterBurst (0.0f, 441, 882)) << "rings 10-20 ms after the burst";
    EXPECT_LT (tailAfterBurst (1.0f, 22050, 39690), 1e-6f) << "does not self-oscillate";
}

TEST (EdgeBiquadFilter, ConstantInputDecaysToZero)
{
    for (float resonance : { 0.0f, 0.25f, 0.5f })
    {
        const auto out = render<EdgeBiquadFilter> (44100.0, 800.0f, resonance, std::vector<float> (88200, 0.7f));
        // Sample 100 is about 2.3 ms after the step. Without this check a filter that put out
        // nothing would pass the one for DC.
        EXPECT_GT (std::abs (out[100]), 0.3f) << "passes the step at first, resonance " << resonance;
        EXPECT_LT (std::abs (out.back()), 1e-5f) << "DC is blocked, resonance " << resonance;
    }

    // Above about 0.52 the positive feedback sustains itself; the tanh must keep it finite.
    for (float resonance : { 0.8f, 1.0f })
        for (float y : render<EdgeBiquadFilter> (44100.0, 300.0f, resonance, ToneMeasure::noise (44100, 4.0f)))
            ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 50.0f) << y;
}

TEST (EdgeBiquadFilter, WithoutResonanceIsButterworthThreeDbDownAtTheCutoff)
{
    struct Case
    {
        double rate;
        float cutoff;
    };
    const Case cases[] = { { 44100.0, 200.0f }, { 44100.0, 1000.0f }, { 44100.0, 8000.0f }, { 96000.0, 15000.0f } };
    for (const auto& c : cases)
    {
        EdgeBiquadFilter f;
        f.prepare (c.rate);
        f.setResonance (0.0f);
        f.setCutoff (c.cutoff);
        const auto process = [&f] (float x)
        { return f.processSample (x); };
        // A second-order Butterworth loses 3.01 dB at the cutoff, about 0.02 dB at a quarter of it
        // and 12.3 dB at twice it, hence the limits of 0.1 dB and -11 dB. The 200 Hz case has its
        // pass band measured at 50 Hz, so the DC blocking must have no visible effect there.
        EXPECT_NEAR (ToneMeasure::sineGainDb (process, c.cutoff, c.rate), -3.01, 0.1) << c.cutoff << " Hz at " << c.rate;
        EXPECT_NEAR (ToneMeasure::sineGainDb (process, c.cutoff / 4.0, c.rate), 0.0, 0.1) << "pass band below " << c.cutoff;
        EXPECT_LT (ToneMeasure::sineGainDb (process, std::fmin (c.cutoff * 2.0, 0.49 * c.rate), c.rate), -11.0) << "stop band above " << c.cutoff;
    }
}

namespace
{
// Each filter's run form against setCutoff and processSample one sample at a time.
template <class Filter>
void expectRunGivesTheBitsOfOneSampleAtATime()
{
    // A cutoff that sweeps, holds, jumps below 20 Hz, to either zero, to NaN and above the limit,
    // cut into runs of every length class (one, odd, four, longer than a design chunk), with the
    // resonance moving and the filter cleared (a note start) between runs.
    std::vector<float> cutoffs;
    // The four stretches add up to 473 samples: 12 held, 300 falling from 5000 to about 112 Hz, 11
    // special values and 150 that hold 300 Hz before climbing.
    for (int i = 0; i < 12; ++i)
        cutoffs.push_back (800.0f);
    for (int i = 0; i < 300; ++i)
        cutoffs.push_back (100.0f + 4900.0f * std::exp (-0.02f * static_cast<float> (i)));
    // The two zeros compare equal though their bits differ, and NaN is unequal even to itself.
    // Repeating them shows whether both forms agree on when a cutoff has changed.
    for (const float c : { 5.0f, -0.0f, 0.0f, 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 30000.0f, 19845.0f, 19845.0f, 20.0f })
        cutoffs.push_back (c);
    for (int i = 0; i < 150; ++i)
        cutoffs.push_back (i < 70 ? 300.0f : 300.0f + static_cast<float> (i));
    const auto in = ToneMeasure::noise (static_cast<int> (cutoffs.size()), 0.8f);
    const int runLengths[] = { 1, 3, 4, 5, 64, 65, 130, 7, 2, 200 };

    // The lower rate moves the upper limit from 19845 to 9922.5 Hz.
    for (const double rate : { 44100.0, 22050.0 })
    {
        Filter single, run;
        for (auto* f : { &single, &run })
        {
            f->prepare (rate);
            f->setResonance (0.8f);
        }
        std::vector<float> expected, got (in.size());
        size_t at = 0;
        for (int r = 0; at < in.size(); ++r)
        {
            // The lengths sum to 481, so the tenth run is cut from 200 to 192 and the loop ends
            // there; runs 4, 6 and 9 each occur once. That last run starts at sample 281 and holds
            // the special cutoffs at 312 to 322. Changing the lengths or the sweep moves them.
            const size_t n = std::min (static_cast<size_t> (runLengths[r % 10]), in.size() - at);
            if (r == 4 || r == 9)
                for (auto* f : { &single, &run })
                    f->setResonance (r == 4 ? 0.3f : 1.0f);
            if (r == 6)
                for (auto* f : { &single, &run })
                    f->clear();
            for (size_t i = at; i < at + n; ++i)
            {
                single.setCutoff (cutoffs[i]);
                expected.push_back (single.processSample (in[i]));
            }
            // Odd runs in place.
            float* const out = got.data() + at;
            if (r % 2 == 1)
            {
                // The input is copied into the output buffer first because the run then reads and
                // writes the same memory: an input overwritten before it is read would show up as
                // a wrong bit.
                std::copy (in.begin() + static_cast<long> (at), in.begin() + static_cast<long> (at + n), out);
                run.processRun (out, cutoffs.data() + at, out, static_cast<int> (n));
            }
            else
            {
                run.processRun (in.data() + at, cutoffs.data() + at, out, static_cast<int> (n));
            }
            at += n;
        }
        // Comparing bytes tells -0 from 0 and accepts a NaN with the same bits, neither of which
        // == would do. A failure returns from this helper, so the remaining rate is not tried.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (std::memcmp (&expected[i], &got[i], sizeof (float)), 0) << "sample " << i << " at " << rate << ": " << got[i] << " instead of " << expected[i];
    }
}
} // namespace

TEST (EdgeBiquadFilter, RunGivesTheBitsOfCutoffAndSampleOneAtATime) { expectRunGivesTheBitsOfOneSampleAtATime<EdgeBiquadFilter>(); }

TEST (WarmLadderFilter, RunGivesTheBitsOfCutoffAndSampleOneAtATime) { expectRunGivesTheBitsOfOneSampleAtATime<WarmLadderFilter>(); }

TEST (VoiceFilter, ClearRestartsFromSilenceAndResonanceSettingRedesignsEdge)
{
    const auto in = ToneMeasure::noise (2000, 0.5f);
    const auto fresh = render<EdgeBiquadFilter> (44100.0, 1500.0f, 0.6f, in);

    // Resonance set after the cutoff must redesign the coefficients from the stored cutoff.
    EdgeBiquadFilter edge;
    edge.prepare (44100.0);
    edge.setCutoff (1500.0f);
    // Fills the filter's state, so that a clear which left some of it behind would change the
    // output below.
    for (int i = 0; i < 500; ++i)
        edge.processSample (0.3f);
    edge.setResonance (0.6f);
    // No setter is called after this, so clear must drop the signal state but keep the
    // coefficients.
    edge.clear();
    std::vector<float> out;
    for (float x : in)
        out.push_back (edge.processSample (x));
    EXPECT_EQ (out, fresh);

    const auto warmFresh = render<WarmLadderFilter> (44100.0, 1500.0f, 0.6f, in);
    WarmLadderFilter warm;
    warm.prepare (44100.0);
    warm.setResonance (0.6f);
    for (int i = 0; i < 500; ++i)
    {
        warm.setCutoff (1500.0f);
        warm.processSample (0.3f);
    }
    warm.clear();
    std::vector<float> warmOut;
    for (float x : in)
    {
        // Set before each sample, as render does, so this half checks the cleared state alone and
        // not whether clear keeps the cutoff.
        warm.setCutoff (1500.0f);
        warmOut.push_back (warm.processSample (x));
    }
    EXPECT_EQ (warmOut, warmFresh);
}

TEST (WarmLadderFilter, BeforePrepareFiltersAtTheDefaultCutoffAndRate)
{
    // 800 Hz, resonance 0.1, 44100 Hz until told otherwise; never silent.
    const auto in = ToneMeasure::noise (2000, 0.5f);
    WarmLadderFilter unprepared, prepared;
    // Neither filter gets a cutoff or a resonance, so equality also shows that prepare leaves the
    // defaults in place.
    prepared.prepare (44100.0);
    std::vector<float> a, b;
    for (float x : in)
    {
        a.push_back (unprepared.processSample (x));
        b.push_back (prepared.processSample (x));
    }
    EXPECT_EQ (a, b);
    // Two silent outputs would be equal too, so the level is checked as well.
    EXPECT_GT (ToneMeasure::rms (a), 0.01);
}
