/*
 * Works out, per platform, the folder for user presets and the first documentation folder that
 * exists. On Linux and BSD both build on the XDG environment variables, with the standard's
 * fallbacks when those are unset or unusable. The documentation search collects candidates in
 * order of preference and only then looks at the disk, so the order of the add calls decides which
 * folder wins.
 */
#include "PresetLocations.h"

namespace
{
#if JUCE_LINUX || JUCE_BSD
juce::File getXdgDataHome()
{
    // Relative values are invalid for XDG variables and are ignored.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    // An unset variable reads as empty text, which is not an absolute path either, so it also ends
    // at the fallback below.
    if (juce::File::isAbsolutePath (fromEnvironment))
        return juce::File (fromEnvironment);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
}

juce::Array<juce::File> getXdgDataDirs()
{
    auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {});

    if (fromEnvironment.trim().isEmpty())
        fromEnvironment = "/usr/local/share:/usr/share";

    juce::Array<juce::File> folders;

    // The order of the list is its priority and is kept: "/opt/share:data:/usr/share" gives
    // /opt/share and then /usr/share, with the relative entry dropped.
    for (const auto& entry : juce::StringArray::fromTokens (fromEnvironment, ":", {}))
        if (juce::File::isAbsolutePath (entry))
            folders.add (juce::File (entry));

    return folders;
}
#endif

juce::File firstExistingFolder (const juce::Array<juce::File>& candidates)
{
    for (const auto& folder : candidates)
        if (folder.isDirectory())
            return folder;

    return {};
}
} // namespace

namespace PresetLocations
{
juce::File getUserPresetRoot()
{
#if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Audio/Presets/Thudmor");
#elif JUCE_WINDOWS
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Thudmor").getChildFile ("Presets");
#else
    return getXdgDataHome().getChildFile ("Thudmor/Presets");
#endif
}

juce::File findDocumentationFolder()
{
    juce::Array<juce::File> candidates;

#if JUCE_MAC
    candidates.add (juce::File ("/Library/Thudmor/Documentation"));
    candidates.add (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Thudmor/Documentation"));
#elif JUCE_WINDOWS
    candidates.add (juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory).getChildFile ("Thudmor").getChildFile ("Documentation"));
    candidates.add (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Thudmor").getChildFile ("Documentation"));
#else
    // System-wide first, then the user's own; last the share folder beside the lib or bin folder
    // this plug-in was installed into, for a prefix that is not among the system's data folders.
    for (const auto& dataDir : getXdgDataDirs())
        candidates.add (dataDir.getChildFile ("Thudmor/Documentation"));

    candidates.add (getXdgDataHome().getChildFile ("Thudmor/Documentation"));

    // Climbs from the plug-in's binary until a folder is its own parent, which is true only at the
    // file system root. A binary at /opt/x/lib/vst3/a.so passes vst3, stops at lib and adds
    // /opt/x/share/Thudmor/Documentation. The nearest match ends the search.
    for (auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
         folder.getParentDirectory() != folder;
         folder = folder.getParentDirectory())
    {
        const auto name = folder.getFileName();
        if (name == "lib" || name == "lib64" || name == "bin")
        {
            candidates.add (folder.getSiblingFile ("share").getChildFile ("Thudmor/Documentation"));
            break;
        }
    }
#endif

    return firstExistingFolder (candidates);
}
} // namespace PresetLocations
