/*
 * Connects the host to the bass engine: it builds the parameter list, gathers parameter values,
 * MIDI and tempo for each block, has the engine render, and passes the result to the output
 * analysis. Two tables drive the parameters, one describing what the host sees and one tying ids
 * to fields of the engine's record. The constructor looks up the atomic behind each id once, so
 * the audio thread only loads values and never searches by name. prepareToPlay() sizes the scope
 * taps that processBlock() lends first to the engine and then to the analysis. The tempo stored by
 * each block also feeds the tail length.
 */
#include "PluginProcessor.h"

#include "BassEngine.h"
#include "InitPatch.h"
#include "editor/PluginEditor.h"
#include "presets/FactoryBank.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
// One row of the parameter table. A row with choices becomes a choice parameter and uses only its
// default, as an index into the choices; start, end, interval and skew are then not read. For
// playground_wob_frq the default 1 selects "1/8".
struct ParameterEntry
{
    // Saved states, presets and the lookups by id in this file all go by this string, so changing
    // it cuts the link to values stored under the old one.
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    std::array<const char*, 6> choices; // unused slots null; all null for a float parameter
};

// Layout order is the order hosts list and states store the parameters.
const ParameterEntry parameterTable[] = {
    { "osc_waveform", "Osc Waveform", 0, 3, 1, 1, 0, { "Sine", "Triangle", "Saw", "Square" } },
    { "osc_skew", "Osc Skew", -1, 1, 0, 1, 0, {} },
    { "osc_fold", "Osc Fold", 0, 1, 0, 1, 0, {} },
    { "osc_level", "Drive", 0, 1, 0, 1, 0.8f, {} },
    { "filter_cutoff", "Filter Cutoff", 20, 20000, 0, 0.25f, 800, {} },
    { "filter_reso", "Filter Reso", 0, 1, 0, 1, 0.1f, {} },
    { "filter_env_amount", "Filter Env Amount", 0, 1, 0, 1, 0.5f, {} },
    { "filter_type", "Filter Type", 0, 1, 1, 1, 0, { "WARM", "EDGE" } },
    { "env_attack", "Env Attack", 0.001f, 2, 0, 1, 0.005f, {} },
    { "env_decay", "Env Decay", 0.001f, 2, 0, 1, 0.3f, {} },
    { "env_decay_slope", "Amp Decay Slope", -1, 1, 0, 1, 0, {} },
    { "env_sustain", "Env Sustain", 0, 1, 0, 1, 0.7f, {} },
    { "env_release", "Env Release", 0.001f, 4, 0, 1, 0.2f, {} },
    { "filter_attack", "Filter Attack", 0.001f, 2, 0, 1, 0.005f, {} },
    { "filter_decay", "Filter Decay", 0.005f, 2, 0, 1, 0.2f, {} },
    { "filter_decay_slope", "Filter Decay Slope", -1, 1, 0, 1, 0, {} },
    { "filter_sustain", "Filter Sustain", 0, 1, 0, 1, 0, {} },
    { "filter_release", "Filter Release", 0.001f, 4, 0, 1, 0.1f, {} },
    { "saturation_amount", "Saturation", 0, 1, 0, 1, 0.2f, {} },
    { "master_volume", "Master Volume", 0, 1, 0, 1, 0.8f, {} },
    { "noise_level", "Noise Level", 0, 1, 0, 0.5f, 0, {} },
    { "noise_color", "Noise Color", 0, 1, 0, 1, 0.5f, {} },
    { "noise_decay", "Noise Decay", 0.005f, 2, 0, 0.25f, 0.2f, {} },
    { "sub_volume", "Sub Volume", 0, 1, 0, 1, 0, {} },
    { "sub_body", "Sub Body", 0, 1, 0, 1, 0, {} },
    { "sub_octave", "Sub Octave", -2, 1, 1, 1, -1, {} },
    { "danger_width", "Danger Width", 0, 1, 0, 1, 0, {} },
    { "width", "Width", 0, 1, 0, 1, 0, {} },
    { "glide", "Glide", 0, 0.5f, 0, 1, 0, {} },
    { "saturation_snarl", "Snarl", 0, 1, 0, 1, 0, {} },
    { "punch", "Punch", 0, 1, 0, 1, 0, {} },
    { "playground_knarz", "Knarz", 0, 100, 0, 1, 0, {} },
    { "playground_shudder", "Shudder", 0, 100, 0, 1, 0, {} },
    { "playground_drift", "Drift", 0, 100, 0, 1, 0, {} },
    { "playground_phantom", "Phantom", 0, 100, 0, 1, 0, {} },
    { "playground_fog", "Fog", 0, 100, 0, 1, 0, {} },
    { "playground_smear", "Smear", 0, 100, 0, 1, 0, {} },
    { "playground_wob", "Wob", 0, 100, 0, 1, 0, {} },
    { "playground_wob_frq", "Wob Frq", 0, 5, 1, 1, 1, { "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T" } },
    { "playground_wob_frq_mode", "Wob Frq Mode", 0, 1, 1, 1, 0, { "Sync", "Ms" } },
    { "playground_wob_frq_ms", "Wob Frq Ms", 10, 200, 0, 1, 100, {} },
    { "playground_wob_cutoff", "Wob Cutoff", 250, 8000, 0, 0.35f, 5200, {} },
    { "playground_speak", "Speak", 0, 100, 0, 1, 0, {} },
    { "playground_mouth", "Mouth", 0, 4, 1, 1, 0, { "A-E", "A-O", "O-U", "E-I", "A-I" } },
    { "delay_type", "Delay Type", 0, 2, 1, 1, 0, { "DUB", "SLAP", "DIFF" } },
    { "delay_feedback", "Delay Feedback", 0, 100, 0, 1, 35, {} },
    { "delay_tempo", "Delay Time", 0, 100, 0, 1, 1, {} },
    { "delay_amount", "Delay", 0, 100, 0, 1, 0, {} },
    { "reverb_type", "Reverb Type", 0, 2, 1, 1, 0, { "PLATE", "ROOM", "HALL" } },
    { "reverb_space", "Reverb Space", 0, 100, 0, 1, 0, {} },
    { "reverb_damp", "Reverb Damp", 0, 100, 0, 1, 0, {} },
    { "reverb_amount", "Reverb", 0, 100, 0, 1, 0, {} },
    { "filter_wet", "Filter Wet", 0, 1, 0, 1, 1, {} },
    { "filter_character", "Filter Character", 0, 1, 1, 1, 0, { "WARM", "EDGE" } },
};

