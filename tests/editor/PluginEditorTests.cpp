// The whole editor, headless: layout and scaling, the meter strip, size limits, attachments,
// the scope button and the controls that change with other parameters.

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace juce
{
// GoogleTest finds this by argument-dependent lookup, so it has to live in the rectangle's own
// namespace. Failed comparisons then print the bounds as text.
inline void PrintTo (const Rectangle<int>& r, std::ostream* os) { *os << r.toString(); }
} // namespace juce

namespace
{
// Runs what was posted to the message thread (parameter listeners, button clicks).
void pumpMessages()
{
    // Runs the message loop for about 30 ms on the calling thread, which must be the message
    // thread. Anything posted before the call gets its turn here.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

// A mouse event at a point in the target's own coordinates, as the framework delivers it.
juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> position, juce::ModifierKeys buttons)
{
    // One time serves as both event time and press time, and one position as both current and
    // press position: a single click that has not been dragged.
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, buttons, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, position, now, 1, false };
}

// Sends only the press, straight to the target with no hit test, so it suits controls that act on
// mouse down. Framework buttons are clicked with triggerClick and a pump of the messages instead.
void click (juce::Component& target, juce::Point<float> position, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
{
    target.mouseDown (mouseAt (target, position, buttons));
}

// The row order matters as well as the bounds: the layout test requires each child to lie above
// the one in the row before.
struct ChildRow
{
    const char* id;
    juce::Rectangle<int> bounds;
};

// Base-unit bounds of every child, bottom to top in child order.
const ChildRow childRows[] = {
    { "osc_fold", { 71, 127, 55, 84 } },
    { "osc_skew", { 138, 127, 55, 84 } },
    { "sub_volume", { 37, 253, 55, 84 } },
    { "sub_body", { 104, 253, 55, 84 } },
    { "sub_octave", { 171, 253, 55, 84 } },
    { "noise_level", { 45, 380, 55, 84 } },
    { "noise_color", { 104, 380, 55, 84 } },
    { "noise_decay", { 163, 380, 55, 84 } },
    { "filter_cutoff", { 282, 96, 58, 88 } },
    { "filter_reso", { 344, 96, 58, 88 } },
    { "osc_level", { 406, 96, 58, 88 } },
    { "filter_wet", { 468, 96, 58, 88 } },
    { "filter_attack", { 282, 370, 58, 88 } },
    { "filter_decay", { 344, 370, 58, 88 } },
    { "filter_sustain", { 406, 370, 58, 88 } },
    { "filter_release", { 468, 370, 58, 88 } },
    { "saturation_amount", { 633, 96, 55, 88 } },
    { "saturation_snarl", { 704, 96, 55, 88 } },
    { "env_attack", { 574, 374, 58, 88 } },
    { "env_decay", { 636, 374, 58, 88 } },
    { "env_sustain", { 698, 374, 58, 88 } },
    { "env_release", { 760, 374, 58, 88 } },
    { "master_volume", { 936, 132, 84, 117 } },
    { "glide", { 915, 272, 55, 88 } },
    { "punch", { 986, 272, 55, 88 } },
    { "danger_width", { 915, 370, 55, 88 } },
    { "width", { 986, 370, 55, 88 } },
    { "playground_smear", { 30, 513, 55, 84 } },
    { "playground_shudder", { 89, 513, 55, 84 } },
    { "playground_drift", { 148, 513, 55, 84 } },
    { "playground_phantom", { 207, 513, 55, 84 } },
    { "playground_fog", { 266, 513, 55, 84 } },
    { "playground_knarz", { 325, 513, 55, 84 } },
    { "playground_wob", { 384, 513, 55, 84 } },
    { "playground_wob_frq", { 443, 513, 55, 84 } },
    { "playground_speak", { 502, 513, 55, 84 } },
    { "playground_mouth", { 561, 513, 55, 84 } },
    { "delay_tempo", { 672, 524, 55, 84 } },
    { "delay_feedback", { 731, 524, 55, 84 } },
    { "delay_amount", { 790, 524, 55, 84 } },
    { "reverb_space", { 909, 524, 55, 84 } },
    { "reverb_damp", { 968, 524, 55, 84 } },
    { "reverb_amount", { 1027, 524, 55, 84 } },
    { "envAmountSlider", { 446, 213, 80, 18 } },
    { "envAmountLabel", { 446, 213, 80, 18 } },
    { "topBar", { 0, 0, 1120, 44 } },
    { "filterEnvEditor", { 282, 236, 244, 107 } },
    { "filter_decay_slope", { 386, 368, 30, 30 } },
    { "ampEnvEditor", { 574, 257, 244, 107 } },
    { "env_decay_slope", { 678, 372, 30, 30 } },
    { "playground_wob_cutoff", { 423, 511, 30, 30 } },
    { "waveformSelector", { 30, 96, 204, 34 } },
    { "filterTypeSelector", { 402, 61, 124, 22 } },
    { "delayTypeSelector", { 664, 494, 189, 22 } },
    { "reverbTypeSelector", { 901, 494, 189, 22 } },
    { "vuMeter", { 866, 96, 160, 30 } },
    { "clubMeter", { 12, 659, 1096, 170 } },
    { "scopeButton", { 1032, 96, 58, 30 } },
    { "scope", { 0, 0, 1120, 829 } },
};

// Builds a fresh processor and editor for each test. Parameter values are written and read in
// their own units, children are looked up by component ID, and the editor is held by pointer so
// that a test can close it or build another on the same processor.
class EditorTest : public ::testing::Test
{
protected:
    // The ID must exist: the lookup gives null for an unknown one, and that is dereferenced here.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.getValueTreeState().getParameter (id); }
    float plain (const char* id) { return processor.getValueTreeState().getRawParameterValue (id)->load(); }
    // Goes through the normalised 0 to 1 value, as a host does, so out-of-range input is limited
    // by the conversion. Listeners run on the calling thread before this returns, and no gesture
    // is opened.
    void setPlain (const char* id, float value)
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    juce::Component& child (ThudmorAudioProcessorEditor& e, const juce::String& id)
    {
        auto* found = e.findChildWithID (id);
        // Throwing fails the test with the missing ID in the message, where a null reference would
        // crash the whole run. Only direct children are searched.
        if (found == nullptr)
            throw std::runtime_error (("no child " + id).toStdString());
        return *found;
    }

    // Declaration order matters: the temporary home exists before the processor is built, and
    // destruction runs backwards, so the editor goes before the processor it refers to and the
    // home goes last.
    PresetTestSupport::ScopedTemporaryHome home;
    ThudmorAudioProcessor processor;
    std::unique_ptr<ThudmorAudioProcessorEditor> editor = std::make_unique<ThudmorAudioProcessorEditor> (processor);
};

TEST_F (EditorTest, EveryChildSitsAtItsBaseBoundsAndScalesWithTheWidth)
{
    for (const int width : { 1120, 600 })
    {
        SCOPED_TRACE (width);
        // For width 600 the height is 444.1, rounded to 444, and the scale is 600 / 1120, about
        // 0.5357.
        editor->setSize (width, juce::roundToInt (width * 829.0 / 1120.0));
        const float scale = (float)width / 1120.0f;
        EXPECT_FLOAT_EQ (editor->getUiScale(), scale);

        // Starts below the first valid index, so a child at index 0 passes.
        int previousIndex = -1;
        for (const auto& row : childRows)
        {
            SCOPED_TRACE (row.id);
            auto& c = child (*editor, row.id);
            if (auto* scope = dynamic_cast<WaveformScopeComponent*> (&c))
            {
                // The overlay scales its own drawing, so its opaque plot covers whole pixels.
                EXPECT_EQ (juce::Rectangle<int> (scope->getBaseWidth(), scope->getBaseHeight()), row.bounds);
                EXPECT_FLOAT_EQ (scope->getDisplayScale(), scale);
                // At width 600 the scope's height of 829 becomes 444.1 and is rounded outwards to
                // 445, so the overlay leaves no uncovered row at the bottom edge.
                EXPECT_EQ (c.getBounds(), (row.bounds.toFloat() * scale).getSmallestIntegerContainer());
                EXPECT_FALSE (c.isTransformed());
            }
            else
            {
                // Ordinary children keep their base bounds at any window size; only the transform
                // changes. Bounds read from them are therefore always in base units.
                EXPECT_EQ (c.getBounds(), row.bounds);
                EXPECT_EQ (c.getTransform(), juce::AffineTransform::scale (scale));
            }
            const auto index = editor->getIndexOfChildComponent (&c);
            EXPECT_GT (index, previousIndex) << "out of child order";
            previousIndex = index;
        }
    }
    // The loop ended at width 600, so this checks the scale as a number worked out by hand.
    EXPECT_NEAR (editor->getUiScale(), 0.5357143f, 1e-6f);
}

TEST_F (EditorTest, MeterStripTogglesOnlyInsideTheStripInBaseUnits)
{
    editor->setSize (600, 444);
    ASSERT_TRUE (editor->isMeterExpanded());

    // 333 / 0.5357 = 621.6 rounds to 622, above the strip; 335 gives 625, inside it.
    click (*editor, { 300.0f, 333.0f });
    EXPECT_TRUE (editor->isMeterExpanded());
    EXPECT_TRUE (child (*editor, "clubMeter").isVisible());

    // The strip keeps its place when the meter folds away, so the same point closes it here and
    // opens it again below.
    click (*editor, { 300.0f, 335.0f });
    EXPECT_FALSE (editor->isMeterExpanded());
    EXPECT_FALSE (processor.isEditorExpanded());
    EXPECT_EQ (editor->getWidth(), 600);
    // The width stays and the height follows the collapsed base height: 600 / 1120 * 659 = 353.04,
    // so 353.
    EXPECT_EQ (editor->getHeight(), juce::roundToInt (600.0f / 1120.0f * 659.0f));
    EXPECT_FALSE (child (*editor, "clubMeter").isVisible());
    // The scope covers the whole editor, so its base height has to shrink along with the window
    // even while it is hidden.
    EXPECT_EQ (dynamic_cast<WaveformScopeComponent&> (child (*editor, "scope")).getBaseHeight(), 659);

    click (*editor, { 300.0f, 335.0f });
    EXPECT_TRUE (editor->isMeterExpanded());
    EXPECT_TRUE (processor.isEditorExpanded());
    EXPECT_EQ (editor->getHeight(), 444);
    EXPECT_TRUE (child (*editor, "clubMeter").isVisible());

    // The pointer over the strip, by the same rule, says it can be clicked.
    const juce::MouseCursor hand (juce::MouseCursor::PointingHandCursor);
    // The mouse moves with no button down, as in hovering; the two positions are the ones that did
    // and did not toggle the strip.
    editor->mouseMove (mouseAt (*editor, { 300.0f, 335.0f }, {}));
    EXPECT_TRUE (editor->getMouseCursor() == hand);
    editor->mouseMove (mouseAt (*editor, { 300.0f, 333.0f }, {}));
    EXPECT_FALSE (editor->getMouseCursor() == hand);
}

// Keeps the bounds after each change of size and skips pure moves, so an extra resize on the way
// shows up as an extra entry.
struct ResizeRecorder : juce::ComponentListener
{
    void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
    {
        if (wasResized)
            sizes.push_back (c.getBounds());
    }
    std::vector<juce::Rectangle<int>> sizes;
};

TEST_F (EditorTest, ToggleResizesOnceAndKeepsTheScale)
{
    struct Case
    {
        int width, expandedHeight, collapsedHeight;
    };
    // 1400 at 1.25: the collapsed limit (824) must not pull the width down on the way.
    for (const auto& c : { Case{ 1120, 829, 659 }, Case{ 600, 444, 353 }, Case{ 1400, 1036, 824 } })
    {
        SCOPED_TRACE (c.width);
        editor->setSize (c.width, c.expandedHeight);
        ResizeRecorder host;
        editor->addComponentListener (&host);
        // The y is base height 640 scaled to the window, for example 800 at width 1400, which lies
        // inside the strip in both states. The second click undoes the first.
        click (*editor, { 20.0f, (float)c.width / 1120.0f * 640.0f });
        click (*editor, { 20.0f, (float)c.width / 1120.0f * 640.0f });
        // The recorder lives only for this round of the loop, so it must be taken off before it is
        // destroyed.
        editor->removeComponentListener (&host);

        // Exactly one entry per click. A width first squeezed by the old limits and then restored
        // would add entries and fail the comparison.
        const std::vector<juce::Rectangle<int>> expected{ { 0, 0, c.width, c.collapsedHeight }, { 0, 0, c.width, c.expandedHeight } };
        EXPECT_EQ (host.sizes, expected);
    }
}

TEST_F (EditorTest, ResizeLimitsFollowTheHeightOfTheCurrentState)
{
    struct Case
    {
        bool expanded;
        int minHeight, maxHeight;
        double aspect;
    };
    // The heights are the width limits times the state's aspect, rounded: 560 gives 414.5 and
    // 329.5, which go to the even neighbours 414 and 330; 1400 gives 1036.25 and 823.75, so 1036
    // and 824.
    for (const auto& c : { Case{ true, 414, 1036, 1120.0 / 829.0 }, Case{ false, 330, 824, 1120.0 / 659.0 } })
    {
        SCOPED_TRACE (c.expanded);
        // A click toggles, so it is sent only when the state is not yet the wanted one.
        if (editor->isMeterExpanded() != c.expanded)
            click (*editor, { 500.0f, 640.0f });
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 560);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1400);
        EXPECT_EQ (constrainer->getMinimumHeight(), c.minHeight);
        EXPECT_EQ (constrainer->getMaximumHeight(), c.maxHeight);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), c.aspect);
        EXPECT_TRUE (editor->isResizable());
    }
}

