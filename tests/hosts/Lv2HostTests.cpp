// The plug-in as an LV2 host sees it: loaded through lilv by its URI, fed MIDI at exact frames,
// compared sample by sample with the console renderer, and saved and restored through lilv.
// With --bench it renders the benchmark bass line and prints the CPU it took.

#include "HostTestSupport.h"
#include "Lv2Host.h"

#include <gtest/gtest.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

using namespace ThudmorHostTest;

namespace
{
const char* const pluginUri = "https://thudmor.example/lv2/thudmor";

std::string setting (const char* environmentName, const char* builtIn)
{
    const char* value = std::getenv (environmentName);
    return value != nullptr && *value != 0 ? value : builtIn;
}

std::string bundleFolder() { return setting ("THUDMOR_LV2_BUNDLE", THUDMOR_LV2_BUNDLE); }
std::string renderTool() { return setting ("THUDMOR_RENDER", THUDMOR_RENDER); }

/** The console renderer's output for the same MIDI, rate, block size and length. */
bool renderWithConsoleTool (const TemporaryFolder& folder, const std::vector<NoteEvent>& notes, double rate, int block, double seconds, Audio& audio, std::string& error)
{
    const auto midiPath = folder.file ("phrase.mid");
    const auto wavPath = folder.file ("reference.wav");
    if (! writeMidiFile (midiPath, notes, rate))
    {
        error = "the phrase does not fall on whole MIDI ticks at " + std::to_string (rate) + " Hz";
        return false;
    }
    char numbers[128];
    std::snprintf (numbers, sizeof (numbers), " --rate %.0f --block %d --length %.6f --seed 1 --float", rate, block, seconds);
    const auto command = shellQuote (renderTool()) + " " + shellQuote (midiPath) + numbers + " --out " + shellQuote (wavPath) + " > " + shellQuote (folder.file ("render.log")) + " 2>&1";
    const int status = runCommand (command);
    if (status != 0)
    {
        error = "thudmor-render exited with " + std::to_string (status) + ": " + command;
        return false;
    }
    return readWavFile (wavPath, audio, error);
}

// The instance seed feeds only Phantom and the room reverb's taps. The init patch uses neither,
// so an instance in a host (which keeps its own seed) must match the renderer's fixed-seed
// output; the edited patch below keeps away from both for the same reason.
std::vector<ParameterChange> editedPatch()
{
    return {
        { 0, "osc_waveform", 3.0f },
        { 0, "filter_cutoff", 2400.0f },
        { 0, "filter_reso", 0.55f },
        { 0, "sub_volume", 0.6f },
        { 0, "delay_amount", 30.0f },
        { 0, "reverb_type", 0.0f },
        { 0, "reverb_amount", 25.0f },
        { 0, "master_volume", 0.7f },
    };
}

std::string describe (const Difference& d)
{
    return "largest difference " + std::to_string (d.maxAbs) + " on channel " + std::to_string (d.channel) + " at frame " + std::to_string (d.frame);
}
} // namespace

class Lv2HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world = std::make_unique<Lv2World> (bundleFolder(), pluginUri);
        ASSERT_NE (world->plugin(), nullptr) << "no plug-in " << pluginUri << " in " << bundleFolder();
    }

    std::unique_ptr<Lv2World> world;
};

TEST_F (Lv2HostTest, DescribesAnInstrumentThatNeedsOnlyWhatHostsOffer)
{
    const auto* plugin = world->plugin();
    LilvNode* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Thudmor");
    lilv_node_free (name);
    // Asked directly: the class hierarchy is known only once the LV2 core vocabulary is loaded.
    LilvNode* rdfType = lilv_new_uri (world->world(), "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    LilvNode* instrument = lilv_new_uri (world->world(), LV2_CORE__InstrumentPlugin);
    EXPECT_TRUE (lilv_world_ask (world->world(), lilv_plugin_get_uri (plugin), rdfType, instrument)) << "not declared an lv2:InstrumentPlugin";
    lilv_node_free (rdfType);
    lilv_node_free (instrument);

    const std::set<std::string> offered = { LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength };
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    LILV_FOREACH (nodes, i, required)
    {
        const std::string feature = lilv_node_as_uri (lilv_nodes_get (required, i));
        EXPECT_TRUE (offered.count (feature) == 1) << "requires a feature this host does not offer: " << feature;
    }
    lilv_nodes_free (required);

    LilvNode* midiEvent = lilv_new_uri (world->world(), LV2_MIDI__MidiEvent);
    LilvNode* atomPort = lilv_new_uri (world->world(), LV2_ATOM__AtomPort);
    LilvNode* input = lilv_new_uri (world->world(), LV2_CORE__InputPort);
    LilvNode* supports = lilv_new_uri (world->world(), LV2_ATOM__supports);
    bool midiInput = false;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        if (lilv_port_is_a (plugin, port, atomPort) && lilv_port_is_a (plugin, port, input))
        {
            LilvNodes* kinds = lilv_port_get_value (plugin, port, supports);
            midiInput = midiInput || lilv_nodes_contains (kinds, midiEvent);
            lilv_nodes_free (kinds);
        }
    }
    EXPECT_TRUE (midiInput) << "no atom input port that takes MIDI";
    for (auto* node : { midiEvent, atomPort, input, supports })
        lilv_node_free (node);
}

