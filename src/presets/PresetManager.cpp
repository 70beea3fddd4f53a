/*
 * Moves presets between XML files, the live parameter tree and the host's saved state, and tracks
 * which file is current and whether the parameters have been edited since. Loading runs one way:
 * the file becomes a tree, metadata is split off, the tree is migrated and cleaned, and
 * replaceParameterState hands it to the framework. Saving copies the live state, adds
 * currentMetadata and swaps a finished temporary file into place. Saving in place, deleting and
 * restoring from a host pass through resolveInsidePresetRoot, which accepts only existing preset
 * files spelled below presetRoot. Code that sets parameters itself holds a suppression guard,
 * because parameterChanged would otherwise mark the preset as edited.
 */
#include "PresetManager.h"

#include "PresetLocations.h"
#include "StoredTreeReader.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>

namespace
{
const juce::Identifier metadataType ("METADATA");
const juce::Identifier presetStateType ("PRESET_STATE");
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
const juce::Identifier createdProperty ("created");
const juce::Identifier updatedProperty ("updated");
const juce::Identifier creatorProperty ("creator");
const juce::Identifier styleProperty ("style");
const juce::Identifier commentsProperty ("comments");
const juce::Identifier relativePathProperty ("relativePath");
const juce::Identifier absolutePathProperty ("absolutePath");
const juce::Identifier dirtyProperty ("dirty");

// An amount must be strictly above this to count as active: a stored 0.0001 is off, 0.0002 is on.
constexpr float effectActiveThreshold = 0.0001f;

// A parameter value read from a file or state: the framework's own number parser overflows a
// signed int on a long exponent, so text is read here, locale-free and whole; nothing for
// anything that is not a finite number.
std::optional<double> readFiniteValue (const juce::var& value)
{
    if (! value.isString())
    {
        const auto number = static_cast<double> (value);
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }

    // begin and end point into this string, so it has to live until the parse is done.
    const auto text = value.toString().trim().toStdString();
    const auto* begin = text.data();
    const auto* end = begin + text.size();

    // std::from_chars does not accept a leading plus sign, so "+0.5" is read from the "0".
    if (begin != end && *begin == '+')
        ++begin;

    double number = 0.0;
    const auto [stop, error] = std::from_chars (begin, end, number);

    // Each test refuses a different input: "1e999" sets the error, "12abc" stops before the end,
    // and "inf" or "nan" parse without error but are not finite.
    if (error != std::errc() || stop == begin || stop != end || ! std::isfinite (number))
        return std::nullopt;

    return number;
}

// Windows paths go over as wide characters, because a narrow string would be read in the system
// code page and could lose letters. toString makes the same trip back.
std::filesystem::path toPath (const juce::File& file)
{
#if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
    return std::filesystem::path (file.getFullPathName().toStdString());
#endif
}

juce::String toString (const std::filesystem::path& path)
{
#if JUCE_WINDOWS
    return juce::String (path.wstring().c_str());
#else
    return juce::String (juce::CharPointer_UTF8 (path.string().c_str()));
#endif
}

// Where a file sits below the root by its spelling alone: "." and ".." are resolved as written and
// links are not followed, because a link inside the root was put there by the user. Nothing when
// the spelling leaves the root or names the root itself.
std::optional<juce::String> relativePathInside (const juce::File& root, const juce::File& file)
{
    if (root == juce::File() || file == juce::File())
        return std::nullopt;

    // Both sides are normalised first, so with root /a/P the file /a/P/x/../b gives "b", while
    // /a/Q/b gives "../Q/b" and is refused below.
    const auto relative = toPath (file).lexically_normal().lexically_relative (toPath (root).lexically_normal());

    // An empty result means the two paths share no common base, such as different drives. Only the
    // whole first component is compared with "..", so a folder named "..old" still counts as
    // inside.
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        return std::nullopt;

    return toString (relative);
}

// Keeps parameter callbacks from marking the preset as edited for the length of a scope. It puts
// back the earlier setting rather than false, so guards can nest without an inner one switching
// tracking on too soon. The dirty flag itself is left to the code in the scope.
class ScopedDirtySuppression
{
public:
    explicit ScopedDirtySuppression (PresetManager& managerToSuppress)
        : manager (managerToSuppress), wasSuppressed (managerToSuppress.isDirtyTrackingSuppressed())
    {
        manager.setDirtyTrackingSuppressed (true);
    }

