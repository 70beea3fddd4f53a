/*
 * Checks how the engine's voice layers, parameter smoothing and block processing shape the sound.
 * Several tests render the same notes through two rigs that differ in one setting, then use the
 * difference or the ratio of the dry taps to isolate its effect. Others read the smoothers
 * directly, or call processBlock with unusual block sizes and channel counts. The order of blocks
 * matters: the first one after construction jumps to its targets, while later changes ramp. A
 * closing test runs a longer bass line to see that the output stays finite and bounded.
 */
#include "EngineTestRig.h"
#include "Patches.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace EngineTest;

namespace
{
// Renders the same notes with two patches and returns the difference of the left dry taps: the
// part of the sound that the changed setting contributes.
std::vector<float> contribution (const BassEngineParameters& with, const BassEngineParameters& without, int64_t n, const std::vector<TimedEvent>& events)
{
    // Both rigs start fresh and receive identical events, so whatever they share cancels in the
    // subtraction. This isolates a layer only while that layer is added linearly to the rest of
    // the voice.
    Rig a (with), b (without);
    const auto ra = a.render (n, events);
    const auto rb = b.render (n, events);
    std::vector<float> d (ra.dryLeft.size());
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = ra.dryLeft[i] - rb.dryLeft[i];
    return d;
}

// Returns the RMS level of the half-open range in dB. The range must not be empty, since its
// length is the divisor. The added 1e-30 turns pure silence into -300 dB instead of minus
// infinity.
double rmsDb (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (v[i]) * v[i];
    return 10.0 * std::log10 (sum / static_cast<double> (to - from) + 1e-30);
}
} // namespace

TEST (BassEngineVoice, SubBodyHoldsTheSubAtTheSustainLevelFromTheFirstSample)
{
    auto with = plainPatch();
    with.subVolume = 0.5f;
    with.subBody = 1.0f;
    with.envSustain = 0.7f;
    with.envAttack = 0.5f; // the main envelope stays below 0.7 for 0.35 s
    with.envRelease = 0.2f;
    // Copied only after the other settings are in place, so the sub volume stays the single
    // difference between the two patches.
    auto without = with;
    without.subVolume = 0.0f;

    const int64_t start = 87, off = 30000;
    const auto sub = contribution (with, without, 40000, { noteOn (0, 45), noteOff (off, 45) });

    // sub = m x e_sub x sin x 2 x volume x rise x velocity, at 55 Hz, rising over 220 samples.
    const auto subEnvelopeAt = [&] (int64_t j) -> double
    {
        // Dividing out the known factors leaves the sub's envelope. Around zero crossings of the
        // sine that division would magnify small errors, so those samples return -1 as a marker to
        // skip. At j = 200 the sine is about 1 and the rise 201 / 220, so an envelope of 0.7
        // corresponds to a sample of about 0.51.
        const double s = std::sin (2.0 * 3.141592653589793 * 55.0 * static_cast<double> (j) / 44100.0);
        if (std::abs (s) < 0.2)
            return -1.0;
        const double rise = std::min (static_cast<double> (j + 1) / 220.0, 1.0);
        return sub[static_cast<size_t> (start + j)] / (0.8 * s * 2.0 * 0.5 * rise);
    };
    int checked = 0;
    for (int64_t j = 0; j < 4000; ++j)
    {
        const double e = subEnvelopeAt (j);
        if (e < 0.0)
            continue;
        ASSERT_NEAR (e, 0.7, 0.007) << "sub envelope " << j << " samples into the note";
        ++checked;
    }
    // About 87 percent of a sine lies at or above 0.2 in magnitude, so roughly 3500 of the 4000
    // samples should be checked. This guards against a loop that skips nearly everything and
    // passes.
    EXPECT_GT (checked, 2000);

    // Without the body the sub follows the attack; after the release the floor is gone.
    auto noBody = with;
    noBody.subBody = 0.0f;
    auto noBodyNoSub = noBody;
    noBodyNoSub.subVolume = 0.0f;
    const auto plainSub = contribution (noBody, noBodyNoSub, 4000, { noteOn (0, 45) });
    // The window ends 313 samples into a 22050 sample attack, so an envelope without the floor has
    // reached only about 0.014.
    EXPECT_LT (peak (plainSub, 87, 400), 0.05f) << "sub follows the slow attack";
    const float beforeRelease = peak (sub, off - 800, off);
    // The 0.2 s release is 8820 samples, so 4410 is its middle. A span of 800 samples is about one
    // 55 Hz cycle, so the peak does not depend on where in the cycle the window falls.
    const float halfWay = peak (sub, off + 4410 - 400, off + 4410 + 400);
    EXPECT_NEAR (halfWay / beforeRelease, 0.5f, 0.03f) << "half-way through the release, no floor left";
}