TEST_F (EditorTest, ADialogOverTheEditorStopsResizingUntilItCloses)
{
    editor->modalDialogChanged (true);
    EXPECT_FALSE (editor->isResizable());
    // Only the resizing is switched off. The limits stay as they were, so nothing has to be worked
    // out again when the dialog closes.
    EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 414);
    editor->modalDialogChanged (false);
    EXPECT_TRUE (editor->isResizable());
}

TEST_F (EditorTest, ANewEditorRemembersTheCollapsedMeter)
{
    click (*editor, { 500.0f, 640.0f });
    editor.reset();
    // The processor outlives the editor and carries the state; without this the checks on the new
    // editor would prove nothing.
    ASSERT_FALSE (processor.isEditorExpanded());

    editor = std::make_unique<ThudmorAudioProcessorEditor> (processor);
    EXPECT_FALSE (editor->isMeterExpanded());
    // No size is set here: the constructor itself has to choose the collapsed height.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1120, 659));
    EXPECT_FALSE (child (*editor, "clubMeter").isVisible());
    EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), 824);
}

TEST_F (EditorTest, FilterSectionDriveKnobMovesOscLevel)
{
    // Found by what the user sees: the knob named DRIVE inside the filter panel.
    const juce::Rectangle<int> filterSection (264, 56, 280, 418);
    // The label alone may not be unique, so the position has to match too. Both rectangles are in
    // base units, because knob bounds are not scaled.
    KnobWithLabelComponent* drive = nullptr;
    for (auto* c : editor->getChildren())
        if (auto* knob = dynamic_cast<KnobWithLabelComponent*> (c))
            if (knob->getNameLabel().getText() == "DRIVE" && filterSection.contains (knob->getBounds()))
                drive = knob;
    ASSERT_NE (drive, nullptr);

    // Guards against the knob being wired to the wrong parameter: moving it must leave the
    // saturation where it was.
    const float saturationBefore = plain ("saturation_amount");
    // The synchronous notification passes the value on before the call returns, so the parameter
    // can be read on the next line.
    drive->getSlider().setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain ("osc_level"), 0.25f);
    EXPECT_FLOAT_EQ (plain ("saturation_amount"), saturationBefore);
}

