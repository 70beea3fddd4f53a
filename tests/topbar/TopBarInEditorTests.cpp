/*
 * Runs the top bar inside the real plugin editor, which itself sits in a larger window as it would
 * in a host. The tests open the two dialogs through the bar and check what surrounds them: the
 * area they cover, the resize lock, the keyboard focus and what happens when the editor closes too
 * early. Dialog answers are delivered by the message loop, so pending messages are run before a
 * closed dialog is expected. Small helpers replay the framework's key and focus routing, because
 * no real focus or host is involved. The last tests check where a message box is placed.
 */
#include "TopBarTestSupport.h"

#include "editor/PluginEditor.h"

using namespace TopBarTestSupport;

namespace
{
class TopBarInEditorTest : public ::testing::Test
{
protected:
    // The window is larger than the editor, so anything sized or centred on the window instead of
    // the editor gives different numbers.
    TopBarInEditorTest()
    {
        // Hosts put the editor inside a window of their own; the dialogs still belong to the editor.
        hostWindow.setSize (1400, 1100);
        // addAndMakeVisible takes a reference and leaves ownership with the unique_ptr.
        hostWindow.addAndMakeVisible (*editor);
        editor->setSize (840, 622);
    }

    // The editor goes first, while the window that shows it and the processor it refers to still
    // exist.
    ~TopBarInEditorTest() override { editor.reset(); }

    // Looks the bar up by its component ID on each call, so no pointer is kept that could outlive
    // the editor. It must not be called after editor.reset().
    TopBarComponent& topBar() { return *dynamic_cast<TopBarComponent*> (editor->findChildWithID ("topBar")); }

    PresetTestSupport::ScopedTemporaryHome home;
    // Declaration order matters: home is set up before the processor is built, and the processor
    // has to exist before the editor's initialiser takes it.
    ThudmorAudioProcessor processor;
    juce::Component hostWindow;
    std::unique_ptr<ThudmorAudioProcessorEditor> editor = std::make_unique<ThudmorAudioProcessorEditor> (processor);
};
} // namespace

TEST_F (TopBarInEditorTest, DialogCoversTheEditorAndTheWindowKeepsItsSizeWhileItIsOpen)
{
    ASSERT_TRUE (processor.getPresetManager().loadPreset (PresetTestSupport::writeTextFile (
        home.getPresetRoot().getChildFile ("Bass/Deep.thudmor"),
        PresetTestSupport::presetXml (PresetTestSupport::paramNode ("filter_cutoff", 500.0)))));

    // Both dialogs are handed out as plain components, so one loop can put them through the same
    // checks.
    const std::function<juce::Component*()> openers[] = {
        [this]
        {
            topBar().showMetadataDialog();
            return static_cast<juce::Component*> (topBar().getMetadataDialog());
        },
        [this]
        {
            topBar().confirmDeletePreset();
            return static_cast<juce::Component*> (topBar().getDeleteDialog());
        },
    };

    for (const auto& open : openers)
    {
        // In the second round this also proves that closing the first dialog gave the resizing
        // back.
        ASSERT_TRUE (editor->isResizable());

        auto* dialog = open();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getParentComponent(), editor.get());
        // The dialog may carry a scale of its own, so its bounds are first mapped into the
        // editor's coordinates, and only then must they match exactly.
        EXPECT_EQ (editor->getLocalArea (dialog, dialog->getLocalBounds()), editor->getLocalBounds());
        EXPECT_FALSE (editor->isResizable()) << "no host resize while a dialog is open";
        EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 414) << "the size limits stay as they were";

        // A press near the corner lies outside the panel and counts as cancel, which closes either
        // dialog.
        dialog->mouseDown (makeMouseDown (*dialog, { 5, 5 }));
        runPendingMessages();

        EXPECT_EQ (topBar().getMetadataDialog(), nullptr);
        EXPECT_EQ (topBar().getDeleteDialog(), nullptr);
        EXPECT_TRUE (editor->isResizable());
    }
}

