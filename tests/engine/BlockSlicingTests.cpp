#include "EngineTestRig.h"

#include <gtest/gtest.h>

using namespace EngineTest;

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

    Rig whole (patch);
    const auto reference = whole.render (t + 4000, events, 512);

    for (const int blockSize : { 1, 17, 100 })
    {
        Rig sliced (patch);
        const auto render = sliced.render (t + 4000, events, blockSize);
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