TEST_F (EditorTest, KnobsShowTheirParameterAndFormattedValue)
{
    // These changes come from the message thread and show at once, so no messages are pumped
    // before the labels are read.
    setPlain ("filter_cutoff", 1500.0f);
    setPlain ("master_volume", 0.5f);
    setPlain ("filter_env_amount", 0.25f);
    EXPECT_EQ (editor->getKnob ("filter_cutoff")->getValueLabel().getText(), "1.5k");
    EXPECT_EQ (editor->getKnob ("master_volume")->getValueLabel().getText(), "50%");
    EXPECT_EQ (dynamic_cast<juce::Label&> (child (*editor, "envAmountLabel")).getText(), "ENV AMT  25%");
    // Knobs of the first three sections show no value at all.
    EXPECT_FALSE (editor->getKnob ("osc_fold")->getValueLabel().isVisible());
    EXPECT_TRUE (editor->getKnob ("osc_fold")->getValueLabel().getText().isEmpty());
}

TEST_F (EditorTest, ScopeButtonShowsAndHidesAndFollowsTheScopeClosingItself)
{
    auto& button = dynamic_cast<juce::Button&> (child (*editor, "scopeButton"));
    auto& scope = child (*editor, "scope");
    ASSERT_FALSE (scope.isVisible());

    // triggerClick only posts the click, so the effect appears after the pump.
    button.triggerClick();
    pumpMessages();
    EXPECT_TRUE (scope.isVisible());
    EXPECT_TRUE (button.getToggleState());
    // The scope must lie above its own button, or the button would be drawn over the open overlay.
    EXPECT_GT (editor->getIndexOfChildComponent (&scope), editor->getIndexOfChildComponent (&button));

    button.triggerClick();
    pumpMessages();
    EXPECT_FALSE (scope.isVisible());
    EXPECT_FALSE (button.getToggleState());

    button.triggerClick();
    pumpMessages();
    ASSERT_TRUE (scope.isVisible());
    // Closed by its own CLOSE button, not by SCOPE.
    juce::Button* close = nullptr;
    // Only direct children of the scope are looked at, and the button is recognised by its text.
    for (auto* c : scope.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == "CLOSE")
            close = b;
    ASSERT_NE (close, nullptr);
    close->triggerClick();
    pumpMessages();
    EXPECT_FALSE (scope.isVisible());
    // The button has to follow a close it did not cause; otherwise it would stay lit with the
    // scope gone.
    EXPECT_FALSE (button.getToggleState());
}

