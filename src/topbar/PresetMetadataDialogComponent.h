#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "presets/PresetManager.h"

#include <functional>

// The preset information overlay: name and dates, and the creator, style and comments the user
// may edit. It changes nothing by itself; the result goes to the callback.
class PresetMetadataDialogComponent : public juce::Component,
                                      private juce::TextEditor::Listener
{
public:
    using ResultCallback = std::function<void (bool accepted, const PresetManager::PresetMetadata&)>;

    PresetMetadataDialogComponent (const PresetManager::PresetMetadata& metadata,
                                   const juce::String& title,
                                   ResultCallback onFinished);

    // Colours, font and line behaviour shared by the three fields.
    static void applyEditorStyle (juce::TextEditor& editor, bool multiLine);

    // "-" for a time that was never set, otherwise local time to the minute.
    static juce::String formatTime (juce::Time time);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    // Escape cancels; Return applies (in the comments it starts a new line instead).
    bool keyPressed (const juce::KeyPress&) override;

    juce::String getShownTitle() const;
    const PresetManager::PresetMetadata& getMetadata() const noexcept { return metadata; }
    juce::Rectangle<int> getPanelBounds() const;

    juce::TextEditor creatorEditor, styleEditor, commentsEditor;
    juce::TextButton applyButton{ "APPLY" }, cancelButton{ "CANCEL" };

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void finish (bool accepted);

    PresetManager::PresetMetadata metadata;
    juce::String title;
    ResultCallback onFinished;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMetadataDialogComponent)
};
