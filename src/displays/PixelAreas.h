#pragma once

// Whole pixels of an area that falls on fractional ones.

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// The pixels the area covers whole: its edge pixels, partly covered, are left out.
inline juce::Rectangle<int> wholePixelsWithin (juce::Rectangle<float> area) noexcept
{
    return juce::Rectangle<int>::leftTopRightBottom ((int)std::ceil (area.getX()), (int)std::ceil (area.getY()), (int)std::floor (area.getRight()), (int)std::floor (area.getBottom()));
}
