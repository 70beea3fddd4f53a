/*
 * Shows a preset's name and dates and lets the user edit its creator, style and comments. The
 * constructor works on a copy of the metadata and fills the three fields from it; edits stay in
 * the fields until finish(true) trims them into that copy. Buttons, keys and clicks outside the
 * panel all end in finish(), which hands the copy and the verdict to the callback once. The dates
 * and labels are painted, while the fields are child components placed by resized(), and paint()
 * reads the label positions back from them.
 */
#include "PresetMetadataDialogComponent.h"

#include "DialogButtonStyle.h"
#include "editor/ThudmorEditorStyle.h"

namespace
{
using namespace ThudmorEditorStyle;

// Half the panel is 280 x 180, and paint() lays out its content within 252 x 156 of the centre,
// leaving margins of 28 at the sides and 24 above and below.
constexpr int panelWidth = 560;
constexpr int panelHeight = 360;
// Tied to the field positions in resized(): the content starts at cx - 252, and 252 - 116 gives
// the fields' left edge at cx - 136.
constexpr int labelColumnWidth = 116;
constexpr float textHeight = 15.0f;
} // namespace

PresetMetadataDialogComponent::PresetMetadataDialogComponent (const PresetManager::PresetMetadata& metadataToEdit,
                                                              const juce::String& presetTitle,
                                                              ResultCallback callback)
    : metadata (metadataToEdit), title (presetTitle), onFinished (std::move (callback))
{
    // Styling comes before setText, because a TextEditor applies its font and text colour to text
    // added afterwards and leaves existing text as it was.
    applyEditorStyle (creatorEditor, false);
    applyEditorStyle (styleEditor, false);
    applyEditorStyle (commentsEditor, true);

    creatorEditor.setText (metadata.creator, false);
    styleEditor.setText (metadata.style, false);
    commentsEditor.setText (metadata.comments, false);

    creatorEditor.setTitle ("Creator");
    styleEditor.setTitle ("Style");
    commentsEditor.setTitle ("Comments");

    styleDialogButton (applyButton, colOsc);
    styleDialogButton (cancelButton, colText);
    applyButton.onClick = [this]
    { finish (true); };
    cancelButton.onClick = [this]
    { finish (false); };

    // The casts give the braced list a single element type; editor and button pointers together
    // would not deduce one.
    for (auto* child : { static_cast<juce::Component*> (&creatorEditor), static_cast<juce::Component*> (&styleEditor), static_cast<juce::Component*> (&commentsEditor), static_cast<juce::Component*> (&applyButton), static_cast<juce::Component*> (&cancelButton) })
        addAndMakeVisible (child);

    // The fields keep Return and Escape to themselves; they pass them on to the dialog.
    for (auto* editor : { &creatorEditor, &styleEditor, &commentsEditor })
        editor->addListener (this);

    setTitle ("Preset information");
    setWantsKeyboardFocus (true);
}

void PresetMetadataDialogComponent::applyEditorStyle (juce::TextEditor& editor, bool multiLine)
{
    // The second argument is word wrap, so long comments wrap while the single-line fields scroll
    // sideways.
    editor.setMultiLine (multiLine, multiLine);
    editor.setReturnKeyStartsNewLine (multiLine);
    editor.setFont (juce::Font (textHeight));
    editor.setColour (juce::TextEditor::backgroundColourId, withAlphaByte (colPanel, 0xB8));
    editor.setColour (juce::TextEditor::textColourId, colText);
    editor.setColour (juce::TextEditor::highlightColourId, withAlphaByte (colOsc, 0x59));
    editor.setColour (juce::TextEditor::highlightedTextColourId, colText);
    editor.setColour (juce::TextEditor::outlineColourId, withAlphaByte (colLine, 0xF2));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, withAlphaByte (colOsc, 0xB8));
    editor.setColour (juce::CaretComponent::caretColourId, colText);
}

juce::String PresetMetadataDialogComponent::formatTime (juce::Time time)
{
    // A default juce::Time holds 0 milliseconds and so counts as unset, as does any time before
    // 1970.
    return time.toMilliseconds() > 0 ? time.formatted ("%Y-%m-%d %H:%M") : juce::String ("-");
}

juce::String PresetMetadataDialogComponent::getShownTitle() const
{
    // The substitute is for display only; title itself stays empty.
    return title.isNotEmpty() ? title : juce::String ("New Preset");
}

juce::Rectangle<int> PresetMetadataDialogComponent::getPanelBounds() const
{
    const auto cx = getWidth() / 2;
    const auto cy = getHeight() / 2;
    return { cx - panelWidth / 2, cy - panelHeight / 2, panelWidth, panelHeight };
}

