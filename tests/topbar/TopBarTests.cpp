/*
 * Exercises the top bar on a test editor, with preset files in a temporary home: layout, label,
 * name editor, preset menu, A/B slots, MIDI light, delete dialog and the links it opens. Tests
 * click buttons or type a name through the fixture, then read the label, the files and the
 * manager's state. The label follows changes made elsewhere on a timer tick, so timerCallback is
 * called by hand where a knob or a load bypasses the bar. Dialog answers need the pending messages
 * to run first. Opened folders, pages and messages are collected in lists instead of being shown.
 */
#include "TopBarTestSupport.h"

#include "editor/ThudmorEditorStyle.h"

using namespace TopBarTestSupport;
using PresetNameLabel = TopBarComponent::PresetNameLabelComponent;

namespace
{
// One line per menu level: "id text" for items, "---" for separators, "name [...]" for submenus.
juce::String describe (const juce::PopupMenu& menu)
{
    // Turns a whole menu into one string, so that order, nesting, numbers and disabled items are
    // checked by a single comparison.
    juce::StringArray parts;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // Separators are sorted out first, and submenus before plain items, because a submenu is
        // described by its content and not by an ID.
        if (item.isSeparator)
            parts.add ("---");
        else if (item.subMenu != nullptr)
            parts.add (item.text + " [" + describe (*item.subMenu) + "]");
        else
            parts.add (juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " (off)"));
    }

    return parts.joinIntoString (" | ");
}

// Searches the top level only, where the delete item belongs.
bool deleteItemEnabled (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == TopBarComponent::menuItemDelete)
            return it.getItem().isEnabled;

    // A missing item is reported as a failure of its own; the false returned below would otherwise
    // satisfy the callers that expect a disabled item.
    ADD_FAILURE() << "no delete item";
    return false;
}

juce::Array<juce::File> presetFilesUnder (const juce::File& folder)
{
    // The true makes the search go through subfolders, so a file written to an unexpected level is
    // counted too.
    return folder.findChildFiles (juce::File::findFiles, true, "*.thudmor");
}
} // namespace

using TopBarTest = TopBarFixture;

TEST_F (TopBarTest, ChildrenAreLaidOutFromTheRightWithTheirGaps)
{
    // The gaps follow from the numbers: SAVE AS ends at 994 + 72 = 1066, 6 before the
    // documentation button at 1072, while the random button ends at 924, 8 before SAVE at 932.
    // Moving one child therefore shifts the expected bounds of those to its left.
    const struct
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
    } expected[] = {
        { &button (documentation), { 1072, 6, 32, 32 } },
        { &button (saveAs), { 994, 6, 72, 32 } },
        { &button (save), { 932, 6, 56, 32 } },
        { &button (randomPreset), { 892, 6, 32, 32 } },
        { &button (next), { 852, 6, 32, 32 } },
        { &button (previous), { 816, 6, 32, 32 } },
        { &button (info), { 780, 6, 32, 32 } },
        { &topBar.getPresetNameLabel(), { 512, 6, 260, 32 } },
        { &button (copySlot), { 456, 6, 48, 32 } },
        { &button (slotB), { 420, 6, 32, 32 } },
        { &button (slotA), { 384, 6, 32, 32 } },
    };

    for (const auto& entry : expected)
        EXPECT_EQ (entry.child->getBounds(), entry.bounds) << entry.child->getTitle();
}

TEST_F (TopBarTest, LabelShowsInitUntilSavedThenTheNameAndTheEditedMarker)
{
    EXPECT_EQ (shownLabel(), "Init");

    // The knob changes the processor without telling the bar, so the label can only catch up at
    // the tick that follows.
    moveKnob ("filter_cutoff", 300.0f);
    topBar.timerCallback();
    EXPECT_TRUE (presets().isDirty());
    EXPECT_EQ (shownLabel(), "Init") << "the init patch never shows the edited marker";

    click (save);
    typeName ("Warm Bass");
    topBar.timerCallback();
    EXPECT_EQ (shownLabel(), "Warm Bass");

    // The same kind of edit as before, but now a saved preset is current, and this time the marker
    // has to appear.
    moveKnob ("filter_cutoff", 900.0f);
    topBar.timerCallback();
    EXPECT_EQ (shownLabel(), "Warm Bass *");
}

