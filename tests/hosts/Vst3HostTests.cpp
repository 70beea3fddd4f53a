// The plug-in as a VST3 host sees it, through the framework's own VST3 hosting code: its
// description, parameter set, latency, sound, state round trip and editor.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "WindowManagerAtoms.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <utility>
#include <vector>

namespace
{
// An unset CI variable, an empty one, "0" and "false" in any letter case mean no CI run; any other
// value, such as "true" or "1", means there is one. The editor test uses this to choose between
// failing and skipping when there is no display.
bool runningUnderCi()
{
    const char* ci = std::getenv ("CI");
    if (ci == nullptr)
        return false;
    // Copied into a juce::String so that the tests below compare text, not the addresses of
    // character arrays.
    const juce::String value (ci);
    return value.isNotEmpty() && value != "0" && ! value.equalsIgnoreCase ("false");
}

// The environment variable read at run time wins over the path compiled in through the macro of
// the same name. A variable that is set but empty counts as unset, so clearing it falls back to
// the compiled path.
juce::String bundlePath()
{
    const char* overridden = std::getenv ("THUDMOR_VST3_BUNDLE");
    return overridden != nullptr && *overridden != 0 ? juce::String (overridden) : juce::String (THUDMOR_VST3_BUNDLE);
}

// Ranges and defaults are kept in plain units (Hz, seconds, percent, choice index), while a host
// sees 0 to 1. Tests that compare with, or set, a value in plain units go through toNormalised
// first.
struct ParameterRow
{
    const char* id;
    const char* name;
    // end must differ from start, or toNormalised divides by zero. A skew of 1 is linear; a skew
    // below 1 gives the low end of the range more of the normalised travel.
    float start, end, skew;
    // Where this is not 0, the range runs from 0 to choices - 1, so four waveforms span 0 to 3.
    int choices; // 0 for a float parameter
    float defaultValue;

