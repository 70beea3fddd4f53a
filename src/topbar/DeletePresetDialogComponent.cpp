/*
 * Asks for confirmation before a preset is deleted and reports the answer; it deletes nothing
 * itself. The two buttons, Escape and a click outside the panel all lead to finish(), which passes
 * true for the delete button alone and answers once. The panel is not a child component but a
 * rectangle computed from the current size, shared by paint() and mouseDown().
 */
#include "TopBarComponent.h"

#include "DialogButtonStyle.h"
#include "editor/ThudmorEditorStyle.h"

namespace
{
using namespace ThudmorEditorStyle;

// The text and button offsets below are fixed distances from the centre, so they must change with
// this size. The text starts 232 left of centre, which leaves a margin of 260 - 232 = 28.
constexpr int panelWidth = 520;
constexpr int panelHeight = 220;
} // namespace

TopBarComponent::DeletePresetDialogComponent::DeletePresetDialogComponent (const juce::String& nameToDelete,
                                                                           std::function<void (bool)> resultCallback)
    : presetName (nameToDelete), onResult (std::move (resultCallback))
{
    styleDialogButton (deleteButton, colOsc);
    styleDialogButton (cancelButton, colText);
    deleteButton.onClick = [this]
    { finish (true); };
    cancelButton.onClick = [this]
    { finish (false); };
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (cancelButton);

    setTitle ("Delete preset");
    // Gives screen readers the same sentence that paint() draws.
    setDescription (getMessage());
    setWantsKeyboardFocus (true);
}

juce::String TopBarComponent::DeletePresetDialogComponent::getMessage() const
{
    // Both marks always, whatever the name begins or ends with.
    return "Delete \"" + presetName + "\"? This cannot be undone.";
}

juce::Rectangle<int> TopBarComponent::DeletePresetDialogComponent::getPanelBounds() const
{
    // In a 1000 x 600 editor the panel starts at x 240, y 190.
    return { getWidth() / 2 - panelWidth / 2, getHeight() / 2 - panelHeight / 2, panelWidth, panelHeight };
}

void TopBarComponent::DeletePresetDialogComponent::paint (juce::Graphics& g)
{
    const auto panel = getPanelBounds();
    paintDialogBackdrop (g, panel);

    const auto cx = panel.getCentreX();
    const auto cy = panel.getCentreY();

    g.setColour (colText);
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText ("DELETE PRESET", cx - 232, cy - 86, 464, 24, juce::Justification::centredLeft, false);

    g.setColour (withAlphaByte (colText, 0xDB));
    g.setFont (juce::Font (13.0f));
    g.drawFittedText (getMessage(), cx - 232, cy - 48, 464, 44, juce::Justification::topLeft, 2);
}

void TopBarComponent::DeletePresetDialogComponent::resized()
{
    // The buttons sit 7 pixels either side of the centre: this one ends at -119 + 112 = -7.
    deleteButton.setBounds (getWidth() / 2 - 119, getHeight() / 2 + 50, 112, 34);
    cancelButton.setBounds (getWidth() / 2 + 7, getHeight() / 2 + 50, 112, 34);
}

void TopBarComponent::DeletePresetDialogComponent::mouseDown (const juce::MouseEvent& event)
{
    // Clicks on the buttons go to the buttons, so only the panel's bare area and the dimmed
    // surroundings arrive here.
    if (! getPanelBounds().contains (event.getPosition()))
        finish (false);
}

bool TopBarComponent::DeletePresetDialogComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        finish (false);
        return true;
    }

    // Deleting needs the click; Return is kept from the host and the buttons all the same.
    return key == juce::KeyPress::returnKey;
}

void TopBarComponent::DeletePresetDialogComponent::finish (bool confirmed)
{
    // A second press before the owner closes the dialog must not answer twice.
    if (finished)
        return;

    // Set before the callback, so a call that leads back here returns early.
    finished = true;

    if (onResult)
        onResult (confirmed);
}
