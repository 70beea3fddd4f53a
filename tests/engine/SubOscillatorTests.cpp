/*
 * Checks a table-based oscillator with four waveforms, skew and fold, first against closed-form
 * shapes and then against itself. The shape tests play one cycle from phase 0, so that a sample's
 * index gives its phase. The later tests take the scalar calls as the reference and expect the
 * same bits from four phases at once, from four phases stepped together and from whole runs.
 * Phase, skew and fold carry over from sample to sample, so both sides must get the same settings
 * at the same points.
 */
#include "voice/SubOscillator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using ThudmorDsp::SubOscillator;

namespace
{
constexpr double twoPi = 6.283185307179586;

// One cycle at one sample per table entry (or two with halfSteps), so every phase is exact.
std::vector<float> renderCycle (int waveform, float skew, float fold, bool halfSteps = false)
{
    const int n = halfSteps ? 2 * SubOscillator::tableSize : SubOscillator::tableSize;
    SubOscillator osc;
    // With a rate of n and a frequency of 1 Hz the step is 1 / n. For 2048 or 4096 samples that is
    // a power of two, so the phase adds up without rounding.
    osc.prepare (static_cast<double> (n));
    osc.setFrequency (1.0f);
    osc.setWaveform (waveform);
    osc.setSkew (skew);
    osc.setFold (fold);
    std::vector<float> out (static_cast<size_t> (n));
    for (auto& s : out)
        s = osc.process();
    return out;
}

double phaseOf (size_t i, size_t n) { return static_cast<double> (i) / static_cast<double> (n); }

// Equal bits, or NaN for NaN.
bool sameValue (float a, float b)
{
    // Zeros of opposite sign count as different here, while two NaNs match whatever their bits,
    // since scalar and four-lane arithmetic may produce different ones.
    uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y || (std::isnan (a) && std::isnan (b));
}
} // namespace

TEST (SubOscillator, PlainShapesAtZeroSkewAndFold)
{
    struct Case
    {
        int waveform;
        const char* name;
        std::function<double (double)> expected;
    };
    // The shapes also fix where a cycle starts: the triangle begins at 1, passes 0 at a quarter
    // and reaches -1 at half, while the saw begins at -1.
    const Case cases[] = {
        { SubOscillator::sine, "sine", [] (double x)
          { return std::sin (twoPi * x); } },
        { SubOscillator::triangle, "triangle", [] (double x)
          { return -1.0 + 2.0 * std::abs (2.0 * x - 1.0); } },
        { SubOscillator::saw, "saw", [] (double x)
          { return -1.0 + 2.0 * x; } },
        { SubOscillator::square, "square", [] (double x)
          { return x < 0.5 ? 1.0 : -1.0; } },
    };
    for (const auto& c : cases)
    {
        const auto plain = renderCycle (c.waveform, 0.0f, 0.0f);
        for (size_t i = 0; i < plain.size(); i += 37)
            ASSERT_NEAR (plain[i], c.expected (phaseOf (i, plain.size())), 2e-6) << c.name << " at sample " << i;

        // Skew and fold inside the dead band change nothing at all.
        for (const float tiny : { 0.0001f, -0.0001f, 0.00005f })
            EXPECT_EQ (renderCycle (c.waveform, tiny, 0.0f), plain) << c.name << " skew " << tiny;
        // The comparison is exact, so 0.0001 itself must still count as off.
        EXPECT_EQ (renderCycle (c.waveform, 0.0f, 0.0001f), plain) << c.name << " fold 0.0001";
    }
}

TEST (SubOscillator, InterpolatesBetweenTableEntries)
{
    // Each odd sample falls halfway between two entries, where linear interpolation is at its
    // worst. The bound works out at about 1.18e-6, and the limit of 2e-6 leaves room for float
    // rounding.
    const auto sine = renderCycle (SubOscillator::sine, 0.0f, 0.0f, true);
    double worst = 0.0;
    for (size_t i = 0; i < sine.size(); ++i)
        worst = std::max (worst, std::abs (sine[i] - std::sin (twoPi * phaseOf (i, sine.size()))));
    // Linear interpolation of a 2048-point sine is off by at most (2 pi / 2048)^2 / 8.
    EXPECT_LT (worst, 2e-6) << "mid-entry error";
}