    // The filter cutoff default of 800 Hz gives (800 - 20) / 19980 = 0.0390, and raised to 0.25
    // that is about 0.4445. A choice stays linear: waveform 2 of 0 to 3 gives 0.667. The plain
    // value must lie within the range, since a negative proportion with a fractional skew yields
    // NaN.
    float toNormalised (float plain) const
    {
        const float proportion = (plain - start) / (end - start);
        return choices > 0 ? proportion : std::pow (proportion, skew);
    }
};

// The host-visible parameter set in host order.
const ParameterRow parameterRows[] = {
    { "osc_waveform", "Osc Waveform", 0.0f, 3.0f, 1.0f, 4, 0.0f },
    { "osc_skew", "Osc Skew", -1.0f, 1.0f, 1.0f, 0, 0.0f },
    { "osc_fold", "Osc Fold", 0.0f, 1.0f, 1.0f, 0, 0.0f },
    { "osc_level", "Drive", 0.0f, 1.0f, 1.0f, 0, 0.8f },
    { "filter_cutoff", "Filter Cutoff", 20.0f, 20000.0f, 0.25f, 0, 800.0f },
    { "filter_reso", "Filter Reso", 0.0f, 1.0f, 1.0f, 0, 0.1f },
    { "filter_env_amount", "Filter Env Amount", 0.0f, 1.0f, 1.0f, 0, 0.5f },
    { "filter_type", "Filter Type", 0.0f, 1.0f, 1.0f, 2, 0.0f },
    { "env_attack", "Env Attack", 0.001f, 2.0f, 1.0f, 0, 0.005f },
    { "env_decay", "Env Decay", 0.001f, 2.0f, 1.0f, 0, 0.3f },
    { "env_decay_slope", "Amp Decay Slope", -1.0f, 1.0f, 1.0f, 0, 0.0f },
    { "env_sustain", "Env Sustain", 0.0f, 1.0f, 1.0f, 0, 0.7f },
    { "env_release", "Env Release", 0.001f, 4.0f, 1.0f, 0, 0.2f },
    { "filter_attack", "Filter Attack", 0.001f, 2.0f, 1.0f, 0, 0.005f },
    { "filter_decay", "Filter Decay", 0.005f, 2.0f, 1.0f, 0, 0.2f },
    { "filter_decay_slope", "Filter Decay Slope", -1.0f, 1.0f, 1.0f, 0, 0.0f },
    { "filter_sustain", "Filter Sustain", 0.0f, 1.0f, 1.0f, 0, 0.0f },
    { "filter_release", "Filter Release", 0.001f, 4.0f, 1.0f, 0, 0.1f },
    { "saturation_amount", "Saturation", 0.0f, 1.0f, 1.0f, 0, 0.2f },
    { "master_volume", "Master Volume", 0.0f, 1.0f, 1.0f, 0, 0.8f },
    { "noise_level", "Noise Level", 0.0f, 1.0f, 0.5f, 0, 0.0f },
    { "noise_color", "Noise Color", 0.0f, 1.0f, 1.0f, 0, 0.5f },
    { "noise_decay", "Noise Decay", 0.005f, 2.0f, 0.25f, 0, 0.2f },
    { "sub_volume", "Sub Volume", 0.0f, 1.0f, 1.0f, 0, 0.0f },
    { "sub_body", "Sub Body", 0.0f, 1.0f, 1.0f, 0, 0.0f },
    { "sub_octave", "Sub Octave", -2.0f, 1.0f, 1.0f, 0, -1.0f },
    { "danger_width", "Danger Width", 0.0f, 1.0f, 1.0f, 0, 0.0f },
    { "width", "Width", 0.0f, 1.0f, 1.0f, 0, 0.0f },
    { "glide", "Glide", 0.0f, 0.5f, 1.0f, 0, 0.0f },
    { "saturation_snarl", "Snarl", 0.0f, 1.0f, 1.0f, 0, 0.0f },
    { "punch", "Punch", 0.0f, 1.0f, 1.0f, 0, 0.0f },
    { "playground_knarz", "Knarz", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "playground_shudder", "Shudder", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "playground_drift", "Drift", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "playground_phantom", "Phantom", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "playground_fog", "Fog", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "playground_smear", "Smear", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "playground_wob", "Wob", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "playground_wob_frq", "Wob Frq", 0.0f, 5.0f, 1.0f, 6, 1.0f },
    { "playground_wob_frq_mode", "Wob Frq Mode", 0.0f, 1.0f, 1.0f, 2, 0.0f },
    { "playground_wob_frq_ms", "Wob Frq Ms", 10.0f, 200.0f, 1.0f, 0, 100.0f },
    { "playground_wob_cutoff", "Wob Cutoff", 250.0f, 8000.0f, 0.35f, 0, 5200.0f },
    { "playground_speak", "Speak", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "playground_mouth", "Mouth", 0.0f, 4.0f, 1.0f, 5, 0.0f },
    { "delay_type", "Delay Type", 0.0f, 2.0f, 1.0f, 3, 0.0f },
    { "delay_feedback", "Delay Feedback", 0.0f, 100.0f, 1.0f, 0, 35.0f },
    { "delay_tempo", "Delay Time", 0.0f, 100.0f, 1.0f, 0, 1.0f },
    { "delay_amount", "Delay", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "reverb_type", "Reverb Type", 0.0f, 2.0f, 1.0f, 3, 0.0f },
    { "reverb_space", "Reverb Space", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "reverb_damp", "Reverb Damp", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "reverb_amount", "Reverb", 0.0f, 100.0f, 1.0f, 0, 0.0f },
    { "filter_wet", "Filter Wet", 0.0f, 1.0f, 1.0f, 0, 1.0f },
    { "filter_character", "Filter Character", 0.0f, 1.0f, 1.0f, 2, 0.0f },
};

// The bundle is scanned once for the whole suite, and the format manager and the description found
// are shared. The plug-in instances are not shared: tests make their own through create(), so
// edits in one cannot leak into another.
class Vst3HostTest : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite, and so inside the scope of the JUCE
    // initialiser in main. The scan uses a format object of its own, because the manager takes
    // ownership of the one added to it.
    static void SetUpTestSuite()
    {
        formats = new juce::AudioPluginFormatManager();
        formats->addFormat (new juce::VST3PluginFormat());
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat vst3;
        vst3.findAllTypesForFile (found, bundlePath());
        // The first type found is copied, because the array owns its descriptions and deletes them
        // when this function returns. An empty scan leaves nullptr, which SetUp turns into a
        // failure.
        description = found.isEmpty() ? nullptr : new juce::PluginDescription (*found[0]);
    }

