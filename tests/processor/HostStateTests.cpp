/*
 * Exercises how the plugin saves and restores its state in a host: the live parameters, the two
 * A/B slots and the reference to the current preset. A typical test edits a processor, turns its
 * state into a blob, restores that blob into the same or a second processor and compares values,
 * slots and preset. Other tests build state trees by hand and pack them with wrap, to reach old,
 * incomplete or contradictory states. The last two feed damaged blobs and check that a rejected
 * one changes nothing. The fixture gives each test its own temporary home, which has to exist
 * before the processor does.
 */
#include "PresetTestSupport.h"
#include "presets/PresetManager.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

using namespace PresetTestSupport;
using ABSlot = HostState::ABSlot;

namespace
{
// Every processor in this test program sees a private home, also in tests written elsewhere.
class TemporaryHomeEnvironment : public ::testing::Environment
{
public:
    // Created when the test run starts, not during static initialisation, and released in TearDown
    // while the program is still fully alive.
    void SetUp() override { home = std::make_unique<ScopedTemporaryHome>(); }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<ScopedTemporaryHome> home;
};

// Registration happens during static initialisation, because it must come before RUN_ALL_TESTS.
// GoogleTest takes ownership of the object, so nothing here deletes it; the variable exists only
// to run the call.
[[maybe_unused]] auto* const temporaryHomeEnvironment = ::testing::AddGlobalTestEnvironment (new TemporaryHomeEnvironment);

juce::File testDataFolder()
{
    // From the build's definition: __FILE__ may be relative to the build folder (ccache rewrites it).
    return juce::File (THUDMOR_TEST_DATA_DIR);
}

using Values = std::map<juce::String, float>;

// Collects the plain, unnormalised value of each parameter under its ID. The cast to a reference
// throws if a parameter has no ID, so such a parameter fails the test instead of being left out of
// the comparison.
Values valuesOf (ThudmorAudioProcessor& processor)
{
    Values values;
    for (auto* parameter : processor.getParameters())
    {
        const auto& id = dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID;
        values[id] = processor.getValueTreeState().getRawParameterValue (id)->load();
    }
    return values;
}

juce::MemoryBlock stateOf (ThudmorAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (ThudmorAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Packs a hand-built tree in the same binary form that a host would hand back. The tree must be
// valid, since an invalid one yields no XML to dereference.
juce::MemoryBlock wrap (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}

// Gives an invalid tree when the blob does not parse. Reading properties or children of an invalid
// tree is harmless in JUCE, so the expectations on the content fail rather than the program
// crashing.
juce::ValueTree unwrap (const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// Stricter than ==, which treats 0.0f and -0.0f as equal, and also usable for NaN, which never
// equals itself.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

// Supplies a processor in its initial state plus helpers that speak in plain values, such as a
// cutoff in Hz, instead of the normalised 0 to 1 range.
class HostStateTest : public ::testing::Test
{
protected:
    void setPlain (const juce::String& id, float plainValue) { setPlain (*processor, id, plainValue); }

    // Goes through the parameter and notifies listeners like a host or an editor would, so the
    // change also counts as a preset edit. The ID must exist, because the parameter pointer is not
    // checked. Plain values pass through the normalised range and can come back slightly rounded,
    // which is why many checks use a tolerance.
    static void setPlain (ThudmorAudioProcessor& target, const juce::String& id, float plainValue)
    {
        auto* parameter = target.getValueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    float value (const juce::String& id) const { return processor->getValueTreeState().getRawParameterValue (id)->load(); }

    // Builds a partial state that holds just the listed parameters, so a test can mix legacy and
    // current IDs freely. Values are narrowed to float before they are stored.
    static juce::ValueTree parametersTree (std::initializer_list<std::pair<const char*, double>> nodes)
    {
        juce::ValueTree tree ("PARAMETERS");
        for (const auto& [id, plainValue] : nodes)
            PresetManager::setStateParameterValue (tree, id, static_cast<float> (plainValue));
        return tree;
    }

    // Members are built in declaration order and destroyed in reverse, so the home must stay above
    // the processor: it is in place before the processor is constructed and outlives it.
    ScopedTemporaryHome home;
    std::unique_ptr<ThudmorAudioProcessor> processor = std::make_unique<ThudmorAudioProcessor>();
};

//==============================================================================
TEST_F (HostStateTest, FreshInstanceStartsOnTheInitPatchWithBothSlotsFilled)
{
    EXPECT_EQ (processor->getHostState().getActiveABSlot(), ABSlot::A);
    EXPECT_TRUE (processor->getHostState().isABSlotBInitialized());
    EXPECT_TRUE (processor->getHostState().getABSlotState (ABSlot::A).isEquivalentTo (processor->getValueTreeState().copyState()));
    EXPECT_TRUE (processor->getHostState().getABSlotState (ABSlot::B).isEquivalentTo (processor->getValueTreeState().copyState()));
    EXPECT_EQ (processor->getPresetManager().getCurrentPresetFile(), juce::File());
    EXPECT_FALSE (processor->getPresetManager().isDirty()) << "the init patch is not an edit";
    EXPECT_EQ (processor->getPresetManager().getPresetRoot(), home.getPresetRoot());
}

TEST_F (HostStateTest, StateRestoresEveryValueBitExactlyWithSlotsAndPreset)
{
    // The fixed seed makes a failure repeatable. Random values have long binary fractions, which
    // would expose a loss of digits in the text form of the state.
    juce::Random random (0x5eed);
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());

    auto& presets = processor->getPresetManager();
    ASSERT_TRUE (presets.saveAs ("Bass/Round Trip"));
    // The line break, ampersand and angle brackets need escaping in XML, so this text shows
    // whether metadata survives the trip through the blob. It also leaves the preset with unsaved
    // changes.
    presets.changeMetadataText ("Kim", "Dub", "two\nlines & <angles>");
    // The edits below go to B, while A keeps what was live before the switch. The blob therefore
    // carries two different slots, and mixing them up would show.
    processor->getHostState().switchToABSlot (ABSlot::B);
    setPlain ("filter_cutoff", 3210.0f);
    setPlain ("osc_waveform", 1.0f);

    const auto saved = valuesOf (*processor);
    const auto block = stateOf (*processor);

    ThudmorAudioProcessor fresh;
    restore (fresh, block);
    const auto restored = valuesOf (fresh);

    // Checked first, so the lookups with at() below find their entries; a missing ID would throw
    // there.
    ASSERT_EQ (restored.size(), 54u);
    for (const auto& [id, savedValue] : saved)
        EXPECT_TRUE (sameBits (restored.at (id), savedValue)) << id << ": saved " << savedValue << ", restored " << restored.at (id);

    EXPECT_EQ (fresh.getHostState().getActiveABSlot(), ABSlot::B);
    EXPECT_TRUE (fresh.getHostState().isABSlotBInitialized());
    EXPECT_TRUE (fresh.getHostState().getABSlotState (ABSlot::A).isEquivalentTo (processor->getHostState().getABSlotState (ABSlot::A)));
    EXPECT_TRUE (fresh.getHostState().getABSlotState (ABSlot::B).isEquivalentTo (processor->getHostState().getABSlotState (ABSlot::B)));

    const auto& restoredPresets = fresh.getPresetManager();
    EXPECT_EQ (restoredPresets.getCurrentPresetFile(), presets.getCurrentPresetFile());
    EXPECT_TRUE (restoredPresets.isDirty());
    EXPECT_EQ (restoredPresets.getCurrentMetadata().creator, "Kim");
    EXPECT_EQ (restoredPresets.getCurrentMetadata().comments, "two\nlines & <angles>");
    EXPECT_EQ (restoredPresets.getCurrentMetadata().created, presets.getCurrentMetadata().created);

    // The blocks are compared byte by byte, so the order of the children, the number formatting
    // and the metadata must all be stable across a save, a restore and another save.
    EXPECT_EQ (stateOf (fresh), block) << "saving the restored instance gives the same blob";
}

TEST_F (HostStateTest, BlobHasTheDocumentedShape)
{
    ASSERT_TRUE (processor->getPresetManager().saveAs ("Sub Folder/Deep"));
    const auto block = stateOf (*processor);

    // A blob is 4 bytes of magic number, 4 bytes of text length, the XML text and a zero byte, so
    // 9 bytes are overhead. A larger size guarantees that the reads below stay inside the block
    // and that there is some text.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9) << "text length";
    EXPECT_EQ (bytes[block.getSize() - 1], 0) << "terminating zero";

    const auto root = unwrap (block);
    ASSERT_EQ (root.getType().toString(), "THUDMOR_STATE");
    // Attributes come back from XML as strings, so a true flag reads "1" and is compared as text.
    EXPECT_EQ (root.getProperty ("activeABSlot").toString(), "A");
    EXPECT_EQ (root.getProperty ("bInitialized").toString(), "1");

    juce::StringArray children;
    for (const auto& child : root)
        children.add (child.getType().toString());
    // Comparing string arrays checks the order of the children as well as their names.
    EXPECT_EQ (children, juce::StringArray ({ "PARAMETERS", "AB_SLOT_A", "AB_SLOT_B", "PRESET_STATE" }));

    const auto presetState = root.getChildWithName ("PRESET_STATE");
    EXPECT_EQ (presetState.getProperty ("relativePath").toString(), "Sub Folder/Deep.thudmor") << "forward slash on every platform";
    EXPECT_EQ (presetState.getProperty ("absolutePath").toString(), home.getPresetRoot().getChildFile ("Sub Folder/Deep.thudmor").getFullPathName());
    EXPECT_EQ (presetState.getProperty ("dirty").toString(), "0");
    EXPECT_TRUE (presetState.getChildWithName ("METADATA").isValid());

    // After a return to the init patch the node stays in the state but is empty, which tells "no
    // preset" apart from a state without the node.
    processor->getPresetManager().initPreset();
    const auto withoutPreset = unwrap (stateOf (*processor)).getChildWithName ("PRESET_STATE");
    EXPECT_TRUE (withoutPreset.isValid());
    EXPECT_EQ (withoutPreset.getNumProperties(), 0);
    EXPECT_EQ (withoutPreset.getNumChildren(), 0);
}

//==============================================================================
TEST_F (HostStateTest, SavingWithEditedSlotBRestoresSlotB)
{
    // Gives the slots different cutoffs, 500 in A and 2500 in B, and saves while B is active. This
    // edit to B has not been followed by a switch, so only the save itself can bring it into the
    // stored slot.
    setPlain ("filter_cutoff", 500.0f);
    processor->getHostState().switchToABSlot (ABSlot::B);
    setPlain ("filter_cutoff", 2500.0f);

    const auto block = stateOf (*processor);
    const auto root = unwrap (block);
    EXPECT_EQ (root.getProperty ("activeABSlot").toString(), "B");
    // The slot node is a container whose first child is a parameter tree of the same type as the
    // live one, so the two can be compared directly.
    EXPECT_TRUE (root.getChildWithName ("PARAMETERS").isEquivalentTo (root.getChildWithName ("AB_SLOT_B").getChild (0)))
        << "the live parameters were captured into B before saving";

    ThudmorAudioProcessor fresh;
    restore (fresh, block);
    EXPECT_EQ (fresh.getHostState().getActiveABSlot(), ABSlot::B);
    EXPECT_NEAR (fresh.getValueTreeState().getRawParameterValue ("filter_cutoff")->load(), 2500.0f, 0.01f);

    // A must come back with its own 500, not with the live 2500 that belongs to B.
    fresh.getHostState().switchToABSlot (ABSlot::A);
    EXPECT_NEAR (fresh.getValueTreeState().getRawParameterValue ("filter_cutoff")->load(), 500.0f, 0.01f);
}

TEST_F (HostStateTest, SwitchingAToBToAKeepsEachSlotsEdits)
{
    // Read before the first edit, as B is expected to return exactly this value later.
    const auto initReso = value ("filter_reso");
    setPlain ("filter_reso", 0.2f);
    processor->getHostState().switchToABSlot (ABSlot::B);
    EXPECT_EQ (value ("filter_reso"), initReso) << "B still holds the sound both slots started with";
    setPlain ("filter_reso", 0.9f);

    processor->getHostState().switchToABSlot (ABSlot::A);
    EXPECT_NEAR (value ("filter_reso"), 0.2f, 1.0e-6f);
    // Repeated on purpose: reloading or overwriting A here could lose its 0.2.
    processor->getHostState().switchToABSlot (ABSlot::A);
    EXPECT_NEAR (value ("filter_reso"), 0.2f, 1.0e-6f) << "switching to the active slot does nothing";

    processor->getHostState().switchToABSlot (ABSlot::B);
    EXPECT_NEAR (value ("filter_reso"), 0.9f, 1.0e-6f) << "the edit made on B stayed in B";
}

TEST_F (HostStateTest, CopyAndResetFillBothSlotsWithTheLiveSound)
{
    // The copy is tested from B to A, the direction that would fail if the code assumed A to be
    // the source.
    processor->getHostState().switchToABSlot (ABSlot::B);
    setPlain ("sub_volume", 0.75f);
    processor->getHostState().copyActiveABSlotToOther();
    EXPECT_EQ (processor->getHostState().getActiveABSlot(), ABSlot::B) << "copy keeps the active slot";

    processor->getHostState().switchToABSlot (ABSlot::A);
    EXPECT_NEAR (value ("sub_volume"), 0.75f, 1.0e-6f);

    // Makes the slots differ again, 0.1 in A and 0.3 in B. The reset then has to spread the live
    // 0.3 and make A active.
    setPlain ("sub_volume", 0.1f);
    processor->getHostState().switchToABSlot (ABSlot::B);
    setPlain ("sub_volume", 0.3f);
    processor->getHostState().resetABSlotsToCurrentState();
    EXPECT_EQ (processor->getHostState().getActiveABSlot(), ABSlot::A);
    // The switch loads B, so 0.3 here shows that the reset filled B and not just the newly active
    // A.
    processor->getHostState().switchToABSlot (ABSlot::B);
    EXPECT_NEAR (value ("sub_volume"), 0.3f, 1.0e-6f);
}

TEST_F (HostStateTest, SlotSwitchInsideTheKeeperLeavesThePresetUnedited)
{
    auto& presets = processor->getPresetManager();
    ASSERT_TRUE (presets.saveAs ("Clean"));
    processor->getHostState().switchToABSlot (ABSlot::B);
    setPlain ("punch", 0.5f);
    // Clears the mark left by the switch and the edit above, so that only the switch inside the
    // block can set it again.
    presets.setDirty (false);

    {
        // The inner block ends the keeper's lifetime before the flag is checked. Switching back to
        // A changes punch from 0.5, so real parameter changes happen while the keeper is alive.
        const PresetManager::ScopedDirtyStateKeeper keeper (presets);
        processor->getHostState().switchToABSlot (ABSlot::A);
    }
    EXPECT_FALSE (presets.isDirty());

    processor->getHostState().switchToABSlot (ABSlot::B);
    EXPECT_TRUE (presets.isDirty()) << "without the keeper a switch counts as an edit";
}

//==============================================================================
TEST_F (HostStateTest, CommittedLegacyBlobLoadsIntoCurrentIds)
{
    // Starts with a preset loaded and B active, so the old state has something to clear: the
    // checks below expect no preset, A active and B not initialised.
    ASSERT_TRUE (processor->getPresetManager().saveAs ("Before"));
    processor->getHostState().switchToABSlot (ABSlot::B);

    juce::MemoryBlock block;
    ASSERT_TRUE (testDataFolder().getChildFile ("legacy-parameters-state.bin").loadFileAsData (block));
    restore (*processor, block);

    EXPECT_NEAR (value ("filter_reso"), 0.62f, 1.0e-6f) << "filter_resonance became filter_reso";
    EXPECT_NEAR (value ("filter_cutoff"), 1200.0f, 0.01f);
    EXPECT_EQ (value ("osc_waveform"), 3.0f);
    EXPECT_EQ (processor->getHostState().getActiveABSlot(), ABSlot::A);
    EXPECT_FALSE (processor->getHostState().isABSlotBInitialized());
    EXPECT_FALSE (processor->getHostState().getABSlotState (ABSlot::B).isValid());
    EXPECT_EQ (processor->getPresetManager().getCurrentPresetFile(), juce::File());
    EXPECT_EQ (processor->getValueTreeState().copyState().getType().toString(), "PARAMETERS");

    // B was left without a snapshot, so this switch has nothing to load and must take over the
    // sound of A.
    processor->getHostState().switchToABSlot (ABSlot::B);
    EXPECT_NEAR (value ("filter_reso"), 0.62f, 1.0e-6f) << "the first switch to B copies A";
    EXPECT_TRUE (processor->getHostState().isABSlotBInitialized());
}

// Restores states that hold an old ID, alone or next to its current counterpart. The old value is
// used only when the current ID is absent: darkness 300 with filter_cutoff 4000 gives 4000, while
// darkness 300 alone gives a cutoff of 300.
TEST_F (HostStateTest, LegacyIdsNeverOverrideCurrentOnes)
{
    struct Case
    {
        const char* name;
        juce::ValueTree live;
        const char* id;
        float expected;
    };
    const Case cases[] = {
        { "darkness and filter_cutoff", parametersTree ({ { "darkness", 300.0 }, { "filter_cutoff", 4000.0 } }), "filter_cutoff", 4000.0f },
        { "darkness alone", parametersTree ({ { "darkness", 300.0 } }), "filter_cutoff", 300.0f },
        { "edge and filter_reso", parametersTree ({ { "edge", 0.9 }, { "filter_reso", 0.3 } }), "filter_reso", 0.3f },
        { "edge alone", parametersTree ({ { "edge", 0.9 } }), "filter_reso", 0.9f },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree root ("THUDMOR_STATE");
        root.appendChild (c.live, nullptr);
        restore (*processor, wrap (root));
        // The tolerance scales with the value, because cutoff and resonance lie far apart: 0.04
        // for 4000, but 0.000003 for 0.3.
        EXPECT_NEAR (value (c.id), c.expected, c.expected * 1.0e-5f) << c.name;
        EXPECT_FALSE (PresetManager::findParameterNode (processor->getValueTreeState().copyState(), "darkness").isValid()) << c.name;
    }

    // Snapshots nested in their containers are migrated too.
    juce::ValueTree root ("THUDMOR_STATE");
    root.setProperty ("activeABSlot", "A", nullptr);
    // The live value 0.1 differs from the 0.8 stored in B under its old name, so reading 0.8 after
    // the switch shows that the nested snapshot was migrated and loaded.
    root.appendChild (parametersTree ({ { "filter_reso", 0.1 } }), nullptr);
    juce::ValueTree slotB ("AB_SLOT_B");
    slotB.appendChild (parametersTree ({ { "filter_resonance", 0.8 } }), nullptr);
    root.appendChild (slotB, nullptr);
    restore (*processor, wrap (root));
    processor->getHostState().switchToABSlot (ABSlot::B);
    EXPECT_NEAR (value ("filter_reso"), 0.8f, 1.0e-6f);
}

// A state whose trees name a parameter twice: the first node counts everywhere, and the next
// saved state holds each of the 54 parameters once in the live tree and in both slots.
TEST_F (HostStateTest, DuplicateParameterNodesKeepTheFirstAndSavedStatesHoldEachOnce)
{
    // A whole saved tree with delay_type named again after it, and filter_cutoff only as two
    // legacy nodes: only the first of those may migrate.
    const auto full = processor->getValueTreeState().copyState();
    // Each call makes a deep copy. A ValueTree is only a handle to shared data, so editing without
    // createCopy would change the source for later calls, and a node can have just one parent, so
    // one tree could not be placed both at the root and in a slot.
    const auto twice = [&full] (double first, double second, double reso)
    {
        auto tree = full.createCopy();
        // Without this removal the current ID would win over the legacy nodes, and their migration
        // would not be tested.
        tree.removeChild (PresetManager::findParameterNode (tree, "filter_cutoff"), nullptr);
        PresetManager::setStateParameterValue (tree, "delay_type", static_cast<float> (first));
        PresetManager::setStateParameterValue (tree, "filter_reso", static_cast<float> (reso));
        // These nodes are appended by hand, so they stand after the existing ones and repeat their
        // IDs. For the live tree delay_type is then 1 followed by 0, and darkness is 300 followed
        // by 9000; the restored values must be 1 and 300.
        for (const auto& [id, plain] : { std::pair<const char*, double>{ "delay_type", second }, { "darkness", 300.0 }, { "darkness", 9000.0 } })
        {
            juce::ValueTree node ("PARAM");
            node.setProperty ("id", id, nullptr);
            node.setProperty ("value", plain, nullptr);
            tree.appendChild (node, nullptr);
        }
        return tree;
    };
    const auto inContainer = [] (const char* type, juce::ValueTree tree)
    {
        juce::ValueTree container (type);
        container.appendChild (tree, nullptr);
        return container;
    };

    juce::ValueTree root ("THUDMOR_STATE");
    root.setProperty ("activeABSlot", "A", nullptr);
    root.setProperty ("bInitialized", true, nullptr);
    root.appendChild (twice (1.0, 0.0, 0.2), nullptr);
    root.appendChild (inContainer ("AB_SLOT_A", twice (1.0, 0.0, 0.2)), nullptr);
    // B gets a first delay_type of 2 and a resonance of 0.7, unlike A and the live tree with 1 and
    // 0.2, so the check at the end can tell which tree was loaded.
    root.appendChild (inContainer ("AB_SLOT_B", twice (2.0, 0.0, 0.7)), nullptr);

    const struct
    {
        const char* name;
        juce::ValueTree state;
    } cases[] = { { "full state", root }, { "bare parameter tree of an older version", twice (1.0, 0.0, 0.2) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case, so that slots filled by the full state cannot hide what
        // the bare tree fails to bring.
        processor = std::make_unique<ThudmorAudioProcessor>();
        ASSERT_TRUE (processor->getHostState().restoreStateInformation (wrap (c.state).getData(), (int)wrap (c.state).getSize()));
        EXPECT_FLOAT_EQ (value ("delay_type"), 1.0f) << "the first node wins";
        EXPECT_NEAR (value ("filter_cutoff"), 300.0f, 0.01f) << "the first legacy node migrates";

        // Saves again after the restore, because the duplicates must be gone from the stored trees
        // too, not merely be ignored while reading.
        const auto saved = unwrap (stateOf (*processor));
        const juce::ValueTree trees[] = { saved.getChildWithName ("PARAMETERS"),
                                          saved.getChildWithName ("AB_SLOT_A").getChildWithName ("PARAMETERS"),
                                          saved.getChildWithName ("AB_SLOT_B").getChildWithName ("PARAMETERS") };
        for (const auto& tree : trees)
        {
            if (! tree.isValid() && juce::String (c.name).startsWith ("bare"))
                continue; // an older bare tree brings no slot B
            ASSERT_TRUE (tree.isValid());
            std::set<juce::String> ids;
            for (const auto& child : tree)
                ids.insert (child.getProperty ("id").toString());
            // The two counts belong together: 54 children with 54 different IDs leave no room for
            // a duplicate or for a missing parameter.
            EXPECT_EQ (tree.getNumChildren(), 54);
            EXPECT_EQ ((int)ids.size(), 54) << "every id once";
            EXPECT_EQ (ids.count ("darkness"), 0u);
        }

        if (c.state.hasType ("THUDMOR_STATE"))
        {
            processor->getHostState().switchToABSlot (ABSlot::B);
            EXPECT_FLOAT_EQ (value ("delay_type"), 2.0f) << "slot B's first node";
            EXPECT_NEAR (value ("filter_reso"), 0.7f, 1.0e-6f);
        }
    }
}

TEST_F (HostStateTest, SlotAttributesAreReadStrictly)
{
    const auto filled = [] (const char* type, double reso)
    {
        juce::ValueTree container (type);
        container.appendChild (parametersTree ({ { "filter_reso", reso } }), nullptr);
        return container;
    };

    // One stored state and what it should lead to. The two expected slot fields are checked right
    // after the restore, expectedResoOnB after a switch to A and then to B.
    struct Case
    {
        const char* name;
        const char* activeSlot; // nullptr = attribute missing
        const char* bInitialized;
        bool slotBFilled;
        ABSlot expectedSlot;
        bool expectedInitialised;
        float expectedResoOnB;
    };
    // Each state holds resonance 0.4 live, 0.5 in A and, when filled, 0.7 in B. An active slot
    // that is missing or not exactly "B" means A. Without bInitialized, a filled B still counts as
    // initialised. An empty B counts as initialised when it is the active slot, because the live
    // sound then belongs to it.
    const Case cases[] = {
        { "no bInitialized, filled B", "A", nullptr, true, ABSlot::A, true, 0.7f },
        { "no bInitialized, empty B", "A", nullptr, false, ABSlot::A, false, 0.4f }, // first use copies A, which holds the live sound
        { "lower-case b", "b", "1", true, ABSlot::A, true, 0.7f },
        { "no activeABSlot", nullptr, "1", true, ABSlot::A, true, 0.7f },
        { "B active, B empty", "B", "0", false, ABSlot::B, true, 0.4f },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree root ("THUDMOR_STATE");
        if (c.activeSlot != nullptr)
            root.setProperty ("activeABSlot", c.activeSlot, nullptr);
        if (c.bInitialized != nullptr)
            root.setProperty ("bInitialized", c.bInitialized, nullptr);
        root.appendChild (parametersTree ({ { "filter_reso", 0.4 } }), nullptr);
        root.appendChild (filled ("AB_SLOT_A", 0.5), nullptr);
        root.appendChild (c.slotBFilled ? filled ("AB_SLOT_B", 0.7) : juce::ValueTree ("AB_SLOT_B"), nullptr);

        restore (*processor, wrap (root));
        EXPECT_EQ (processor->getHostState().getActiveABSlot(), c.expectedSlot) << c.name;
        EXPECT_EQ (processor->getHostState().isABSlotBInitialized(), c.expectedInitialised) << c.name;
        EXPECT_NEAR (value ("filter_reso"), 0.4f, 1.0e-6f) << c.name << ": the live parameters are authoritative";

        // Going to A first makes the second call a real switch even if B was active. In the last
        // case that step stores the live 0.4 in B and loads A, and the way back has to return 0.4.
        // In the second case A takes the live 0.4 over its stored 0.5, and the empty B then copies
        // it.
        processor->getHostState().switchToABSlot (ABSlot::A);
        processor->getHostState().switchToABSlot (ABSlot::B);
        EXPECT_NEAR (value ("filter_reso"), c.expectedResoOnB, 1.0e-6f) << c.name;
    }
}

// The state has live parameters and names B as active but holds no slot nodes. A has no snapshot
// of its own to offer, so switching to it must give the live 0.35.
TEST_F (HostStateTest, MissingSlotAIsRepairedFromTheLiveParameters)
{
    juce::ValueTree root ("THUDMOR_STATE");
    root.setProperty ("activeABSlot", "B", nullptr);
    root.appendChild (parametersTree ({ { "filter_reso", 0.35 } }), nullptr);
    restore (*processor, wrap (root));

    EXPECT_EQ (processor->getHostState().getActiveABSlot(), ABSlot::B);
    processor->getHostState().switchToABSlot (ABSlot::A);
    EXPECT_NEAR (value ("filter_reso"), 0.35f, 1.0e-6f);
    EXPECT_EQ (processor->getPresetManager().getCurrentPresetFile(), juce::File()) << "no PRESET_STATE, no preset";
}

TEST_F (HostStateTest, PresetReferenceFollowsTheFileAndItsDirtyFlag)
{
    auto& presets = processor->getPresetManager();
    ASSERT_TRUE (presets.saveAs ("Edited"));
    setPlain ("glide", 0.1f);
    ASSERT_TRUE (presets.isDirty());
    // Taken while the preset file exists and the edit is unsaved; the same blob is restored twice,
    // before and after the file is deleted.
    const auto dirtyBlock = stateOf (*processor);

    ThudmorAudioProcessor fresh;
    restore (fresh, dirtyBlock);
    EXPECT_TRUE (fresh.getPresetManager().isDirty()) << "the label shows the edited marker again";
    EXPECT_EQ (fresh.getPresetManager().getCurrentPresetFile(), presets.getCurrentPresetFile());

    presets.getCurrentPresetFile().deleteFile();
    ThudmorAudioProcessor later;
    restore (later, dirtyBlock);
    EXPECT_EQ (later.getPresetManager().getCurrentPresetFile(), juce::File()) << "a preset gone from both paths";
    // With no preset to refer to, the stored edited mark is dropped as well, while the edited
    // glide value is kept.
    EXPECT_FALSE (later.getPresetManager().isDirty());
    EXPECT_NEAR (later.getValueTreeState().getRawParameterValue ("glide")->load(), 0.1f, 1.0e-6f) << "the sound still comes from the state";
}

//==============================================================================
TEST_F (HostStateTest, RejectedBlobsLeaveTheWholeStateUntouched)
{
    // Moves the processor away from its initial state in preset, slot and parameters, so that a
    // partial restore or a silent reset would change the saved bytes.
    ASSERT_TRUE (processor->getPresetManager().saveAs ("Keep"));
    processor->getHostState().switchToABSlot (ABSlot::B);
    setPlain ("width", 0.6f);
    const auto before = stateOf (*processor);

    // Names slot A while the processor is on B, so a blob accepted by mistake would also show in
    // the active slot.
    auto goodText = juce::String ("<THUDMOR_STATE activeABSlot=\"A\"/>");
    // Builds a blob field by field, so that the magic number and the length can disagree with the
    // text. writeInt stores little-endian, as the header requires, and the length does not count
    // the final zero byte.
    const auto blob = [] (juce::uint32 magic, juce::uint32 length, const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (static_cast<int> (magic));
        out.writeInt (static_cast<int> (length));
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    // In order: no data, a magic number with nothing after it, zero length, a wrong magic number,
    // an unclosed tag, a length that is negative when read as a signed int, text that is not XML,
    // a child element left open, and a length of 20 that cuts the 33-character text after "activ".
    const juce::MemoryBlock cases[] = {
        {},
        juce::MemoryBlock ("\x56\x43\x32\x21", 4),
        blob (0x21324356, 0, goodText),
        blob (0x12345678, static_cast<juce::uint32> (goodText.length()), goodText),
        blob (0x21324356, static_cast<juce::uint32> (goodText.length()), "<THUDMOR_STATE activeABSlot=\"B\""),
        blob (0x21324356, 0x80000000u, goodText),
        blob (0x21324356, 5, "not xml"),
        blob (0x21324356, 40, "<THUDMOR_STATE activeABSlot=\"A\"><PARAMETERS>"),
        blob (0x21324356, 20, "<THUDMOR_STATE activeABSlot=\"A\"/>"), // length cuts the start tag
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        // The renderer reports a state it cannot use instead of rendering the init patch.
        EXPECT_FALSE (processor->getHostState().restoreStateInformation (cases[i].getData(), static_cast<int> (cases[i].getSize()))) << "case " << i;
        EXPECT_EQ (stateOf (*processor), before) << "case " << i;
        EXPECT_EQ (processor->getHostState().getActiveABSlot(), ABSlot::B) << "case " << i;
    }

    // The host's entry point returns nothing, so for an empty call the unchanged state is the only
    // sign of rejection.
    processor->setStateInformation (nullptr, 0);
    EXPECT_EQ (stateOf (*processor), before);
    // The counterpart to the rejections: the untouched blob must still be accepted, or a restore
    // that always fails would pass the loop.
    EXPECT_TRUE (processor->getHostState().restoreStateInformation (before.getData(), static_cast<int> (before.getSize())));
}

TEST_F (HostStateTest, RandomAndMutatedBlobsNeverCrashOrCorruptParameters)
{
    ASSERT_TRUE (processor->getPresetManager().saveAs ("Fuzz/Seed"));
    processor->getHostState().switchToABSlot (ABSlot::B);
    setPlain ("delay_amount", 30.0f);
    // The seed for the mutations is a complete state with a preset, B active and an edited
    // parameter, so damage can hit each kind of content.
    const auto original = stateOf (*processor);
    juce::Random random (0x4a11);

    for (int round = 0; round < 10000; ++round)
    {
        juce::MemoryBlock block (original);
        // The round number picks the damage: 0 truncates, 1 overwrites bytes anywhere, 2 inserts
        // characters common in XML and numbers, 3 touches only the 8 header bytes, and 4 replaces
        // everything with noise.
        const auto mode = round % 5;

        if (mode == 0) // truncated
            block.setSize (static_cast<size_t> (random.nextInt (static_cast<int> (original.getSize()))));
        else if (mode == 4) // noise, sometimes behind a valid header
        {
            block.setSize (static_cast<size_t> (random.nextInt (300)));
            for (size_t i = 0; i < block.getSize(); ++i)
                block[i] = static_cast<char> (random.nextInt (256));
            // Puts back the magic number in about half of the noise blocks longer than 8 bytes, so
            // those get past the first check. The length field stays random.
            if (block.getSize() > 8 && random.nextBool())
                std::memcpy (block.getData(), original.getData(), 4);
        }

        // One to six changes for the modes that alter single bytes, none for truncation and noise.
        const auto flips = (mode == 1 || mode == 2 || mode == 3) ? 1 + random.nextInt (6) : 0;
        for (int f = 0; f < flips && block.getSize() > 0; ++f)
        {
            const auto at = static_cast<size_t> (random.nextInt (static_cast<int> (block.getSize())));
            if (mode == 1)
                block[at] = static_cast<char> (random.nextInt (256));
            else if (mode == 2)
                block[at] = "<>\"=/ .-0123456789eABnaif"[random.nextInt (25)];
            else if (at < 8)
                block[at] = static_cast<char> (random.nextInt (256)); // header damage
        }

        // Taken anew in each round, since an earlier mutated blob that still parsed may have
        // changed the state.
        const auto before = stateOf (*processor);
        const auto parses = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize())) != nullptr;
        restore (*processor, block);

        // Only a blob that fails to parse must leave the state as it was. One that still parses
        // may change it, and is held to the range and path checks below.
        if (! parses)
            ASSERT_EQ (stateOf (*processor), before) << "round " << round << ": a rejected blob changed the state";

        for (auto* parameter : processor->getParameters())
        {
            const auto normalised = parameter->getValue();
            // Written as a positive range test so that NaN fails too, because both comparisons are
            // false for it.
            ASSERT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << "round " << round << ": " << parameter->getName (100);
        }

        const auto& current = processor->getPresetManager().getCurrentPresetFile();
        // A damaged preset path may lead to no preset, but never to a file outside the preset
        // folder.
        if (current != juce::File())
            ASSERT_TRUE (current.isAChildOf (home.getPresetRoot())) << "round " << round;

        if (round % 50 == 0)
            restore (*processor, original); // keep most rounds mutating a complete state
    }
}
} // namespace