TEST (BassEngineVoice, FilterWetZeroBypassesTheFilterExactly)
{
    auto base = plainPatch();
    base.filterWet = 0.0f;
    base.oscLevel = 1.0f;
    const std::vector<TimedEvent> events = { noteOn (0, 36), noteOff (6000, 36) };
    Rig reference (base);
    const auto ref = reference.render (10000, events);

    struct Case
    {
        float cutoff, reso, type, envAmount;
    };
    for (const Case c : { Case{ 60.0f, 1.0f, 0.0f, 0.0f }, Case{ 12000.0f, 0.0f, 1.0f, 1.0f }, Case{ 300.0f, 0.7f, 1.0f, 0.5f } })
    {
        auto p = base;
        p.filterCutoff = c.cutoff;
        p.filterReso = c.reso;
        p.filterType = c.type;
        p.filterEnvAmount = c.envAmount;
        Rig rig (p);
        // The comparison is exact, sample for sample, although the cases move cutoff, resonance,
        // type and envelope amount far apart. Any trace of the filter leaking into the bypass
        // would show.
        EXPECT_EQ (rig.render (10000, events).dryLeft, ref.dryLeft) << "cutoff " << c.cutoff << " type " << c.type;
    }

    // Through the bypass, full drive (8x) comes back scaled by 1/sqrt(8).
    auto undriven = base;
    undriven.oscLevel = 0.0f;
    Rig quiet (undriven);
    const auto q = quiet.render (10000, events);
    // Dividing 8x drive by sqrt(8) leaves a gain of sqrt(8), about 2.83, against the undriven
    // voice. Samples near zero are skipped because their ratio would mostly show rounding.
    for (size_t i = 100; i < 6000; i += 7)
        if (std::abs (q.dryLeft[i]) > 1e-3f)
            ASSERT_NEAR (ref.dryLeft[i] / q.dryLeft[i], std::sqrt (8.0f), 1e-4f) << "sample " << i;

    // The filter runs on the same input whatever the mix, so with everything after the mix linear
    // a partly wet voice is (1 - d) x fully wet + d x dry, d = (1 - wet)^2.
    auto filtered = base;
    filtered.filterCutoff = 300.0f;
    filtered.filterReso = 0.5f;
    const auto renderWet = [&] (float wet)
    {
        auto p = filtered;
        p.filterWet = wet;
        Rig rig (p);
        return rig.render (10000, events).dryLeft;
    };
    const auto wetOnly = renderWet (1.0f);
    // Without an audible wet signal the mix formula below would compare near-silent values and
    // prove little.
    ASSERT_GT (peak (wetOnly, 0, 6000), 0.05f);
    for (const float wet : { 0.25f, 0.5f, 0.9f })
    {
        const auto mixed = renderWet (wet);
        // The dry share falls with the square: wet 0.5 leaves d = 0.25, and wet 0.9 leaves only
        // 0.01. The earlier bypass render can serve as the dry part despite its different cutoff,
        // because the bypass was just shown not to depend on it.
        const float d = (1.0f - wet) * (1.0f - wet);
        for (size_t i = 0; i < mixed.size(); ++i)
            ASSERT_NEAR (mixed[i], (1.0f - d) * wetOnly[i] + d * ref.dryLeft[i], 1e-5f) << "wet " << wet << " sample " << i;
    }
}