TEST_F (TopBarInEditorTest, ClosingTheEditorWithADialogOpenLeavesNothingBehind)
{
    topBar().showMetadataDialog();
    ASSERT_NE (topBar().getMetadataDialog(), nullptr);
    // APPLY only queues its answer; the messages are deliberately not run before the editor is
    // gone.
    topBar().getMetadataDialog()->applyButton.onClick();

    // The answer is still on its way when the host closes the editor.
    editor.reset();
    // Delivers the queued answer with the dialog, bar and editor already destroyed, so it must not
    // reach into any of them.
    runPendingMessages();

    // The processor outlives the editor and can still be asked for the details.
    EXPECT_EQ (processor.getPresetManager().getCurrentMetadata().creator, "User");
    EXPECT_EQ (hostWindow.getNumChildComponents(), 0);
}

namespace
{
// What the framework does with a key: the focused component first, then its parents in turn,
// until one takes it.
bool pressKeyOn (juce::Component& focused, int keyCode)
{
    const juce::KeyPress key (keyCode);
    for (auto* c = &focused; c != nullptr; c = c->getParentComponent())
        if (c->keyPressed (key))
            return true;
    // False means that no component took the key, so in a plugin it would be left to the host.
    return false;
}

// Where a click leaves the keyboard focus, by the framework's rule: the clicked component if it
// takes focus from clicks, otherwise the nearest parent that does.
juce::Component& focusAfterClickOn (juce::Component& clicked)
{
    for (auto* c = &clicked; c != nullptr; c = c->getParentComponent())
        if (c->getWantsKeyboardFocus() && c->getMouseClickGrabsKeyboardFocus())
            return *c;
    // When nothing on the way up takes focus from a click, the clicked component itself is the
    // starting point; its key presses still climb through its parents.
    return clicked;
}

// Adds each child before its own children and goes down through every level; the parent itself is
// not added.
void collectDescendants (juce::Component& parent, juce::Array<juce::Component*>& found)
{
    for (auto* child : parent.getChildren())
    {
        found.add (child);
        collectDescendants (*child, found);
    }
}
} // namespace

TEST_F (TopBarInEditorTest, NoControlTakesTheKeyboardFromAClick)
{
    // Return would otherwise repeat the last button clicked (the die loads another preset, Tab
    // then Return switches the slot) in hosts where Return is a transport key.
    ASSERT_TRUE (processor.getPresetManager().loadPreset (PresetTestSupport::writeTextFile (
        home.getPresetRoot().getChildFile ("Deep.thudmor"),
        PresetTestSupport::presetXml (PresetTestSupport::paramNode ("filter_cutoff", 500.0)))));

    // The bar is examined at rest and with each dialog open, because the dialogs bring buttons of
    // their own.
    const std::function<void()> states[] = {
        [] {},
        [this]
        { topBar().showMetadataDialog(); },
        [this]
        { topBar().confirmDeletePreset(); },
    };

    for (const auto& enterState : states)
    {
        enterState();
        juce::Array<juce::Component*> all;
        // The list is built afresh for each state, since the pointers to a dialog's components are
        // stale once it has closed.
        collectDescendants (*editor, all);
        int controls = 0;
        for (auto* c : all)
        {
            // Text fields are typed into; a dialog itself keeps the keyboard for Escape and Return.
            if (dynamic_cast<juce::TextEditor*> (c) != nullptr || dynamic_cast<PresetMetadataDialogComponent*> (c) != nullptr || dynamic_cast<TopBarComponent::DeletePresetDialogComponent*> (c) != nullptr)
                continue;
            ++controls;
            // Both conditions have to hold for a click to take the focus, so a control may still
            // accept focus by other means.
            EXPECT_FALSE (c->getWantsKeyboardFocus() && c->getMouseClickGrabsKeyboardFocus())
                << c->getTitle() << " / " << c->getName() << " / " << c->getComponentID();
        }
        // Guards against a walk that finds next to nothing, in which case the loop above would
        // pass without testing much.
        EXPECT_GT (controls, 100);
        // Whichever dialog this state opened is cancelled and the messages are run, so the next
        // state starts with the bar unlocked.
        if (auto* dialog = topBar().getMetadataDialog())
            dialog->cancelButton.onClick();
        if (auto* dialog = topBar().getDeleteDialog())
            dialog->cancelButton.onClick();
        runPendingMessages();
    }
}

