/*
 * Paints a knob from back to front: the full-travel track, the round body, the accent arc up to
 * the current value, then the pointer. All parts share one centre and radius, so they stay
 * concentric at any size.
 */
#include "editor/RotaryLookAndFeel.h"

RotaryLookAndFeel::RotaryLookAndFeel (juce::Colour accent)
    : accentColour (accent)
{
}

void RotaryLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle, float endAngle, juce::Slider&)
{
    const float bw = static_cast<float> (juce::jmax (width - 16, 0));
    const float bh = static_cast<float> (juce::jmax (height - 16, 0));

    if (bw <= 0.0f || bh <= 0.0f)
        return;

    const float cx = static_cast<float> (x) + 8.0f + bw / 2.0f;
    const float cy = static_cast<float> (y) + 8.0f + bh / 2.0f;
    const float r = juce::jmin (bw, bh) / 2.0f;
    const juce::PathStrokeType arcStroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colour (0x14FFFFFFu));
    g.strokePath (track, arcStroke);

    // The body sits 5 units inside the arc. At 26 by 26, r is 5 and t is 0, so only the track is
    // drawn.
    const float t = r - 5.0f;

    if (t <= 0.0f)
        return;

    g.setColour (juce::Colour (0xFF1E1E22u));
    g.fillEllipse (cx - t, cy - t, 2.0f * t, 2.0f * t);
    g.setColour (juce::Colour (0x10FFFFFFu));
    g.drawEllipse (cx - t, cy - t, 2.0f * t, 2.0f * t, 1.0f);

    const float angle = startAngle + sliderPos * (endAngle - startAngle);

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, r, r, 0.0f, startAngle, angle, true);
    g.setColour (accentColour);
    g.strokePath (valueArc, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Angles run clockwise from twelve o'clock, hence sine for x and minus cosine for y. Angle 0
    // points straight up.
    const float sinA = std::sin (angle);
    const float cosA = std::cos (angle);
    g.drawLine (cx + sinA * 0.55f * t, cy - cosA * 0.55f * t, cx + sinA * (t - 1.0f), cy - cosA * (t - 1.0f), 2.0f);
}