TEST_F (TopBarTest, SaveWithoutPresetOpensTheNameEditorAndReturnSaves)
{
    click (save);

    ASSERT_TRUE (topBar.isEditingName());
    ASSERT_NE (nameEditor(), nullptr);
    // There is no current name to offer, so the field starts empty.
    EXPECT_EQ (nameEditor()->getText(), "");
    EXPECT_TRUE (presetFilesUnder (root()).isEmpty()) << "SAVE must not write before a name is given";

    // The blanks around the name are cut off before it becomes a file name; those inside stay.
    typeName ("  Deep Sub  ");

    EXPECT_FALSE (topBar.isEditingName());
    EXPECT_EQ (nameEditor(), nullptr);
    EXPECT_TRUE (root().getChildFile ("Deep Sub.thudmor").existsAsFile());
    EXPECT_EQ (shownLabel(), "Deep Sub");
    EXPECT_FALSE (presets().isDirty());

    // The buttons are locked while the name is edited, so leaving the editor has to unlock them
    // again.
    for (auto* each : topBar.getActionButtons())
        EXPECT_TRUE (each->isEnabled()) << each->getTitle();
}

TEST_F (TopBarTest, EscapeInTheNameEditorSavesNothing)
{
    const auto file = writePreset ("Deep.thudmor");
    ASSERT_TRUE (presets().loadPreset (file));
    const auto before = file.loadFileAsString();
    // Makes the sound differ from the file, so an unwanted save would change the file's text.
    moveKnob ("filter_cutoff", 3000.0f);

    click (saveAs);
    ASSERT_NE (nameEditor(), nullptr);
    // The field offers the bare name, without the edited marker the label shows at this moment.
    EXPECT_EQ (nameEditor()->getText(), "Deep");
    nameEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    runPendingMessages();

    EXPECT_FALSE (topBar.isEditingName());
    EXPECT_EQ (file.loadFileAsString(), before) << "cancelling must not write the edited sound over the preset";
    EXPECT_EQ (shownLabel(), "Deep *");
}

TEST_F (TopBarTest, AllTenButtonsAreDisabledAndInertWhileANameIsEdited)
{
    // The second preset gives the browse buttons somewhere to go, and the documentation folder
    // gives that button something to open. Without them the buttons would do nothing even when
    // unlocked, and the test would prove little.
    const auto first = writePreset ("First.thudmor", 400.0);
    writePreset ("Second.thudmor", 600.0);
    home.getDataHome().getChildFile ("Thudmor/Documentation").createDirectory();
    ASSERT_TRUE (presets().loadPreset (first));
    const auto before = first.loadFileAsString();

    click (saveAs);
    ASSERT_TRUE (topBar.isEditingName());

    for (auto* each : topBar.getActionButtons())
    {
        EXPECT_FALSE (each->isEnabled()) << each->getTitle();
        // Calls the handler directly, past the disabled state, so the handler itself has to refuse
        // while a name is being edited.
        each->onClick();
    }

    // Anything a handler might have queued gets its chance to run before the checks.
    runPendingMessages();

    EXPECT_TRUE (topBar.isEditingName());
    EXPECT_EQ (presets().getCurrentPresetFile(), first);
    EXPECT_EQ (processor.getHostState().getActiveABSlot(), HostState::ABSlot::A);
    EXPECT_EQ (topBar.getMetadataDialog(), nullptr);
    EXPECT_TRUE (openedFolders.isEmpty());
    EXPECT_EQ (first.loadFileAsString(), before);
    // Still the two files from the start: neither SAVE nor SAVE AS wrote another.
    EXPECT_EQ (presetFilesUnder (root()).size(), 2);
}

TEST_F (TopBarTest, PresetInASubfolderShowsTheFolderAsPrefix)
{
    // A file at the top of the preset folder has no prefix; deeper ones show their folders joined
    // by slashes, followed by a colon and a space.
    const struct
    {
        const char* path;
        const char* prefix;
        const char* name;
    } cases[] = {
        { "Deep.thudmor", "", "Deep" },
        { "Bass/Sub/Deep.thudmor", "Bass/Sub: ", "Deep" },
    };

    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.path);
        ASSERT_TRUE (presets().loadPreset (writePreset (entry.path)));
        topBar.timerCallback();

        EXPECT_EQ (topBar.getPresetNameLabel().getPrefix(), entry.prefix);
        EXPECT_EQ (topBar.getPresetNameLabel().getName(), entry.name);
    }
}