// Ties a parameter id to the float in the engine's record that receives its value. Choice
// parameters arrive as floats too, holding the index: "Saw" reaches oscWaveform as 2.
struct EngineField
{
    // Has to match an id in parameterTable exactly, since the constructor's lookup gives null for
    // an unknown one.
    const char* parameterId;
    float BassEngineParameters::*field;
};

// Record order, not layout order; filter_character has no field because the engine ignores it.
const std::array<EngineField, 53> engineFields{ {
    { "osc_waveform", &BassEngineParameters::oscWaveform },
    { "osc_level", &BassEngineParameters::oscLevel },
    { "osc_skew", &BassEngineParameters::oscSkew },
    { "osc_fold", &BassEngineParameters::oscFold },
    { "filter_cutoff", &BassEngineParameters::filterCutoff },
    { "filter_reso", &BassEngineParameters::filterReso },
    { "filter_env_amount", &BassEngineParameters::filterEnvAmount },
    { "filter_wet", &BassEngineParameters::filterWet },
    { "filter_type", &BassEngineParameters::filterType },
    { "env_attack", &BassEngineParameters::envAttack },
    { "env_decay", &BassEngineParameters::envDecay },
    { "env_decay_slope", &BassEngineParameters::envDecaySlope },
    { "env_sustain", &BassEngineParameters::envSustain },
    { "env_release", &BassEngineParameters::envRelease },
    { "filter_attack", &BassEngineParameters::filterAttack },
    { "filter_decay", &BassEngineParameters::filterDecay },
    { "filter_decay_slope", &BassEngineParameters::filterDecaySlope },
    { "filter_sustain", &BassEngineParameters::filterSustain },
    { "filter_release", &BassEngineParameters::filterRelease },
    { "saturation_amount", &BassEngineParameters::saturationAmount },
    { "master_volume", &BassEngineParameters::masterVolume },
    { "noise_level", &BassEngineParameters::noiseLevel },
    { "noise_color", &BassEngineParameters::noiseColor },
    { "noise_decay", &BassEngineParameters::noiseDecay },
    { "sub_volume", &BassEngineParameters::subVolume },
    { "sub_body", &BassEngineParameters::subBody },
    { "sub_octave", &BassEngineParameters::subOctave },
    { "danger_width", &BassEngineParameters::dangerWidth },
    { "width", &BassEngineParameters::width },
    { "glide", &BassEngineParameters::glide },
    { "saturation_snarl", &BassEngineParameters::saturationSnarl },
    { "punch", &BassEngineParameters::punch },
    { "playground_knarz", &BassEngineParameters::playgroundKnarz },
    { "playground_shudder", &BassEngineParameters::playgroundShudder },
    { "playground_drift", &BassEngineParameters::playgroundDrift },
    { "playground_phantom", &BassEngineParameters::playgroundPhantom },
    { "playground_fog", &BassEngineParameters::playgroundFog },
    { "playground_smear", &BassEngineParameters::playgroundSmear },
    { "playground_wob", &BassEngineParameters::playgroundWob },
    { "playground_wob_frq", &BassEngineParameters::playgroundWobFrq },
    { "playground_wob_frq_mode", &BassEngineParameters::playgroundWobFrqMode },
    { "playground_wob_frq_ms", &BassEngineParameters::playgroundWobFrqMs },
    { "playground_wob_cutoff", &BassEngineParameters::playgroundWobCutoff },
    { "playground_speak", &BassEngineParameters::playgroundSpeak },
    { "playground_mouth", &BassEngineParameters::playgroundMouth },
    { "delay_type", &BassEngineParameters::delayType },
    { "delay_tempo", &BassEngineParameters::delayTempo },
    { "delay_feedback", &BassEngineParameters::delayFeedback },
    { "delay_amount", &BassEngineParameters::delayAmount },
    { "reverb_space", &BassEngineParameters::reverbSpace },
    { "reverb_damp", &BassEngineParameters::reverbDamp },
    { "reverb_amount", &BassEngineParameters::reverbAmount },
    { "reverb_type", &BassEngineParameters::reverbType },
} };

