/*
 * Installs the embedded preset bank into a user's preset folder and gives index-based access to
 * the same embedded entries. Installation goes through a staging folder: the whole bank is written
 * there and then renamed to its final name, so the final name appears with a complete bank or not
 * at all. The three accessors read the compiled-in table directly and do not depend on an
 * installation having happened.
 */
#include "FactoryBank.h"

#include "FactoryBankData.h"

#if JUCE_LINUX
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#endif

namespace
{
bool writeAll (const juce::File& folder)
{
    // Entries may sit in subfolders, so each one's parent is created first. The first failure ends
    // the loop, and the caller then deletes the partly filled folder.
    for (int i = 0; i < FactoryBankData::numEntries; ++i)
    {
        const auto& entry = FactoryBankData::entries[i];
        const auto target = folder.getChildFile (entry.relativePath);

        if (target.getParentDirectory().createDirectory().failed() || ! target.replaceWithData (entry.data, static_cast<size_t> (entry.size)))
            return false;
    }

    return true;
}

// Renames the finished folder into place unless something of that name appeared meanwhile; a
// plain rename would replace an empty folder a user just made.
bool moveIntoPlaceWithoutReplacing (const juce::File& from, const juce::File& to)
{
#if JUCE_LINUX
    if (::renameat2 (AT_FDCWD, from.getFullPathName().toRawUTF8(), AT_FDCWD, to.getFullPathName().toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;

    // Only file systems that cannot promise "no replace" fall through to the check below.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif

    // A link whose target is gone does not count as existing, so links are tested separately.
    if (to.exists() || to.isSymbolicLink())
        return false;

    return from.moveFileTo (to);
}
} // namespace

namespace FactoryBank
{
InstallResult installIfMissing (const juce::File& presetRoot)
{
    if (! presetRoot.isDirectory())
        return InstallResult::failed;

    const auto factory = presetRoot.getChildFile (folderName);

    if (factory.exists() || factory.isSymbolicLink())
        return InstallResult::alreadyPresent;

    // If a folder of this name is left from an interrupted run, a numbered name is chosen, so old
    // contents never mix into the new bank.
    const auto staging = presetRoot.getNonexistentChildFile (".Factory-incomplete", {}, false);

    if (staging.createDirectory().failed())
        return InstallResult::failed;

    if (writeAll (staging) && moveIntoPlaceWithoutReplacing (staging, factory))
        return InstallResult::written;

    staging.deleteRecursively();
    // The move also fails when the folder appeared during the write; that case is reported as
    // present.
    return factory.exists() ? InstallResult::alreadyPresent : InstallResult::failed;
}

int getNumPresets() noexcept
{
    return FactoryBankData::numEntries;
}

juce::String getRelativePath (int index)
{
    if (index < 0 || index >= FactoryBankData::numEntries)
        return {};

    return juce::String::fromUTF8 (FactoryBankData::entries[index].relativePath);
}

juce::MemoryBlock getFileData (int index)
{
    if (index < 0 || index >= FactoryBankData::numEntries)
        return {};

    const auto& entry = FactoryBankData::entries[index];
    return { entry.data, static_cast<size_t> (entry.size) };
}
} // namespace FactoryBank