    static void TearDownTestSuite()
    {
        delete description;
        description = nullptr;
        delete formats;
        formats = nullptr;
    }

    // A fatal failure in SetUp keeps the test body from running, so the bodies and create() can
    // dereference the description without checking it again.
    void SetUp() override { ASSERT_NE (description, nullptr) << "no VST3 plug-in found in " << bundlePath(); }

    // Returns nullptr when the plug-in cannot be built, after recording the host's error text.
    // ASSERT macros work only in functions returning void, so this one can only EXPECT, and the
    // caller has to stop on a null result itself.
    static std::unique_ptr<juce::AudioPluginInstance> create (double rate, int block)
    {
        juce::String error;
        auto instance = formats->createPluginInstance (*description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // Takes the plug-in's own ID and compares it in the hashed form in which the host reports it.
    // The cast is needed because the base parameter class has no ID. The result is nullptr when
    // nothing matches, and the parameter still belongs to the instance.
    static juce::AudioProcessorParameter* find (juce::AudioPluginInstance& instance, const char* id)
    {
        const auto wanted = hostParameterId (id);
        for (auto* p : instance.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p); hosted != nullptr && hosted->getParameterID() == wanted)
                return p;
        return nullptr;
    }

    /** The number a VST3 host stores automation under: the plug-in wrapper hashes the ID and
        clears the sign bit. */
    static juce::String hostParameterId (const char* id)
    {
        // The cast to unsigned comes before the mask so that the number prints as a non-negative
        // decimal: a hash of -1 becomes 0xffffffff, then 0x7fffffff, and the ID is "2147483647".
        return juce::String (static_cast<juce::uint32> (juce::String (id).hashCode()) & 0x7fffffffu);
    }

    /** Renders `seconds` in blocks with the notes (sample, note, velocity; velocity 0 = off). */
    struct Note
    {
        // Counted from the start of the render call, not from the start of a block; render()
        // converts it.
        int sample;
        int note;
        int velocity;
    };

    // The instance must already be prepared for this rate and for blocks of at least this size. It
    // is not reset here, so a second call carries on from the state the first one left, which the
    // tail test relies on. Notes at or beyond the end of the render are never sent.
    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, double rate, int block, double seconds, std::initializer_list<Note> notes)
    {
        const int total = static_cast<int> (seconds * rate);
        const int channels = instance.getTotalNumOutputChannels();
        juce::AudioBuffer<float> out (channels, total), buffer (channels, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += block)
        {
            const int n = std::min (block, total - start);
            // The last block can be short: 0.05 s at 48 kHz is 2400 samples, which in blocks of
            // 512 makes four full ones and one of 352. The final argument keeps the existing
            // allocation when the buffer shrinks.
            buffer.setSize (channels, n, false, false, true);
            buffer.clear();
            midi.clear();
            // Each event falls into exactly one block, at an offset from that block's start. With
            // blocks of 256, a note at sample 24100 goes into the block starting at 24064, at
            // offset 36.
            for (const auto& e : notes)
                if (e.sample >= start && e.sample < start + n)
                    midi.addEvent (e.velocity > 0 ? juce::MidiMessage::noteOn (1, e.note, static_cast<juce::uint8> (e.velocity))
                                                  : juce::MidiMessage::noteOff (1, e.note),
                                   e.sample - start);
            instance.processBlock (buffer, midi);
            for (int c = 0; c < channels; ++c)
                out.copyFrom (c, start, buffer, c, 0, n);
        }
        return out;
    }