TEST_F (TopBarInEditorTest, EscapeCancelsBothDialogsAndReturnDeletesNothing)
{
    const auto file = PresetTestSupport::writeTextFile (home.getPresetRoot().getChildFile ("Deep.thudmor"),
                                                        PresetTestSupport::presetXml (PresetTestSupport::paramNode ("filter_cutoff", 500.0)));
    ASSERT_TRUE (processor.getPresetManager().loadPreset (file));

    using Dialog = TopBarComponent::DeletePresetDialogComponent;
    // focused picks the component where the key starts, and closes says whether the dialog is gone
    // afterwards.
    const struct
    {
        const char* what;
        std::function<juce::Component&(Dialog&)> focused;
        int key;
        bool closes;
    } deleteCases[] = {
        { "Return on the dialog", [] (Dialog& d) -> juce::Component&
          { return d; },
          juce::KeyPress::returnKey,
          false },
        { "Return after a click on DELETE that was dragged off it", [] (Dialog& d) -> juce::Component&
          { return focusAfterClickOn (d.deleteButton); },
          juce::KeyPress::returnKey,
          false },
        { "Escape after a click on DELETE that was dragged off it", [] (Dialog& d) -> juce::Component&
          { return focusAfterClickOn (d.deleteButton); },
          juce::KeyPress::escapeKey,
          true },
        { "Escape on the dialog", [] (Dialog& d) -> juce::Component&
          { return d; },
          juce::KeyPress::escapeKey,
          true },
    };

    for (const auto& c : deleteCases)
    {
        SCOPED_TRACE (c.what);
        // The two Return cases leave the dialog open, so the third case reuses it and closes it
        // with Escape; the fourth then has to open a new one.
        if (topBar().getDeleteDialog() == nullptr)
            topBar().confirmDeletePreset();
        auto* dialog = topBar().getDeleteDialog();
        ASSERT_NE (dialog, nullptr);
        // Return must be taken even though it does nothing, or it would travel on and start the
        // host's transport.
        EXPECT_TRUE (pressKeyOn (c.focused (*dialog), c.key)) << "the key never reaches the host";
        runPendingMessages();
        // Compares two booleans, so a dialog that closes on Return fails just as one that ignores
        // Escape does.
        EXPECT_EQ (topBar().getDeleteDialog() == nullptr, c.closes);
        EXPECT_TRUE (file.existsAsFile()) << "deleting needs the click";
    }
}

TEST_F (TopBarInEditorTest, TheMessageBoxIsCentredOnTheEditorNotOnTheBar)
{
    // The editor sits inside the host's window; the box belongs over the editor's middle.
    editor->setTopLeftPosition (100, 200);
    // Taken after the move, so the expected centre includes the editor's offset of 100, 200 inside
    // the window.
    const auto onScreen = editor->getScreenBounds();
    const auto box = topBar().messageBoxBounds ({ 0, 0, 300, 120 });
    EXPECT_EQ (box.getCentre(), onScreen.getCentre()) << box.toString() << " over " << onScreen.toString();
    EXPECT_EQ (box.getWidth(), 300);
    EXPECT_EQ (box.getHeight(), 120);
}

TEST (TopBarMessageBox, StaysInsideTheScreenWhenTheEditorDoesNot)
{
    // In the first case the editor's centre is x = 100 + 560 = 660 and y = 100 + 414 = 514, less
    // half the box: 460, 439. In the second y would be -461 and is held at 0. In the third 2060,
    // 1239 is pulled back to 1920 - 400 = 1520 and 1080 - 150 = 930.
    const juce::Rectangle<int> screen (0, 0, 1920, 1080), box (0, 0, 400, 150);
    const struct
    {
        juce::Rectangle<int> editor, expected;
    } cases[] = {
        { { 100, 100, 1120, 829 }, { 460, 439, 400, 150 } },
        { { 100, -800, 1120, 829 }, { 460, 0, 400, 150 } },
        { { 1700, 900, 1120, 829 }, { 1520, 930, 400, 150 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TopBarComponent::placeMessageBox (box, c.editor, screen), c.expected) << c.editor.toString();
}
