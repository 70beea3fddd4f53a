/*
 * Runs one LV2 plug-in through lilv the way a host would, so tests can feed it notes and parameter
 * changes and collect its audio. The world loads the bundle and finds the plug-in; the instance
 * then offers features and options, sorts the ports by kind, connects its own buffers and
 * activates. Rendering cuts a timeline into blocks, encodes each block's events as one atom
 * sequence, runs the plug-in and appends its output. Control values live in the port list, where
 * the plug-in and the state callbacks reach the same floats. Construction can fail and leaves a
 * problem text, to be checked before anything is run.
 */
#include "Lv2Host.h"

#include "AllocationCounter.h"

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ThudmorHostTest
{
namespace
{
// Size of each event buffer in bytes. It is also announced to the plug-in as the sequence size
// option, so the two cannot drift apart.
constexpr size_t sequenceBytes = 65536;

// Frees a lilv node at the end of its scope, early returns included. Copying is disabled because
// two owners would free the same node twice.
struct Node
{
    explicit Node (LilvNode* n) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    LilvNode* node;
};
} // namespace

// The C callbacks find their way back through `handle`, so this object must stay at its address as
// long as a plug-in holds the features.
UridMap::UridMap()
{
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle h, const char* uri)
    { return static_cast<UridMap*> (h)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID urid)
    { return static_cast<UridMap*> (h)->unmap (urid); };
}

LV2_URID UridMap::map (const char* uri)
{
    const auto found = ids.find (uri);
    if (found != ids.end())
        return found->second;
    uris.emplace_back (uri);
    // Taken after the append, so ids start at 1; LV2 reserves 0 for "no URID". The same URI gets
    // the same id on each call.
    const auto id = static_cast<LV2_URID> (uris.size());
    ids.emplace (uri, id);
    return id;
}

// Reverses map by position: id 1 is the first entry. Zero and ids that were never handed out give
// null.
const char* UridMap::unmap (LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

Lv2World::Lv2World (const std::string& bundleFolder, const std::string& pluginUri)
    : worldPtr (lilv_world_new()), pluginUriText (pluginUri)
{
    // Without a folder, lilv searches the installed bundles; otherwise only the given bundle is
    // loaded, which keeps an installed copy from being picked up instead.
    if (bundleFolder.empty())
        lilv_world_load_all (worldPtr);
    else
    {
        std::string folder = bundleFolder;
        // lilv expects a bundle URI to end in a slash, as file names inside the bundle are
        // resolved against it.
        if (folder.back() != '/')
            folder += '/';
        Node bundle (lilv_new_file_uri (worldPtr, nullptr, folder.c_str()));
        lilv_world_load_bundle (worldPtr, bundle.node);
    }

    Node uri (lilv_new_uri (worldPtr, pluginUri.c_str()));
    // Null when the plug-in is not found; the Lv2Instance constructor turns that into a problem
    // text. The plug-in belongs to the world and is not freed separately.
    pluginPtr = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (worldPtr), uri.node);
}

// Frees the plug-in data too, so instances must be gone before their world.
Lv2World::~Lv2World()
{
    lilv_world_free (worldPtr);
}

