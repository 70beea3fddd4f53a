/*
 * Measures, places and paints tooltips. Sizing and painting both build their text through
 * createTooltipLayout, so wrapping agrees between them. The bounds add 24 by 18 pixels to the text
 * size, and drawTooltip takes the same amount off again as a margin of 12 at the sides and 9 above
 * and below; change these together.
 */
#include "editor/TooltipLookAndFeel.h"

#include "editor/ThudmorEditorStyle.h"

juce::TextLayout TooltipLookAndFeel::createTooltipLayout (const juce::String& text) const
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::topLeft);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setLineSpacing (1.32f);
    attributed.append (text, juce::Font (13.2f), ThudmorEditorStyle::withAlphaByte (ThudmorEditorStyle::colOsc, 0xEB));

    juce::TextLayout layout;
    layout.createLayout (attributed, 360.0f);
    return layout;
}

juce::Rectangle<int> TooltipLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    const auto layout = createTooltipLayout (tipText);
    const int tw = juce::jmax (juce::roundToInt (layout.getWidth()), 56);
    const int th = juce::jmax (juce::roundToInt (layout.getHeight()), 14);

    // Right of and below the pointer, flipped where the tip would leave the area.
    int x = parentArea.getRight() < screenPos.x + tw + 38 ? parentArea.getRight() - tw - 28 : screenPos.x + 14;
    // With a right edge at 800, text 200 wide and the pointer at 600, the flip gives x = 572 and
    // the 224-wide box ends at 796. This limit comes last, so in a narrow area the left edge wins.
    x = juce::jmax (x, parentArea.getX() + 4);

    int y = parentArea.getBottom() < screenPos.y + th + 36 ? screenPos.y - th - 36 : screenPos.y + 18;
    y = juce::jmax (y, parentArea.getY() + 4);

    return { x, y, tw + 24, th + 18 };
}

void TooltipLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const float w = static_cast<float> (width);
    const float h = static_cast<float> (height);

    g.setColour (ThudmorEditorStyle::withAlphaByte (ThudmorEditorStyle::colPanel2, 0xFA));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    g.setColour (ThudmorEditorStyle::withAlphaByte (ThudmorEditorStyle::colOsc, 0x73));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 4.0f, 1.0f);

    createTooltipLayout (text).draw (g, { 12.0f, 9.0f, juce::jmax (w - 24.0f, 0.0f), juce::jmax (h - 18.0f, 0.0f) });
}
