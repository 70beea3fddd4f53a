#pragma once

// A small LV2 host on lilv: loads one plug-in bundle, offers URID map/unmap, options and bounded
// block length, runs blocks with MIDI and patch:Set events at exact frames, and saves and
// restores state through lilv.

#include "HostTestSupport.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ThudmorHostTest
{
class UridMap
{
public:
    UridMap();
    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map* mapFeatureData() { return &mapData; }
    LV2_URID_Unmap* unmapFeatureData() { return &unmapData; }

private:
    std::vector<std::string> uris; // urid n is uris[n - 1]
    std::unordered_map<std::string, LV2_URID> ids;
    LV2_URID_Map mapData{};
    LV2_URID_Unmap unmapData{};
};

/** A parameter change sent to the plug-in as a patch:Set message (plain value). */
struct ParameterChange
{
    int64_t frame = 0;
    std::string id;
    float value = 0.0f;
};

class Lv2World
{
public:
    /** Loads only the bundle in `bundleFolder` (every bundle on the LV2 path when it is empty)
        and finds the plug-in by `pluginUri`. */
    Lv2World (const std::string& bundleFolder, const std::string& pluginUri);
    ~Lv2World();
    Lv2World (const Lv2World&) = delete;
    Lv2World& operator= (const Lv2World&) = delete;

    const LilvPlugin* plugin() const { return pluginPtr; }
    LilvWorld* world() const { return worldPtr; }
    UridMap& urids() { return uridMap; }
    const std::string& uri() const { return pluginUriText; }

private:
    LilvWorld* worldPtr = nullptr;
    const LilvPlugin* pluginPtr = nullptr;
    UridMap uridMap;
    std::string pluginUriText;
};

class Lv2Instance
{
public:
    /** Instantiates and activates; check `isValid()`. `blockLength` is the bounded maximum. */
    Lv2Instance (Lv2World& world, double sampleRate, int blockLength);
    ~Lv2Instance();
    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

    bool isValid() const { return instance != nullptr; }
    const std::string& problem() const { return problemText; }
    int numAudioOutputs() const { return static_cast<int> (audioOutputs.size()); }
    int blockLength() const { return maxBlock; }

    /** Renders `numFrames` in blocks of the bounded length; events and changes sorted by frame. */
    Audio render (int64_t numFrames, const std::vector<NoteEvent>& notes, const std::vector<ParameterChange>& changes = {});

    /** Runs one block and appends it to `out`; frames of the events are relative to the block. */
    void runBlock (int numFrames, const std::vector<NoteEvent>& notes, const std::vector<ParameterChange>& changes, Audio* out);

    /** Heap allocations (malloc family and operator new) made inside the last block's run(). */
    int64_t heapCallsInLastRun() const { return lastRunHeapCalls; }

    /** The latency the plug-in reported on its latency port after the last block (-1 without). */
    float reportedLatency() const;

    /** The plug-in's state through lilv; the caller frees it with lilv_state_free. */
    LilvState* saveState();
    void restoreState (const LilvState* state);

    /** The text the plug-in stores under `key` when its state is saved ("" if none). */
    std::string savedText (const std::string& key);

private:
    struct Port
    {
        uint32_t index = 0;
        bool isInput = false;
        enum class Kind
        {
            audio,
            control,
            atom,
            other
        } kind = Kind::other;
        float controlValue = 0.0f;
        std::string symbol;
        bool isLatency = false;
    };

    static const void* getPortValue (const char* symbol, void* self, uint32_t* size, uint32_t* type);
    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);
    Port* findPort (const char* symbol);
    void writeInputSequence (int numFrames, const std::vector<NoteEvent>& notes, const std::vector<ParameterChange>& changes);

    // Mapped once: a host maps its URIs when it loads a plug-in, not in every block it runs, and
    // the bench counts the time of each block.
    LV2_Atom_Forge forge{};
    LV2_URID midiType = 0, patchSet = 0, patchProperty = 0, patchValue = 0, chunkType = 0;

    Lv2World& world;
    double rate;
    int maxBlock;
    std::string problemText;

    int32_t optionMinBlockLength = 1; // the last block of a render may be shorter
    int32_t optionBlockLength = 0;
    int32_t optionSequenceSize = 0;
    float optionSampleRate = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;

    std::vector<Port> ports;
    std::vector<std::vector<float>> audioOutputs;
    std::vector<std::vector<float>> audioInputs;
    std::vector<uint64_t> inputSequence; // 8-byte aligned atom storage
    std::vector<uint64_t> outputSequence;
    LilvInstance* instance = nullptr;
    bool active = false;
    int64_t lastRunHeapCalls = 0;
};
} // namespace ThudmorHostTest
