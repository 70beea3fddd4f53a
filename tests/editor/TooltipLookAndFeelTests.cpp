/*
 * Pins down where a tooltip box is placed, how large it grows and how it is painted. The placement
 * tests pass getTooltipBounds a text, a pointer position and a parent area, then compare the
 * returned rectangle with their own arithmetic. A parameterised test recomputes the flip rule for
 * several parents, and another probes the exact pointer positions at which the box changes sides.
 * The last test paints a tooltip into an image and counts pixels.
 */
#include "editor/ThudmorEditorStyle.h"
#include "editor/TooltipLookAndFeel.h"

#include "ImageTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const juce::Rectangle<int> editorArea (0, 0, 1120, 829);

TEST (TooltipLookAndFeel, OneWordGetsTheMinimumBoxBelowRightOfThePointer)
{
    TooltipLookAndFeel lookAndFeel;
    const auto bounds = lookAndFeel.getTooltipBounds ("Hi", { 300, 200 }, editorArea);

    EXPECT_EQ (bounds.getWidth(), 80);
    EXPECT_GE (bounds.getHeight(), 32);
    EXPECT_EQ (bounds.getPosition(), juce::Point<int> (314, 218));
}

TEST (TooltipLookAndFeel, LongTextWrapsAtItsMaximumWidth)
{
    TooltipLookAndFeel lookAndFeel;
    const juce::String text ("Sets how far the filter opens on each note before it settles back to the cutoff; "
                             "higher values give a brighter, more percussive start.");
    const auto bounds = lookAndFeel.getTooltipBounds (text, { 100, 100 }, editorArea);
    const auto oneLine = lookAndFeel.getTooltipBounds ("Hi", { 100, 100 }, editorArea);

    EXPECT_LE (bounds.getWidth(), 360 + 24);
    EXPECT_GT (bounds.getWidth(), 300);
    // A box carries 18 of vertical padding, so two lines need 2h - 18, where h is the one-line
    // box. With h = 32 that is 46, and the wrapped text must be taller still.
    EXPECT_GT (bounds.getHeight(), 2 * oneLine.getHeight() - 18);
}

struct FlipCase
{
    const char* what;
    juce::Point<int> pointer;
    juce::Rectangle<int> parent;
};

class TooltipFlip : public testing::TestWithParam<FlipCase>
{
};

TEST_P (TooltipFlip, StaysInsideTheParent)
{
    const auto& c = GetParam();
    TooltipLookAndFeel lookAndFeel;
    const auto b = lookAndFeel.getTooltipBounds ("Filter decay slope", c.pointer, c.parent);
    const int tw = b.getWidth() - 24;
    const int th = b.getHeight() - 18;

    // Text width plus 38 equals box width plus 14, so the flip comes when the unflipped box would
    // pass the parent's right edge. An 80 wide box at pointer x 1100 would end at 1194, beyond
    // 1120.
    const bool flipX = c.parent.getRight() < c.pointer.x + tw + 38;
    const bool flipY = c.parent.getBottom() < c.pointer.y + th + 36;

    // The lower limit wins when the parent is too small: in the 60 wide parent at x 500, an 80
    // wide box would start at 560 - 80 - 4 = 476, so it is moved to 504.
    if (flipX)
        EXPECT_EQ (b.getX(), juce::jmax (c.parent.getRight() - b.getWidth() - 4, c.parent.getX() + 4)) << c.what;
    else
        EXPECT_EQ (b.getX(), c.pointer.x + 14) << c.what;

    if (flipY)
        EXPECT_EQ (b.getY(), juce::jmax (c.pointer.y - b.getHeight() - 18, c.parent.getY() + 4)) << c.what;
    else
        EXPECT_EQ (b.getY(), c.pointer.y + 18) << c.what;

    EXPECT_GE (b.getX(), c.parent.getX() + 4) << c.what;
    EXPECT_GE (b.getY(), c.parent.getY() + 4) << c.what;
}

INSTANTIATE_TEST_SUITE_P (
    TooltipLookAndFeel,
    TooltipFlip,
    testing::Values (FlipCase{ "open area", { 200, 200 }, editorArea },
                     FlipCase{ "right edge", { 1100, 200 }, editorArea },
                     FlipCase{ "bottom edge", { 200, 820 }, editorArea },
                     FlipCase{ "bottom right corner", { 1119, 828 }, editorArea },
                     FlipCase{ "small parent pushes back to its left and top", { 520, 310 }, { 500, 300, 60, 40 } },
                     FlipCase{ "parent away from the origin", { 1500, 900 }, { 400, 300, 1120, 659 } }));

TEST (TooltipLookAndFeel, FlipsTakeEffectAtTheirEdges)
{
    TooltipLookAndFeel lookAndFeel;
    const auto box = lookAndFeel.getTooltipBounds ("Hi", { 0, 0 }, editorArea);
    const int tw = box.getWidth() - 24;
    const int th = box.getHeight() - 18;

    // The last pointer positions that keep the tip on the right / below, and the first that flip it.
    const int lastRight = 1120 - tw - 38;
    // With the 80 wide box lastRight is 1026 and the tip ends exactly at 1120, which still counts
    // as fitting. One pixel further it flips and ends 4 short of the edge.
    EXPECT_EQ (lookAndFeel.getTooltipBounds ("Hi", { lastRight, 100 }, editorArea).getX(), lastRight + 14);
    EXPECT_EQ (lookAndFeel.getTooltipBounds ("Hi", { lastRight + 1, 100 }, editorArea).getRight(), 1116);

    const int lastBelow = 829 - th - 36;
    EXPECT_EQ (lookAndFeel.getTooltipBounds ("Hi", { 100, lastBelow }, editorArea).getY(), lastBelow + 18);
    EXPECT_EQ (lookAndFeel.getTooltipBounds ("Hi", { 100, lastBelow + 1 }, editorArea).getBottom(), lastBelow + 1 - 18);
}

TEST (TooltipLookAndFeel, DrawsAPanelWithTextInside)
{
    TooltipLookAndFeel lookAndFeel;
    const auto image = ImageTestSupport::paintInto (120, 40, [&] (juce::Graphics& g)
                                                    { lookAndFeel.drawTooltip (g, "Wob cutoff", 120, 40); });

    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x80) << "rounded corner";
    // This strip near the bottom must be pure fill: 40 x 2 gives the 80 pixels expected below, so
    // text reaching into it fails the test.
    const auto inside = image.getClippedImage ({ 40, 36, 40, 2 });
    EXPECT_EQ (ImageTestSupport::countPixelsNear (inside, ThudmorEditorStyle::colPanel2, 0xF0, 6), 80) << "panel fill";
    EXPECT_GT (ImageTestSupport::countPixelsNear (image, ThudmorEditorStyle::colOsc, 0xC0, 60), 10) << "the text";
}
} // namespace
