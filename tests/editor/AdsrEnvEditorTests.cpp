/*
 * Drives the envelope editor with hand-made mouse events and reads back parameters, geometry and
 * pixels. The fixture owns a processor and builds the component on its parameter tree; drags go
 * through the component into the parameters, where gesture counters listen. The expected positions
 * share one frame: a margin of 6 units leaves an inner area 232 wide and 95 high, so x runs from 6
 * to 238 and y from 6 at full level to 101 at zero. Handles move with the values, so a test sets
 * its parameters first and asks for handle centres afterwards.
 */
#include "editor/AdsrEnvEditorComponent.h"

#include "EditorTestSupport.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using EditorTestSupport::GestureCounter;
using EditorTestSupport::mouseEventOn;
using Mode = AdsrEnvEditorComponent::DragMode;

// Opaque, and also the colour the drawing test searches for at the handles, so the component and
// the pixel check must share this one constant.
const juce::Colour accent (0xFFB388FFu);

class EnvEditorTest : public testing::Test, protected EditorTestSupport::ProcessorFixture
{
protected:
    // Runs after the processor base is built, which the component needs for its tree. The size
    // fixes the numbers in the tests: 244 - 12 = 232 inner width and 107 - 12 = 95 inner height.
    void SetUp() override
    {
        editor = std::make_unique<AdsrEnvEditorComponent> (tree(), "env_attack", "env_decay", "env_sustain", "env_release", "env_decay_slope", accent);
        editor->setSize (244, 107);
    }

    // Drops the component while the processor is still alive. A test may already have reset it,
    // and then this does nothing.
    void TearDown() override { editor.reset(); }

    // Press at `from`, drag through the given offsets, release at the last one.
    void drag (juce::Point<float> from, std::initializer_list<juce::Point<float>> offsets)
    {
        auto& e = *editor;
        e.mouseDown (mouseEventOn (e, from));
        auto at = from;

        // Offsets count from the press point and do not add up: { 10, 30, 50 } ends 50 units from
        // the start, not 90.
        for (const auto& offset : offsets)
        {
            at = from + offset;
            e.mouseDrag (mouseEventOn (e, at, from));
        }

        // Releases where the last drag ended. With no offsets this is the press point, so the call
        // becomes a plain click.
        e.mouseUp (mouseEventOn (e, at, from));
    }

    std::unique_ptr<AdsrEnvEditorComponent> editor;
};

TEST_F (EnvEditorTest, ShowsTheParametersAtOnceAndHasATitle)
{
    // Set before the second component exists, so its constructor has to pick the values up; no
    // later change will bring them.
    set ("env_sustain", 0.25f);
    set ("env_decay", 0.3f);
    set ("env_release", 0.2f);
    AdsrEnvEditorComponent other (tree(), "env_attack", "env_decay", "env_sustain", "env_release", "env_decay_slope", accent);
    other.setSize (244, 107);
    // Sustain 0.25 lies three quarters of the way down: 6 + 95 * 0.75 = 77.25.
    EXPECT_FLOAT_EQ (other.getGeometry().yS, 6.0f + 95.0f * 0.75f);
    EXPECT_EQ (other.getTitle(), "Env envelope");
    EXPECT_EQ (other.getValueDescription(), "attack 5ms, decay 300ms, sustain 25%, release 200ms");
    EXPECT_FALSE (other.getWantsKeyboardFocus());
}

TEST_F (EnvEditorTest, ShortestTimesShareTheSpanInThirds)
{
    set ("env_attack", 0.001f);
    set ("env_decay", 0.001f);
    set ("env_release", 0.001f);

    const auto g = editor->getGeometry();
    // Three equal times split 80% of the inner width, about 61.87 each. The sustain stretch takes
    // the other 20%, 46.4, and together they fill 232, which puts the end at 238.
    const float third = 0.8f * 232.0f / 3.0f;
    EXPECT_NEAR (g.xA - 6.0f, third, 1.0e-3f);
    EXPECT_NEAR (g.xD - g.xA, third, 1.0e-3f);
    EXPECT_NEAR (g.xS - g.xD, 0.2f * 232.0f, 1.0e-3f);
    EXPECT_NEAR (g.xR - g.xS, third, 1.0e-3f);
    EXPECT_EQ (g.xR, 238.0f);
}

