#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

// Preset files (".thudmor" XML with metadata) under the user preset folder, loading them into
// the parameter tree, writing them atomically, and whether the sound was edited since.
class PresetManager : public juce::AudioProcessorValueTreeState::Listener
{
public:
    struct PresetMetadata
    {
        juce::Time created{ 0 };
        juce::Time updated{ 0 };
        juce::String creator{ "User" };
        juce::String style;
        juce::String comments;
    };

    using MigrationFunction = std::function<void (juce::ValueTree&)>;
    using InitPatchFunction = std::function<void (juce::AudioProcessorValueTreeState&)>;

    static constexpr const char* fileExtension = ".thudmor";

    // The order presets list in, for juce::Array::sort: case-insensitive, so "a" and "B/c" list as
    // a user expects, with ties on the exact spelling so the order is total where names differ
    // only in case. The preset menu steps through its folders in the same order.
    struct PathOrder
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            const auto& pathA = a.getFullPathName();
            const auto& pathB = b.getFullPathName();
            const auto ignoringCase = pathA.compareIgnoreCase (pathB);
            return ignoringCase != 0 ? ignoringCase : pathA.compare (pathB);
        }
    };

    PresetManager (juce::AudioProcessorValueTreeState& parameterTree,
                   MigrationFunction migrateState,
                   InitPatchFunction applyInitPatch);
    ~PresetManager() override;

    PresetManager (const PresetManager&) = delete;
    PresetManager& operator= (const PresetManager&) = delete;

    // Work put off until the preset folder is first needed (the processor writes the factory
    // bank there), so that building an instance, as a host's scan or a build step does, writes
    // nothing at all.
    using FirstUseFunction = std::function<void (const juce::File& presetRoot)>;
    void setFirstUseFunction (FirstUseFunction function) { firstUse = std::move (function); }

    // Creates the preset folder and runs the first-use function, once per instance, when called
    // on the message thread (elsewhere, or without a function, it does nothing). The
    // preset list, stepping, random loads and a host state that names a preset call it; so do
    // the preset menu and the top bar once the editor is on screen.
    void prepareForFirstUse();

    juce::Array<juce::File> getPresetFiles();
    bool loadPreset (const juce::File& file);
    bool writePresetFile (const juce::File& file, const juce::XmlElement& state);
    void initPreset();
    void restoreHostState (const juce::ValueTree& presetState);

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // The operations of the preset browser. The ones that load return true on success; the caller
    // then resets the A/B slots and refreshes its display.
    bool canSaveInPlace() const;
    bool saveInPlace();
    bool saveAs (const juce::String& typedName);
    bool deleteCurrentPreset();
    bool changeMetadataText (const juce::String& creator, const juce::String& style, const juce::String& comments);
    bool stepPreset (int step);
    bool loadRandomPreset();

    // The file that saveAs would write for a typed name, or an empty File when the name is refused.
    juce::File getSaveTarget (const juce::String& typedName) const;

    // Null when the file is no existing preset file whose path, read as written ("." and ".."
    // resolved without following links), lies inside the preset root; otherwise that tidy path.
    // A link inside the root counts as inside: the user made it.
    juce::File resolveInsidePresetRoot (const juce::File& file) const;

    static PresetMetadata readMetadata (const juce::ValueTree& tree, const juce::File& file);
    static void addMetadata (juce::ValueTree& tree, const PresetMetadata& metadata);
    static void removeMetadata (juce::ValueTree& tree);
    static bool isEffectActive (const juce::ValueTree& tree, const juce::String& amountParameterID);
    static void setStateParameterValue (juce::ValueTree& tree, const juce::String& parameterID, float value);
    static juce::ValueTree findParameterNode (const juce::ValueTree& tree, const juce::String& parameterID);

    // Keeps only the first direct child for each parameter id (the one findParameterNode reads),
    // in the tree and all its descendants. Trees from files and states go through it before
    // anything reads them: with two nodes for one id the framework would apply another than
    // normalisation reads, and saves would keep both.
    static void removeDuplicateParameterNodes (juce::ValueTree& tree);

    // replaceState that leaves parameters the new state does not mention where they are. The new
    // state becomes the live tree, so pass a copy you no longer need.
    static void replaceParameterState (juce::AudioProcessorValueTreeState& tree, juce::ValueTree newState);

    const juce::File& getPresetRoot() const noexcept { return presetRoot; }
    const juce::File& getCurrentPresetFile() const noexcept { return currentPresetFile; }
    const PresetMetadata& getCurrentMetadata() const noexcept { return currentMetadata; }
    void setCurrentMetadata (const PresetMetadata& metadata) { currentMetadata = metadata; }

    bool isDirty() const noexcept { return dirty.load(); }
    void setDirty (bool shouldBeDirty) noexcept { dirty.store (shouldBeDirty); }
    bool isDirtyTrackingSuppressed() const noexcept { return suppressDirtyTracking.load(); }
    void setDirtyTrackingSuppressed (bool shouldSuppress) noexcept { suppressDirtyTracking.store (shouldSuppress); }

    // Keeps the dirty flag as it was across parameter changes that are not edits (A/B switches).
    class ScopedDirtyStateKeeper
    {
    public:
        explicit ScopedDirtyStateKeeper (PresetManager& managerToKeep);
        ~ScopedDirtyStateKeeper();

        ScopedDirtyStateKeeper (const ScopedDirtyStateKeeper&) = delete;
        ScopedDirtyStateKeeper& operator= (const ScopedDirtyStateKeeper&) = delete;

    private:
        PresetManager& manager;
        const bool wasDirty;
        const bool wasSuppressed;
    };

private:
    void putParametersInLayoutOrder (juce::ValueTree& tree) const;
    bool loadPresetAtListIndex (const juce::Array<juce::File>& files, int index);
    int findCurrentPresetInList (const juce::Array<juce::File>& files) const;

    juce::AudioProcessorValueTreeState& parameterTree;
    MigrationFunction migrateState;
    InitPatchFunction applyInitPatch;
    FirstUseFunction firstUse;
    bool preparedForUse = false; // message thread only
    juce::File presetRoot;
    juce::File currentPresetFile;
    PresetMetadata currentMetadata;
    juce::StringArray parameterIds;
    std::atomic<bool> dirty{ false };
    // Atomic although only the message thread writes it: host automation reads it on the audio thread.
    std::atomic<bool> suppressDirtyTracking{ false };
};