TEST_F (TopBarTest, LongNamesAreShortenedAndKeepTheEditedMarker)
{
    const juce::Font font (15.0f);
    const juce::String longName ("A Preset Name Far Too Long For Any Label");

    // With a space of 4 not even the ending fits, yet it is kept so that the edited state stays
    // visible. With a space of 0 the name comes back unchanged instead of being cut.
    const struct
    {
        const char* what;
        juce::String name;
        float space;
        juce::String expectedEnd;
    } cases[] = {
        { "fits", "Deep *", 200.0f, "Deep *" },
        { "edited", longName + " *", 120.0f, ".. *" },
        { "not edited", longName, 120.0f, ".." },
        { "marker alone", longName + " *", 4.0f, ".. *" },
        { "no space at all", longName + " *", 0.0f, longName + " *" },
    };

    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.what);
        const auto fitted = PresetNameLabel::fitName (entry.name, font, entry.space);
        EXPECT_TRUE (fitted.endsWith (entry.expectedEnd)) << fitted;

        // When nothing was cut, or only the ending is left, there is no leading part whose length
        // could be checked.
        if (fitted == entry.name || fitted.length() <= entry.expectedEnd.length())
            continue;

        // The longest leading part that fits: one more character would not.
        const auto marker = entry.name.endsWith (" *") ? juce::String (" *") : juce::String();
        // The number of characters kept from the name: a result "A Pres.. *" has 10, less 2 for
        // the dots and 2 for the marker leaves 6, "A Pres".
        const auto kept = fitted.length() - 2 - marker.length();
        EXPECT_EQ (fitted, entry.name.substring (0, kept) + ".." + marker);
        EXPECT_LE (font.getStringWidthFloat (fitted), entry.space);
        EXPECT_GT (font.getStringWidthFloat (entry.name.substring (0, kept + 1) + ".." + marker), entry.space);
    }

    // In the bar itself, beside a folder prefix.
    ASSERT_TRUE (presets().loadPreset (writePreset ("Bass/Sub/" + longName + " And Then Some More.thudmor")));
    moveKnob ("filter_cutoff", 3000.0f);
    topBar.timerCallback();
    auto& label = topBar.getPresetNameLabel();
    const auto fitted = label.getFittedName();
    EXPECT_TRUE (fitted.endsWith (".. *")) << fitted;
    // Prefix and name share one line, so together they must stay within the label's width less 16.
    EXPECT_LE (label.getFont().getStringWidthFloat (label.getPrefix()) + label.getFont().getStringWidthFloat (fitted),
               static_cast<float> (label.getWidth() - 16));
}

TEST_F (TopBarTest, PresetMenuListsFoldersFirstHidesEmptyOnesAndNumbersFilesFrom1000)
{
    // Names and levels are mixed on purpose: upper and lower case, a folder within a folder, an
    // empty folder, a folder holding only an empty one, and a folder whose single file is no
    // preset.
    writePreset ("a.thudmor");
    writePreset ("Zed.thudmor");
    writePreset ("Bass/b1.thudmor");
    writePreset ("Bass/Sub/deep.thudmor");
    root().getChildFile ("Empty").createDirectory();
    root().getChildFile ("EmptyTree/Inner").createDirectory();
    PresetTestSupport::writeTextFile (root().getChildFile ("Pads/notes.txt"), "not a preset");
    // A link back up the tree must neither hang the menu nor repeat it.
    ASSERT_TRUE (root().createSymbolicLink (root().getChildFile ("Bass/Loop"), true));

    // Building the menu also fills the list of files that its numbers refer to, so it must come
    // before getMenuPresetFiles and handlePresetMenuResult.
    const auto menu = topBar.createPresetMenu();

    // Numbers are given in the order of display, subfolders before files at each level: Sub/deep
    // gets 1000, then b1 in Bass 1001, and the files at the top 1002 and 1003.
    EXPECT_EQ (describe (menu),
               "1 Init Patch | --- | 2 Open Presets Folder... | --- | "
               "Bass [Sub [1000 deep] | --- | 1001 b1] | --- | 1002 a | 1003 Zed | --- | "
               "4 Delete Current Preset... (off)");

    // The position in this list is the menu number less 1000, so 1002 stands for files[2],
    // a.thudmor.
    const auto& files = topBar.getMenuPresetFiles();
    ASSERT_EQ (files.size(), 4);
    EXPECT_EQ (files[0], root().getChildFile ("Bass/Sub/deep.thudmor"));
    EXPECT_EQ (files[2], root().getChildFile ("a.thudmor"));

    topBar.handlePresetMenuResult (1000);
    EXPECT_EQ (shownLabel(), "Bass/Sub: deep");
    EXPECT_TRUE (deleteItemEnabled (topBar.createPresetMenu())) << "a current preset file can be deleted";

    // 0 is what a menu returns when it is dismissed, 1004 is one past the last of the four files,
    // and 5 is one past the fixed items. None of them may load or change anything.
    for (const auto ignored : { 0, 1004, 5, -1 })
    {
        topBar.handlePresetMenuResult (ignored);
        EXPECT_EQ (presets().getCurrentPresetFile(), files[0]) << ignored;
    }

    topBar.handlePresetMenuResult (TopBarComponent::menuItemOpenFolder);
    EXPECT_EQ (openedFolders, juce::Array<juce::File>{ root() });

    topBar.handlePresetMenuResult (TopBarComponent::menuItemInit);
    EXPECT_EQ (shownLabel(), "Init");
    // A default juce::File stands for having no preset file at all.
    EXPECT_EQ (presets().getCurrentPresetFile(), juce::File());
}