TEST_F (EditorTest, SubOctaveIsShownInTheKnobName)
{
    const std::pair<float, const char*> cases[] = { { -2.0f, "OCT -2" }, { -1.0f, "OCT -1" }, { 0.0f, "OCT 0" }, { 1.0f, "OCT +1" } };
    auto& name = editor->getKnob ("sub_octave")->getNameLabel();
    EXPECT_EQ (name.getText(), "OCT -1"); // the init patch, at once
    // Each value differs from the one before, starting from the init patch's -1, so every step is
    // a real change. Only positive octaves get a written sign, and zero stands bare.
    for (const auto& [octave, text] : cases)
    {
        setPlain ("sub_octave", octave);
        pumpMessages();
        EXPECT_EQ (name.getText(), text);
    }
}

TEST_F (EditorTest, WobFrequencyFollowsItsModeFromAnyThread)
{
    auto* knob = editor->getKnob ("playground_wob_frq");
    auto& slider = knob->getSlider();
    ASSERT_FALSE (editor->isWobFrequencyInMs());
    EXPECT_EQ (slider.getMaximum(), 5.0);
    EXPECT_EQ (knob->getValueLabel().getText(), "1/8");

    // As a preset or the host would: off the message thread, nobody touching the knob.
    std::thread ([this]
                 { setPlain ("playground_wob_frq_mode", 1.0f); })
        .join();
    // The thread has been joined, so the parameter is already set; what is still waiting is the
    // update of the control on the message thread.
    pumpMessages();
    EXPECT_TRUE (editor->isWobFrequencyInMs());
    EXPECT_EQ (slider.getMinimum(), 10.0);
    EXPECT_EQ (slider.getMaximum(), 200.0);
    EXPECT_EQ (knob->getValueLabel().getText(), "100ms");
    // In this mode the same slider writes the millisecond parameter. The tempo parameter keeps its
    // 1, which is why the text returns to 1/8 after switching back.
    slider.setValue (150.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain ("playground_wob_frq_ms"), 150.0f);
    EXPECT_FLOAT_EQ (plain ("playground_wob_frq"), 1.0f);

    std::thread ([this]
                 { setPlain ("playground_wob_frq_mode", 0.0f); })
        .join();
    pumpMessages();
    EXPECT_FALSE (editor->isWobFrequencyInMs());
    EXPECT_EQ (slider.getMaximum(), 5.0);
    EXPECT_EQ (knob->getValueLabel().getText(), "1/8");
}

