// Stages that keep derived values (filter designs, curve constants) between calls must never let
// an earlier setting leak into a later one: after any history of settings and rates, an object
// sounds exactly like a fresh one given the final setting.

#include "EngineTestRig.h"
#include "ToneMeasure.h"
#include "dsp/FastMath.h"
#include "effects/Drift.h"
#include "output/OutputStage.h"
#include "voice/ADSREnvelope.h"
#include "voice/Knarz.h"
#include "voice/SallenKeyFilter.h"
#include "voice/Saturation.h"
#include "voice/Shudder.h"
#include "voice/Speak.h"
#include "voice/SubOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace ThudmorDsp;

namespace
{
// One complete filter setup. The rate may be zero or negative on purpose, to exercise the fallback
// for invalid rates.
struct FilterSetting
{
    double rate;
    float cutoff, resonance;
};

// Takes the filter by reference so that a caller can run it twice and keep its history. Only
// prepare separates two runs, so matching a fresh filter also requires prepare to discard the old
// signal state, not just the old coefficients.
template <typename Filter>
std::vector<float> runFilter (Filter& filter, const FilterSetting& s, const std::vector<float>& in)
{
    filter.prepare (s.rate);
    filter.setResonance (s.resonance);
    std::vector<float> out;
    for (float x : in)
    {
        // Within one run only the first of these calls can bring a new cutoff. If the filter
        // compares it with a stored value to avoid a redesign, a change of rate or resonance must
        // still count as a reason to redesign.
        filter.setCutoff (s.cutoff);
        out.push_back (filter.processSample (x));
    }
    return out;
}

// Plays the earlier setting and then the final one through a single filter, and compares the
// second output with that of a new filter given only the final setting. The comparison is exact,
// because even a slightly stale coefficient would count as a leak.
template <typename Filter>
void expectHistoryForgotten (const char* name)
{
    const auto in = ToneMeasure::noise (2000, 0.5f);
    struct Case
    {
        const char* what;
        // Most pairs change one value and hold the others, so a failure points at the value whose
        // change was missed.
        FilterSetting before, after;
    };
    // No final setting equals a filter's defaults (800 Hz, 0.1), so a fresh filter has to
    // redesign too.
    const Case cases[] = {
        { "new rate, same cutoff and resonance", { 44100.0, 900.0f, 0.5f }, { 96000.0, 900.0f, 0.5f } },
        { "same rate, new resonance", { 48000.0, 900.0f, 0.2f }, { 48000.0, 900.0f, 0.9f } },
        { "same rate, new cutoff", { 48000.0, 300.0f, 0.5f }, { 48000.0, 5000.0f, 0.5f } },
        { "invalid rate, then 44.1 kHz", { 0.0, 1200.0f, 0.7f }, { 44100.0, 1200.0f, 0.7f } },
        { "44.1 kHz, then invalid rate", { 44100.0, 1200.0f, 0.7f }, { -1.0, 1200.0f, 0.7f } },
        { "high rate, then low rate", { 192000.0, 2000.0f, 0.3f }, { 22050.0, 2000.0f, 0.3f } },
    };
    for (const auto& c : cases)
    {
        Filter reused;
        // The output is discarded; this run only fills the filter with the earlier design and
        // signal.
        runFilter (reused, c.before, in);
        const auto got = runFilter (reused, c.after, in);
        Filter fresh;
        const auto want = runFilter (fresh, c.after, in);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ (got[i], want[i]) << name << ", " << c.what << ", sample " << i;
    }
}

// Slope is the only setting that varies between calls. There is no release or reset between two
// runs on one envelope, so start must begin from the same level as in a new envelope and not from
// the level the last run reached.
std::vector<float> runDecay (ADSREnvelope& env, float slope, int samples)
{
    env.configure (0.0001f, 0.01f, 0.2f, 0.1f, slope);
    env.start();
    std::vector<float> out;
    for (int i = 0; i < samples; ++i)
        out.push_back (env.process());
    return out;
}
} // namespace

TEST (SettingHistory, VoiceFiltersSoundLikeFreshOnesAfterAnyEarlierSetting)
{
    expectHistoryForgotten<WarmLadderFilter> ("WARM");
    expectHistoryForgotten<EdgeBiquadFilter> ("EDGE");
}

