#include "EffectTestSignals.h"
#include "EngineTestRig.h"
#include "dsp/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace EngineTest;

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 256;

int64_t samples (double seconds) { return static_cast<int64_t> (seconds * fs); }

std::vector<float> difference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

// Amplitude of one frequency in a window, by correlation with a sine and a cosine.
double toneLevel (const std::vector<float>& v, double frequency, size_t begin, size_t end)
{
    double c = 0.0, s = 0.0;
    for (size_t i = begin; i < end; ++i)
    {
        const double w = 2.0 * 3.14159265358979323846 * frequency * static_cast<double> (i) / fs;
        c += v[i] * std::cos (w);
        s += v[i] * std::sin (w);
    }
    return 2.0 * std::sqrt (c * c + s * s) / static_cast<double> (end - begin);
}

double highBandRms (const std::vector<float>& v, size_t begin, size_t end)
{
    ThudmorDsp::Biquad hp;
    hp.prepare (fs);
    hp.setHighPass (2000.0f);
    std::vector<float> out (v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = hp.processSample (v[i]);
    return EffectTestSignals::rms (out, begin, end);
}

size_t lastNonZero (const std::vector<float>& v)
{
    for (size_t i = v.size(); i-- > 0;)
        if (v[i] != 0.0f)
            return i;
    return 0;
}

Rendered playNote (const BassEngineParameters& p, int note, double holdSeconds, double totalSeconds)
{
    Rig rig (p, fs, blockSize);
    return rig.render (samples (totalSeconds), { noteOn (0, note), noteOff (samples (holdSeconds), note) });
}

BassEngineParameters brightPatch()
{
    // The voice filter bypassed, so the highs reach the chain at full strength.
    auto p = plainPatch();
    p.filterWet = 0.0f;
    p.filterCutoff = 20000.0f;
    return p;
}
} // namespace

TEST (EffectChain, DryTapHoldsWobbedMainNoiseAndRawSubButNoTimeEffects)
{
    const auto base = brightPatch();
    const auto reference = playNote (base, 57, 1.0, 1.2);
    ASSERT_GT (EffectTestSignals::rms (reference.dryLeft), 0.01) << "the note must sound";
    const size_t from = static_cast<size_t> (samples (0.1)), to = static_cast<size_t> (samples (0.9));

    // Delay and reverb come after the tap.
    auto timeEffects = base;
    timeEffects.delayAmount = 100.0f;
    timeEffects.reverbAmount = 100.0f;
    const auto withTime = playNote (timeEffects, 57, 1.0, 1.2);
    EXPECT_EQ (withTime.dryLeft, reference.dryLeft);
    EXPECT_EQ (withTime.dryRight, reference.dryRight);

    // Wob comes before it: its low-pass takes the highs out of the tap.
    auto wob = base;
    wob.playgroundWob = 100.0f;
    wob.playgroundWobCutoff = 250.0f;
    const auto wobbed = playNote (wob, 57, 1.0, 1.2);
    EXPECT_LT (EffectTestSignals::decibels (highBandRms (wobbed.dryLeft, from, to) / highBandRms (reference.dryLeft, from, to)), -20.0);

    // The noise joins after Wob: with Wob on, what the noise adds to the tap keeps its highs.
    auto noisy = wob;
    noisy.noiseLevel = 1.0f;
    noisy.noiseDecay = 2.0f;
    noisy.noiseColor = 1.0f;
    const auto noise = difference (playNote (noisy, 57, 1.0, 1.2).dryLeft, wobbed.dryLeft);
    ASSERT_GT (EffectTestSignals::rms (noise, from, to), 0.01);
    EXPECT_GT (highBandRms (noise, from, to), 0.3 * EffectTestSignals::rms (noise, from, to));

    // The sub joins raw: what it adds is a pure sine, without the enhancer's harmonics.
    auto sub = base;
    sub.subVolume = 1.0f;
    const auto withSub = playNote (sub, 45, 1.0, 1.2); // sub an octave down: 55 Hz
    const auto withoutSub = playNote (base, 45, 1.0, 1.2);
    const auto rawSub = difference (withSub.dryLeft, withoutSub.dryLeft);
    EXPECT_EQ (rawSub, difference (withSub.dryRight, withoutSub.dryRight));
    const size_t a = static_cast<size_t> (samples (0.5)), b = a + static_cast<size_t> (22 * fs / 55.0);
    const double fundamental = toneLevel (rawSub, 55.0, a, b);
    EXPECT_GT (fundamental, 0.1);
    EXPECT_LT (EffectTestSignals::decibels (toneLevel (rawSub, 110.0, a, b) / fundamental), -60.0);
    // ... while the output carries the enhancer's second harmonic.
    const auto outSub = difference (withSub.left, withoutSub.left);
    EXPECT_GT (EffectTestSignals::decibels (toneLevel (outSub, 110.0, a, b) / toneLevel (outSub, 55.0, a, b)), -40.0);
}