// Mixes the object's address with the clock, so two instances alive together differ by address,
// and one built later at a reused address differs by time. Renders therefore vary from run to run
// unless setFixedSeed() replaces the seed.
uint32_t makeInstanceSeed (const void* instance)
{
    // Only the low 32 bits of the address are kept on a 64-bit system.
    const auto address = static_cast<uint32_t> (reinterpret_cast<std::uintptr_t> (instance));
    const auto ticks = static_cast<uint32_t> (std::chrono::steady_clock::now().time_since_epoch().count());
    // The unsigned product wraps modulo 2^32, which is well defined. As the multiplier is odd, two
    // different 32-bit addresses still give different products.
    return (address * 1664525u) ^ ticks;
}
} // namespace

// Members are built in the order the header declares them, not the order written here: the
// parameter tree must exist before the preset manager, and both before the host state that is
// given them. Only an output bus is declared, so the plugin takes no audio in.
ThudmorAudioProcessor::ThudmorAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout()),
      presetManager (
          parameters,
          [] (juce::ValueTree& tree)
          { HostState::migrateLegacyParameterIds (tree); },
          [] (juce::AudioProcessorValueTreeState& tree)
          { ThudmorInitPatch::apply (tree); }),
      hostState (parameters, presetManager),
      engine (std::make_unique<BassEngine>())
{
    // engineParameterValues[i] belongs to engineFields[i], and collectEngineParameters() relies on
    // that pairing. The loop runs by the table's size, so the array in the header must have the
    // same length, 53. The atomics belong to the parameter tree and stay valid as long as it does.
    for (size_t i = 0; i < engineFields.size(); ++i)
    {
        engineParameterValues[i] = parameters.getRawParameterValue (engineFields[i].parameterId);
        jassert (engineParameterValues[i] != nullptr);
    }

    // Reserved here because convertMidi() drops events once the capacity is used up and never
    // grows the list; without this line no note would reach the engine.
    midiEvents.reserve (maxMidiEventsPerBlock);

    // Same order as the field list in getTailSettings(), which pairs the two by index. A change to
    // one must be made in the other, or a value lands in the wrong setting.
    const char* tailIds[] = { "env_release", "playground_smear", "playground_fog", "delay_type", "delay_tempo", "delay_feedback", "delay_amount", "reverb_type", "reverb_space", "reverb_amount" };
    for (size_t i = 0; i < tailValues.size(); ++i)
        tailValues[i] = parameters.getRawParameterValue (tailIds[i]);

    engine->setInstanceSeed (makeInstanceSeed (this));
    // Written when the presets are first needed, never here: hosts build instances to scan them.
    presetManager.setFirstUseFunction ([] (const juce::File& root)
                                       { FactoryBank::installIfMissing (root); });
    // Comes before the A/B reset below, so that both slots start from the state this leaves and
    // not from the bare layout defaults.
    presetManager.initPreset();
    hostState.resetABSlotsToCurrentState();
}