TEST_F (EnvEditorTest, SustainPutsTheCornerBetweenTheLines)
{
    // The corner's y is 6 + 95 * (1 - level), so half sustain gives 53.5.
    for (const auto& [level, expectedY] : { std::pair{ 0.0f, 101.0f }, std::pair{ 1.0f, 6.0f }, std::pair{ 0.5f, 53.5f } })
    {
        set ("env_sustain", level);
        EXPECT_FLOAT_EQ (editor->getHandleCentre (Mode::decaySustainDrag).y, expectedY) << "sustain " << level;
    }

    // The last sustain was 0.5, yet the release handle stays at the bottom right and the attack
    // handle on the top line: neither height depends on the sustain.
    EXPECT_EQ (editor->getHandleCentre (Mode::releaseDrag), juce::Point<float> (238.0f, 101.0f));
    EXPECT_EQ (editor->getHandleCentre (Mode::attackDrag).y, 6.0f);
}

TEST (EnvDecayShape, SlopeBendsTheDecay)
{
    // The expected curve is written out here instead of being taken from the component. It maps 0
    // to 0, 0.5 to 0.5 and 1 to 1, and is flat at both ends.
    const auto smooth = [] (float q)
    { return 6.0f * std::pow (q, 5.0f) - 15.0f * std::pow (q, 4.0f) + 10.0f * std::pow (q, 3.0f); };

    for (float t : { 0.0f, 0.1f, 0.3f, 0.5f, 0.8f, 1.0f })
    {
        EXPECT_NEAR (AdsrEnvEditorComponent::decayShape (t, 0.0f), t, 1.0e-6f) << "straight at slope 0, t " << t;
        // The input is raised to 4 to the power of minus the slope before smoothing: exponent 0.25
        // at slope 1 and 4 at slope -1. At t 0.5 that gives about 0.969 and 0.002, so the slope's
        // sign decides whether the fall comes early or late.
        EXPECT_NEAR (AdsrEnvEditorComponent::decayShape (t, 1.0f), smooth (std::pow (t, 0.25f)), 1.0e-5f) << "t " << t;
        EXPECT_NEAR (AdsrEnvEditorComponent::decayShape (t, -1.0f), smooth (std::pow (t, 4.0f)), 1.0e-5f) << "t " << t;
        EXPECT_NEAR (AdsrEnvEditorComponent::decayShape (t, 3.0f), AdsrEnvEditorComponent::decayShape (t, 1.0f), 1.0e-6f)
            << "slope clamps";
    }

    // Half way: a plain blend of the bent curve and its smoothed form.
    const float q = std::pow (0.5f, 0.5f);
    // Here q is about 0.7071 and its smoothed form about 0.8462; half of each gives about 0.7767.
    EXPECT_NEAR (AdsrEnvEditorComponent::decayShape (0.5f, 0.5f), q + (smooth (q) - q) * 0.5f, 1.0e-6f);
}

TEST_F (EnvEditorTest, SlopeHandleSitsOnTheDecayMidpoint)
{
    set ("env_sustain", 0.0f);
    set ("env_decay_slope", 1.0f);
    const auto g = editor->getGeometry();
    const auto handle = editor->getHandleCentre (Mode::slopeDrag);
    EXPECT_FLOAT_EQ (handle.x, (g.xA + g.xD) / 2.0f);
    // The shape is the share of the fall already done. With sustain 0 the fall spans all 95 units,
    // so the handle sits near 6 + 0.9687 * 95 = 98.
    EXPECT_FLOAT_EQ (handle.y, 6.0f + AdsrEnvEditorComponent::decayShape (0.5f, 1.0f) * 95.0f);
    EXPECT_GT (handle.y, 53.5f) << "a raised slope falls fast at first";
}

TEST_F (EnvEditorTest, AttackDragAddsFiveSecondsPerInnerWidthInOneGesture)
{
    set ("env_attack", 0.005f);
    GestureCounter attackGestures (parameter ("env_attack"));
    GestureCounter sustainGestures (parameter ("env_sustain"));

    drag (editor->getHandleCentre (Mode::attackDrag), { { 10.0f, 0.0f }, { 30.0f, 5.0f }, { 50.0f, -3.0f } });

    // The last offset alone counts: 50 * 5 / 232 adds about 1.078 s to the 0.005 s start.
    EXPECT_NEAR (value ("env_attack"), 0.005f + 50.0f * 5.0f / 232.0f, 1.0e-5f);
    EXPECT_EQ (attackGestures.begins, 1);
    EXPECT_EQ (attackGestures.ends, 1);
    // One change for each of the three moves, since their x offsets all differ.
    EXPECT_EQ (attackGestures.changes, 3);
    EXPECT_FALSE (attackGestures.changedOutsideGesture);
    EXPECT_EQ (sustainGestures.begins + sustainGestures.changes, 0) << "an attack drag leaves sustain alone";
    EXPECT_EQ (editor->getDragMode(), Mode::none);
}