TEST (EffectChain, MonoHostHearsTheLeftChannelOfTheStereoEffects)
{
    auto p = brightPatch();
    p.width = 0.5f;
    p.playgroundPhantom = 100.0f;
    p.playgroundSmear = 60.0f;
    p.playgroundFog = 50.0f;
    const auto play = [&] (int channels)
    {
        Rig rig (p, fs, blockSize);
        rig.render (5, { noteOn (0, 40, 0.9f) });
        std::vector<float> left (static_cast<size_t> (samples (0.8))), right (left.size(), 7.0f);
        std::vector<BassEngine::OutputSums> sums;
        for (size_t at = 0; at + blockSize <= left.size(); at += blockSize)
            sums.push_back (rig.engine.processBlock (left.data() + at, right.data() + at, nullptr, nullptr, blockSize, channels, p, nullptr, 0, 120.0));
        return std::make_tuple (left, right, sums);
    };
    const auto [stereoLeft, stereoRight, stereoSums] = play (2);
    const auto [monoLeft, monoRight, monoSums] = play (1);
    ASSERT_NE (stereoLeft, stereoRight) << "the patch must be stereo";
    EXPECT_EQ (monoLeft, stereoLeft);
    EXPECT_TRUE (std::all_of (monoRight.begin(), monoRight.end(), [] (float x)
                              { return x == 7.0f; }))
        << "no second channel to write";
    for (size_t k = 0; k < monoSums.size(); ++k)
    {
        ASSERT_EQ (monoSums[k].left, stereoSums[k].left) << "block " << k;
        ASSERT_EQ (monoSums[k].right, monoSums[k].left) << "block " << k;
    }
}