TEST (SettingHistory, EnvelopeDecayFollowsTheLatestSlope)
{
    // Each pair is the earlier slope and then the latest one. The pairs cross zero and change
    // sign, and the last repeats the same slope, where values kept from the first run are still
    // valid.
    const float slopes[][2] = { { 0.7f, 0.0f }, { 0.0f, -0.6f }, { -1.0f, 1.0f }, { 0.4f, 0.4f } };
    for (const auto& s : slopes)
    {
        ADSREnvelope reused, fresh;
        reused.prepare (48000.0);
        fresh.prepare (48000.0);
        runDecay (reused, s[0], 800);
        const auto got = runDecay (reused, s[1], 800);
        const auto want = runDecay (fresh, s[1], 800);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ (got[i], want[i]) << "slope " << s[0] << " then " << s[1] << ", sample " << i;
    }
}

TEST (SettingHistory, SaturationCurveFollowsEachSetting)
{
    // amount, snarl; the bypassed 0/0 in between must not stick either way.
    const float settings[][2] = { { 0.4f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 0.8f }, { 1.0f, 1.0f }, { 0.0f, 0.0f } };
    // One stage goes through all the settings in turn, so each row also tests the transition from
    // the row before it.
    Saturation stage;
    for (const auto& s : settings)
    {
        stage.setAmount (s[0]);
        stage.setSnarl (s[1]);
        // A curve built directly from the settings has no history. Checking it against the same
        // formula shows whether a failure lies in the curve itself or in what the stage kept.
        const auto curve = Saturation::curve (s[0], s[1]);
        for (float x : { -1.2f, -0.3f, 0.0f, 0.25f, 0.9f })
        {
            // The drive runs from 1 to 5 as the amount goes from 0 to 1; amount 0.4 gives 2.6.
            const float a = 1.0f + 4.0f * s[0];
            // The bias added before the tanh; snarl 0.8 gives 0.48.
            const float b = 0.6f * s[1];
            // The curve is built on the engine's tanh, so it is compared with the same one exactly.
            using ThudmorDsp::FastMath::tanh;
            // The second quotient subtracts what the bias alone produces, so input 0 gives exactly
            // 0. The bypass needs its own branch: with both settings at 0 the formula would still
            // turn 0.25 into about 0.32. The two separate divisions matter too, since an
            // algebraically equal form could round differently and fail the exact comparison.
            const float want = s[0] > 0.0f || s[1] > 0.0f ? tanh (a * (x + b)) / tanh (a) - tanh (a * b) / tanh (a) : x;
            EXPECT_EQ (stage.processSample (x), want) << "amount " << s[0] << " snarl " << s[1] << " x " << x;
            EXPECT_EQ (curve.apply (x), want) << "amount " << s[0] << " snarl " << s[1] << " x " << x;
        }
    }
}

TEST (SettingHistory, KnarzAndSpeakFollowAMovingAmount)
{
    // Two copies first run with different amounts and envelopes, then are reset and fed the same
    // stepped amount (it dwells on each value, as the engine's smoothers do at a ramp's end) and a
    // falling envelope that comes to rest: from there on they must agree sample for sample.
    const auto in = ToneMeasure::noise (1200, 0.4f);
    // Walks through 0.1, 0.3, 0.5, 0.7 and 0.9, holding each for 7 samples, then falls back to 0.1
    // and repeats every 35 samples. This covers repeated values, small steps and one large jump.
    const auto amountAt = [] (size_t i)
    { return 0.1f + 0.8f * static_cast<float> ((i / 7) % 5) / 4.0f; };

    Knarz knarz[2];
    Speak speak[2];
    // What matters is that the two copies differ here, so that any value surviving the reset would
    // differ between them as well.
    const float earlierAmount[2] = { 0.3f, 0.95f };
    const float earlierEnvelope[2] = { 0.5f, 0.9f };
    for (int copy = 0; copy < 2; ++copy)
    {
        speak[copy].prepare (44100.0);
        for (size_t i = 0; i < 50; ++i)
        {
            float l = in[i], r = in[i];
            knarz[copy].process (l, r, earlierAmount[copy]);
            speak[copy].process (l, r, earlierAmount[copy], 2.0f, earlierEnvelope[copy], 44100.0);
        }
        // Only 50 samples have run, so without a reset the two copies would still hold different
        // signal state when the comparison starts.
        knarz[copy].reset();
        speak[copy].reset();
    }

    for (size_t i = 0; i < in.size(); ++i)
    {
        // Falls from 1 to 1/600 at sample 599, then steps up to 0.3 and stays there, so both a
        // moving and a constant envelope are covered.
        const float envelope = i < 600 ? 1.0f - static_cast<float> (i) / 600.0f : 0.3f;
        float out[2][2];
        for (int copy = 0; copy < 2; ++copy)
        {
            float l = in[i], r = 0.5f * in[i];
            // Both stages work in place on l and r, so Speak receives what Knarz produced, and a
            // difference in either one shows in the output.
            knarz[copy].process (l, r, amountAt (i));
            speak[copy].process (l, r, amountAt (i), 1.0f, envelope, 44100.0);
            out[copy][0] = l;
            out[copy][1] = r;
        }
        ASSERT_EQ (out[0][0], out[1][0]) << "left, sample " << i;
        ASSERT_EQ (out[0][1], out[1][1]) << "right, sample " << i;
    }
}