TEST_F (EnvEditorTest, CornerDragMovesDecayAndSustainEachInOneGesture)
{
    set ("env_decay", 0.3f);
    set ("env_sustain", 0.5f);
    GestureCounter decayGestures (parameter ("env_decay"));
    GestureCounter sustainGestures (parameter ("env_sustain"));
    GestureCounter attackGestures (parameter ("env_attack"));

    // Up by a fifth of the inner height raises sustain by 0.2.
    drag (editor->getHandleCentre (Mode::decaySustainDrag), { { -5.0f, -10.0f }, { 23.2f, -19.0f } });

    // 23.2 units are a tenth of the inner width, so a tenth of 5 s is added. The earlier move to
    // the left leaves no trace in the result.
    EXPECT_NEAR (value ("env_decay"), 0.3f + 0.5f, 1.0e-5f);
    EXPECT_NEAR (value ("env_sustain"), 0.7f, 1.0e-5f);
    for (const auto* counter : { &decayGestures, &sustainGestures })
    {
        EXPECT_EQ (counter->begins, 1);
        EXPECT_EQ (counter->ends, 1);
        EXPECT_FALSE (counter->changedOutsideGesture);
    }
    EXPECT_EQ (attackGestures.begins, 0);
}

TEST_F (EnvEditorTest, DragsStopAtTheirLimits)
{
    set ("env_release", 0.5f);
    // 400 units to the left would take off about 8.6 s, far below zero, so the result must stop at
    // the lower limit.
    drag (editor->getHandleCentre (Mode::releaseDrag), { { -400.0f, 0.0f } });
    EXPECT_FLOAT_EQ (value ("env_release"), 0.001f) << "the parameter's own minimum";

    set ("env_decay_slope", 0.0f);
    // 200 units at 2 per 95 would add about 4.2; the slope ends at 1. The next drag starts from
    // there and goes up 23.75 units, which takes off 0.5.
    drag (editor->getHandleCentre (Mode::slopeDrag), { { 0.0f, 200.0f } });
    EXPECT_FLOAT_EQ (value ("env_decay_slope"), 1.0f) << "dragging down raises the slope";

    drag (editor->getHandleCentre (Mode::slopeDrag), { { 0.0f, -23.75f } });
    EXPECT_NEAR (value ("env_decay_slope"), 0.5f, 1.0e-5f) << "2 per inner height";

    set ("env_sustain", 0.9f);
    drag (editor->getHandleCentre (Mode::decaySustainDrag), { { 0.0f, -300.0f } });
    EXPECT_FLOAT_EQ (value ("env_sustain"), 1.0f);
}

TEST_F (EnvEditorTest, AStillPressSendsNothingAndAMissStartsNoGesture)
{
    GestureCounter attackGestures (parameter ("env_attack"));
    // Neither move changes x, and the attack ignores the vertical part. The press alone still
    // opens a gesture, and the release closes it.
    drag (editor->getHandleCentre (Mode::attackDrag), { { 0.0f, 0.0f }, { 0.0f, 4.0f } });
    EXPECT_EQ (attackGestures.begins, 1);
    EXPECT_EQ (attackGestures.changes, 0) << "an unchanged time is not sent";

    GestureCounter releaseGestures (parameter ("env_release"));
    drag ({ 120.0f, 90.0f }, { { 30.0f, 0.0f } });
    EXPECT_EQ (editor->getHandleAt ({ 120.0f, 90.0f }), Mode::none);
    EXPECT_EQ (attackGestures.begins, 1);
    EXPECT_EQ (releaseGestures.begins + releaseGestures.changes, 0);
}

TEST_F (EnvEditorTest, HandlesAreFoundInTheirOrderWithinReach)
{
    // With the shortest decay to a full sustain the slope handle lies on the attack peak and wins.
    set ("env_decay", 0.001f);
    set ("env_sustain", 1.0f);
    const auto peak = editor->getHandleCentre (Mode::attackDrag);
    // Both handles are in reach at this point, so the answer depends on the order in which they
    // are tried, not on distance.
    EXPECT_EQ (editor->getHandleAt (peak), Mode::slopeDrag);

    set ("env_decay", 1.0f);
    set ("env_sustain", 0.5f);
    const auto corner = editor->getHandleCentre (Mode::decaySustainDrag);
    EXPECT_EQ (editor->getHandleAt (editor->getHandleCentre (Mode::attackDrag)), Mode::attackDrag);
    // Together with the next line this pins the reach between 11.1 and 11.3 units from the centre.
    EXPECT_EQ (editor->getHandleAt (corner + juce::Point<float> (11.1f, 0.0f)), Mode::decaySustainDrag);
    EXPECT_EQ (editor->getHandleAt (corner + juce::Point<float> (0.0f, 11.3f)), Mode::none);
    EXPECT_EQ (editor->getHandleAt ({ 233.0f, 100.0f }), Mode::releaseDrag);
}