// Defined here and not in the header, because destroying the unique_ptr needs the full BassEngine
// type, which the header only declares.
ThudmorAudioProcessor::~ThudmorAudioProcessor() = default;

// Turns the table into JUCE parameters. It is static because it runs in the constructor's
// initialiser list, while the parameter tree itself is being built.
juce::AudioProcessorValueTreeState::ParameterLayout ThudmorAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& entry : parameterTable)
    {
        // The 1 is JUCE's version hint for the parameter, which the Audio Unit format uses when
        // parameters are added in later releases.
        const juce::ParameterID id{ entry.id, 1 };

        juce::StringArray choices;
        for (const auto* choice : entry.choices)
            if (choice != nullptr)
                choices.add (choice);

        if (! choices.isEmpty())
        {
            // The default is cast to int to serve as the index of the choice.
            layout.add (std::make_unique<juce::AudioParameterChoice> (id, entry.name, choices, static_cast<int> (entry.defaultValue)));
        }
        else
        {
            // An interval of 0 leaves the range continuous, while sub_octave's interval of 1
            // allows only -2, -1, 0 and 1. A skew below 1 gives the low end more of the control's
            // travel: filter_cutoff at half travel is 20 + 19980 * 0.5^(1/0.25), about 1269 Hz,
            // and not 10010 Hz.
            layout.add (std::make_unique<juce::AudioParameterFloat> (id,
                                                                     entry.name,
                                                                     juce::NormalisableRange<float> (entry.start, entry.end, entry.interval, entry.skew),
                                                                     entry.defaultValue));
        }
    }

    return layout;
}

void ThudmorAudioProcessor::setFixedSeed (uint32_t seed) noexcept
{
    engine->setInstanceSeed (seed);
}

// Copies each atomic into the field paired with it in engineFields. Besides returning the record
// it reports it to the output analysis, so a call has a side effect even when the result is
// ignored.
BassEngineParameters ThudmorAudioProcessor::collectEngineParameters()
{
    BassEngineParameters record;

    for (size_t i = 0; i < engineFields.size(); ++i)
        record.*(engineFields[i].field) = engineParameterValues[i]->load (std::memory_order_acquire);

    // Any change restarts the club analysis, so it only ever describes a steady sound.
    outputAnalysis.checkParameterChange (record);
    return record;
}

// Does the allocating work for playback, so that processBlock() finds the taps already sized. The
// engine is prepared first because the latency and the tap size are both read back from it.
void ThudmorAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // A rate of zero, a negative one or NaN fails the comparison and falls back to 44100.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    engine->prepare (sampleRate, samplesPerBlock);

    // The look-ahead is read after prepare(), and the host is told only when it differs from the
    // latency already reported.
    if (engine->getLookAheadSamples() != getLatencySamples())
        setLatencySamples (engine->getLookAheadSamples());

    // As long as the engine's scratch buffers, so no block the engine renders needs more.
    const auto tapSize = static_cast<size_t> (std::max (engine->getScratchCapacity(), 0));
    // Fills with zeros as well as resizing, so nothing from an earlier session is left in the
    // taps.
    scopeTapLeft.assign (tapSize, 0.0f);
    scopeTapRight.assign (tapSize, 0.0f);

    // The returned record is dropped; the call is made to show the analysis the current
    // parameters.
    collectEngineParameters();
    outputAnalysis.prepare (sampleRate);
}

