#include "EngineTestRig.h"
#include "Patches.h"

#include <gtest/gtest.h>

using namespace EngineTest;

namespace
{
// Largest difference between renders of the same events in blocks of 1, 17 and 100 and in
// blocks of 512.
void expectSameInEveryBlockSize (const BassEngineParameters& patch, const std::vector<TimedEvent>& events, int64_t length)
{
    Rig whole (patch);
    const auto reference = whole.render (length, events, 512);

    for (const int blockSize : { 1, 17, 100 })
    {
        Rig sliced (patch);
        const auto render = sliced.render (length, events, blockSize);
        float largest = 0.0f;
        size_t where = 0;
        for (size_t i = 0; i < reference.left.size(); ++i)
        {
            const float d = std::max (std::abs (render.left[i] - reference.left[i]), std::abs (render.right[i] - reference.right[i]));
            if (d > largest)
            {
                largest = d;
                where = i;
            }
        }
        EXPECT_LE (largest, 1.0e-6f) << "blocks of " << blockSize << " against 512, largest difference at sample " << where;
    }
}
} // namespace

// The output high-pass follows the note: a start from silence re-tunes and clears it, a
// hand-over re-tunes it. Both must happen at the note's sample, whatever the block length.
TEST (BlockSlicing, NoteStartsReTuneTheOutputHighPassAtTheirOwnSample)
{
    // Short notes on the lowest keys (where the cutoff moves), each next one starting from
    // silence at a slightly later gap, so some start while the look-ahead still holds the
    // previous tail; then hand-overs between sounding notes.
    auto patch = plainPatch();
    patch.envRelease = 0.001f;
    std::vector<TimedEvent> events;
    int64_t t = 300;
    for (int k = 0; k < 24; ++k, t += 2000)
    {
        events.push_back (noteOn (t, k % 2 == 0 ? 24 : 27));
        events.push_back (noteOff (t + 900, k % 2 == 0 ? 24 : 27));
        t += 900 + 120 + 9 * k;
    }
    for (const int note : { 22, 26, 23, 40 })
    {
        events.push_back (noteOn (t, note));
        t += 1500;
    }

    expectSameInEveryBlockSize (patch, events, t + 4000);
}

// Wob's sweep depth follows the velocity of the sounding note (and falls back when the voice
// falls silent); each change must take effect at its own sample, not for the whole block.
TEST (BlockSlicing, WobTakesEachVelocityAtItsOwnSample)
{
    struct Case
    {
        const char* name;
        float wobFrqMode, wobFrqMs, release;
    };
    for (const auto& c : { Case{ "tempo-synced, notes end in silence", 0.0f, 100.0f, 0.001f },
                           Case{ "milliseconds, notes ring into the next", 1.0f, 37.0f, 0.3f } })
    {
        SCOPED_TRACE (c.name);
        auto patch = plainPatch();
        patch.playgroundWob = 100.0f;
        patch.playgroundWobFrqMode = c.wobFrqMode;
        patch.playgroundWobFrqMs = c.wobFrqMs;
        patch.envRelease = c.release;

        std::vector<TimedEvent> events;
        int64_t t = 230;
        const float velocities[] = { 1.0f, 0.2f, 0.75f, 0.05f, 0.5f, 0.9f, 0.3f };
        for (int k = 0; k < 14; ++k)
        {
            const int note = 36 + 5 * (k % 3);
            events.push_back (noteOn (t, note, velocities[k % 7]));
            events.push_back (noteOff (t + 1500 + 37 * k, note));
            t += 2600 + 53 * k;
        }

        expectSameInEveryBlockSize (patch, events, t + 6000);
    }
}

// Speak, Knarz and Shudder may run over a block's samples after the rest of the voice: what
// resets them mid-block (a note start, the end of a hand-over fade, all-sound-off) must still
// fall between the same two samples as when every block is one sample long.
TEST (BlockSlicing, VoiceStagesAreResetAtTheirOwnSampleBitForBit)
{
    struct Case
    {
        const char* name;
        BassEngineParameters patch;
    };
    // Drift is off: its rate wanders once per block, so it follows the block length by design.
    auto fullVoice = ThudmorPatches::fullVoicePatch();
    fullVoice.playgroundDrift = 0.0f;
    auto knarzOnly = fullVoice;
    knarzOnly.playgroundSpeak = 0.0f;
    knarzOnly.playgroundShudder = 0.0f;
    knarzOnly.playgroundKnarz = 40.0f;
    auto speakAndShudder = fullVoice;
    speakAndShudder.playgroundKnarz = 0.0f;
    speakAndShudder.playgroundSpeak = 65.0f;
    const Case cases[] = { { "full voice", fullVoice }, { "Knarz alone", knarzOnly }, { "Speak and Shudder", speakAndShudder } };

    // Offsets chosen to land inside blocks of 512 and of 97: a start from silence, two
    // hand-overs (the second one's fade ends mid-block), all-sound-off while sounding, a start
    // right after it, and a release into silence followed by a new start.
    const std::vector<TimedEvent> events = { noteOn (130, 36), noteOn (2900, 43), noteOn (3333, 31), allSoundOff (7000), noteOn (7040, 38), noteOff (11000, 38), noteOn (16100, 45), noteOn (16180, 47) };
    constexpr int64_t length = 22000;

    for (const auto& c : cases)
    {
        Rig perSample (c.patch);
        const auto reference = perSample.render (length, events, 1);
        EXPECT_GT (peak (reference.left, 0, static_cast<size_t> (length)), 0.05f) << c.name << ": the notes must be heard";
        for (const int blockSize : { 97, 512 })
        {
            Rig blocked (c.patch);
            const auto render = blocked.render (length, events, blockSize);
            size_t mismatches = 0, first = 0;
            for (size_t i = 0; i < reference.left.size(); ++i)
                if (! (render.left[i] == reference.left[i] && render.right[i] == reference.right[i]) && mismatches++ == 0)
                    first = i;
            EXPECT_EQ (mismatches, 0u) << c.name << ", blocks of " << blockSize << ": first difference at sample " << first;
        }
    }
}
