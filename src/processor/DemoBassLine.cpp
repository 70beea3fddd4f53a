/*
 * Builds a fixed sixteen-note line with timestamps in seconds, then plays it through the processor
 * block by block. Playback turns each timestamp into a sample position and hands the event to the
 * block that contains it, so notes land on the same samples whatever the block size.
 */
#include "DemoBassLine.h"

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDemo
{
juce::MidiMessageSequence makeDemoBassLine()
{
    const int notes[] = { 28, 28, 40, 28, 31, 33, 28, 35, 28, 28, 40, 28, 36, 35, 31, 33 };
    // In seconds: sixteen steps make 4 seconds, and each note sounds for 0.2, leaving a gap of
    // 0.05 before the next.
    const double step = 0.25;

    juce::MidiMessageSequence sequence;
    double time = 0.0;
    for (const auto note : notes)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (100)), time);
        sequence.addEvent (juce::MidiMessage::noteOff (1, note), time + step * 0.8);
        time += step;
    }
    sequence.updateMatchedPairs();
    return sequence;
}

void playDemoBassLine (ThudmorAudioProcessor& processor, double sampleRate, int blockSize, double seconds)
{
    blockSize = std::max (blockSize, 1);
    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto sequence = makeDemoBassLine();
    const auto totalSamples = static_cast<juce::int64> (std::ceil (std::max (seconds, 0.0) * sampleRate));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;

    for (juce::int64 blockStart = 0; blockStart < totalSamples; blockStart += blockSize)
    {
        const int numSamples = static_cast<int> (std::min<juce::int64> (blockSize, totalSamples - blockStart));
        midi.clear();
        while (nextEvent < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            const auto position = static_cast<juce::int64> (std::llround (message.getTimeStamp() * sampleRate));
            // An event exactly on the block's end waits for the next block, at offset 0. At 48000
            // Hz with 512-sample blocks, the second note is at sample 12000, offset 224 in the
            // block starting at 11776.
            if (position >= blockStart + numSamples)
                break;
            midi.addEvent (message, static_cast<int> (position - blockStart));
            ++nextEvent;
        }
        buffer.setSize (2, numSamples, false, false, true);
        processor.processBlock (buffer, midi);
    }
}
} // namespace ThudmorDemo
