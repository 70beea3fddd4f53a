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
// Drives the plug-in through a lilv host and checks its description, audio, heap use and saved
// state. A fixture test gets a world from SetUp, makes instances on it and feeds them notes and
// parameter changes by frame. Reference audio comes from the console renderer, run as a separate
// process; the parameter values an instance holds are decoded from the text it saves. With --bench
// among the arguments, main runs no tests and times whole renders on the thread's CPU clock
// instead.
const char* const pluginUri = "https://thudmor.example/lv2/thudmor";

// The environment wins over the value compiled in, so a run can use another bundle or renderer
// without a rebuild. A variable set to an empty string counts as unset.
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
    // A tick lasts 1/1024 s here (120 BPM, 512 ticks per quarter), which is 46.875 frames at 48
    // kHz. Frame 375 is therefore tick 8 at 48 kHz and tick 4 at 96 kHz, while a rate that gives a
    // fraction ends up in this branch.
    if (! writeMidiFile (midiPath, notes, rate))
    {
        error = "the phrase does not fall on whole MIDI ticks at " + std::to_string (rate) + " Hz";
        return false;
    }
    char numbers[128];
    // The rate is printed without decimals, so only whole rates reach the renderer unchanged.
    // Float output matters for the comparison: one step of a 16-bit file is about 3e-5, far more
    // than the 1e-6 the tests allow.
    std::snprintf (numbers, sizeof (numbers), " --rate %.0f --block %d --length %.6f --seed 1 --float", rate, block, seconds);
    // Every path is quoted because the line goes through a shell. The renderer's own output lands
    // in a log inside the temporary folder, so it stays out of the test report and is removed with
    // the folder.
    const auto command = shellQuote (renderTool()) + " " + shellQuote (midiPath) + numbers + " --out " + shellQuote (wavPath) + " > " + shellQuote (folder.file ("render.log")) + " 2>&1";
    const int status = runCommand (command);
    if (status != 0)
    {
        error = "thudmor-render exited with " + std::to_string (status) + ": " + command;
        return false;
    }
    // On failure the reader fills `error`, so the caller can print one message whichever step went
    // wrong.
    return readWavFile (wavPath, audio, error);
}

// The instance seed feeds only Phantom and the room reverb's taps. The init patch uses neither,
// so an instance in a host (which keeps its own seed) must match the renderer's fixed-seed
// output; the edited patch below keeps away from both for the same reason.
std::vector<ParameterChange> editedPatch()
{
    // Plain values, all at frame 0 so that they belong to the first block. The reverb type 0 is
    // PLATE in choiceParameters(); 1 would be ROOM, whose taps depend on the seed.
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

// GoogleTest builds a new fixture for every test, so resources one test loads into its world are
// not there for the next. Instances keep a reference to the world and must go first; as locals of
// the test bodies they do.
class Lv2HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world = std::make_unique<Lv2World> (bundleFolder(), pluginUri);
        // A fatal failure in SetUp keeps the test body from running, which is why the tests use
        // world->plugin() without a null check.
        ASSERT_NE (world->plugin(), nullptr) << "no plug-in " << pluginUri << " in " << bundleFolder();
    }

    std::unique_ptr<Lv2World> world;
};

// Checks three things a host looks at before it loads an instrument: the name and class, the
// features it must supply, and a port that accepts MIDI.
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

    // The same four features Lv2Instance has members for. A new required feature has to be
    // provided there before it is added to this list.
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
        // Both conditions must hold for the same port: an atom output that lists MIDI would not
        // let a host send notes.
        if (lilv_port_is_a (plugin, port, atomPort) && lilv_port_is_a (plugin, port, input))
        {
            LilvNodes* kinds = lilv_port_get_value (plugin, port, supports);
            // The flag stays true once a port qualifies, so ports that come later cannot clear it.
            midiInput = midiInput || lilv_nodes_contains (kinds, midiEvent);
            lilv_nodes_free (kinds);
        }
    }
    EXPECT_TRUE (midiInput) << "no atom input port that takes MIDI";
    for (auto* node : { midiEvent, atomPort, input, supports })
        lilv_node_free (node);
}

// The release version, as the VST3 plug-in reports it. LV2 has no major version in the
// description: the minor and micro versions are the second and third numbers, and an odd minor
// version would tell hosts the release is unstable.
TEST_F (Lv2HostTest, DescribesTheReleaseVersionAsStable)
{
    auto* lw = world->world();
    const auto* uri = lilv_plugin_get_uri (world->plugin());
    // Loads the further data files the description refers to, so that the version queries below
    // see them as well.
    lilv_world_load_resource (lw, uri);
    const auto numberOf = [&] (const char* property)
    {
        LilvNode* predicate = lilv_new_uri (lw, property);
        LilvNode* value = lilv_world_get (lw, uri, predicate, nullptr);
        // A missing or non-integer property becomes -1, which differs from the non-negative
        // numbers of a release version, so the comparison below fails instead of passing by
        // accident.
        const int number = value != nullptr && lilv_node_is_int (value) ? lilv_node_as_int (value) : -1;
        lilv_node_free (value);
        lilv_node_free (predicate);
        return number;
    };
    int major = -1, minor = -1, micro = -1;
    // All three numbers must be read. With a version of 1.4.2, minor is 4 and micro is 2; major is
    // parsed only to get past it.
    ASSERT_EQ (std::sscanf (THUDMOR_VERSION, "%d.%d.%d", &major, &minor, &micro), 3) << THUDMOR_VERSION;
    EXPECT_EQ (numberOf (LV2_CORE__minorVersion), minor);
    EXPECT_EQ (numberOf (LV2_CORE__microVersion), micro);
    EXPECT_EQ (minor % 2, 0) << "an odd minor version marks an unstable release";

    LilvNode* release = lilv_new_uri (lw, "http://usefulinc.com/ns/doap#release");
    LilvNode* revision = lilv_new_uri (lw, "http://usefulinc.com/ns/doap#revision");
    LilvNode* version = lilv_world_get (lw, uri, release, nullptr);
    // The revision hangs on the release node, not on the plug-in, so it takes two lookups.
    // lilv_world_get expects exactly one null among its three nodes; a missing release must not be
    // passed as a second one.
    LilvNode* text = version != nullptr ? lilv_world_get (lw, version, revision, nullptr) : nullptr;
    EXPECT_STREQ (text != nullptr ? lilv_node_as_string (text) : "", THUDMOR_VERSION);
    for (auto* node : { release, revision, version, text })
        lilv_node_free (node);
}

