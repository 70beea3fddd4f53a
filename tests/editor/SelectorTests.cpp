/*
 * Exercises a waveform icon selector and a segmented type selector, both bound to the processor's
 * parameters. A click goes through the hit test to the parameter, and the selection is then read
 * back from the component; host changes are imitated by setting the parameter directly. Geometry
 * is checked at sizes chosen to give exact cell widths, and drawing is checked by sampling curve
 * values or counting pixels in rendered images. Setup order matters: starting values are set
 * before a selector is built or attached when the test expects them to show at once.
 */
#include "editor/Selectors.h"

#include "EditorTestSupport.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using EditorTestSupport::mouseEventOn;

// GoogleTest builds a new fixture for each test, so parameter values set in one test do not carry
// over into the next. Protected inheritance still lets the test bodies call the processor helpers
// directly.
class SelectorTest : public testing::Test, protected EditorTestSupport::ProcessorFixture
{
};

TEST_F (SelectorTest, WaveformIconsAndTheirHitTest)
{
    WaveformSelectorComponent selector (tree());
    selector.setSize (204, 34);

    // Four icons share the width left by three 6-unit gaps: (204 - 18) / 4 = 46.5. The step is
    // 52.5, so icon 3 starts at 157.5 and ends exactly at 204.
    EXPECT_EQ (selector.getIconBounds (0), juce::Rectangle<float> (0.0f, 0.0f, 46.5f, 34.0f));
    EXPECT_EQ (selector.getIconBounds (3), juce::Rectangle<float> (157.5f, 0.0f, 46.5f, 34.0f));

    struct Hit
    {
        float x, y;
        int icon;
    };

    // Left and top edges belong to an icon, right and bottom edges do not; the 6-unit gaps miss.
    for (const auto& hit : { Hit{ 0.0f, 0.0f, 0 }, Hit{ 46.4f, 33.9f, 0 }, Hit{ 46.5f, 10.0f, -1 }, Hit{ 52.4f, 10.0f, -1 }, Hit{ 52.5f, 0.0f, 1 }, Hit{ 105.0f, 17.0f, 2 }, Hit{ 203.9f, 17.0f, 3 }, Hit{ 204.0f, 17.0f, -1 }, Hit{ 10.0f, 34.0f, -1 } })
        EXPECT_EQ (selector.getIconAt ({ hit.x, hit.y }), hit.icon) << hit.x << ", " << hit.y;
}

