/*
 * Checks the processor from the host's side: MIDI conversion, the audio callback, the figures and
 * names it reports, and its saved state. Many of the tests walk a table of cases and put the case
 * into the failure text, so a failure names its row. Conversion, tempo and output mapping are
 * tried as static calls; the other tests build their own ThudmorAudioProcessor and prepare it
 * before its first block. The helpers at the top make message lists, write and read parameters in
 * plain units and play the part of a host's play head.
 */
#include "AllocationCounter.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
using Event = BassEngineMidiEvent;

// The position goes to MidiBuffer::addEvent unchanged, so a case may place a message before sample
// 0 or past the end of the block.
struct TimedMessage
{
    juce::MidiMessage message;
    int position;
};

// The channel number doubles as the sample position, so channel 5 sits at sample 5. That is the
// offset sixteen() expects, so the pair also checks order and timing.
std::vector<TimedMessage> onEveryChannel (int controller)
{
    std::vector<TimedMessage> messages;
    for (int channel = 1; channel <= 16; ++channel)
        messages.push_back ({ juce::MidiMessage::controllerEvent (channel, controller, 0), channel });
    return messages;
}

// Panic events carry no note: the expected note number is -1 and the velocity 0.
std::vector<Event> sixteen (int type)
{
    std::vector<Event> events;
    for (int channel = 1; channel <= 16; ++channel)
        events.push_back ({ channel, type, -1, 0.0f });
    return events;
}

// Takes the value in the parameter's own units and normalises it, because setValueNotifyingHost
// works in 0 to 1. An unknown id fails the assertion, which leaves only this helper; the calling
// test goes on.
void setPlain (ThudmorAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Reads the unnormalised value, the counterpart of setPlain. The id must exist, since the result
// is dereferenced at once.
float plainOf (ThudmorAudioProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue (id)->load();
}

// Reports a position every time, with or without a tempo in it. SilentPlayHead covers the other
// gap, where there is no position at all.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    explicit FixedPlayHead (std::optional<double> bpmToReport) : bpm (bpmToReport) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        // Skipping setBpm leaves the tempo empty, which is not the same as a reported tempo of 0.
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }

private:
    std::optional<double> bpm;
};

class SilentPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return {}; }
};
} // namespace

TEST (MidiConversion, KeepsNotesAndPanicControllersAndDropsTheRest)
{
    // The expected events follow the buffer's order by position. Velocities are the 7-bit value
    // over 127, so 64 gives about 0.504, while a note-off gives 0 even when it was sent with
    // release velocity 90. The channel does not show in the result: the note on channel 3 is
    // expected like any other.
    const struct
    {
        const char* name;
        int numSamples;
        std::vector<TimedMessage> input;
        std::vector<Event> expected;
    } cases[] = {
        { "note-on and note-off",
          512,
          { { juce::MidiMessage::noteOn (1, 40, static_cast<juce::uint8> (127)), 0 },
            { juce::MidiMessage::noteOn (3, 41, static_cast<juce::uint8> (64)), 7 },
            { juce::MidiMessage::noteOff (2, 40, static_cast<juce::uint8> (90)), 300 } },
          { { 0, Event::NoteOn, 40, 1.0f }, { 7, Event::NoteOn, 41, 64.0f / 127.0f }, { 300, Event::NoteOff, 40, 0.0f } } },
        { "velocity 0 is a note-off at its offset",
          512,
          { { juce::MidiMessage::noteOn (1, 52, static_cast<juce::uint8> (0)), 10 } },
          { { 10, Event::NoteOff, 52, 0.0f } } },
        { "late note lands on the last sample",
          512,
          { { juce::MidiMessage::noteOn (1, 36, static_cast<juce::uint8> (100)), 600 } },
          { { 511, Event::NoteOn, 36, 100.0f / 127.0f } } },
        { "negative position becomes 0",
          64,
          { { juce::MidiMessage::noteOff (1, 36), -5 } },
          { { 0, Event::NoteOff, 36, 0.0f } } },
        { "zero-length block puts everything at 0, in buffer order",
          0,
          { { juce::MidiMessage::noteOn (1, 30, static_cast<juce::uint8> (127)), 5 },
            { juce::MidiMessage::noteOff (1, 30), 30 } },
          { { 0, Event::NoteOn, 30, 1.0f }, { 0, Event::NoteOff, 30, 0.0f } } },
        { "sustain, pitch bend, pressure, program change are dropped",
          512,
          { { juce::MidiMessage::controllerEvent (1, 64, 127), 1 },
            { juce::MidiMessage::pitchWheel (1, 9000), 2 },
            { juce::MidiMessage::channelPressureChange (1, 80), 3 },
            { juce::MidiMessage::programChange (1, 4), 4 },
            { juce::MidiMessage::aftertouchChange (1, 40, 30), 5 },
            { juce::MidiMessage::createSysExMessage (std::vector<juce::uint8> (100, 0x11).data(), 100), 6 },
            { juce::MidiMessage::midiClock(), 7 } },
          {} },
        { "CC120 on every channel", 512, onEveryChannel (120), sixteen (Event::AllSoundOff) },
        { "CC123 on every channel", 512, onEveryChannel (123), sixteen (Event::AllNotesOff) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MidiBuffer midi;
        for (const auto& timed : c.input)
            midi.addEvent (timed.message, timed.position);

        std::vector<Event> events;
        // convertMidi stays within the room already reserved, so the list needs its capacity
        // before the call; without it there would be no place for the events.
        events.reserve (ThudmorAudioProcessor::maxMidiEventsPerBlock);
        const int seen = ThudmorAudioProcessor::convertMidi (midi, c.numSamples, events);

        // The return value counts dropped messages too: the row with seven unsupported messages
        // must report 7 and leave the list empty.
        EXPECT_EQ (seen, static_cast<int> (c.input.size()));
        // This must stop the test, because the loop below indexes the expected list by the size of
        // the actual one.
        ASSERT_EQ (events.size(), c.expected.size());
        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ (events[i].sampleOffset, c.expected[i].sampleOffset) << "event " << i;
            EXPECT_EQ (events[i].type, c.expected[i].type) << "event " << i;
            EXPECT_EQ (events[i].noteNumber, c.expected[i].noteNumber) << "event " << i;
            EXPECT_FLOAT_EQ (events[i].velocity, c.expected[i].velocity) << "event " << i;
        }
    }
}