// The bundle publishes the plug-in's program as a preset; hosts list presets by their label.
TEST_F (Lv2HostTest, EveryPublishedPresetHasALabel)
{
    LilvNode* presetClass = lilv_new_uri (world->world(), "http://lv2plug.in/ns/ext/presets#Preset");
    LilvNode* label = lilv_new_uri (world->world(), "http://www.w3.org/2000/01/rdf-schema#label");
    // Finds the presets by their link to the plug-in. At this point only their URIs are sure to be
    // known.
    LilvNodes* presets = lilv_plugin_get_related (world->plugin(), presetClass);
    int seen = 0;
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        // A preset's properties may sit in a file of their own that is read on demand, so it has
        // to be loaded before the label is asked for.
        lilv_world_load_resource (world->world(), preset);
        LilvNodes* labels = lilv_world_find_nodes (world->world(), preset, label, nullptr);
        const auto* first = labels != nullptr ? lilv_nodes_get_first (labels) : nullptr;
        // An empty label fails like a missing one, since a host would show a blank menu entry
        // either way.
        EXPECT_TRUE (first != nullptr && *lilv_node_as_string (first) != 0) << lilv_node_as_uri (preset) << " has no label";
        lilv_nodes_free (labels);
        ++seen;
    }
    // Also guards the loop: with no presets found, none of the label checks would have run.
    EXPECT_EQ (seen, 1) << "the plug-in's one program";
    lilv_nodes_free (presets);
    lilv_node_free (label);
    lilv_node_free (presetClass);
}

// The expected latencies are 1.5 ms in whole frames: 0.0015 * 44100 = 66.15 gives 66, 48000 gives
// 72 and 96000 gives 144.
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
        // The latency is read from a port the plug-in reports on while it runs, so one block has
        // to pass before the value means anything.
        instance.runBlock (256, {}, {}, &block);
        EXPECT_EQ (instance.reportedLatency(), c.latency) << "latency port at " << c.rate << " Hz";
        EXPECT_TRUE (allFinite (block)) << c.rate;
    }
}

// Renders one phrase twice, by the command-line renderer and by a hosted instance with the same
// rate and block length, and compares the samples. Event timing, the initial patch and block
// handling must all agree for this to pass.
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
        // The phrase is given in frames, not seconds, so at 96 kHz it plays in half the time. Both
        // sides get the same frames, which leaves the comparison valid.
        const auto phrase = comparisonPhrase();

        TemporaryFolder folder;
        Audio reference;
        std::string error;
        ASSERT_TRUE (renderWithConsoleTool (folder, phrase, c.rate, c.block, seconds, reference, error)) << error;

        Lv2Instance instance (*world, c.rate, c.block);
        ASSERT_TRUE (instance.isValid()) << instance.problem();
        const auto hosted = instance.render (frames, phrase);

        ASSERT_EQ (reference.channels.size(), hosted.channels.size());
        // Extra frames at the end of the reference are allowed because compare() looks only at
        // frames both hold. A shorter reference would leave the rest of the hosted audio
        // unchecked, so it has to be caught here.
        ASSERT_GE (reference.numFrames(), frames) << "the console renderer wrote fewer frames than asked for";
        EXPECT_TRUE (allFinite (hosted));
        EXPECT_GT (peak (hosted), 0.01) << "the init patch should sound: a silent comparison proves nothing";
        const auto d = compare (reference, hosted);
        // 1e-6 is about -120 dB relative to full scale: room for rounding, but not for an event
        // that lands one sample off in a sounding phrase.
        EXPECT_LE (d.maxAbs, 1e-6) << describe (d);
        // Stored in GoogleTest's report. The block length in the key, as in peak_256, keeps the
        // three cases from overwriting one another.
        RecordProperty ("peak_" + std::to_string (c.block), std::to_string (peak (hosted)));
    }
}