TEST_F (Lv2HostTest, ReportsStereoOutputAndTheLookAheadAsLatency)
{
    struct Case
    {
        double rate;
        float latency; // 1.5 ms, rounded
    };
    for (const auto& c : { Case{ 44100.0, 66.0f }, Case{ 48000.0, 72.0f }, Case{ 96000.0, 144.0f } })
    {
        Lv2Instance instance (*world, c.rate, 256);
        ASSERT_TRUE (instance.isValid()) << instance.problem();
        EXPECT_EQ (instance.numAudioOutputs(), 2) << c.rate;
        Audio block;
        instance.runBlock (256, {}, {}, &block);
        EXPECT_EQ (instance.reportedLatency(), c.latency) << "latency port at " << c.rate << " Hz";
        EXPECT_TRUE (allFinite (block)) << c.rate;
    }
}

TEST_F (Lv2HostTest, RendersWhatTheConsoleRendererRenders)
{
    struct Case
    {
        double rate;
        int block;
    };
    // 256 puts phrase events on a block's first and last sample; 93 and 512 move every boundary.
    for (const auto& c : { Case{ 48000.0, 256 }, Case{ 48000.0, 93 }, Case{ 96000.0, 512 } })
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate) + ", block " + std::to_string (c.block));
        const double seconds = 2.0;
        const auto frames = static_cast<int64_t> (std::llround (seconds * c.rate));
        const auto phrase = comparisonPhrase();

        TemporaryFolder folder;
        Audio reference;
        std::string error;
        ASSERT_TRUE (renderWithConsoleTool (folder, phrase, c.rate, c.block, seconds, reference, error)) << error;

        Lv2Instance instance (*world, c.rate, c.block);
        ASSERT_TRUE (instance.isValid()) << instance.problem();
        const auto hosted = instance.render (frames, phrase);

        ASSERT_EQ (reference.channels.size(), hosted.channels.size());
        ASSERT_GE (reference.numFrames(), frames) << "the console renderer wrote fewer frames than asked for";
        EXPECT_TRUE (allFinite (hosted));
        EXPECT_GT (peak (hosted), 0.01) << "the init patch should sound: a silent comparison proves nothing";
        const auto d = compare (reference, hosted);
        EXPECT_LE (d.maxAbs, 1e-6) << describe (d);
        RecordProperty ("peak_" + std::to_string (c.block), std::to_string (peak (hosted)));
    }
}

TEST_F (Lv2HostTest, StateSavedThroughLilvRestoresIntoAFreshInstance)
{
    const double rate = 48000.0;
    const int block = 256;
    const auto frames = static_cast<int64_t> (2.0 * rate);
    const auto phrase = comparisonPhrase();

    Lv2Instance original (*world, rate, block);
    ASSERT_TRUE (original.isValid()) << original.problem();
    original.runBlock (block, {}, editedPatch(), nullptr);
    LilvState* saved = original.saveState();
    ASSERT_NE (saved, nullptr);

    // Through text as well, the way a host writes it into a session.
    auto& urids = world->urids();
    char* text = lilv_state_to_string (world->world(), urids.mapFeatureData(), urids.unmapFeatureData(), saved, "urn:thudmor:test-state", nullptr);
    ASSERT_NE (text, nullptr);
    LilvState* reloaded = lilv_state_new_from_string (world->world(), urids.mapFeatureData(), text);
    lilv_free (text);
    ASSERT_NE (reloaded, nullptr);
    EXPECT_TRUE (lilv_state_equals (saved, reloaded)) << "the state changed on its way through text";

    Lv2Instance restored (*world, rate, block);
    ASSERT_TRUE (restored.isValid()) << restored.problem();
    restored.restoreState (reloaded);
    restored.runBlock (block, {}, {}, nullptr);

    Lv2Instance untouched (*world, rate, block);
    ASSERT_TRUE (untouched.isValid());
    untouched.runBlock (block, {}, {}, nullptr);

    LilvState* restoredState = restored.saveState();
    LilvState* untouchedState = untouched.saveState();
    EXPECT_TRUE (lilv_state_equals (saved, restoredState)) << "a restored instance saves a different state";
    EXPECT_FALSE (lilv_state_equals (saved, untouchedState)) << "the parameter changes did not reach the saved state";

    const auto a = original.render (frames, phrase);
    const auto b = restored.render (frames, phrase);
    const auto d = compare (a, b);
    EXPECT_LE (d.maxAbs, 1e-6) << describe (d);
    EXPECT_TRUE (allFinite (a));

    const auto plain = untouched.render (frames, phrase);
    EXPECT_GT (compare (a, plain).maxAbs, 1e-3) << "the edited patch renders like the init patch";

    for (auto* s : { saved, reloaded, restoredState, untouchedState })
        lilv_state_free (s);
}

namespace
{
double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

int runBenchmark()
{
    const double rate = 48000.0, seconds = 10.0;
    const int block = 256;
    Lv2World benchWorld (bundleFolder(), pluginUri);
    if (benchWorld.plugin() == nullptr)
    {
        std::fprintf (stderr, "no plug-in %s in %s\n", pluginUri, bundleFolder().c_str());
        return 1;
    }
    const auto line = benchmarkBassLine (rate, seconds);
    const auto frames = static_cast<int64_t> (seconds * rate);

    double best = 1e9;
    double peakLevel = 0.0;
    for (int run = 0; run < 5; ++run)
    {
        Lv2Instance instance (benchWorld, rate, block);
        if (! instance.isValid())
        {
            std::fprintf (stderr, "%s\n", instance.problem().c_str());
            return 1;
        }
        const double start = threadSeconds();
        const auto audio = instance.render (frames, line);
        best = std::min (best, threadSeconds() - start);
        peakLevel = peak (audio);
    }
    std::printf ("LV2 %s: init patch, bass line 120 BPM sixteenths, %.0f s at %.0f Hz, block %d\n", pluginUri, seconds, rate, block);
    std::printf ("CPU per second of audio: %.3f %% of one core (best of 5), output peak %.3f\n", 100.0 * best / seconds, peakLevel);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--bench") == 0)
            return runBenchmark();

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