// Ten notes meet room for four: the call must still report 10, keep notes 30 to 33 and leave the
// rest out without reallocating.
TEST (MidiConversion, KeepsTheEventsThatFitAndCountsEveryMessage)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 10; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 30 + i, static_cast<juce::uint8> (100)), i);

    std::vector<Event> events;
    events.reserve (4);
    // Taken after the reserve and before the call. Growing the vector would move its storage, so
    // an unchanged pointer shows that it stayed in place.
    const auto* storage = events.data();

    EXPECT_EQ (ThudmorAudioProcessor::convertMidi (midi, 64, events), 10);
    ASSERT_EQ (events.size(), 4u) << "only the reserved room is used";
    EXPECT_EQ (events.data(), storage) << "the list must never grow";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (events[(size_t)i].noteNumber, 30 + i) << "the first events are the ones kept";
}

// What a host does at transport start: a fresh instance, prepared, whose very first block brings
// a burst of MIDI (with a long system exclusive message among it). Then a block longer than the
// engine renders, which must be silent.
TEST (AudioCallback, FirstBlockWithAMidiBurstAndOverlongBlocksStayOffTheHeap)
{
    // The last row sends more than twice what the list holds, so it covers a full list during the
    // very first callback.
    const struct
    {
        const char* name;
        int numMessages;
    } cases[] = { { "64 messages", 64 }, { "300 messages", 300 }, { "more than the list holds", 2 * (int)ThudmorAudioProcessor::maxMidiEventsPerBlock + 5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new instance for each row, since a processor that had already rendered could have done
        // its first-time allocations earlier and hidden them.
        ThudmorAudioProcessor processor;
        processor.setFixedSeed (5u);
        processor.prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // A body of 200 bytes is too long for the storage inside a juce::MidiMessage, so turning
        // this event back into a message object would allocate.
        const std::vector<juce::uint8> sysexBody (200, 0x22);
        midi.addEvent (juce::MidiMessage::createSysExMessage (sysexBody.data(), (int)sysexBody.size()), 0);
        // The system exclusive message comes first and one note last, so the loop adds the count
        // minus two: 62 for the row of 64. Offsets stay within 0 to 7, ahead of the final note at
        // 8.
        for (int i = 1; i < c.numMessages - 1; ++i)
            midi.addEvent (i % 3 == 0 ? juce::MidiMessage::controllerEvent (1, 1, i % 128)
                                      : juce::MidiMessage::noteOn (1, 36 + i % 12, static_cast<juce::uint8> (90)),
                           i % 8);
        midi.addEvent (juce::MidiMessage::noteOn (1, 45, static_cast<juce::uint8> (100)), 8);

        int64_t allocations = 0;
        {
            // The scope holds nothing but the callback. Building buffers and reporting failures
            // allocate as well, so the count is copied out before any of that happens.
            ThudmorTest::AllocationCounter counter;
            processor.processBlock (buffer, midi);
            allocations = counter.getCount();
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (processor.getMidiActivityCounter(), c.numMessages);

        juce::MidiBuffer none;
        // Eight blocks of 512 are 4096 samples, about 93 ms at 44.1 kHz. The burst holds no
        // note-off, so its notes are still held when the last block is measured.
        for (int block = 0; block < 8; ++block)
            processor.processBlock (buffer, none);
        EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.01f) << "the burst's notes must sound";

        // The longest block the engine renders, then one sample more: silence, still no heap.
        for (const int length : { 8192, 8193, 20000 })
        {
            // Created before the counter, so that its own allocation is not charged to the
            // callback. It is not cleared here, so the processor itself has to write the silence
            // expected of overlong blocks.
            juce::AudioBuffer<float> longBuffer (2, length);
            ThudmorTest::AllocationCounter counter;
            processor.processBlock (longBuffer, none);
            EXPECT_EQ (counter.getCount(), 0) << "block of " << length;
            // The 8192 case shows that the notes still sound at the limit, so the silence of the
            // longer blocks comes from their length.
            if (length > 8192)
                EXPECT_EQ (longBuffer.getMagnitude (0, length), 0.0f) << "block of " << length;
            else
                EXPECT_GT (longBuffer.getMagnitude (0, length), 0.01f) << "block of " << length;
        }
    }
}

// Messages the conversion drops, and one at sample 900 of a 256-sample block, still count as
// activity. The buffer must come back empty.
TEST (AudioCallback, CountsEveryMessageAndEmitsNoMidi)
{
    ThudmorAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, static_cast<juce::uint8> (100)), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 3);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 100), 4);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 10), 900);

    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.getMidiActivityCounter(), 4);
    EXPECT_TRUE (midi.isEmpty());

    // The same buffer is used again: had the first call left its four messages in place, the
    // counter would reach 9 instead of 5.
    midi.addEvent (juce::MidiMessage::noteOff (1, 40), 10);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.getMidiActivityCounter(), 5);
}

