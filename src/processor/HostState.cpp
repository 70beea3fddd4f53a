/*
 * Gathers the live parameters, the two comparison snapshots and the current preset's location into
 * one binary blob, and takes such a blob apart again. The live parameters are the working copy of
 * the active slot, so that slot's stored snapshot goes stale with each edit until it is captured;
 * saving and switching therefore capture first. Restoring cleans the tree (duplicates, then old
 * IDs) before it replaces the live parameters, fills the slots and passes the preset part to the
 * preset manager.
 */
#include "HostState.h"

#include "presets/PresetManager.h"

#include "presets/StoredTreeReader.h"

// The state the host stores with its project: the live parameters, both A/B snapshots and the
// current preset, as a "THUDMOR_STATE" tree in the framework's XML-in-binary wrapping.

namespace
{
const juce::Identifier stateType ("THUDMOR_STATE");
const juce::Identifier parametersType ("PARAMETERS");
const juce::Identifier slotAType ("AB_SLOT_A");
const juce::Identifier slotBType ("AB_SLOT_B");
const juce::Identifier presetStateType ("PRESET_STATE");
const juce::Identifier activeSlotProperty ("activeABSlot");
const juce::Identifier slotBInitialisedProperty ("bInitialized");
const juce::Identifier relativePathProperty ("relativePath");
const juce::Identifier absolutePathProperty ("absolutePath");
const juce::Identifier dirtyProperty ("dirty");
const juce::Identifier idProperty ("id");

// An invalid snapshot gives an empty container, which reads back as an invalid slot. The copy is
// needed because a tree node can have one parent at a time, and the slot's own tree must stay free
// of one.
juce::ValueTree createSnapshotContainer (const juce::Identifier& containerType, const juce::ValueTree& snapshot)
{
    juce::ValueTree container (containerType);

    if (snapshot.isValid())
        container.appendChild (snapshot.createCopy(), nullptr);

    return container;
}

// Looks at direct children only, so a slot's parameters, one level deeper, are not mistaken for
// the live ones.
juce::ValueTree getFirstParametersChild (const juce::ValueTree& tree)
{
    return tree.getChildWithName (parametersType);
}

// The result is a handle to the node inside the tree, not a copy, so what the caller sets on it
// changes the tree.
juce::ValueTree findParameterNode (const juce::ValueTree& tree, const juce::String& parameterId)
{
    for (const auto& child : tree)
        if (child.getProperty (idProperty).toString() == parameterId)
            return child;

    return {};
}

// With "edge" at 0.3 and "filter_reso" at 0.6 in one tree, the 0.3 node is removed and 0.6 stays;
// with "edge" alone, its node is renamed and keeps 0.3.
void migrateParameterId (juce::ValueTree& tree, const juce::String& oldId, const juce::String& newId)
{
    auto oldNode = findParameterNode (tree, oldId);

    if (! oldNode.isValid())
        return;

    // The current ID wins; the legacy value is only a fallback.
    if (findParameterNode (tree, newId).isValid())
        tree.removeChild (oldNode, nullptr);
    else
        oldNode.setProperty (idProperty, newId, nullptr);
}

juce::ValueTree copyOfSlotSnapshot (const juce::ValueTree& root, const juce::Identifier& containerType)
{
    const auto snapshot = getFirstParametersChild (root.getChildWithName (containerType));
    return snapshot.isValid() ? snapshot.createCopy() : juce::ValueTree();
}
} // namespace

HostState::HostState (juce::AudioProcessorValueTreeState& parametersToUse, PresetManager& presetManagerToUse)
    : parameters (parametersToUse), presetManager (presetManagerToUse)
{
}

void HostState::migrateLegacyParameterIds (juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    migrateParameterId (tree, "darkness", "filter_cutoff");
    // Two old names lead to the same new one, so their order decides: if both are present without
    // "filter_reso", "edge" takes the name and the next call removes "filter_resonance".
    migrateParameterId (tree, "edge", "filter_reso");
    migrateParameterId (tree, "filter_resonance", "filter_reso");

    for (auto child : tree)
        migrateLegacyParameterIds (child);
}

juce::ValueTree HostState::createPresetStateTree()
{
    juce::ValueTree presetState (presetStateType);
    const auto& currentFile = presetManager.getCurrentPresetFile();

    // Without a current file the node goes out bare, with neither paths nor metadata.
    if (currentFile.getFullPathName().isEmpty())
        return presetState;

    // Forward slashes keep the stored relative path the same on each platform; "./Bass/Deep.xml"
    // is then cut to "Bass/Deep.xml".
    auto relativePath = currentFile.getRelativePathFrom (presetManager.getPresetRoot()).replaceCharacter ('\\', '/');

    if (relativePath.startsWith ("./"))
        relativePath = relativePath.substring (2);

    presetState.setProperty (relativePathProperty, relativePath, nullptr);
    presetState.setProperty (absolutePathProperty, currentFile.getFullPathName(), nullptr);
    presetState.setProperty (dirtyProperty, presetManager.isDirty(), nullptr);
    PresetManager::addMetadata (presetState, presetManager.getCurrentMetadata());
    return presetState;
}

