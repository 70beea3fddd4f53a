#pragma once

#include "editor/ThudmorEditorStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The top bar's dialogs dim the editor behind them and draw their panel alike.
inline void paintDialogBackdrop (juce::Graphics& g, juce::Rectangle<int> panel)
{
    using namespace ThudmorEditorStyle;
    g.fillAll (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x6B)));
    g.setColour (colPanel2);
    g.fillRoundedRectangle (panel.toFloat(), 8.0f);
    g.setColour (withAlphaByte (colLine, 0xFF));
    g.drawRoundedRectangle (panel.toFloat().reduced (0.5f), 8.0f, 1.0f);
}

// They draw their buttons as outlined text in one colour, lit when pressed.
inline void styleDialogButton (juce::TextButton& button, juce::Colour textColour)
{
    using ThudmorEditorStyle::withAlphaByte;
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, withAlphaByte (textColour, 0x24));
    button.setColour (juce::TextButton::textColourOffId, textColour);
    button.setColour (juce::TextButton::textColourOnId, textColour);
    button.setColour (juce::ComboBox::outlineColourId, withAlphaByte (textColour, 0x85));
    // The dialog keeps the keyboard: a clicked button would answer Return itself.
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
}