// Every host makes fresh instances (some at every prepare), and the first block often brings a
// burst: a chord, a drum map's worth of notes, panic controllers. run() must stay off the heap
// from its very first call.
TEST_F (Lv2HostTest, RunMakesNoHeapCallsFromTheFirstBlockOfAFreshInstance)
{
    // The cases cover few and many events, and one event pair for every frame of a short block (64
    // in 64).
    struct Case
    {
        double rate;
        int block;
        int burst; // note-on/note-off pairs in the first block
    };
    for (const auto& c : { Case{ 44100.0, 512, 3 }, Case{ 48000.0, 256, 40 }, Case{ 96000.0, 1024, 200 }, Case{ 48000.0, 64, 64 } })
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate) + ", block " + std::to_string (c.block) + ", burst " + std::to_string (c.burst));
        Lv2Instance instance (*world, c.rate, c.block);
        ASSERT_TRUE (instance.isValid()) << instance.problem();

        std::vector<NoteEvent> burst;
        for (int i = 0; i < c.burst; ++i)
        {
            // The wrap keeps every event inside the first block, even if a case asks for more
            // pairs than the block has frames.
            const auto frame = static_cast<int64_t> (i % c.block);
            // Notes cycle through two octaves, 36 to 59. The last pair gets no note-off, so one
            // note is left sounding: a burst of 3 makes five events, with 38 held.
            burst.push_back ({ frame, 0x90, static_cast<uint8_t> (36 + i % 24), 100 });
            if (i + 1 < c.burst)
                burst.push_back ({ frame, 0x80, static_cast<uint8_t> (36 + i % 24), 0 });
        }
        // The host wants events sorted by frame, and wrapped frames would break that order. The
        // sort must be stable because a note's on and off share a frame; the other way round, the
        // off would come first and the note would hang.
        std::stable_sort (burst.begin(), burst.end(), [] (const NoteEvent& a, const NoteEvent& b)
                          { return a.frame < b.frame; });

        Audio audio;
        int64_t heapCalls = 0;
        for (int block = 0; block < 40; ++block)
        {
            instance.runBlock (c.block, block == 0 ? burst : std::vector<NoteEvent>{}, {}, &audio);
            // The counter covers only the last run(), so it is added up after every block. Growing
            // `audio` happens in the host and is not part of the count.
            heapCalls += instance.heapCallsInLastRun();
        }
        EXPECT_EQ (heapCalls, 0);
        EXPECT_GT (peak (audio), 0.01) << "the burst's last note must sound";
    }
}

// Hosts detect silent output to skip work: exact zeros without input from the first sample,
// and exact zeros again once a short note has died away far under anything audible.
TEST_F (Lv2HostTest, SilenceIsExactZerosAndADeadNoteReturnsToThem)
{
    // Returns the last frame at which some channel is not exactly zero, or -1 for pure silence.
    // Channels are scanned from the end, and only down to the best frame so far: after 100 in the
    // first channel, a second one of 500 frames is read from 499 to 101.
    const auto lastNonZero = [] (const Audio& audio)
    {
        int64_t last = -1;
        for (const auto& channel : audio.channels)
            for (auto i = static_cast<int64_t> (channel.size()); i-- > last + 1;)
                if (channel[static_cast<size_t> (i)] != 0.0f)
                {
                    last = i;
                    break;
                }
        return last;
    };
    for (const double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));
        {
            Lv2Instance instance (*world, rate, 256);
            ASSERT_TRUE (instance.isValid()) << instance.problem();
            // One second without events, on an instance that has never had a note. Any noise
            // floor, offset or denormal in the output would count as non-zero.
            EXPECT_EQ (lastNonZero (instance.render (static_cast<int64_t> (rate), {})), -1) << "no MIDI, and yet not silent";
        }
        // A new instance, so the note starts from the same untouched state as the silent run did.
        Lv2Instance instance (*world, rate, 256);
        ASSERT_TRUE (instance.isValid()) << instance.problem();
        // The note lasts 0.1 s, which is 4800 frames at 48 kHz.
        const std::vector<NoteEvent> note = { { 0, 0x90, 36, 100 }, { static_cast<int64_t> (0.1 * rate), 0x80, 36, 0 } };
        const auto audio = instance.render (static_cast<int64_t> (5.0 * rate), note);
        const auto last = lastNonZero (audio);
        EXPECT_GT (last, static_cast<int64_t> (0.1 * rate)) << "the note must sound";
        // The render is 5 s long and must be zero from 3 s on, so at least the last two seconds
        // consist of exact zeros.
        EXPECT_LT (last, static_cast<int64_t> (3.0 * rate)) << "a tail still at " << static_cast<double> (last) / rate << " s";
    }
}

// Uses three instances: one edited, one restored from its state and one left alone. The third is
// the control: without it, a state that stored nothing and edits that did nothing would pass as
// well.
TEST_F (Lv2HostTest, StateSavedThroughLilvRestoresIntoAFreshInstance)
{
    const double rate = 48000.0;
    const int block = 256;
    const auto frames = static_cast<int64_t> (2.0 * rate);
    const auto phrase = comparisonPhrase();

    Lv2Instance original (*world, rate, block);
    ASSERT_TRUE (original.isValid()) << original.problem();
    // The changes travel as events, so a block has to run before the processor holds them and the
    // state can contain them. The audio of this block is not needed.
    original.runBlock (block, {}, editedPatch(), nullptr);
    LilvState* saved = original.saveState();
    ASSERT_NE (saved, nullptr);

    // Through text as well, the way a host writes it into a session.
    auto& urids = world->urids();
    char* text = lilv_state_to_string (world->world(), urids.mapFeatureData(), urids.unmapFeatureData(), saved, "urn:thudmor:test-state", nullptr);
    ASSERT_NE (text, nullptr);
    // From here on the reloaded copy is used, so the restored instance depends on what survived
    // the text form and not on the object in memory.
    LilvState* reloaded = lilv_state_new_from_string (world->world(), urids.mapFeatureData(), text);
    lilv_free (text);
    ASSERT_NE (reloaded, nullptr);
    EXPECT_TRUE (lilv_state_equals (saved, reloaded)) << "the state changed on its way through text";

    Lv2Instance restored (*world, rate, block);
    ASSERT_TRUE (restored.isValid()) << restored.problem();
    restored.restoreState (reloaded);
    // One block each for all three instances before they are saved and rendered, so the later
    // renders start equally far into their lives.
    restored.runBlock (block, {}, {}, nullptr);

    Lv2Instance untouched (*world, rate, block);
    ASSERT_TRUE (untouched.isValid());
    untouched.runBlock (block, {}, {}, nullptr);

    // Both states are taken before any phrase is played, as the saved one was.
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
    // The bound is a thousand times the tolerance used above, so the edits must make a difference
    // that no rounding could explain.
    EXPECT_GT (compare (a, plain).maxAbs, 1e-3) << "the edited patch renders like the init patch";

    for (auto* s : { saved, reloaded, restoredState, untouchedState })
        lilv_state_free (s);
}

