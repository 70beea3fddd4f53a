/*
 * Checks a knob made of a slider, a name label and a value label: where the parts go, when the
 * value text is refreshed, and how the value label turns into a button. Layout cases run from a
 * table, each on a new knob. The other tests change the slider with synchronous notification, so
 * the label can be read on the next line without a message loop.
 */
#include "editor/KnobWithLabelComponent.h"
#include "editor/ThudmorEditorStyle.h"

#include <gtest/gtest.h>

namespace
{
using Size = KnobWithLabelComponent::Size;

// One knob size with its two switches and the expected bounds. The value rectangle is compared
// only when showValue is set, so hidden cases leave it empty.
struct LayoutCase
{
    int width, height;
    bool showValue, lowered;
    juce::Rectangle<int> slider, name, value;
};

class KnobLayout : public testing::TestWithParam<LayoutCase>
{
};

TEST_P (KnobLayout, PlacesSliderNameAndValue)
{
    const auto& c = GetParam();
    KnobWithLabelComponent knob ("CUTOFF", Size::Medium);
    knob.setShowValue (c.showValue);
    knob.setLowerKnobWhenValueHidden (c.lowered);
    knob.setSize (c.width, c.height);

    EXPECT_EQ (knob.getSlider().getBounds(), c.slider);
    EXPECT_EQ (knob.getNameLabel().getBounds(), c.name);
    EXPECT_EQ (knob.getValueLabel().isVisible(), c.showValue);

    if (c.showValue)
        EXPECT_EQ (knob.getValueLabel().getBounds(), c.value);
}

// With the value shown, the slider gets the height minus 31 (name 15, gap 2, value 14): 88 - 31 =
// 57. Hidden, only the name is taken off: 84 - 15 = 69. Lowering moves the slider down by 4
// without shrinking it, so it overlaps the name.
INSTANTIATE_TEST_SUITE_P (
    Knob,
    KnobLayout,
    testing::Values (
        LayoutCase{ 58, 88, true, false, { 0, 0, 58, 57 }, { 0, 57, 58, 15 }, { 0, 74, 58, 14 } },
        LayoutCase{ 55, 84, false, true, { 0, 4, 55, 69 }, { 0, 69, 55, 15 }, {} },
        LayoutCase{ 55, 84, false, false, { 0, 0, 55, 69 }, { 0, 69, 55, 15 }, {} },
        // Lowering only applies while the value is hidden.
        LayoutCase{ 55, 84, true, true, { 0, 0, 55, 53 }, { 0, 53, 55, 15 }, { 0, 70, 55, 14 } },
        LayoutCase{ 84, 117, true, false, { 0, 0, 84, 86 }, { 0, 86, 84, 15 }, { 0, 103, 84, 14 } },
        // Too small for a slider: it collapses to nothing instead of going negative.
        LayoutCase{ 20, 10, true, false, { 0, 0, 20, 0 }, { 0, 0, 20, 15 }, { 0, 17, 20, 14 } }));

struct CountingFormatter
{
    // A pointer, so that copies of the formatter all count into the test's own variable, which
    // must outlive them.
    int* calls;
    juce::String operator() (float value) const
    {
        ++*calls;
        return juce::String (value, 2);
    }
};

TEST (Knob, HiddenValueNeverCallsItsFormatter)
{
    int calls = 0;
    KnobWithLabelComponent knob ("FOLD", Size::Medium);
    knob.getSlider().setRange (0.0, 1.0);
    // Hiding comes before the formatter is set, because a visible label is filled as soon as it
    // gets one, which would already count as a call.
    knob.setShowValue (false);
    knob.setValueFormatter (CountingFormatter{ &calls });
    knob.getSlider().setValue (0.75, juce::sendNotificationSync);
    knob.getSlider().setValue (0.25, juce::sendNotificationSync);

    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (knob.getValueLabel().getText().isEmpty());
}

TEST (Knob, FormatterShowsTheValueAtOnceAndFollowsIt)
{
    KnobWithLabelComponent knob ("RESO", Size::Medium);
    knob.getSlider().setRange (0.0, 1.0);
    knob.getSlider().setValue (0.125, juce::sendNotificationSync);

    // The slider was moved before this call, so the text has to come from reading its current
    // value. 0.125 is 12.5% and shows as 12%.
    knob.setValueFormatter (ThudmorEditorStyle::formatPct);
    EXPECT_EQ (knob.getValueLabel().getText(), "12%");

    knob.getSlider().setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (knob.getValueLabel().getText(), "50%");

    // Swapping the formatter re-reads the current value.
    knob.setValueFormatter ([] (float v)
                            { return juce::String (v * 1000.0f, 0) + "ms"; });
    EXPECT_EQ (knob.getValueLabel().getText(), "500ms");

    // A value that moved while hidden is current again when shown.
    knob.setShowValue (false);
    knob.getSlider().setValue (0.75, juce::sendNotificationSync);
    knob.setShowValue (true);
    EXPECT_EQ (knob.getValueLabel().getText(), "750ms");
}

bool interceptsClicks (const juce::Component& c)
{
    // JUCE reports two flags: whether the component itself takes clicks and whether its children
    // may. Only the first matters here.
    bool self = false, children = false;
    c.getInterceptsMouseClicks (self, children);
    return self;
}

juce::MouseEvent pressOn (juce::Component& component, juce::ModifierKeys mods)
{
    const juce::Point<float> at (4.0f, 4.0f);
    const auto now = juce::Time::getCurrentTime();
    // Press and current position are the same and the drag flag is false, so this is a plain
    // single press.
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, at, now, 1, false };
}