// The steps depend on each other: URIDs before options, options before features, the complete port
// list before any connection, and all connections before activation. An early return leaves the
// object without a running plug-in.
Lv2Instance::Lv2Instance (Lv2World& w, double sampleRate, int blockLength)
    : world (w), rate (sampleRate), maxBlock (blockLength)
{
    if (world.plugin() == nullptr)
    {
        problemText = "plug-in " + world.uri() + " not found in the bundle";
        return;
    }

    auto& urids = world.urids();
    lv2_atom_forge_init (&forge, urids.mapFeatureData());
    midiType = urids.map (LV2_MIDI__MidiEvent);
    patchSet = urids.map (LV2_PATCH__Set);
    patchProperty = urids.map (LV2_PATCH__property);
    patchValue = urids.map (LV2_PATCH__value);
    chunkType = urids.map (LV2_ATOM__Chunk);
    optionBlockLength = blockLength;
    optionSequenceSize = static_cast<int32_t> (sequenceBytes);
    optionSampleRate = static_cast<float> (sampleRate);
    const auto intType = urids.map (LV2_ATOM__Int);
    // Each entry points at a member instead of holding a value, so those members have to live as
    // long as the plug-in may read them. The all-zero entry ends the array. Nominal and maximum
    // length share one value because render fills each block except perhaps the last.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float), &optionSampleRate },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &optionMinBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &optionBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &optionBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &optionSequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    mapFeature = { LV2_URID__map, urids.mapFeatureData() };
    unmapFeature = { LV2_URID__unmap, urids.unmapFeatureData() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The null ends the list. The same array is passed again when state is saved or restored, so
    // it is kept as a member.
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    const auto* plugin = world.plugin();
    auto* lw = world.world();
    Node audioClass (lilv_new_uri (lw, LV2_CORE__AudioPort));
    Node controlClass (lilv_new_uri (lw, LV2_CORE__ControlPort));
    Node atomClass (lilv_new_uri (lw, LV2_ATOM__AtomPort));
    Node inputClass (lilv_new_uri (lw, LV2_CORE__InputPort));
    Node latencyDesignation (lilv_new_uri (lw, LV2_CORE__latency));
    Node reportsLatency (lilv_new_uri (lw, LV2_CORE__reportsLatency));
    Node designation (lilv_new_uri (lw, LV2_CORE_PREFIX "designation"));

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (numPorts, 0.0f);
    // Fills in the default of each port by index; ports without one get NaN.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const auto* p = lilv_plugin_get_port_by_index (plugin, i);
        Port port;
        port.index = i;
        port.isInput = lilv_port_is_a (plugin, p, inputClass.node);
        port.symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, p));
        if (lilv_port_is_a (plugin, p, audioClass.node))
            port.kind = Port::Kind::audio;
        else if (lilv_port_is_a (plugin, p, controlClass.node))
            port.kind = Port::Kind::control;
        else if (lilv_port_is_a (plugin, p, atomClass.node))
            port.kind = Port::Kind::atom;
        // Ports such as audio or atom ports have no default, and a NaN must not reach a control
        // input.
        port.controlValue = std::isnan (defaults[i]) ? 0.0f : defaults[i];
        // A plug-in can mark its latency port in two ways: with the reportsLatency property,
        // tested here, or with a latency designation, tested next. Only control outputs qualify.
        port.isLatency = ! port.isInput && port.kind == Port::Kind::control && lilv_port_has_property (plugin, p, reportsLatency.node);
        if (! port.isLatency && ! port.isInput && port.kind == Port::Kind::control)
        {
            LilvNodes* designations = lilv_port_get_value (plugin, p, designation.node);
            port.isLatency = designations != nullptr && lilv_nodes_contains (designations, latencyDesignation.node);
            lilv_nodes_free (designations);
        }
        ports.push_back (port);
    }

    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
    if (instance == nullptr)
    {
        problemText = "lilv_plugin_instantiate failed";
        return;
    }

    // Storage in 64-bit units gives the 8-byte alignment atoms need: 65536 bytes are 8192
    // elements.
    inputSequence.assign (sequenceBytes / sizeof (uint64_t), 0);
    outputSequence.assign (sequenceBytes / sizeof (uint64_t), 0);
    for (auto& port : ports)
    {
        void* data = nullptr;
        switch (port.kind)
        {
            case Port::Kind::audio:
            {
                auto& buffers = port.isInput ? audioInputs : audioOutputs;
                buffers.emplace_back (static_cast<size_t> (blockLength), 0.0f);
                data = buffers.back().data();
                break;
            }
            case Port::Kind::control:
                // The plug-in keeps this address, so `ports` must not grow or be reordered from
                // here on. Writing controlValue is then enough to change a parameter.
                data = &port.controlValue;
                break;
            case Port::Kind::atom:
                // Atom ports of one direction share a single buffer, so every atom input sees the
                // same events.
                data = port.isInput ? inputSequence.data() : outputSequence.data();
                break;
            case Port::Kind::other:
                // A port of unknown kind is connected to null, which LV2 permits only for optional
                // ports.
                break;
        }
        lilv_instance_connect_port (instance, port.index, data);
    }
    // The vectors may have moved while growing; connect the audio ports again to their final place.
    size_t in = 0, out = 0;
    // Inputs and outputs are counted separately, in the order in which the loop above added their
    // buffers.
    for (auto& port : ports)
        if (port.kind == Port::Kind::audio)
            lilv_instance_connect_port (instance, port.index, port.isInput ? audioInputs[in++].data() : audioOutputs[out++].data());

    // Has to come before the first run; `active` makes the destructor send the matching
    // deactivate.
    lilv_instance_activate (instance);
    active = true;
}