TEST_F (TopBarTest, EmptyPresetFolderShowsNoPresetsAndNoDelete)
{
    // The folder exists but holds no preset, so it is left out and the disabled line takes its
    // place.
    root().getChildFile ("Empty").createDirectory();

    EXPECT_EQ (describe (topBar.createPresetMenu()),
               "1 Init Patch | --- | 2 Open Presets Folder... | --- | 3 No Presets (off) | --- | "
               "4 Delete Current Preset... (off)");
    EXPECT_TRUE (topBar.getMenuPresetFiles().isEmpty());
}

TEST_F (TopBarTest, LoadsFromTheBarResetTheABSlots)
{
    const auto first = writePreset ("First.thudmor", 400.0);
    const auto second = writePreset ("Second.thudmor", 600.0);

    // The steps build on each other: next goes from First to Second, previous goes back, and
    // random from First must land on Second, the only other preset.
    const struct
    {
        ButtonIndex button;
        juce::File expected;
    } cases[] = { { next, second }, { previous, first }, { randomPreset, second } };

    ASSERT_TRUE (presets().loadPreset (first));

    for (const auto& entry : cases)
    {
        SCOPED_TRACE (button (entry.button).getTitle());
        // Each round starts from slot B, or the return to A would go unnoticed.
        click (slotB);
        ASSERT_EQ (processor.getHostState().getActiveABSlot(), HostState::ABSlot::B);

        click (entry.button);

        EXPECT_EQ (presets().getCurrentPresetFile(), entry.expected);
        EXPECT_EQ (shownLabel(), entry.expected.getFileNameWithoutExtension());
        EXPECT_EQ (processor.getHostState().getActiveABSlot(), HostState::ABSlot::A);
        EXPECT_TRUE (button (slotA).getToggleState());
        // The copy button names its direction from the active slot, so it has to turn round along
        // with the reset.
        EXPECT_EQ (button (copySlot).getButtonText(), "A>B");
    }
}

TEST_F (TopBarTest, ABButtonsNeverMarkThePresetEdited)
{
    const auto file = writePreset ("Deep.thudmor", 500.0);
    ASSERT_TRUE (presets().loadPreset (file));

    // Switching slots replaces the sound without an edit by the user, so the preset stays clean.
    click (slotB);
    EXPECT_FALSE (presets().isDirty());
    EXPECT_EQ (button (copySlot).getButtonText(), "B>A");
    EXPECT_TRUE (button (slotB).getToggleState());

    // An edit in B, saved: the sound is clean again and A still holds the older one.
    moveKnob ("filter_cutoff", 2000.0f);
    click (save);
    ASSERT_FALSE (presets().isDirty());

    // A was left at 500 while B went to 2000, so the knob shows which slot is really sounding.
    click (slotA);
    EXPECT_NEAR (knob ("filter_cutoff"), 500.0f, 0.5f) << "switching must really change the sound";
    EXPECT_FALSE (presets().isDirty());

    // Copies A over B, so both slots hold 500 while the saved file holds 2000. The preset still
    // counts as clean: the edited state follows the user's edits and is not worked out by
    // comparing the sound with the file.
    click (copySlot);
    click (slotB);
    EXPECT_FALSE (presets().isDirty());

    topBar.timerCallback();
    EXPECT_EQ (shownLabel(), "Deep");

    // An edited sound stays edited across a switch.
    moveKnob ("filter_cutoff", 700.0f);
    click (slotA);
    EXPECT_TRUE (presets().isDirty());
    // Tracking must not stay suppressed once the switch is done, or a later edit would not be
    // marked.
    EXPECT_FALSE (presets().isDirtyTrackingSuppressed());
}

