/*
 * Drives the amplitude envelope and the punch shaper one sample at a time and checks levels, stage
 * changes and exact output bits. The envelope tests share two helpers, one that brings an envelope
 * to the start of its decay and one that counts process() calls until a stage ends, so durations
 * are asserted in samples. An envelope needs prepare, configure and start, in that order, before
 * it is stepped. The punch tests feed identical input to two instances, comparing run processing
 * with single samples and an inactive shaper with a full one.
 */
#include "voice/ADSREnvelope.h"
#include "voice/Punch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using ThudmorDsp::ADSREnvelope;

namespace
{
// Steps until the stage changes; returns the number of process() calls made.
int runWhileStage (ADSREnvelope& env, int stage, int limit = 1000000)
{
    // The call that leaves the stage is counted too, so the result is the stage's length in
    // samples from here. The limit turns a stage that never ends into a failed expectation instead
    // of a hang.
    int n = 0;
    while (env.getStage() == stage && n < limit)
    {
        env.process();
        ++n;
    }
    return n;
}

// At 10 kHz with a one-sample attack: decaySeconds x 10000 decay samples start right away.
ADSREnvelope decayingEnvelope (float decaySeconds, float sustain, float slope)
{
    // 0.0001 s at 10 kHz is one sample, so the single process() call completes the attack. The
    // envelope is returned at full level, and the caller's next call is decay sample 1.
    ADSREnvelope env;
    env.prepare (10000.0);
    env.configure (0.0001f, decaySeconds, sustain, 0.1f, slope);
    env.start();
    env.process();
    return env;
}
} // namespace

TEST (ADSREnvelope, AttackReachesFullLevelAfter45SamplesAt44k)
{
    // 0.001 s is 44.1 samples, so after 44 steps the ramp stands at 44 / 44.1, about 0.998, and
    // only the 45th step reaches 1 and moves on to the decay.
    ADSREnvelope env;
    env.prepare (44100.0);
    env.configure (0.001f, 0.3f, 0.7f, 0.2f, 0.0f);
    env.start();
    for (int i = 1; i <= 44; ++i)
        env.process();
    EXPECT_EQ (env.getStage(), ADSREnvelope::Attack);
    EXPECT_LT (env.getLevel(), 1.0f);
    // The 0.2 ms output smoother trails the ramp by about 9 samples.
    const float lagSamples = 44.0f - env.getOutput() * 44.1f;
    // Output times 44.1 gives the ramp position that the smoothed output has reached; subtracting
    // it from 44 leaves the lag. A 0.2 ms constant is 8.82 samples, which the bounds bracket.
    EXPECT_GT (lagSamples, 7.5f) << "output lag";
    EXPECT_LT (lagSamples, 9.5f) << "output lag";

    env.process();
    EXPECT_EQ (env.getLevel(), 1.0f) << "sample 45";
    EXPECT_EQ (env.getStage(), ADSREnvelope::Decay);
}

TEST (ADSREnvelope, FullSustainEndsTheDecayOnItsFirstSample)
{
    // With sustain at 1 the decay has no distance to cover, so its 5000 configured samples are
    // skipped.
    auto env = decayingEnvelope (0.5f, 1.0f, 0.0f);
    ASSERT_EQ (env.getStage(), ADSREnvelope::Decay);
    env.process();
    EXPECT_EQ (env.getStage(), ADSREnvelope::Sustain);
    EXPECT_EQ (env.getLevel(), 1.0f);
}

TEST (ADSREnvelope, DecaySlopeShapesTheCurve)
{
    struct Case
    {
        float slope;
        float at25, at50, at75; // level at a quarter, half and three quarters of the decay
    };
    const Case cases[] = {
        { -1.0f, 0.9999994f, 0.9977818f, 0.8145481f }, // holds high, falls late
        { 0.0f, 0.75f, 0.5f, 0.25f },                  // linear
        { 1.0f, 0.1538059f, 0.0312752f, 0.0030036f },  // falls fast
    };
    for (const auto& c : cases)
    {
        auto env = decayingEnvelope (0.1f, 0.0f, c.slope); // 1000 samples to sustain 0
        float levels[3] = {};
        for (int i = 1; i <= 750; ++i)
        {
            env.process();
            // Samples 250, 500 and 750 fill slots 0, 1 and 2.
            if (i % 250 == 0)
                levels[i / 250 - 1] = env.getLevel();
        }
        EXPECT_NEAR (levels[0], c.at25, 2e-5f) << "slope " << c.slope;
        EXPECT_NEAR (levels[1], c.at50, 2e-5f) << "slope " << c.slope;
        EXPECT_NEAR (levels[2], c.at75, 2e-5f) << "slope " << c.slope;
        // Steep curves reach the sustain level in float a little before the nominal end.
        const int rest = runWhileStage (env, ADSREnvelope::Decay);
        // 750 of the 1000 samples are spent, so at most 250 remain. The lower bound below allows
        // the early float arrival but catches a decay cut short.
        EXPECT_LE (rest, 250) << "the decay ends by the decay time, slope " << c.slope;
        EXPECT_GT (rest, 200) << "slope " << c.slope;
        EXPECT_EQ (env.getLevel(), 0.0f);
    }
}

