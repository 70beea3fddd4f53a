#pragma once

// The picture under a translucent overlay that covers a whole window. While it is active, the
// window's own paint draws this picture instead of itself, and the children under the overlay
// paint nothing: a frame of the overlay costs a copy of the pixels beneath, not a repaint of
// every control there. A child that repaints (a knob under automation, a meter) marks its area
// stale, and only that area is drawn again into the picture, so the window still shows what
// changed beneath, dimmed.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class CoveredLayerCache
{
public:
    // The window whose paint calls paintCovered, and its child that covers everything.
    CoveredLayerCache (juce::Component& window, juce::Component& overlay);
    ~CoveredLayerCache();

    // From now on the children below the overlay are drawn from the picture only.
    void start();
    // Every child paints itself again; the picture is freed.
    void stop();
    bool isActive() const noexcept { return active; }

    // Call first in the window's paint: true when it drew the covered picture there (the window
    // then paints nothing of its own), false when the window must paint itself.
    bool paintCovered (juce::Graphics& g);

    // Areas in the window's coordinates whose picture is out of date.
    void invalidate (juce::Rectangle<int> windowArea);
    void invalidateAll();

    // Draws an image of the component's size at its origin, only where the clip is. The
    // framework clips an image's copy with the whole list of the clip's rectangles, row by row
    // of the image: for the bounding box of a frame's scattered small areas that costs more than
    // the copy. Tiles the clip meets are copied one by one instead; the pixels are the same. The
    // context must not be scaled.
    static void drawImageInClip (juce::Graphics& g, const juce::Image& image);

    // How many window pixels were drawn again into the picture since start (for tests).
    juce::int64 getRedrawnPixels() const noexcept { return redrawnPixels; }

private:
    class Tap;

    void redraw (const juce::RectangleList<int>& area);

    juce::Component& window;
    juce::Component& overlay;
    std::vector<juce::Component::SafePointer<juce::Component>> tapped;
    juce::Image picture;
    bool passingThrough = false;
    juce::RectangleList<int> stale;
    bool active = false;
    bool drawing = false;
    juce::int64 redrawnPixels = 0;

    JUCE_DECLARE_NON_COPYABLE (CoveredLayerCache)
};
