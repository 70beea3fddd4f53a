/*
 * Runs the whole processor block by block and checks the output analysis fed by its audio
 * callback: scope rings, level meters and the club scores. The tests fix the seed where sound
 * matters, prepare a rate and block size, play a note and read the analysis object. The sample
 * counts are chosen against the analysis windows, so block sizes and loop counts belong together.
 */
#include "AllocationCounter.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
void setPlain (ThudmorAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    // ASSERT_NE leaves this helper, not the calling test, so a wrong id is reported without the
    // null pointer being used.
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void useOutputLayout (ThudmorAudioProcessor& processor, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (set);
    ASSERT_TRUE (processor.setBusesLayout (layout)) << set.getDescription();
}

// A held low note, starting in the first of numBlocks blocks.
void playNote (ThudmorAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int numBlocks)
{
    // Shared by all the blocks: the callback clears it, so the note-on from block 0 is not sent
    // again and the note stays held.
    juce::MidiBuffer midi;
    for (int block = 0; block < numBlocks; ++block)
    {
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 33, static_cast<juce::uint8> (110)), 3);
        processor.processBlock (buffer, midi);
    }
}
} // namespace

TEST (OutputAnalysisInProcessor, AudioCallbackAllocatesNothing)
{
    for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (set.getDescription().toStdString());
        ThudmorAudioProcessor processor;
        processor.setFixedSeed (1234u);
        useOutputLayout (processor, set);
        processor.prepareToPlay (48000.0, 256);

        juce::AudioBuffer<float> buffer (set.size(), 256);
        juce::MidiBuffer notes, empty;
        notes.addEvent (juce::MidiMessage::noteOn (1, 36, static_cast<juce::uint8> (100)), 10);
        notes.addEvent (juce::MidiMessage::noteOff (1, 36), 200);
        // Controller 120 is All Sound Off, placed on the last sample of the 256-sample block, so
        // the later blocks also cover the way into silence.
        notes.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 255);
        juce::MidiBuffer noteBlock = notes;

        for (int round = 0; round < 3; ++round)
        {
            // A changed parameter makes the next block reset the analysis.
            setPlain (processor, "filter_cutoff", 500.0f + 100.0f * (float)round);
            noteBlock = notes; // the callback clears the host's MIDI

            // Created after the parameter change and the MIDI copy, which may allocate. It then
            // spans 101 blocks, 25856 samples, more than two full windows of 12000 at this rate.
            ThudmorTest::AllocationCounter counter;
            processor.processBlock (buffer, noteBlock);
            for (int block = 0; block < 100; ++block)
                processor.processBlock (buffer, empty);
            EXPECT_EQ (counter.getCount(), 0) << "round " << round;
        }
    }
}

TEST (OutputAnalysisInProcessor, MonoBusFillsBothScopeRingsAndLevelsFromTheLeft)
{
    ThudmorAudioProcessor processor;
    processor.setFixedSeed (99u);
    useOutputLayout (processor, juce::AudioChannelSet::mono());
    processor.prepareToPlay (44100.0, 441);
    const auto& analysis = processor.getOutputAnalysis();

    juce::AudioBuffer<float> buffer (1, 441);
    playNote (processor, buffer, 100);

    // 100 blocks of 441 samples make 44100, exactly one second, and the write index is that total
    // wrapped to the ring size.
    EXPECT_EQ (analysis.getScopeSamplesWritten(), 44100u);
    EXPECT_EQ (analysis.getScopeWriteIndex(), 44100 % OutputAnalysis::scopeRingSize);
    float ringPeak = 0.0f;
    for (int i = 0; i < OutputAnalysis::scopeRingSize; ++i)
    {
        ASSERT_EQ (analysis.getScopeRingLeft (i), analysis.getScopeRingRight (i)) << "ring slot " << i;
        ringPeak = std::max (ringPeak, std::abs (analysis.getScopeRingLeft (i)));
    }
    EXPECT_GT (ringPeak, 0.01f) << "the held note must reach the scope";
    EXPECT_GT (analysis.getVuLeft(), 0.001f) << "the held note must reach the meter";
    EXPECT_EQ (analysis.getVuLeft(), analysis.getVuRight());
    EXPECT_TRUE (analysis.isClubSignalPresent());

    // The last block's level is the RMS of what the host received.
    double sum = 0.0;
    // The buffer still holds the last block, so the level can be recomputed from the very samples
    // the host got.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        sum += (double)buffer.getSample (0, i) * buffer.getSample (0, i);
    EXPECT_NEAR (analysis.getVuLeft(), std::sqrt (sum / buffer.getNumSamples()), 1e-6);

    // A block without samples must not divide by zero: the levels fall to 0 and the scope count
    // stays at 44100.
    juce::AudioBuffer<float> nothing (1, 0);
    juce::MidiBuffer midi;
    processor.processBlock (nothing, midi);
    EXPECT_EQ (analysis.getVuLeft(), 0.0f);
    EXPECT_EQ (analysis.getVuRight(), 0.0f);
    EXPECT_EQ (analysis.getScopeSamplesWritten(), 44100u);
}

TEST (OutputAnalysisInProcessor, PrepareSetsTheWindowsForTheRate)
{
    ThudmorAudioProcessor processor;
    const auto& analysis = processor.getOutputAnalysis();
    // The windows last 50 ms and 250 ms: 2205 and 11025 samples at 44100 Hz, which applies until
    // prepareToPlay, then 2400 and 12000 at 48000 Hz.
    EXPECT_EQ (analysis.getFirstWindowSamples(), 2205) << "before prepareToPlay";
    EXPECT_EQ (analysis.getWindowSamples(), 11025) << "before prepareToPlay";

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (analysis.getFirstWindowSamples(), 2400);
    EXPECT_EQ (analysis.getWindowSamples(), 12000);
    EXPECT_FALSE (analysis.isClubSignalPresent());
}

TEST (OutputAnalysisInProcessor, TurningAKnobWhileANotePlaysDropsToWaiting)
{
    ThudmorAudioProcessor processor;
    processor.setFixedSeed (5u);
    processor.prepareToPlay (44100.0, 441);
    const auto& analysis = processor.getOutputAnalysis();

    juce::AudioBuffer<float> buffer (2, 441);
    // 20 blocks give 8820 samples, past the first window of 2205 but short of the full 11025, so
    // the first reading must already be there.
    playNote (processor, buffer, 20);
    ASSERT_TRUE (analysis.isClubSignalPresent()) << "a held note must reach the analysis";

    setPlain (processor, "filter_cutoff", 1234.0f);
    juce::MidiBuffer midi;
    // This block sees the changed parameter and restarts the analysis; its 441 samples are too few
    // for a first window.
    processor.processBlock (buffer, midi);
    EXPECT_FALSE (analysis.isClubSignalPresent());
    EXPECT_EQ (analysis.getClubOverall(), 0.0f);
    for (int row = 0; row < OutputAnalysis::numScores; ++row)
        EXPECT_EQ (analysis.getClubScore (row), 0.0f) << "row " << row;

    // The note keeps sounding and the steady new sound reads again after the short window.
    for (int block = 0; block < 5; ++block)
        processor.processBlock (buffer, midi);
    // Five more blocks add 5 x 441 = 2205 samples, one first window at 44100 Hz.
    EXPECT_TRUE (analysis.isClubSignalPresent());
}
