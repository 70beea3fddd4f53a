#pragma once

// What both fuzz targets share: one processor in a private home that holds the factory bank, and
// a cheap picture of everything a refused input must leave as it was.

#include "presets/PresetManager.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace FuzzSupport
{
struct Instance
{
    Instance()
    {
        // Keep every write away from the real home, on a memory file system where there is one.
        const juce::File shm ("/dev/shm");
        home = (shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory))
                   .getNonexistentChildFile ("thudmor-fuzz-home", {}, false);
        home.createDirectory();
        // libFuzzer ends with exit(): the folder goes then, not with this never-destroyed object.
        static std::string homeToRemove;
        homeToRemove = home.getFullPathName().toStdString();
        std::atexit ([]
                     { std::error_code ignored;
                       std::filesystem::remove_all (homeToRemove, ignored); });
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DATA_DIRS", home.getChildFile ("system-share").getFullPathName().toRawUTF8(), 1);

        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        processor = std::make_unique<ThudmorAudioProcessor>();
        // States name presets of the bank; they must be there to be adopted (as on first use).
        processor->getPresetManager().prepareForFirstUse();
    }

    juce::File home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    std::unique_ptr<ThudmorAudioProcessor> processor;
};

// Built on first use and never destroyed: libFuzzer may exit from anywhere.
inline Instance& instance()
{
    static auto* const shared = new Instance();
    return *shared;
}

[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "thudmor fuzz check failed: %s\n", what);
    std::abort();
}

struct Picture
{
    explicit Picture (ThudmorAudioProcessor& processor)
        : slot (processor.getHostState().getActiveABSlot()),
          slotBInitialised (processor.getHostState().isABSlotBInitialized()),
          slotA (processor.getHostState().getABSlotState (HostState::ABSlot::A).createCopy()),
          slotB (processor.getHostState().getABSlotState (HostState::ABSlot::B).createCopy()),
          presetFile (processor.getPresetManager().getCurrentPresetFile()),
          dirty (processor.getPresetManager().isDirty())
    {
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
    }

    bool operator== (const Picture& other) const
    {
        return values == other.values && slot == other.slot && slotBInitialised == other.slotBInitialised && slotA.isEquivalentTo (other.slotA) && slotB.isEquivalentTo (other.slotB) && presetFile == other.presetFile && dirty == other.dirty;
    }

    std::vector<float> values;
    HostState::ABSlot slot;
    bool slotBInitialised;
    juce::ValueTree slotA, slotB;
    juce::File presetFile;
    bool dirty;
};

// After an accepted input: every parameter is inside its range, and the state the plug-in now
// saves reads back and saves the same again (so nothing accepted changes on save and reopen).
inline void checkAccepted (ThudmorAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();

        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            fail ("a parameter left its range");
    }

    juce::MemoryBlock saved, savedAgain;
    processor.getStateInformation (saved);

    if (! processor.getHostState().restoreStateInformation (saved.getData(), static_cast<int> (saved.getSize())))
        fail ("the plug-in refused the state it saved");

    processor.getStateInformation (savedAgain);

    if (saved != savedAgain)
        fail ("a saved state changed on restore and save");
}
} // namespace FuzzSupport
