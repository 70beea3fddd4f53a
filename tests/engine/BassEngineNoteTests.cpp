/*
 * Checks when notes start, hand over, glide, release and stop in the bass engine, to the exact
 * sample. Each test feeds timed events to a Rig, then inspects the rendered dry tap and the state
 * of the two voice slots. A note from silence starts after a short delay, while a note played over
 * a sounding one waits longer and then cross-fades into the other slot. Tests that follow the
 * state sample by sample render in blocks of one and read the voices in a callback. Event times
 * count from the rig's first sample and carry on across successive render calls, whereas indices
 * into a render's result restart at 0.
 */
#include "EngineTestRig.h"

#include <gtest/gtest.h>

using namespace EngineTest;

namespace
{
// First sample index (from `from`) at which the dry tap is not zero, or -1.
int64_t firstSound (const Rendered& r, size_t from = 0)
{
    // The comparison is exact, so even a tiny nonzero value counts as sound. The returned index is
    // relative to this render's buffer, not to the rig's running position.
    for (size_t i = from; i < r.dryLeft.size(); ++i)
        if (r.dryLeft[i] != 0.0f)
            return static_cast<int64_t> (i);
    return -1;
}
} // namespace

TEST (BassEngineNotes, StartDelaysFromSilenceAndOnHandOver)
{
    struct Case
    {
        double rate;
        int fromSilence; // samples from the event to the first sound
        int handOver;    // samples from the event to the new voice's start
    };
    // The delays match 2 ms and 5 ms in whole samples, less one. At 44.1 kHz that is 88 - 1 = 87
    // and 220 - 1 = 219; at 96 kHz it is 192 - 1 = 191 and 480 - 1 = 479.
    for (const Case c : { Case{ 44100.0, 87, 219 }, Case{ 48000.0, 95, 239 }, Case{ 96000.0, 191, 479 } })
    {
        Rig rig (plainPatch(), c.rate);
        const int64_t first = 100, second = 3000;
        int64_t secondStart = -1;
        const auto r = rig.render (4000, { noteOn (first, 40), noteOn (second, 43) }, 1, [&] (int64_t i)
                                   {
            // The first note occupies slot 0, so the hand-over shows up as note 43 appearing in
            // slot 1. The guard on secondStart keeps only the first sample at which that is seen.
            if (secondStart < 0 && rig.engine.getVoice (1).getNote() == 43)
                secondStart = i; });

        EXPECT_EQ (firstSound (r) - first, c.fromSilence) << "rate " << c.rate;
        EXPECT_EQ (secondStart - second, c.handOver) << "rate " << c.rate;
    }
}

// Hosts send all-notes-off at transport start and at loop points, often on the same sample as
// the first note. On a silent engine the controller has nothing to release, so the note must
// start as from silence (87 samples at 44.1 kHz), not as a hand-over (219).
TEST (BassEngineNotes, PanicControllerOnASilentEngineLeavesTheNextNoteOnTime)
{
    struct Case
    {
        const char* name;
        std::vector<TimedEvent> events;
    };
    const Case cases[] = {
        { "note alone", { noteOn (0, 40) } },
        { "all-notes-off, then the note on the same sample", { { 0, BassEngineMidiEvent::AllNotesOff, -1, 0.0f }, noteOn (0, 40) } },
        { "all-sound-off, then the note on the same sample", { { 0, BassEngineMidiEvent::AllSoundOff, -1, 0.0f }, noteOn (0, 40) } },
        { "note-off of a silent key, then the note", { noteOff (0, 40), noteOn (0, 40) } },
        { "all-notes-off a sample before the note", { { 0, BassEngineMidiEvent::AllNotesOff, -1, 0.0f }, noteOn (1, 40) } },
    };
    for (const auto& c : cases)
    {
        Rig rig (plainPatch(), 44100.0);
        const auto r = rig.render (1000, c.events);
        // Measuring from the last event's own time lets the case with its note on sample 1 share
        // the expected 87 with the cases that play it on sample 0.
        EXPECT_EQ (firstSound (r) - c.events.back().at, 87) << c.name;
        // The 1000 samples rendered are well past the 219 of a hand-over, so a wrongly chosen
        // second slot would be visible by now.
        EXPECT_EQ (rig.engine.getVoice (1).getNote(), -1) << c.name << ": no second slot for a hand-over";
    }

    // While a note sounds the same controller still releases it.
    Rig rig (plainPatch(), 44100.0);
    // These 3000 samples take the note to its sustain stage, which the assertion confirms first,
    // so the later Release can only come from the controller.
    rig.render (3000, { noteOn (0, 40) });
    ASSERT_EQ (rig.engine.getVoice (0).getAmpEnvelope().getStage(), ThudmorDsp::ADSREnvelope::Sustain);
    rig.render (10, { { rig.position, BassEngineMidiEvent::AllNotesOff, -1, 0.0f } });
    EXPECT_EQ (rig.engine.getVoice (0).getAmpEnvelope().getStage(), ThudmorDsp::ADSREnvelope::Release);
}