TEST_F (EditorTest, UnchangedWobModeKeepsItsAttachment)
{
    // Kept only to compare addresses, never dereferenced: if an update rebuilt the attachment,
    // this pointer would dangle.
    const auto* before = editor->getWobFrequencyAttachment();
    ASSERT_NE (before, nullptr);
    editor->updateWobFrequencyControl();
    editor->updateWobFrequencyControl();
    EXPECT_EQ (editor->getWobFrequencyAttachment(), before);
}

// Counts starts and ends of gestures and ignores the values. It does not register itself: a test
// adds it to a parameter and must remove it before it goes out of scope.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    int begins = 0, ends = 0;
};

TEST_F (EditorTest, ClickingTheWobFrequencyValueSwitchesModeAsOneGestureEach)
{
    GestureCounter gestures;
    parameter ("playground_wob_frq_mode").addListener (&gestures);
    auto& value = editor->getKnob ("playground_wob_frq")->getValueLabel();

    // The label is pressed directly, at its centre in its own coordinates. No messages are pumped
    // before the checks, which proves that the click itself changes the control.
    click (value, value.getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE (editor->isWobFrequencyInMs()); // at once, not after the posted update
    EXPECT_EQ (plain ("playground_wob_frq_mode"), 1.0f);

    click (value, value.getLocalBounds().getCentre().toFloat());
    // Lets the updates posted by both clicks run, so a late one that put back the wrong mode would
    // be noticed.
    pumpMessages();
    EXPECT_FALSE (editor->isWobFrequencyInMs());
    EXPECT_EQ (plain ("playground_wob_frq_mode"), 0.0f);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);

    // Only the left button switches.
    click (value, value.getLocalBounds().getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier);
    // The count is still that of the two left clicks, so the right click opened no gesture.
    EXPECT_EQ (gestures.begins, 2);
    parameter ("playground_wob_frq_mode").removeListener (&gestures);
}