TEST_F (TopBarTest, MidiLightFlashesThenDimsBy22PercentPerTickAndStopsRepaintingBelowOnePercent)
{
    // Both values are handed over by reference and keep the light's state from one step to the
    // next; the result says whether a repaint is due.
    float flash = 0.0f;
    int lastCount = 0;

    EXPECT_FALSE (TopBarComponent::stepMidiLight (flash, lastCount, 0)) << "no MIDI, dark light: nothing to paint";
    // The count moved from 0 to 3. How far it moved does not matter: any new event puts the light
    // back to full.
    EXPECT_TRUE (TopBarComponent::stepMidiLight (flash, lastCount, 3));
    EXPECT_EQ (flash, 1.0f);

    // 0.78^18 = 0.0114 still repaints; 0.78^19 = 0.0089 does not.
    for (int tick = 1; tick <= 18; ++tick)
    {
        EXPECT_TRUE (TopBarComponent::stepMidiLight (flash, lastCount, 3)) << tick;
        EXPECT_NEAR (flash, std::pow (0.78f, static_cast<float> (tick)), 1.0e-5f) << tick;
    }

    // The count is still 3, so these steps are pure fading, now too faint to be worth a repaint.
    for (int tick = 19; tick <= 25; ++tick)
        EXPECT_FALSE (TopBarComponent::stepMidiLight (flash, lastCount, 3)) << tick;

    // One more event lights it fully again from the faded state, without a dark step in between.
    EXPECT_TRUE (TopBarComponent::stepMidiLight (flash, lastCount, 4));
    EXPECT_EQ (flash, 1.0f);

    // The bar reads the count the audio callback keeps.
    processor.prepareToPlay (48000.0, 64);
    // The note travels through processBlock as it would in a host, which raises the count without
    // the bar being told.
    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, 0.8f), 0);
    processor.processBlock (audio, midi);

    topBar.timerCallback();
    EXPECT_EQ (topBar.getMidiFlash(), 1.0f);
    // No further event has arrived, so the second tick takes the first step of the fade.
    topBar.timerCallback();
    EXPECT_NEAR (topBar.getMidiFlash(), 0.78f, 1.0e-6f);
}

TEST_F (TopBarTest, DeleteDialogAnswersAsynchronouslyAndAnOutsideClickCancels)
{
    using Dialog = TopBarComponent::DeletePresetDialogComponent;

    // The three ways to cancel come before DELETE, and each must leave the file where it is.
    const struct
    {
        const char* what;
        std::function<void (Dialog&)> answer;
        bool deletes;
    } cases[] = {
        { "click outside the panel", [] (Dialog& dialog)
          { dialog.mouseDown (makeMouseDown (dialog, { 20, 20 })); },
          false },
        { "Escape", [] (Dialog& dialog)
          { dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
          false },
        { "CANCEL", [] (Dialog& dialog)
          { dialog.cancelButton.onClick(); },
          false },
        { "DELETE", [] (Dialog& dialog)
          { dialog.deleteButton.onClick(); },
          true },
    };

    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.what);
        // Emptied so that each round sees exactly one opening and one closing.
        modalDialogChanges.clear();
        const auto file = writePreset ("Bass/Deep.thudmor");
        ASSERT_TRUE (presets().loadPreset (file));

        // Takes the path of the menu's delete item, so that its number and the opening of the
        // dialog are tested together.
        topBar.handlePresetMenuResult (TopBarComponent::menuItemDelete);

        auto* dialog = topBar.getDeleteDialog();
        ASSERT_NE (dialog, nullptr);
        // The dialog hangs on the editor and not on the bar, which is too low to hold it.
        EXPECT_EQ (dialog->getParentComponent(), &editor);
        EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (0, 0, 1120, 829));
        EXPECT_EQ (dialog->getMessage(), "Delete \"Deep\"? This cannot be undone.");
        EXPECT_EQ (modalDialogChanges, std::vector<bool>{ true });
        EXPECT_FALSE (button (save).isEnabled());

        // A press inside the panel but on no button changes nothing.
        dialog->mouseDown (makeMouseDown (*dialog, dialog->getPanelBounds().getCentre()));
        runPendingMessages();
        // The very same dialog must still be there, not one that was closed and opened again.
        ASSERT_EQ (topBar.getDeleteDialog(), dialog);

        // Answering only queues the result, so the dialog is still present on the next line. This
        // keeps it from being destroyed while its own handler is running.
        entry.answer (*dialog);
        EXPECT_NE (topBar.getDeleteDialog(), nullptr) << "the answer arrives through the message loop";
        runPendingMessages();

        EXPECT_EQ (topBar.getDeleteDialog(), nullptr);
        EXPECT_EQ (modalDialogChanges, (std::vector<bool>{ true, false }));
        EXPECT_TRUE (button (save).isEnabled());
        // The file must survive exactly when the answer was a cancel.
        EXPECT_EQ (file.existsAsFile(), ! entry.deletes);
        topBar.timerCallback();
        // After a deletion there is no current preset, so the label falls back to Init; after a
        // cancel it keeps the folder prefix.
        EXPECT_EQ (shownLabel(), entry.deletes ? "Init" : "Bass: Deep");
    }
}