TEST (BassEngineNotes, HandOverCrossFadesLinearlyOver12ms)
{
    Rig rig;
    const int64_t start = 2000 + 219;
    std::vector<float> oldGain, newGain;
    std::vector<int> oldNote;
    rig.render (start + 600, { noteOn (0, 36), noteOn (2000, 38) }, 1, [&] (int64_t i)
                {
        if (i >= start)
        {
            // The callback sees the state after sample i has been processed. The first recorded
            // fade-in gain is therefore already 1 / 529.2 and not 0, which is why the expected
            // values use k + 1.
            oldGain.push_back (rig.engine.getVoice (0).getFadeGain());
            newGain.push_back (rig.engine.getVoice (1).getFadeGain());
            oldNote.push_back (rig.engine.getVoice (0).getNote());
        } });

    const float fadeSamples = 0.012f * 44100.0f; // 529.2
    // The 529 whole samples stop just short of the 529.2 sample fade: the last one checked expects
    // 529 / 529.2, about 0.9996. The checks at 540 then find the finished state.
    for (size_t k = 0; k < 529; ++k)
    {
        const float expected = static_cast<float> (k + 1) / fadeSamples;
        ASSERT_NEAR (newGain[k], expected, 1e-4f) << "fade-in, sample " << k;
        ASSERT_NEAR (oldGain[k], 1.0f - expected, 1e-4f) << "fade-out, sample " << k;
        ASSERT_EQ (oldNote[k], 36) << "the old voice sounds through the whole fade, sample " << k;
    }
    EXPECT_EQ (newGain[540], 1.0f);
    EXPECT_EQ (oldNote[540], -1) << "the faded voice frees itself";
    EXPECT_EQ (rig.engine.getCurrentNote(), 38);
}

TEST (BassEngineNotes, NoteOffBeforeTheStartCancelsTheNote)
{
    Rig rig;
    // A note from silence at 10 would start at 97. The note-off at 50 falls inside that wait, so
    // the pending start has to be dropped rather than played and released.
    const auto r = rig.render (4000, { noteOn (10, 40), noteOff (50, 40) });
    EXPECT_TRUE (allZero (r.dryLeft, 0, r.dryLeft.size())) << "nothing may sound";
    EXPECT_EQ (rig.engine.getVoice (0).getNote(), -1);
    EXPECT_EQ (rig.engine.getCurrentNote(), -1);
}

TEST (BassEngineNotes, ReleasingTheLegatoNoteLeavesSilenceAndEarlierKeysStayOff)
{
    Rig rig; // 0.2 s release
    // Key 36 stays down until 30000 while 38 is released at 10000, so a fallback to the older held
    // key would show in between. The 0.2 s release is 8820 samples, and the silence check adds
    // 1000 as margin.
    const auto r = rig.render (40000, { noteOn (0, 36), noteOn (3000, 38), noteOff (10000, 38), noteOff (30000, 36) });
    EXPECT_GT (peak (r.dryLeft, 9000, 10000), 0.1f) << "D sounds while held";
    EXPECT_GT (peak (r.dryLeft, 10300, 11000), 0.0f) << "release tail";
    EXPECT_TRUE (allZero (r.dryLeft, 10000 + 8820 + 1000, 40000)) << "C must not come back";
    EXPECT_EQ (rig.engine.getCurrentNote(), -1);
    for (int slot = 0; slot < 2; ++slot)
        EXPECT_EQ (rig.engine.getVoice (slot).getNote(), -1) << "slot " << slot;
}

