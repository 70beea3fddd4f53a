// The picture of the editor under the open scope: it follows what changes beneath, and looks
// as the editor painted directly would.

#include "EditorTestSupport.h"
#include "ImageTestSupport.h"
#include "editor/PluginEditor.h"

#include <gtest/gtest.h>

namespace
{
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

juce::Image paintWithScope (ThudmorAudioProcessorEditor& editor)
{
    editor.setVisible (true);
    editor.setScopeShown (true);
    return ImageTestSupport::snapshot (editor);
}
} // namespace

TEST (CoveredLayer, ControlsUnderTheOpenScopeFollowTheirParameters)
{
    EditorTestSupport::ProcessorFixture f;
    for (const int width : { 1120, 1400 })
    {
        SCOPED_TRACE (width);
        f.set ("filter_cutoff", 200.0f);
        f.set ("env_sustain", 0.2f);
        ThudmorAudioProcessorEditor editor (f.processor);
        editor.setSize (width, juce::roundToInt (width * 829.0 / 1120.0));
        const auto before = paintWithScope (editor);

        // Automation while the scope is open: a knob, an envelope, a label beneath.
        f.set ("filter_cutoff", 1500.0f);
        f.set ("env_sustain", 0.9f);
        const auto after = ImageTestSupport::snapshot (editor);

        ThudmorAudioProcessorEditor fresh (f.processor);
        fresh.setSize (width, juce::roundToInt (width * 829.0 / 1120.0));
        const auto reference = paintWithScope (fresh);

        EXPECT_GT (differingPixels (before, after), 50) << "the dimmed controls moved";
        EXPECT_EQ (differingPixels (after, reference), 0) << "as if painted afresh";

        // Closed again, every child paints itself as before.
        editor.setScopeShown (false);
        fresh.setScopeShown (false);
        EXPECT_EQ (differingPixels (ImageTestSupport::snapshot (editor), ImageTestSupport::snapshot (fresh)), 0);
    }
}

TEST (CoveredLayer, AnImageCopiedTileByTileWhereTheClipIsIsTheWholeCopy)
{
    // Every pixel a different colour, so a tile copied to the wrong place shows.
    juce::Image source (juce::Image::RGB, 700, 300, false);
    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < source.getWidth(); ++x)
            source.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 7), (juce::uint8) (y * 3), (juce::uint8) (x + y)));

    // A frame's scattered areas: small ones far apart, one across many tiles, one pixel wide
    // ones on tile edges, one partly outside the image; with and without an origin moved.
    juce::RectangleList<int> clip;
    for (const auto& r : { juce::Rectangle<int> (3, 4, 20, 18), juce::Rectangle<int> (600, 200, 90, 60), juce::Rectangle<int> (100, 40, 400, 150), juce::Rectangle<int> (127, 0, 1, 300), juce::Rectangle<int> (0, 31, 700, 2), juce::Rectangle<int> (680, 280, 50, 50) })
        clip.add (r);

    for (const auto origin : { juce::Point<int>(), juce::Point<int> (-13, 7) })
    {
        SCOPED_TRACE (origin.toString());
        const auto paint = [&] (bool inTiles)
        {
            return ImageTestSupport::paintInto (720, 320, [&] (juce::Graphics& g)
                                                {
                g.fillAll (juce::Colours::black);
                g.reduceClipRegion (clip);
                g.setOrigin (origin);
                if (inTiles)
                    CoveredLayerCache::drawImageInClip (g, source);
                else
                    g.drawImageAt (source, 0, 0); });
        };
        EXPECT_EQ (differingPixels (paint (true), paint (false)), 0);
    }
}