TEST (ADSREnvelope, ChangingDecayMidwayKeepsTheCounterAndStretchesTheRest)
{
    auto env = decayingEnvelope (0.1f, 0.0f, 0.0f);
    for (int i = 0; i < 500; ++i)
        env.process();
    ASSERT_NEAR (env.getLevel(), 0.5f, 1e-6f);

    // The counter stays at 500 while the length doubles, so the level jumps up from 0.5 to 1 - 501
    // / 2000, about 0.75, on the next sample. That leaves 2000 - 501 = 1499 decay samples.
    env.configure (0.0001f, 0.2f, 0.0f, 0.1f, 0.0f); // 2000 samples
    env.process();
    EXPECT_NEAR (env.getLevel(), 1.0f - 501.0f / 2000.0f, 1e-6f) << "level follows the new length at once";
    EXPECT_EQ (runWhileStage (env, ADSREnvelope::Decay), 1499) << "the decay ends at the new length";
}

TEST (ADSREnvelope, ReleaseFromAttackIsLinearFromTheLevelReached)
{
    struct Case
    {
        float releaseSeconds;
        int samplesToIdle; // at 44.1 kHz; never shorter than 5 ms
    };
    for (const Case c : { Case{ 0.01f, 441 }, Case{ 0.001f, 221 }, Case{ 0.0f, 221 } })
    {
        ADSREnvelope env;
        env.prepare (44100.0);
        env.configure (0.01f, 0.3f, 0.7f, c.releaseSeconds, 0.0f);
        env.start();
        for (int i = 0; i < 200; ++i)
            env.process();
        const float reached = env.getLevel();
        ASSERT_EQ (env.getStage(), ADSREnvelope::Attack);
        ASSERT_NEAR (reached, 200.0f / 441.0f, 1e-4f);

        env.release();
        // The 5 ms floor is 220.5 samples, hence 221 for both short cases. The 200 steps checked
        // below must stay under that floor, or the expected line would go negative.
        const float length = std::max (c.releaseSeconds, 0.005f) * 44100.0f;
        for (int k = 1; k <= 200; ++k)
        {
            env.process();
            ASSERT_NEAR (env.getLevel(), reached * (1.0f - static_cast<float> (k) / length), 1e-5f) << "release " << c.releaseSeconds << " sample " << k;
        }
        const int remaining = runWhileStage (env, ADSREnvelope::Release);
        EXPECT_NEAR (200 + remaining, c.samplesToIdle, 1) << "release " << c.releaseSeconds;
        EXPECT_EQ (env.getLevel(), 0.0f);
    }
}

TEST (ADSREnvelope, FastReleaseAndActivity)
{
    ADSREnvelope env;
    env.prepare (44100.0);
    env.configure (0.001f, 0.3f, 0.7f, 2.0f, 0.0f);

    env.releaseFast();
    EXPECT_EQ (env.getStage(), ADSREnvelope::Idle) << "an idle envelope stays idle";
    EXPECT_FALSE (env.isActive());
    env.release();
    EXPECT_EQ (env.getStage(), ADSREnvelope::Idle) << "a release of an idle envelope has nothing to release";
    EXPECT_FALSE (env.isActive());

    // No sample has been processed since start(), so the level is still 0 and there is nothing to
    // fade.
    env.start();
    env.releaseFast();
    EXPECT_EQ (env.getStage(), ADSREnvelope::Idle) << "level 0 goes idle at once";

    // 100 samples carry the envelope past its 45-sample attack, so this release begins from a high
    // level. The configured 2 s would take 88200 samples; the fast release takes about 221.
    env.start();
    for (int i = 0; i < 100; ++i)
        env.process();
    env.releaseFast();
    const int toIdle = runWhileStage (env, ADSREnvelope::Release);
    EXPECT_NEAR (toIdle, 221, 1) << "5 ms whatever the release time";
    EXPECT_TRUE (env.isActive()) << "the smoothed output still rings";
    // The stage is already Idle here, yet the envelope counts as active until its smoothed output
    // has died away, so a voice stopped on the stage alone would cut that tail.
    int tail = 0;
    while (env.isActive())
    {
        env.process();
        ++tail;
    }
    EXPECT_LT (tail, 200) << "output decays below 1e-6 within a few ms";
}

