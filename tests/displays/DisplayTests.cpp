// The three displays: the published values they map, what they draw, and when they repaint.
// Painted headless into images; fed by a real OutputAnalysis or by the whole processor.

#include "ImageTestSupport.h"
#include "displays/Meters.h"
#include "displays/WaveformScopeComponent.h"
#include "editor/ThudmorEditorStyle.h"
#include "processor/DemoBassLine.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using Club = ClubTranslationMeterComponent;
using Scope = WaveformScopeComponent;
constexpr double twoPi = 6.283185307179586;

// Feeds the analysis a tap signal (the scope's source) with silent outputs, in 512-sample blocks.
void feedTap (OutputAnalysis& analysis, const std::function<float (int)>& tap, int numSamples, int firstIndex = 0)
{
    // Both buffers are allocated once at the block size and reused. After a short last block, the
    // tail of `samples` still holds values from the block before, which is harmless because just
    // `n` samples are handed over.
    std::vector<float> samples (512), silence (512, 0.0f);
    for (int start = 0; start < numSamples; start += 512)
    {
        // The last block takes what is left: 5000 samples go out as nine blocks of 512 and one of
        // 392, while 100 samples make a single block of 100.
        const int n = std::min (512, numSamples - start);
        for (int i = 0; i < n; ++i)
            samples[(size_t)i] = tap (firstIndex + start + i);
        // The same tap buffer serves as left and right, so both scope channels carry the same
        // signal. The two closing zeros are the energy sums that `publishLevel` fills in, so a fed
        // tap leaves the output level at silence.
        analysis.processBlock (silence.data(), silence.data(), samples.data(), samples.data(), n, 0.0f, 0.0f);
    }
}

// One block whose final output has the given RMS on both sides.
void publishLevel (OutputAnalysis& analysis, float rms)
{
    std::vector<float> silence (64, 0.0f);
    // The analysis takes the output energy as a ready-made sum of squares, so the sample buffers
    // can stay silent. For an RMS of 0.5 over 64 samples the sum is 0.25 * 64 = 16. The factor
    // must equal the block length passed below, or the published level would no longer be `rms`.
    const float sum = rms * rms * 64.0f;
    analysis.processBlock (silence.data(), silence.data(), silence.data(), silence.data(), 64, sum, sum);
}

// Builds an event that can be passed straight to a component's mouse handlers, with no window or
// real pointer involved. The position is in the component's own coordinates, since it is both the
// event's and the original component.
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> position)
{
    const auto where = position.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

// Compares pixel for pixel with no tolerance, stopping at the first difference. The default
// `except` is an empty rectangle, which contains no point, so nothing is left out unless a caller
// asks for it. Keep `area` inside both images: JUCE reports pixels outside an image as
// transparent, so such pixels would count as equal.
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, juce::Rectangle<int> except = {})
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! except.contains (x, y) && a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Gives the pixel on the gauge's arc at a share of its sweep, 0 being the start and 1 the end, so
// tests can probe the arc without knowing its angles.
juce::Point<int> onArc (const Club::Geometry& geometry, float fractionOfSweep)
{
    // Angles run clockwise from twelve o'clock.
    const float angle = Club::arcStartAngle + Club::arcSweep * fractionOfSweep;
    // Sine drives x and cosine is subtracted from y because angles start at twelve o'clock and y
    // grows downwards: angle 0 lands at (centreX, centreY - radius), straight above the centre.
    return { juce::roundToInt (geometry.centreX + geometry.radius * std::sin (angle)),
             juce::roundToInt (geometry.centreY - geometry.radius * std::cos (angle)) };
}
} // namespace

//==============================================================================
TEST (ClubTranslationMeter, VerdictsFollowTheThresholds)
{
    struct Case
    {
        float score;
        Club::Verdict verdict;
        juce::uint32 colour;
        const char* gaugeWord;
        const char* rowWord;
    };
    // The rows come in pairs on either side of the two limits. 0.74 is still good and 0.7399 is
    // not; 0.48 is still check and 0.4799 is not, so both limits belong to the better verdict.
    const Case cases[] = {
        { 1.0f, Club::Verdict::good, 0xFF58D2BA, "GOOD", "GOOD" },
        { 0.74f, Club::Verdict::good, 0xFF58D2BA, "GOOD", "GOOD" },
        { 0.7399f, Club::Verdict::check, 0xFFFFD23F, "CHECK LOW END", "CHECK" },
        { 0.48f, Club::Verdict::check, 0xFFFFD23F, "CHECK LOW END", "CHECK" },
        { 0.4799f, Club::Verdict::risk, 0xFFFF5D7A, "MONO RISK", "RISK" },
        { 0.0f, Club::Verdict::risk, 0xFFFF5D7A, "MONO RISK", "RISK" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.score);
        EXPECT_EQ (Club::verdictFor (c.score), c.verdict);
        EXPECT_EQ (Club::verdictColour (c.verdict).getARGB(), c.colour);
        EXPECT_EQ (Club::gaugeVerdict (c.score, true), c.gaugeWord);
        EXPECT_EQ (Club::rowVerdict (c.score, true), c.rowWord);
        // Without a signal the wording ignores the score, so even 1.0 reads as waiting.
        EXPECT_EQ (Club::gaugeVerdict (c.score, false), "WAITING");
        EXPECT_EQ (Club::rowVerdict (c.score, false), "WAIT");
    }
    EXPECT_EQ (Club::gaugeCaption (true), "CLUB READY");
    EXPECT_EQ (Club::gaugeCaption (false), "NO SIGNAL");
}

