/*
 * Plays short bass notes through the whole engine and measures what the delays and reverbs leave
 * behind once the voice is silent. Most checks compare two renders that differ in one respect,
 * such as the stop event, a change of effect type halfway or the instance seed. Levels are taken
 * as RMS in decibels over windows chosen so that the dry voice has ended, while the seed test
 * compares samples exactly. The first two tests go through a rig whose parameters can be swapped
 * between renders, and the last calls the engine's block function directly.
 */
#include "EffectTestSignals.h"
#include "EngineTestRig.h"

#include <gtest/gtest.h>

using namespace EngineTest;
using EffectTestSignals::decibels;
using EffectTestSignals::rms;

namespace
{
constexpr double fs = 48000.0;
constexpr int blockSize = 256;

// The product is cut to a whole sample, and at() turns the same number into a vector index.
int64_t samples (double seconds) { return static_cast<int64_t> (seconds * fs); }
size_t at (double seconds) { return static_cast<size_t> (samples (seconds)); }

// The 1 ms release ends the voice almost at once after a note-off, so later sound can be put down
// to the effect.
BassEngineParameters shortVoice()
{
    auto p = plainPatch();
    p.masterVolume = 0.5f;
    p.envRelease = 0.001f;
    return p;
}

struct TimeEffectSetting
{
    const char* name;
    bool reverb;
    float type, first, second; // delay: tempo, feedback; reverb: space, damp
};

// Works on its own copy of the patch and sets one effect to full amount; the other effect's fields
// stay as they came in.
BassEngineParameters withTimeEffect (BassEngineParameters p, const TimeEffectSetting& s)
{
    if (s.reverb)
    {
        p.reverbType = s.type;
        p.reverbAmount = 100.0f;
        p.reverbSpace = s.first;
        p.reverbDamp = s.second;
    }
    else
    {
        p.delayType = s.type;
        p.delayAmount = 100.0f;
        p.delayTempo = s.first;
        p.delayFeedback = s.second;
    }
    return p;
}
} // namespace

TEST (TimeEffectsEngine, AllSoundOffSilencesDelaysAndReverbsButTheHallRingsOn)
{
    const TimeEffectSetting settings[] = {
        { "DUB", false, 0.0f, 1.0f, 50.0f },
        { "SLAP", false, 1.0f, 100.0f, 0.0f },
        { "DIFF", false, 2.0f, 60.0f, 60.0f },
        { "PLATE", true, 0.0f, 60.0f, 0.0f },
        { "ROOM", true, 1.0f, 100.0f, 0.0f },
        { "HALL", true, 2.0f, 60.0f, 0.0f },
    };
    // On a block boundary, so only the voice's short stopping fade reaches the cleared effects.
    const int64_t stopAt = 188 * blockSize;
    // The stop falls at sample 48128, about 1 s in. The window runs from 15 to 40 ms after it,
    // samples 48848 to 50048, which leaves the fading voice out.
    const size_t from = static_cast<size_t> (stopAt + samples (0.015)), to = static_cast<size_t> (stopAt + samples (0.04));
    for (const auto& s : settings)
    {
        const auto p = withTimeEffect (shortVoice(), s);
        // A new rig for each render keeps the tail of one from leaking into the next.
        const auto play = [&] (const TimedEvent& stop)
        {
            Rig rig (p, fs, blockSize);
            return rig.render (stopAt + samples (0.1), { noteOn (0, 45), stop });
        };
        const auto soundOff = play (allSoundOff (stopAt));
        const auto notesOff = play (allNotesOff (stopAt));
        ASSERT_TRUE (allZero (soundOff.dryLeft, from, to)) << s.name << ": the voice must have stopped";
        const double ringing = decibels (rms (notesOff.left, from, to));
        // The reference has to be loud enough first, or a drop of 25 dB below it would prove
        // little.
        ASSERT_GT (ringing, -25.0) << s.name << " should ring after all-notes-off";
        if (std::string (s.name) == "HALL")
            EXPECT_NEAR (decibels (rms (soundOff.left, from, to)), ringing, 0.5) << "the hall keeps ringing";
        else
            EXPECT_LT (decibels (rms (soundOff.left, from, to)), ringing - 25.0) << s.name << " must be cleared";
    }
}