TEST (SettingHistory, PitchAndRateStepsFollowTheLatestSettingAndRate)
{
    // Steps derived from the amount, pitch, sustain and rate are kept between samples; after an
    // earlier setting or rate each stage must sound exactly like a fresh one.
    struct Setting
    {
        // The runners below use different parts of this: Shudder takes everything, Drift the
        // amount and rate, the oscillator the frequency and rate, and the enhancer the rate plus a
        // test tone at the frequency. For a stage that ignores the changed value, the case is a
        // plain second run with the same setting.
        double rate;
        float amount, frequency, sustain;
    };
    struct Case
    {
        const char* what;
        Setting before, after;
    };
    const Case cases[] = {
        { "new rate, same setting", { 44100.0, 0.6f, 110.0f, 0.4f }, { 96000.0, 0.6f, 110.0f, 0.4f } },
        { "same rate, new amount", { 48000.0, 0.3f, 110.0f, 0.4f }, { 48000.0, 0.9f, 110.0f, 0.4f } },
        { "same rate, new pitch", { 48000.0, 0.6f, 55.0f, 0.4f }, { 48000.0, 0.6f, 220.0f, 0.4f } },
        { "same rate, new sustain", { 48000.0, 0.6f, 110.0f, 0.1f }, { 48000.0, 0.6f, 110.0f, 0.8f } },
        { "high rate, then low rate", { 192000.0, 0.5f, 80.0f, 0.5f }, { 22050.0, 0.5f, 80.0f, 0.5f } },
    };
    const auto in = ToneMeasure::noise (3000, 0.5f);

    // Left and right are stored alternately, so in a failure message an even sample index means
    // left and an odd one right, at half that index in time.
    const auto runShudder = [&in] (Shudder& stage, const Setting& s)
    {
        stage.prepare (s.rate);
        std::vector<float> out;
        for (size_t i = 0; i < in.size(); ++i)
        {
            float l = in[i], r = 0.5f * in[i];
            // The envelope falls steadily over the run, so it differs at each sample while amount,
            // frequency and sustain stay fixed.
            const float envelope = 1.0f - static_cast<float> (i) / static_cast<float> (in.size());
            stage.process (l, r, s.amount, s.frequency, envelope, s.sustain);
            out.push_back (l);
            out.push_back (r);
        }
        return out;
    };
    // The rate is given twice, to prepare and to each process call, and the two must agree. Only
    // the left output is recorded.
    const auto runDrift = [&in] (Drift& stage, const Setting& s)
    {
        stage.prepare (s.rate);
        std::vector<float> out;
        for (float x : in)
        {
            float l = x, r = -x;
            stage.process (l, r, s.amount, s.rate);
            out.push_back (l);
        }
        return out;
    };
    // On a reused oscillator the first setFrequency still runs under the old rate. After prepare
    // the same frequency arrives again, so a step remembered by frequency alone would stay wrong:
    // 110 Hz derived at 44100 would play as about 239 Hz at 96000.
    const auto runOscillator = [] (SubOscillator& osc, const Setting& s)
    {
        osc.setFrequency (s.frequency);
        osc.prepare (s.rate);
        std::vector<float> out;
        for (int i = 0; i < 3000; ++i)
        {
            osc.setFrequency (s.frequency);
            out.push_back (osc.process());
        }
        return out;
    };
    // The test tone is generated from the setting, so a new pitch changes the input signal and not
    // a property of the stage.
    const auto runEnhancer = [] (SubEnhancer& stage, const Setting& s)
    {
        stage.prepare (s.rate);
        const auto sub = ToneMeasure::sine (s.frequency, s.rate, 6000, 0.5f);
        std::vector<float> out;
        for (float x : sub)
            out.push_back (stage.processSample (x));
        return out;
    };

    // A failed ASSERT returns only from this lambda, so the remaining stages and cases are still
    // checked. The size check comes first because the loop indexes both vectors.
    const auto expectSame = [] (const std::vector<float>& got, const std::vector<float>& want, const char* stage, const char* what)
    {
        ASSERT_EQ (got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ (got[i], want[i]) << stage << ", " << what << ", sample " << i;
    };
    for (const auto& c : cases)
    {
        // The reused and the fresh object are separate, so the order in which the two arguments
        // below are evaluated does not matter.
        Shudder shudder, freshShudder;
        runShudder (shudder, c.before);
        expectSame (runShudder (shudder, c.after), runShudder (freshShudder, c.after), "Shudder", c.what);

        Drift drift, freshDrift;
        runDrift (drift, c.before);
        expectSame (runDrift (drift, c.after), runDrift (freshDrift, c.after), "Drift", c.what);

        SubOscillator osc, freshOsc;
        runOscillator (osc, c.before);
        expectSame (runOscillator (osc, c.after), runOscillator (freshOsc, c.after), "oscillator", c.what);

        SubEnhancer enhancer, freshEnhancer;
        runEnhancer (enhancer, c.before);
        expectSame (runEnhancer (enhancer, c.after), runEnhancer (freshEnhancer, c.after), "sub enhancer", c.what);
    }
}

TEST (SettingHistory, ANoteAfterSilenceSoundsAsIfTheEarlierSettingsNeverHappened)
{
    // Every voice stage at work, with values none of the stages start from.
    BassEngineParameters last = EngineTest::plainPatch();
    last.oscLevel = 0.7f;
    last.filterWet = 1.0f;
    last.filterCutoff = 400.0f;
    last.filterReso = 0.6f;
    last.filterEnvAmount = 0.8f;
    last.filterDecay = 0.05f;
    last.filterSustain = 0.3f;
    last.saturationAmount = 0.5f;
    last.saturationSnarl = 0.3f;
    last.envDecay = 0.08f;
    last.envDecaySlope = 0.4f;
    last.envSustain = 0.6f;
    last.envRelease = 0.02f;
    last.width = 0.9f;
    last.dangerWidth = 0.4f;
    last.subOctave = -1.0f;
    last.subVolume = 0.5f;
    last.playgroundSpeak = 50.0f;
    last.playgroundShudder = 70.0f;

    struct Case
    {
        const char* what;
        // Receives a copy of the final parameters and overwrites only what the case is about, so
        // everything else is equal in both notes.
        std::function<void (BassEngineParameters&)> earlier;
    };
    const Case cases[] = {
        { "oscillator level", [] (BassEngineParameters& p)
          { p.oscLevel = 0.2f; } },
        { "width", [] (BassEngineParameters& p)
          { p.width = 0.6f; } },
        { "sub octave", [] (BassEngineParameters& p)
          { p.subOctave = 1.0f; } },
        { "filter envelope", [] (BassEngineParameters& p)
          {
              p.filterEnvAmount = 0.1f;
              p.filterSustain = 1.0f;
          } },
        { "cutoff and resonance", [] (BassEngineParameters& p)
          {
              p.filterCutoff = 3000.0f;
              p.filterReso = 0.1f;
          } },
        { "EDGE filter", [] (BassEngineParameters& p)
          { p.filterType = 1.0f; } },
        { "saturation off", [] (BassEngineParameters& p)
          { p.saturationAmount = p.saturationSnarl = 0.0f; } },
        { "decay slope", [] (BassEngineParameters& p)
          { p.envDecaySlope = -0.8f; } },
        { "Speak and Shudder amounts", [] (BassEngineParameters& p)
          {
              p.playgroundSpeak = 95.0f;
              p.playgroundShudder = 10.0f;
          } },
    };

    const double rate = 44100.0;
    const auto seconds = [rate] (double s)
    { return static_cast<int64_t> (s * rate); };
    // This note ends at 0.15 s, well before the first render stops at 0.6 s, so its release has
    // time to finish under the earlier settings.
    const std::vector<EngineTest::TimedEvent> firstNote = { EngineTest::noteOn (0, 40), EngineTest::noteOff (seconds (0.15), 40) };
    // These times count from the creation of the rig and not from the second render call. That
    // call covers 0.6 to 1.4 s, so a note from 1.0 to 1.2 s falls inside it.
    const std::vector<EngineTest::TimedEvent> secondNote = { EngineTest::noteOn (seconds (1.0), 43), EngineTest::noteOff (seconds (1.2), 43) };

    // The reference plays both notes with the final settings. It must go through the same first
    // note and the same pause, so that the only difference from the other rigs is the earlier
    // setting.
    EngineTest::Rig reference (last, rate);
    reference.render (seconds (0.6), firstNote);
    const auto want = reference.render (seconds (0.8), secondNote);

    for (const auto& c : cases)
    {
        BassEngineParameters earlier = last;
        c.earlier (earlier);
        EngineTest::Rig rig (earlier, rate);
        rig.render (seconds (0.6), firstNote);
        // The switch happens during the silence, 0.4 s before the second note, which gives
        // anything that glides to a new setting time to arrive.
        rig.parameters = last;
        const auto got = rig.render (seconds (0.8), secondNote);
        // Guards against a meaningless pass, because two silent renders would match as well.
        ASSERT_GT (EngineTest::peak (want.dryLeft, 0, want.dryLeft.size()), 0.05f) << "the second note must sound";
        for (size_t i = 0; i < got.dryLeft.size(); ++i)
        {
            // The comparison starts with the pause at 0.6 s, so a leftover that leaks out before
            // the second note fails too.
            ASSERT_EQ (got.dryLeft[i], want.dryLeft[i]) << "earlier " << c.what << ", left, sample " << i;
            ASSERT_EQ (got.dryRight[i], want.dryRight[i]) << "earlier " << c.what << ", right, sample " << i;
        }
    }
}

TEST (VoiceFilterEnvelope, HeldAtFullSustainItOpensTheFilterAsFarAsTheSameCutoffSetDirectly)
{
    // amount 1 moves the cutoff by 4 octaves at envelope level 1: 200 Hz becomes 3200 Hz.
    struct Case
    {
        const char* filter;
        float type;
    };
    for (const auto& c : { Case{ "WARM", 0.0f }, Case{ "EDGE", 1.0f } })
    {
        BassEngineParameters swept = EngineTest::plainPatch();
        swept.filterWet = 1.0f;
        swept.filterType = c.type;
        swept.filterReso = 0.3f;
        swept.filterCutoff = 200.0f;
        swept.filterEnvAmount = 1.0f;
        swept.filterAttack = 0.001f;
        // With full sustain there is nothing to decay to, so after the short attack the envelope
        // stays at level 1 and the cutoff stays at its highest point.
        swept.filterSustain = 1.0f;
        BassEngineParameters direct = swept;
        direct.filterCutoff = 3200.0f;
        // With no envelope amount the cutoff stays at 3200 Hz whatever the envelope does.
        direct.filterEnvAmount = 0.0f;
        // Copied from the direct patch and not from the swept one, so the envelope amount is
        // already 0 and the filter really stays at 200 Hz.
        BassEngineParameters closed = direct;
        closed.filterCutoff = 200.0f;

        const std::vector<EngineTest::TimedEvent> note = { EngineTest::noteOn (0, 45) };
        // The 10th harmonic of 110 Hz, far above the closed cutoff and below the open one.
        const auto harmonicDb = [&note] (const BassEngineParameters& p)
        {
            // Each patch gets a new rig at its default rate, which has to be 44100 Hz because the
            // measurement below assumes it.
            EngineTest::Rig rig (p);
            const auto out = rig.render (22050, note);
            // Only the second half is measured, after the attack has passed. Those 11025 samples
            // last 0.25 s and hold exactly 275 periods of 1100 Hz.
            return ToneMeasure::toDb (ToneMeasure::amplitudeAt (out.dryLeft, 1100.0, 44100.0, 11025, 22050));
        };
        const double sweptDb = harmonicDb (swept);
        EXPECT_NEAR (sweptDb, harmonicDb (direct), 0.2) << c.filter;
        // Without this, the match above would also pass if the cutoff had no effect on the
        // harmonic at all.
        EXPECT_GT (sweptDb, harmonicDb (closed) + 20.0) << c.filter << ": the envelope must open the filter";
    }
}
