#pragma once

// Draws the editor's tooltips: wrapped text on a dark panel, kept inside the editor's area.

#include <juce_gui_basics/juce_gui_basics.h>

class TooltipLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    juce::TextLayout createTooltipLayout (const juce::String& text) const;
};