TEST (SubOscillator, SquarePulseWidthFollowsSkew)
{
    struct Case
    {
        float skew;
        double highFraction;
    };
    for (const Case c : { Case{ -1.0f, 0.1 }, Case{ 0.0f, 0.5 }, Case{ 0.5f, 0.7 }, Case{ 1.0f, 0.9 } })
    {
        const auto cycle = renderCycle (SubOscillator::square, c.skew, 0.0f);
        // Counting exact values means that a sample interpolated across an edge would be in
        // neither count, and the sum would fall short of the cycle.
        const auto high = std::count (cycle.begin(), cycle.end(), 1.0f);
        const auto low = std::count (cycle.begin(), cycle.end(), -1.0f);
        EXPECT_EQ (high + low, static_cast<long> (cycle.size())) << "square output only takes +-1";
        // The high part is 0.5 + 0.4 times the skew: 0.5 gives 0.7 of the cycle. The edge may be
        // off by one sample in 2048.
        EXPECT_NEAR (static_cast<double> (high) / static_cast<double> (cycle.size()), c.highFraction, 1.0 / 2048.0) << "skew " << c.skew;
        EXPECT_EQ (cycle.front(), 1.0f) << "each cycle starts high";
    }
}

TEST (SubOscillator, SkewedSineAndTriangleShapes)
{
    // At full skew the sine is driven into a tanh and scaled back to reach 1. At phase 1/12 the
    // plain sine is 0.5 and the skewed one about 0.987.
    const auto squarish = renderCycle (SubOscillator::sine, 1.0f, 0.0f);
    for (size_t i = 0; i < squarish.size(); i += 13)
        ASSERT_NEAR (squarish[i], std::tanh (5.0 * std::sin (twoPi * phaseOf (i, squarish.size()))) / std::tanh (5.0), 1e-5) << "sine skew +1 at " << i;

    const auto round = renderCycle (SubOscillator::sine, -1.0f, 0.0f);
    const auto [lo, hi] = std::minmax_element (round.begin(), round.end());
    EXPECT_NEAR (*hi, 0.83397, 1e-4) << "sine skew -1 is rounder and quieter";
    EXPECT_NEAR (*lo, -0.83397, 1e-4);

    // The cosine starts at 1 and reaches -1 at half the cycle, just as the plain triangle does, so
    // skew rounds the shape without shifting it.
    const auto cosine = renderCycle (SubOscillator::triangle, 1.0f, 0.0f);
    for (size_t i = 0; i < cosine.size(); i += 13)
        ASSERT_NEAR (cosine[i], std::cos (twoPi * phaseOf (i, cosine.size())), 1e-5) << "triangle skew +1 at " << i;
}

TEST (SubOscillator, SkewedTriangleAndSawKeepTheirRange)
{
    // Negative triangle skew shortens the falling half to 0.5 + 0.4k of the cycle.
    const auto tri = renderCycle (SubOscillator::triangle, -1.0f, 0.0f);
    // At skew -1 the fall takes 0.1 of the cycle, which puts the trough near sample 205 of 2048;
    // two samples of error are allowed.
    const auto lowest = std::min_element (tri.begin(), tri.end()) - tri.begin();
    EXPECT_NEAR (static_cast<double> (lowest) / static_cast<double> (tri.size()), 0.1, 2.0 / 2048.0) << "trough position";

    // Saw skew bends the ramp but keeps it rising from -1 to 1 in one cycle (the last few samples
    // interpolate across the reset).
    for (const float skew : { -1.0f, 1.0f })
    {
        const auto saw = renderCycle (SubOscillator::saw, skew, 0.0f);
        EXPECT_NEAR (saw.front(), -1.0f, 1e-6) << skew;
        EXPECT_TRUE (std::is_sorted (saw.begin(), saw.begin() + 2000)) << skew;
        EXPECT_GT (*std::max_element (saw.begin(), saw.end()), 0.99f) << skew;
        // At mid-cycle: ph^(1+3|k|) for k < 0, ph^(1/(1+3|k|)) for k > 0.
        const double mid = -1.0 + 2.0 * std::pow (0.5, skew < 0.0f ? 4.0 : 0.25);
        // Skew -1 gives 0.5^4 = 0.0625 and so -0.875; skew 1 gives 0.5^0.25, about 0.841, and so
        // about 0.682.
        EXPECT_NEAR (saw[saw.size() / 2], mid, 1e-3) << skew;
    }
}

TEST (SubOscillator, FoldBendsThePeakBack)
{
    struct Case
    {
        float fold;
        double peak; // output at the sine's peak (phase 0.25)
    };
    // The three peaks fit (1 - 2f) / (1 + f / 2) for fold f: 1 gives -1 / 1.5, 0.5 gives 0. The
    // fold of 0.001 lies just outside the dead band, where the output must stay close to the
    // unfolded peak of 1.
    for (const Case c : { Case{ 1.0f, -2.0 / 3.0 }, Case{ 0.5f, 0.0 }, Case{ 0.001f, 0.998 / 1.0005 } })
    {
        const auto cycle = renderCycle (SubOscillator::sine, 0.0f, c.fold);
        EXPECT_NEAR (cycle[SubOscillator::tableSize / 4], c.peak, 1e-4) << "fold " << c.fold;
        EXPECT_NEAR (cycle[0], 0.0, 1e-6) << "zero crossing stays at zero, fold " << c.fold;
    }
}