    static bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;
        return true;
    }

    // Compares only the channels and samples that both buffers have, so differing lengths do not
    // show up in the result; callers should render both for the same time.
    static float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float d = 0.0f;
        for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
            for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
                d = std::max (d, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return d;
    }

    // Plain pointers rather than static objects, so that both are created and deleted while the
    // tests run and JUCE is initialised, not during static start-up or exit.
    static juce::AudioPluginFormatManager* formats;
    static juce::PluginDescription* description;
};

// Points at an object on main's stack, set before the tests start. It is valid only while main's
// inner block is running.
const ThudmorHostTest::WindowManagerAtoms* windowManagerAtoms = nullptr;
juce::AudioPluginFormatManager* Vst3HostTest::formats = nullptr;
juce::PluginDescription* Vst3HostTest::description = nullptr;
} // namespace

TEST_F (Vst3HostTest, DescribesAStereoInstrumentCalledThudmor)
{
    EXPECT_EQ (description->name, "Thudmor");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_TRUE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 0);
    EXPECT_EQ (description->numOutputChannels, 2);
    EXPECT_EQ (description->version, THUDMOR_VERSION) << "the release version, as the LV2 bundle and the top bar show it";

    auto instance = create (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Thudmor");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
}

// What the format's validator scans: every program of every program list the component
// publishes has a name (hosts show it as a preset label).
TEST_F (Vst3HostTest, EveryProgramHasAName)
{
    auto instance = create (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    // The framework gives out the raw VST3 component only through a visitor. The pointer stays
    // nullptr if the instance does not present itself as a VST3 client, and the check after
    // getExtensions catches that.
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;
    instance->getExtensions (finder);
    ASSERT_NE (finder.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    // A successful queryInterface adds a reference to the object, which the release() after the
    // loop gives back.
    ASSERT_EQ (finder.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    // A String128 holds zero-terminated UTF-16 units; the cast only changes the pointer to the
    // character type JUCE expects.
    const auto toText = [] (const Steinberg::Vst::String128 text)
    { return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text))); };

    int programsSeen = 0;
    for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo info{};
        ASSERT_EQ (units->getProgramListInfo (list, info), Steinberg::kResultOk) << "list " << list;
        EXPECT_TRUE (toText (info.name).isNotEmpty()) << "program list " << list << " has no name";
        for (Steinberg::int32 program = 0; program < info.programCount; ++program)
        {
            Steinberg::Vst::String128 name{};
            // Program names are asked for by the list's own id, whereas the list info above is
            // asked for by index. The two numbers need not be equal.
            ASSERT_EQ (units->getProgramName (info.id, program, name), Steinberg::kResultOk) << "list " << list << ", program " << program;
            EXPECT_TRUE (toText (name).trim().isNotEmpty()) << "program list " << list << ", program " << program << " has no name";
            ++programsSeen;
        }
    }
    units->release();
    // The count also keeps the test from passing without checking anything: with no lists, or only
    // empty ones, the loops above would never reach a name.
    EXPECT_EQ (programsSeen, 1) << "the plug-in has one program";

    for (int i = 0; i < instance->getNumPrograms(); ++i)
        EXPECT_TRUE (instance->getProgramName (i).isNotEmpty()) << "program " << i;
}