    ~ScopedDirtySuppression() { manager.setDirtyTrackingSuppressed (wasSuppressed); }

    ScopedDirtySuppression (const ScopedDirtySuppression&) = delete;
    ScopedDirtySuppression& operator= (const ScopedDirtySuppression&) = delete;

private:
    PresetManager& manager;
    const bool wasSuppressed;
};

// Follows the file system's own rule on case, so a preset with a capitalised extension is accepted
// only where names ignore case.
bool hasPresetExtension (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    return juce::File::areFileNamesCaseSensitive() ? extension == PresetManager::fileExtension
                                                   : extension.equalsIgnoreCase (PresetManager::fileExtension);
}

juce::Time parseIsoTime (const juce::String& text, juce::Time fallback)
{
    if (text.isEmpty())
        return fallback;

    const auto parsed = juce::Time::fromISO8601 (text);
    // Text that cannot be parsed yields time zero, so anything not after 1970 is taken as
    // unreadable and the fallback stands.
    return parsed.toMilliseconds() > 0 ? parsed : fallback;
}
} // namespace

//==============================================================================
PresetManager::ScopedDirtyStateKeeper::ScopedDirtyStateKeeper (PresetManager& managerToKeep)
    : manager (managerToKeep),
      wasDirty (managerToKeep.isDirty()),
      wasSuppressed (managerToKeep.isDirtyTrackingSuppressed())
{
    // Unlike ScopedDirtySuppression, this guard also remembers the dirty flag, so whatever the
    // scope does to it is undone at the end.
    manager.setDirtyTrackingSuppressed (true);
}