TEST (AudioCallback, TempoFallsBackTo120)
{
    EXPECT_EQ (ThudmorAudioProcessor::getHostTempo (nullptr), 120.0) << "no play head";
    SilentPlayHead withoutPosition;
    EXPECT_EQ (ThudmorAudioProcessor::getHostTempo (&withoutPosition), 120.0) << "no position";

    // A finite tempo above zero passes through unchanged; a missing, zero, negative, infinite or
    // NaN tempo gives 120.
    const struct
    {
        std::optional<double> reported;
        double expected;
    } cases[] = {
        { std::nullopt, 120.0 },
        { 93.5, 93.5 },
        { 174.0, 174.0 },
        { 0.0, 120.0 },
        { -60.0, 120.0 },
        { std::numeric_limits<double>::quiet_NaN(), 120.0 },
        { std::numeric_limits<double>::infinity(), 120.0 },
    };
    for (const auto& c : cases)
    {
        FixedPlayHead playHead (c.reported);
        EXPECT_EQ (ThudmorAudioProcessor::getHostTempo (&playHead), c.expected)
            << "host reports " << (c.reported ? juce::String (*c.reported) : juce::String ("no tempo"));
    }
}

TEST (AudioCallback, MonoAndStereoOutputsOnly)
{
    ThudmorAudioProcessor processor;

    const struct
    {
        juce::AudioChannelSet set;
        bool supported;
    } layouts[] = {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
    };
    for (const auto& layout : layouts)
    {
        juce::AudioProcessor::BusesLayout buses;
        // Only an output bus is added, in line with a processor that has no input bus.
        buses.outputBuses.add (layout.set);
        EXPECT_EQ (processor.checkBusesLayoutSupported (buses), layout.supported) << layout.set.getDescription();
    }

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout has to be set before prepareToPlay, and the one-channel buffer below relies on
    // it, hence the assertions.
    ASSERT_TRUE (processor.setBusesLayout (mono));
    ASSERT_EQ (processor.getTotalNumOutputChannels(), 1);
    processor.prepareToPlay (44100.0, 128);

    juce::AudioBuffer<float> buffer (1, 128);
    // The pointers must lead into the host's own buffer, with the missing right channel left null.
    const auto outputs = ThudmorAudioProcessor::getEngineOutputs (buffer, processor.getTotalNumOutputChannels());
    EXPECT_EQ (outputs.numChannels, 1);
    EXPECT_EQ (outputs.left, buffer.getWritePointer (0));
    EXPECT_EQ (outputs.right, nullptr);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, static_cast<juce::uint8> (100)), 0);
    // The output is not examined; the block is run to take the path with a null right channel.
    processor.processBlock (buffer, midi);

    juce::AudioBuffer<float> stereo (2, 64);
    const auto both = ThudmorAudioProcessor::getEngineOutputs (stereo, 2);
    EXPECT_EQ (both.numChannels, 2);
    EXPECT_EQ (both.right, stereo.getWritePointer (1));

    // The channel count passed in decides, not the buffer: a stereo buffer with a count of 0 gives
    // two null pointers.
    const auto none = ThudmorAudioProcessor::getEngineOutputs (stereo, 0);
    EXPECT_EQ (none.numChannels, 0);
    EXPECT_EQ (none.left, nullptr);
    EXPECT_EQ (none.right, nullptr);
}