TEST_F (EditorTest, DelayTypeRenamesKnobsAndLoadsValuesOnlyWhenClicked)
{
    auto& selector = child (*editor, "delayTypeSelector");
    auto* time = editor->getKnob ("delay_tempo");
    auto* feedback = editor->getKnob ("delay_feedback");
    const auto segment = [&] (int index)
    {
        // Three segments with 6 units between them.
        const float width = ((float)selector.getWidth() - 12.0f) / 3.0f;
        // The selector is 189 wide, so a segment is (189 - 12) / 3 = 59 wide and the centres lie
        // at x 29.5, 94.5 and 159.5, with y at 11.
        return juce::Point<float> ((float)index * (width + 6.0f) + width * 0.5f, (float)selector.getHeight() * 0.5f);
    };
    // Values other than the ones a click loads, so that any loading would be visible in the
    // comparison.
    setPlain ("delay_tempo", 3.0f);
    setPlain ("delay_feedback", 60.0f);
    setPlain ("delay_amount", 20.0f);
    const auto values = [this]
    { return std::array<float, 3>{ plain ("delay_tempo"), plain ("delay_feedback"), plain ("delay_amount") }; };
    const auto before = values();

    // From the host: names and texts change, values stay.
    setPlain ("delay_type", 2.0f);
    EXPECT_EQ (time->getNameLabel().getText(), "SIZE");
    EXPECT_EQ (feedback->getNameLabel().getText(), "DENSITY");
    // The parameter still holds 3; only its reading changed with the type, from a tempo step to a
    // percentage.
    EXPECT_EQ (time->getValueLabel().getText(), "3%");
    EXPECT_EQ (values(), before);

    // Clicking the selected type loads nothing.
    click (selector, segment (2));
    EXPECT_EQ (values(), before);

    struct Case
    {
        int type;
        const char *timeName, *feedbackName;
        float tempo, feedbackValue;
        const char *timeText, *feedbackText;
    };
    // The order matters: the type is 2 at this point, so 1, 2, 0 makes each click a real change. A
    // click on the current type would load nothing.
    const Case cases[] = {
        { 1, "TIME", "SMEAR", 38.8889f, 25.0f, "65ms", "25%" },
        { 2, "SIZE", "DENSITY", 40.0f, 50.0f, "40%", "50%" },
        { 0, "TIME", "FEEDBACK", 1.0f, 35.0f, "1/8", "35%" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        // Every click brings the amount to 0, so it is raised again first; otherwise the later
        // rounds would pass without any reset.
        setPlain ("delay_amount", 20.0f);
        click (selector, segment (c.type));
        EXPECT_EQ (plain ("delay_type"), (float)c.type);
        EXPECT_EQ (time->getNameLabel().getText(), c.timeName);
        EXPECT_EQ (feedback->getNameLabel().getText(), c.feedbackName);
        EXPECT_NEAR (plain ("delay_tempo"), c.tempo, 1e-4f);
        EXPECT_NEAR (plain ("delay_feedback"), c.feedbackValue, 1e-4f);
        EXPECT_EQ (plain ("delay_amount"), 0.0f);
        EXPECT_EQ (time->getValueLabel().getText(), c.timeText);
        EXPECT_EQ (feedback->getValueLabel().getText(), c.feedbackText);
    }
}

TEST_F (EditorTest, EveryControlHasAnAccessibleTitleAndValue)
{
    int controls = 0;
    // A std::function, because the lambda has to call itself by name while walking down the tree.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        const bool isControl = dynamic_cast<juce::Slider*> (&c) != nullptr || dynamic_cast<juce::Button*> (&c) != nullptr || dynamic_cast<TypeSelectorComponent*> (&c) != nullptr || dynamic_cast<WaveformSelectorComponent*> (&c) != nullptr || dynamic_cast<AdsrEnvEditorComponent*> (&c) != nullptr;
        // Only the control's own visible flag is asked, not whether it is on screen. The CLOSE
        // button therefore counts although the scope around it is hidden.
        if (isControl && c.isVisible())
        {
            ++controls;
            SCOPED_TRACE (c.getComponentID() + " / " + c.getParentComponent()->getComponentID());
            EXPECT_FALSE (c.getTitle().isEmpty());
            EXPECT_TRUE (c.isAccessible());
            // What a slider's accessibility handler reports: the parameter's own text.
            if (auto* slider = dynamic_cast<juce::Slider*> (&c))
                EXPECT_FALSE (slider->getTextFromValue (slider->getValue()).isEmpty());
        }
        // Goes on into the children even when this one is a control or hidden, so nested buttons
        // are reached as well.
        for (auto* inner : c.getChildren())
            visit (*inner);
    };
    visit (*editor);
    // The sum is 65. The exact total catches a control that the walk no longer finds, which the
    // checks inside it could not notice.
    EXPECT_EQ (controls, 43 + 4 + 1 + 3 + 2 + 1 + 1 + 10); // knobs, plain sliders, selectors, envelopes, SCOPE, the scope's CLOSE, the top bar's buttons

    // A knob speaks its parameter's name, not its short label, and the value text it shows.
    EXPECT_EQ (editor->getKnob ("osc_level")->getSlider().getTitle(), "Drive");
    EXPECT_EQ (editor->getKnob ("sub_octave")->getSlider().getTitle(), "Sub Octave");
    // The spoken text may be longer than the label: the cutoff reads "850 Hz" here, while a knob
    // label shortens 1500 to "1.5k".
    for (const auto& [id, shown] : { std::pair{ "filter_cutoff", "850 Hz" }, std::pair{ "delay_tempo", "1/8" }, std::pair{ "playground_wob_frq", "1/8" } })
    {
        auto& slider = editor->getKnob (id)->getSlider();
        EXPECT_EQ (slider.getTextFromValue (slider.getValue()), shown) << id;
    }
    // Both settings change how a knob's value is read, so the spoken text has to switch along with
    // the label.
    setPlain ("delay_type", 1.0f);
    setPlain ("playground_wob_frq_mode", 1.0f);
    pumpMessages();
    for (const auto* id : { "delay_tempo", "playground_wob_frq" })
    {
        auto& knob = *editor->getKnob (id);
        EXPECT_EQ (knob.getSlider().getTextFromValue (knob.getSlider().getValue()), knob.getValueLabel().getText()) << id;
    }
}