TEST (BassEngineVoice, ZeroWidthIsExactlyMono)
{
    auto p = plainPatch();
    p.width = 0.0f;
    p.dangerWidth = 0.0f;
    p.noiseLevel = 1.0f;
    p.subVolume = 0.7f;
    Rig rig (p);
    const auto r = rig.render (20000, { noteOn (0, 36), noteOn (5000, 43), noteOff (12000, 43) });
    // Two silent channels would also be equal, so the signal has to be shown to exist before the
    // exact comparison. The notes include a hand-over, so overlapping voices are covered too.
    EXPECT_GT (peak (r.left, 0, 20000), 0.1f);
    EXPECT_EQ (r.left, r.right);
    EXPECT_EQ (r.dryLeft, r.dryRight);
}

TEST (BassEngineVoice, NoiseDecayHoldsAtTheTopAndDiesAwayBelowIt)
{
    struct Case
    {
        float noiseDecay;
        double atSeconds;
        double expectedDb; // noise level relative to its first 0.1 s
        double toleranceDb;
    };
    // At the top value 2.0 the level holds, while 1.99 falls in a straight line to zero over 1.99
    // s: after 1 s about 0.497 is left, or -6.1 dB. The last case accepts anything from -300 to
    // -100 dB, because digital silence is limited by the floor in rmsDb.
    const Case cases[] = {
        { 2.0f, 2.5, 0.0, 0.5 },
        { 1.99f, 1.0, 20.0 * std::log10 (1.0 - 1.0 / 1.99), 0.5 },
        { 1.99f, 2.5, -200.0, 100.0 }, // gone
    };
    for (const auto& c : cases)
    {
        auto with = plainPatch();
        with.noiseLevel = 1.0f;
        with.noiseDecay = c.noiseDecay;
        auto without = with;
        without.noiseLevel = 0.0f;
        const auto noise = contribution (with, without, 3 * 44100, { noteOn (0, 36) });
        const auto window = [] (double seconds)
        { return static_cast<size_t> (87 + seconds * 44100.0); };
        // The reference averages over 0.1 s, during which a 1.99 s decay already loses about 0.2
        // dB on average. The 0.5 dB tolerance leaves room for that.
        const double reference = rmsDb (noise, window (0.0), window (0.1));
        const double level = rmsDb (noise, window (c.atSeconds - 0.05), window (c.atSeconds + 0.05)) - reference;
        EXPECT_NEAR (level, c.expectedDb, c.toleranceDb) << "noise_decay " << c.noiseDecay << " at " << c.atSeconds << " s";
    }
}

