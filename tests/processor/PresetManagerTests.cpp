/*
 * Checks preset handling end to end, with real files in a temporary home and the live parameters
 * of a small processor. The location tests change environment variables and compare the folders
 * that come back. The manager tests share a fixture that builds a new manager for each test and
 * hands it a migration and an init callback. Typically a test sets parameters or writes a file by
 * hand, then saves, loads or restores a host state, and compares the sound, current file, dirty
 * flag and metadata. Several tests read the saved file back from disk, so that memory and disk are
 * checked apart.
 */
#include "PresetTestSupport.h"
#include "presets/PresetLocations.h"
#include "presets/PresetManager.h"

#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <ctime>
#include <regex>

using namespace PresetTestSupport;

namespace
{
// The migration the processor hands over renames legacy IDs; a one-pair stand-in is enough here.
void renameLegacyResonance (juce::ValueTree& tree)
{
    // The returned node shares its data with the tree passed in, so changing its id here changes
    // the caller's tree. Only the id moves: a node with filter_resonance at 0.25 becomes
    // filter_reso at 0.25.
    auto node = PresetManager::findParameterNode (tree, "filter_resonance");

    // Presets without the legacy id have no such node, and a property cannot be set on an invalid
    // ValueTree.
    if (node.isValid())
        node.setProperty ("id", "filter_reso", nullptr);
}

// No test sets this cutoff itself, so reading it back shows that the init callback ran. It makes a
// trip through the normalised range, hence the float comparison where it is checked.
constexpr float initCutoff = 850.0541f;

// GoogleTest builds a new fixture for each test, so files, parameter values and the call counter
// do not carry over from one test to the next.
class PresetManagerTest : public ::testing::Test
{
protected:
    // The manager is built here, once all members exist, because its constructor already creates
    // the preset root inside the temporary home and takes hold of the processor's parameters.
    void SetUp() override { manager = makeManager(); }

    // The migration callback keeps a pointer to this fixture, so a manager made here must not
    // outlive it.
    std::unique_ptr<PresetManager> makeManager()
    {
        return std::make_unique<PresetManager> (
            processor.parameters,
            [this] (juce::ValueTree& tree)
            {
                // Counted so that a test can tell one migration per load from none or several.
                ++migrationCalls;
                renameLegacyResonance (tree);
            },
            [] (juce::AudioProcessorValueTreeState& tree)
            {
                auto* cutoff = tree.getParameter ("filter_cutoff");
                // setValueNotifyingHost takes a value from 0 to 1, so the plain cutoff must go
                // through the parameter's own range first. The call also notifies listeners, which
                // is why init has to suppress dirty tracking while it runs.
                cutoff->setValueNotifyingHost (cutoff->convertTo0to1 (initCutoff));
            });
    }

    juce::File root() const { return manager->getPresetRoot(); }

    // Saves the current sound under a name and returns the file.
    juce::File saveWithCutoff (const juce::String& name, float cutoff)
    {
        // Setting the value first matters twice: the file gets this cutoff, and the dirty flag
        // raised by the change is cleared by the save that follows.
        processor.setValue ("filter_cutoff", cutoff);
        // EXPECT is used because the ASSERT macros return without a value and cannot be used in a
        // function that returns a file. After a failed save the caller gets whatever file was
        // current before.
        EXPECT_TRUE (manager->saveAs (name)) << name;
        return manager->getCurrentPresetFile();
    }

    // Builds the small tree a host session would hand back. Either path may be empty, and a test
    // that needs stored metadata adds it to the result with addMetadata.
    juce::ValueTree presetStateFor (const juce::String& relativePath, const juce::String& absolutePath, bool dirty = false)
    {
        juce::ValueTree state ("PRESET_STATE");
        state.setProperty ("relativePath", relativePath, nullptr);
        state.setProperty ("absolutePath", absolutePath, nullptr);
        state.setProperty ("dirty", dirty, nullptr);
        return state;
    }

    // The order of these members is significant. They are destroyed from the bottom up, so the
    // manager goes while the processor, the temporary home and JUCE itself are still there.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ScopedTemporaryHome home;
    SmallPresetProcessor processor;
    int migrationCalls = 0;
    std::unique_ptr<PresetManager> manager;
};

//==============================================================================
TEST (PresetLocationsTest, PresetRootFollowsXdgDataHomeAndFallsBackToHome)
{
    const ScopedTemporaryHome home;
    struct Case
    {
        const char* xdgDataHome;
        juce::File expected;
    };
    // An absolute path is used as given. An empty and a relative value both count as unset and
    // lead to .local/share below the home folder.
    const Case cases[] = {
        { "/srv/share", juce::File ("/srv/share/Thudmor/Presets") },
        { "", home.getHome().getChildFile (".local/share/Thudmor/Presets") },
        { "relative/share", home.getHome().getChildFile (".local/share/Thudmor/Presets") },
    };

    // Each row overwrites the variable of the row before, so the loop also shows that the root is
    // worked out on each call and not remembered from the first.
    for (const auto& c : cases)
    {
        ::setenv ("XDG_DATA_HOME", c.xdgDataHome, 1);
        EXPECT_EQ (PresetLocations::getUserPresetRoot(), c.expected) << "XDG_DATA_HOME=" << c.xdgDataHome;
    }
}

TEST (PresetLocationsTest, DocumentationFolderPrefersSystemDataFoldersThenUserData)
{
    const ScopedTemporaryHome home;
    // Two system folders are needed to see the search order: sysA is listed before sysB in
    // XDG_DATA_DIRS. Neither exists on disk yet.
    const auto systemA = home.getHome().getChildFile ("sysA");
    const auto systemB = home.getHome().getChildFile ("sysB");
    const auto user = home.getDataHome();
    ::setenv ("XDG_DATA_DIRS", (systemA.getFullPathName() + ":" + systemB.getFullPathName()).toRawUTF8(), 1);

    // An empty File is the answer for "no folder", so callers have to test for it.
    EXPECT_EQ (PresetLocations::findDocumentationFolder(), juce::File()) << "nothing exists yet";

    // Folders appear from the lowest priority to the highest. The user folder is found while it is
    // alone and must lose as soon as a system folder exists; created the other way round, it would
    // never be seen to win.
    user.getChildFile ("Thudmor/Documentation").createDirectory();
    EXPECT_EQ (PresetLocations::findDocumentationFolder(), user.getChildFile ("Thudmor/Documentation"));

    systemB.getChildFile ("Thudmor/Documentation").createDirectory();
    EXPECT_EQ (PresetLocations::findDocumentationFolder(), systemB.getChildFile ("Thudmor/Documentation"));

    // A file of that name is not a folder to open.
    writeTextFile (systemA.getChildFile ("Thudmor/Documentation"), "x");
    // sysA comes first in the list, so this result needs a search that goes on past an unusable
    // entry instead of stopping there.
    EXPECT_EQ (PresetLocations::findDocumentationFolder(), systemB.getChildFile ("Thudmor/Documentation"));
}

//==============================================================================
TEST_F (PresetManagerTest, ConstructionCreatesTheRootInsideTheTemporaryHome)
{
    EXPECT_EQ (root(), home.getPresetRoot());
    EXPECT_TRUE (root().isDirectory());
    // An empty File stands for "no current preset" throughout these tests.
    EXPECT_EQ (manager->getCurrentPresetFile(), juce::File());
    EXPECT_FALSE (manager->isDirty());
}

TEST_F (PresetManagerTest, AnyParameterChangeMarksDirtyUnlessSuppressed)
{
    // The manager is not told about this edit directly. It has to notice it as a listener on the
    // processor's parameters.
    processor.setValue ("reverb_damp", 12.0f);
    EXPECT_TRUE (manager->isDirty());

    // The init callback moves the cutoff, which would normally raise the flag. A clean flag
    // afterwards means that tracking was off during the callback and that the old edit was
    // forgotten.
    manager->initPreset();
    EXPECT_FALSE (manager->isDirty()) << "init is not an edit";
    EXPECT_FLOAT_EQ (processor.getValue ("filter_cutoff"), initCutoff);
    EXPECT_FALSE (manager->isDirtyTrackingSuppressed()) << "init restores the suppression flag";

    // Suppression stops new edits from raising the flag and leaves its present value alone, here
    // false after the init.
    manager->setDirtyTrackingSuppressed (true);
    processor.setValue ("reverb_damp", 40.0f);
    EXPECT_FALSE (manager->isDirty());
    manager->setDirtyTrackingSuppressed (false);

    {
        // The flag is raised before the keeper is made, because the keeper stores what it finds at
        // that moment.
        manager->setDirty (true);
        const PresetManager::ScopedDirtyStateKeeper keeper (*manager);
        processor.setValue ("reverb_damp", 41.0f);
        // Cleared inside the scope on purpose, so that the true seen after the closing brace is
        // the value the keeper put back and not just an untouched flag.
        manager->setDirty (false);
    }
    EXPECT_TRUE (manager->isDirty()) << "the keeper restores the flag it found";
    EXPECT_FALSE (manager->isDirtyTrackingSuppressed());
}

TEST_F (PresetManagerTest, DestroyedManagerNoLongerListens)
{
    // Reverses the fixture's usual end of life by destroying the manager long before the
    // processor, so its destructor must have taken it off the listener lists.
    manager.reset();
    processor.setValue ("filter_reso", 0.5f); // would touch freed memory if still registered
    // There is no value to compare: getting here is the check. A memory checker makes a leftover
    // listener show up reliably.
    SUCCEED();
}

//==============================================================================
TEST_F (PresetManagerTest, WrittenFileHasTheDocumentedLayout)
{
    // A second value besides the cutoff, so the file can be checked for more than one parameter.
    processor.setValue ("delay_amount", 50.0f);
    const auto file = saveWithCutoff ("Layout", 1000.0f);
    ASSERT_TRUE (file.existsAsFile());

    juce::MemoryBlock bytes;
    // The raw bytes are read because line ends are part of the layout under test.
    file.loadFileAsData (bytes);
    const auto text = bytes.toString();

    // The two line ends in a row form the blank line between the declaration and the root element.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS>\r\n")) << text;
    // Taking out all CRLF pairs leaves just the stray characters. For example "a\r\nb\n" becomes
    // "ab\n", where the search finds index 2 instead of -1.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends in CRLF";
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\r'), -1) << "every line ends in CRLF";

    const auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumAttributes(), 0);