TEST_F (Vst3HostTest, ShowsTheParameterSetInOrderWithNamesIdsAndDefaults)
{
    auto instance = create (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    const auto& params = instance->getParameters();
    constexpr int expected = static_cast<int> (std::size (parameterRows));
    // At least this many, because the wrapper adds parameters of its own after the set. It is
    // fatal because the loop below indexes the list by row.
    ASSERT_GE (params.size(), expected);

    // Position is part of the check: row i must be host parameter i, so inserting or moving a
    // parameter fails here even if names and IDs are all intact.
    for (int i = 0; i < expected; ++i)
    {
        const auto& row = parameterRows[i];
        auto* p = params[i];
        SCOPED_TRACE (row.id);
        EXPECT_EQ (p->getName (128), row.name);
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), hostParameterId (row.id));
        EXPECT_NEAR (p->getDefaultValue(), row.toNormalised (row.defaultValue), 1e-6f);
        EXPECT_TRUE (p->isAutomatable());
        if (row.choices > 0)
        {
            // Only choice parameters have their step count checked. Sub Octave, for one, has a row
            // with 0 choices and is left out.
            EXPECT_EQ (p->getNumSteps(), row.choices);
        }
    }

    // After the set come only the VST3 wrapper's own: its bypass switch and the parameters
    // through which VST3 hosts deliver MIDI controllers (CC 120 and 123 arrive that way).
    for (int i = expected; i < params.size(); ++i)
    {
        const auto name = params[i]->getName (128);
        EXPECT_TRUE (name == "Bypass" || name.startsWith ("MIDI CC ")) << "unexpected parameter " << i << ": " << name;
    }
}