TEST (BassEngineVoice, FirstBlockAfterPrepareJumpsToEveryTarget)
{
    auto p = plainPatch();
    p.masterVolume = 0.3f;
    p.oscLevel = 0.2f;
    p.oscSkew = -0.4f;
    p.oscFold = 0.6f;
    p.filterWet = 0.25f;
    p.noiseLevel = 0.5f;
    p.subVolume = 0.9f;
    p.punch = 0.4f;
    // These settings are percentages, while their smoothers run from 0 to 1, so 50 here appears as
    // the target 0.5 in the table.
    for (float* percent : { &p.playgroundKnarz, &p.playgroundShudder, &p.playgroundDrift, &p.playgroundPhantom, &p.playgroundFog, &p.playgroundSmear, &p.playgroundSpeak })
        *percent = 50.0f;

    struct Case
    {
        int smoother;
        float target;
        double rampSeconds;
    };
    const Case cases[] = {
        { BassEngine::punchSmoother, 0.4f, 0.020 },
        { BassEngine::knarzSmoother, 0.5f, 0.020 },
        { BassEngine::shudderSmoother, 0.5f, 0.020 },
        { BassEngine::driftSmoother, 0.5f, 0.050 },
        { BassEngine::phantomSmoother, 0.5f, 0.080 },
        { BassEngine::fogSmoother, 0.5f, 0.120 },
        { BassEngine::smearSmoother, 0.5f, 0.080 },
        { BassEngine::speakSmoother, 0.5f, 0.020 },
        { BassEngine::subVolumeSmoother, 0.9f, 0.030 },
        { BassEngine::masterVolumeSmoother, 0.3f, 0.020 },
        { BassEngine::oscLevelSmoother, 0.2f, 0.020 },
        { BassEngine::skewSmoother, -0.4f, 0.020 },
        { BassEngine::foldSmoother, 0.6f, 0.020 },
        { BassEngine::filterWetSmoother, 0.25f, 0.020 },
        { BassEngine::noiseLevelSmoother, 0.5f, 0.020 },
    };

    Rig rig (p);
    // The shortest ramp in the table is 20 ms, or 882 samples, so a smoother that ramped instead
    // of jumping would still be moving after these 64.
    rig.render (64);
    for (const auto& c : cases)
    {
        const auto& s = rig.engine.getSmoother (c.smoother);
        EXPECT_EQ (s.getCurrentValue(), c.target) << "smoother " << c.smoother << " after the first block";
        EXPECT_FALSE (s.isSmoothing()) << "smoother " << c.smoother;
    }

    // Later blocks ramp over each smoother's own time; percent amounts at 0 snap at once.
    auto q = p;
    // The new values have to differ from the first block's targets, otherwise a smoother would
    // have nothing to ramp and its remaining steps would not match.
    for (auto* value : { &q.punch, &q.subVolume, &q.masterVolume, &q.oscLevel, &q.oscFold, &q.filterWet, &q.noiseLevel })
        *value = 0.1f;
    q.oscSkew = 0.1f;
    for (float* percent : { &q.playgroundKnarz, &q.playgroundShudder, &q.playgroundDrift, &q.playgroundPhantom, &q.playgroundFog, &q.playgroundSmear, &q.playgroundSpeak })
        *percent = 10.0f;
    rig.parameters = q;
    rig.render (64);
    for (const auto& c : cases)
    {
        const auto& s = rig.engine.getSmoother (c.smoother);
        // The 64 samples just rendered have used up part of the ramp: 20 ms leaves 882 - 64 = 818
        // steps and 120 ms leaves 5292 - 64 = 5228.
        EXPECT_EQ (s.getRemainingSteps(), static_cast<int> (c.rampSeconds * 44100.0) - 64) << "smoother " << c.smoother;
    }

    // The fog ramp still has thousands of steps to go at this point, so reaching exactly 0 after
    // one sample shows that switching off cuts the ramp short.
    rig.parameters.playgroundFog = 0.0f;
    rig.render (1);
    EXPECT_EQ (rig.engine.getSmoother (BassEngine::fogSmoother).getCurrentValue(), 0.0f) << "off means off at once";
}

TEST (BassEngineVoice, FirstBlockLevelsAreTheTargetsAudibly)
{
    // Master volume starts at 0.8 after prepare; a first block at 0.4 must be exactly half as loud
    // from its first sounding sample, with no ramp down from 0.8.
    auto loud = plainPatch();
    loud.masterVolume = 0.8f;
    auto soft = loud;
    soft.masterVolume = 0.4f;
    Rig a (loud), b (soft);
    const std::vector<TimedEvent> events = { noteOn (0, 36) };
    // Passing 1024 as the block size keeps the whole comparison inside the first block. A ramp
    // from 0.8 over 882 samples would still be near 0.76 at sample 87, giving a ratio of about
    // 0.95 instead of 0.5.
    const auto ra = a.render (1024, events, 1024);
    const auto rb = b.render (1024, events, 1024);
    for (size_t i = 87; i < 1024; ++i)
        if (std::abs (ra.dryLeft[i]) > 1e-4f)
            ASSERT_NEAR (rb.dryLeft[i] / ra.dryLeft[i], 0.5f, 1e-5f) << "sample " << i;
}

TEST (BassEngineVoice, OversizedBlockGivesSilenceAndChangesNothing)
{
    Rig a, b; // capacity max(4 x 512, 8192) = 8192
    ASSERT_EQ (a.engine.getScratchCapacity(), 8192);
    const std::vector<TimedEvent> events = { noteOn (0, 36) };
    a.render (3000, events);
    b.render (3000, events);

    // Filling the buffers with 1 shows that the engine really writes zeros into them when it
    // rejects the block, rather than leaving them as they were.
    std::vector<float> l (9000, 1.0f), r (9000, 1.0f), dl (9000, 1.0f), dr (9000, 1.0f);
    // One event would release the held note and the other would start a new one, so either taking
    // effect would make the two engines diverge in the renders below.
    const BassEngineMidiEvent dropped[] = { { 10, BassEngineMidiEvent::NoteOff, 36, 0.0f }, { 20, BassEngineMidiEvent::NoteOn, 50, 1.0f } };
    const auto sums = a.engine.processBlock (l.data(), r.data(), dl.data(), dr.data(), 9000, 2, a.parameters, dropped, 2, 120.0);
    EXPECT_EQ (sums.left, 0.0f);
    EXPECT_EQ (sums.right, 0.0f);
    for (const auto* v : { &l, &r, &dl, &dr })
        EXPECT_TRUE (allZero (*v, 0, 9000));

    // Both engines continue identically: the oversized block left no trace.
    EXPECT_EQ (a.engine.getClockSeconds(), b.engine.getClockSeconds());
    const auto ra = a.render (5000);
    const auto rb = b.render (5000);
    EXPECT_EQ (ra.left, rb.left);
    EXPECT_EQ (ra.right, rb.right);
    EXPECT_GT (peak (ra.left, 0, 5000), 0.1f) << "the note was not released";
}

