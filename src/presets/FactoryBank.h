#pragma once

#include <juce_core/juce_core.h>

// The factory presets the plug-in carries inside itself, and putting them in the user's preset
// folder the first time it runs. Message thread (or the host thread that constructs the plug-in)
// only: it writes files.
namespace FactoryBank
{
constexpr const char* folderName = "Factory";

enum class InstallResult
{
    written,        // the bank is now in <root>/Factory
    alreadyPresent, // something named Factory was there; nothing was touched
    failed          // nothing could be written; nothing was left behind
};

// Writes the whole bank into presetRoot/Factory if, and only if, presetRoot is a folder without
// anything named Factory in it. The bank is written into a hidden folder of its own first and
// renamed into place, so a user's file is never overwritten and a failed write leaves no half
// bank behind. A user who deletes single factory presets keeps them deleted; deleting the whole
// Factory folder brings the bank back on the next start.
InstallResult installIfMissing (const juce::File& presetRoot);

int getNumPresets() noexcept;
// Path below the Factory folder, e.g. "Sub/Pure Sine Sub.thudmor".
juce::String getRelativePath (int index);
juce::MemoryBlock getFileData (int index);
} // namespace FactoryBank