// The init patch is not the same as the parameter defaults: the waveform default is 0 but the
// patch starts on 2, cutoff is 850.0541 instead of 800, and release is 0.7823028 instead of 0.2. A
// fresh instance must show the patch values, while the host is still told the defaults in the
// table.
TEST_F (Vst3HostTest, StartsOnTheInitPatch)
{
    auto instance = create (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    struct Case
    {
        const char* id;
        float plain;
        const char* text; // nullptr: compare the value only
    };
    const Case cases[] = {
        { "osc_waveform", 2.0f, "Saw" },
        { "filter_character", 0.0f, "WARM" },
        { "playground_wob_frq", 1.0f, "1/8" },
        { "delay_feedback", 35.0f, nullptr },
        { "filter_cutoff", 850.0541f, nullptr },
        { "sub_octave", -1.0f, nullptr },
        { "env_release", 0.7823028f, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* p = find (*instance, c.id);
        ASSERT_NE (p, nullptr);
        const ParameterRow* row = nullptr;
        // Looks up the row for its range and skew. Wrapping the ID in a juce::String makes this a
        // comparison of text; two const char pointers would compare addresses.
        for (const auto& r : parameterRows)
            if (juce::String (r.id) == c.id)
                row = &r;
        ASSERT_NE (row, nullptr);
        EXPECT_NEAR (p->getValue(), row->toNormalised (c.plain), 1e-5f);
        if (c.text != nullptr)
        {
            EXPECT_EQ (p->getCurrentValueAsText(), c.text);
        }
    }
}

TEST_F (Vst3HostTest, ReportsTheLookAheadAsLatency)
{
    struct Case
    {
        double rate;
        // At 44.1 kHz, 1.5 ms is 66.15 samples and becomes 66; 48 kHz gives 72 and 96 kHz gives
        // 144. The rates end on 48 kHz a second time, so the latency has to come down again as
        // well as go up.
        int latency; // 1.5 ms, rounded
    };
    auto instance = create (44100.0, 512);
    ASSERT_NE (instance, nullptr);
    // One instance, prepared again at each rate, as hosts do when the project rate changes.
    for (const auto& c : { Case{ 44100.0, 66 }, Case{ 48000.0, 72 }, Case{ 96000.0, 144 }, Case{ 48000.0, 72 } })
    {
        instance->releaseResources();
        instance->prepareToPlay (c.rate, 512);
        // The plug-in announces a change through restartComponent, which the host handles on
        // its message thread.
        for (int wait = 0; wait < 100 && instance->getLatencySamples() != c.latency; ++wait)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        // The wait above ends as soon as the value matches and gives up after about a second of
        // dispatching, so a change that is never announced fails here with the old latency.
        EXPECT_EQ (instance->getLatencySamples(), c.latency) << c.rate;
    }
}

TEST_F (Vst3HostTest, RendersANoteThatIsFiniteAndAudible)
{
    const double rate = 48000.0;
    auto instance = create (rate, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, 256);
    // The note starts at sample 100 and ends at 24100, so it is held for half a second of the 1.5
    // s rendered.
    const auto out = render (*instance, rate, 256, 1.5, { { 100, 36, 100 }, { 24100, 36, 0 } });
    EXPECT_TRUE (allFinite (out));
    // The peak over all channels as a linear gain. The -40 dB floor below corresponds to 0.01, and
    // the ceiling of 1.2 is about 1.6 dB over full scale.
    const float level = out.getMagnitude (0, out.getNumSamples());
    EXPECT_GT (juce::Decibels::gainToDecibels (level), -40.0f) << "a held C2 on the init patch should be clearly audible";
    EXPECT_LE (level, 1.2f);
    // The note ends at 0.5 s; by 1.4 s its release (0.78 s on the init patch) has died away.
    EXPECT_LT (out.getMagnitude (out.getNumSamples() - 4800, 4800), level * 0.1f);
}

// The tail the host is told must cover what the delay and the reverb ring after the last note:
// a bounce cut at the reported tail loses nothing above -100 dB of the render's peak. A delay
// that never dies away reports an infinite tail, which the wrapper passes as such.
TEST_F (Vst3HostTest, ReportedTailCoversWhatTheDelayAndReverbRing)
{
    struct Case
    {
        const char* name;
        // Pairs of plug-in ID and value in plain units. Parameters that are not listed keep the
        // value a fresh instance starts with.
        std::vector<std::pair<const char*, float>> plain;
        bool endless;
    };
    const Case cases[] = {
        { "DUB, feedback 30", { { "delay_amount", 100.0f }, { "delay_feedback", 30.0f } }, false },
        { "DUB, feedback 60", { { "delay_amount", 100.0f }, { "delay_feedback", 60.0f } }, true },
        { "SLAP, longest", { { "delay_type", 1.0f }, { "delay_amount", 100.0f }, { "delay_tempo", 100.0f }, { "delay_feedback", 100.0f } }, false },
        { "DIFF, longest and deepest", { { "delay_type", 2.0f }, { "delay_amount", 100.0f }, { "delay_tempo", 100.0f }, { "delay_feedback", 100.0f } }, false },
        { "PLATE, smallest", { { "reverb_type", 0.0f }, { "reverb_amount", 100.0f }, { "reverb_space", 0.0f } }, false },
        { "PLATE, full size", { { "reverb_type", 0.0f }, { "reverb_amount", 100.0f }, { "reverb_space", 100.0f } }, false },
        { "ROOM, full size", { { "reverb_type", 1.0f }, { "reverb_amount", 100.0f }, { "reverb_space", 100.0f } }, false },
        { "HALL, smallest", { { "reverb_type", 2.0f }, { "reverb_amount", 100.0f }, { "reverb_space", 0.0f } }, false },
        { "HALL, full size", { { "reverb_type", 2.0f }, { "reverb_amount", 100.0f }, { "reverb_space", 100.0f } }, false },
        { "DUB into PLATE", { { "delay_amount", 60.0f }, { "delay_feedback", 35.0f }, { "reverb_amount", 50.0f }, { "reverb_space", 50.0f } }, false },
    };

    const double rate = 48000.0;
    const int block = 512;
    const int noteOff = 24000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new instance for each case, so neither settings nor a ringing delay or reverb carry
        // over from the case before.
        auto instance = create (rate, block);
        ASSERT_NE (instance, nullptr);
        for (const auto& [id, value] : c.plain)
        {
            const ParameterRow* row = nullptr;
            for (const auto& r : parameterRows)
                if (juce::String (r.id) == id)
                    row = &r;
            auto* p = find (*instance, id);
            ASSERT_TRUE (row != nullptr && p != nullptr) << id;
            // The host interface takes normalised values: a delay feedback of 60 is set as 0.6,
            // and delay type 1 of 0 to 2 as 0.5.
            p->setValueNotifyingHost (row->toNormalised (value));
        }
        instance->prepareToPlay (rate, block);
        // The parameters reach the plug-in with the first block.
        render (*instance, rate, block, 0.05, {});
        const double reported = instance->getTailLengthSeconds();

        if (c.endless)
        {
            EXPECT_TRUE (std::isinf (reported)) << reported;
            // The note ends at 0.5 s, so the last second of these 61 lies 59.5 to 60.5 s after it.
            // It must still be above 1.0e-5 of the peak, which is -100 dB.
            const auto out = render (*instance, rate, block, 61.0, { { 0, 36, 127 }, { noteOff, 36, 0 } });
            const float peak = out.getMagnitude (0, out.getNumSamples());
            const float lastSecond = out.getMagnitude (out.getNumSamples() - static_cast<int> (rate), static_cast<int> (rate));
            std::cout << c.name << ": tail infinite; a minute after the note "
                      << juce::Decibels::gainToDecibels (lastSecond / peak) << " dB below its peak" << std::endl;
            EXPECT_GT (lastSecond, peak * 1.0e-5f) << "an endless delay that dies away";
            continue;
        }

        ASSERT_TRUE (std::isfinite (reported));
        // This must stop the case before the render below, whose length grows with the reported
        // tail.
        ASSERT_LT (reported, 120.0) << "capped: the measurement below says nothing";
        // The note, the reported tail, and two seconds more. Without that margin the render would
        // end at the reported tail, and ringing beyond it could not be seen.
        const double length = noteOff / rate + reported + 2.0;
        const auto out = render (*instance, rate, block, length, { { 0, 36, 127 }, { noteOff, 36, 0 } });
        const float threshold = out.getMagnitude (0, out.getNumSamples()) * 1.0e-5f;
        // Ends up as the latest sample above the threshold in any channel. Each channel is scanned
        // backwards and only down to the best index so far, so a later channel can raise the
        // result but not lower it.
        int last = 0;
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = out.getNumSamples() - 1; i > last; --i)
                if (std::abs (out.getSample (ch, i)) > threshold)
                {
                    last = i;
                    break;
                }
        // Time from the note-off to the last audible sample: with last at 72000, (72000 - 24000) /
        // 48000 = 1 s. If nothing exceeds the threshold, the result is -0.5 s.
        const double rings = (last - noteOff) / rate;
        std::cout << c.name << ": tail " << reported << " s, rings " << rings << " s to -100 dB" << std::endl;
        EXPECT_GE (reported, rings);
    }

    // With the delay and the reverb off, the release alone, as before.
    auto init = create (rate, block);
    ASSERT_NE (init, nullptr);
    init->prepareToPlay (rate, block);
    render (*init, rate, block, 0.05, {});
    // The value is the init patch's release time. VST3 passes the tail as a whole number of
    // samples, and 0.7823028 s is about 37550.5 of them at 48 kHz, hence the tolerance of one
    // sample.
    EXPECT_NEAR (init->getTailLengthSeconds(), 0.7823028, 1.0 / rate);
}

