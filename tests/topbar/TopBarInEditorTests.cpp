/*
 * Tests the top bar's dialogs inside the real plugin editor, which sits in a larger host window.
 * An open dialog must cover the editor and block resizing, and closing it must undo that. The
 * other test destroys the editor while a dialog's answer is still queued. Dialogs close through
 * posted messages, so results are checked after the message loop has run.
 */
#include "TopBarTestSupport.h"

#include "editor/PluginEditor.h"

using namespace TopBarTestSupport;

namespace
{
class TopBarInEditorTest : public ::testing::Test
{
protected:
    TopBarInEditorTest()
    {
        // Hosts put the editor inside a window of their own; the dialogs still belong to the editor.
        hostWindow.setSize (1400, 1100);
        hostWindow.addAndMakeVisible (*editor);
        editor->setSize (840, 622);
    }

    // Has no effect in a test that has already closed the editor itself.
    ~TopBarInEditorTest() override { editor.reset(); }

    // Looks the bar up in the editor on each call, so it must not be used once the editor has been
    // reset.
    TopBarComponent& topBar() { return *dynamic_cast<TopBarComponent*> (editor->findChildWithID ("topBar")); }

    // Declared first so that the temporary home exists before the processor is built and outlives
    // it. The editor comes last because it is built from the processor.
    PresetTestSupport::ScopedTemporaryHome home;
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
        ASSERT_TRUE (editor->isResizable());

        auto* dialog = open();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getParentComponent(), editor.get());
        // Converts the dialog's area to editor coordinates, so an offset fails as well as a wrong
        // size.
        EXPECT_EQ (editor->getLocalArea (dialog, dialog->getLocalBounds()), editor->getLocalBounds());
        EXPECT_FALSE (editor->isResizable()) << "no host resize while a dialog is open";
        EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 414) << "the size limits stay as they were";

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
    topBar().getMetadataDialog()->applyButton.onClick();

    // The answer is still on its way when the host closes the editor.
    editor.reset();
    // Delivers the answer posted by APPLY after its dialog and top bar are gone; it must be
    // dropped without touching them.
    runPendingMessages();

    EXPECT_EQ (processor.getPresetManager().getCurrentMetadata().creator, "User");
    EXPECT_EQ (hostWindow.getNumChildComponents(), 0);
}