void PresetMetadataDialogComponent::paint (juce::Graphics& g)
{
    const auto panel = getPanelBounds();
    paintDialogBackdrop (g, panel);

    const auto cx = getWidth() / 2;
    const auto cy = getHeight() / 2;
    // Used up from the top as the rows are drawn. The heading and its gap end at cy - 114, and the
    // two date rows bring it to cy - 46, 8 pixels above the first field at cy - 38.
    auto content = juce::Rectangle<int> (cx - 252, cy - 156, 504, 312);

    const juce::Font boldFont (textHeight, juce::Font::bold);
    juce::AttributedString heading;
    heading.append ("PRESET INFO: ", boldFont, colText);
    heading.append (getShownTitle(), boldFont, colOsc);
    heading.setJustification (juce::Justification::centredLeft);
    // Without wrapping, a long title stays on the heading's single line instead of running into
    // the dates.
    heading.setWordWrap (juce::AttributedString::none);
    heading.draw (g, content.removeFromTop (24).toFloat());

    content.removeFromTop (18);

    const juce::Font plainFont (textHeight);
    g.setFont (plainFont);

    // Captures content by reference, so each call takes 28 pixels plus a gap of 6 and the next row
    // lands 34 lower. The order of the calls is the order on screen.
    const auto drawRow = [&g, &content] (const juce::String& label, juce::Time time)
    {
        auto row = content.removeFromTop (28);
        content.removeFromTop (6);
        g.setColour (colOsc);
        g.drawText (label, row.removeFromLeft (labelColumnWidth), juce::Justification::centredLeft, false);
        g.setColour (withAlphaByte (colText, 0xE0));
        g.drawText (formatTime (time), row, juce::Justification::centredLeft, true);
    };

    drawRow ("Create Date", metadata.created);
    drawRow ("Update Date", metadata.updated);

    // drawRow leaves the dimmed text colour set, so the label colour has to be chosen again.
    g.setColour (colOsc);

    for (const auto& [label, editor] : { std::pair<const char*, const juce::TextEditor*>{ "Creator", &creatorEditor },
                                         std::pair<const char*, const juce::TextEditor*>{ "Style", &styleEditor },
                                         std::pair<const char*, const juce::TextEditor*>{ "Comments", &commentsEditor } })
    {
        // Height and position come from the field itself, so a label stays centred beside it when
        // resized() changes; the Comments label is centred on all 82 pixels.
        const juce::Rectangle<int> box (content.getX(), editor->getY(), labelColumnWidth, editor->getHeight());
        g.drawText (label, box, juce::Justification::centredLeft, false);
    }
}

void PresetMetadataDialogComponent::resized()
{
    const auto cx = getWidth() / 2;
    const auto cy = getHeight() / 2;

    // The fields are 10 pixels apart: cy - 38 to cy - 10, cy to cy + 28, then cy + 38 to cy + 120.
    creatorEditor.setBounds (cx - 136, cy - 38, 388, 28);
    styleEditor.setBounds (cx - 136, cy, 388, 28);
    commentsEditor.setBounds (cx - 136, cy + 38, 388, 82);

    // Halfway between the bottom of the comments and the bottom of the content area.
    const auto buttonY = (commentsEditor.getBottom() + cy + 146) / 2;
    // The comments end at cy + 120, so buttonY is cy + 133 and the buttons end at cy + 167, with
    // 13 pixels free above them and 13 below to the panel's edge.
    cancelButton.setBounds (cx - 252, buttonY, 112, 34);
    applyButton.setBounds (cx + 140, buttonY, 112, 34);
}

void PresetMetadataDialogComponent::mouseDown (const juce::MouseEvent& event)
{
    // A click outside the panel discards the edits, just as Cancel does.
    if (! getPanelBounds().contains (event.getPosition()))
        finish (false);
}

bool PresetMetadataDialogComponent::keyPressed (const juce::KeyPress& key)
{
    // Serves the dialog when it holds the focus itself; a focused field reports these keys through
    // the two listener methods below. Other keys return false and stay available to the parent
    // components.
    if (key == juce::KeyPress::escapeKey || key == juce::KeyPress::returnKey)
    {
        finish (key == juce::KeyPress::returnKey);
        return true;
    }

    return false;
}

void PresetMetadataDialogComponent::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // Only single-line fields report Return; the comments take it as a new line.
    if (! editor.isMultiLine())
        finish (true);
}

void PresetMetadataDialogComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    finish (false);
}

void PresetMetadataDialogComponent::finish (bool accepted)
{
    // A second press before the owner closes the dialog must not report twice.
    if (finished)
        return;

    // Set before the callback, so a call that leads back here returns early.
    finished = true;

    if (accepted)
    {
        const auto creator = creatorEditor.getText().trim();
        // A creator left blank, or holding only spaces, is stored as "User", whereas style and
        // comments may end up empty.
        metadata.creator = creator.isNotEmpty() ? creator : juce::String ("User");
        metadata.style = styleEditor.getText().trim();
        metadata.comments = commentsEditor.getText().trim();
    }

    // After a cancel the metadata is still as it was passed in, because only the accepted branch
    // writes to it. The dates are never altered here, so a new update time is up to the receiver.
    if (onFinished)
        onFinished (accepted, metadata);
}