bool ThudmorAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

// Appends to the list without clearing it, so the caller empties it first and must have reserved
// space. The channel is ignored: notes from all sixteen channels go to the one engine.
int ThudmorAudioProcessor::convertMidi (const juce::MidiBuffer& midi,
                                        int numSamples,
                                        std::vector<BassEngineMidiEvent>& events) noexcept
{
    // The last valid sample index: 511 for a block of 512, and 0 for an empty block, which keeps
    // the limits below in order.
    const int lastOffset = std::max (numSamples, 1) - 1;
    int messagesSeen = 0;

    // Classified from the raw bytes: building a MidiMessage would copy a long system exclusive
    // message to the heap.
    for (const auto metadata : midi)
    {
        // Counted before any filtering, so clock, controllers and dropped events also register as
        // MIDI activity.
        ++messagesSeen;

        // Stopping at the capacity keeps push_back() from allocating on the audio thread. The loop
        // goes on instead of breaking so that the count stays complete.
        if (metadata.numBytes < 1 || events.size() == events.capacity())
            continue;

        // A message cut short reads as zeros for its missing bytes instead of running past its
        // data.
        const auto byteAt = [&metadata] (int index)
        { return index < metadata.numBytes ? static_cast<int> (metadata.data[index]) : 0; };
        const int status = byteAt (0);
        if (status >= 0xf0)
            continue; // system messages, system exclusive among them

        // Drops the channel in the low four bits: 0x93, a note-on for channel 4, becomes 0x90.
        const int kind = status & 0xf0;
        const int first = byteAt (1);
        const int second = byteAt (2);

        BassEngineMidiEvent event;
        // Hosts may stamp an event outside the block; clamping keeps it, at the first or last
        // sample.
        event.sampleOffset = juce::jlimit (0, lastOffset, metadata.samplePosition);

        // A note-on with velocity 0 is a note-off in MIDI, so it fails this test and is caught by
        // the 0x90 in the note-off branch further down.
        if (kind == 0x90 && second > 0)
        {
            event.type = BassEngineMidiEvent::NoteOn;
            event.noteNumber = first;
            // Scales 1..127 to just above 0 up to 1; a velocity of 100 gives about 0.787.
            event.velocity = static_cast<float> (second) / 127.0f;
        }
        else if (kind == 0xb0 && first == 120)
        {
            // Controller 120 is MIDI's All Sound Off and 123 its All Notes Off; they are kept
            // apart as separate event types for the engine.
            event.type = BassEngineMidiEvent::AllSoundOff;
        }
        else if (kind == 0xb0 && first == 123)
        {
            event.type = BassEngineMidiEvent::AllNotesOff;
        }
        else if (kind == 0x80 || kind == 0x90)
        {
            event.type = BassEngineMidiEvent::NoteOff;
            event.noteNumber = first;
        }
        else
        {
            // Pitch bend, aftertouch, program changes and other controllers produce no event.
            continue;
        }

        events.push_back (event);
    }

    return messagesSeen;
}

// Each step can come up empty: no play head, no position, or a position without a tempo. All of
// them end at the fallback below.
double ThudmorAudioProcessor::getHostTempo (juce::AudioPlayHead* playHead)
{
    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm) && *bpm > 0.0) // tempo-synced times divide by it
                    return *bpm;

    return 120.0;
}

// The channel count is the smaller of what the bus has and what the buffer holds, never negative.
// Pointers beyond that count stay null, so mono gives a left pointer only and no channels gives
// none.
ThudmorAudioProcessor::EngineOutputs ThudmorAudioProcessor::getEngineOutputs (juce::AudioBuffer<float>& buffer, int numOutputChannels) noexcept
{
    EngineOutputs outputs;
    outputs.numChannels = std::max (0, std::min (numOutputChannels, buffer.getNumChannels()));

    if (outputs.numChannels >= 1)
        outputs.left = buffer.getWritePointer (0);
    if (outputs.numChannels >= 2)
        outputs.right = buffer.getWritePointer (1);

    return outputs;
}