void HostState::getStateInformation (juce::MemoryBlock& destData)
{
    // Has to come before the tree is built, or the active slot would be saved without the edits
    // made since the last capture.
    captureActiveABSlot();

    juce::ValueTree root (stateType);
    root.setProperty (activeSlotProperty, activeSlot == ABSlot::B ? "B" : "A", nullptr);
    root.setProperty (slotBInitialisedProperty, abSlotBInitialized, nullptr);
    root.appendChild (parameters.copyState(), nullptr);
    root.appendChild (createSnapshotContainer (slotAType, abSlotA), nullptr);
    root.appendChild (createSnapshotContainer (slotBType, abSlotB), nullptr);
    root.appendChild (createPresetStateTree(), nullptr);

    if (const auto xml = root.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

bool HostState::restoreStateInformation (const void* data, int sizeInBytes)
{
    // Only a whole document of the format gets past this point; anything else leaves the state as it was.
    auto root = StoredTreeReader::readHostStateBlob (data, sizeInBytes);

    if (! root.isValid())
        return false;

    // First, so that migration and everything after it see one node per parameter.
    PresetManager::removeDuplicateParameterNodes (root);
    // Walks the whole root, so the parameters inside the slot containers are renamed along with
    // the live ones.
    migrateLegacyParameterIds (root);

    if (! root.hasType (stateType))
    {
        // A bare parameter tree from an older version.
        PresetManager::replaceParameterState (parameters, root);
        // A bare tree says nothing about a preset or slots: the preset manager gets an invalid
        // tree, A takes the parameters just loaded and B counts as unused.
        presetManager.restoreHostState ({});
        activeSlot = ABSlot::A;
        abSlotA = parameters.copyState();
        abSlotB = {};
        abSlotBInitialized = false;
        return true;
    }

    const auto live = getFirstParametersChild (root);

    if (live.isValid())
    {
        // Hands over a copy so that the original stays untouched as the fallback for an absent
        // slot below.
        auto liveCopy = live.createCopy();
        migrateLegacyParameterIds (liveCopy);
        PresetManager::replaceParameterState (parameters, liveCopy);
    }

    abSlotA = copyOfSlotSnapshot (root, slotAType);
    abSlotB = copyOfSlotSnapshot (root, slotBType);
    migrateLegacyParameterIds (abSlotA);
    migrateLegacyParameterIds (abSlotB);

    // Where the flag is absent, the presence of a B snapshot stands in for it.
    abSlotBInitialized = root.hasProperty (slotBInitialisedProperty)
                             ? static_cast<bool> (root.getProperty (slotBInitialisedProperty))
                             : abSlotB.isValid();

    // The last fallback, the current parameters, is read after the replacement above, so it
    // reflects the restored sound if there was one.
    if (! abSlotA.isValid())
        abSlotA = live.isValid() ? live.createCopy() : parameters.copyState();

    activeSlot = root.getProperty (activeSlotProperty, "A").toString() == "B" ? ABSlot::B : ABSlot::A;

    // An active B counts as filled whatever the flag said, so a later switch does not overwrite it
    // with a copy of A.
    if (activeSlot == ABSlot::B)
    {
        if (! abSlotB.isValid() && live.isValid())
            abSlotB = live.createCopy();

        abSlotBInitialized = true;
    }

    presetManager.restoreHostState (root.getChildWithName (presetStateType));
    return true;
}

void HostState::captureActiveABSlot()
{
    const auto state = parameters.copyState();

    if (! state.isValid())
        return;

    if (activeSlot == ABSlot::A)
    {
        abSlotA = state.createCopy();
    }
    else
    {
        abSlotB = state.createCopy();
        abSlotBInitialized = true;
    }
}

void HostState::switchToABSlot (ABSlot target)
{
    if (target == activeSlot)
        return;

    // Must run while activeSlot still names the slot being left, since that is where the capture
    // writes.
    captureActiveABSlot();

    // On the first visit B starts as a copy of A, captured a moment ago, so the sound does not
    // change until something is edited.
    if (target == ABSlot::B && ! abSlotBInitialized)
    {
        abSlotB = abSlotA.isValid() ? abSlotA.createCopy() : parameters.copyState();
        abSlotBInitialized = true;
    }

    const auto& source = target == ABSlot::A ? abSlotA : abSlotB;

    if (source.isValid())
    {
        // Migration edits the tree it is given, so it works on a copy and the stored snapshot
        // stays as it was.
        auto copy = source.createCopy();
        migrateLegacyParameterIds (copy);
        PresetManager::replaceParameterState (parameters, copy);
    }

    activeSlot = target;
}

void HostState::resetABSlotsToCurrentState()
{
    const auto state = parameters.copyState();

    if (! state.isValid())
        return;

    abSlotA = state.createCopy();
    abSlotB = state.createCopy();
    abSlotBInitialized = true;
    activeSlot = ABSlot::A;
}

void HostState::copyActiveABSlotToOther()
{
    const auto state = parameters.copyState();

    if (! state.isValid())
        return;

    // Writes both slots rather than just the other one, which also refreshes the active slot's
    // stale snapshot; the active slot itself does not change.
    abSlotA = state.createCopy();
    abSlotB = state.createCopy();
    abSlotBInitialized = true;
}