TEST_F (EnvEditorTest, DoubleClickResetsTheHandleInTheFrameworksEventOrder)
{
    // Down, up, down, up, then the double click: the order the framework delivers them in.
    struct Case
    {
        Mode handle;
        const char* parameterId;
        float setTo;
    };
    const Case cases[] = {
        { Mode::attackDrag, "env_attack", 0.5f },
        { Mode::decaySustainDrag, "env_decay", 1.0f },
        { Mode::releaseDrag, "env_release", 1.5f },
        { Mode::slopeDrag, "env_decay_slope", 0.8f },
    };

    for (const auto& c : cases)
    {
        set (c.parameterId, c.setTo);
        set ("env_sustain", 0.2f);
        // Attached after the starting values are set, so those changes stay out of its tally.
        GestureCounter gestures (parameter (c.parameterId));

        auto& e = *editor;
        // Taken once for the whole sequence: the presses do not move, so they leave the value
        // alone until the double click resets it.
        const auto at = e.getHandleCentre (c.handle);
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        e.mouseDown (mouseEventOn (e, at));
        e.mouseUp (mouseEventOn (e, at));
        e.mouseDown (mouseEventOn (e, at, at, mods, 2));
        e.mouseUp (mouseEventOn (e, at, at, mods, 2));
        e.mouseDoubleClick (mouseEventOn (e, at, at, mods, 2));

        auto& p = parameter (c.parameterId);
        EXPECT_NEAR (value (c.parameterId), p.convertFrom0to1 (p.getDefaultValue()), 1e-6f) << c.parameterId;
        if (c.handle == Mode::decaySustainDrag)
            EXPECT_NEAR (value ("env_sustain"), parameter ("env_sustain").convertFrom0to1 (parameter ("env_sustain").getDefaultValue()), 1e-6f) << "the corner resets the sustain too";
        // The presses and the reset may each open gestures, so the number is left open; what
        // matters is that each one is closed again.
        EXPECT_EQ (gestures.begins, gestures.ends) << c.parameterId;
        EXPECT_FALSE (gestures.changedOutsideGesture) << c.parameterId;
    }
}

TEST_F (EnvEditorTest, DoubleClickAwayFromTheHandlesChangesNothing)
{
    set ("env_attack", 0.5f);
    auto& e = *editor;
    const juce::Point<float> empty (122.0f, 30.0f);
    ASSERT_EQ (e.getHandleAt (empty), Mode::none);
    e.mouseDoubleClick (mouseEventOn (e, empty, empty, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2));
    EXPECT_FLOAT_EQ (value ("env_attack"), 0.5f);
}

TEST_F (EnvEditorTest, ClosingMidDragEndsTheGesture)
{
    GestureCounter releaseGestures (parameter ("env_release"));
    auto& e = *editor;
    const auto end = e.getHandleCentre (Mode::releaseDrag);
    e.mouseDown (mouseEventOn (e, end));
    e.mouseDrag (mouseEventOn (e, end + juce::Point<float> (-20.0f, 0.0f), end));
    // No release was sent, so the destructor has to end the open gesture. The counter outlives the
    // component and can still hear it.
    editor.reset();

    EXPECT_EQ (releaseGestures.begins, 1);
    EXPECT_EQ (releaseGestures.ends, 1);
}

TEST_F (EnvEditorTest, DrawsTheEnvelopeAndItsHandles)
{
    set ("env_sustain", 0.5f);
    const auto image = ImageTestSupport::snapshot (*editor);

    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x80) << "rounded corner";
    EXPECT_EQ (ImageTestSupport::rgb (image.getPixelAt (122, 30)), 0x08080Au) << "background above the curve";

    for (auto handle : { Mode::attackDrag, Mode::slopeDrag, Mode::decaySustainDrag, Mode::releaseDrag })
    {
        const auto c = editor->getHandleCentre (handle).roundToInt();
        // Of the 25 pixels around the centre at least 9 must be nearly opaque and near the accent,
        // with the three channel differences adding up to 48 or less. This leaves room for
        // smoothed edges.
        EXPECT_GE (ImageTestSupport::countPixelsNear (image.getClippedImage ({ c.x - 2, c.y - 2, 5, 5 }), accent, 0xC0, 48), 9)
            << "handle " << handle;
    }
}
} // namespace
