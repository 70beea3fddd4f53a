#include "editor/RotaryLookAndFeel.h"

#include "ImageTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Rotary drawing, straight into images.
const juce::Colour accent (0xFF00D4FFu);
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

juce::Image drawKnob (int width, int height, float sliderPos)
{
    RotaryLookAndFeel lookAndFeel (accent);
    juce::Slider slider;
    return ImageTestSupport::paintInto (width, height, [&] (juce::Graphics& g)
                                        { lookAndFeel.drawRotarySlider (g, 0, 0, width, height, sliderPos, startAngle, endAngle, slider); });
}

TEST (RotaryLookAndFeel, SixteenUnitsWideDrawsNothing)
{
    EXPECT_EQ (ImageTestSupport::maxAlpha (drawKnob (16, 57, 0.5f)), 0);
    EXPECT_EQ (ImageTestSupport::maxAlpha (drawKnob (58, 16, 0.5f)), 0);
}

TEST (RotaryLookAndFeel, TwentySixSquareDrawsOnlyTheTrack)
{
    const auto image = drawKnob (26, 26, 1.0f);
    const int most = ImageTestSupport::maxAlpha (image);

    // The track is white at alpha 0x14; body, value arc and pointer would all be far more opaque.
    EXPECT_GT (most, 0);
    EXPECT_LE (most, 0x14);
    EXPECT_EQ (ImageTestSupport::maxAlpha (image, { 12, 12, 2, 2 }), 0) << "nothing at the centre";
}

TEST (RotaryLookAndFeel, PointerAndArcFollowTheValue)
{
    // 58 × 57: centre (29, 28.5), r = 20.5, body radius 15.5.
    const auto middle = drawKnob (58, 57, 0.5f);
    const auto atTop = middle.getPixelAt (29, 16);
    EXPECT_EQ (ImageTestSupport::rgb (atTop), ImageTestSupport::rgb (accent)) << "half way points straight up";
    EXPECT_EQ (ImageTestSupport::rgb (middle.getPixelAt (29, 41)), ImageTestSupport::rgb (juce::Colour (0xFF1E1E22u))) << "body below the centre";

    // The value arc runs from the lower left; at zero the upper arc is only the faint track.
    const auto atZero = drawKnob (58, 57, 0.0f);
    EXPECT_LE (ImageTestSupport::maxAlpha (atZero, { 27, 7, 5, 2 }), 0x14);
    EXPECT_GT (ImageTestSupport::countPixelsNear (middle, accent), ImageTestSupport::countPixelsNear (atZero, accent));
}
} // namespace
