// A frame of the running editor repaints only the areas that changed: the meters, the MIDI
// light, the scope's plot. Drawn into the last picture, those areas must give the picture a
// full paint gives, at every scale and with the scope open or closed.

#include "EditorTestSupport.h"
#include "ImageTestSupport.h"
#include "RepaintRecorder.h"
#include "editor/PluginEditor.h"
#include "processor/DemoBassLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace
{

// pixelScale: screen pixels a unit of the window (2 on a high-density screen).
juce::Image paintWhole (juce::Component& editor, int pixelScale)
{
    return ImageTestSupport::paintInto (editor.getWidth() * pixelScale, editor.getHeight() * pixelScale, [&] (juce::Graphics& g)
                                        {
                                            g.addTransform (juce::AffineTransform::scale ((float)pixelScale));
                                            editor.paintEntireComponent (g, true); });
}

// What the window does with the areas of a frame: clears them and paints the editor inside them.
void paintAreas (juce::Image& picture, juce::Component& editor, const juce::RectangleList<int>& areas, int pixelScale)
{
    juce::RectangleList<int> pixels;
    for (const auto& area : areas)
    {
        pixels.addWithoutMerging (area * pixelScale);
        picture.clear (area * pixelScale);
    }
    juce::Graphics g (picture);
    if (g.reduceClipRegion (pixels))
    {
        g.addTransform (juce::AffineTransform::scale ((float)pixelScale));
        editor.paintEntireComponent (g, true);
    }
}

struct Difference
{
    int pixels = 0;      // that differ by more than one level
    int largestStep = 0; // in levels of one channel
};

Difference compare (const juce::Image& a, const juce::Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            int step = 0;
            for (const auto channel : { p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue(), p.getAlpha() - q.getAlpha() })
                step = std::max (step, std::abs (channel));
            d.largestStep = std::max (d.largestStep, step);
            if (step > 1)
                ++d.pixels;
        }
    return d;
}

juce::int64 pixelsIn (const juce::RectangleList<int>& areas)
{
    juce::int64 total = 0;
    for (const auto& area : areas)
        total += (juce::int64)area.getWidth() * area.getHeight();
    return total;
}
} // namespace

TEST (EditorFrames, TheAreasAFrameRepaintsGiveTheWholePicture)
{
    struct Case
    {
        int width;
        bool scope;
        int pixelScale = 1;
    };
    const Case cases[] = { { 1120, false }, { 1400, false }, { 1120, true }, { 1400, true }, { 784, false }, { 1120, true, 2 }, { 1400, true, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + (c.scope ? " with the scope" : "") + " at " + juce::String (c.pixelScale) + " pixels a unit");
        EditorTestSupport::ProcessorFixture f;
        f.processor.setFixedSeed (3u);
        ThudmorDemo::playDemoBassLine (f.processor, 48000.0, 512, 1.1);

        ThudmorAudioProcessorEditor editor (f.processor);
        editor.setSize (c.width, juce::roundToInt (c.width * editor.getBaseHeight() / (double)ThudmorAudioProcessorEditor::baseWidth));
        editor.setVisible (true);
        editor.setScopeShown (c.scope);
        editor.tickDisplays();

        juce::RectangleList<int> areas;
        editor.setCachedComponentImage (new RepaintRecorder (areas));
        auto picture = paintWhole (editor, c.pixelScale);

        // Frames while the line plays on: the level, the club reading, the light and the trace
        // change from one to the next; the first ones come a scope frame apart.
        for (const double seconds : { 1.6, 1.622, 1.644, 2.3, 3.05 })
        {
            ThudmorDemo::playDemoBassLine (f.processor, 48000.0, 512, seconds);
            areas.clear();
            editor.tickDisplays();
            ASSERT_FALSE (areas.isEmpty()) << seconds << " s: something moved";
            EXPECT_LT (pixelsIn (areas), (juce::int64)editor.getWidth() * editor.getHeight() / 4) << seconds << " s: a frame is not a full repaint";

            // The framework's glyphs are not quite the same cut by a clip at their edge: a pixel
            // or two of a letter beside an area may differ by a level or two, never more. A clip
            // that cuts across a trace's spans leaves their partly covered pixels a level off.
            paintAreas (picture, editor, areas, c.pixelScale);
            const auto difference = compare (picture, paintWhole (editor, c.pixelScale));
            EXPECT_LE (difference.pixels, 2) << seconds << " s";
            EXPECT_LE (difference.largestStep, 3) << seconds << " s";
        }
        editor.setCachedComponentImage (nullptr);
    }
}