TEST_F (TopBarTest, DeleteDialogCoversTheScaledEditor)
{
    // 840 of 1120 is a scale of 0.75. The dialog keeps its unscaled layout, and 622 / 0.75 = 829.3
    // gives its height of 829.
    editor.setSize (840, 622);
    ASSERT_TRUE (presets().loadPreset (writePreset ("Deep.thudmor")));

    topBar.confirmDeletePreset();

    auto* dialog = topBar.getDeleteDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (0, 0, 1120, 829));
    EXPECT_EQ (dialog->getTransform(), juce::AffineTransform::scale (0.75f));
    // Mapped back through the scale, 829 * 0.75 = 621.75 comes out as the full 622, so no strip of
    // the editor is left uncovered.
    EXPECT_EQ (editor.getLocalArea (dialog, dialog->getLocalBounds()), juce::Rectangle<int> (0, 0, 840, 622));

    // Should the window change size anyway, the dialog follows it.
    editor.setSize (560, 415);
    // Here the scale is 0.5, and 415 / 0.5 gives 830. The height is worked out from the window's
    // real size and so may differ by one from the 829 above.
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (0, 0, 1120, 830));
    EXPECT_EQ (dialog->getTransform(), juce::AffineTransform::scale (0.5f));
}

TEST_F (TopBarTest, ConfirmingDeletesOnlyThePresetTheDialogNamed)
{
    const auto named = writePreset ("Named.thudmor");
    const auto other = writePreset ("Other.thudmor");
    ASSERT_TRUE (presets().loadPreset (named));
    topBar.confirmDeletePreset();
    ASSERT_NE (topBar.getDeleteDialog(), nullptr);

    // A host restoring its project while the dialog is open changes the current preset.
    ASSERT_TRUE (presets().loadPreset (other));
    // The question named the first preset while the second is now the current one. Deleting either
    // would be wrong, so the answer is dropped and both files stay.
    topBar.getDeleteDialog()->deleteButton.onClick();
    runPendingMessages();

    EXPECT_EQ (topBar.getDeleteDialog(), nullptr);
    EXPECT_TRUE (named.existsAsFile());
    EXPECT_TRUE (other.existsAsFile());
}

TEST_F (TopBarTest, TypedNamesNeverLeaveThePresetFolder)
{
    // The random part keeps a file left in the shared /tmp folder by another run from being
    // mistaken for one written here.
    const auto outsideName = "thudmor-topbar-outside-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());

    // Refused are an absolute path, a climb with .., a climb hidden behind a folder, and one with
    // a backslash. The last two rows show that a folder in the name is still welcome, and that a
    // backslash separates folders like a slash.
    const struct
    {
        juce::String typed;
        juce::String savedAs; // relative to the preset folder; empty when refused
        juce::String label;
    } cases[] = {
        { "/tmp/" + outsideName, {}, "Init" },
        { "../" + outsideName, {}, "Init" },
        { "Bass/../../" + outsideName, {}, "Init" },
        { "..\\" + outsideName, {}, "Init" },
        { "Bass/Deep", "Bass/Deep.thudmor", "Bass: Deep" },
        { "Pads\\Warm", "Pads/Warm.thudmor", "Pads: Warm" },
    };

    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.typed);
        // Every round starts without a preset, so a refused name has to leave the label at Init
        // and not at the name saved before.
        presets().initPreset();
        topBar.updateLabel();

        click (saveAs);
        typeName (entry.typed);

        // The first check is for the absolute name; the next two look where a climbing name would
        // come out, in the Thudmor folder and in the data home above it.
        EXPECT_FALSE (juce::File ("/tmp/" + outsideName + ".thudmor").exists());
        EXPECT_FALSE (home.getDataHome().getChildFile ("Thudmor/" + outsideName + ".thudmor").exists());
        EXPECT_FALSE (home.getDataHome().getChildFile (outsideName + ".thudmor").exists());
        EXPECT_EQ (shownLabel(), entry.label);

        if (entry.savedAs.isNotEmpty())
            EXPECT_TRUE (root().getChildFile (entry.savedAs).existsAsFile());
    }

    // Counts through the whole temporary home: the two accepted names, and nothing that ended up
    // beside the preset folder.
    EXPECT_EQ (presetFilesUnder (home.getHome()).size(), 2);
}