TEST (SubOscillator, PrepareResetsPhaseAndKeepsFrequency)
{
    SubOscillator osc;
    // Set before the first prepare, so the frequency has to survive two calls and the step must be
    // worked out again for each rate.
    osc.setFrequency (110.0f);
    osc.prepare (48000.0);
    for (int i = 0; i < 100; ++i)
        osc.process();
    // The 100 samples moved the phase to about 0.229, so the zero read next comes from the reset.
    osc.prepare (0.0); // no rate given: 44100
    EXPECT_EQ (osc.getPhase(), 0.0f);
    EXPECT_FLOAT_EQ (osc.getPhaseIncrement(), 110.0f / 44100.0f);
}

TEST (SubOscillator, FourPhasesAtOnceGiveTheScalarBitsLaneByLane)
{
    using ThudmorDsp::Float4;
    const float inf = std::numeric_limits<float>::infinity();
    // A cycle at two steps per table entry and a little off them, then phases beyond the cycle
    // and the values that leave the four-lane floor.
    std::vector<float> phases;
    for (int i = 0; i < 2 * SubOscillator::tableSize; ++i)
        phases.push_back (static_cast<float> (i) / (2.0f * SubOscillator::tableSize) + (i % 3 == 0 ? 1.0e-7f : 0.0f));
    // The values sit at the edges of float and integer arithmetic: 0.99999994 is the largest float
    // below 1, and -1e-10 minus its floor rounds to exactly 1. 2147483520 is the largest float
    // that fits a 32-bit integer, and 2147483648 no longer does.
    for (const float p : { 0.0f, -0.0f, 1.0e-40f, -1.0e-10f, 0.99999994f, 1.0f, 1.5f, 2.0f, -0.3f, -2.5f, 1.0e6f, 2147483520.0f, -2147483520.0f, 2147483648.0f, 3.0e9f, inf, -inf, std::numeric_limits<float>::quiet_NaN() })
        phases.push_back (p);

    // Both signs are needed because they bend the shapes differently, and 0.00005 lies inside the
    // dead band. With four folds and four waveforms this makes 176 settings.
    const float skews[] = { 0.0f, 0.00005f, -0.00005f, 0.05f, -0.05f, 0.3f, -0.3f, 0.7f, -0.7f, 1.0f, -1.0f };
    const float folds[] = { 0.0f, 0.0001f, 0.4f, 1.0f };
    for (int waveform = 0; waveform < 4; ++waveform)
        for (const float skew : skews)
            for (const float fold : folds)
            {
                // Never prepared or stepped: both forms get their phase as an argument, so only
                // waveform, skew and fold matter.
                SubOscillator osc;
                osc.setWaveform (waveform);
                osc.setSkew (skew);
                osc.setFold (fold);
                // Counts the mismatches of one setting and reports the first three. The test
                // carries on after them, so one broken shape does not hide another or flood the
                // log.
                int failures = 0;
                // Groups overlap by three, so every phase passes through every lane beside others.
                for (size_t start = 0; start + 4 <= phases.size(); ++start)
                {
                    float lanes[4];
                    osc.outputsAt (Float4::load (phases.data() + start)).store (lanes);
                    for (size_t k = 0; k < 4; ++k)
                    {
                        const float scalar = osc.outputAt (phases[start + k]);
                        if (! sameValue (lanes[k], scalar) && failures++ < 3)
                            ADD_FAILURE() << "waveform " << waveform << " skew " << skew << " fold " << fold << " phase " << phases[start + k] << " lane " << k << ": " << lanes[k] << " instead of " << scalar;
                    }
                }
            }
}