TEST (Punch, RunGivesTheBitsOfOneSampleAtATime)
{
    // Runs of every length class against process, the amount moving sample by sample through
    // off, the threshold and full, with note starts between runs.
    constexpr int n = 900;
    std::vector<ThudmorDsp::Punch::Shape> shapes;
    std::vector<float> input;
    for (int i = 0; i < n; ++i)
    {
        const float amount = i < 100 ? 0.0f : i < 110 ? 0.0001f
                                          : i < 500   ? static_cast<float> (i - 110) / 390.0f
                                          : i < 700   ? 1.0f
                                                      : 0.3f;
        shapes.push_back (ThudmorDsp::Punch::shape (amount));
        input.push_back (0.5f * std::sin (0.02f * static_cast<float> (i)));
    }
    // Addresses are taken only once shapes is complete, because a growing vector may move its
    // elements and leave earlier pointers dangling.
    std::vector<const ThudmorDsp::Punch::Shape*> pointers;
    for (const auto& shape : shapes)
        pointers.push_back (&shape);
    const int runLengths[] = { 1, 3, 4, 5, 64, 65, 130, 7, 2, 200 };
    ThudmorDsp::Punch single, run;
    for (auto* p : { &single, &run })
    {
        p->prepare (44100.0);
        p->start (0.8f);
    }
    // processRun works in place, so got starts as a copy of the input.
    std::vector<float> expected, got (input);
    int at = 0;
    for (int r = 0; at < n; ++r)
    {
        // The ten lengths add up to 481, so the list wraps and the final run is trimmed from 200
        // to 138 samples. The run of 65 covers samples 77 to 141 and so crosses from off through
        // the threshold into the ramp.
        const int length = std::min (runLengths[r % 10], n - at);
        // Both instances restart at the same run boundary, samples 142 and 482, since a note start
        // cannot fall inside a run.
        if (r == 5 || r == 11)
            for (auto* p : { &single, &run })
                p->start (r == 5 ? 1.0f : 0.4f);
        for (int i = at; i < at + length; ++i)
            expected.push_back (single.process (input[static_cast<size_t> (i)], shapes[static_cast<size_t> (i)]));
        run.processRun (got.data() + at, pointers.data() + at, length);
        at += length;
    }
    // Comparing bytes is stricter than ==, which would accept -0 for 0.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ (std::memcmp (&got[i], &expected[i], sizeof (float)), 0) << "sample " << i << ": " << got[i] << " instead of " << expected[i];
}

TEST (Punch, OffIsBitIdenticalAndOnShapesTheAttack)
{
    ThudmorDsp::Punch off, on;
    off.prepare (44100.0);
    on.prepare (44100.0);
    off.start (1.0f);
    on.start (1.0f);

    // The same sine goes through both instances, so the peak ratio is the punch's gain alone; 3 dB
    // is a factor of about 1.41.
    double offPeak = 0.0, onPeak = 0.0;
    for (int i = 0; i < 2205; ++i) // 50 ms of a 110 Hz sine at -6 dB
    {
        const float s = 0.5f * std::sin (2.0f * 3.14159265f * 110.0f * static_cast<float> (i) / 44100.0f);
        const float y = off.process (s, 0.0001f);
        ASSERT_EQ (y, s) << "punch at or below 0.0001 must pass the signal bit for bit, sample " << i;
        onPeak = std::max (onPeak, static_cast<double> (std::abs (on.process (s, 1.0f))));
        offPeak = std::max (offPeak, static_cast<double> (std::abs (y)));
    }
    EXPECT_GT (20.0 * std::log10 (onPeak / offPeak), 3.0) << "full punch lifts the first 50 ms";
    // The envelope has to advance even while the signal passes untouched, so that raising the
    // amount mid-note picks up at the right point of the attack.
    EXPECT_NEAR (off.getEnvelope(), on.getEnvelope(), 1e-9f) << "state runs the same whether on or off";
}