TEST (EffectChain, OversizedBlockLeavesEveryEffectAlone)
{
    auto p = brightPatch();
    for (auto* knob : { &p.playgroundSmear, &p.playgroundFog, &p.playgroundPhantom, &p.playgroundDrift, &p.playgroundWob })
        *knob = 100.0f;
    Rig interrupted (p, fs, blockSize), plain (p, fs, blockSize);
    interrupted.render (samples (0.5), { noteOn (0, 43) });
    plain.render (samples (0.5), { noteOn (0, 43) });

    // Capacity max (4 x 256, 8192) = 8192.
    std::vector<float> l (8193, 1.0f), r (8193, 1.0f);
    const auto sums = interrupted.engine.processBlock (l.data(), r.data(), nullptr, nullptr, 8193, 2, p, nullptr, 0, 120.0);
    EXPECT_EQ (sums.left, 0.0f);
    EXPECT_TRUE (allZero (l, 0, l.size()) && allZero (r, 0, r.size()));

    // Drift's wander, Smear's walk, Fog's clock, Phantom's head and Wob's phase all carry on as
    // if the oversized block had never come.
    const auto a = interrupted.render (samples (1.0), { noteOff (interrupted.position + samples (0.3), 43) });
    const auto b = plain.render (samples (1.0), { noteOff (plain.position + samples (0.3), 43) });
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (EffectChain, TailsRingAfterTheVoiceThenTheMainPairIsExactlyZero)
{
    struct Case
    {
        const char* name;
        float smear, fog;
        double minTailSeconds, seconds;
    };
    // Fog fades with a 6 s time constant: the 1e-6 flush ends it after about 45 s, well before
    // its own envelope would (almost 80 s).
    const Case cases[] = { { "Smear", 100.0f, 0.0f, 0.005, 2.0 }, { "Fog", 0.0f, 100.0f, 30.0, 60.0 } };
    auto base = brightPatch();
    base.envRelease = 0.01f;
    const auto voiceOnly = playNote (base, 40, 0.3, 1.0);
    const size_t voiceEnd = lastNonZero (voiceOnly.dryLeft);
    ASSERT_GT (voiceEnd, static_cast<size_t> (samples (0.3)));
    for (const auto& c : cases)
    {
        auto p = base;
        p.playgroundSmear = c.smear;
        p.playgroundFog = c.fog;
        const auto run = playNote (p, 40, 0.3, c.seconds);
        // With Wob, delay and reverb off, the tap is the main pair (the sub ends with the voice).
        const size_t tailEnd = std::max (lastNonZero (run.dryLeft), lastNonZero (run.dryRight));
        EXPECT_GT (static_cast<double> (tailEnd - voiceEnd) / fs, c.minTailSeconds) << c.name;
        EXPECT_LT (tailEnd, run.dryLeft.size() - static_cast<size_t> (samples (0.5))) << c.name << ": the tail must end in exact zeros";
    }
}

TEST (EffectChain, AllSoundOffStopsEffectTailsAllNotesOffLetsThemRing)
{
    auto p = brightPatch();
    p.playgroundFog = 100.0f;
    p.envRelease = 0.001f;
    const auto play = [&] (const TimedEvent& stop)
    {
        Rig rig (p, fs, blockSize);
        return rig.render (samples (2.0), { noteOn (0, 40), stop });
    };
    const auto soundOff = play (allSoundOff (samples (1.0)));
    const auto notesOff = play (allNotesOff (samples (1.0)));
    // The voices stop within 5 ms; Fog, which would ring for seconds, starts over with no note.
    const size_t after = static_cast<size_t> (samples (1.01));
    EXPECT_TRUE (allZero (soundOff.dryLeft, after, soundOff.dryLeft.size())) << "Fog must be reset by all-sound-off";
    EXPECT_GT (peak (notesOff.dryLeft, after, notesOff.dryLeft.size()), 1e-4f) << "all-notes-off only releases the voices";
}

TEST (EffectChain, AllSoundOffChangesNothingBeforeItsOwnSample)
{
    // The reset it brings must come after every sample before it, whichever way the per-sample
    // effects are run (Drift alone goes over the block after the voices): up to the event the
    // output is the same bits as without it. The event sits inside a block, with a Drift tail
    // ringing (after a release) and with the note still sounding.
    struct Case
    {
        const char* name;
        float drift, smear;
        double stopSeconds;
    };
    const Case cases[] = { { "Drift alone, while the note sounds", 100.0f, 0.0f, 0.6 }, { "Drift alone, in its tail", 100.0f, 0.0f, 0.9 }, { "Drift and Smear, while the note sounds", 100.0f, 40.0f, 0.6 }, { "Drift and Smear, in the tail", 100.0f, 40.0f, 0.9 } };
    for (const auto& c : cases)
    {
        auto p = brightPatch();
        p.playgroundDrift = c.drift;
        p.playgroundSmear = c.smear;
        p.envRelease = 0.01f;
        const int64_t stop = samples (c.stopSeconds) + blockSize / 3;
        const std::vector<TimedEvent> played = { noteOn (0, 40), noteOff (samples (0.8), 40) };
        auto withStop = played;
        withStop.push_back (allSoundOff (stop));
        Rig plain (p, fs, blockSize), stopped (p, fs, blockSize);
        const auto a = plain.render (samples (1.2), played);
        const auto b = stopped.render (samples (1.2), withStop);
        const auto upTo = static_cast<size_t> (stop);
        ASSERT_GT (peak (a.left, upTo - 200, upTo), 1e-4f) << c.name << ": nothing to change";
        for (size_t i = 0; i < upTo; ++i)
            ASSERT_TRUE (a.left[i] == b.left[i] && a.right[i] == b.right[i]) << c.name << ", sample " << i;
        EXPECT_NE (a.left[upTo + 400], b.left[upTo + 400]) << c.name << ": the event must still act";
    }
}

TEST (EffectChain, PlaygroundKnobStopsAtOnceAndRampsUp)
{
    struct Case
    {
        const char* name;
        float BassEngineParameters::*knob;
        double rampSeconds;
    };
    const Case cases[] = {
        { "Drift", &BassEngineParameters::playgroundDrift, 0.05 },
        { "Phantom", &BassEngineParameters::playgroundPhantom, 0.08 },
        { "Smear", &BassEngineParameters::playgroundSmear, 0.08 },
        { "Fog", &BassEngineParameters::playgroundFog, 0.12 },
    };
    auto base = brightPatch();
    base.filterCutoff = 3000.0f;
    const int64_t phase = samples (1.0) / blockSize * blockSize;
    for (const auto& c : cases)
    {
        Rig effect (base, fs, blockSize), reference (base, fs, blockSize);
        effect.parameters.*c.knob = 100.0f;
        effect.render (phase, { noteOn (0, 45) });
        reference.render (phase, { noteOn (0, 45) });

        // Turned to 0: from the next block on, the tap holds the voices alone.
        effect.parameters.*c.knob = 0.0f;
        const auto offEffect = effect.render (phase);
        const auto offReference = reference.render (phase);
        EXPECT_EQ (offEffect.dryLeft, offReference.dryLeft) << c.name;

        // Turned up again: the wet part grows over the ramp time.
        effect.parameters.*c.knob = 100.0f;
        const auto wet = difference (effect.render (phase).dryLeft, reference.render (phase).dryLeft);
        const auto ramp = static_cast<size_t> (c.rampSeconds * fs);
        const double early = EffectTestSignals::rms (wet, 0, ramp / 10);
        const double late = EffectTestSignals::rms (wet, ramp, 2 * ramp);
        EXPECT_GT (late, 1e-4) << c.name;
        EXPECT_LT (early, 0.35 * late) << c.name << " must ramp in over " << c.rampSeconds << " s";
    }
}

TEST (EffectChain, LoudestPatchStaysWithinFullScale)
{
    BassEngineParameters p;
    p.oscWaveform = 3.0f;
    p.oscLevel = 1.0f;
    p.saturationAmount = 1.0f;
    p.masterVolume = 1.0f;
    p.subVolume = 1.0f;
    p.punch = 1.0f;
    p.filterCutoff = 20000.0f;
    p.filterEnvAmount = 1.0f;
    p.envSustain = 1.0f;
    for (float body : { 0.0f, 1.0f })
    {
        p.subBody = body;
        Rig rig (p, fs, blockSize);
        std::vector<TimedEvent> events;
        int64_t t = 0;
        for (int note : { 24, 28, 33, 36, 40, 45, 52, 64, 28 })
        {
            events.push_back (noteOn (t, note));
            t += samples (0.4);
        }
        events.push_back (allNotesOff (t));
        const auto r = rig.render (t + samples (0.5), events);
        EXPECT_LE (peak (r.left, 0, r.left.size()), 1.0f) << "sub body " << body;
        EXPECT_LE (peak (r.right, 0, r.right.size()), 1.0f) << "sub body " << body;
        EXPECT_GT (peak (r.left, 0, r.left.size()), 0.7f) << "the patch must actually be loud";
    }
}

TEST (EffectChain, InstanceSeedDecidesPhantomsGhost)
{
    auto p = brightPatch();
    p.playgroundPhantom = 100.0f;
    const auto play = [&] (uint32_t seed)
    {
        BassEngine engine;
        engine.setInstanceSeed (seed);
        engine.prepare (fs, blockSize);
        std::vector<float> l (static_cast<size_t> (blockSize * 100)), r (l.size());
        const BassEngineMidiEvent on{ 0, BassEngineMidiEvent::NoteOn, 45, 1.0f };
        for (size_t at = 0; at < l.size(); at += blockSize)
            engine.processBlock (l.data() + at, r.data() + at, nullptr, nullptr, blockSize, 2, p, at == 0 ? &on : nullptr, at == 0 ? 1 : 0, 120.0);
        return l;
    };
    EXPECT_EQ (play (11u), play (11u));
    EXPECT_NE (play (11u), play (12u));
}

TEST (EffectChain, DeferredMainPairGivesTheBitsOfEverySampleInTurn)
{
    // Deferred, each main-pair effect runs over a stretch before the next: the bits of the
    // chain run sample by sample (the sum through processMainPair, silence through
    // renderSilentTails, note starts to Fog before their sample), over blocks of 1 to 700
    // samples, flushed whole or in parts, with stretches of sound and silence, note starts at,
    // inside and between sounding stretches and then none for long enough that Fog's swell
    // ends and it thins, amounts that hold or ramp, the effects switched on in several sets, and
    // a silence long enough for Drift's tail to run out before the sound returns.
    struct Block
    {
        int length;
        int silentFrom, silentTo; // the voices are silent over [silentFrom, silentTo)
        std::vector<int> noteStarts;
        bool ramping;
        int split;                        // flushed in two parts at this sample (0: whole)
        float drift, phantom, smear, fog; // percent
    };
    const std::vector<Block> blocks = {
        { 700, 0, 0, { 0, 333 }, false, 0, 60.0f, 60.0f, 60.0f, 60.0f },
        { 1, 0, 0, {}, true, 0, 60.0f, 60.0f, 60.0f, 60.0f },
        { 257, 100, 180, { 120, 180 }, true, 150, 60.0f, 60.0f, 60.0f, 60.0f },
        { 3, 0, 3, {}, false, 0, 60.0f, 60.0f, 60.0f, 60.0f },
        { 511, 0, 0, { 255 }, true, 64, 0.0f, 80.0f, 0.0f, 100.0f },
        { 64, 0, 64, { 10 }, false, 0, 100.0f, 0.0f, 30.0f, 0.0f },
        { 700, 50, 700, {}, false, 0, 100.0f, 60.0f, 0.0f, 0.0f }, // Drift's tail ends in the silence
        { 129, 0, 0, {}, true, 65, 0.0f, 0.0f, 100.0f, 0.0f },
        { 640, 20, 300, { 600 }, true, 450, 60.0f, 60.0f, 60.0f, 60.0f }, // the last start, mid-stretch
    };
    // The table forty times over, with its note starts only the first time and the 26th (Fog's
    // swell ends between them), then four seconds of silence with Drift alone and sound again
    // for longer than Drift's delay.
    std::vector<Block> sequence;
    for (int repeat = 0; repeat < 40; ++repeat)
        for (auto block : blocks)
        {
            if (repeat != 0 && repeat != 25)
                block.noteStarts.clear();
            sequence.push_back (block);
        }
    for (const double rate : { 48000.0, 22050.0 })
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz");
        ThudmorDsp::EffectChain bySample, deferred;
        bySample.prepare (rate, 5u);
        deferred.prepare (rate, 5u);
        double clock = 0.25;
        const double step = 1.0 / rate;
        int64_t at = 0;
        auto all = sequence;
        all.push_back ({ static_cast<int> (4.0 * rate), 0, static_cast<int> (4.0 * rate), {}, false, 0, 60.0f, 0.0f, 0.0f, 0.0f });
        all.push_back ({ static_cast<int> (0.3 * rate), 0, 0, {}, false, 0, 60.0f, 0.0f, 0.0f, 0.0f });
        for (size_t b = 0; b < all.size(); ++b)
        {
            const auto& block = all[b];
            SCOPED_TRACE ("block " + std::to_string (b));
            BassEngineParameters p;
            p.playgroundDrift = block.drift;
            p.playgroundPhantom = block.phantom;
            p.playgroundSmear = block.smear;
            p.playgroundFog = block.fog;
            const auto n = static_cast<size_t> (block.length);
            bySample.beginBlock (p, block.length);
            deferred.beginBlock (p, block.length);
            deferred.deferMainPair (clock);

            std::vector<unsigned char> sounding (n);
            std::vector<float> left (n), right (n), amounts[4];
            const float held[4] = { block.drift * 0.01f, block.phantom * 0.01f, block.smear * 0.01f, block.fog * 0.01f };
            for (int e = 0; e < 4; ++e)
            {
                amounts[e].resize (n);
                for (size_t i = 0; i < n; ++i)
                    amounts[e][i] = block.ramping ? held[e] * static_cast<float> (i + 1) / static_cast<float> (n) : held[e];
            }
            for (size_t i = 0; i < n; ++i)
            {
                const auto s = static_cast<int> (i);
                sounding[i] = s >= block.silentFrom && s < block.silentTo ? 0 : 1;
                const auto t = static_cast<double> (at + static_cast<int64_t> (i));
                left[i] = sounding[i] != 0 ? static_cast<float> (0.4 * std::sin (t * 0.031) + 0.2 * std::sin (t * 0.17)) : 0.0f;
                right[i] = sounding[i] != 0 ? 0.8f * left[i] : 0.0f;
            }
            auto sampleLeft = left, sampleRight = right;
            size_t nextStart = 0;
            for (size_t i = 0; i < n; ++i)
            {
                while (nextStart < block.noteStarts.size() && block.noteStarts[nextStart] == static_cast<int> (i))
                {
                    bySample.noteStarted();
                    ++nextStart;
                }
                const ThudmorDsp::EffectAmounts a{ amounts[0][i], amounts[1][i], amounts[2][i], amounts[3][i] };
                if (sounding[i] != 0)
                    bySample.processMainPair (sampleLeft[i], sampleRight[i], a, clock);
                else
                    bySample.renderSilentTails (sampleLeft[i], sampleRight[i], a, clock);
                clock += step;
            }

            const ThudmorDsp::EffectChain::DeferredSamples samples{ left.data(), right.data(), sounding.data(), amounts[0].data(), amounts[1].data(), amounts[2].data(), amounts[3].data(), block.noteStarts.data(), static_cast<int> (block.noteStarts.size()) };
            if (block.split > 0)
                deferred.processDeferredMainPair (samples, 0, block.split);
            deferred.processDeferredMainPair (samples, block.split, block.length);
            for (size_t i = 0; i < n; ++i)
                ASSERT_TRUE (std::memcmp (&left[i], &sampleLeft[i], sizeof (float)) == 0 && std::memcmp (&right[i], &sampleRight[i], sizeof (float)) == 0) << "sample " << i << ": " << left[i] << " against " << sampleLeft[i];
            at += block.length;
        }
        EXPECT_EQ (deferred.driftTailIdle(), bySample.driftTailIdle());
    }
}
