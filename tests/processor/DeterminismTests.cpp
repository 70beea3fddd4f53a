/*
 * Plays one fixed list of timed notes through the processor and checks what must stay the same:
 * the sound when the block size changes, the samples when the seed repeats, and the stored state
 * when audio runs. renderPatch builds a fresh processor per render and hands addTimedNotes to
 * renderProcessor as the callback that fills the MIDI for a block. largestDifference and peakOf
 * then reduce whole renders to single numbers. The state test drives one processor directly,
 * because it compares that instance before and after audio.
 */
#include "ProcessorRenderSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ThudmorTest;

namespace
{
// Positions count samples from the start of the render, not from a block. Note 36 has no note-off
// in the table, so it stays held beneath the others.
struct TimedNote
{
    int64_t position;
    bool on;
    int note;
};

// Chosen against block sizes 17 and 512: a note-on and note-off inside one block of each, a
// note released before its start delay is over, and events on the last sample of a block
// (8703 = 17 x 512 - 1, 17407 = 17 x 1024 - 1).
const TimedNote awkwardTiming[] = {
    { 0, true, 36 },
    { 1100, true, 40 },
    { 1400, false, 40 },
    { 2040, true, 43 },
    { 2045, false, 43 },
    { 8703, true, 48 },
    { 17407, false, 48 },
    { 17407, true, 31 },
    { 30000, false, 31 },
    { 30000, true, 33 },
    { 30001, false, 33 },
    { 40000, true, 45 },
    { 52000, false, 45 },
};

void addTimedNotes (int64_t blockStart, int numSamples, juce::MidiBuffer& midi)
{
    for (const auto& event : awkwardTiming)
    {
        // The block covers blockStart up to but not including blockStart + numSamples, so an event
        // on a border lands in exactly one block. Position 1100 becomes offset 76 in the
        // 512-sample block at 1024, and offset 12 in the 17-sample block at 1088.
        if (event.position < blockStart || event.position >= blockStart + numSamples)
            continue;
        const auto message = event.on ? juce::MidiMessage::noteOn (1, event.note, static_cast<juce::uint8> (100))
                                      : juce::MidiMessage::noteOff (1, event.note);
        midi.addEvent (message, static_cast<int> (event.position - blockStart));
    }
}

StereoRender renderPatch (const Patch& patch, uint32_t seed, int blockSize, int numSamples, double sampleRate = 44100.0)
{
    // A new instance per render keeps voices, effect tails and random state of an earlier render
    // out of the comparison. Seed and patch are set before prepareToPlay, in the same order for
    // every render.
    ThudmorAudioProcessor processor;
    processor.setFixedSeed (seed);
    applyPatch (processor, patch);
    processor.prepareToPlay (sampleRate, blockSize);
    return renderProcessor (processor, blockSize, numSamples, addTimedNotes);
}

struct Difference
{
    float largest = 0.0f;
    size_t where = 0;
};

Difference largestDifference (const StereoRender& a, const StereoRender& b)
{
    Difference difference;
    const std::pair<const std::vector<float>*, const std::vector<float>*> channels[] = { { &a.left, &b.left }, { &a.right, &b.right } };
    for (const auto& [xs, ys] : channels)
    {
        const auto& x = *xs;
        const auto& y = *ys;
        // Only the common length is compared, so a caller that cares about length has to check the
        // sizes itself.
        for (size_t i = 0; i < std::min (x.size(), y.size()); ++i)
        {
            const float d = std::abs (x[i] - y[i]);
            if (! (d <= difference.largest)) // a NaN counts as the largest difference
            {
                // Storing the NaN itself would make every later comparison false, and an ordinary
                // sample would then overwrite it. Infinity stays the largest value to the end and
                // fails any tolerance.
                difference.largest = std::isnan (d) ? std::numeric_limits<float>::infinity() : d;
                difference.where = i;
            }
        }
    }
    return difference;
}

float peakOf (const StereoRender& render)
{
    float peak = 0.0f;
    for (const auto* channel : { &render.left, &render.right })
        for (const float x : *channel)
            peak = std::max (peak, std::abs (x));
    return peak;
}
} // namespace

// Drift and Smear wander once per block by design; every other stage must not care how the
// host slices the stream.
TEST (Determinism, BlockSizeDoesNotChangeTheSound)
{
    auto patch = fullEffectsPatch();
    patch.push_back ({ "playground_drift", 0.0f });
    patch.push_back ({ "playground_smear", 0.0f });

    constexpr int numSamples = 66150; // 1.5 s
    const auto reference = renderPatch (patch, 42u, 512, numSamples);
    // Two silent renders would agree at any block size, so the comparison means something only
    // once the reference is audible.
    ASSERT_GT (peakOf (reference), 0.05f) << "the notes must be heard";

    for (const int blockSize : { 1, 17 })
    {
        const auto render = renderPatch (patch, 42u, blockSize, numSamples);
        ASSERT_EQ (render.left.size(), reference.left.size());
        const auto difference = largestDifference (render, reference);
        EXPECT_LE (difference.largest, 1.0e-6f) << "block size " << blockSize << " against 512: largest difference at sample "
                                                << difference.where;
    }
}

TEST (Determinism, FixedSeedRepeatsExactlyAndTheSeedMatters)
{
    constexpr int numSamples = 44100;
    const auto first = renderPatch (fullEffectsPatch(), 0xC0FFEEu, 256, numSamples);
    const auto second = renderPatch (fullEffectsPatch(), 0xC0FFEEu, 256, numSamples);
    ASSERT_GT (peakOf (first), 0.05f) << "the notes must be heard";

    EXPECT_TRUE (first.left == second.left && first.right == second.right)
        << "two instances with one seed differ by up to " << largestDifference (first, second).largest;

    // This seed differs from the first in its lowest bit only. Without this half, a processor that
    // ignored its seed would still pass the equality check above.
    const auto otherSeed = renderPatch (fullEffectsPatch(), 0xC0FFEFu, 256, numSamples);
    EXPECT_GT (largestDifference (first, otherSeed).largest, 1.0e-4f) << "the seed must reach the random choices";
}

TEST (Determinism, StateIsTheSameBytesEveryTimeItIsRead)
{
    ThudmorAudioProcessor processor;
    processor.setFixedSeed (5u);
    applyPatch (processor, fullEffectsPatch());
    setPlainValue (processor, "filter_cutoff", 1234.5f);
    processor.prepareToPlay (48000.0, 256);
    renderProcessor (processor, 256, 4800, addTimedNotes);

    juce::MemoryBlock first, second;
    processor.getStateInformation (first);
    processor.getStateInformation (second);
    ASSERT_GT (first.getSize(), 0u);
    EXPECT_TRUE (first == second) << "sizes " << first.getSize() << " and " << second.getSize();

    // The earlier reads had no audio between them, so this further 0.1 s of playing is what would
    // expose runtime values leaking into the state.
    renderProcessor (processor, 256, 4800, addTimedNotes);
    juce::MemoryBlock afterAudio;
    processor.getStateInformation (afterAudio);
    EXPECT_TRUE (first == afterAudio) << "rendering audio must not change the stored state";
}