TEST (SubOscillator, FourPhasesStepAsFourOscillators)
{
    using ThudmorDsp::Float4;
    // At 2048 Hz a 512 Hz step lands on 1 exactly and wraps to 0; the others wrap at odd places.
    const float frequencies[4] = { 512.0f, 97.3f, 1023.9f, 3.0f };
    const float starts[4] = { 0.0f, 0.25f, 0.25f, 0.0f };
    SubOscillator oscillators[4];
    float increments[4];
    for (size_t k = 0; k < 4; ++k)
    {
        oscillators[k].prepare (2048.0);
        oscillators[k].setWaveform (SubOscillator::saw);
        oscillators[k].setSkew (-0.4f);
        oscillators[k].setFrequency (frequencies[k]);
        oscillators[k].setPhase (starts[k]);
        // The step must match to the bit, because even a tiny difference would add up over 3000
        // samples and look like an error in nextPhases.
        increments[k] = SubOscillator::incrementFor (frequencies[k], 2048.0);
        ASSERT_TRUE (sameValue (increments[k], oscillators[k].getPhaseIncrement())) << k;
    }
    Float4 phases = Float4::load (starts);
    for (int n = 0; n < 3000; ++n)
    {
        float lanes[4], laneOutputs[4];
        // The first oscillator can compute all four lanes because the four share waveform and
        // skew; the phases come from the argument. Outputs are taken before the step, since
        // process returns the value at the current phase and then moves on.
        oscillators[0].outputsAt (phases).store (laneOutputs);
        phases = SubOscillator::nextPhases (phases, Float4::load (increments));
        phases.store (lanes);
        for (size_t k = 0; k < 4; ++k)
        {
            ASSERT_TRUE (sameValue (laneOutputs[k], oscillators[k].process())) << "oscillator " << k << " sample " << n;
            // Read after process, so that both sides have taken the same number of steps.
            ASSERT_TRUE (sameValue (lanes[k], oscillators[k].getPhase())) << "oscillator " << k << " sample " << n;
        }
    }
}

TEST (SubOscillator, RunGivesTheBitsOfOneSampleAtATime)
{
    // Skew held, ramping through the dead band and along the saw's shaped range, fold held and
    // moving, a glide, a note start between runs, and runs of every length class.
    constexpr int n = 1400;
    std::vector<float> frequencies (n), skews (n), folds (n);
    for (int i = 0; i < n; ++i)
    {
        const float t = static_cast<float> (i) / n;
        // The glide adds 0.9 Hz per sample and ends at 469.1, so it meets the held 470 without a
        // jump.
        frequencies[static_cast<size_t> (i)] = i < 300 ? 110.0f : i < 700 ? 110.0f + 0.9f * static_cast<float> (i - 300)
                                                                          : 470.0f;
        // From sample 500 to 899 the skew changes at each sample in a pattern of seven, out of
        // step with groups of four.
        skews[static_cast<size_t> (i)] = i < 200 ? 0.3f : i < 500 ? -0.6f + 1.2f * t
                                                      : i < 900   ? -0.8f + 0.001f * static_cast<float> (i % 7)
                                                                  : 0.0f;
        // The fold starts from off, is held at 0.4 from sample 1000 and then jumps to about 0.63,
        // from where it climbs to 0.7.
        folds[static_cast<size_t> (i)] = i < 1000 ? 0.0f : i < 1200 ? 0.4f
                                                                    : 0.2f + 0.5f * t;
    }
    const int runLengths[] = { 1, 3, 4, 5, 64, 65, 130, 7, 2, 200 };
    for (int waveform = 0; waveform < 4; ++waveform)
    {
        SubOscillator single, run;
        for (auto* osc : { &single, &run })
        {
            osc->prepare (48000.0);
            osc->setWaveform (waveform);
        }
        std::vector<float> expected, got (static_cast<size_t> (n));
        int at = 0;
        for (int r = 0; at < n; ++r)
        {
            // One round of lengths covers 481 samples, so the 1400 take 30 runs, with the last cut
            // from 200 to 157.
            const int length = std::min (runLengths[r % 10], n - at);
            // The counter does not wrap, so this happens once, at sample 279, while the skew is
            // moving.
            if (r == 8)
                for (auto* osc : { &single, &run })
                    osc->setPhase (0.0f);
            for (int i = at; i < at + length; ++i)
            {
                const auto k = static_cast<size_t> (i);
                single.setFrequency (frequencies[k]);
                single.setSkew (skews[k]);
                single.setFold (folds[k]);
                expected.push_back (single.process());
            }
            run.processRun (frequencies.data() + at, skews.data() + at, folds.data() + at, got.data() + at, length);
            at += length;
            // Checked after each run, so a phase that goes astray is reported at the run that
            // caused it and not as wrong samples later on.
            ASSERT_TRUE (sameValue (run.getPhase(), single.getPhase())) << "waveform " << waveform << " phase after run " << r;
        }
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_TRUE (sameValue (got[i], expected[i])) << "waveform " << waveform << " sample " << i << ": " << got[i] << " instead of " << expected[i];
        // The run leaves skew and fold where the last sample set them.
        single.setPhase (0.3f);
        // Only the phase is set here. The skew and fold that the next sample uses must be those
        // the last run left behind.
        run.setPhase (0.3f);
        EXPECT_TRUE (sameValue (run.process(), single.process())) << "waveform " << waveform;
    }
}