TEST (TimeEffectsEngine, OnlyTheSelectedDesignRunsAndTheOthersKeepTheirState)
{
    struct Case
    {
        TimeEffectSetting first, other;
        double switchAway, switchBack, resumedFrom, resumedTo;
    };
    // A 20 ms blip reaches the first design only; while another design is selected the first is
    // frozen, so what it still held comes out after it is selected again.
    const Case cases[] = {
        // DUB 1/8 at 120 BPM: the echo due at 0.25 s is heard 0.15 s after switching back.
        { { "DUB", false, 0.0f, 1.0f, 0.0f }, { "SLAP", false, 1.0f, 0.0f, 0.0f }, 0.1, 1.1, 1.2, 1.35 },
        // ROOM without space: the taps after the first (71 ms and later) are still to come.
        { { "ROOM", true, 1.0f, 0.0f, 0.0f }, { "HALL", true, 2.0f, 50.0f, 0.0f }, 0.06, 1.06, 1.06, 1.3 },
    };
    // DUB runs for 0.1 s and then stands still for 1 s, so its echo moves from 0.25 s to 1.25 s,
    // inside the window from 1.2 to 1.35 s. ROOM is left at 0.06 s, before its 71 ms tap, which
    // then comes out near 1.071 s.
    for (const auto& c : cases)
    {
        const auto firstPatch = withTimeEffect (shortVoice(), c.first);
        // The steady run renders the same three stretches without changing type, so both results
        // share one time line.
        const auto play = [&] (bool switchTypes)
        {
            Rig rig (firstPatch, fs, blockSize);
            // The left channel alone is collected here; the right one of this joined result stays
            // empty.
            Rendered whole;
            const auto append = [&whole] (const Rendered& part)
            { whole.left.insert (whole.left.end(), part.left.begin(), part.left.end()); };
            append (rig.render (samples (c.switchAway), { noteOn (0, 45), noteOff (samples (0.02), 45) }));
            // The rig itself lives on across the change, since a new one would lose the state held
            // by the first design.
            if (switchTypes)
                rig.parameters = withTimeEffect (shortVoice(), c.other);
            append (rig.render (samples (c.switchBack - c.switchAway)));
            rig.parameters = firstPatch;
            append (rig.render (samples (0.6)));
            return whole.left;
        };
        const auto switched = play (true);
        const auto steady = play (false);
        // Starting 10 ms after the change leaves the moment of switching out of the measurement.
        EXPECT_LT (decibels (rms (switched, at (c.switchAway + 0.01), at (c.switchBack))), -60.0) << c.other.name << " never saw the blip";
        // This shows that the sound found in the switched run is held-back state and not a tail
        // that would have been there anyway.
        EXPECT_LT (decibels (rms (steady, at (c.resumedFrom), at (c.resumedTo))), -80.0) << c.first.name << " running throughout is done by then";
        EXPECT_GT (decibels (rms (switched, at (c.resumedFrom), at (c.resumedTo))), -40.0) << c.first.name << " resumes where it stopped";
    }
}

TEST (TimeEffectsEngine, RoomReflectionsFollowTheInstanceSeed)
{
    const auto p = withTimeEffect (shortVoice(), { "ROOM", true, 1.0f, 40.0f, 20.0f });
    const auto play = [&] (BassEngine& engine)
    {
        // Sixty blocks of 256 samples give 15360 samples, or 0.32 s, for the reflections to show.
        std::vector<float> l (static_cast<size_t> (blockSize * 60)), r (l.size());
        const BassEngineMidiEvent events[] = { { 0, BassEngineMidiEvent::NoteOn, 45, 1.0f }, { 200, BassEngineMidiEvent::NoteOff, 45, 0.0f } };
        // Both events lie at offsets 0 and 200, inside the first block of 256, so later blocks get
        // a null pointer and a count of 0.
        for (size_t i = 0; i < l.size(); i += blockSize)
            engine.processBlock (l.data() + i, r.data() + i, nullptr, nullptr, blockSize, 2, p, i == 0 ? events : nullptr, i == 0 ? 2 : 0, 120.0);
        return l;
    };
    const auto fresh = [&] (uint32_t seed)
    {
        // The seed is set before prepare here and in the steps below, so prepare can lay out the
        // room from it.
        BassEngine engine;
        engine.setInstanceSeed (seed);
        engine.prepare (fs, blockSize);
        return play (engine);
    };

    EXPECT_EQ (fresh (11u), fresh (11u));
    EXPECT_NE (fresh (11u), fresh (12u));

    // Re-prepared at another rate and back, the instance keeps its room; a new seed redraws it.
    BassEngine engine;
    engine.setInstanceSeed (11u);
    engine.prepare (96000.0, blockSize);
    engine.prepare (fs, blockSize);
    EXPECT_EQ (play (engine), fresh (11u));
    engine.setInstanceSeed (12u);
    engine.prepare (fs, blockSize);
    // This engine has already played a note, so the match also needs prepare to clear the old
    // tail.
    EXPECT_EQ (play (engine), fresh (12u));
}