    // Each child gives one entry, its id for a PARAM and its tag name for anything else. A single
    // list comparison then catches missing, extra, doubled and misplaced children.
    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
        ids.add (child->getTagName() == "PARAM" ? child->getStringAttribute ("id") : child->getTagName());

    // Taken from the processor itself, so the list follows the parameter layout when that changes.
    juce::StringArray expected;
    for (auto* parameter : processor.getParameters())
        expected.add (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID);
    expected.add ("METADATA");
    EXPECT_EQ (ids, expected) << "PARAMs in layout order, METADATA last";

    const auto* metadata = xml->getChildByName ("METADATA");
    ASSERT_NE (metadata, nullptr);
    const juce::StringArray attributeOrder{ "created", "updated", "creator", "style", "comments" };
    // The count is asserted first: it rules out additional attributes and keeps the index in the
    // loop below within range.
    ASSERT_EQ (metadata->getNumAttributes(), attributeOrder.size());
    for (int i = 0; i < attributeOrder.size(); ++i)
        EXPECT_EQ (metadata->getAttributeName (i), attributeOrder[i]);

    // Date and time with exactly three digits of milliseconds, then either Z or a signed offset,
    // such as 2024-03-05T15:37:09.250+01:30. Which of the two appears depends on the machine's
    // time zone, so both must match.
    const std::regex iso (R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2}))");
    EXPECT_TRUE (std::regex_match (metadata->getStringAttribute ("created").toStdString(), iso)) << metadata->getStringAttribute ("created");
    // Files hold values in plain units, 1000 and 50 here, and not the normalised 0 to 1. The
    // tolerances leave room for rounding in the range conversion.
    EXPECT_NEAR (xml->getChildByAttribute ("id", "filter_cutoff")->getDoubleAttribute ("value"), 1000.0, 0.001);
    EXPECT_NEAR (xml->getChildByAttribute ("id", "delay_amount")->getDoubleAttribute ("value"), 50.0, 0.0001);
}

TEST_F (PresetManagerTest, MetadataTimesCarryTheLocalOffsetAndRoundTrip)
{
    const auto* previous = std::getenv ("TZ");
    // The text is copied at once because the pointer from getenv may stop being valid when setenv
    // changes the variable. Later the pointer serves only to tell whether TZ was set at all.
    const std::string saved = previous != nullptr ? previous : "";

    struct Case
    {
        const char* zone;
        const char* suffix;
    };
    // POSIX zone strings count west positive: "XXX-01:30" is UTC+01:30.
    for (const auto& c : { Case{ "UTC0", "Z" }, Case{ "XXX-01:30", "+01:30" }, Case{ "YYY05", "-05:00" } })
    {
        ::setenv ("TZ", c.zone, 1);
        ::tzset();

        PresetManager::PresetMetadata metadata;
        metadata.created = juce::Time (1709647629250); // 2024-03-05T14:07:09.250Z
        // One day later, 86400000 ms, so that created and updated swapped by mistake would not
        // compare equal.
        metadata.updated = juce::Time (1709647629250 + 86400000);
        juce::ValueTree tree ("PARAMETERS");
        PresetManager::addMetadata (tree, metadata);

        // The written text follows the zone while the instant stays the same. 14:07:09.250 UTC is
        // written as 15:37:09.250+01:30 in the second row and as 09:07:09.250-05:00 in the third.
        const auto created = tree.getChildWithName ("METADATA").getProperty ("created").toString();
        EXPECT_TRUE (created.endsWith (c.suffix)) << c.zone << ": " << created;
        EXPECT_TRUE (created.contains (".250")) << created;

        // An empty file is passed, so no file time can stand in for a text that was not parsed,
        // and equality must come from the text itself.
        const auto readBack = PresetManager::readMetadata (tree, {});
        EXPECT_EQ (readBack.created.toMilliseconds(), metadata.created.toMilliseconds()) << c.zone << ": " << created;
        EXPECT_EQ (readBack.updated.toMilliseconds(), metadata.updated.toMilliseconds()) << c.zone;
    }

    // TZ belongs to the whole process, so later tests would see the last zone. An unset variable
    // must be unset again, because an empty TZ means UTC and not the system's zone. The loop uses
    // only EXPECT, so a failed check still reaches this point.
    if (previous != nullptr)
        ::setenv ("TZ", saved.c_str(), 1);
    else
        ::unsetenv ("TZ");
    ::tzset();
}