TEST (ClubTranslationMeter, LitSegmentsRoundUpAndNeedASignal)
{
    struct Case
    {
        float score;
        bool active;
        int lit;
    };
    // A meter has five segments and lights the score times five, rounded up and held to 0..5: 0.21
    // gives 1.05 and so 2, 0.81 gives 4.05 and so 5. The exact steps 0.2 and 0.8 must stay at 1
    // and 4. As floats they lie a hair above their decimal values, so a product worked out in
    // double precision would tip them into the next segment. NaN lights nothing.
    const Case cases[] = {
        { 0.21f, true, 2 },
        { 0.2f, true, 1 },
        { 0.0f, true, 0 },
        { 0.01f, true, 1 },
        { 0.8f, true, 4 },
        { 0.81f, true, 5 },
        { 1.0f, true, 5 },
        { 1.5f, true, 5 },
        { -0.3f, true, 0 },
        { std::numeric_limits<float>::quiet_NaN(), true, 0 },
        { 0.9f, false, 0 },
        { 1.0f, false, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Club::litSegments (c.score, c.active), c.lit) << c.score << (c.active ? " with" : " without") << " signal";
}

TEST (ClubTranslationMeter, PercentageAndArcShowThePublishedOverall)
{
    EXPECT_EQ (Club::gaugePercentage (0.0f), "0%");
    EXPECT_EQ (Club::gaugePercentage (0.125f), "12%"); // halves round to even
    EXPECT_EQ (Club::gaugePercentage (1.2f), "120%");
    // The angle is held to the arc's range while the text above is not: a score of 1.2 prints 120%
    // yet ends where 1.0 ends.
    EXPECT_FLOAT_EQ (Club::valueArcEndAngle (1.2f), Club::arcEndAngle);
    EXPECT_FLOAT_EQ (Club::valueArcEndAngle (1.0f), Club::arcEndAngle);
    EXPECT_FLOAT_EQ (Club::valueArcEndAngle (0.0f), Club::arcStartAngle);

    // The analysis is never fed here. The readings are made by hand and passed to `paintReading`,
    // so the pictures depend on nothing but the score and the signal flag.
    OutputAnalysis analysis;
    Club meter (analysis);
    meter.setSize (1096, 170);
    const auto geometry = Club::geometryFor (1096.0f, 170.0f);
    const auto paint = [&] (float overall, bool signal)
    {
        // The row scores keep their defaults in all of these pictures, so differences in the gauge
        // come from the two fields set below.
        Club::Reading reading;
        reading.overall = overall;
        reading.signalPresent = signal;
        return ImageTestSupport::paintInto (1096, 170, [&] (juce::Graphics& g)
                                            { meter.paintReading (g, reading); });
    };

    // Without a signal the arc still shows the published score, in translucent text colour.
    const auto empty = paint (0.0f, false), waiting = paint (0.6f, false);
    // One probe lies well below 0.6 and the other well above it, so neither touches the softened
    // edge where the value arc ends.
    const auto inside = onArc (geometry, 0.3f), beyond = onArc (geometry, 0.9f);
    EXPECT_NE (waiting.getPixelAt (inside.x, inside.y), empty.getPixelAt (inside.x, inside.y)) << "the value arc up to 0.6";
    EXPECT_EQ (waiting.getPixelAt (beyond.x, beyond.y), empty.getPixelAt (beyond.x, beyond.y)) << "nothing past 0.6";
    const auto arcPixel = waiting.getPixelAt (inside.x, inside.y);
    // Red has to be clearly visible, and close to blue for a grey. The verdict colours fail the
    // second check by far: red and blue differ by 98 in the teal, 192 in the yellow and 133 in the
    // pink.
    EXPECT_GT (arcPixel.getRed(), 0x40);
    EXPECT_NEAR (arcPixel.getRed(), arcPixel.getBlue(), 8) << "grey, not a verdict colour";

    // Above 1 the arc is full, like at 1, and only the printed number differs.
    const auto full = paint (1.0f, true), over = paint (1.2f, true);
    // The band that holds the printed number, from y 63 to 108 for a centre at 85. It is cut out
    // of the first comparison because "100%" and "120%" must differ there.
    const juce::Rectangle<int> percentage (6, juce::roundToInt (geometry.centreY - 22.0f), juce::roundToInt (geometry.gaugeWidth), 45);
    EXPECT_TRUE (sameArea (full, over, { 0, 0, 150, 170 }, percentage));
    // Shows that the band left out above really holds the difference. Without this check, a number
    // that stopped being drawn would go unnoticed.
    EXPECT_FALSE (sameArea (full, over, percentage));
    // Probes just short of the end, so that the pixel is covered fully and can be compared with
    // the exact verdict colour.
    const auto end = onArc (geometry, 0.99f);
    EXPECT_EQ (ImageTestSupport::rgb (over.getPixelAt (end.x, end.y)), 0x58D2BAu) << "teal to the end of the arc";
}

TEST (ClubTranslationMeter, GeometryAtTheEditorsSize)
{
    // The expected numbers fit together: the left panel ends at 164 + 459 = 623, a gap of 14
    // follows, and the right panel runs from 637 to 1096, the full width. Rows are 28 narrower
    // than their panel, 14 on either side, and three rows of 54 leave 8 of the 170 units of
    // height.
    const auto geometry = Club::geometryFor (1096.0f, 170.0f);
    EXPECT_FLOAT_EQ (geometry.centreX, 75.0f);
    EXPECT_FLOAT_EQ (geometry.centreY, 85.0f);
    EXPECT_NEAR (geometry.radius, 59.34f, 1e-4f);
    EXPECT_EQ (geometry.leftPanel, juce::Rectangle<float> (164.0f, 0.0f, 459.0f, 170.0f));
    EXPECT_EQ (geometry.rightPanel, juce::Rectangle<float> (637.0f, 0.0f, 459.0f, 170.0f));
    for (int row = 0; row < Club::numRows; ++row)
    {
        EXPECT_FLOAT_EQ (geometry.rowBounds (row).getWidth(), 431.0f) << row;
        EXPECT_FLOAT_EQ (geometry.rowBounds (row).getHeight(), 54.0f) << row;
    }
    // A component squeezed to nothing has nothing negative.
    const auto tiny = Club::geometryFor (0.0f, 0.0f);
    EXPECT_GE (tiny.radius, 0.0f);
    EXPECT_GE (tiny.rowBounds (4).getWidth(), 0.0f);
}

TEST (ClubTranslationMeter, AFrameRepaintsOnlyWhatItsReadingChanges)
{
    OutputAnalysis analysis;
    Club club (analysis);
    club.setSize (1096, 170);
    // The starting point for the cases below. In segments and verdicts the rows read: 0.9 five and
    // good, 0.5 three and check, 0.3 two and risk, 0.75 four and good, 0.62 four and check. The
    // cases are chosen against these values, so changing one here can turn a case into a different
    // one.
    Club::Reading before;
    before.signalPresent = true;
    before.overall = 0.6f;
    before.scores = { 0.9f, 0.5f, 0.3f, 0.75f, 0.62f };

    const auto gauge = juce::Rectangle<int> (0, 0, 150, 170);
    // A row's area is its bounds grown by one unit and rounded outwards to whole pixels, so soft
    // edges are covered. Rows stacked without a gap therefore have areas that overlap slightly.
    const auto row = [] (int r)
    { return Club::geometryFor (1096.0f, 170.0f).rowBounds (r).expanded (1.0f).getSmallestIntegerContainer(); };
    struct Case
    {
        const char* name;
        std::function<void (Club::Reading&)> change;
        std::vector<juce::Rectangle<int>> areas;
    };
    // A row needs paint when its lit count or its verdict changes, not whenever its score moves.
    // 0.9 to 0.95 keeps five segments and good, so nothing is due. 0.3 to 0.41 goes from two
    // segments to three within risk. 0.75 to 0.73 keeps four segments but drops to check. The
    // gauge prints the overall score, so a step of 0.01 is enough there.
    const Case cases[] = {
        { "nothing", [] (Club::Reading&) {}, {} },
        { "the overall score", [] (Club::Reading& r)
          { r.overall = 0.61f; },
          { gauge } },
        { "a score inside its segment and verdict", [] (Club::Reading& r)
          { r.scores[0] = 0.95f; },
          {} },
        { "a score across a segment", [] (Club::Reading& r)
          { r.scores[2] = 0.41f; },
          { row (2) } },
        { "a score across a verdict inside one segment", [] (Club::Reading& r)
          { r.scores[3] = 0.73f; },
          { row (3) } },
        { "two scores and the overall", [] (Club::Reading& r)
          { r.scores[1] = 0.2f; r.scores[4] = 0.95f; r.overall = 0.5f; },
          { gauge, row (1), row (4) } },
        { "the signal gone", [] (Club::Reading& r)
          { r.signalPresent = false; },
          { gauge, row (0), row (1), row (2), row (3), row (4) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Works on a copy, so one case's change does not carry over into the next.
        auto after = before;
        c.change (after);
        const auto areas = Club::changedAreas (before, after, 1096.0f, 170.0f);
        // The expected areas go through a `RectangleList` as well, because adding to one splits
        // overlapping rectangles into separate ones. That makes the rectangle counts below
        // comparable when neighbouring rows are both due.
        juce::RectangleList<int> expected;
        for (const auto& a : c.areas)
            expected.add (a);
        // The three checks work together: equal bounds rule out areas reaching too far,
        // containment rules out missing parts, and the equal count rules out extra rectangles
        // inside the bounds. In the case without changes both lists are empty.
        EXPECT_EQ (areas.getBounds(), expected.getBounds());
        for (const auto& a : expected)
            EXPECT_TRUE (areas.containsRectangle (a)) << a.toString();
        EXPECT_EQ (areas.getNumRectangles(), expected.getNumRectangles());

        // The old picture with only those areas painted anew is the new picture.
        const auto paintOf = [&] (const Club::Reading& reading)
        {
            return ImageTestSupport::paintInto (1096, 170, [&] (juce::Graphics& g)
                                                { club.paintReading (g, reading); });
        };
        auto picture = paintOf (before);
        // The areas are wiped to transparent first. The meter paints translucent shapes, which
        // would otherwise blend with the old picture beneath them and come out too strong.
        for (const auto& a : areas)
            picture.clear (a);
        {
            juce::Graphics g (picture);
            // The whole meter is painted and the clip keeps it to the due areas. The call returns
            // false when nothing is left of the clip, so the case without changes paints nothing
            // and keeps the old picture.
            if (g.reduceClipRegion (areas))
                club.paintReading (g, after);
        }
        // (The framework's fill of a translucent shape cut by a clip's right edge may come out
        // a level fainter in that column; nothing more may differ.)
        const auto fresh = paintOf (after);
        int largestStep = 0;
        for (int y = 0; y < fresh.getHeight(); ++y)
            for (int x = 0; x < fresh.getWidth(); ++x)
            {
                const auto p = picture.getPixelAt (x, y), q = fresh.getPixelAt (x, y);
                // Takes the largest difference in any one channel, so a single wrong pixel fails
                // the test and cannot vanish in an average.
                for (const int step : { p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue(), p.getAlpha() - q.getAlpha() })
                    largestStep = std::max (largestStep, std::abs (step));
            }
        EXPECT_LE (largestStep, 3);
    }
}

TEST (ClubTranslationMeter, HoverFindsRowsOnlyAndTheirTooltips)
{
    // Rows span x 178..609 (left) and 651..1082 (right); slots start at y 4, 58 and 112.
    struct Case
    {
        int x, y, row;
    };
    // Bounds include their first unit and exclude their last: x 608 is in row 0 and 609 is not,
    // and y 165 is in row 2 while 166, which is 112 + 54, is not. Rows count down the left panel
    // as 0 to 2 and go on in the right panel as 3 and 4.
    const Case cases[] = {
        { 75, 85, -1 },   // the gauge
        { 178, 4, 0 },    // first unit of row 0
        { 177, 30, -1 },  // the panel's inset left of the rows
        { 608, 57, 0 },   // last unit of row 0
        { 609, 30, -1 },  // right of the rows
        { 300, 58, 1 },   // where row 1 starts
        { 300, 165, 2 },  // low in row 2
        { 300, 166, -1 }, // below the rows
        { 300, 3, -1 },   // above the rows
        { 630, 30, -1 },  // the gap between the panels
        { 700, 30, 3 },
        { 700, 90, 4 },
        { 700, 140, -1 }, // the right panel has no third row
    };
    for (const auto& c : cases)
        EXPECT_EQ (Club::rowAt ({ c.x, c.y }, 1096.0f, 170.0f), c.row) << c.x << ", " << c.y;

    OutputAnalysis analysis;
    Club meter (analysis);
    meter.setSize (1096, 170);
    EXPECT_EQ (meter.getTooltip(), "");
    // This point lies in row 4, the second row of the right panel. The handler is called directly,
    // and the tooltip depends on the last position it was given.
    meter.mouseMove (mouseEventAt (meter, { 700, 90 }));
    EXPECT_EQ (meter.getTooltip(), "Checks whether there is enough upper detail for small speakers. High scores mean the bass should still be heard on small playback; low scores mean it may be felt on big systems but disappear elsewhere.");
    meter.mouseMove (mouseEventAt (meter, { 630, 90 }));
    EXPECT_EQ (meter.getTooltip(), "") << "between the panels";
    meter.mouseMove (mouseEventAt (meter, { 200, 30 }));
    EXPECT_TRUE (meter.getTooltip().startsWith ("Checks whether the deepest bass stays centered."));
    // The exit event carries a position that is still inside row 0, so this shows that leaving
    // clears the tooltip whatever the position says.
    meter.mouseExit (mouseEventAt (meter, { 200, 30 }));
    EXPECT_EQ (meter.getTooltip(), "");
    // Row indices end at 4, so 5 is the first one past the end and has to give an empty text.
    EXPECT_EQ (Club::tooltipForMeterIndex (5), "");
}

//==============================================================================
TEST (WaveformScope, LayoutAtTheEditorsSize)
{
    // The panel keeps its size of 720 by 360 and is centred: x is (1120 - 720) / 2 = 200, and y is
    // (829 - 360) / 2 = 234.5, cut to 234. The rest hangs on the panel: the plot is inset by 22 at
    // the sides, the two lanes of 126 stand 8 apart, and each trace is 22 narrower than its lane
    // at either side.
    const auto layout = Scope::layoutFor (1120, 829);
    EXPECT_EQ (layout.panel, juce::Rectangle<int> (200, 234, 720, 360));
    EXPECT_EQ (layout.closeButton, juce::Rectangle<int> (838, 252, 58, 24));
    EXPECT_EQ (layout.plotArea, juce::Rectangle<int> (222, 294, 676, 280));
    EXPECT_EQ (layout.lanes[0], juce::Rectangle<float> (234, 304, 652, 126));
    EXPECT_EQ (layout.lanes[1], juce::Rectangle<float> (234, 438, 652, 126));
    EXPECT_EQ (layout.traces[0], juce::Rectangle<float> (256, 307, 608, 120));
    EXPECT_EQ (layout.traces[1], juce::Rectangle<float> (256, 441, 608, 120));

    // With less height the panel moves up but does not shrink: (659 - 360) / 2 = 149.5, cut to
    // 149.
    const auto collapsed = Scope::layoutFor (1120, 659);
    EXPECT_EQ (collapsed.panel, juce::Rectangle<int> (200, 149, 720, 360));
}

TEST (WaveformScope, ClicksOutsideThePanelClose)
{
    OutputAnalysis analysis;
    Scope scope (analysis);
    scope.setSize (1120, 829);
    int closes = 0;
    scope.onClose = [&]
    { ++closes; };

    struct Case
    {
        int x, y;
        bool closes;
    };
    // The panel covers x 200 to 919 and y 234 to 593. The points test both sides of its edges: 919
    // is inside and 920 outside, 234 inside and 594 outside.
    const Case cases[] = { { 200, 300, false }, { 919, 300, false }, { 920, 300, true }, { 199, 300, true }, { 500, 234, false }, { 500, 594, true }, { 10, 10, true } };
    for (const auto& c : cases)
    {
        // The static hit test and the click handler are checked with the same point, so the two
        // cannot drift apart unnoticed.
        EXPECT_EQ (Scope::isInsidePanel ({ c.x, c.y }, 1120, 829), ! c.closes) << c.x << ", " << c.y;
        const int before = closes;
        scope.mouseDown (mouseEventAt (scope, { c.x, c.y }));
        EXPECT_EQ (closes - before, c.closes ? 1 : 0) << c.x << ", " << c.y;
    }
}

TEST (WaveformScope, TicksOnlyWhileVisible)
{
    OutputAnalysis analysis;
    Scope scope (analysis);
    // Hidden explicitly first, so the check does not rest on the state a new component happens to
    // start in.
    scope.setVisible (false);
    EXPECT_FALSE (scope.isTicking());
    scope.setVisible (true);
    EXPECT_TRUE (scope.isTicking());
    scope.setVisible (false);
    EXPECT_FALSE (scope.isTicking());
}

TEST (WaveformScope, FreshRingsGiveZerosBeforeTheNewestSamples)
{
    OutputAnalysis analysis;
    // A ramp from 0.001 to 0.1. It starts at `i + 1` so that no fed sample is zero and fed entries
    // can be told from unwritten ones.
    feedTap (
        analysis, [] (int i)
        { return 0.001f * (float)(i + 1); },
        100);
    Scope scope (analysis);
    // The window is filled by `advance`, not by feeding, so the checks below need this call. An
    // assertion is used because they mean nothing without it.
    ASSERT_TRUE (scope.advance());

    const auto& window = scope.getWindowLeft();
    // The window holds 4096 entries with the newest last: after 100 samples the first 3996 are
    // still zero and the ramp fills the rest.
    for (int i = 0; i < 3996; ++i)
        ASSERT_EQ (window[(size_t)i], 0.0f) << i;
    for (int k = 0; k < 100; ++k)
        ASSERT_EQ (window[(size_t)(3996 + k)], 0.001f * (float)(k + 1)) << "oldest first, entry " << 3996 + k;
}

TEST (WaveformScope, GainTriggerAndStatusFollowTheSignal)
{
    struct Case
    {
        const char* name;
        std::function<float (int)> tap;
        float gain;           // where the gain settles
        float peakDeflection; // the traces' largest excursion, as a fraction of the trace height
        const char* status;
        bool locksOnACrossing;
    };
    // 480 Hz at 48 kHz: exactly 100 samples a cycle.
    const auto sine = [] (float amplitude)
    { return [amplitude] (int i)
      { return amplitude * (float)std::sin (twoPi * i / 100.0); }; };
    // The gain aims at one over the peak with a limit of 40. A peak of 0.5 gives 2 and fills the
    // trace to 0.46 of its height. A peak of 0.01 would need 100, stops at 40 and reaches 0.4 of
    // full deflection. At 0.0004 the gain still goes to 40, giving 0.016 of full deflection,
    // although the status already says there is no signal. Pure silence settles at 1.
    const Case cases[] = {
        { "sine 0.5", sine (0.5f), 2.0f, 0.46f, "TRIGGER LOCK", true },
        { "sine 0.01", sine (0.01f), 40.0f, 0.4f * 0.46f, "TRIGGER LOCK", false },
        { "sine 0.0004", sine (0.0004f), 40.0f, 0.016f * 0.46f, "NO SIGNAL", false }, // above the gain's floor, below the signal's
        { "silence", [] (int)
          { return 0.0f; },
          1.0f,
          0.0f,
          "NO SIGNAL",
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputAnalysis analysis;
        Scope scope (analysis);
        // Twice the window's length, so no unwritten zeros are left in it to look like part of the
        // signal.
        feedTap (analysis, c.tap, 8192);
        // The gain moves a step per call, so it takes many calls to reach its resting value. The
        // samples do not change meanwhile.
        for (int tick = 0; tick < 120; ++tick)
            scope.advance();

        EXPECT_NEAR (scope.getGain(), c.gain, c.gain * 1e-4f);
        EXPECT_EQ (scope.getStatusText(), c.status);
        float most = 0.0f;
        for (const auto sample : scope.getTraceLeft())
            most = std::max (most, std::abs (Scope::deflection (sample, scope.getGain())));
        EXPECT_NEAR (most, c.peakDeflection, 2e-3f);

        if (c.locksOnACrossing)
        {
            // Locked on the last rising zero crossing of the first half of the window.
            const int start = scope.getTriggerStart();
            const auto& window = scope.getWindowLeft();
            // Asserted, because the next check reads the entry before `start`.
            ASSERT_GT (start, 0);
            EXPECT_LT (window[(size_t)start - 1], 0.0f);
            EXPECT_GE (window[(size_t)start], 0.0f);
            // A cycle is 100 samples long and has one rising crossing, so the latest one at or
            // before entry 2048 has to lie within the last 100 entries up to there.
            EXPECT_GT (start, 2048 - 100) << "the latest crossing at or before entry 2048";
        }
        if (! scope.isSignalPresent())
            EXPECT_EQ (scope.getTriggerStart(), 0);
    }

    // A gained sample beyond full scale is drawn at full deflection.
    EXPECT_FLOAT_EQ (Scope::deflection (0.5f, 40.0f), 0.46f);
    EXPECT_FLOAT_EQ (Scope::deflection (-0.5f, 40.0f), -0.46f);
}

TEST (WaveformScope, SilenceBringsTheGainBackTowardsOne)
{
    OutputAnalysis analysis;
    Scope scope (analysis);
    feedTap (
        analysis, [] (int i)
        { return 0.5f * (float)std::sin (twoPi * i / 100.0); },
        4096);
    for (int tick = 0; tick < 120; ++tick)
        scope.advance();
    ASSERT_NEAR (scope.getGain(), 2.0f, 1e-3f);

    // A full window of zeros pushes out all of the sine, so the very next `advance` already sees
    // pure silence and the steps below are regular from the first tick.
    feedTap (
        analysis, [] (int)
        { return 0.0f; },
        4096);
    float previous = scope.getGain();
    for (int tick = 0; tick < 40; ++tick)
    {
        scope.advance();
        // On silence each tick keeps 82 % of the gain's distance to 1: from 2.0 it goes to 1.82,
        // then to about 1.672. After 40 ticks less than a thousandth of the distance remains.
        // Comparing step by step, rather than just the end, pins the rate itself.
        EXPECT_NEAR (scope.getGain() - 1.0f, (previous - 1.0f) * 0.82f, 1e-5f) << "tick " << tick;
        previous = scope.getGain();
    }
    EXPECT_EQ (scope.getStatusText(), "NO SIGNAL");
    EXPECT_EQ (scope.getTriggerStart(), 0);
}

TEST (WaveformScope, WithoutACrossingShowsTheNewestSamples)
{
    OutputAnalysis analysis;
    // A constant has no rising zero crossing. 5000 samples overfill the window, so no leading
    // zeros remain in it.
    feedTap (
        analysis, [] (int)
        { return 0.5f; },
        5000);
    Scope scope (analysis);
    scope.advance();
    EXPECT_EQ (scope.getStatusText(), "TRIGGER LOCK");
    // The fallback starts at 2048, so a trace of 2048 entries covers exactly the newer half of the
    // window and ends on its last entry, 4095.
    EXPECT_EQ (scope.getTriggerStart(), 2048);
    for (int k = 0; k < Scope::traceSize; ++k)
        ASSERT_EQ (scope.getTraceLeft()[(size_t)k], scope.getWindowLeft()[(size_t)(2048 + k)]) << k;
    // The write index names the slot to be written next, so the newest sample sits one before it.
    EXPECT_EQ (scope.getTraceLeft().back(), analysis.getScopeRingLeft (analysis.getScopeWriteIndex() - 1)) << "ends on the newest sample";
}

TEST (WaveformScope, RepaintsOnlyWhenThePictureChanges)
{
    OutputAnalysis analysis;
    Scope scope (analysis);
    // Exactly periodic, so a window 40 cycles later holds the very same samples.
    std::vector<float> cycle (100);
    for (size_t i = 0; i < cycle.size(); ++i)
        cycle[i] = 0.3f * (float)std::sin (twoPi * (double)i / 100.0);
    // Reads the stored cycle instead of calling the sine for large indices, where rounding would
    // make later cycles differ in their last bits and the picture change with them.
    const auto sine = [&cycle] (int i)
    { return cycle[(size_t)(i % 100)]; };
    feedTap (analysis, sine, 4096);
    EXPECT_TRUE (scope.advance()) << "the first picture";

    int repaints = 0;
    // The samples stay the same, so repaints here come from the gain still moving. The count is
    // limited rather than fixed, because it depends on how soon a step becomes too small to
    // matter.
    for (int tick = 0; tick < 200; ++tick)
        repaints += scope.advance() ? 1 : 0;
    EXPECT_LT (repaints, 60) << "the gain settles and the picture with it";
    EXPECT_FALSE (scope.advance()) << "nothing new: no frame";

    // The same periodic sound keeps playing: the trigger holds the picture still.
    feedTap (analysis, sine, 4000, 4096);
    EXPECT_FALSE (scope.advance());
    // Half the period at the same amplitude, so the peak and the gain hold and the shape alone
    // calls for a new picture.
    feedTap (
        analysis, [] (int i)
        { return 0.3f * (float)std::sin (twoPi * i / 50.0); },
        4096);
    EXPECT_TRUE (scope.advance()) << "a new pitch is a new picture";
}

//==============================================================================
TEST (VuMeter, LevelsMapToTheDbScale)
{
    struct Case
    {
        float level, target;
    };
    // The scale runs from -48 dB to +6 dB, 54 dB in all, and the target is (dB + 48) / 54 held to
    // 0..1. Level 1 is 0 dB and gives 48 / 54. Level 2 is a little above +6 dB and is held at 1.
    // 0.00398107 is -48 dB, the bottom of the scale, and 0.001 lies below it. Zero, negative
    // levels and NaN have no usable logarithm and must give 0.
    const Case cases[] = {
        { 0.0f, 0.0f },
        { -1.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { 1.0f, 48.0f / 54.0f },
        { 2.0f, 1.0f },
        { 10.0f, 1.0f },
        { 0.00398107f, 0.0f },
        { 0.001f, 0.0f },
        { 0.5f, (48.0f - 6.0206f) / 54.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (VuMeterComponent::targetForLevel (c.level), c.target, 1e-5f) << c.level;
    EXPECT_NEAR (VuMeterComponent::targetForLevel (1.0f) * 160.0f, 142.2f, 0.05f);
}

TEST (VuMeter, RisesFastAndFallsSlowly)
{
    OutputAnalysis analysis;
    VuMeterComponent meter (analysis);
    meter.setSize (160, 30);
    const float target = VuMeterComponent::targetForLevel (1.0f);

    // Published once; the meter reads the same level again at each tick, so the movement comes
    // from its own smoothing.
    publishLevel (analysis, 1.0f);
    for (int tick = 1; tick <= 6; ++tick)
    {
        meter.advance();
        // Compares two truth values, so it checks that 90 % is reached at tick 6 and not before.
        // For a meter that closes a fixed share of the gap per tick, this means between about 0.63
        // and 0.68 of the gap is kept each time.
        EXPECT_EQ (meter.getDisplayedLeft() >= 0.9f * target, tick == 6) << "tick " << tick;
    }
    EXPECT_EQ (meter.getDisplayedLeft(), meter.getDisplayedRight());
    // Lets the bar settle, so the fall below starts from its resting level and not from somewhere
    // on the way up.
    for (int tick = 0; tick < 100; ++tick)
        meter.advance();

    const float start = meter.getDisplayedLeft();
    publishLevel (analysis, 0.0f);
    for (int tick = 1; tick <= 19; ++tick)
    {
        meter.advance();
        // Again an exact moment: the bar first drops below a tenth at tick 19. With a fixed share
        // kept per tick, that share lies between about 0.880 and 0.886, much slower than the rise.
        EXPECT_EQ (meter.getDisplayedLeft() < 0.1f * start, tick == 19) << "tick " << tick;
    }
}

TEST (VuMeter, DrawsTheLitLengthOrOnlyTheBackground)
{
    OutputAnalysis analysis;
    VuMeterComponent meter (analysis);
    meter.setSize (160, 30);
    // Levels are passed as shares of the full width, so 0.5 / 160 is half a unit on this 160-unit
    // bar. Painting them directly avoids the smoothing.
    const auto paintLevels = [&] (float left, float right)
    {
        return ImageTestSupport::paintInto (160, 30, [&] (juce::Graphics& g)
                                            { meter.paintLevels (g, left, right); });
    };

    const auto background = paintLevels (0.0f, 0.0f);
    EXPECT_TRUE (sameArea (background, paintLevels (0.5f / 160.0f, 0.5f / 160.0f), background.getBounds())) << "half a unit shows nothing";
    // Just above half a unit the upper bar has to show something. With the check before it, this
    // fixes where drawing begins.
    EXPECT_FALSE (sameArea (background, paintLevels (0.6f / 160.0f, 0.0f), { 0, 0, 160, 13 }));

    // 0 dB lights 142.2 of 160 units of the upper bar only.
    const auto image = paintLevels (VuMeterComponent::targetForLevel (1.0f), 0.0f);
    EXPECT_GT (image.getPixelAt (140, 6).getRed(), 0xC0) << "lit in the master colour";
    // 145 lies past the lit end at 142.2 and has to match the empty bar exactly, while 140 is
    // inside it.
    EXPECT_EQ (image.getPixelAt (145, 6), background.getPixelAt (145, 6));
    EXPECT_TRUE (sameArea (image, background, { 0, 17, 160, 13 })) << "the lower bar stays dark";
}

TEST (VuMeter, StopsRepaintingOnceSettled)
{
    OutputAnalysis analysis;
    VuMeterComponent meter (analysis);
    meter.setSize (160, 30);
    publishLevel (analysis, 0.5f);
    int frames = 0;
    for (int tick = 0; tick < 200; ++tick)
        frames += meter.advance() ? 1 : 0;
    // The lower limit makes sure the meter moves at all; otherwise one that never repaints would
    // pass. The upper limit and the check after it show that it comes to rest.
    EXPECT_GT (frames, 5);
    EXPECT_LT (frames, 60);
    EXPECT_FALSE (meter.advance());

    publishLevel (analysis, 0.0f);
    frames = 0;
    // A fall creeps towards zero for a long time, but lengths up to half a unit draw nothing, so
    // repainting can end well before the value does.
    for (int tick = 0; tick < 400; ++tick)
        frames += meter.advance() ? 1 : 0;
    EXPECT_LT (frames, 100) << "the fall ends once the bar shows only its background";
    EXPECT_FALSE (meter.advance());
}

//==============================================================================
// The demo bass line through the whole processor, as the editor would see it.
TEST (DisplaysOnTheProcessor, DemoBassLineGivesEveryDisplayAReading)
{
    ThudmorAudioProcessor processor;
    // A fixed seed keeps the rendered line the same from run to run, which the limits below rely
    // on.
    processor.setFixedSeed (3u);
    // The line has to be rendered before the displays look at the processor, since they read what
    // its analysis has published by then.
    ThudmorDemo::playDemoBassLine (processor, 48000.0, 512, 1.1);

    Club club (processor);
    club.setSize (1096, 170);
    const auto reading = Club::readFrom (processor.getOutputAnalysis());
    EXPECT_TRUE (reading.signalPresent);
    EXPECT_NE (Club::gaugeVerdict (reading.overall, reading.signalPresent), "WAITING");
    EXPECT_GT (reading.overall, 0.0f);
    // On the editor's shared clock the club meter's own word decides the clock's pace.
    EXPECT_TRUE (club.isAtRest()) << "before its first look";
    // The rest state is worked out in `advance`, not when visibility changes, so each change here
    // is followed by a call before the state is checked.
    club.setVisible (true);
    club.advance();
    EXPECT_FALSE (club.isAtRest()) << "a signal to follow";
    club.setVisible (false);
    club.advance();
    EXPECT_TRUE (club.isAtRest()) << "hidden, it follows nothing";

    VuMeterComponent vu (processor);
    vu.setSize (160, 30);
    vu.advance();
    EXPECT_GT (vu.getDisplayedLeft(), 0.1f);

    Scope scope (processor);
    scope.setSize (1120, 829);
    scope.advance();
    EXPECT_EQ (scope.getStatusText(), "TRIGGER LOCK");
    // Takes the peak over both channels' windows, to show that the scope caught sound and that the
    // lock is more than a status text.
    EXPECT_GT (Scope::peakOf (scope.getWindowLeft(), scope.getWindowRight()), 0.01f) << "the playing note";
}

TEST (WaveformScope, ColumnTracesDrawThePictureOfEverySample)
{
    // A bass-like wave with a sharp drop, a fast ripple and noise: turns, jumps and slopes.
    Scope::Trace samples{};
    // A fixed seed, so the noise and with it the pictures compared below are the same in each run.
    juce::Random random (7);
    for (int i = 0; i < Scope::traceSize; ++i)
    {
        // A saw of 700 samples that climbs from -0.4 to 0.4 and drops back at 700 and 1400. With
        // the ripple of 0.1 and noise of 0.01 the total stays below 0.52, so nothing is cut off at
        // gain 1.
        const float phase = std::fmod ((float)i / 700.0f, 1.0f);
        samples[(size_t)i] = 0.8f * (phase - 0.5f) + 0.1f * std::sin ((float)i * 0.3f) + 0.02f * (random.nextFloat() - 0.5f);
    }

    const juce::Rectangle<float> area (10.0f, 10.0f, 608.0f, 120.0f);
    const auto draw = [&] (const juce::Path& path)
    {
        return ImageTestSupport::paintInto (628, 140, [&] (juce::Graphics& g)
                                            {
            g.setColour (juce::Colours::white);
            g.strokePath (path, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::butt)); });
    };

    // The last argument is the number of columns to reduce to. 4096 is more than the 2048 samples,
    // so nothing is reduced and this path serves as the reference; 608 is one column per unit of
    // the area's width.
    const auto everySample = Scope::tracePath (area, samples, 1.0f, 4096);
    const auto columns = Scope::tracePath (area, samples, 1.0f, 608);
    // Leaving points out of a line can shorten it but not lengthen it; the extra 1 allows for
    // rounding.
    EXPECT_LE (columns.getLength(), everySample.getLength() + 1.0f);

    // Column by column the same ink from the same top to the same bottom: what a reader of the
    // scope sees at this width (the fine zigzag of noise inside a column is not kept).
    const auto full = draw (everySample), reduced = draw (columns);
    // The first and last row of a column that are at least half covered. A column without such a
    // pixel gives -1 for both, so two empty columns count as equal.
    const auto extent = [] (const juce::Image& image, int x)
    {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() >= 128)
            {
                top = top < 0 ? y : top;
                bottom = y;
            }
        return std::pair<int, int> (top, bottom);
    };
    // How many columns the picture inks elsewhere than the stroke of every sample (more than a
    // pixel off at the top or the bottom), and its ink over the stroke's.
    int columnsDrawn = 0;
    // Compares a picture with the reference in `full`. It restarts `columnsDrawn` on each call and
    // counts it from the reference, so the value is the same after either comparison.
    const auto compare = [&] (const juce::Image& picture)
    {
        int apart = 0;
        double inkFull = 0.0, ink = 0.0;
        columnsDrawn = 0;
        for (int x = 0; x < full.getWidth(); ++x)
        {
            const auto [topFull, bottomFull] = extent (full, x);
            const auto [top, bottom] = extent (picture, x);
            columnsDrawn += topFull >= 0 ? 1 : 0;
            apart += (std::abs (topFull - top) > 1 || std::abs (bottomFull - bottom) > 1) ? 1 : 0;
            for (int y = 0; y < full.getHeight(); ++y)
            {
                inkFull += full.getPixelAt (x, y).getAlpha();
                ink += picture.getPixelAt (x, y).getAlpha();
            }
        }
        return std::pair<int, double> (apart, ink / inkFull);
    };
    const auto [columnsApart, inkRatio] = compare (reduced);
    // Guards the shares below: with an empty or half-drawn reference they would say little.
    EXPECT_GE (columnsDrawn, 600);
    // A whole-number division: for 608 drawn columns at most 6 may reach elsewhere. The spans
    // further down are allowed 608 / 40, which is 15.
    EXPECT_LE (columnsApart, columnsDrawn / 100) << columnsApart << " of " << columnsDrawn << " columns reach elsewhere";
    EXPECT_NEAR (inkRatio, 1.0, 0.1);

    // What the plot fills instead of stroking: one span per column, the same picture.
    const auto spans = ImageTestSupport::paintInto (628, 140, [&] (juce::Graphics& g)
                                                    {
        g.setColour (juce::Colours::white);
        g.fillRectList (Scope::traceColumns (area, samples, 1.0f, 608)); });
    const auto [spansApart, spansInk] = compare (spans);
    // Where a steep side meets a turn of the ripple the spans' ink may stop a pixel or two short
    // of the stroke's at half coverage; the test below compares them pixel by pixel.
    EXPECT_LE (spansApart, columnsDrawn / 40) << spansApart << " of " << columnsDrawn << " columns reach elsewhere";
    EXPECT_NEAR (spansInk, 1.0, 0.1);
    // A span per column, and a row of them across each column where the line is steep.
    EXPECT_GE (Scope::traceColumns (area, samples, 1.0f, 608).getNumRectangles(), 608);
    // Steep parts need several rectangles per column, but the number must stay bounded, here at
    // 4864, because a frame fills them all.
    EXPECT_LE (Scope::traceColumns (area, samples, 1.0f, 608).getNumRectangles(), 8 * 608);
    for (const auto& span : Scope::traceColumns (area, samples, 1.0f, 608))
        EXPECT_TRUE (area.expanded (0.0f, 1.0f).contains (span)) << "inside the trace area, the pen's half aside";

    // With fewer columns than half the samples, every sample is kept.
    const auto wide = Scope::tracePath (area * 2.0f, samples, 1.0f, 1216);
    // Spreading 2048 samples over 1216 columns leaves fewer than two per column, so the path must
    // equal the unreduced one point by point. At 608 columns there are more than three per column
    // to reduce.
    EXPECT_EQ (wide.toString(), Scope::tracePath (area * 2.0f, samples, 1.0f, 4096).toString());
}

TEST (WaveformScope, ATraceFilledInPiecesIsThePictureOfOneFill)
{
    // Steep sides, whose spans reach a column or two beside their own, and flat turns between.
    struct Case
    {
        float x; // of the trace area
        float scale;
        bool piecesExpected; // false: no column edge falls on a pixel edge
    };
    for (const auto& c : { Case{ 10.0f, 1.0f, true }, Case{ 256.0f, 1.25f, true }, Case{ 10.0f, 2.0f, true }, Case{ 10.3f, 1.0f, false } })
    {
        SCOPED_TRACE (testing::Message() << "at x " << c.x << ", scale " << c.scale);
        const juce::Rectangle<float> area (c.x, 10.0f, 608.0f, 120.0f);
        // One column per device pixel: 608, 760, 1216 and 608 for the four cases. The area starts
        // at device x 10, 320, 20 and 10.3, so column edges meet pixel edges in the first three
        // and never in the last, where the fill has to stay in one piece.
        const int columns = (int)std::ceil (area.getWidth() * c.scale);
        Scope::Trace samples{};
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = ((i / 37) % 2 == 0 ? 0.8f : -0.8f) + 0.1f * std::sin ((float)i * 0.05f);

        juce::RectangleList<float> spans;
        std::vector<int> columnEnds;
        // Besides the spans this fills one entry per column, which `fillInPieces` needs to cut the
        // list between columns. Both must come from the same call and column count.
        Scope::traceSpans (spans, &columnEnds, area, samples, 1.0f, columns);
        ASSERT_EQ ((int)columnEnds.size(), columns);

        const auto paint = [&] (const std::function<void (juce::Graphics&)>& draw)
        {
            return ImageTestSupport::paintInto ((int)(628 * c.scale) + (int)(c.x * c.scale), (int)(140 * c.scale), [&] (juce::Graphics& g)
                                                {
                g.addTransform (juce::AffineTransform::scale (c.scale));
                // The colour is deliberately translucent in effect: a pixel filled twice where two
                // pieces meet would come out stronger, which an opaque colour would hide.
                g.setColour (juce::Colour (0xE6FF3366u));
                draw (g); });
        };
        int pieces = 0;
        const auto whole = paint ([&] (juce::Graphics& g)
                                  { g.fillRectList (spans); });
        const auto inPieces = paint ([&] (juce::Graphics& g)
                                     { pieces = Scope::fillInPieces (g, spans, columnEnds, area, columns, c.scale); });

        EXPECT_EQ (pieces > 1, c.piecesExpected) << pieces << " pieces";
        int differing = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                differing += whole.getPixelAt (x, y) != inPieces.getPixelAt (x, y) ? 1 : 0;
        // No tolerance here: cutting the fill must not change a single pixel, even next to a cut
        // where steep spans reach into neighbouring columns.
        EXPECT_EQ (differing, 0);
    }
}

TEST (WaveformScope, ColumnTracesKeepThePensWidthAtEverySlope)
{
    // Triangle waves whose sides rise this many pixels per column, from flat to nearly
    // vertical: the spans must ink what the stroke of every sample inks, pixel for pixel, and as
    // much of it across each steep side as the pen's width measured along the row.
    struct Case
    {
        float pixelsPerColumn;
        int columns;
        float scale;
        double shareApart; // of the inked pixels, at most this many more than 5 % apart
    };
    // At 45 degrees the stroke's edge ramps across a pixel where a span's edge cannot; one pixel
    // wide spans (the stroke's width measured down the column) differed in 57 to 86 % of them.
    for (const auto& c : { Case{ 0.3f, 608, 1.0f, 0.2 }, Case{ 1.0f, 608, 1.0f, 0.55 }, Case{ 3.0f, 608, 1.0f, 0.2 }, Case{ 8.0f, 608, 1.0f, 0.25 }, Case{ 3.0f, 1216, 2.0f, 0.2 }, Case{ 8.0f, 1216, 2.0f, 0.2 } })
    {
        SCOPED_TRACE (testing::Message() << c.pixelsPerColumn << " pixels a column at scale " << c.scale);
        const juce::Rectangle<float> area (10.0f, 10.0f, 608.0f, 120.0f);
        // The deflection is linear in the sample over this range.
        const float unitsPerValue = 120.0f * Scope::deflection (0.1f, 1.0f) / 0.1f;
        // Turns the wanted slope into a step per sample. Dividing by the scale gives units,
        // columns over sample steps gives the share of a column per sample, and the last factor
        // gives a sample value. With 55.2 units per value, 3 pixels at 608 columns and scale 1
        // need 3 * 608 / 2047 / 55.2, about 0.0161. Twice the columns at scale 2 give the same
        // step.
        const float perSample = c.pixelsPerColumn / c.scale * (float)c.columns / (float)(Scope::traceSize - 1) / unitsPerValue;
        Scope::Trace samples{};
        float value = 0.0f, direction = 1.0f;
        for (auto& s : samples)
        {
            s = value;
            value += direction * perSample;
            // The value may pass the limit by up to one step, and the next step brings it back, so
            // the direction does not flip twice. At the steepest slope the step is about 0.043, so
            // the peaks stay below 0.3, far from full scale.
            if (std::abs (value) > 0.25f)
                direction = -direction;
        }
        const auto paint = [&] (const std::function<void (juce::Graphics&)>& draw)
        {
            return ImageTestSupport::paintInto ((int)(628 * c.scale), (int)(140 * c.scale), [&] (juce::Graphics& g)
                                                {
                g.addTransform (juce::AffineTransform::scale (c.scale));
                g.setColour (juce::Colours::white);
                draw (g); });
        };
        const auto stroke = paint ([&] (juce::Graphics& g)
                                   { g.strokePath (Scope::tracePath (area, samples, 1.0f, 4096), juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::butt)); });
        const auto spans = paint ([&] (juce::Graphics& g)
                                  { g.fillRectList (Scope::traceColumns (area, samples, 1.0f, c.columns)); });

        int inked = 0, apart = 0;
        double inkStroke = 0.0, inkSpans = 0.0;
        for (int y = 0; y < stroke.getHeight(); ++y)
            for (int x = 0; x < stroke.getWidth(); ++x)
            {
                const int a = stroke.getPixelAt (x, y).getAlpha(), b = spans.getPixelAt (x, y).getAlpha();
                inked += a > 12 ? 1 : 0;
                // Counts pixels more than 12 of 255 levels apart, about 5 %. Pixels inked by the
                // spans alone count too, so spans that spread too far are caught as well as those
                // that fall short.
                apart += std::abs (a - b) > 12 ? 1 : 0;
                inkStroke += a;
                inkSpans += b;
            }
        EXPECT_GT (inked, 1000);
        EXPECT_LE (apart, c.shareApart * inked) << apart << " of " << inked << " pixels differ";
        // The count above would miss many small differences that lean the same way; the total ink
        // shows whether the line is too thick or too thin overall.
        EXPECT_NEAR (inkSpans / inkStroke, 1.0, 0.1);
    }
}
