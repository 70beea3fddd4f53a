#include "ProcessorRenderSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// Hosts skip work on silent output and null tests compare against silence: without input the
// output is exact zeros from the first sample, and a note that has died away far below anything
// audible gives exact zeros again instead of a tail decaying for ever through the output filters.

using namespace ThudmorTest;

namespace
{
// Index of the last sample that is not exactly zero in either channel, -1 if none.
int64_t lastNonZero (const StereoRender& render)
{
    for (auto i = static_cast<int64_t> (render.left.size()); i-- > 0;)
        if (render.left[static_cast<size_t> (i)] != 0.0f || render.right[static_cast<size_t> (i)] != 0.0f)
            return i;
    return -1;
}

StereoRender renderWithOneNote (const Patch& patch, double rate, int block, int64_t noteLength, int64_t length)
{
    ThudmorAudioProcessor processor;
    applyPatch (processor, patch);
    processor.prepareToPlay (rate, block);
    return renderProcessor (processor, block, static_cast<int> (length), [noteLength] (int64_t start, int n, juce::MidiBuffer& midi)
                            {
                                if (noteLength < 0)
                                    return;
                                if (start == 0)
                                    midi.addEvent (juce::MidiMessage::noteOn (1, 36, static_cast<juce::uint8> (100)), 0);
                                if (noteLength >= start && noteLength < start + n)
                                    midi.addEvent (juce::MidiMessage::noteOff (1, 36), static_cast<int> (noteLength - start)); });
}
} // namespace

TEST (Silence, NoInputGivesExactZerosFromTheFirstSample)
{
    const struct
    {
        const char* name;
        Patch patch;
    } cases[] = { { "init", {} }, { "full effects", fullEffectsPatch() } };
    for (const auto& c : cases)
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            const auto render = renderWithOneNote (c.patch, rate, 256, -1, static_cast<int64_t> (rate));
            EXPECT_EQ (lastNonZero (render), -1) << c.name << " at " << rate << " Hz";
        }
}

TEST (Silence, ADeadNoteReturnsToExactZeros)
{
    // A short init-patch note (its release is under a second) and one with the full-voice stages,
    // which add their own filters to the tail.
    const struct
    {
        const char* name;
        Patch patch;
        double tailSeconds; // by then the tail is far under -200 dBFS
    } cases[] = { { "init", {}, 3.0 }, { "full voice", fullVoicePatch(), 3.0 } };
    const double rate = 48000.0;
    for (const auto& c : cases)
        for (const int block : { 64, 256, 1024 })
        {
            const auto length = static_cast<int64_t> ((c.tailSeconds + 2.0) * rate);
            const auto render = renderWithOneNote (c.patch, rate, block, static_cast<int64_t> (0.1 * rate), length);
            const auto last = lastNonZero (render);
            EXPECT_GT (last, static_cast<int64_t> (0.1 * rate)) << c.name << ": the note must sound";
            EXPECT_LT (last, static_cast<int64_t> (c.tailSeconds * rate)) << c.name << ", block " << block << ": still " << render.left[static_cast<size_t> (std::max<int64_t> (last, 0))]
                                                                          << " at " << static_cast<double> (last) / rate << " s";
        }
}