TEST_F (PresetManagerTest, ReadMetadataFallsBackToFileTimesAndDefaultCreator)
{
    // The file has to exist on disk because its own times are the expected values in most rows.
    const auto file = writeTextFile (root().getChildFile ("m.thudmor"), presetXml ({}));
    const auto fileCreated = file.getCreationTime().toMilliseconds();
    const auto fileUpdated = file.getLastModificationTime().toMilliseconds();
    // With a file time of 0, the fallback to the file could not be told apart from the "no file"
    // result checked at the end.
    ASSERT_GT (fileCreated, 0);

    struct Case
    {
        const char* name;
        const char* created;
        const char* updated;
        const char* creator; // nullptr = attribute missing
        juce::int64 expectedCreated;
        juce::int64 expectedUpdated;
        const char* expectedCreator;
    };
    // Each time falls back by itself: the first row takes created from the file but keeps its
    // stored updated. In the third row 14:07:09.250+01:00 is 13:07:09.250 UTC, which is 3600000 ms
    // less than 1709647629250 and gives 1709644029250.
    const Case cases[] = {
        { "empty created", "", "2024-03-05T14:07:09.250Z", "Ann", fileCreated, 1709647629250, "Ann" },
        { "unparsable created", "yesterday", "", "Ann", fileCreated, fileUpdated, "Ann" },
        { "empty creator", "2024-03-05T14:07:09.250+01:00", "2024-03-05T14:07:09.250+01:00", "", 1709644029250, 1709644029250, "User" },
        { "missing creator", "", "", nullptr, fileCreated, fileUpdated, "User" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("PARAMETERS");
        // The node is put together by hand, since the rows need empty, unparsable and missing
        // attributes.
        juce::ValueTree node ("METADATA");
        node.setProperty ("created", c.created, nullptr);
        node.setProperty ("updated", c.updated, nullptr);
        // Leaving the attribute out is a different case from an empty one, and both must end as
        // "User".
        if (c.creator != nullptr)
            node.setProperty ("creator", c.creator, nullptr);
        tree.appendChild (node, nullptr);

        const auto metadata = PresetManager::readMetadata (tree, file);
        EXPECT_EQ (metadata.created.toMilliseconds(), c.expectedCreated) << c.name;
        EXPECT_EQ (metadata.updated.toMilliseconds(), c.expectedUpdated) << c.name;
        EXPECT_EQ (metadata.creator, c.expectedCreator) << c.name;
    }

    // Neither a METADATA node nor a file is there to supply times, so both stay at 0 milliseconds.
    const auto noFile = PresetManager::readMetadata (juce::ValueTree ("PARAMETERS"), root().getChildFile ("gone.thudmor"));
    EXPECT_EQ (noFile.created.toMilliseconds(), 0);
    EXPECT_EQ (noFile.updated.toMilliseconds(), 0);
    EXPECT_EQ (noFile.creator, "User");
}

TEST_F (PresetManagerTest, StaticTreeFunctionsMatchIdsExactly)
{
    juce::ValueTree tree ("PARAMETERS");
    // The first call has to create the PARAM node because the tree is empty. The second must find
    // that node by its id.
    PresetManager::setStateParameterValue (tree, "delay_amount", 0.25f);
    PresetManager::setStateParameterValue (tree, "delay_amount", 0.5f);
    EXPECT_EQ (tree.getNumChildren(), 1) << "an existing node is updated, not duplicated";
    // 0.5 has an exact binary form, so the float survives the conversion to double and a plain
    // comparison is enough.
    EXPECT_EQ (static_cast<double> (tree.getChild (0).getProperty ("value")), 0.5);

    EXPECT_FALSE (PresetManager::findParameterNode (tree, "Delay_Amount").isValid()) << "IDs are case-sensitive";
    EXPECT_FALSE (PresetManager::isEffectActive (tree, "reverb_amount")) << "missing node";

    // A PARAM node with an id but no value can occur in a parameter tree, and it must count as
    // switched off just like a missing node.
    juce::ValueTree noValue ("PARAM");
    noValue.setProperty ("id", "reverb_amount", nullptr);
    tree.appendChild (noValue, nullptr);
    EXPECT_FALSE (PresetManager::isEffectActive (tree, "reverb_amount")) << "node without a value";

    PresetManager::addMetadata (tree, {});
    PresetManager::addMetadata (tree, {});
    // The three children are delay_amount, the value-less reverb_amount and one METADATA.
    // Appending blindly would have made four.
    EXPECT_EQ (tree.getNumChildren(), 3) << "metadata is replaced, never doubled";
    PresetManager::removeMetadata (tree);
    EXPECT_FALSE (tree.getChildWithName ("METADATA").isValid());
}

//==============================================================================
TEST_F (PresetManagerTest, ListsPresetFilesRecursivelySortedByPath)
{
    // The files differ in the ways that matter: depth, extension and letter case. The folder below
    // even carries the preset extension, so the name alone cannot decide what is listed.
    writeTextFile (root().getChildFile ("B/c.thudmor"), presetXml ({}));
    writeTextFile (root().getChildFile ("B/notes.txt"), "notes");
    writeTextFile (root().getChildFile ("a.thudmor"), presetXml ({}));
    root().getChildFile ("Folder.thudmor").createDirectory();
    // A link back up must not make the search run forever.
    ASSERT_TRUE (root().createSymbolicLink (root().getChildFile ("B/loop"), true));

    const auto files = manager->getPresetFiles();
    juce::StringArray relative;
    // Paths relative to the root keep the expected list independent of where the temporary home
    // lies.
    for (const auto& file : files)
        relative.add (file.getRelativePathFrom (root()));

    // By character code "B" sorts before "a", so this order requires a comparison that does not
    // put capitals first. The list also shows that no file was reached a second time through the
    // link.
    EXPECT_EQ (relative, juce::StringArray ({ "a.thudmor", "B/c.thudmor" })) << relative.joinIntoString (", ").toStdString();
}

//==============================================================================
TEST_F (PresetManagerTest, SwitchedOffEffectsLoadWithNeutralSettings)
{
    struct Case
    {
        double delayAmount;
        bool kept;
    };

    // The limit for "off" lies above 0.00005 and no higher than 0.001. Rows below it must load as
    // feedback 35, tempo 1 and type 0, whatever the file says, while the last row keeps 80, 7 and
    // 2.
    for (const auto& c : { Case{ 0.0, false }, Case{ 0.00005, false }, Case{ 0.001, true } })
    {
        const auto file = writeTextFile (root().getChildFile ("fx.thudmor"),
                                         presetXml (paramNode ("delay_type", 2) + paramNode ("delay_tempo", 7) + paramNode ("delay_feedback", 80) + paramNode ("delay_amount", c.delayAmount) + paramNode ("reverb_type", 1) + paramNode ("reverb_space", 30) + paramNode ("reverb_damp", 40) + paramNode ("reverb_amount", 50)));
        ASSERT_TRUE (manager->loadPreset (file));

        EXPECT_NEAR (processor.getValue ("delay_feedback"), c.kept ? 80.0f : 35.0f, 0.0001f) << "delay_amount " << c.delayAmount;
        EXPECT_NEAR (processor.getValue ("delay_tempo"), c.kept ? 7.0f : 1.0f, 0.0001f) << "delay_amount " << c.delayAmount;
        EXPECT_EQ (processor.getValue ("delay_type"), c.kept ? 2.0f : 0.0f) << "delay_amount " << c.delayAmount;
        // The reverb amount is 50 in all rows, so this shows that each effect is judged by its own
        // amount.
        EXPECT_NEAR (processor.getValue ("reverb_space"), 30.0f, 0.0001f) << "an active reverb keeps its settings";
    }

    // The reverb is turned on first, so that the zeros checked below must come from the load and
    // not from values that were zero anyway.
    processor.setValue ("reverb_type", 2.0f);
    processor.setValue ("reverb_space", 60.0f);
    processor.setValue ("reverb_amount", 70.0f);
    const auto noReverb = writeTextFile (root().getChildFile ("dry.thudmor"), presetXml (paramNode ("delay_amount", 20)));
    ASSERT_TRUE (manager->loadPreset (noReverb));

    // Effect parameters are an exception here: other parameters that a file leaves out keep their
    // present value, as a later test shows.
    for (const auto* id : { "reverb_type", "reverb_space", "reverb_damp", "reverb_amount" })
        EXPECT_EQ (processor.getValue (id), 0.0f) << id << ": a preset without reverb nodes switches the reverb off";
}

TEST_F (PresetManagerTest, LoadAdoptsFileReadsMetadataAndMigratesLegacyIds)
{
    // Chosen to differ from the 0.25 in the file. If the legacy id were not renamed, filter_reso
    // would count as missing and stay at 0.9.
    processor.setValue ("filter_reso", 0.9f);
    const auto file = writeTextFile (root().getChildFile ("Old/legacy.thudmor"),
                                     presetXml (paramNode ("filter_resonance", 0.25) + paramNode ("filter_cutoff", 300),
                                                "<METADATA created=\"2024-03-05T14:07:09.250Z\" updated=\"\" creator=\"Kim\" style=\"Dub\" comments=\"deep\"/>"));
    ASSERT_TRUE (manager->loadPreset (file));

    EXPECT_EQ (migrationCalls, 1);
    EXPECT_FLOAT_EQ (processor.getValue ("filter_reso"), 0.25f);
    EXPECT_NEAR (processor.getValue ("filter_cutoff"), 300.0f, 0.001f);
    EXPECT_EQ (manager->getCurrentPresetFile(), file);
    EXPECT_FALSE (manager->isDirty());
    EXPECT_EQ (manager->getCurrentMetadata().creator, "Kim");
    EXPECT_EQ (manager->getCurrentMetadata().style, "Dub");
    EXPECT_EQ (manager->getCurrentMetadata().comments, "deep");
    EXPECT_EQ (manager->getCurrentMetadata().created.toMilliseconds(), 1709647629250);
    // The manager holds metadata on its own side. If the node got into the live tree, it would be
    // carried along with each copy of the parameter state.
    EXPECT_FALSE (processor.parameters.copyState().getChildWithName ("METADATA").isValid()) << "metadata never enters the parameter tree";
}

TEST_F (PresetManagerTest, ParametersMissingFromAFileKeepTheirValuesAlsoInTheNextSave)
{
    processor.setValue ("filter_reso", 0.6f);
    // Without this flush the 0.6 would still be pending, and the copyState further down could
    // write it by itself, so the check would say little about the load.
    processor.parameters.copyState(); // the framework only writes values that changed since its last flush

    const auto partial = writeTextFile (root().getChildFile ("partial.thudmor"), presetXml (paramNode ("filter_cutoff", 300)));
    ASSERT_TRUE (manager->loadPreset (partial));
    EXPECT_NEAR (processor.getValue ("filter_reso"), 0.6f, 1.0e-6f);

    // The value must be right in two places, the parameter and the tree that gets saved. This
    // looks at the tree.
    const auto node = PresetManager::findParameterNode (processor.parameters.copyState(), "filter_reso");
    ASSERT_TRUE (node.isValid());
    EXPECT_TRUE (node.hasProperty ("value")) << "a value-less node would reload the parameter at its default";
    EXPECT_NEAR (static_cast<float> (node.getProperty ("value")), 0.6f, 1.0e-6f);
}

TEST_F (PresetManagerTest, OddButReadableFilesCannotBreakTheParameterTree)
{
    processor.setValue ("filter_reso", 0.6f);
    // Well-formed XML with three unusual entries: a number too large for a double, one far below
    // the cutoff's range and an id that no parameter has. None of them is a reason to refuse the
    // file.
    const auto odd = writeTextFile (root().getChildFile ("odd.thudmor"),
                                    "<?xml version=\"1.0\"?>\n<PARAMETERS><PARAM id=\"filter_reso\" value=\"1e999\"/>"
                                    "<PARAM id=\"filter_cutoff\" value=\"-99999\"/><PARAM id=\"unknown\" value=\"1\"/></PARAMETERS>");
    ASSERT_TRUE (manager->loadPreset (odd)) << "an unknown id is ignored";

    EXPECT_NEAR (processor.getValue ("filter_reso"), 0.6f, 1.0e-6f) << "a number beyond double range keeps the current value";
    EXPECT_TRUE (std::isfinite (processor.getValue ("filter_cutoff")));
    // The -99999 is brought into the parameter's range, in contrast to the overflowing number,
    // which is skipped.
    EXPECT_GE (processor.getValue ("filter_cutoff"), 20.0f);
    EXPECT_EQ (processor.parameters.copyState().getType().toString(), "PARAMETERS") << "the live tree keeps its type";
}

// Values are decimal text, whole; a number out of range keeps the current value, and text that
// is no number refuses the whole file (nothing changes).
TEST_F (PresetManagerTest, ValueTextsAreReadAsNumbersOrRefuseTheFile)
{
    constexpr float current = 0.6f;
    // A marker and not a sound value: no row expects -1 as a result, so it can stand for
    // "loadPreset returns false". Rows that expect 0.6 are loads that succeed without changing the
    // parameter.
    constexpr float refused = -1.0f;
    const struct
    {
        const char* text;
        float expected;
    } cases[] = {
        { "0.25", 0.25f },
        { " +0.25 ", 0.25f },
        { "2.5e-1", 0.25f },
        { ".25", 0.25f },
        { "1", 1.0f },
        { "1e999", current },
        { "0.5e6312522880", current }, // an exponent longer than an int
        { "nan", refused },
        { "-inf", refused },
        { "abc", refused },
        { "", refused },
        { "0.25abc", refused },
        { "0x1p-2", refused },
        { "0,25", refused },
        { "1e", refused },
        { "+-1", refused },
    };

    for (const auto& c : cases)
    {
        // Set again for each row, so that a 0.25 left over from an earlier row cannot pass for a
        // successful load.
        processor.setValue ("filter_reso", current);
        const auto file = writeTextFile (root().getChildFile ("value.thudmor"),
                                         juce::String ("<?xml version=\"1.0\"?>\n<PARAMETERS><PARAM id=\"filter_reso\" value=\"") + c.text + "\"/></PARAMETERS>");
        // The return value separates two outcomes that sound alike. "1e999" returns true and
        // leaves 0.6, while "nan" returns false and also leaves 0.6.
        EXPECT_EQ (manager->loadPreset (file), c.expected != refused) << "value \"" << c.text << "\"";
        EXPECT_NEAR (processor.getValue ("filter_reso"), c.expected != refused ? c.expected : current, 1.0e-6f) << "value \"" << c.text << "\"";
    }
}

// Two nodes for one id: the first is the one that counts, for normalisation and for the sound,
// and a save writes each parameter once, so the second can never come back on the next load.
TEST_F (PresetManagerTest, DuplicateParameterNodesKeepTheFirstAndSavesWriteEachOnce)
{
    // In the first row the delay is on at first and off later, so type 1, feedback 70 and amount
    // 50 must survive. In the second row the first amount is 0, so the delay is neutral: type 2
    // becomes 0 and feedback 90 becomes 35, although a later node says 60.
    const struct
    {
        const char* name;
        juce::String nodes;
        float delayType, delayFeedback, delayAmount;
    } cases[] = {
        { "SLAP/70 then DUB/35",
          paramNode ("delay_type", 1) + paramNode ("delay_feedback", 70) + paramNode ("delay_amount", 50) + paramNode ("delay_type", 0) + paramNode ("delay_feedback", 35) + paramNode ("delay_amount", 0),
          1.0f,
          70.0f,
          50.0f },
        { "switched off first, on later",
          paramNode ("delay_amount", 0) + paramNode ("delay_type", 2) + paramNode ("delay_feedback", 90) + paramNode ("delay_amount", 60) + paramNode ("delay_type", 1),
          0.0f,
          35.0f,
          0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cutoff is doubled as well, 500 and then 900, to cover a parameter that belongs to
        // neither effect.
        const auto file = writeTextFile (root().getChildFile ("Twice.thudmor"), presetXml (c.nodes + paramNode ("filter_cutoff", 500) + paramNode ("filter_cutoff", 900)));

        // Shared by both loads, so the state after a save and reload is held to the same values as
        // the first one.
        const auto expectFirstValues = [&] (const char* when)
        {
            EXPECT_FLOAT_EQ (processor.getValue ("delay_type"), c.delayType) << when;
            EXPECT_FLOAT_EQ (processor.getValue ("delay_feedback"), c.delayFeedback) << when;
            EXPECT_FLOAT_EQ (processor.getValue ("delay_amount"), c.delayAmount) << when;
            EXPECT_NEAR (processor.getValue ("filter_cutoff"), 500.0f, 0.001f) << when;
        };

        ASSERT_TRUE (manager->loadPreset (file));
        expectFirstValues ("after loading");

        // Duplicates must already be gone from the live tree, because this is the tree a save
        // starts from.
        const auto live = processor.parameters.copyState();
        EXPECT_EQ (live.getNumChildren(), processor.getParameters().size()) << "one live node per parameter";

        ASSERT_TRUE (manager->saveInPlace());
        const auto saved = juce::ValueTree::fromXml (*juce::XmlDocument::parse (file));
        // A set drops repeated ids, so its size matches the number of nodes only if no id occurs
        // twice.
        std::set<juce::String> ids;
        int paramNodes = 0;
        for (const auto& child : saved)
            if (child.hasType ("PARAM"))
            {
                ++paramNodes;
                ids.insert (child.getProperty ("id").toString());
            }
        EXPECT_EQ (paramNodes, processor.getParameters().size());
        EXPECT_EQ ((int)ids.size(), paramNodes) << "every id once";

        // Moves the feedback away from both expected values, 70 and 35, so the second check
        // depends on the reload.
        processor.setValue ("delay_feedback", 5.0f);
        ASSERT_TRUE (manager->loadPreset (file));
        expectFirstValues ("after saving and loading again");
    }
}

TEST_F (PresetManagerTest, UnreadableFilesChangeNothing)
{
    const auto good = saveWithCutoff ("Good", 444.0f);
    // The edit after the save raises the dirty flag. Sound, current file and flag now all differ
    // from a fresh manager's, so a failed load that resets one of them is noticed.
    processor.setValue ("filter_reso", 0.6f);
    ASSERT_TRUE (manager->isDirty());

    // The ways to be unreadable range from no file at all, through no XML and a declaration
    // without a root element, to a tag that is cut off and a folder in place of a file. The
    // cut-off one names 0.1 for filter_reso, which must not get through.
    const juce::File bad[] = {
        root().getChildFile ("missing.thudmor"),
        writeTextFile (root().getChildFile ("empty.thudmor"), ""),
        writeTextFile (root().getChildFile ("text.thudmor"), "not xml at all"),
        writeTextFile (root().getChildFile ("declaration.thudmor"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"),
        writeTextFile (root().getChildFile ("open.thudmor"), "<PARAMETERS><PARAM id=\"filter_reso\" value=\"0.1\""),
        root(),
    };

    for (const auto& file : bad)
    {
        EXPECT_FALSE (manager->loadPreset (file)) << file.getFileName();
        EXPECT_FLOAT_EQ (processor.getValue ("filter_reso"), 0.6f) << file.getFileName();
        EXPECT_EQ (manager->getCurrentPresetFile(), good) << file.getFileName();
        EXPECT_TRUE (manager->isDirty()) << file.getFileName();
    }
}

TEST_F (PresetManagerTest, MutatedPresetFilesNeverCrashAndFailuresKeepTheSound)
{
    saveWithCutoff ("Seed", 1234.0f);
    juce::MemoryBlock original;
    manager->getCurrentPresetFile().loadFileAsData (original);
    const auto target = root().getChildFile ("fuzz.thudmor");
    // A fixed seed gives the same byte changes on each run, so a round number in a failure message
    // can be reproduced.
    juce::Random random (0x7468756d);

    for (int round = 0; round < 2000; ++round)
    {
        juce::MemoryBlock bytes (original);
        // The four modes take turns: 0 cuts the file short, 1 puts in random bytes, 2 puts in
        // characters that matter to XML and numbers, and 3 replaces the whole content with up to
        // 399 random bytes.
        const auto mode = round % 4;

        // nextInt gives 0 up to one less than its argument, so the result is shorter than the
        // original in each round and may be empty.
        if (mode == 0)
            bytes.setSize (static_cast<size_t> (random.nextInt (static_cast<int> (original.getSize()))));
        else if (mode == 3)
            for (auto& b : bytes = juce::MemoryBlock (static_cast<size_t> (random.nextInt (400))))
                b = static_cast<char> (random.nextInt (256));

        // Modes 1 and 2 change one to eight bytes, and a position may be hit more than once. The
        // other modes start at zero flips and skip the loop.
        for (int flips = (mode == 1 || mode == 2) ? 1 + random.nextInt (8) : 0; flips > 0 && bytes.getSize() > 0; --flips)
        {
            const auto at = static_cast<size_t> (random.nextInt (static_cast<int> (bytes.getSize())));
            // The text holds ten characters, so an index from 0 to 9 stays clear of its closing
            // null.
            bytes[at] = mode == 1 ? static_cast<char> (random.nextInt (256)) : "<>\"=/ .-0e"[random.nextInt (10)];
        }

        target.replaceWithData (bytes.getData(), bytes.getSize());
        // copyState returns a separate copy, so the load cannot alter the snapshot it is compared
        // with.
        const auto before = processor.parameters.copyState();
        // Read anew in each round because a mutated file that still loads becomes the current
        // preset.
        const auto beforeFile = manager->getCurrentPresetFile();

        // Both results are allowed. A success must leave usable values, and a refusal must leave
        // everything as it was.
        if (manager->loadPreset (target))
        {
            // A NaN fails both comparisons, so this catches it along with values out of range.
            for (auto* parameter : processor.getParameters())
                ASSERT_TRUE (parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f) << "round " << round;
        }
        else
        {
            ASSERT_TRUE (processor.parameters.copyState().isEquivalentTo (before)) << "round " << round;
            ASSERT_EQ (manager->getCurrentPresetFile(), beforeFile) << "round " << round;
        }
    }
}

//==============================================================================
TEST_F (PresetManagerTest, FailedWritesLeaveTargetCurrentFileAndDirtyFlag)
{
    const auto current = saveWithCutoff ("Current", 500.0f);
    processor.setValue ("filter_reso", 0.7f);
    ASSERT_TRUE (manager->isDirty());
    // Made once as XML so that writePresetFile can be called directly, without the name rules of
    // saveAs.
    const auto state = processor.parameters.copyState().createXml();

    // A regular file where the parent folder should be.
    const auto blocker = writeTextFile (root().getChildFile ("blocker"), "keep");
    // No folder can be created under a regular file, so this fails before there is anything to
    // move into place.
    EXPECT_FALSE (manager->writePresetFile (blocker.getChildFile ("x.thudmor"), *state));
    EXPECT_EQ (blocker.loadFileAsString(), "keep");

    // A folder in the way of the final move.
    const auto folderTarget = root().getChildFile ("Taken.thudmor");
    // The folder is given content, so that replacing it would visibly lose something.
    writeTextFile (folderTarget.getChildFile ("inside.txt"), "keep");
    EXPECT_FALSE (manager->writePresetFile (folderTarget, *state));
    EXPECT_EQ (folderTarget.getChildFile ("inside.txt").loadFileAsString(), "keep");

    // The same obstacle as above, this time reached through a typed name, to show that saveAs
    // passes the failure on.
    EXPECT_FALSE (manager->saveAs ("blocker/y"));

    EXPECT_EQ (manager->getCurrentPresetFile(), current);
    EXPECT_TRUE (manager->isDirty()) << "a failed save is not a save";
    EXPECT_EQ (root().findChildFiles (juce::File::findFiles, true, "*_temp*").size(), 0) << "temporary files are cleaned up";

    // After the failures an ordinary save must still work, with the same current file.
    EXPECT_TRUE (manager->saveInPlace());
    EXPECT_FALSE (manager->isDirty()) << "a successful save clears the flag";
}

TEST_F (PresetManagerTest, SaveAsNameRules)
{
    const auto outside = home.getHome().getChildFile ("outside");
    outside.createDirectory();
    // The link lies inside the root and leads out of it, which lets the rows tell a name that
    // passes through a link from one that climbs out with dots.
    ASSERT_TRUE (outside.createSymbolicLink (root().getChildFile ("Escape"), true));

    struct Case
    {
        const char* typed;
        const char* expected; // relative to the root; nullptr = refused
    };
    // Accepted names are trimmed, get forward slashes and have their extension replaced:
    // "Deep.old" loses ".old" and becomes "Deep.thudmor". Three rows lead to that same file, so
    // saving over an existing preset counts as success.
    const Case cases[] = {
        { "  Deep Bass  ", "Deep Bass.thudmor" },
        { "Pads\\Warm", "Pads/Warm.thudmor" },
        { "Bass/Deep", "Bass/Deep.thudmor" },
        { "Deep.old", "Deep.thudmor" },
        { "Deep.THUDMOR", "Deep.thudmor" },
        { "Deep.thudmor", "Deep.thudmor" },
        { "", nullptr },
        { "   ", nullptr },
        { "a..b", nullptr },
        { "../up", nullptr },
        { "/abs", nullptr },
        { "\\abs", nullptr },
        { ".", nullptr },
        { "Pads/.", nullptr },
        { "Pads/.thudmor", nullptr },
        { "Escape/../../up", nullptr },
        // A link inside the root was made by the user: saving through it is saving inside.
        { "Escape/Trick", "Escape/Trick.thudmor" },
    };

    for (const auto& c : cases)
    {
        // Remembered for each row, since an earlier accepted name has usually changed the current
        // file, and a refused one must leave it alone.
        const auto before = manager->getCurrentPresetFile();
        const auto saved = manager->saveAs (c.typed);

        if (c.expected == nullptr)
        {
            EXPECT_FALSE (saved) << '"' << c.typed << '"';
            EXPECT_EQ (manager->getCurrentPresetFile(), before) << '"' << c.typed << '"';
        }
        else
        {
            EXPECT_TRUE (saved) << '"' << c.typed << '"';
            EXPECT_EQ (manager->getCurrentPresetFile(), root().getChildFile (c.expected)) << '"' << c.typed << '"';
            EXPECT_TRUE (root().getChildFile (c.expected).existsAsFile()) << '"' << c.typed << '"';
        }
    }

    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "only the save through the link reached the linked folder";
    EXPECT_TRUE (outside.getChildFile ("Trick.thudmor").existsAsFile());
    // These are the names that would appear beside the root if "." or an empty name were taken for
    // the root folder itself, or if "../up" were followed.
    EXPECT_FALSE (root().getSiblingFile ("Presets.thudmor").exists());
    EXPECT_FALSE (root().getSiblingFile ("up.thudmor").exists());
}

TEST_F (PresetManagerTest, SaveAsCarriesDialogTextOnlyBeforeTheFirstSave)
{
    // There is no file yet, so these texts exist only in the manager and must be carried into the
    // first save.
    manager->changeMetadataText ("Ann", "Dub", "first");
    // Taken before the save to give created a lower limit without assuming an exact time.
    const auto before = juce::Time::getCurrentTime().toMilliseconds();
    ASSERT_TRUE (manager->saveAs ("First"));
    auto metadata = manager->getCurrentMetadata();
    EXPECT_EQ (metadata.creator, "Ann");
    EXPECT_EQ (metadata.style, "Dub");
    EXPECT_EQ (metadata.comments, "first");
    EXPECT_GE (metadata.created.toMilliseconds(), before);
    // A first save uses one and the same time for both fields.
    EXPECT_EQ (metadata.created, metadata.updated);

    ASSERT_TRUE (manager->saveAs ("Second"));
    metadata = manager->getCurrentMetadata();
    EXPECT_EQ (metadata.creator, "User") << "a copy of an existing preset starts with fresh metadata";
    EXPECT_EQ (metadata.style, "");
    EXPECT_EQ (metadata.comments, "");

    // Reads the first file again from disk, to show that the second save reset the metadata in
    // memory without touching the older preset.
    const auto onDisk = PresetManager::readMetadata (juce::ValueTree::fromXml (*juce::XmlDocument::parse (root().getChildFile ("First.thudmor"))),
                                                     root().getChildFile ("First.thudmor"));
    EXPECT_EQ (onDisk.creator, "Ann");
    EXPECT_EQ (onDisk.comments, "first");
}

TEST_F (PresetManagerTest, SaveInPlaceRewritesTheCurrentFileWithANewUpdateTime)
{
    EXPECT_FALSE (manager->canSaveInPlace()) << "no current preset";
    EXPECT_FALSE (manager->saveInPlace());

    const auto file = saveWithCutoff ("Place", 600.0f);
    auto metadata = manager->getCurrentMetadata();
    // A time shortly after the epoch, 1000 seconds in, lets the test see updated move forward
    // without having to wait.
    metadata.created = metadata.updated = juce::Time (1000000);
    manager->setCurrentMetadata (metadata);
    processor.setValue ("filter_cutoff", 700.0f);

    ASSERT_TRUE (manager->saveInPlace());
    const auto onDisk = PresetManager::readMetadata (juce::ValueTree::fromXml (*juce::XmlDocument::parse (file)), file);
    EXPECT_EQ (onDisk.created.toMilliseconds(), 1000000) << "created stays";
    EXPECT_GT (onDisk.updated.toMilliseconds(), 1000000) << "updated moves to now";

    // The value is moved away first. After the reload 700 can only come from the save in place,
    // since the first save had stored 600.
    processor.setValue ("filter_cutoff", 100.0f);
    ASSERT_TRUE (manager->loadPreset (file));
    EXPECT_NEAR (processor.getValue ("filter_cutoff"), 700.0f, 0.001f);
}

TEST_F (PresetManagerTest, FilesOutsideTheRootAreNeverOverwrittenOrDeleted)
{
    // Lies directly in the temporary home, beside and not below the preset root.
    const auto outside = writeTextFile (home.getHome().getChildFile ("foreign.thudmor"), presetXml (paramNode ("filter_cutoff", 222)));
    const auto originalText = outside.loadFileAsString();

    ASSERT_TRUE (manager->loadPreset (outside)) << "any file can be auditioned";
    EXPECT_NEAR (processor.getValue ("filter_cutoff"), 222.0f, 0.001f);
    EXPECT_FALSE (manager->canSaveInPlace());
    EXPECT_FALSE (manager->saveInPlace());
    EXPECT_FALSE (manager->deleteCurrentPreset());
    EXPECT_EQ (outside.loadFileAsString(), originalText);

    // Spelled through the root but leaving it again.
    ASSERT_TRUE (manager->loadPreset (root().getFullPathName() + "/../../../foreign.thudmor"));
    // The path begins with the root's own text, so comparing beginnings would accept it. The three
    // steps up have to be resolved before it is judged.
    EXPECT_FALSE (manager->canSaveInPlace());
    EXPECT_FALSE (manager->saveInPlace());
    EXPECT_FALSE (manager->deleteCurrentPreset());
    EXPECT_EQ (outside.loadFileAsString(), originalText);
}

// A subfolder of the root that is a link to a folder elsewhere (a shared bank, a synced folder):
// its presets are listed, so they load, save in place, save as, delete and survive a host
// state like any other. Spellings that leave the root through it are still refused.
TEST_F (PresetManagerTest, PresetsInALinkedSubfolderBehaveAsInsideTheRoot)
{
    const auto elsewhere = home.getHome().getChildFile ("elsewhere");
    // This file is reached by two names in the test, its real path here and the path through the
    // link below. Checking one name after acting on the other shows that both lead to the same
    // file.
    const auto linkedOnDisk = writeTextFile (elsewhere.getChildFile ("Linked.thudmor"), presetXml (paramNode ("filter_cutoff", 321)));
    const auto outside = writeTextFile (home.getHome().getChildFile ("outside.thudmor"), presetXml (paramNode ("filter_cutoff", 222)));
    const auto outsideText = outside.loadFileAsString();
    ASSERT_TRUE (elsewhere.createSymbolicLink (root().getChildFile ("Shared"), true));
    const auto linked = root().getChildFile ("Shared/Linked.thudmor");

    EXPECT_TRUE (manager->getPresetFiles().contains (linked));

    ASSERT_TRUE (manager->loadPreset (linked));
    EXPECT_NEAR (processor.getValue ("filter_cutoff"), 321.0f, 0.001f);
    EXPECT_TRUE (manager->canSaveInPlace());
    processor.setValue ("filter_cutoff", 654.0f);
    ASSERT_TRUE (manager->saveInPlace());
    // The current file keeps the path through the link and is not replaced by the link's target,
    // which lies outside the root.
    EXPECT_EQ (manager->getCurrentPresetFile(), linked);
    EXPECT_FALSE (manager->isDirty());
    const auto saved = juce::ValueTree::fromXml (*juce::XmlDocument::parse (linkedOnDisk));
    EXPECT_NEAR ((double)PresetManager::findParameterNode (saved, "filter_cutoff").getProperty ("value"), 654.0, 0.001);

    // A host state naming it keeps the reference, its dirty flag and its metadata.
    auto state = presetStateFor ("Shared/Linked.thudmor", linked.getFullPathName(), true);
    PresetManager::PresetMetadata stored;
    stored.creator = "Kim";
    PresetManager::addMetadata (state, stored);
    // Init drops the current preset, so the file, flag and metadata seen next must come from the
    // restored state.
    manager->initPreset();
    manager->restoreHostState (state);
    EXPECT_EQ (manager->getCurrentPresetFile(), linked);
    EXPECT_TRUE (manager->isDirty());
    EXPECT_EQ (manager->getCurrentMetadata().creator, "Kim");

    // "Shared/../Shared/./Linked.thudmor" goes into the folder, back to the root and in again,
    // which leaves "Shared/Linked.thudmor".
    manager->restoreHostState (presetStateFor ("Shared/../Shared/./Linked.thudmor", {}));
    EXPECT_EQ (manager->getCurrentPresetFile(), linked) << "dots that stay inside come back tidy";

    ASSERT_TRUE (manager->saveAs ("Shared/Copy"));
    EXPECT_EQ (manager->getCurrentPresetFile(), root().getChildFile ("Shared/Copy.thudmor"));
    EXPECT_TRUE (elsewhere.getChildFile ("Copy.thudmor").existsAsFile());
    ASSERT_TRUE (manager->deleteCurrentPreset());
    EXPECT_FALSE (elsewhere.getChildFile ("Copy.thudmor").exists());
    EXPECT_TRUE (linkedOnDisk.existsAsFile());

    // Up through the link and out of the root: the spelling leaves it, so it is refused.
    const struct
    {
        const char* name;
        juce::String relativePath, absolutePath;
    } refused[] = {
        { "relative", "Shared/../../outside.thudmor", {} },
        { "absolute", {}, root().getFullPathName() + "/Shared/../../outside.thudmor" },
        { "both", "Shared/../../../outside.thudmor", root().getFullPathName() + "/Shared/../../../outside.thudmor" },
    };
    for (const auto& c : refused)
    {
        // Loaded again for each row, so that there is a current preset to be cleared.
        ASSERT_TRUE (manager->loadPreset (linked));
        manager->restoreHostState (presetStateFor (c.relativePath, c.absolutePath, true));
        EXPECT_EQ (manager->getCurrentPresetFile(), juce::File()) << c.name;
        // The state says dirty, but that flag is only taken over together with a file, and none
        // was adopted.
        EXPECT_FALSE (manager->isDirty()) << c.name;
    }
    EXPECT_FALSE (manager->saveAs ("Shared/../../outside"));
    EXPECT_EQ (outside.loadFileAsString(), outsideText);
}

TEST_F (PresetManagerTest, DeleteForgetsThePresetButKeepsSoundAndDirtyFlag)
{
    const auto file = saveWithCutoff ("Doomed", 900.0f);
    // Text changes do not raise the dirty flag, so the parameter edit on the next line is what
    // makes the preset dirty.
    manager->changeMetadataText ("Ann", "x", "y");
    processor.setValue ("filter_reso", 0.8f);

    ASSERT_TRUE (manager->deleteCurrentPreset());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (manager->getCurrentPresetFile(), juce::File());
    EXPECT_EQ (manager->getCurrentMetadata().creator, "User");
    // The sound now exists in no file, so the edit still counts as unsaved.
    EXPECT_TRUE (manager->isDirty());
    EXPECT_FLOAT_EQ (processor.getValue ("filter_reso"), 0.8f);
    EXPECT_FALSE (manager->deleteCurrentPreset()) << "nothing left to delete";
}

TEST_F (PresetManagerTest, MetadataTextChangesOnlyTheThreeTexts)
{
    const auto file = saveWithCutoff ("Meta", 900.0f);
    const auto created = manager->getCurrentMetadata().created;

    // A first save without dialog texts leaves "User" and two empty texts, so this call asks for
    // what is already there and returns false.
    EXPECT_FALSE (manager->changeMetadataText ("User", "", "")) << "same texts: no change";
    EXPECT_TRUE (manager->changeMetadataText ("Kim", "Techno", "for the club"));
    EXPECT_EQ (manager->getCurrentMetadata().creator, "Kim");
    EXPECT_EQ (manager->getCurrentMetadata().created, created);
    // The flag follows the sound, and changing the texts is not an edit of it.
    EXPECT_FALSE (manager->isDirty());
    EXPECT_EQ (manager->getCurrentPresetFile(), file);

    // The style and comments are unchanged, but the creator goes from "Kim" to "User", so the call
    // still reports a change.
    EXPECT_TRUE (manager->changeMetadataText ("", "Techno", "for the club"));
    EXPECT_EQ (manager->getCurrentMetadata().creator, "User") << "the creator is never empty";
}

//==============================================================================
TEST_F (PresetManagerTest, SteppingWrapsAroundAtBothEnds)
{
    EXPECT_FALSE (manager->stepPreset (1)) << "empty folder";

    const auto a = saveWithCutoff ("a", 100.0f);
    const auto b = saveWithCutoff ("B/b", 200.0f);
    const auto c = saveWithCutoff ("c", 300.0f);
    // The cases below depend on this order, in which "B/b" stands between "a" and "c", so it is
    // asserted before they run.
    ASSERT_EQ (manager->getPresetFiles(), juce::Array<juce::File> ({ a, b, c }));

    struct Case
    {
        juce::File start; // empty = no current preset
        int step;
        juce::File expected;
        float cutoff;
    };
    // Without a current preset, a step of 1 starts at the first file and a step of -1 at the last.
    // From "c" a step of 1 wraps to "a", and from "a" a step of -1 wraps to "c".
    const Case cases[] = {
        { c, 1, a, 100.0f },
        { a, -1, c, 300.0f },
        { a, 1, b, 200.0f },
        { b, -1, a, 100.0f },
        { {}, -1, c, 300.0f },
        { {}, 1, a, 100.0f },
    };

    for (const auto& k : cases)
    {
        if (k.start == juce::File())
            manager->initPreset();
        else
            ASSERT_TRUE (manager->loadPreset (k.start));

        ASSERT_TRUE (manager->stepPreset (k.step));
        EXPECT_EQ (manager->getCurrentPresetFile(), k.expected) << k.start.getFileName() << " " << k.step;
        // Each preset has its own cutoff, which shows that the step loaded the sound and did not
        // just change the current file.
        EXPECT_NEAR (processor.getValue ("filter_cutoff"), k.cutoff, 0.001f);
    }
}

TEST_F (PresetManagerTest, RandomLoadAvoidsTheCurrentPresetWhenItCan)
{
    EXPECT_FALSE (manager->loadRandomPreset()) << "empty folder";

    const auto only = saveWithCutoff ("only", 100.0f);
    // With a single preset there is nothing else to choose, so it is loaded again and the call
    // still succeeds.
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE (manager->loadRandomPreset());
        EXPECT_EQ (manager->getCurrentPresetFile(), only);
    }

    const auto second = saveWithCutoff ("second", 200.0f);
    // A plain random pick between two presets would hit the current one about half the time, so
    // passing 50 tries by luck is practically impossible.
    for (int i = 0; i < 50; ++i)
    {
        ASSERT_TRUE (manager->loadPreset (only));
        ASSERT_TRUE (manager->loadRandomPreset());
        EXPECT_EQ (manager->getCurrentPresetFile(), second) << "try " << i;
    }
}

//==============================================================================
TEST_F (PresetManagerTest, HostStateAdoptsRelativePathFirstThenAbsolutePath)
{
    const auto first = saveWithCutoff ("Sub/First", 100.0f);
    const auto second = saveWithCutoff ("Second", 200.0f);
    // Differs from the 100 and 200 in the two files, so loading either of them by mistake would be
    // heard in the cutoff.
    processor.setValue ("filter_cutoff", 333.0f);

    // The two paths name different files that both exist, so the adopted one shows which path has
    // priority.
    auto state = presetStateFor ("Sub/First.thudmor", second.getFullPathName(), true);
    PresetManager::PresetMetadata stored;
    stored.creator = "Stored";
    PresetManager::addMetadata (state, stored);

    manager->restoreHostState (state);
    EXPECT_EQ (manager->getCurrentPresetFile(), first) << "the relative path wins while it still leads to a file";
    EXPECT_TRUE (manager->isDirty()) << "an edited preset stays edited";
    EXPECT_EQ (manager->getCurrentMetadata().creator, "Stored");
    EXPECT_EQ (manager->getCurrentMetadata().created, first.getCreationTime()) << "empty stored times fall back to the file's";
    EXPECT_FLOAT_EQ (processor.getValue ("filter_cutoff"), 333.0f) << "restoring a preset reference never changes the sound";

    manager->restoreHostState (presetStateFor ("Moved/Away.thudmor", second.getFullPathName()));
    EXPECT_EQ (manager->getCurrentPresetFile(), second) << "falls back to the absolute path";
    EXPECT_FALSE (manager->isDirty());

    // With the second file gone neither path leads anywhere, and the manager must fall back to no
    // preset, a clean flag and default metadata.
    second.deleteFile();
    manager->restoreHostState (presetStateFor ("Moved/Away.thudmor", second.getFullPathName(), true));
    EXPECT_EQ (manager->getCurrentPresetFile(), juce::File());
    EXPECT_FALSE (manager->isDirty());
    EXPECT_EQ (manager->getCurrentMetadata().creator, "User");
}

TEST_F (PresetManagerTest, HostStateNeverAdoptsFilesOutsideTheRootOrOtherFiles)
{
    const auto inside = saveWithCutoff ("Inside", 100.0f);
    const auto outside = writeTextFile (home.getHome().getChildFile ("foreign.thudmor"), presetXml ({}));
    // Lies inside the root and does exist, so it can only be refused because of its extension.
    const auto notes = writeTextFile (root().getChildFile ("notes.txt"), "notes");

    struct Case
    {
        const char* name;
        juce::String relativePath;
        juce::String absolutePath;
    };
    // The last row matters because JUCE's getChildFile returns an absolute path as it is, so a
    // relative field can lead anywhere unless the result is checked against the root.
    const Case cases[] = {
        { "relative escape", "../../../foreign.thudmor", {} },
        { "absolute outside", {}, outside.getFullPathName() },
        { "absolute with dots", {}, root().getFullPathName() + "/../../../foreign.thudmor" },
        { "not a preset file", "notes.txt", notes.getFullPathName() },
        { "the root itself", ".", root().getFullPathName() },
        { "absolute path in relative", outside.getFullPathName(), {} },
    };

    for (const auto& c : cases)
    {
        // Starts each row from an adopted preset, so the empty File below shows that a refused
        // reference clears the old one.
        ASSERT_TRUE (manager->loadPreset (inside));
        manager->restoreHostState (presetStateFor (c.relativePath, c.absolutePath, true));
        EXPECT_EQ (manager->getCurrentPresetFile(), juce::File()) << c.name;
        EXPECT_FALSE (manager->isDirty()) << c.name;
    }

    // This test creates no folder "Sub", so the path has to be tidied as text:
    // "./Sub/../Inside.thudmor" becomes "Inside.thudmor" without a look at the disk.
    manager->restoreHostState (presetStateFor ("./Sub/../Inside.thudmor", {}));
    EXPECT_EQ (manager->getCurrentPresetFile(), inside) << "dots that stay inside are fine and come back tidy";

    // A tree of another type carries no preset reference, and the preset adopted just before must
    // be dropped. An invalid tree, tried next, is treated the same way.
    manager->restoreHostState (juce::ValueTree ("SOMETHING_ELSE"));
    EXPECT_EQ (manager->getCurrentPresetFile(), juce::File());
    manager->restoreHostState ({});
    EXPECT_EQ (manager->getCurrentPresetFile(), juce::File());
}
} // namespace