TEST_F (Vst3HostTest, StateRoundTripsIntoAFreshInstance)
{
    const double rate = 48000.0;
    const int block = 256;
    auto original = create (rate, block);
    auto restored = create (rate, block);
    ASSERT_NE (original, nullptr);
    ASSERT_NE (restored, nullptr);

    // Stages without per-instance random choices, so two instances must agree sample for sample.
    const std::pair<const char*, float> edits[] = { { "osc_waveform", 1.0f }, { "filter_cutoff", 0.7f }, { "sub_volume", 0.5f }, { "delay_amount", 0.25f }, { "reverb_amount", 0.3f } };
    // These values are already normalised, unlike those in the tail test: 1.0 selects the last
    // waveform, and a cutoff of 0.7 is about 4817 Hz.
    for (const auto& [id, normalised] : edits)
    {
        auto* p = find (*original, id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (normalised);
    }

    // Saved before either instance has processed a block, so the edits must reach the state
    // without any audio running.
    juce::MemoryBlock saved;
    original->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 8u);
    restored->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    const auto& a = original->getParameters();
    const auto& b = restored->getParameters();
    ASSERT_EQ (a.size(), b.size());
    for (int i = 0; i < a.size(); ++i)
        EXPECT_FLOAT_EQ (a[i]->getValue(), b[i]->getValue()) << a[i]->getName (64);

    // Saving again and comparing bytes goes further than the parameter values: it also catches
    // state that is not a parameter and was dropped or changed on restoring.
    juce::MemoryBlock again;
    restored->getStateInformation (again);
    EXPECT_EQ (again, saved) << "a restored instance saves different bytes";

    original->prepareToPlay (rate, block);
    restored->prepareToPlay (rate, block);
    // The note is released at 0.625 s, so the comparison covers the held part and the release.
    // Both renders need the same rate, block size and notes, or they would differ for reasons
    // unrelated to the state.
    const auto x = render (*original, rate, block, 1.0, { { 0, 40, 110 }, { 30000, 40, 0 } });
    const auto y = render (*restored, rate, block, 1.0, { { 0, 40, 110 }, { 30000, 40, 0 } });
    EXPECT_LE (largestDifference (x, y), 1e-6f);
}

