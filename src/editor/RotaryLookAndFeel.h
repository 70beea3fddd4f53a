#pragma once

// Draws the editor's knobs: a thin track, a dark body, a value arc and a pointer in one accent.

#include <juce_gui_basics/juce_gui_basics.h>

class RotaryLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit RotaryLookAndFeel (juce::Colour accent);

    juce::Colour getAccentColour() const noexcept { return accentColour; }

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle, float endAngle, juce::Slider& slider) override;

private:
    juce::Colour accentColour;
};
