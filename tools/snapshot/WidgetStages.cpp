/*
 * Builds sized sample panels of the plugin's own widgets, bound to the live parameters where a
 * widget has one. A factory function creates a Stage, hands it child components through add() and
 * returns it as a plain component that owns what was put on it. For rotary sliders, the stage also
 * keeps the look-and-feel and the parameter attachment. The attachments refer to the processor's
 * parameter tree, so a stage must be destroyed before the processor it was made from.
 */
#include "WidgetStages.h"

#include "editor/AdsrEnvEditorComponent.h"
#include "editor/KnobWithLabelComponent.h"
#include "editor/RotaryLookAndFeel.h"
#include "editor/Selectors.h"
#include "editor/ThudmorEditorStyle.h"
#include "editor/TooltipLookAndFeel.h"
#include "processor/PluginProcessor.h"

namespace ThudmorSnapshot
{
namespace
{
namespace Style = ThudmorEditorStyle;
using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

// A section panel to put widgets on, owning them, their look-and-feels and their attachments.
class Stage : public juce::Component
{
public:
    Stage (int width, int height, juce::Colour accentColour)
        : accent (accentColour)
    {
        setSize (width, height);
    }

    // Takes the links apart while both ends still exist. An attachment unregisters from its slider
    // as it dies, so attachments go first. The sliders then drop their look-and-feel pointers,
    // since JUCE expects no component to be using a LookAndFeel when it is deleted. Only after
    // this body do the members themselves go, in reverse order of declaration.
    ~Stage() override
    {
        sliderAttachments.clear();

        for (auto* slider : styledSliders)
            slider->setLookAndFeel (nullptr);
    }

    // Takes ownership but returns the concrete type, so callers can go on configuring the widget.
    // The reference is taken before the pointer is moved and stays valid, because the widget
    // itself never moves on the heap.
    template <typename ComponentType>
    ComponentType& add (std::unique_ptr<ComponentType> child, juce::Rectangle<int> bounds)
    {
        auto& added = *child;
        child->setBounds (bounds);
        addAndMakeVisible (*child);
        children.push_back (std::move (child));
        return added;
    }

    // The returned reference survives later calls: when the vector grows, it moves the pointers,
    // not the objects.
    RotaryLookAndFeel& lookAndFeel (juce::Colour colour)
    {
        lookAndFeels.push_back (std::make_unique<RotaryLookAndFeel> (colour));
        return *lookAndFeels.back();
    }

    // The slider must live as long as the stage, because the destructor calls back into it.
    // Sliders inside children added to the stage meet this.
    void style (juce::Slider& slider, juce::LookAndFeel& lf)
    {
        slider.setLookAndFeel (&lf);
        styledSliders.push_back (&slider);
    }

    // Attaching also gives the slider the parameter's range and current value, so the picture
    // shows the processor's loaded state.
    void attach (juce::AudioProcessorValueTreeState& tree, const juce::String& id, juce::Slider& slider)
    {
        sliderAttachments.push_back (std::make_unique<Attachment> (tree, id, slider));
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Style::colBg);
        const auto panel = getLocalBounds().reduced (6).toFloat();
        g.setColour (Style::colPanel);
        g.fillRoundedRectangle (panel, 8.0f);
        // The accent tint fades out over the top 40 units of the panel, from y = 6 to y = 46.
        g.setGradientFill (juce::ColourGradient (Style::withAlphaByte (accent, 0x12), 0.0f, panel.getY(), juce::Colours::transparentBlack, 0.0f, panel.getY() + 40.0f, false));
        g.fillRoundedRectangle (panel, 8.0f);
        g.setColour (Style::colLine);
        // Inset by half the line width, so the one-unit outline stays inside the panel's edge.
        g.drawRoundedRectangle (panel.reduced (0.5f), 8.0f, 1.0f);
    }

private:
    juce::Colour accent;
    // Declared first, destroyed last: nothing may outlive the look-and-feel it draws with.
    std::vector<std::unique_ptr<RotaryLookAndFeel>> lookAndFeels;
    std::vector<std::unique_ptr<juce::Component>> children;
    // Not owned; these point into components held by children.
    std::vector<juce::Slider*> styledSliders;
    std::vector<std::unique_ptr<Attachment>> sliderAttachments;
};

struct KnobEntry
{
    const char* label;
    const char* parameterID;
    KnobWithLabelComponent::Size size;
    // May be null: the table of knobs without a value leaves it so, and its loop never reads it.
    juce::String (*formatter) (float);
    juce::Rectangle<int> bounds;
};

// A tooltip as the tooltip window shows it, drawn by its look-and-feel at the bounds it asks for.
class TooltipPreview : public juce::Component
{
public:
    TooltipPreview (juce::String tipText, juce::Point<int> pointer, juce::Rectangle<int> parentArea)
        : text (std::move (tipText))
    {
        // The bounds are in the coordinates of parentArea, so the preview must become a child of
        // the component that area came from.
        setBounds (lookAndFeel.getTooltipBounds (text, pointer, parentArea));
    }

