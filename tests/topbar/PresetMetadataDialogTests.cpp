/*
 * Drives the preset details dialog through the top bar as a user would: the info button opens it,
 * its fields are filled, and a button, key or mouse press ends it. The result travels through the
 * message loop, so the pending messages have to run before the preset manager is asked for the
 * outcome. Applied text changes the manager's metadata, and the file on disk takes it only at the
 * next save. The date test pins the process time zone, so its expected strings do not depend on
 * the machine.
 */
#include "TopBarTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace TopBarTestSupport;

namespace
{
// Local time of this process fixed to a zone three hours east of UTC, without daylight saving.
class ScopedTimeZone
{
public:
    // The old value is copied before setenv replaces it, because the pointer from getenv may not
    // survive the change. tzset then makes the C library read the new TZ.
    explicit ScopedTimeZone (const char* zone)
    {
        if (const auto* old = std::getenv ("TZ"))
            saved = old;

        ::setenv ("TZ", zone, 1);
        ::tzset();
    }

    // A TZ that was absent is removed again instead of being set to an empty text, which would be
    // a different setting.
    ~ScopedTimeZone()
    {
        if (saved.has_value())
            ::setenv ("TZ", saved->c_str(), 1);
        else
            ::unsetenv ("TZ");

        ::tzset();
    }

    // A copy would restore the variable a second time, at a moment of its own.
    ScopedTimeZone (const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator= (const ScopedTimeZone&) = delete;

private:
    // Stays empty when TZ was not set at all; a TZ set to an empty text still counts as a value.
    std::optional<std::string> saved;
};

// The two times carry different offsets, +01:00 and Z, so ignoring the offset would show up in the
// date test.
const char* const metadataNode = "<METADATA created=\"2024-03-05T14:07:09.250+01:00\" updated=\"2024-03-06T23:59:59.999Z\" "
                                 "creator=\"Ann\" style=\"Dub\" comments=\"First line\"/>";
} // namespace

class MetadataDialogTest : public TopBarFixture
{
protected:
    // Returns the file so that a test can compare its text later.
    juce::File loadPresetWithMetadata()
    {
        const auto file = PresetTestSupport::writeTextFile (
            root().getChildFile ("Deep.thudmor"),
            PresetTestSupport::presetXml (PresetTestSupport::paramNode ("filter_cutoff", 500.0), metadataNode));
        EXPECT_TRUE (presets().loadPreset (file));
        return file;
    }