namespace
{
// A label's position is the plain value that selects it: for reverb_type, 1 is ROOM. The tests
// index `labels` with values, so the order here is part of what is checked.
struct Choice
{
    const char* id;
    std::vector<std::string> labels; // in the order of the plug-in's own items
};

const std::vector<Choice>& choiceParameters()
{
    // Built on the first call and shared afterwards, which makes the returned reference good for
    // the whole run.
    static const std::vector<Choice> choices = {
        { "osc_waveform", { "Sine", "Triangle", "Saw", "Square" } },
        { "filter_type", { "WARM", "EDGE" } },
        { "filter_character", { "WARM", "EDGE" } },
        { "playground_wob_frq", { "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T" } },
        { "playground_wob_frq_mode", { "Sync", "Ms" } },
        { "playground_mouth", { "A-E", "A-O", "O-U", "E-I", "A-I" } },
        { "delay_type", { "DUB", "SLAP", "DIFF" } },
        { "reverb_type", { "PLATE", "ROOM", "HALL" } },
    };
    return choices;
}

struct ScalePoint
{
    double value;
    std::string label;
};

/** The parameter's scale points as a host reads them, by ascending value (RDF keeps no order). */
std::vector<ScalePoint> scalePointsOf (Lv2World& world, const LilvNode* parameter)
{
    auto* lw = world.world();
    LilvNode* scalePoint = lilv_new_uri (lw, LV2_CORE__scalePoint);
    LilvNode* label = lilv_new_uri (lw, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* value = lilv_new_uri (lw, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    std::vector<ScalePoint> points;
    LilvNodes* found = lilv_world_find_nodes (lw, parameter, scalePoint, nullptr);
    LILV_FOREACH (nodes, i, found)
    {
        const auto* point = lilv_nodes_get (found, i);
        LilvNode* v = lilv_world_get (lw, point, value, nullptr);
        LilvNode* l = lilv_world_get (lw, point, label, nullptr);
        points.push_back ({ v != nullptr ? lilv_node_as_float (v) : std::nan (""), l != nullptr ? lilv_node_as_string (l) : "" });
        // The label has been copied into a std::string, so both nodes can be freed. `point`
        // belongs to `found` and goes with it.
        lilv_node_free (v);
        lilv_node_free (l);
    }
    lilv_nodes_free (found);
    for (auto* node : { scalePoint, label, value })
        lilv_node_free (node);
    std::sort (points.begin(), points.end(), [] (const ScalePoint& a, const ScalePoint& b)
               { return a.value < b.value; });
    return points;
}

// Returns NaN when the property is missing or no number. NaN equals nothing, so the callers'
// comparisons fail on it. Integers are accepted here; that the values are written as floats is a
// separate test.
double numberOf (Lv2World& world, const LilvNode* subject, const char* predicateUri)
{
    LilvNode* predicate = lilv_new_uri (world.world(), predicateUri);
    LilvNode* object = lilv_world_get (world.world(), subject, predicate, nullptr);
    const double number = object != nullptr && (lilv_node_is_float (object) || lilv_node_is_int (object)) ? lilv_node_as_float (object) : std::nan ("");
    lilv_node_free (object);
    lilv_node_free (predicate);
    return number;
}

// The framework stores the processor's state as "<bytes>.<characters>", six bits a character
// from its own alphabet, least significant bit first.
std::string decodeStoredState (const std::string& text)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    // Only the first dot separates the length from the data. The alphabet has a dot too, with the
    // value 0, so later ones are data.
    if (dot == std::string::npos)
        return {};
    // The conversion stops at the dot and gives the length in bytes. The buffer starts as zeros,
    // so the loop needs to write only the bits that are 1.
    std::string bytes (std::strtoul (text.c_str(), nullptr, 10), '\0');
    // Counts bits across the whole text, since a byte can straddle two characters. In "1.AA" both
    // letters have the value 1: the first sets bit 0, the second bit 6, and the byte is 65, the
    // letter A.
    size_t bit = 0;
    for (size_t i = dot + 1; i < text.size(); ++i)
    {
        // The position in the alphabet is the value of the character. One that is not in it makes
        // the whole text unreadable, and the result is empty.
        const auto sixBits = alphabet.find (text[i]);
        if (sixBits == std::string::npos)
            return {};
        // Six-bit groups rarely end on a byte boundary: one byte takes two characters, which is 12
        // bits. The size check drops the spare ones.
        for (int b = 0; b < 6; ++b, ++bit)
            if (((sixBits >> b) & 1u) != 0 && bit / 8 < bytes.size())
                bytes[bit / 8] = static_cast<char> (bytes[bit / 8] | (1 << (bit % 8)));
    }
    return bytes;
}

/** The plain value the processor holds for `id`, read from the state it saves (NaN if absent). */
double storedParameterValue (Lv2Instance& instance, const std::string& id)
{
    // Saves the instance's state on every call, so the value is what the processor holds now. The
    // decoded bytes are searched as text, without an XML parser.
    const auto state = decodeStoredState (instance.savedText (std::string (pluginUri) + ":StateString"));
    // The closing quote is part of the search, so playground_wob_frq does not match
    // playground_wob_frq_mode.
    const auto at = state.find ("id=\"" + id + "\"");
    if (at == std::string::npos)
        return std::nan ("");
    // Goes back to the start of the element, so the value is found whether it stands before or
    // after the id.
    const auto start = state.rfind ('<', at);
    const auto end = state.find ('>', at);
    const auto value = state.find (" value=\"", start);
    // A value beyond the closing bracket belongs to a later element. Without this check, a
    // parameter stored without a value would return its neighbour's.
    if (start == std::string::npos || value == std::string::npos || value > end)
        return std::nan ("");
    // 8 is the length of the search text: a space, value, an equals sign and a quote. The number
    // ends at the closing quote, where strtod stops.
    return std::strtod (state.c_str() + value + 8, nullptr);
}
} // namespace

// A fresh instance plays the init patch, and the framework's wrapper answers no patch:Get, so a
// host's generic controls show lv2:default until something moves: each default must be the
// value the instance starts with, and a host's "reset to default" must give back that sound.
TEST_F (Lv2HostTest, EveryDefaultIsTheValueAFreshInstanceStartsWith)
{
    const double rate = 48000.0;
    const int block = 256;
    auto* lw = world->world();
    lilv_world_load_resource (lw, lilv_plugin_get_uri (world->plugin()));
    LilvNode* rdfType = lilv_new_uri (lw, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    LilvNode* parameterClass = lilv_new_uri (lw, LV2_CORE_PREFIX "Parameter");

    std::vector<ParameterChange> defaults;
    // The null subject is a wildcard: it finds everything declared as an lv2:Parameter in this
    // world, which was set up from the bundle folder.
    LilvNodes* parameters = lilv_world_find_nodes (lw, nullptr, rdfType, parameterClass);
    LILV_FOREACH (nodes, i, parameters)
    {
        const auto* parameter = lilv_nodes_get (parameters, i);
        const std::string uri = lilv_node_as_uri (parameter);
        // The parameter id is what follows the last colon of its URI, so a URI ending in
        // thudmor:width gives width. The search runs from the end because the scheme has a colon
        // too.
        defaults.push_back ({ 0, uri.substr (uri.rfind (':') + 1), static_cast<float> (numberOf (*world, parameter, LV2_CORE__default)) });
    }
    lilv_nodes_free (parameters);
    lilv_node_free (parameterClass);
    lilv_node_free (rdfType);
    // Stops here if the search found too little, as the loops below would pass on an empty list. A
    // new parameter changes this number and the one in EveryParameterRangeIsWrittenAsFloats.
    ASSERT_EQ (defaults.size(), 54u);

    Lv2Instance fresh (*world, rate, block);
    ASSERT_TRUE (fresh.isValid()) << fresh.problem();
    fresh.runBlock (block, {}, {}, nullptr);
    // The tolerance grows with the value, because the description holds rounded decimals: 1e-6 up
    // to 1, but 0.002 for a default of 2000. A parameter absent from the state gives NaN and
    // fails.
    for (const auto& d : defaults)
        EXPECT_NEAR (d.value, storedParameterValue (fresh, d.id), 1e-6 * std::max (1.0f, std::abs (d.value))) << d.id;

    // Every control moved elsewhere, then reset to its default.
    Lv2Instance reset (*world, rate, block);
    ASSERT_TRUE (reset.isValid()) << reset.problem();
    std::vector<ParameterChange> moved;
    // Four controls stand in for the rest, among them a choice (osc_waveform 0 is Sine). The reset
    // that follows sends all 54 defaults.
    for (const auto& d : { std::make_pair ("osc_level", 0.9f), std::make_pair ("filter_cutoff", 5000.0f), std::make_pair ("env_release", 2.0f), std::make_pair ("osc_waveform", 0.0f) })
        moved.push_back ({ 0, d.first, d.second });
    reset.runBlock (block, {}, moved, nullptr);
    // Sent in a block of its own, so the defaults arrive after the moved values have been taken
    // in.
    reset.runBlock (block, {}, defaults, nullptr);
    // Compared exactly this time: sending a default must lead to the very number a fresh instance
    // holds, not merely close to it.
    for (const auto& d : defaults)
        EXPECT_EQ (storedParameterValue (reset, d.id), storedParameterValue (fresh, d.id)) << d.id;

    // Once the parameter smoothing has settled, the two play alike (to -80 dB: a ramp that was
    // cut short leaves its last rounding behind).
    fresh.render (static_cast<int64_t> (0.5 * rate), {});
    // Half a second without notes on both instances lets the ramps started by the reset finish
    // before the phrase begins.
    reset.render (static_cast<int64_t> (0.5 * rate), {});
    const auto phrase = comparisonPhrase();
    const auto difference = compare (fresh.render (static_cast<int64_t> (rate), phrase), reset.render (static_cast<int64_t> (rate), phrase));
    EXPECT_LE (difference.maxAbs, 1e-4) << describe (difference);
}

// Hosts build a choice parameter's menu from its scale points and send the chosen point's value
// through patch:Set, which the plug-in reads in the parameter's plain range.
TEST_F (Lv2HostTest, ChoiceParametersListTheirItemsAtThePlainValuesTheyTake)
{
    auto* lw = world->world();
    lilv_world_load_resource (lw, lilv_plugin_get_uri (world->plugin()));
    std::set<std::string> known;
    for (const auto& choice : choiceParameters())
    {
        SCOPED_TRACE (choice.id);
        known.insert (world->uri() + ":" + choice.id);
        LilvNode* parameter = lilv_new_uri (lw, (world->uri() + ":" + choice.id).c_str());
        const auto count = static_cast<double> (choice.labels.size());
        // The plain range of a choice runs from 0 to the number of items less one: four waveforms
        // give 0 to 3.
        EXPECT_EQ (numberOf (*world, parameter, LV2_CORE__minimum), 0.0);
        EXPECT_EQ (numberOf (*world, parameter, LV2_CORE__maximum), count - 1.0);

        const auto points = scalePointsOf (*world, parameter);
        // Must stop on a mismatch, since the loop uses the index of a point to read the label
        // list.
        ASSERT_EQ (points.size(), choice.labels.size());
        for (size_t i = 0; i < points.size(); ++i)
        {
            // The points come sorted by value, so this demands 0, 1, 2 and so on without gaps or
            // duplicates.
            EXPECT_EQ (points[i].value, static_cast<double> (i)) << "scale point \"" << points[i].label << "\"";
            EXPECT_EQ (points[i].label, choice.labels[i]) << "at value " << points[i].value;
        }
        lilv_node_free (parameter);
    }

    // Every parameter with a menu is one of the above.
    LilvNode* rdfType = lilv_new_uri (lw, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    LilvNode* parameterClass = lilv_new_uri (lw, LV2_CORE_PREFIX "Parameter");
    LilvNodes* parameters = lilv_world_find_nodes (lw, nullptr, rdfType, parameterClass);
    // There must be more parameters than known choices. Otherwise the search below would have
    // nothing new to look at, and a forgotten choice could go unnoticed.
    EXPECT_GT (lilv_nodes_size (parameters), known.size());
    LILV_FOREACH (nodes, i, parameters)
    {
        const auto* parameter = lilv_nodes_get (parameters, i);
        // Catches a choice parameter added to the plug-in but not to choiceParameters(), which the
        // other tests would silently skip.
        if (! scalePointsOf (*world, parameter).empty())
            EXPECT_EQ (known.count (lilv_node_as_uri (parameter)), 1u) << lilv_node_as_uri (parameter) << " has scale points this test does not know";
    }
    lilv_nodes_free (parameters);
    lilv_node_free (parameterClass);
    lilv_node_free (rdfType);
}

// The parameters are atom:Float, so their range, default and scale point values must be float
// literals ("1.0"): an integer literal ("1") is an xsd:integer, which strict readers refuse.
TEST_F (Lv2HostTest, EveryParameterRangeIsWrittenAsFloats)
{
    auto* lw = world->world();
    lilv_world_load_resource (lw, lilv_plugin_get_uri (world->plugin()));
    LilvNode* rdfType = lilv_new_uri (lw, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    LilvNode* parameterClass = lilv_new_uri (lw, LV2_CORE_PREFIX "Parameter");
    LilvNode* scalePoint = lilv_new_uri (lw, LV2_CORE__scalePoint);
    LilvNode* rdfValue = lilv_new_uri (lw, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    // The three property nodes are made once and used for every parameter, so they are freed only
    // after the loop.
    std::vector<LilvNode*> rangeProperties;
    for (const char* property : { LV2_CORE__minimum, LV2_CORE__maximum, LV2_CORE__default })
        rangeProperties.push_back (lilv_new_uri (lw, property));

    LilvNodes* parameters = lilv_world_find_nodes (lw, nullptr, rdfType, parameterClass);
    EXPECT_EQ (lilv_nodes_size (parameters), 54u);
    LILV_FOREACH (nodes, i, parameters)
    {
        const auto* parameter = lilv_nodes_get (parameters, i);
        const std::string name = lilv_node_as_uri (parameter);
        for (auto* property : rangeProperties)
        {
            LilvNode* value = lilv_world_get (lw, parameter, property, nullptr);
            EXPECT_TRUE (value != nullptr && lilv_node_is_float (value))
                << name << " " << lilv_node_as_uri (property) << " is " << (value != nullptr ? lilv_node_as_string (value) : "missing");
            lilv_node_free (value);
        }
        // Asks for the points directly: scalePointsOf() turns values into numbers, and the type of
        // the literal, which matters here, would be lost. Most checks here do not apply to a
        // parameter without points; its inner loop simply does not run.
        LilvNodes* points = lilv_world_find_nodes (lw, parameter, scalePoint, nullptr);
        LILV_FOREACH (nodes, j, points)
        {
            LilvNode* value = lilv_world_get (lw, lilv_nodes_get (points, j), rdfValue, nullptr);
            EXPECT_TRUE (value != nullptr && lilv_node_is_float (value)) << name << " has a scale point value that is no float";
            lilv_node_free (value);
        }
        lilv_nodes_free (points);
    }
    lilv_nodes_free (parameters);
    for (auto* node : rangeProperties)
        lilv_node_free (node);
    for (auto* node : { rdfType, parameterClass, scalePoint, rdfValue })
        lilv_node_free (node);
}

// Closes the loop between description and processor: it sends the value of every scale point and
// reads back from the saved state which item was selected. A menu in the wrong order would show
// here as a label mismatch.
TEST_F (Lv2HostTest, SendingAScalePointsValueSelectsTheItemOfItsLabel)
{
    lilv_world_load_resource (world->world(), lilv_plugin_get_uri (world->plugin()));
    for (const auto& choice : choiceParameters())
    {
        SCOPED_TRACE (choice.id);
        LilvNode* parameter = lilv_new_uri (world->world(), (world->uri() + ":" + choice.id).c_str());
        const auto points = scalePointsOf (*world, parameter);
        lilv_node_free (parameter);
        ASSERT_EQ (points.size(), choice.labels.size());

        // A fresh instance for every parameter, so a selection made for one cannot affect the
        // next.
        Lv2Instance instance (*world, 48000.0, 64);
        ASSERT_TRUE (instance.isValid()) << instance.problem();
        // Last item first, so every step away from the default is a change.
        for (size_t i = points.size(); i-- > 0;)
        {
            // Sent at frame 0 of a block that runs to its end, so the state read afterwards
            // already contains the choice. For delay_type the values are 2, 1 and 0.
            instance.runBlock (64, {}, { { 0, choice.id, static_cast<float> (points[i].value) } }, nullptr);
            const auto held = storedParameterValue (instance, choice.id);
            // Has to come before the rounding: lround gives no meaningful result for NaN.
            ASSERT_FALSE (std::isnan (held)) << "the saved state has no " << choice.id;
            const auto heldIndex = static_cast<size_t> (std::lround (held));
            // An index outside the list becomes "(none)", which matches no label. That covers
            // negative values as well, since the cast to size_t turns them into huge ones.
            const auto heldLabel = heldIndex < choice.labels.size() ? choice.labels[heldIndex] : "(none)";
            EXPECT_EQ (heldLabel, points[i].label) << "host chose \"" << points[i].label << "\" (value " << points[i].value << "), the processor holds " << held;
        }
    }
}

namespace
{
double threadSeconds()
{
    // Counts only the time the calling thread spends on a core. Waiting and other programs do not
    // add to it, and neither would work done on another thread.
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

// The defaults are what a bare --bench runs: ten seconds of the initial patch at 48 kHz in blocks
// of 256, five times.
struct BenchOptions
{
    std::string uri = pluginUri;
    std::string patch = "init"; // init, silence, full-effects (the last only for Thudmor)
    double rate = 48000.0;
    int block = 256;
    double seconds = 10.0;
    int runs = 5;
    bool automate = false;
};

// Seven parameters drawn as slow sine lanes, a new plain value at the start of every block, as
// a host plays back automation. The same sweeps as the engine benchmark's automated rows.
std::vector<ParameterChange> automationChanges (int64_t frames, double rate, int block)
{
    struct Lane
    {
        const char* id;
        // In the parameter's plain unit. The lane runs from middle - depth to middle + depth, so
        // filter_cutoff moves between about 400 and 1300.
        float middle, depth;
    };
    static const Lane lanes[] = { { "filter_cutoff", 850.0541f, 450.0f }, { "filter_reso", 0.27071485f, 0.2f }, { "master_volume", 0.7762656f, 0.15f }, { "osc_skew", 0.3f, 0.2f }, { "osc_fold", 0.3f, 0.2f }, { "width", 0.25f, 0.2f }, { "punch", 0.5f, 0.3f } };
    // Seconds per sweep. At 48 kHz and blocks of 256, one sweep takes 192000 frames or 750 blocks.
    constexpr double period = 4.0;
    std::vector<ParameterChange> changes;
    // Time is the outer loop, so the list comes out sorted by frame, as render() requires. Ten
    // seconds at the default settings give 1875 blocks and 13125 changes.
    for (int64_t start = 0; start < frames; start += block)
        for (const auto& lane : lanes)
            changes.push_back ({ start, lane.id, lane.middle + lane.depth * static_cast<float> (std::sin (2.0 * M_PI * static_cast<double> (start) / rate / period)) });
    return changes;
}

// The full-effects patch of the processor tests, as plain values sent through patch:Set.
std::vector<ParameterChange> fullEffectsChanges()
{
    // By the order in choiceParameters(), the filter type is EDGE, the delay DUB and the reverb
    // HALL. All changes are due at frame 0.
    return { { 0, "filter_type", 1.0f }, { 0, "filter_reso", 0.8f }, { 0, "width", 1.0f }, { 0, "danger_width", 1.0f }, { 0, "playground_speak", 100.0f }, { 0, "playground_knarz", 100.0f }, { 0, "playground_shudder", 100.0f }, { 0, "playground_drift", 100.0f }, { 0, "playground_phantom", 100.0f }, { 0, "playground_smear", 100.0f }, { 0, "playground_fog", 100.0f }, { 0, "playground_wob", 100.0f }, { 0, "delay_type", 0.0f }, { 0, "delay_amount", 100.0f }, { 0, "delay_feedback", 60.0f }, { 0, "reverb_type", 2.0f }, { 0, "reverb_amount", 100.0f }, { 0, "reverb_space", 100.0f } };
}

// Thudmor comes from its built bundle; any other URI from the LV2 path, for comparison.
int runBenchmark (const BenchOptions& options)
{
    const bool ours = options.uri == pluginUri;
    // An empty folder makes the world load every bundle on the LV2 path, which is how another
    // plug-in is found.
    Lv2World benchWorld (ours ? bundleFolder() : std::string(), options.uri);
    if (benchWorld.plugin() == nullptr)
    {
        std::fprintf (stderr, "no plug-in %s in %s\n", options.uri.c_str(), ours ? bundleFolder().c_str() : "the LV2 path");
        return 1;
    }
    // full-effects is made of Thudmor's parameter ids, so it is refused for any other plug-in.
    // Wrong usage exits with 2; a plug-in that cannot be found or started exits with 1.
    if (options.patch != "init" && options.patch != "silence" && ! (ours && options.patch == "full-effects"))
    {
        std::fprintf (stderr, "unknown patch '%s' for %s (init, silence%s)\n", options.patch.c_str(), options.uri.c_str(), ours ? ", full-effects" : "");
        return 2;
    }
    const auto line = options.patch == "silence" ? std::vector<NoteEvent>{} : benchmarkBassLine (options.rate, options.seconds);
    if (options.automate && ! (ours && options.patch != "silence"))
    {
        std::fprintf (stderr, "--automate drives Thudmor's parameters while the bass line plays (patch init or full-effects)\n");
        return 2;
    }
    const auto frames = static_cast<int64_t> (options.seconds * options.rate);
    auto changes = options.patch == "full-effects" ? fullEffectsChanges() : std::vector<ParameterChange>{};
    if (options.automate)
    {
        const auto lanes = automationChanges (frames, options.rate, options.block);
        // The patch changes are all at frame 0 and the lanes start there, so appending keeps the
        // list sorted. Where both name a parameter, such as width, the lane's value follows the
        // patch's.
        changes.insert (changes.end(), lanes.begin(), lanes.end());
    }

    // Higher than any real run, so the first one replaces it. The fastest run is kept because it
    // was disturbed least by the rest of the machine.
    double best = 1e9;
    double peakLevel = 0.0;
    for (int run = 0; run < options.runs; ++run)
    {
        // A new instance for every run, so all of them begin in the same state. It is created
        // before the clock is read, which leaves loading and activation out of the figure.
        Lv2Instance instance (benchWorld, options.rate, options.block);
        if (! instance.isValid())
        {
            std::fprintf (stderr, "%s\n", instance.problem().c_str());
            return 1;
        }
        const double start = threadSeconds();
        // Times the whole render, including the host's work of writing events and collecting
        // audio, not the plug-in's run() alone.
        const auto audio = instance.render (frames, line, changes);
        best = std::min (best, threadSeconds() - start);
        // Holds the level of the last run only. It is printed so that a silent render is not
        // mistaken for a fast one.
        peakLevel = peak (audio);
    }
    std::printf ("LV2 %s: %s%s, %s, %.0f s at %.0f Hz, block %d\n", options.uri.c_str(), ! ours || options.patch == "silence" ? "default patch" : options.patch.c_str(), options.automate ? " with seven parameters automated" : "", options.patch == "silence" ? "no MIDI" : "bass line 120 BPM sixteenths", options.seconds, options.rate, options.block);
    // The load in real time: 0.05 s of CPU for 10 s of audio is 0.5 %.
    std::printf ("CPU per second of audio: %.3f %% of one core (best of %d), output peak %.3f\n", 100.0 * best / options.seconds, options.runs, peakLevel);
    return 0;
}
} // namespace

// The first --bench found decides: what stands before it is ignored, and what follows is read as
// benchmark options. Only without it does GoogleTest see the arguments.
int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--bench") == 0)
        {
            // --bench [--uri URI] [--patch init|silence|full-effects] [--automate] [--rate HZ] [--block N] [--seconds S] [--runs N]
            BenchOptions options;
            // Options come as a name and a value, hence the step of two. For --automate the index
            // is first moved back by one: from 3 to 2, and the step then leads to 4, the next
            // name.
            for (int k = i + 1; k < argc; k += 2)
            {
                const std::string name = argv[k];
                if (name == "--automate")
                {
                    options.automate = true;
                    --k; // a flag without a value
                    continue;
                }
                // Without this check, a name at the end of the line would read its value past the
                // last argument.
                if (k + 1 >= argc)
                {
                    std::fprintf (stderr, "option %s needs a value\n", name.c_str());
                    return 2;
                }
                const std::string value = argv[k + 1];
                if (name == "--uri")
                    options.uri = value;
                else if (name == "--patch")
                    options.patch = value;
                else if (name == "--rate")
                    options.rate = std::atof (value.c_str());
                else if (name == "--block")
                    options.block = std::atoi (value.c_str());
                else if (name == "--seconds")
                    options.seconds = std::atof (value.c_str());
                else if (name == "--runs")
                    options.runs = std::atoi (value.c_str());
                else
                {
                    std::fprintf (stderr, "unknown option %s\n", name.c_str());
                    return 2;
                }
            }
            // The floating-point ranges are written as a negated "inside", so a NaN from atof is
            // refused too; a plain test for too small or too large would let it through. Text that
            // is no number becomes 0 and fails every one of the lower limits.
            if (! (options.rate >= 8000.0 && options.rate <= 768000.0) || options.block < 1 || options.block > 65536 || ! (options.seconds > 0.0 && options.seconds <= 600.0) || options.runs < 1)
            {
                std::fprintf (stderr, "rate 8000..768000 Hz, block 1..65536, seconds up to 600, runs at least 1\n");
                return 2;
            }
            return runBenchmark (options);
        }

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
