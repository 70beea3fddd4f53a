#include "CoveredLayerCache.h"

#include "PixelAreas.h"

// Sits where the framework keeps a component's image cache: it hears every repaint of its
// component and its descendants, and paints nothing in the window while the overlay covers it.
class CoveredLayerCache::Tap : public juce::CachedComponentImage
{
public:
    Tap (CoveredLayerCache& cacheToTell, juce::Component& componentToWatch)
        : cache (cacheToTell), component (componentToWatch)
    {
    }

    void paint (juce::Graphics& g) override
    {
        // An opaque child would leave a hole in the window's paint beneath it; and where the
        // picture cannot be used the child paints as it always does.
        if (component.isOpaque() || cache.passingThrough)
            component.paintEntireComponent (g, false);
    }

    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        // Scaled, one pixel more: the converted area is rounded outward, the edges antialiased.
        // Unscaled, a child's pixels are its bounds' own.
        const auto inWindow = cache.window.getLocalArea (&component, area);
        const auto stale = component.isTransformed() ? inWindow.expanded (1) : inWindow;
        if (! component.isOpaque())
        {
            cache.invalidate (stale);
            return true;
        }

        // An opaque child paints itself over the picture at every frame: the pixels it covers
        // whole are never seen in the picture, only its edge.
        const auto covered = cache.window.getLocalArea (&component, component.getLocalBounds().toFloat());
        juce::RectangleList<int> edge (stale);
        edge.subtract (wholePixelsWithin (covered));
        for (const auto& r : edge)
            cache.invalidate (r);
        return true;
    }

    void releaseResources() override {}

private:
    CoveredLayerCache& cache;
    juce::Component& component;
};

CoveredLayerCache::CoveredLayerCache (juce::Component& windowToDraw, juce::Component& coveringOverlay)
    : window (windowToDraw), overlay (coveringOverlay)
{
}

CoveredLayerCache::~CoveredLayerCache()
{
    stop();
}

void CoveredLayerCache::start()
{
    if (active)
        return;

    active = true;
    redrawnPixels = 0;
    invalidateAll();
    for (auto* child : window.getChildren())
    {
        if (child == &overlay)
            break; // the overlay and everything above it paint as usual
        if (child->getCachedComponentImage() != nullptr)
            continue;
        tapped.emplace_back (child);
        child->setCachedComponentImage (new Tap (*this, *child));
    }
}

void CoveredLayerCache::stop()
{
    if (! active)
        return;

    active = false;
    for (auto& child : tapped)
        if (child != nullptr && dynamic_cast<Tap*> (child->getCachedComponentImage()) != nullptr)
            child->setCachedComponentImage (nullptr);
    tapped.clear();
    passingThrough = false;
    picture = {};
    stale.clear();
}

void CoveredLayerCache::invalidate (juce::Rectangle<int> windowArea)
{
    if (active)
        stale.addWithoutMerging (windowArea.getIntersection (window.getLocalBounds()));
}

void CoveredLayerCache::invalidateAll()
{
    if (! active)
        return;
    stale.clear();
    stale.add (window.getLocalBounds());
}

bool CoveredLayerCache::paintCovered (juce::Graphics& g)
{
    if (! active || drawing)
        return false;

    // The picture has the pixels of the screen, so drawing it is a copy. On a display that
    // scales the window's units it would be resampled, and differ: everything paints itself then.
    passingThrough = g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f;
    if (passingThrough)
        return false;

    const int width = window.getWidth();
    const int height = window.getHeight();
    if (width <= 0 || height <= 0)
        return true;

    if (picture.isNull() || picture.getWidth() != width || picture.getHeight() != height)
    {
        picture = juce::Image (juce::Image::RGB, width, height, false);
        invalidateAll();
    }

    // Only what this paint shows is brought up to date; the rest waits until it is shown.
    juce::RectangleList<int> due (stale);
    due.clipTo (g.getClipBounds());
    if (! due.isEmpty())
    {
        redraw (due);
        stale.subtract (due);
    }

    drawImageInClip (g, picture);
    return true;
}

void CoveredLayerCache::drawImageInClip (juce::Graphics& g, const juce::Image& image)
{
    const auto shown = g.getClipBounds().getIntersection (image.getBounds());
    constexpr int tileWidth = 128, tileHeight = 32;
    if (shown.getWidth() <= tileWidth && shown.getHeight() <= tileHeight)
    {
        if (! shown.isEmpty())
            g.drawImageAt (image.getClippedImage (shown), shown.getX(), shown.getY());
        return;
    }

    for (int y = shown.getY(); y < shown.getBottom(); y += tileHeight)
        for (int x = shown.getX(); x < shown.getRight(); x += tileWidth)
        {
            const auto tile = juce::Rectangle<int> (x, y, tileWidth, tileHeight).getIntersection (shown);
            if (g.clipRegionIntersects (tile))
                g.drawImageAt (image.getClippedImage (tile), tile.getX(), tile.getY());
        }
}

void CoveredLayerCache::redraw (const juce::RectangleList<int>& area)
{
    const juce::ScopedValueSetter<bool> drawingNow (drawing, true);
    for (const auto& r : area)
        redrawnPixels += (juce::int64)r.getWidth() * r.getHeight();

    // What the framework does when it paints the window, stopping below the overlay.
    juce::Graphics g (picture);
    if (! g.reduceClipRegion (area))
        return;

    {
        const juce::Graphics::ScopedSaveState state (g);
        window.paint (g);
    }

    for (auto* child : window.getChildren())
    {
        if (child == &overlay)
            break;
        // An opaque child paints itself over the picture (see Tap): the picture holds what is
        // beneath it, as the window's own paint would.
        if (! child->isVisible() || child->isOpaque())
            continue;

        const juce::Graphics::ScopedSaveState state (g);
        if (child->isTransformed())
            g.addTransform (child->getTransform());
        if (g.reduceClipRegion (child->getBounds()))
        {
            g.setOrigin (child->getPosition());
            child->paintEntireComponent (g, false);
        }
    }
}