TEST_F (EditorTest, UpdatesPostedJustBeforeTheEditorClosesDoNothing)
{
    // The listener posts from the audio thread; the editor may be gone when the post runs.
    std::thread ([this]
                 {
                     setPlain ("sub_octave", 1.0f);
                     setPlain ("playground_wob_frq_mode", 1.0f); })
        .join();
    // The thread has finished and nothing has been pumped, so its updates are still in the queue
    // when the editor is destroyed. Pumping before this line would defeat the test.
    editor.reset();
    pumpMessages();
    // There is no value to compare: reaching this line without a crash is the result.
    SUCCEED();
}
TEST_F (EditorTest, EveryKnobShowsItsValueRightAfterConstructionAtMinDefaultAndMax)
{
    // At its minimum a knob's slider is clamped there before its first value arrives, which then
    // changes nothing: the text must be right all the same.
    enum Position
    {
        minimum,
        standard,
        maximum
    };
    for (const auto position : { minimum, standard, maximum })
    {
        // The wob knob is bound to a different parameter in each mode, so each position is tried
        // in both.
        for (const float wobMode : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "position " << (int)position << ", wob mode " << wobMode);
            for (auto* p : processor.getParameters())
            {
                // Normalised values make one rule fit all parameters: 0 is the minimum and 1 the
                // maximum whatever the real range.
                const auto normalised = position == minimum ? 0.0f : position == maximum ? 1.0f
                                                                                         : p->getDefaultValue();
                p->setValueNotifyingHost (normalised);
            }
            // Has to follow the loop, which has just set the mode parameter along with all the
            // others.
            setPlain ("playground_wob_frq_mode", wobMode);
            // Lets the old editor deal with its posted updates first, so that the new one shows
            // only what its constructor read.
            pumpMessages();

            // The new editor is built while the old one still exists, and the assignment then
            // destroys the old one. For a moment two editors share the processor.
            editor = std::make_unique<ThudmorAudioProcessorEditor> (processor);
            int checked = 0;
            for (const auto& row : childRows)
            {
                // Gives null for rows that are not knobs, such as the selectors and meters, so the
                // whole table can be walked.
                auto* knob = editor->getKnob (row.id);
                if (knob == nullptr || ! knob->isValueShown())
                    continue;
                juce::String id (row.id);
                if (id == "playground_wob_frq" && wobMode > 0.5f)
                    id = "playground_wob_frq_ms";
                // The expected text comes from the parameter's value and not from the slider's, so
                // a slider left at a wrong value fails too.
                const auto shouldShow = knob->getSlider().getTextFromValue (plain (id.toRawUTF8()));
                EXPECT_EQ (knob->getValueLabel().getText(), shouldShow) << id;
                ++checked;
            }
            // The table has 43 knobs, and the 8 of the first three sections show no value, which
            // leaves 35. Without this count a loop that skipped everything would pass.
            EXPECT_EQ (checked, 35);
        }
    }
}

} // namespace