TEST_F (TopBarTest, PresetOutsideTheFolderIsNeverOfferedForDeleteOrOverwritten)
{
    const auto outside = PresetTestSupport::writeTextFile (
        home.getHome().getChildFile ("elsewhere/Evil.thudmor"),
        PresetTestSupport::presetXml (PresetTestSupport::paramNode ("filter_cutoff", 500.0)));
    const auto contents = outside.loadFileAsString();

    // Two ways for a file outside the preset folder to become the current one, and the bar has to
    // treat both alike.
    const struct
    {
        const char* how;
        std::function<void()> adopt;
    } cases[] = {
        { "host state naming it",
          [&]
          {
              juce::MemoryBlock blob;
              // Starts from a real state of the processor and changes just the preset's paths, so
              // the rest of the state is what the processor itself writes.
              processor.getStateInformation (blob);
              auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
              ASSERT_NE (xml, nullptr);
              auto tree = juce::ValueTree::fromXml (*xml);
              auto presetState = tree.getOrCreateChildWithName ("PRESET_STATE", nullptr);
              // The relative path climbs out of the preset folder and the absolute one names the
              // same file, so accepting either would make the outside file the current one.
              presetState.setProperty ("relativePath", "../../../elsewhere/Evil.thudmor", nullptr);
              presetState.setProperty ("absolutePath", outside.getFullPathName(), nullptr);
              juce::MemoryBlock changed;
              juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), changed);
              processor.setStateInformation (changed.getData(), static_cast<int> (changed.getSize()));
          } },
        { "loaded directly", [&]
          { ASSERT_TRUE (presets().loadPreset (outside)); } },
    };

    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.how);
        // Clears the preset taken on in the round before, so the second case does not inherit it.
        presets().initPreset();
        entry.adopt();
        // The sound now differs from the file, so an unwanted save would show in the file's
        // contents.
        moveKnob ("filter_cutoff", 4000.0f);
        topBar.timerCallback();

        EXPECT_FALSE (deleteItemEnabled (topBar.createPresetMenu()));
        // Sends the delete command although its menu item is disabled, so the handler has to
        // refuse by itself.
        topBar.handlePresetMenuResult (TopBarComponent::menuItemDelete);
        EXPECT_EQ (topBar.getDeleteDialog(), nullptr);

        // SAVE asks for a name instead of writing there.
        click (save);
        EXPECT_TRUE (topBar.isEditingName());
        // An empty name ends the editing without saving, which leaves the bar ready for the next
        // case.
        typeName ({});

        EXPECT_TRUE (outside.existsAsFile());
        EXPECT_EQ (outside.loadFileAsString(), contents);
    }
}

TEST_F (TopBarTest, FailedSaveLeavesTheOldFileAndTheLabelAlone)
{
    const auto file = writePreset ("Bass/Deep.thudmor");
    ASSERT_TRUE (presets().loadPreset (file));
    const auto before = file.loadFileAsString();
    // Gives SAVE a real change to write, and shows the marker that the failed save must not
    // remove.
    moveKnob ("filter_cutoff", 4000.0f);
    topBar.timerCallback();
    ASSERT_EQ (shownLabel(), "Bass: Deep *");

    {
        // The guard lives in its own block and covers the click alone, so the checks below run
        // after it has gone.
        const ScopedFailingWrites failingWrites (file.getParentDirectory());
        click (save);
    }

    EXPECT_FALSE (topBar.isEditingName()) << "a current preset is saved in place, not renamed";
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left";
    // Nothing reached the disk, so the sound must still count as edited, or the change could be
    // lost unnoticed.
    EXPECT_TRUE (presets().isDirty());
    topBar.timerCallback();
    EXPECT_EQ (shownLabel(), "Bass: Deep *");
}

TEST_F (TopBarTest, DocumentationButtonOpensTheFolderOrSaysItIsMissing)
{
    // The folder does not exist yet, so the click must produce the message and open nothing.
    click (documentation);
    EXPECT_EQ (messages, juce::StringArray{ "Documentation: Documentation folder not found." });
    EXPECT_TRUE (openedFolders.isEmpty());

    const auto folder = home.getDataHome().getChildFile ("Thudmor/Documentation");
    ASSERT_TRUE (folder.createDirectory());
    click (documentation);
    EXPECT_EQ (openedFolders, juce::Array<juce::File>{ folder });
    // Still the one message from the first click: once the folder exists, the button only opens
    // it.
    EXPECT_EQ (messages.size(), 1);
}

TEST_F (TopBarTest, WordmarkClickOpensTheMakersPage)
{
    // The points probe the edges of the area: 34 and 8 are inside, 33 is not, and 35 is inside
    // while 36 is not. getRight() is the first column past a rectangle, so the last one inside is
    // getRight() - 1.
    const struct
    {
        juce::Point<int> position;
        bool opens;
    } cases[] = { { { 34, 8 }, true },
                  { { TopBarComponent::getBrandArea().getRight() - 1, 35 }, true },
                  { { 33, 20 }, false },
                  { { TopBarComponent::getBrandArea().getRight(), 20 }, false },
                  { { 100, 36 }, false } };

    for (const auto& entry : cases)
    {
        openedPages.clear();
        topBar.mouseDown (makeMouseDown (topBar, entry.position));
        EXPECT_EQ (openedPages.size(), entry.opens ? 1 : 0) << entry.position.toString();
    }

    // The loop ended on a point that opens nothing, so the list is empty and this click fills its
    // first entry.
    topBar.mouseDown (makeMouseDown (topBar, { 40, 20 }));
    EXPECT_EQ (openedPages[0], ThudmorEditorStyle::brandUrl);
}

