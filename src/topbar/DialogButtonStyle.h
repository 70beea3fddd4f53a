#pragma once

#include "editor/ThudmorEditorStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The top bar's dialogs draw their buttons as outlined text in one colour, lit when pressed.
inline void styleDialogButton (juce::TextButton& button, juce::Colour textColour)
{
    using ThudmorEditorStyle::withAlphaByte;
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, withAlphaByte (textColour, 0x24));
    button.setColour (juce::TextButton::textColourOffId, textColour);
    button.setColour (juce::TextButton::textColourOnId, textColour);
    button.setColour (juce::ComboBox::outlineColourId, withAlphaByte (textColour, 0x85));
}