TEST_F (EditorTest, TooltipWindowLivesOnlyWhileThePointerMovesOverTheEditor)
{
    // Its timers poll the pointer many times a second: an editor nobody points at keeps none.
    const auto tooltipChildren = [this]
    {
        // Counts the real child windows, so the editor's own answer is checked against what is
        // actually there.
        int count = 0;
        for (auto* c : editor->getChildren())
            count += dynamic_cast<juce::TooltipWindow*> (c) != nullptr ? 1 : 0;
        return count;
    };
    EXPECT_FALSE (editor->hasTooltipWindow());
    EXPECT_EQ (tooltipChildren(), 0);

    editor->pointerMoved();
    editor->pointerMoved();
    ASSERT_TRUE (editor->hasTooltipWindow());
    EXPECT_EQ (tooltipChildren(), 1) << "one window however often the pointer moves";

    // Read after the moves, so hardly any rest time has passed and the first call must keep the
    // window.
    const auto now = juce::Time::getMillisecondCounter();
    editor->dropRestingTooltipWindow (now);
    EXPECT_TRUE (editor->hasTooltipWindow()) << "the pointer has just moved";
    // The time is an argument, so the rest period is simulated without waiting; 100 ms more puts
    // it clearly past the limit.
    editor->dropRestingTooltipWindow (now + ThudmorAudioProcessorEditor::tooltipRestMs + 100);
    EXPECT_FALSE (editor->hasTooltipWindow());
    EXPECT_EQ (tooltipChildren(), 0);

    editor->pointerMoved();
    EXPECT_TRUE (editor->hasTooltipWindow()) << "back with the next move";
}