TEST (BassEngineVoice, OutputSumsFollowTheChannelsWritten)
{
    Rig rig;
    rig.render (500, { noteOn (0, 36) });
    std::vector<float> l (256), r (256);
    const auto stereo = rig.engine.processBlock (l.data(), r.data(), nullptr, nullptr, 256, 2, rig.parameters, nullptr, 0, 120.0);
    float left = 0.0f, right = 0.0f;
    for (size_t i = 0; i < 256; ++i)
    {
        // The returned sums are sums of squares, not averages, so they grow with the block length
        // and a caller wanting a level has to divide by the sample count.
        left += l[i] * l[i];
        right += r[i] * r[i];
    }
    EXPECT_FLOAT_EQ (stereo.left, left);
    EXPECT_FLOAT_EQ (stereo.right, right);
    ASSERT_GT (left, 0.0f);

    // The marker value 5 reveals any write to the second buffer when only one channel is
    // requested.
    std::fill (r.begin(), r.end(), 5.0f);
    const auto mono = rig.engine.processBlock (l.data(), r.data(), nullptr, nullptr, 256, 1, rig.parameters, nullptr, 0, 120.0);
    EXPECT_EQ (mono.right, mono.left) << "mono host: left sum twice";
    EXPECT_EQ (r[0], 5.0f) << "second channel untouched with one channel";

    // With no channels the output pointers may be null, and both sums must come back as 0.
    const auto none = rig.engine.processBlock (nullptr, nullptr, nullptr, nullptr, 256, 0, rig.parameters, nullptr, 0, 120.0);
    EXPECT_EQ (none.left, 0.0f);
    EXPECT_EQ (none.right, 0.0f);
}

TEST (BassEngineVoice, InitPatchBassLineStaysFiniteAndBounded)
{
    // The benchmark's line through the engine: every sample finite, the sound present.
    Rig rig (ThudmorPatches::initPatch(), 48000.0, 256);
    const ThudmorPatches::BassLine line (48000.0);
    std::vector<BassEngineMidiEvent> block;
    std::vector<float> l (256), r (256);
    float loudest = 0.0f;
    int noteOns = 0;
    // Four seconds are 192000 samples, exactly 750 blocks of 256, so no partial block is needed.
    // The event offsets count from the start of each block, hence the range check before they
    // reach the engine.
    for (int64_t at = 0; at < 4 * 48000; at += 256)
    {
        line.eventsForBlock (at, 256, block);
        for (const auto& e : block)
        {
            ASSERT_TRUE (e.sampleOffset >= 0 && e.sampleOffset < 256);
            noteOns += e.type == BassEngineMidiEvent::NoteOn;
        }
        rig.engine.processBlock (l.data(), r.data(), nullptr, nullptr, 256, 2, rig.parameters, block.data(), static_cast<int> (block.size()), 120.0);
        for (size_t i = 0; i < 256; ++i)
        {
            ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << "sample " << at + static_cast<int64_t> (i);
            loudest = std::max (loudest, std::abs (l[i]));
        }
    }
    // A 16th note at 120 BPM lasts 0.125 s, so four seconds hold 32. The count shows that no note
    // was lost or repeated at a block boundary.
    EXPECT_EQ (noteOns, 32) << "eight 16th notes per beat-pair at 120 BPM: 8 per second";
    EXPECT_GT (loudest, 0.05f);
    EXPECT_LT (loudest, 4.0f);
}