TEST_F (Vst3HostTest, EditorOpensAndClosesTwentyTimes)
{
    // The pointer is checked first because it stays null until main has set it.
    if (windowManagerAtoms == nullptr || ! windowManagerAtoms->hasDisplay())
    {
        // CI installs xvfb-run and runs this under it, so a missing display there is a fault.
        if (runningUnderCi())
            FAIL() << "no X display could be opened under CI (is xvfb-run installed?)";
        GTEST_SKIP() << "no X display could be opened (run under xvfb-run -a to include the editor)";
    }

    auto instance = create (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    // Instances that were only built, played and asked things wrote nothing; the editor on
    // screen writes the factory bank (into this program's own home).
    const auto factory = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("data/Thudmor/Presets/Factory");
    // Holds only while no earlier test in this run has put an editor on screen, because all tests
    // share the one temporary home.
    EXPECT_FALSE (factory.exists());
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (i);
        // The caller owns the editor; the instance only remembers it as active. While one is
        // active, createEditorIfNeeded hands back that same editor, so each round has to destroy
        // its own before the next begins.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        {
            // The inner scope makes the window go before the editor does. The content is set as
            // non-owned because the unique_ptr deletes the editor; an owning window would delete
            // it a second time.
            juce::DocumentWindow window ("Thudmor", juce::Colours::black, 0, true);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            // The window appears through the message loop, so it needs a moment of dispatching
            // before isShowing() is asked.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
            EXPECT_TRUE (editor->isShowing());
            window.clearContentComponent();
        }
        editor.reset();
        EXPECT_EQ (instance->getActiveEditor(), nullptr);
        // Lets messages left over from closing be delivered before the next editor is created.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    EXPECT_TRUE (factory.isDirectory()) << "the editor was on screen, but no factory bank was written";
}

int main (int argc, char** argv)
{
    // The editor writes the factory bank into the user's preset folder: keep it in a folder of
    // the test's own.
    const auto home = juce::File::createTempFile ("thudmor-vst3-home");
    // createTempFile only picks an unused name, so the directory has to be made here. HOME and
    // XDG_DATA_HOME are then set before JUCE starts and the plug-in is loaded, so that both see
    // the temporary folder from the beginning.
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    int result = 1;
    {
        // Declared before the JUCE initialiser and therefore destroyed after it. The test
        // framework also runs wholly inside the initialiser's scope, since the tests use the
        // message loop and windows.
        const ThudmorHostTest::WindowManagerAtoms atoms;
        windowManagerAtoms = &atoms;
        juce::ScopedJuceInitialiser_GUI framework;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    // Comes after the inner block so that the plug-in and JUCE have shut down before their home
    // folder disappears; the result was kept outside the block for the same reason.
    home.deleteRecursively();
    return result;
}