TEST (BassEngineNotes, NoteOffForTheCurrentNoteDuringARetriggerIsIgnored)
{
    Rig rig;
    bool releasedDuringWait = false, releasedDuringFade = false;
    // The note-off for 36 at 3100 lies between the second note-on at 3000 and its start at 3219,
    // while 36 is still the current note.
    const auto r = rig.render (12000, { noteOn (0, 36), noteOn (3000, 38), noteOff (3100, 36) }, 1, [&] (int64_t i)
                               {
        const auto& c = rig.engine.getVoice (0);
        // The two windows need different checks. Until the hand-over the old voice must stay
        // active, but once it fades it is no longer active, so the second window tests isFadingOut
        // instead. The flags accumulate, so one bad sample is enough to fail.
        if (i > 3100 && i < 3219)
            releasedDuringWait |= ! c.isActive() || c.getAmpEnvelope().getStage() == ThudmorDsp::ADSREnvelope::Release;
        if (i >= 3219 && i < 3219 + 529)
            releasedDuringFade |= c.getAmpEnvelope().getStage() == ThudmorDsp::ADSREnvelope::Release || ! c.isFadingOut(); });

    EXPECT_FALSE (releasedDuringWait) << "C keeps sounding until the hand-over";
    EXPECT_FALSE (releasedDuringFade) << "C leaves by the 12 ms fade, not by its release";
    EXPECT_EQ (rig.engine.getVoice (1).getNote(), 38);
    EXPECT_TRUE (rig.engine.getVoice (1).isActive());
    EXPECT_GT (peak (r.dryLeft, 11000, 12000), 0.1f) << "D still sounds";
}

TEST (BassEngineNotes, GlideRunsLinearlyInHzAndOnlyOnHandOver)
{
    auto patch = plainPatch();
    patch.glide = 0.5f;
    Rig rig (patch);
    // 55 Hz, then 110 Hz handed over at 5000 + 219.
    const int64_t start = 5219;
    std::vector<float> firstNote, secondNote;
    rig.render (start + 30000, { noteOn (0, 33), noteOn (5000, 45) }, 1, [&] (int64_t i)
                {
        if (i >= 87 && i < 5000)
            firstNote.push_back (rig.engine.getVoice (0).getFrequency());
        if (i >= start)
            secondNote.push_back (rig.engine.getVoice (1).getFrequency()); });

    for (const float f : firstNote)
        ASSERT_EQ (f, 55.0f) << "a note from silence never glides";

    struct Point
    {
        int samplesAfterStart;
        float hz;
    };
    // A 0.5 s glide is 22050 samples, so each adds 55 / 22050 Hz. Half-way gives 55 + 27.5 = 82.5
    // Hz, where a glide even in semitones would be near 77.8. Index 0 already holds one step,
    // hence the minus one in the lookup.
    for (const Point p : { Point{ 1, 55.0f + 55.0f / 22050.0f }, Point{ 11025, 82.5f }, Point{ 16538, 96.25f }, Point{ 22050, 110.0f }, Point{ 29000, 110.0f } })
        EXPECT_NEAR (secondNote[static_cast<size_t> (p.samplesAfterStart - 1)], p.hz, 0.05f) << p.samplesAfterStart << " samples into the glide";
}

TEST (BassEngineNotes, NoteInTheReleaseTailIsAHandOverAndGlidesFromTheReleasedPitch)
{
    auto patch = plainPatch();
    patch.glide = 0.1f;
    patch.envRelease = 0.5f;
    Rig rig (patch);
    float startHz = 0.0f;
    bool fadedIn = false;
    // With a 0.5 s release the tail of the note let go at 4000 would last 22050 samples, so at
    // 6219 the old voice is still sounding and the new note must hand over from it.
    rig.render (9000, { noteOn (0, 36), noteOff (4000, 36), noteOn (6000, 40) }, 1, [&] (int64_t i)
                {
        if (i == 6219)
        {
            startHz = rig.engine.getVoice (1).getFrequency();
            fadedIn = rig.engine.getVoice (1).getFadeGain() < 0.01f && rig.engine.getVoice (0).isFadingOut();
        } });

    EXPECT_EQ (rig.engine.getVoice (1).getNote(), 40) << "the new note takes the other slot";
    EXPECT_TRUE (fadedIn) << "releasing voice fades out while the new one fades in";
    // By this sample one glide step has been taken. Going from about 65.4 to 82.4 Hz in 4410
    // samples adds roughly 0.004 Hz, which fits within the tolerance.
    EXPECT_NEAR (startHz, noteHz (36), 0.01f) << "glide starts at the released note's pitch";
}