PresetManager::ScopedDirtyStateKeeper::~ScopedDirtyStateKeeper()
{
    // The flag is put back while tracking is still in the suppressed state, and only then does the
    // earlier tracking setting return.
    manager.setDirty (wasDirty);
    manager.setDirtyTrackingSuppressed (wasSuppressed);
}

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree,
                              MigrationFunction migration,
                              InitPatchFunction initPatch)
    : parameterTree (tree),
      migrateState (std::move (migration)),
      applyInitPatch (std::move (initPatch)),
      presetRoot (PresetLocations::getUserPresetRoot())
{
    // The IDs are collected in the processor's own parameter order, which
    // putParametersInLayoutOrder later uses as the order of nodes in saved files. Parameters
    // without an ID are left out.
    for (auto* parameter : parameterTree.processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            parameterIds.add (withId->paramID);

    for (const auto& id : parameterIds)
        parameterTree.addParameterListener (id, this);
}

PresetManager::~PresetManager()
{
    // The tree keeps plain pointers to its listeners, so this object must unregister before it
    // goes, and the tree must outlive it.
    for (const auto& id : parameterIds)
        parameterTree.removeParameterListener (id, this);
}

//==============================================================================
void PresetManager::prepareForFirstUse()
{
    // With no callback set the call returns without marking itself done, so one that is set later
    // still gets its turn.
    if (preparedForUse || ! firstUse)
        return;

    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // Away from the message thread nothing is marked either; the next call on the message thread
    // does the work.
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
        return;

    // Set before the callback runs, so a callback that lists the presets does not start the
    // preparation again.
    preparedForUse = true;
    presetRoot.createDirectory();
    firstUse (presetRoot);
}

juce::Array<juce::File> PresetManager::getPresetFiles()
{
    prepareForFirstUse();

    auto files = presetRoot.findChildFiles (juce::File::findFiles,
                                            true,
                                            juce::String ("*") + fileExtension,
                                            juce::File::FollowSymlinks::noCycles);
    PathOrder order;

    // The directory scan promises no order, and stepPreset relies on list positions meaning the
    // same from one call to the next.
    files.sort (order);
    return files;
}

bool PresetManager::loadPreset (const juce::File& file)
{
    auto tree = StoredTreeReader::readPresetFile (file);

    // Up to here no member has changed, so an unreadable file leaves the current preset and its
    // sound as they were.
    if (! tree.isValid())
        return false;

    removeDuplicateParameterNodes (tree);
    // Metadata has to be read before the next line strips it. It is stripped so that the live
    // parameter tree never carries the file's METADATA node.
    currentMetadata = readMetadata (tree, file);
    removeMetadata (tree);

    if (migrateState)
        migrateState (tree);

    // A missing or unreadable amount also counts as inactive. The values must be written out here,
    // because replaceParameterState keeps the live value of a parameter the tree lacks, and the
    // delay of the previous preset would carry over. The reverb below is handled the same way.
    if (! isEffectActive (tree, "delay_amount"))
    {
        setStateParameterValue (tree, "delay_type", 0.0f);
        setStateParameterValue (tree, "delay_tempo", 1.0f);
        setStateParameterValue (tree, "delay_feedback", 35.0f);
        setStateParameterValue (tree, "delay_amount", 0.0f);
    }

    if (! isEffectActive (tree, "reverb_amount"))
    {
        setStateParameterValue (tree, "reverb_type", 0.0f);
        setStateParameterValue (tree, "reverb_space", 0.0f);
        setStateParameterValue (tree, "reverb_damp", 0.0f);
        setStateParameterValue (tree, "reverb_amount", 0.0f);
    }

    // Has to be in place before the state is replaced, since the parameter callbacks this sets off
    // would mark the fresh preset as edited.
    const ScopedDirtySuppression noEdits (*this);
    replaceParameterState (parameterTree, tree);
    // The file may lie outside the preset folder. Saving in place and deleting check that for
    // themselves through resolveInsidePresetRoot.
    currentPresetFile = file;
    dirty = false;
    return true;
}

// Writes the given state together with currentMetadata, so callers must have updated that member
// first. The current file and the dirty flag change only after the target has been replaced.
bool PresetManager::writePresetFile (const juce::File& file, const juce::XmlElement& state)
{
    if (file == juce::File() || file.getParentDirectory().createDirectory().failed())
        return false;

    std::unique_ptr<juce::XmlElement> xml;
    auto tree = juce::ValueTree::fromXml (state);

    if (tree.isValid())
    {
        // Ordering comes first, so the METADATA node appended next ends up as the last child.
        putParametersInLayoutOrder (tree);
        addMetadata (tree, currentMetadata);
        xml = tree.createXml();
    }
    else
    {
        // XML that does not convert to a tree is written as it came, without reordering or
        // metadata.
        xml = std::make_unique<juce::XmlElement> (state);
    }

    if (xml == nullptr)
        return false;

    // Write beside the target and move over it, so a failure never leaves a half-written preset.
    const juce::TemporaryFile temporary (file);
    juce::int64 bytesToWrite = 0;

    {
        // The inner scope closes the stream before the size is compared and the file moved; an
        // open handle could block the move on Windows.
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        xml->writeTo (out, juce::XmlElement::TextFormat());
        out.flush();

        if (out.getStatus().failed())
            return false;

        // The position counts the bytes handed to the stream, which the size on disk must match
        // once the stream is closed.
        bytesToWrite = out.getPosition();
    }

    // The stream reports no error for a short write (disk full, file size limit): a cut-off
    // preset must never replace the good one.
    if (temporary.getFile().getSize() != bytesToWrite)
        return false;

    if (! temporary.overwriteTargetFileWithTemporary())
        return false;

    currentPresetFile = file;
    dirty = false;
    return true;
}

void PresetManager::initPreset()
{
    const ScopedDirtySuppression noEdits (*this);

    if (applyInitPatch)
        applyInitPatch (parameterTree);

    currentPresetFile = juce::File();
    currentMetadata = PresetMetadata();
    dirty = false;
}

void PresetManager::restoreHostState (const juce::ValueTree& presetState)
{
    // Cleared first, so every early return below leaves no current preset rather than the one from
    // before the restore. Parameter values are not touched here.
    currentPresetFile = juce::File();
    currentMetadata = PresetMetadata();
    dirty = false;

    if (! presetState.isValid() || ! presetState.hasType (presetStateType))
        return;

    const auto relativePath = presetState.getProperty (relativePathProperty).toString();
    const auto absolutePath = presetState.getProperty (absolutePathProperty).toString();

    // The state may name a factory preset of a bank not yet written.
    if (relativePath.isNotEmpty() || absolutePath.isNotEmpty())
        prepareForFirstUse();

    // A host project can come from someone else: only a preset file whose path lies inside our
    // own folder is adopted, so saving in place or deleting reaches nowhere the user did not link.
    juce::File adopted;

    // The relative path is tried first because it still fits when the preset folder lies
    // elsewhere, as on another machine. The absolute path is the second choice and has to pass the
    // same inside check.
    if (relativePath.isNotEmpty() && ! juce::File::isAbsolutePath (relativePath))
        adopted = resolveInsidePresetRoot (presetRoot.getChildFile (relativePath));

    if (adopted == juce::File() && juce::File::isAbsolutePath (absolutePath))
        adopted = resolveInsidePresetRoot (juce::File (absolutePath));

    if (adopted == juce::File())
        return;

    currentPresetFile = adopted;
    // Metadata held in the host state wins over the file's times, so unsaved text edits come back
    // with the project.
    currentMetadata = readMetadata (presetState, adopted);
    dirty = static_cast<bool> (presetState.getProperty (dirtyProperty, false));
}

void PresetManager::parameterChanged (const juce::String&, float)
{
    // Parameter callbacks can arrive on any thread, the audio thread included, so this only
    // touches atomics.
    if (! suppressDirtyTracking.load())
        dirty.store (true);
}

//==============================================================================
juce::File PresetManager::resolveInsidePresetRoot (const juce::File& file) const
{
    const auto relative = relativePathInside (presetRoot, file);

    if (! relative.has_value())
        return {};

    // The path is rebuilt from its normalised relative form, so callers get a spelling free of "."
    // and ".." detours.
    const auto inside = presetRoot.getChildFile (*relative);

    if (! inside.existsAsFile() || ! hasPresetExtension (inside))
        return {};

    return inside;
}

bool PresetManager::canSaveInPlace() const
{
    return resolveInsidePresetRoot (currentPresetFile) != juce::File();
}

bool PresetManager::saveInPlace()
{
    const auto target = resolveInsidePresetRoot (currentPresetFile);

    if (target == juce::File())
        return false;

    const auto xml = parameterTree.copyState().createXml();

    if (xml == nullptr)
        return false;

    // Stamped just before the write, which copies currentMetadata into the file. The creation time
    // stays as it was.
    currentMetadata.updated = juce::Time::getCurrentTime();
    return writePresetFile (target, *xml);
}

// Turns typed text into a file below the preset folder, or an empty File when the name is refused.
// Slashes make subfolders: "Bass\Deep" becomes Bass/Deep plus the preset extension. The target may
// already exist, and saveAs then replaces it.
juce::File PresetManager::getSaveTarget (const juce::String& typedName) const
{
    const auto name = typedName.trim().replaceCharacter ('\\', '/');

    // Any ".." is refused, even inside a word, so "A..B" is not a valid name.
    if (name.isEmpty() || name.startsWithChar ('/') || name.contains (".."))
        return {};

    auto target = presetRoot.getChildFile (name);

    if (target.getFileExtension() != fileExtension)
        target = target.withFileExtension (fileExtension);

    // "." or a bare extension would leave a nameless hidden file.
    if (target.getFileName() == fileExtension)
        return {};

    // Also catches drive letters and "."; a subfolder that is a link stays inside, as its
    // spelling does.
    const auto relative = relativePathInside (presetRoot, target);

    if (! relative.has_value())
        return {};

    return presetRoot.getChildFile (*relative);
}

bool PresetManager::saveAs (const juce::String& typedName)
{
    if (typedName.trim().isEmpty() || presetRoot.createDirectory().failed())
        return false;

    const auto xml = parameterTree.copyState().createXml();

    if (xml == nullptr)
        return false;

    const auto target = getSaveTarget (typedName);

    if (target == juce::File())
        return false;

    // A copy of an existing preset starts with fresh times and the default texts instead of
    // inheriting those of its source.
    PresetMetadata metadata;
    metadata.created = metadata.updated = juce::Time::getCurrentTime();

    // Text typed into the metadata dialog before the first save belongs to the new preset.
    if (! currentPresetFile.existsAsFile())
    {
        metadata.creator = currentMetadata.creator.isNotEmpty() ? currentMetadata.creator : juce::String ("User");
        metadata.style = currentMetadata.style;
        metadata.comments = currentMetadata.comments;
    }

    // Must precede the write, because writePresetFile takes the metadata from this member.
    currentMetadata = metadata;
    return writePresetFile (target, *xml);
}

bool PresetManager::deleteCurrentPreset()
{
    const auto target = resolveInsidePresetRoot (currentPresetFile);

    if (target == juce::File() || ! target.deleteFile())
        return false;

    // Only the link to the file is dropped; the parameters keep their values, so the sound carries
    // on.
    currentPresetFile = juce::File();
    currentMetadata = PresetMetadata();
    return true;
}

bool PresetManager::changeMetadataText (const juce::String& creator, const juce::String& style, const juce::String& comments)
{
    // A blank creator is turned into "User" before comparing, so clearing a field that already
    // says "User" counts as no change. The texts reach a file only with the next save.
    const auto newCreator = creator.isNotEmpty() ? creator : juce::String ("User");

    if (newCreator == currentMetadata.creator && style == currentMetadata.style && comments == currentMetadata.comments)
        return false;

    currentMetadata.creator = newCreator;
    currentMetadata.style = style;
    currentMetadata.comments = comments;
    return true;
}

int PresetManager::findCurrentPresetInList (const juce::Array<juce::File>& files) const
{
    if (! currentPresetFile.existsAsFile())
        return -1;

    const auto currentPath = currentPresetFile.getFullPathName();

    for (int i = 0; i < files.size(); ++i)
        if (files.getReference (i).getFullPathName().equalsIgnoreCase (currentPath))
            return i;

    return -1;
}

bool PresetManager::loadPresetAtListIndex (const juce::Array<juce::File>& files, int index)
{
    return juce::isPositiveAndBelow (index, files.size()) && loadPreset (files.getReference (index));
}

bool PresetManager::stepPreset (int step)
{
    const auto files = getPresetFiles();
    const auto count = files.size();

    if (count == 0)
        return false;

    // With no current preset in the list, stepping back starts at the last file and stepping
    // forward at the first.
    auto index = step < 0 ? count - 1 : 0;
    const auto current = findCurrentPresetInList (files);

    // The second addition and remainder are needed because % keeps the sign in C++: with 5 files,
    // current 0 and step -1, the first remainder is -1, and adding 5 gives index 4.
    if (current >= 0)
        index = ((current + step) % count + count) % count;

    return loadPresetAtListIndex (files, index);
}

bool PresetManager::loadRandomPreset()
{
    const auto files = getPresetFiles();
    const auto count = files.size();

    if (count == 0)
        return false;

    auto index = juce::Random::getSystemRandom().nextInt (count);

    // Moves on by one so that a different preset is loaded whenever there are two or more; a lone
    // preset is loaded again.
    if (count >= 2 && index == findCurrentPresetInList (files))
        index = (index + 1) % count;

    return loadPresetAtListIndex (files, index);
}

//==============================================================================
PresetManager::PresetMetadata PresetManager::readMetadata (const juce::ValueTree& tree, const juce::File& file)
{
    PresetMetadata metadata;

    if (file.existsAsFile())
    {
        auto created = file.getCreationTime().toMilliseconds();
        auto updated = file.getLastModificationTime().toMilliseconds();

        // A file system may report only one of the two times, so each stands in for the other.
        if (created <= 0)
            created = updated;

        if (updated <= 0)
            updated = created;

        metadata.created = juce::Time (created);
        metadata.updated = juce::Time (updated);
    }

    const auto node = tree.getChildWithName (metadataType);

    if (node.isValid())
    {
        // The file times found above serve as fallbacks, so a missing or unreadable date in the
        // node does not erase them.
        metadata.created = parseIsoTime (node.getProperty (createdProperty).toString(), metadata.created);
        metadata.updated = parseIsoTime (node.getProperty (updatedProperty).toString(), metadata.updated);
        metadata.creator = node.getProperty (creatorProperty, "User").toString();
        metadata.style = node.getProperty (styleProperty, juce::String()).toString();
        metadata.comments = node.getProperty (commentsProperty, juce::String()).toString();
    }

    if (metadata.creator.isEmpty())
        metadata.creator = "User";

    return metadata;
}

void PresetManager::addMetadata (juce::ValueTree& tree, const PresetMetadata& metadata)
{
    // Replaces the earlier node, so repeated saves do not pile up metadata.
    removeMetadata (tree);

    juce::ValueTree node (metadataType);
    node.setProperty (createdProperty, metadata.created.toISO8601 (true), nullptr);
    node.setProperty (updatedProperty, metadata.updated.toISO8601 (true), nullptr);
    node.setProperty (creatorProperty, metadata.creator, nullptr);
    node.setProperty (styleProperty, metadata.style, nullptr);
    node.setProperty (commentsProperty, metadata.comments, nullptr);
    tree.appendChild (node, nullptr);
}

void PresetManager::removeMetadata (juce::ValueTree& tree)
{
    const auto node = tree.getChildWithName (metadataType);

    if (node.isValid())
        tree.removeChild (node, nullptr);
}

bool PresetManager::isEffectActive (const juce::ValueTree& tree, const juce::String& amountParameterID)
{
    const auto node = findParameterNode (tree, amountParameterID);

    if (! node.isValid() || ! node.hasProperty (valueProperty))
        return false;

    const auto value = readFiniteValue (node.getProperty (valueProperty));
    return value.has_value() && static_cast<float> (*value) > effectActiveThreshold;
}

void PresetManager::setStateParameterValue (juce::ValueTree& tree, const juce::String& parameterID, float value)
{
    // The returned tree is a handle to the same node, so setting a property on it changes the
    // given state directly.
    auto node = findParameterNode (tree, parameterID);

    if (! node.isValid())
    {
        node = juce::ValueTree (paramType);
        node.setProperty (idProperty, parameterID, nullptr);
        tree.appendChild (node, nullptr);
    }

    node.setProperty (valueProperty, static_cast<double> (value), nullptr);
}

// Looks at direct children only and returns the first match, or an invalid tree when there is
// none.
juce::ValueTree PresetManager::findParameterNode (const juce::ValueTree& tree, const juce::String& parameterID)
{
    for (const auto& child : tree)
        if (child.getProperty (idProperty).toString() == parameterID)
            return child;

    return {};
}

// The first node with an ID wins. Each level has its own set, so the same ID under two different
// parents is kept, and nodes without an ID are never treated as duplicates.
void PresetManager::removeDuplicateParameterNodes (juce::ValueTree& tree)
{
    std::unordered_set<juce::String> seen;

    for (int i = 0; i < tree.getNumChildren();)
    {
        const auto id = tree.getChild (i).getProperty (idProperty).toString();

        if (id.isNotEmpty() && ! seen.insert (id).second)
        {
            // The index stays put after a removal, because the next child has moved into this
            // place.
            tree.removeChild (i, nullptr);
        }
        else
        {
            auto child = tree.getChild (i++);
            removeDuplicateParameterNodes (child);
        }
    }
}

//==============================================================================
void PresetManager::putParametersInLayoutOrder (juce::ValueTree& tree) const
{
    // The framework keeps its nodes sorted by ID; files list them in the order the host sees.
    int position = 0;

    for (const auto& id : parameterIds)
    {
        const auto node = findParameterNode (tree, id);

        // The position advances only for nodes that were found, so they fill the front without
        // gaps and any other children follow behind them.
        if (node.isValid())
            tree.moveChild (tree.indexOf (node), position++, nullptr);
    }
}

// Makes an outside state fit for the framework before the live tree adopts it: one node per ID,
// the right root type, finite numbers, and a value for parameters it does not mention.
void PresetManager::replaceParameterState (juce::AudioProcessorValueTreeState& tree, juce::ValueTree newState)
{
    removeDuplicateParameterNodes (newState);

    // Files and old states may name their root anything; the live tree must keep its own type,
    // or the next saved state would not find its parameters.
    if (! newState.hasType (tree.state.getType()))
    {
        juce::ValueTree renamed (tree.state.getType());
        renamed.copyPropertiesAndChildrenFrom (newState, nullptr);
        newState = renamed;
    }

    // Gives null for an ID that is no parameter, which is how the loop below tells a stale node
    // from one whose value is merely unreadable.
    const auto currentValue = [&tree] (const juce::String& id) -> const std::atomic<float>*
    { return tree.getRawParameterValue (id); };

    // Every value reaches the tree as a number, so the framework never parses outside text;
    // one that is not a finite number ("1e999") keeps the current value. A node that names no
    // parameter and holds no such number goes: left without a value, it would be saved as a
    // parameter node that no reader accepts.
    for (auto i = newState.getNumChildren(); --i >= 0;)
    {
        auto child = newState.getChild (i);

        if (! child.hasProperty (valueProperty))
            continue;

        if (const auto value = readFiniteValue (child.getProperty (valueProperty)))
            child.setProperty (valueProperty, *value, nullptr);
        else if (const auto* raw = currentValue (child.getProperty (idProperty).toString()))
            child.setProperty (valueProperty, static_cast<double> (raw->load()), nullptr);
        else
            newState.removeChild (i, nullptr);
    }

    // The framework would add a value-less node for every parameter the new state lacks and so
    // reset it to its default; a node holding the current value keeps the parameter where it is.
    for (auto* parameter : tree.processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (! findParameterNode (newState, withId->paramID).isValid())
                if (const auto* raw = currentValue (withId->paramID))
                    setStateParameterValue (newState, withId->paramID, raw->load());

    tree.replaceState (newState);
}