Lv2Instance::~Lv2Instance()
{
    if (instance != nullptr)
    {
        if (active)
            lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

// Rewrites the input buffer from its start, so no event of the previous block remains. Both lists
// must be sorted by frame, with frames relative to this block, and numFrames must be at least 1
// for the clamps to have a valid range.
void Lv2Instance::writeInputSequence (int numFrames, const std::vector<NoteEvent>& notes, const std::vector<ParameterChange>& changes)
{
    auto& urids = world.urids();
    // Also resets the write position and limits the forge to the buffer's size.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (inputSequence.data()), sequenceBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    // Merge by frame; at one frame parameter changes go first so a note sees its patch.
    size_t n = 0, c = 0;
    while (n < notes.size() || c < changes.size())
    {
        // A change at frame 10 precedes a note at 10, but one at 12 waits until that note is
        // written. Once one list runs out, the other is copied to its end.
        const bool takeChange = c < changes.size() && (n >= notes.size() || changes[c].frame <= notes[n].frame);
        if (takeChange)
        {
            const auto& change = changes[c++];
            // Event times have to lie inside the block: in 256 frames, a time of 300 becomes 255.
            lv2_atom_forge_frame_time (&forge, std::clamp<int64_t> (change.frame, 0, numFrames - 1));
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, patchSet);
            lv2_atom_forge_key (&forge, patchProperty);
            // The property is named by the plug-in's URI, a colon and the parameter id. A name not
            // seen before is added to the URID map here, ahead of the counted run.
            lv2_atom_forge_urid (&forge, urids.map ((world.uri() + ":" + change.id).c_str()));
            lv2_atom_forge_key (&forge, patchValue);
            lv2_atom_forge_float (&forge, change.value);
            // Closes the object; otherwise the following events would be counted as part of it.
            lv2_atom_forge_pop (&forge, &object);
        }
        else
        {
            const auto& note = notes[n++];
            const uint8_t bytes[3] = { note.status, note.note, note.velocity };
            lv2_atom_forge_frame_time (&forge, std::clamp<int64_t> (note.frame, 0, numFrames - 1));
            // The header states the true size of 3, while the write that follows pads the body to
            // 8 bytes so the next event stays aligned.
            lv2_atom_forge_atom (&forge, 3, midiType);
            lv2_atom_forge_write (&forge, bytes, 3);
        }
    }
    lv2_atom_forge_pop (&forge, &sequence);
}

// Runs one block of 1 to maxBlock frames, since the audio buffers hold no more. Events carry
// block-relative frames. With a null `out` the plug-in still runs, but its audio is not kept.
void Lv2Instance::runBlock (int numFrames, const std::vector<NoteEvent>& notes, const std::vector<ParameterChange>& changes, Audio* out)
{
    writeInputSequence (numFrames, notes, changes);
    auto* output = reinterpret_cast<LV2_Atom_Sequence*> (outputSequence.data());
    // Before each run an atom output must state its free space as a chunk, here 65536 - 8 = 65528
    // bytes. The plug-in overwrites this header with its own sequence, so it is renewed for every
    // block.
    output->atom.size = static_cast<uint32_t> (sequenceBytes - sizeof (LV2_Atom));
    output->atom.type = chunkType;

    // Clearing first means samples the plug-in leaves unwritten read as silence and not as the
    // previous block.
    for (auto& buffer : audioOutputs)
        std::fill (buffer.begin(), buffer.end(), 0.0f);
    {
        // The inner scope holds nothing but the run, so memory used for building the sequence or
        // storing the audio falls outside the counter's lifetime.
        ThudmorTest::AllocationCounter heapCalls;
        lilv_instance_run (instance, static_cast<uint32_t> (numFrames));
        lastRunHeapCalls = heapCalls.getCount();
    }

    if (out != nullptr)
    {
        // Resizing to the same count keeps what earlier blocks appended, so repeated calls build
        // one continuous recording.
        out->channels.resize (audioOutputs.size());
        for (size_t ch = 0; ch < audioOutputs.size(); ++ch)
            out->channels[ch].insert (out->channels[ch].end(), audioOutputs[ch].begin(), audioOutputs[ch].begin() + numFrames);
    }
}

// Takes frames counted from the start of the rendering and converts them for runBlock. Both lists
// must be sorted, because each is walked once with an index that carries over between blocks.
// Events at or after numFrames are not sent.
Audio Lv2Instance::render (int64_t numFrames, const std::vector<NoteEvent>& notes, const std::vector<ParameterChange>& changes)
{
    Audio audio;
    audio.sampleRate = rate;
    audio.channels.assign (audioOutputs.size(), {});
    for (auto& ch : audio.channels)
        ch.reserve (static_cast<size_t> (numFrames));

    size_t nextNote = 0, nextChange = 0;
    std::vector<NoteEvent> blockNotes;
    std::vector<ParameterChange> blockChanges;
    for (int64_t start = 0; start < numFrames; start += maxBlock)
    {
        // The last block may be shorter: 600 frames at a maximum of 256 run as 256, 256 and 88.
        const int frames = static_cast<int> (std::min<int64_t> (maxBlock, numFrames - start));
        blockNotes.clear();
        blockChanges.clear();
        for (; nextNote < notes.size() && notes[nextNote].frame < start + frames; ++nextNote)
        {
            auto e = notes[nextNote];
            // Frame 300 falls in the block starting at 256 and becomes 44. A negative frame is
            // moved to the start of the first block.
            e.frame = std::max<int64_t> (e.frame - start, 0);
            blockNotes.push_back (e);
        }
        for (; nextChange < changes.size() && changes[nextChange].frame < start + frames; ++nextChange)
        {
            auto e = changes[nextChange];
            e.frame = std::max<int64_t> (e.frame - start, 0);
            blockChanges.push_back (e);
        }
        runBlock (frames, blockNotes, blockChanges, &audio);
    }
    return audio;
}

// The plug-in writes this value while running, so read it after a block. -1 means there is no
// latency port, which differs from a reported latency of 0.
float Lv2Instance::reportedLatency() const
{
    for (const auto& port : ports)
        if (port.isLatency)
            return port.controlValue;
    return -1.0f;
}

// The pointer refers into `ports`, so a value written through it reaches the plug-in at its next
// run. Unknown symbols give null.
Lv2Instance::Port* Lv2Instance::findPort (const char* symbol)
{
    for (auto& port : ports)
        if (port.symbol == symbol)
            return &port;
    return nullptr;
}

// lilv calls this for ports while saving. Only control inputs are part of the state; for others a
// null value with size and type 0 tells lilv there is nothing to store. The returned pointer is to
// the live value and stays owned by the host.
const void* Lv2Instance::getPortValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
{
    auto* host = static_cast<Lv2Instance*> (self);
    auto* port = host->findPort (symbol);
    if (port == nullptr || port->kind != Port::Kind::control || ! port->isInput)
    {
        *size = *type = 0;
        return nullptr;
    }
    *size = sizeof (float);
    *type = host->world.urids().map (LV2_ATOM__Float);
    return &port->controlValue;
}

void Lv2Instance::setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
{
    auto* host = static_cast<Lv2Instance*> (self);
    auto* port = host->findPort (symbol);
    // A value of another type or size, or for an unknown symbol, is ignored and the port keeps its
    // current value.
    if (port != nullptr && port->kind == Port::Kind::control && size == sizeof (float) && type == host->world.urids().map (LV2_ATOM__Float))
        std::memcpy (&port->controlValue, value, sizeof (float));
}

// Collects port values through getPortValue and whatever the plug-in stores itself. No folders are
// given for files. The caller owns the result and releases it with lilv_state_free.
LilvState* Lv2Instance::saveState()
{
    return lilv_state_new_from_instance (world.plugin(), instance, world.urids().mapFeatureData(), nullptr, nullptr, nullptr, nullptr, &Lv2Instance::getPortValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
}

// Port values arrive through setPortValue and take effect at the next run; the plug-in's own data
// goes to its state interface. The state remains the caller's.
void Lv2Instance::restoreState (const LilvState* state)
{
    lilv_state_restore (state, instance, &Lv2Instance::setPortValue, this, 0, features.data());
}

// Asks the plug-in to save directly, bypassing lilv, to read back a single string property. The
// result is empty when there is no state interface, or when the key is not stored as a string.
std::string Lv2Instance::savedText (const std::string& key)
{
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    if (state == nullptr || state->save == nullptr)
        return {};

    // Carries the wanted key and the result through the C callback's handle, since a lambda with
    // captures would not convert to a function pointer.
    struct Capture
    {
        LV2_URID key, stringType;
        std::string text;
    } capture{ world.urids().map (key.c_str()), world.urids().map (LV2_ATOM__String), {} };

    const LV2_State_Store_Function store = [] (LV2_State_Handle handle, uint32_t k, const void* value, size_t size, uint32_t type, uint32_t)
    {
        auto* c = static_cast<Capture*> (handle);
        // The stored size normally includes the terminating zero; strnlen leaves it out and never
        // reads past `size`. Other keys are skipped but still answered with success, so the
        // plug-in goes on saving.
        if (k == c->key && type == c->stringType)
            c->text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
        return LV2_STATE_SUCCESS;
    };
    state->save (lilv_instance_get_handle (instance), store, &capture, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    return capture.text;
}
} // namespace ThudmorHostTest