TEST (BassEngineNotes, ControllerStopsAndReleases)
{
    struct Case
    {
        int type;
        bool silentAfter10ms;
    };
    for (const Case c : { Case{ BassEngineMidiEvent::AllSoundOff, true }, Case{ BassEngineMidiEvent::AllNotesOff, false } })
    {
        Rig rig;
        // C, then D handed over (both sound from 5219), E pending when the controller arrives.
        const int64_t at = 5300;
        // Note 40 at 5290 would start at 5509, so the controller at 5300 catches it waiting. The
        // fade begun at 5219 lasts about 529 samples, so the controller also meets two sounding
        // voices.
        const auto r = rig.render (20000, { noteOn (0, 36), noteOn (5000, 38), noteOn (5290, 40), { at, c.type, -1, 0.0f } });
        const float before = peak (r.dryLeft, 5219, static_cast<size_t> (at));
        ASSERT_GT (before, 0.1f);

        if (c.silentAfter10ms)
        {
            // At 44.1 kHz, 265 samples are about 6 ms and 441 are 10 ms. The added 1e-12 keeps the
            // logarithm finite if the window is already silent.
            EXPECT_LT (20.0f * std::log10 (peak (r.dryLeft, at + 265, at + 441) / before + 1e-12f), -60.0f) << "down by 60 dB 6 ms after the stop";
            EXPECT_TRUE (allZero (r.dryLeft, at + 441, 20000)) << "exact silence 10 ms after the stop";
        }
        else
        {
            // The window from 10 to 20 ms covers only the first tenth of the 0.2 s release, so a
            // voice that is merely releasing still has to be clearly audible here.
            EXPECT_GT (peak (r.dryLeft, at + 441, at + 882), 0.1f * before) << "all-notes-off only releases";
            EXPECT_TRUE (allZero (r.dryLeft, at + 8820 + 1000, 20000)) << "then the release ends";
        }
        EXPECT_EQ (rig.engine.getCurrentNote(), -1) << "type " << c.type;
        EXPECT_LT (rig.engine.getPendingRetrigger().note, 0) << "the pending note is dropped, type " << c.type;
        for (int slot = 0; slot < 2; ++slot)
            EXPECT_NE (rig.engine.getVoice (slot).getNote(), 40) << "E must never start, type " << c.type;
    }
}

TEST (BassEngineNotes, FinishedVoiceIsSilentAndFreeForTheNextNote)
{
    Rig rig;
    // The release ends near 2000 + 8820 = 10820, so the window from 14000 is past the tail and
    // must hold exact zeros.
    const auto r = rig.render (16000, { noteOn (0, 36), noteOff (2000, 36) });
    EXPECT_TRUE (allZero (r.dryLeft, 14000, 16000));
    EXPECT_TRUE (allZero (r.dryRight, 14000, 16000));
    for (int slot = 0; slot < 2; ++slot)
    {
        const auto& v = rig.engine.getVoice (slot);
        EXPECT_EQ (v.getNote(), -1) << slot;
        EXPECT_FALSE (v.isActive()) << slot;
        EXPECT_FALSE (v.isSounding()) << slot;
    }
    EXPECT_EQ (rig.engine.getLastVelocity(), 0.0f) << "no voice sounding";

    float fadeAtStart = 0.0f;
    const auto next = rig.render (300, { noteOn (rig.position + 10, 40, 0.5f) }, 1, [&] (int64_t i)
                                  {
        // The callback index carries on from the earlier 16000 samples, whereas firstSound below
        // counts from the start of this render.
        if (i == 16000 + 10 + 87)
            fadeAtStart = rig.engine.getVoice (0).getFadeGain(); });
    EXPECT_EQ (firstSound (next), 10 + 87) << "a fresh start from silence, not a hand-over";
    EXPECT_EQ (rig.engine.getVoice (0).getNote(), 40);
    // A note from silence has full fade gain at its first sample. A hand-over would show about 1 /
    // 529.2 instead.
    EXPECT_EQ (fadeAtStart, 1.0f);
    EXPECT_EQ (rig.engine.getLastVelocity(), 0.5f);
}

TEST (BassEngineNotes, NoteStartOffsetsAndClockFollowTheBlock)
{
    Rig rig;
    // The same list goes to three renders of 256 samples, and an event acts only in the one that
    // covers its time. The note at 532 is at offset 20 of the third, so its start lands at 20 +
    // 219 = 239, still inside it.
    const std::vector<TimedEvent> events = { noteOn (100, 36), noteOn (532, 38) };
    rig.render (256, events);
    EXPECT_EQ (rig.engine.getNoteStartOffsets(), std::vector<int>{ 187 });
    rig.render (256, events);
    EXPECT_TRUE (rig.engine.getNoteStartOffsets().empty()) << "emptied every block";
    rig.render (256, events);
    EXPECT_EQ (rig.engine.getNoteStartOffsets(), std::vector<int>{ 20 + 219 }) << "hand-over start";
    EXPECT_NEAR (rig.engine.getClockSeconds(), 768.0 / 44100.0, 1e-12);
}