TEST_F (SelectorTest, WaveformClickIsOneGestureAndFollowsTheParameter)
{
    // Set before the selector exists, so the first check proves that construction reads the
    // current value rather than waiting for a change.
    set ("osc_waveform", 1.0f);
    WaveformSelectorComponent selector (tree());
    selector.setSize (204, 34);
    EXPECT_EQ (selector.getSelectedWaveform(), 1) << "shows the value at once";

    // The counter must be in place before the click, or the begin and end of the gesture would go
    // uncounted. x = 180 falls in icon 3, which spans 157.5 to 204.
    EditorTestSupport::GestureCounter gestures (parameter ("osc_waveform"));
    selector.mouseDown (mouseEventOn (selector, { 180.0f, 10.0f }));
    EXPECT_EQ (value ("osc_waveform"), 3.0f);
    EXPECT_EQ (selector.getSelectedWaveform(), 3);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_FALSE (gestures.changedOutsideGesture);

    // Into a gap, or with the context-menu button: nothing.
    selector.mouseDown (mouseEventOn (selector, { 49.0f, 10.0f }));
    // This position is inside icon 0, so only the button can be the reason the value stays at 3.
    // The click before it, at x = 49, lies in the gap from 46.5 to 52.5.
    selector.mouseDown (mouseEventOn (selector, { 10.0f, 10.0f }, { 10.0f, 10.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (value ("osc_waveform"), 3.0f);
    EXPECT_EQ (gestures.begins, 1);

    set ("osc_waveform", 2.0f);
    EXPECT_EQ (selector.getSelectedWaveform(), 2) << "host changes show";
}

// One point on an icon's curve: the shaping values to set, the phase to sample, and the sample
// expected there. The text in what labels a failing row.
struct IconCase
{
    const char* what;
    int icon;
    float skew, fold, phase, expected;
};

TEST_F (SelectorTest, IconCurvesFollowSkewAndFold)
{
    WaveformSelectorComponent selector (tree());
    // Triangle of period 1 used to work out the folded values: tri (0) = -1, tri (0.25) = 0, tri
    // (0.5) = 1. Subtracting the floor wraps arguments of 1 and above, so tri (1) is -1 again.
    const auto tri = [] (float x)
    { return 1.0f - std::abs (4.0f * (x - std::floor (x)) - 2.0f); };
    const float tanh1 = std::tanh (1.0f);

    // The folded rows follow tri (s * (1 + 2 * fold) / 4 + 0.25) / (1 + fold / 2), where s is the
    // unfolded sample. For the half-folded saw, s = 2 * 0.75 - 1 = 0.5, giving tri (0.5) / 1.25 =
    // 0.8. The skewed sine row uses phase 1/12 because the sine is 0.5 there, which a drive of 5
    // turns into tanh (2.5). The square rows sit 0.001 either side of the skewed edges.
    const IconCase cases[] = {
        { "plain sine", 0, 0.0f, 0.0f, 0.25f, 1.0f },
        { "sine, skew +1 squares it up", 0, 1.0f, 0.0f, 1.0f / 12.0f, std::tanh (2.5f) / std::tanh (5.0f) },
        { "sine, skew -1", 0, -1.0f, 0.0f, 0.25f, std::tanh (0.75f) / tanh1 },
        { "triangle peak in the middle", 1, 0.0f, 0.0f, 0.5f, 1.0f },
        { "triangle, skew -1 moves the peak to 0.95", 1, -1.0f, 0.0f, 0.95f, 1.0f },
        { "triangle, skew +1 becomes the cosine", 1, 1.0f, 0.0f, 0.25f, 0.0f },
        { "triangle, skew +1 at the peak", 1, 1.0f, 0.0f, 0.5f, 1.0f },
        { "plain saw", 2, 0.0f, 0.0f, 0.75f, 0.5f },
        { "saw, skew -1 bends down", 2, -1.0f, 0.0f, 0.5f, 2.0f * std::pow (0.5f, 4.0f) - 1.0f },
        { "saw, skew +1 bends up", 2, 1.0f, 0.0f, 0.5f, 2.0f * std::pow (0.5f, 0.25f) - 1.0f },
        { "square, skew -1 high below 0.1", 3, -1.0f, 0.0f, 0.099f, 1.0f },
        { "square, skew -1 low past 0.1", 3, -1.0f, 0.0f, 0.101f, -1.0f },
        { "square, skew +1 high below 0.9", 3, 1.0f, 0.0f, 0.899f, 1.0f },
        { "square, skew +1 low past 0.9", 3, 1.0f, 0.0f, 0.901f, -1.0f },
        { "square, skew 0 high below 0.5", 3, 0.0f, 0.0f, 0.49f, 1.0f },
        { "full fold of the sine peak", 0, 0.0f, 1.0f, 0.25f, tri (1.0f) / 1.5f },
        { "half fold of the saw", 2, 0.0f, 0.5f, 0.75f, tri (2.0f * 0.5f * 0.25f + 0.25f) / 1.25f },
        { "fold clamps above 1", 3, 0.0f, 4.0f, 0.2f, tri (0.75f + 0.25f) / 1.5f },
    };

    for (const auto& c : cases)
    {
        set ("osc_skew", c.skew);
        // The parameter receives at most 1, so the row with a fold of 4 is expected to match a
        // full fold.
        set ("osc_fold", juce::jlimit (0.0f, 1.0f, c.fold));
        EXPECT_NEAR (selector.getIconSample (c.icon, c.phase), c.expected, 1.0e-5f) << c.what;
    }
}

TEST_F (SelectorTest, PlainSawIsAStraightRampAndAnyShapingSamplesIt)
{
    WaveformSelectorComponent selector (tree());
    const juce::Rectangle<float> icon (0.0f, 0.0f, 46.5f, 34.0f);
    // Captures the selector by reference, so each call renders with whatever skew and fold are set
    // at that moment. The image is 47 pixels wide to hold the whole 46.5-unit icon.
    const auto draw = [&]
    {
        return ImageTestSupport::paintInto (47, 34, [&] (juce::Graphics& g)
                                            { selector.drawWaveIcon (g, icon, 2, false); });
    };

    const auto ramp = draw();
    // Not zero, so the curve is no longer plain, yet too small to move it visibly; the two images
    // should therefore nearly agree.
    set ("osc_skew", 0.0002f);
    const auto sampled = draw();
    // Skew goes back to zero first, so that fold alone accounts for the difference from the ramp.
    set ("osc_skew", 0.0f);
    set ("osc_fold", 0.5f);
    const auto folded = draw();

    // The slight skew looks the same; the fold does not.
    const auto differing = [] (const juce::Image& a, const juce::Image& b)
    {
        // Counts pixels whose alpha differs by more than 0x40, which ignores slight anti-aliasing
        // differences. The loops use the size of a for both images, so the two must be equally
        // large.
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += std::abs (a.getPixelAt (x, y).getAlpha() - b.getPixelAt (x, y).getAlpha()) > 0x40 ? 1 : 0;
        return count;
    };

    EXPECT_LT (differing (ramp, sampled), 6);
    EXPECT_GT (differing (ramp, folded), 40);
    // The ramp's closing edge: a vertical line at the right end of the wave area.
    EXPECT_GT (ramp.getPixelAt (40, 17).getAlpha(), 0x40);
}

TEST_F (SelectorTest, TypeSegmentsAndTheirHitTest)
{
    TypeSelectorComponent selector ({ "DUB", "SLAP", "DIFF" }, juce::Colour (0xFF5F9BFFu));
    selector.attachToParameter (tree(), "delay_type");
    selector.setSize (189, 22);

    // Three segments and two 6-unit gaps: (189 - 12) / 3 = 59, so the segments start 65 apart.
    EXPECT_EQ (selector.getSegmentBounds (0), juce::Rectangle<float> (0.0f, 0.0f, 59.0f, 22.0f));
    EXPECT_EQ (selector.getSegmentBounds (1), juce::Rectangle<float> (65.0f, 0.0f, 59.0f, 22.0f));
    EXPECT_EQ (selector.getSegmentBounds (2), juce::Rectangle<float> (130.0f, 0.0f, 59.0f, 22.0f));

    EXPECT_EQ (selector.getSegmentAt ({ 0.0f, 0.0f }), 0);
    EXPECT_EQ (selector.getSegmentAt ({ 59.0f, 5.0f }), -1);
    EXPECT_EQ (selector.getSegmentAt ({ 65.0f, 5.0f }), 1);
    EXPECT_EQ (selector.getSegmentAt ({ 188.9f, 21.9f }), 2);
    EXPECT_EQ (selector.getSegmentAt ({ 189.0f, 5.0f }), -1);
    EXPECT_EQ (selector.getSegmentAt ({ 100.0f, 22.0f }), -1);
    EXPECT_EQ (selector.getTitle(), "Delay Type");
}

TEST_F (SelectorTest, TypeClickSetsTheParameterAndReportsOnlyRealChanges)
{
    TypeSelectorComponent selector ({ "PLATE", "ROOM", "HALL" }, juce::Colour (0xFFC87DFFu));
    std::vector<int> changed, userSelected;
    // Both callbacks are assigned before attaching; otherwise the report made during attachment
    // would be missed.
    selector.onSelectionChanged = [&] (int i)
    { changed.push_back (i); };
    selector.onUserSelect = [&] (int i)
    { userSelected.push_back (i); };

    set ("reverb_type", 2.0f);
    selector.attachToParameter (tree(), "reverb_type");
    selector.setSize (189, 22);
    EXPECT_EQ (selector.getSelectedIndex(), 2);
    EXPECT_EQ (changed, std::vector<int> ({ 2 })) << "attaching reports the current value";

    EditorTestSupport::GestureCounter gestures (parameter ("reverb_type"));
    // x = 70 lies in segment 1, which spans 65 to 124.
    selector.mouseDown (mouseEventOn (selector, { 70.0f, 10.0f }));
    EXPECT_EQ (value ("reverb_type"), 1.0f);
    EXPECT_EQ (changed, std::vector<int> ({ 2, 1 }));
    EXPECT_EQ (userSelected, std::vector<int> ({ 1 }));
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    // The segment already selected: the parameter keeps the index, no user selection is reported.
    selector.mouseDown (mouseEventOn (selector, { 70.0f, 10.0f }));
    EXPECT_EQ (value ("reverb_type"), 1.0f);
    EXPECT_EQ (selector.getSelectedIndex(), 1);
    EXPECT_EQ (userSelected, std::vector<int> ({ 1 }));

    // The host moving the parameter is a selection change, not a user selection.
    set ("reverb_type", 0.0f);
    EXPECT_EQ (changed.back(), 0);
    EXPECT_EQ (userSelected.size(), 1u);
}

TEST_F (SelectorTest, TypeSelectorDrawsTheSelectedSegmentFilled)
{
    const juce::Colour accent (0xFF00D4FFu);
    TypeSelectorComponent selector ({ "WARM", "EDGE" }, accent);
    selector.attachToParameter (tree(), "filter_type");
    selector.setSize (124, 22);
    set ("filter_type", 1.0f);

    // The sampled block of 4 × 2 pixels lies inside the second segment, which starts at 65, so all
    // eight must match the accent. The pixel at (6, 4) is inside the first segment, clear of its
    // outline, and must be fully transparent.
    const auto image = ImageTestSupport::snapshot (selector);
    // Segment width (124 - 6) / 2 = 59: the second one is filled, the first only outlined.
    EXPECT_EQ (ImageTestSupport::countPixelsNear (image.getClippedImage ({ 66, 3, 4, 2 }), accent, 0xF0, 4), 8);
    EXPECT_EQ (image.getPixelAt (6, 4).getAlpha(), 0);
}

TEST_F (SelectorTest, ReattachingReplacesTheBinding)
{
    TypeSelectorComponent selector ({ "WARM", "EDGE" }, juce::Colour (0xFF00D4FFu));
    selector.attachToParameter (tree(), "filter_type");
    selector.attachToParameter (tree(), "filter_character");
    // Were the first binding still active, this change would move the index to 1. Staying at 0
    // shows that only the later attachment is followed.
    set ("filter_type", 1.0f);
    EXPECT_EQ (selector.getSelectedIndex(), 0);
    set ("filter_character", 1.0f);
    EXPECT_EQ (selector.getSelectedIndex(), 1);
}
} // namespace