// Renders one block on the audio thread. Parameters and tempo are read once, so they hold for the
// whole block, while MIDI events carry their own sample offsets within it.
void ThudmorAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Flushes denormal floats to zero until the block ends; fading tails would otherwise reach
    // values that many processors handle very slowly.
    juce::ScopedNoDenormals noDenormals;

    const auto engineParameters = collectEngineParameters();

    const int numSamples = buffer.getNumSamples();
    // There is no input, so whatever the host left in the buffer is stale. Clearing also silences
    // any channel for which the engine gets no pointer.
    if (! buffer.hasBeenCleared())
        buffer.clear();

    // Clearing keeps the reserved capacity, which convertMidi() depends on.
    midiEvents.clear();
    if (const int messagesSeen = convertMidi (midi, numSamples, midiEvents); messagesSeen > 0)
        midiActivityCounter.fetch_add (messagesSeen, std::memory_order_relaxed);

    // Kept for getTailSettings(), which can be called outside a block, when the play head may have
    // no position to give.
    const double bpm = getHostTempo (getPlayHead());
    lastTempo.store (bpm, std::memory_order_relaxed);
    const auto outputs = getEngineOutputs (buffer, getTotalNumOutputChannels());

    // The taps hold the longest block the engine renders; it answers a longer one with silence,
    // and then has no tap to fill.
    const bool tapsFit = scopeTapLeft.size() >= static_cast<size_t> (numSamples);

    // Must run before the analysis, which reads the output and taps written here together with the
    // sums returned.
    const auto sums = engine->processBlock (outputs.left,
                                            outputs.right,
                                            tapsFit ? scopeTapLeft.data() : nullptr,
                                            tapsFit ? scopeTapRight.data() : nullptr,
                                            numSamples,
                                            outputs.numChannels,
                                            engineParameters,
                                            midiEvents.data(),
                                            static_cast<int> (midiEvents.size()),
                                            bpm);

    // A mono bus has no right pointer; the analysis then reads the left channel for both sides.
    outputAnalysis.processBlock (outputs.left,
                                 outputs.right,
                                 tapsFit ? scopeTapLeft.data() : nullptr,
                                 tapsFit ? scopeTapRight.data() : nullptr,
                                 numSamples,
                                 sums.left,
                                 sums.right);

    // The plugin produces no MIDI, so the host's messages are removed instead of being passed on.
    midi.clear();
}

// Reads only atomics, so it takes no lock. Before the first block the tempo is the initial 120.
ThudmorTail::Settings ThudmorAudioProcessor::getTailSettings() const noexcept
{
    ThudmorTail::Settings settings;
    // Pointers to the fields in the order of the constructor's tailIds, so one loop can fill them
    // by index.
    float* const fields[] = { &settings.envRelease, &settings.smear, &settings.fog, &settings.delayType, &settings.delayTempo, &settings.delayFeedback, &settings.delayAmount, &settings.reverbType, &settings.reverbSpace, &settings.reverbAmount };
    for (size_t i = 0; i < tailValues.size(); ++i)
        *fields[i] = tailValues[i]->load();
    settings.bpm = lastTempo.load (std::memory_order_relaxed);
    return settings;
}

// Infinite for a delay that never dies away: the VST3 wrapper reports that as an infinite tail.
double ThudmorAudioProcessor::getTailLengthSeconds() const
{
    // With delay and reverb amounts at 0 and neither smear nor fog, only the release counts:
    // env_release at 0.2 gives 0.2 s.
    return ThudmorTail::totalSeconds (getTailSettings());
}

// The caller takes ownership of the editor and deletes it.
juce::AudioProcessorEditor* ThudmorAudioProcessor::createEditor()
{
    return new ThudmorAudioProcessorEditor (*this);
}

// The function JUCE's plugin wrappers call to create each instance; the caller owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ThudmorAudioProcessor();
}