TEST (BassEngineNotes, HandOverFadesTheCurrentNoteAndStartsInTheOtherSlot)
{
    // Notes start 87 samples after their event from silence, 219 on a hand-over; a fade lasts
    // 529.2 samples, a 0.1 s glide 4410.
    struct Case
    {
        const char* what;
        std::vector<TimedEvent> events;
        int64_t startsAt; // the last note's start
        int newSlot;
        int fadingSlot;
        int fadingNote;
    };
    // The last two cases start a note while both slots are busy. At 3519 the first note is still
    // fading in slot 0 until about 3748, yet the new note takes that slot, because the current
    // note in slot 1 is the one that must fade out.
    const Case cases[] = {
        { "second note", { noteOn (0, 36), noteOn (3000, 38) }, 3219, 1, 0, 36 },
        { "third note after the first has faded", { noteOn (0, 36), noteOn (3000, 38), noteOn (5000, 40) }, 5219, 0, 1, 38 },
        { "third note while the first still fades", { noteOn (0, 36), noteOn (3000, 38), noteOn (3300, 40) }, 3519, 0, 1, 38 },
        { "fourth note while the second still fades", { noteOn (0, 36), noteOn (3000, 38), noteOn (3300, 40), noteOn (3700, 41) }, 3919, 1, 0, 40 },
    };
    for (const auto& c : cases)
    {
        auto patch = plainPatch();
        patch.glide = 0.1f;
        Rig rig (patch);
        const int lastNote = c.events.back().note;
        float oldHz = 0.0f, oldGain = 0.0f, startHz = 0.0f, newFade = -1.0f, fadingStep = 0.0f;
        int newNote = -1, fadingNote = -1;
        bool fadingOut = false;
        rig.render (c.startsAt + 1, c.events, 1, [&] (int64_t i)
                    {
            const auto& fresh = rig.engine.getVoice (c.newSlot);
            const auto& old = rig.engine.getVoice (c.fadingSlot);
            // The outgoing voice is sampled one step before the hand-over, since the fade slope
            // and the glide start both derive from the state it had then.
            if (i == c.startsAt - 1)
            {
                oldHz = old.getFrequency();
                oldGain = old.getFadeGain();
            }
            if (i != c.startsAt)
                return;
            newNote = fresh.getNote();
            newFade = fresh.getFadeGain();
            startHz = fresh.getFrequency();
            fadingNote = old.getNote();
            fadingOut = old.isFadingOut() && ! old.isActive();
            fadingStep = old.getFadeStep(); });

        // In the third case the outgoing voice has faded in for 300 samples and stands at 300 /
        // 529.2, about 0.57. Being above 0.5 ensures the fade-out check below works on a
        // substantial gain.
        ASSERT_GT (oldGain, 0.5f) << c.what;
        EXPECT_EQ (newNote, lastNote) << c.what << ": the new note's slot";
        EXPECT_NEAR (newFade, 1.0f / 529.2f, 1e-6f) << c.what << ": the new note fades in";
        EXPECT_EQ (fadingNote, c.fadingNote) << c.what << ": the current note is the one handed over";
        EXPECT_TRUE (fadingOut) << c.what;
        // The slope scales with the starting gain, so a voice caught part-way through its fade-in
        // still takes 12 ms to reach 0. From 0.57 the step is about -0.00107 per sample.
        EXPECT_NEAR (fadingStep, -oldGain / 529.2f, 1e-6f) << c.what << ": the fade-out runs to 0 in 12 ms from the gain it had";
        // When the outgoing note is itself gliding, oldHz lies between two notes. The new glide
        // has to begin from that pitch, with one of its 4410 steps already taken.
        EXPECT_NEAR (startHz, oldHz + (noteHz (lastNote) - oldHz) / 4410.0f, 1e-3f) << c.what << ": the glide starts at the handed-over voice's current pitch";
        EXPECT_EQ (rig.engine.getCurrentNote(), lastNote) << c.what;
    }
}