    void paint (juce::Graphics& g) override { lookAndFeel.drawTooltip (g, text, getWidth(), getHeight()); }

private:
    TooltipLookAndFeel lookAndFeel;
    juce::String text;
};
} // namespace

std::unique_ptr<juce::Component> createKnobStage (ThudmorAudioProcessor& processor)
{
    auto& tree = processor.getValueTreeState();
    auto stage = std::make_unique<Stage> (500, 250, Style::colFilter);
    auto& filterLook = stage->lookAndFeel (Style::colFilter);
    auto& masterLook = stage->lookAndFeel (Style::colMaster);
    auto& oscLook = stage->lookAndFeel (Style::colOsc);
    auto& slopeLook = stage->lookAndFeel (juce::Colour (0xFF008AA6u));

    using Size = KnobWithLabelComponent::Size;
    const KnobEntry shown[] = {
        { "VOLUME", "master_volume", Size::Large, Style::formatPct, { 24, 20, 84, 117 } },
        { "CUTOFF", "filter_cutoff", Size::Medium, Style::formatHz, { 120, 20, 58, 88 } },
        { "RESO", "filter_reso", Size::Medium, Style::formatPct, { 182, 20, 58, 88 } },
        { "D", "filter_decay", Size::Small, Style::formatMs, { 244, 20, 58, 88 } },
        { "GLIDE", "glide", Size::Medium, Style::formatGlide, { 306, 20, 55, 88 } },
        // The longest names of the editor, in the narrowest knobs.
        { "DANGER W", "danger_width", Size::Medium, Style::formatDangerWidth, { 365, 146, 55, 88 } },
        { "FEEDBACK", "delay_feedback", Size::Medium, Style::formatDelayPercent, { 424, 146, 55, 88 } },
    };

    for (const auto& entry : shown)
    {
        auto& knob = stage->add (std::make_unique<KnobWithLabelComponent> (entry.label, entry.size), entry.bounds);
        // The look follows the size, not the parameter: the Large knob gets the master colour and
        // the others the filter colour, GLIDE and FEEDBACK included.
        stage->style (knob.getSlider(), entry.size == Size::Large ? masterLook : filterLook);
        stage->attach (tree, entry.parameterID, knob.getSlider());
        knob.setValueFormatter (entry.formatter);
    }

    const KnobEntry hidden[] = {
        { "FOLD", "osc_fold", Size::Medium, nullptr, { 120, 146, 55, 84 } },
        { "SKEW", "osc_skew", Size::Medium, nullptr, { 187, 146, 55, 84 } },
        { "TONE", "noise_color", Size::Small, nullptr, { 254, 146, 55, 84 } },
    };

    for (const auto& entry : hidden)
    {
        auto& knob = stage->add (std::make_unique<KnobWithLabelComponent> (entry.label, entry.size), entry.bounds);
        stage->style (knob.getSlider(), oscLook);
        stage->attach (tree, entry.parameterID, knob.getSlider());
        knob.setShowValue (false);
        knob.setLowerKnobWhenValueHidden (true);
    }

    // The small slope knob as the editor sets it up.
    auto& slope = stage->add (std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
                              { 380, 40, 30, 30 });
    // JUCE measures these angles clockwise from the top. 1.2 pi is 216 degrees and 2.8 pi is 504,
    // a sweep of 288 degrees with its middle, 2 pi, pointing straight up. The last argument stops
    // a drag at the ends instead of wrapping round.
    slope.setRotaryParameters (juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    stage->style (slope, slopeLook);
    stage->attach (tree, "filter_decay_slope", slope);

    // Converts to a pointer to the base class. Component's destructor is virtual, so the stage's
    // own teardown still runs.
    return stage;
}

std::unique_ptr<juce::Component> createTooltipStage (ThudmorAudioProcessor&)
{
    auto stage = std::make_unique<Stage> (440, 200, Style::colOsc);
    const auto area = stage->getLocalBounds();
    const auto addTip = [&] (const juce::String& text, juce::Point<int> pointer)
    {
        auto tip = std::make_unique<TooltipPreview> (text, pointer, area);
        // Read before the move empties tip. add() then sets the same bounds again, leaving the
        // tooltip where its look-and-feel placed it.
        const auto bounds = tip->getBounds();
        stage->add (std::move (tip), bounds);
    };

    addTip ("Wob cutoff", { 20, 10 });
    // Near the right edge it flips to the left of the pointer.
    addTip ("Shapes how the filter envelope falls from its peak to the sustain level: "
            "drag up for a slow start, down for a fast one.",
            { 430, 60 });
    return stage;
}

std::unique_ptr<juce::Component> createWaveformSelectorStage (ThudmorAudioProcessor& processor)
{
    auto stage = std::make_unique<Stage> (240, 58, Style::colOsc);
    stage->add (std::make_unique<WaveformSelectorComponent> (processor.getValueTreeState()), { 18, 12, 204, 34 });
    return stage;
}

std::unique_ptr<juce::Component> createTypeSelectorStage (ThudmorAudioProcessor& processor)
{
    auto& tree = processor.getValueTreeState();
    auto stage = std::make_unique<Stage> (240, 112, Style::colDelay);

    struct SelectorEntry
    {
        juce::Colour accent;
        const char* parameterID;
        juce::Rectangle<int> bounds;
    };

    const SelectorEntry selectors[] = {
        { Style::colFilter, "filter_type", { 98, 14, 124, 22 } },
        { Style::colDelay, "delay_type", { 18, 44, 189, 22 } },
        { Style::colReverb, "reverb_type", { 18, 76, 189, 22 } },
    };

    // The texts and the attachment use the same parameter ID, so a selector can't show one
    // parameter's choices while changing another's.
    for (const auto& entry : selectors)
        stage->add (std::make_unique<TypeSelectorComponent> (choiceTextsOf (tree, entry.parameterID), entry.accent), entry.bounds)
            .attachToParameter (tree, entry.parameterID);

    return stage;
}

std::unique_ptr<juce::Component> createEnvelopeStage (ThudmorAudioProcessor& processor)
{
    auto& tree = processor.getValueTreeState();
    auto stage = std::make_unique<Stage> (280, 256, Style::colAmp);
    // The IDs go in as attack, decay, sustain, release, slope. They are all strings, so a swapped
    // pair would still compile. The two editors are 107 high with a gap of 6: 18 to 125, then 131
    // to 238, leaving 18 below.
    stage->add (std::make_unique<AdsrEnvEditorComponent> (tree, "filter_attack", "filter_decay", "filter_sustain", "filter_release", "filter_decay_slope", Style::colFilter),
                { 18, 18, 244, 107 });
    stage->add (std::make_unique<AdsrEnvEditorComponent> (tree, "env_attack", "env_decay", "env_sustain", "env_release", "env_decay_slope", Style::colAmp),
                { 18, 131, 244, 107 });
    return stage;
}
} // namespace ThudmorSnapshot
