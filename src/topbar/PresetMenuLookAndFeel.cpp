/*
 * Draws the preset popup menu: its background, the size each item asks for, and the items
 * themselves. An item is laid out from the outside in: side padding, a mark column on the left, an
 * arrow on the right if it opens a submenu, and the text in what remains. The sizes asked for and
 * the space used in drawing are tied together, so a change to one needs a change to the other.
 */
#include "TopBarComponent.h"

#include "editor/ThudmorEditorStyle.h"

#include <cmath>

namespace
{
using namespace ThudmorEditorStyle;

juce::PathStrokeType thinStroke (float thickness)
{
    // Mitred joints keep the corners of the tick and the arrow sharp; butt ends stop exactly at
    // the end points.
    return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}
} // namespace

int TopBarComponent::PresetMenuLookAndFeel::getPopupMenuBorderSize()
{
    return 5;
}

void TopBarComponent::PresetMenuLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The one pixel inset keeps the outline, which is stroked half a pixel to each side of the
    // edge, inside the menu. The jmax stops a tiny menu from giving a negative size.
    const juce::Rectangle<float> area (1.0f, 1.0f, static_cast<float> (juce::jmax (width - 2, 0)), static_cast<float> (juce::jmax (height - 2, 0)));
    g.setColour (colPanel2);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (withAlphaByte (colLine, 0xF2));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void TopBarComponent::PresetMenuLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text,
                                                                        bool isSeparator,
                                                                        int,
                                                                        int& idealWidth,
                                                                        int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 40;
        idealHeight = 8;
        return;
    }

    const auto textWidth = static_cast<int> (std::ceil (juce::Font (12.0f).getStringWidthFloat (text)));
    // The 56 is what drawPopupMenuItem can take from a row: 24 of padding, 14 for the mark column,
    // 4 after a mark and 14 for the arrow. A text 150 wide asks for 206; short texts still get
    // 160.
    idealWidth = juce::jmax (textWidth, 104) + 56;
    idealHeight = 32;
}

void TopBarComponent::PresetMenuLookAndFeel::drawPopupMenuItem (juce::Graphics& g,
                                                                const juce::Rectangle<int>& area,
                                                                bool isSeparator,
                                                                bool isActive,
                                                                bool isHighlighted,
                                                                bool isTicked,
                                                                bool hasSubMenu,
                                                                const juce::String& text,
                                                                const juce::String&,
                                                                const juce::Drawable* icon,
                                                                const juce::Colour* textColour)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    if (isSeparator)
    {
        g.setColour (withAlphaByte (colLine, 0xB2));
        g.fillRect (x + 12, y + h / 2, juce::jmax (w - 24, 0), 1);
        return;
    }

    // Disabled items get no highlight, so they do not look selectable.
    if (isActive && isHighlighted)
    {
        const auto inset = area.reduced (4, 1).toFloat();
        g.setColour (withAlphaByte (colOsc, 0x29));
        g.fillRoundedRectangle (inset, 3.0f);
        g.setColour (withAlphaByte (colOsc, 0xCC));
        g.fillRoundedRectangle (inset.withWidth (juce::jmin (inset.getWidth(), 2.0f)), 1.0f);
    }

    const auto font = hasSubMenu ? juce::Font (12.5f, juce::Font::bold) : juce::Font (12.0f).withStyle (juce::Font::plain);
    const auto ownColour = textColour != nullptr ? *textColour : colText;
    const auto markColour = withAlphaByte (ownColour, isActive ? 0xEB : 0x57);

    const juce::Rectangle<int> content (x + 12, y, juce::jmax (w - 24, 0), h);
    // The mark column is taken from unmarked rows too; an icon or a tick then moves the text 4
    // pixels further.
    const auto markWidth = juce::jmin (content.getWidth(), 14);
    const auto markColumn = content.withWidth (markWidth);
    auto textArea = content.withTrimmedLeft (markWidth);

    // An icon takes precedence: an item that is also ticked shows just the icon.
    if (icon != nullptr)
    {
        icon->drawWithin (g, markColumn.toFloat(), juce::RectanglePlacement::centred, isActive ? 0.9f : 0.35f);
        textArea.removeFromLeft (juce::jmin (textArea.getWidth(), 4));
    }
    else if (isTicked)
    {
        // In a row 32 high the tick runs from (14, 16) down to (18, 27) and up to (25, 5),
        // relative to the row's corner, inside the column from 12 to 26.
        juce::Path tick;
        tick.startNewSubPath (static_cast<float> (x + 14), static_cast<float> (y) + static_cast<float> (h) / 2.0f);
        tick.lineTo (static_cast<float> (x + 18), static_cast<float> (y + h - 5));
        tick.lineTo (static_cast<float> (x + markWidth + 11), static_cast<float> (y + 5));
        g.setColour (markColour);
        g.strokePath (tick, thinStroke (1.5f));
        textArea.removeFromLeft (juce::jmin (textArea.getWidth(), 4));
    }

    if (hasSubMenu)
    {
        const auto arrowWidth = juce::jmin (textArea.getWidth(), 14);
        // With the full 14 pixels the arrow starts 11 from the right edge and its tip ends 3 from
        // it. In a row 32 high it spans 16, with the tip in the middle.
        const auto left = static_cast<float> (textArea.getRight() - arrowWidth + 3);
        const auto top = static_cast<float> (y + 8);
        const auto span = static_cast<float> (juce::jmax (h - 16, 0));

        juce::Path arrow;
        arrow.startNewSubPath (left, top);
        arrow.lineTo (left + static_cast<float> (juce::jmax (arrowWidth - 6, 0)), top + span / 2.0f);
        arrow.lineTo (left, top + span);
        g.setColour (withAlphaByte (isHighlighted ? colOsc : colTextDim, isActive ? 0xE6 : 0x59));
        g.strokePath (arrow, thinStroke (1.4f));
        // Taken off before the text is drawn, so a long name cannot run under the arrow.
        textArea.removeFromRight (arrowWidth);
    }

    // Folders always read in the main text colour.
    g.setColour (withAlphaByte (hasSubMenu ? colText : ownColour, isActive ? 0xF0 : 0x57));
    g.setFont (font);
    g.drawFittedText (text, textArea, juce::Justification::centredLeft, 1);
}