// The block is 64 times the prepared length and its note falls at sample 4000, far beyond what was
// prepared.
TEST (AudioCallback, LongerBlocksThanPreparedAreRendered)
{
    ThudmorAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);

    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, static_cast<juce::uint8> (100)), 4000);
    processor.processBlock (buffer, midi);

    // An empty block may still bring MIDI, here at offset 12, and that message must be counted.
    juce::AudioBuffer<float> empty (2, 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 40), 12);
    processor.processBlock (empty, midi);
    EXPECT_EQ (processor.getMidiActivityCounter(), 2);
}

TEST (HostProperties, TailFollowsReleaseSmearAndFog)
{
    // The expected tail is the largest of the release, 2 s when smear is on and 8 s when fog is
    // on. So release 3 with smear gives 3, release 4 with both gives 8, and the shortest release
    // still gives 0.005.
    const struct
    {
        float release, smear, fog;
        double expectedTail;
    } cases[] = {
        { 0.2f, 0, 0, 0.2 },
        { 0.2f, 10, 0, 2.0 },
        { 3.0f, 10, 0, 3.0 },
        { 0.2f, 0, 10, 8.0 },
        { 4.0f, 50, 0.5f, 8.0 },
        { 4.0f, 0, 0, 4.0 },
        { 0.001f, 0, 0, 0.005 },
    };

    // One instance serves all rows, so each row sets all three parameters and nothing carries
    // over.
    ThudmorAudioProcessor processor;
    for (const auto& c : cases)
    {
        setPlain (processor, "env_release", c.release);
        setPlain (processor, "playground_smear", c.smear);
        setPlain (processor, "playground_fog", c.fog);
        EXPECT_NEAR (processor.getTailLengthSeconds(), c.expectedTail, 1.0e-6)
            << "release " << c.release << ", smear " << c.smear << ", fog " << c.fog;
    }
}

TEST (HostProperties, LatencyIsTheLookAheadAtEachRate)
{
    // The figures match 1.5 ms of samples: 44100 gives 66.15, so 66, and 48000 gives 72. At 100 Hz
    // that would be 0.15, but at least one sample is reported. A rate of zero or below gives the
    // same answer as 44100.
    const struct
    {
        double sampleRate;
        int expectedLatency;
    } cases[] = { { 44100.0, 66 }, { 48000.0, 72 }, { 96000.0, 144 }, { 0.0, 66 }, { -1.0, 66 }, { 100.0, 1 } };

    ThudmorAudioProcessor processor;
    for (const auto& c : cases)
    {
        processor.prepareToPlay (c.sampleRate, 512);
        EXPECT_EQ (processor.getLatencySamples(), c.expectedLatency) << "at " << c.sampleRate << " Hz";
    }
}

TEST (HostProperties, FixedAnswers)
{
    ThudmorAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Thudmor");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Current Patch");
    EXPECT_EQ (processor.getBusCount (true), 0);
    // Asserted because the next line dereferences the first output bus.
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (processor.isEditorExpanded());
}

TEST (HostState, RoundTripsParametersAndIgnoresForeignState)
{
    ThudmorAudioProcessor source;
    setPlain (source, "filter_cutoff", 3210.0f);
    setPlain (source, "sub_octave", 1.0f);
    setPlain (source, "reverb_type", 2.0f);

    juce::MemoryBlock state;
    source.getStateInformation (state);

    // A second instance, so the values can only have come from the state block.
    ThudmorAudioProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // The cutoff may shift slightly on its way through normalised floats, so it gets a tolerance;
    // the other two must come back exactly.
    EXPECT_NEAR (plainOf (restored, "filter_cutoff"), 3210.0f, 0.01f);
    EXPECT_EQ (plainOf (restored, "sub_octave"), 1.0f);
    EXPECT_EQ (plainOf (restored, "reverb_type"), 2.0f);

    juce::MemoryBlock foreign;
    // Valid XML in JUCE's binary wrapping, but under another root tag. It carries a cutoff of 20,
    // so a loader that skipped the tag check could be caught changing the value.
    juce::XmlElement other ("SOMETHING_ELSE");
    other.setAttribute ("filter_cutoff", 20);
    juce::AudioProcessor::copyXmlToBinary (other, foreign);

    const char garbage[] = "not a state";
    // After the foreign XML come bytes without JUCE's header and then an empty block; each must
    // leave the cutoff at 3210.
    for (const auto& block : { foreign, juce::MemoryBlock (garbage, sizeof (garbage)), juce::MemoryBlock() })
    {
        restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_NEAR (plainOf (restored, "filter_cutoff"), 3210.0f, 0.01f);
    }
}