TEST (Knob, ValueClickHandlerRunsOncePerLeftPressOnly)
{
    KnobWithLabelComponent knob ("WOB FRQ", Size::Medium);
    auto& label = knob.getValueLabel();
    EXPECT_FALSE (interceptsClicks (label));

    int clicks = 0;
    // Setting a handler is what makes the label take clicks, so bounds and visibility stay out of
    // it.
    knob.setValueClickHandler ([&clicks]
                               { ++clicks; });
    bool childrenToo = true, self = false;
    label.getInterceptsMouseClicks (self, childrenToo);
    EXPECT_TRUE (self);
    EXPECT_FALSE (childrenToo);

    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    const juce::ModifierKeys ctrlRight (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::ctrlModifier);

    label.mouseDown (pressOn (label, left));
    EXPECT_EQ (clicks, 1);
    label.mouseDown (pressOn (label, right));
    label.mouseDown (pressOn (label, ctrlRight));
    EXPECT_EQ (clicks, 1);
    label.mouseDown (pressOn (label, left));
    EXPECT_EQ (clicks, 2);

    // Screen readers see a button that does the same.
    auto handler = label.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (clicks, 3);

    knob.setValueClickHandler ({});
    // Direct calls to mouseDown skip hit testing, so the press below also proves that the removed
    // handler is no longer run. The accessibility handler is created anew because the old one was
    // built for a button.
    EXPECT_FALSE (interceptsClicks (label));
    label.mouseDown (pressOn (label, left));
    EXPECT_EQ (clicks, 3);
    handler = label.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::staticText);
}

TEST (Knob, KeepsTheHostsKeysAndHasAnAccessibleTitle)
{
    KnobWithLabelComponent knob ("CUTOFF", Size::Large);
    EXPECT_FALSE (knob.getSlider().getWantsKeyboardFocus());
    EXPECT_EQ (knob.getSlider().getTitle(), "CUTOFF");

    // Renaming has to reach both the visible label and the slider's title, or a screen reader
    // would go on speaking the old name.
    knob.setKnobName ("SPREAD");
    EXPECT_EQ (knob.getNameLabel().getText(), "SPREAD");
    EXPECT_EQ (knob.getSlider().getTitle(), "SPREAD");
}
} // namespace