TEST_F (TopBarTest, ASaveAsThatSavesNothingGivesTheLabelItsTextBack)
{
    ASSERT_TRUE (presets().loadPreset (writePreset ("Deep.thudmor")));
    topBar.updateLabel();

    // Three answers that save nothing: a name that leaves the folder, an empty one, and one that
    // is only blanks.
    for (const juce::String typed : { "../x", "", "   " })
    {
        SCOPED_TRACE (typed);
        click (saveAs);
        typeName (typed);

        EXPECT_EQ (shownLabel(), "Deep");
        // The shown label is checked above; this is the text the label component itself holds,
        // which could keep the typed name after a refusal.
        EXPECT_EQ (topBar.getPresetNameLabel().getText(), "Deep") << "what screen readers read";

        click (saveAs);
        ASSERT_NE (nameEditor(), nullptr);
        EXPECT_EQ (nameEditor()->getText(), "Deep") << "the next SAVE AS starts from the name";
        // Closes the name editor again, since SAVE AS would be locked in the next round while it
        // is open.
        typeName ({}, juce::KeyPress::escapeKey);
    }
    // Only the preset written at the start exists, so neither the refused names nor Escape
    // produced a file.
    EXPECT_EQ (presetFilesUnder (home.getHome()).size(), 1);
}

TEST_F (TopBarTest, EveryButtonWithoutAWordSaysWhatItDoes)
{
    // These are the buttons that show a symbol and no word, so the tooltip has to explain them.
    for (const auto index : { info, previous, next, randomPreset, documentation })
        EXPECT_TRUE (button (index).getTooltip().isNotEmpty()) << button (index).getTitle();
}

TEST_F (TopBarTest, TheWordmarksClickAreaEndsWhereTheCreditEnds)
{
    // Measured as the bar lays the texts out: the version text after the wordmark, "by" 14
    // after it, the credit 5 after "by".
    const juce::Font regular (15.0f), bold (15.0f, juce::Font::bold);
    // Each width is cut to a whole number by itself before it is added. Adding the fractions first
    // could give another pixel, and the edge is checked to the pixel.
    const auto widthOf = [] (const juce::Font& font, const juce::String& text)
    { return (int)font.getStringWidthFloat (text); };
    const auto versionX = 42 + widthOf (regular, "THUD") + widthOf (bold, "MOR");
    const auto byX = versionX + widthOf (regular, juce::String ("v ") + JucePlugin_VersionString) + 14;
    const auto creditX = byX + widthOf (regular, "by") + 5;
    // The credit takes at least 66 pixels, even when its text is narrower in the font at hand.
    const auto creditRight = creditX + juce::jmax (66, widthOf (regular, "Tdmr Lab") + 1);

    // One pixel before the right edge and the start of the credit still open the page; one pixel
    // past the edge no longer does.
    for (const auto& [x, opens] : { std::pair<int, bool>{ creditRight - 1, true }, { creditX, true }, { creditRight + 1, false } })
    {
        openedPages.clear();
        topBar.mouseDown (makeMouseDown (topBar, { x, 20 }));
        EXPECT_EQ (openedPages.size(), opens ? 1 : 0) << x;
    }
}

TEST_F (TopBarTest, TheDeleteDialogAlwaysAddsBothQuotationMarks)
{
    // juce::String::quoted adds a mark only where the text does not already have one, so a name
    // with marks of its own would lose a pair. The expected texts therefore show doubled marks
    // wherever the name brings one.
    const struct
    {
        const char* name;
        const char* message;
    } cases[] = {
        { "Deep", "Delete \"Deep\"? This cannot be undone." },
        { "\"Quoted\"", "Delete \"\"Quoted\"\"? This cannot be undone." },
        { "Ends\"", "Delete \"Ends\"\"? This cannot be undone." },
        { "\"Starts", "Delete \"\"Starts\"? This cannot be undone." },
        { "", "Delete \"\"? This cannot be undone." },
    };

    // Only the message is read and no answer is given, so the dialog can be built with a null
    // callback and without a parent.
    for (const auto& c : cases)
        EXPECT_EQ (TopBarComponent::DeletePresetDialogComponent (c.name, nullptr).getMessage(), c.message) << c.name;
}
