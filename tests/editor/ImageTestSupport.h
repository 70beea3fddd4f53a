#pragma once

// Headless painting helpers: draw into a transparent image and ask what landed where.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ImageTestSupport
{
inline juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

inline juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), false, 1.0f);
}

// Largest alpha among the pixels of an area (0 means nothing was drawn there).
inline int maxAlpha (const juce::Image& image, juce::Rectangle<int> area)
{
    int most = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = juce::jmax (most, static_cast<int> (image.getPixelAt (x, y).getAlpha()));

    return most;
}

inline juce::uint32 rgb (juce::Colour colour) { return colour.getARGB() & 0x00FFFFFFu; }

inline int maxAlpha (const juce::Image& image) { return maxAlpha (image, image.getBounds()); }

// Pixels whose colour, once opaque, is close to the given one.
inline int countPixelsNear (const juce::Image& image, juce::Colour colour, int minAlpha = 0x80, int tolerance = 40)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            if (pixel.getAlpha() < minAlpha)
                continue;

            const auto distance = std::abs (pixel.getRed() - colour.getRed()) + std::abs (pixel.getGreen() - colour.getGreen()) + std::abs (pixel.getBlue() - colour.getBlue());

            if (distance <= tolerance)
                ++count;
        }
    }

    return count;
}
} // namespace ImageTestSupport