    PresetMetadataDialogComponent& openDialog()
    {
        click (info);
        auto* dialog = topBar.getMetadataDialog();
        EXPECT_NE (dialog, nullptr);
        return *dialog;
    }
};

TEST_F (MetadataDialogTest, WithoutPresetTheTitleIsNewPresetAndDatesAreDashes)
{
    auto& dialog = openDialog();

    EXPECT_EQ (dialog.getShownTitle(), "New Preset");
    EXPECT_EQ (PresetMetadataDialogComponent::formatTime (dialog.getMetadata().created), "-");
    EXPECT_EQ (PresetMetadataDialogComponent::formatTime (dialog.getMetadata().updated), "-");
    // A time before the epoch counts as no date, just like the missing ones above.
    EXPECT_EQ (PresetMetadataDialogComponent::formatTime (juce::Time (-5)), "-");
    EXPECT_EQ (dialog.creatorEditor.getText(), "User");

    EXPECT_EQ (dialog.getParentComponent(), &editor);
    EXPECT_EQ (modalDialogChanges, std::vector<bool>{ true });

    // One dialog at a time, and the bar is locked while it is open.
    for (auto* each : topBar.getActionButtons())
        EXPECT_FALSE (each->isEnabled()) << each->getTitle();

    // A second request while the dialog is open must keep the same object, which the pointer
    // comparison shows.
    topBar.showMetadataDialog();
    EXPECT_EQ (topBar.getMetadataDialog(), &dialog);
}

TEST_F (MetadataDialogTest, DatesShowLocalTimeToTheMinute)
{
    // A POSIX zone gives the hours to add to local time to reach UTC, so east of UTC is negative:
    // -3 means UTC+3.
    const ScopedTimeZone eastOfUtc ("XST-3");
    loadPresetWithMetadata();

    auto& dialog = openDialog();

    EXPECT_EQ (dialog.getShownTitle(), "Deep");
    // 14:07 at +01:00 is 13:07 UTC, which is 16:07 three hours east.
    EXPECT_EQ (PresetMetadataDialogComponent::formatTime (dialog.getMetadata().created), "2024-03-05 16:07");
    // 23:59:59.999 UTC becomes 02:59:59.999 on the next day; the seconds are cut off, since
    // rounding would give 03:00.
    EXPECT_EQ (PresetMetadataDialogComponent::formatTime (dialog.getMetadata().updated), "2024-03-07 02:59");
}

TEST_F (MetadataDialogTest, ResultsReachThePresetManagerOnlyOnApply)
{
    using Dialog = PresetMetadataDialogComponent;

    // A null text leaves that field as the dialog filled it, while an empty text clears it. The
    // two empty leading members of expected are the dates, which the loop compares with the values
    // from before instead.
    const struct
    {
        const char* what;
        const char* creator;
        const char* style;
        const char* comments;
        std::function<void (Dialog&)> finish;
        PresetManager::PresetMetadata expected;
    } cases[] = {
        { "APPLY unchanged", nullptr, nullptr, nullptr, [] (Dialog& d)
          { d.applyButton.onClick(); },
          { {}, {}, "Ann", "Dub", "First line" } },
        { "creator cleared", "", nullptr, nullptr, [] (Dialog& d)
          { d.applyButton.onClick(); },
          { {}, {}, "User", "Dub", "First line" } },
        { "creator blanks only", "  \t ", nullptr, nullptr, [] (Dialog& d)
          { d.applyButton.onClick(); },
          { {}, {}, "User", "Dub", "First line" } },
        { "blanks trimmed", "  Bob ", "\tTechno  ", "\n  one\ntwo  \n", [] (Dialog& d)
          { d.applyButton.onClick(); },
          { {}, {}, "Bob", "Techno", "one\ntwo" } },
        { "CANCEL", "Bob", "Techno", "x", [] (Dialog& d)
          { d.cancelButton.onClick(); },
          { {}, {}, "Ann", "Dub", "First line" } },
        { "click outside the panel", "Bob", "Techno", "x", [] (Dialog& d)
          { d.mouseDown (makeMouseDown (d, { 10, 400 })); },
          { {}, {}, "Ann", "Dub", "First line" } },
        { "Return in the style field", "Bob", "Techno", nullptr, [] (Dialog& d)
          { d.styleEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); },
          { {}, {}, "Bob", "Techno", "First line" } },
        { "Return on the dialog", "Bob", nullptr, nullptr, [] (Dialog& d)
          { EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::returnKey))); },
          { {}, {}, "Bob", "Dub", "First line" } },
        { "Escape in the comments", "Bob", "Techno", "x", [] (Dialog& d)
          { d.commentsEditor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
          { {}, {}, "Ann", "Dub", "First line" } },
        { "Escape in the creator field", "Bob", nullptr, nullptr, [] (Dialog& d)
          { d.creatorEditor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
          { {}, {}, "Ann", "Dub", "First line" } },
        { "Escape on the dialog", "Bob", nullptr, nullptr, [] (Dialog& d)
          { EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); },
          { {}, {}, "Ann", "Dub", "First line" } },
    };

    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.what);
        // The list grows across rounds, so it is emptied to let each case see just its own open
        // and close.
        modalDialogChanges.clear();
        // Loading again undoes what the previous case applied, so the cases do not depend on their
        // order.
        const auto file = loadPresetWithMetadata();
        const auto fileBefore = file.loadFileAsString();
        const auto before = presets().getCurrentMetadata();

        auto& dialog = openDialog();

        if (entry.creator != nullptr)
            dialog.creatorEditor.setText (entry.creator, false);

        if (entry.style != nullptr)
            dialog.styleEditor.setText (entry.style, false);

        if (entry.comments != nullptr)
            dialog.commentsEditor.setText (entry.comments, false);

        // The checks straddle the message loop: right after the answer the manager must still hold
        // the old creator, and only then are the messages run.
        entry.finish (dialog);
        EXPECT_EQ (presets().getCurrentMetadata().creator, before.creator) << "the result arrives through the message loop";
        runPendingMessages();

        const auto& after = presets().getCurrentMetadata();
        EXPECT_EQ (after.creator, entry.expected.creator);
        EXPECT_EQ (after.style, entry.expected.style);
        EXPECT_EQ (after.comments, entry.expected.comments);
        // Applying text must not touch the dates, neither the creation time nor the update time.
        EXPECT_EQ (after.created, before.created);
        EXPECT_EQ (after.updated, before.updated);
        EXPECT_FALSE (presets().isDirty());
        EXPECT_EQ (file.loadFileAsString(), fileBefore) << "the dialog never writes the file itself";

        EXPECT_EQ (topBar.getMetadataDialog(), nullptr);
        EXPECT_EQ (modalDialogChanges, (std::vector<bool>{ true, false }));
        EXPECT_TRUE (button (info).isEnabled());
    }
}

TEST_F (MetadataDialogTest, ReturnInTheCommentsAddsALineAndAppliesNothing)
{
    auto& dialog = openDialog();
    auto& field = dialog.commentsEditor;
    field.setText ("one", false);
    field.moveCaretToEnd();
    // The key goes straight to the field, with the caret at the end, so the new line lands after
    // "one" and "two" follows it.
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    field.insertTextAtCaret ("two");
    runPendingMessages();

    EXPECT_EQ (field.getText(), "one\ntwo");
    EXPECT_EQ (topBar.getMetadataDialog(), &dialog) << "Return in the comments never applies";
}

TEST_F (MetadataDialogTest, TextTypedBeforeTheFirstSaveGoesIntoThePreset)
{
    // No preset is loaded here, so the applied text can only wait in the manager until SAVE asks
    // for a name.
    auto& dialog = openDialog();
    dialog.creatorEditor.setText ("Bob", false);
    dialog.styleEditor.setText ("Techno", false);
    dialog.applyButton.onClick();
    runPendingMessages();

    click (save);
    typeName ("Fresh");

    // Reads the details back from the written file, so it proves that they reached the disk and
    // not just the manager's memory.
    const auto saved = PresetManager::readMetadata (
        juce::ValueTree::fromXml (*juce::XmlDocument::parse (root().getChildFile ("Fresh.thudmor"))), {});
    EXPECT_EQ (saved.creator, "Bob");
    EXPECT_EQ (saved.style, "Techno");
}
