/*
 * Builds and runs the plugin's window. Fixed tables place knobs and panels in unscaled base units,
 * the constructor turns the rows into controls and binds them to the parameter tree, and resized()
 * scales the whole layout to the window's width. Values travel through attachments; the wob
 * frequency mode and the sub octave also have a listener here, which posts their changes to the
 * message thread. One clock moves the meters and the top bar, falling in with the scope's frames
 * while that is open. The knobs share their index with the rows of knobTable, so row order matters
 * to binding, layout and painting alike.
 */
#include "editor/PluginEditor.h"

#include "displays/PixelAreas.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace
{
using Size = KnobWithLabelComponent::Size;
using Formatter = juce::String (*) (float);

// One row per knob. The constructor creates the knobs in row order and later loops pair knobs[i]
// with knobTable[i], so the two must stay the same length and in the same order.
struct KnobEntry
{
    // Text under the knob. It need not be unique: two rows read DRIVE and two read AMOUNT, so
    // lookups go by parameterId instead.
    const char* label;
    // Serves both as the tree's parameter id and as the component id that getKnob() searches for.
    const char* parameterId;
    Size size;
    Formatter formatter; // null: the knob shows no value
    // Position and size in base units, before uiScale is applied.
    int x, y, w, h;
    // Index into the array of looks, which decides the knob's accent colour.
    ThudmorAudioProcessorEditor::Look look;
};

// One painted panel. It is not a component: paintBackground() draws it beneath the controls, and
// nothing ties a control to its section except matching coordinates.
struct SectionEntry
{
    int x, y, w, h;
    juce::Colour accent;
    const char* header; // null for delay and reverb: their type selector sits there
};

namespace Style = ThudmorEditorStyle;
using Look = ThudmorAudioProcessorEditor::Look;

// In the order of Look.
const juce::Colour lookAccents[] = {
    Style::colOsc, Style::colFilter, Style::colFilterDim, Style::colAmp, Style::colAmpDim, Style::colSat, Style::colMaster, Style::colPlayground, Style::colWobCutoff, Style::colDelay, Style::colReverb
};
// Catches a Look added without a colour, or the reverse. It compares the counts only, so two
// colours in the wrong order would still compile.
static_assert (std::size (lookAccents) == static_cast<size_t> (Look::count));

// The row order is used by paintBackground(), which takes the playground panel by its index 7 to
// place the separators. A row inserted before it would move them to another panel.
const SectionEntry sections[] = {
    { 12, 56, 240, 164, Style::colOsc, "01 - OSC" },
    { 12, 232, 240, 115, Style::colOsc, "02 - SUB" },
    { 12, 359, 240, 115, Style::colOsc, "03 - NOISE" },
    { 264, 56, 280, 418, Style::colFilter, "04 - FILTER" },
    { 556, 56, 280, 150, Style::colSat, "05 - SATURATION" },
    { 556, 218, 280, 256, Style::colAmp, "06 - AMP ENV" },
    { 848, 56, 260, 418, Style::colMaster, "10 - MASTER" },
    { 12, 486, 622, 130, Style::colPlayground, "07 - PLAYGROUND" },
    { 646, 486, 225, 130, Style::colDelay, nullptr },
    { 883, 486, 225, 130, Style::colReverb, nullptr },
};

// Every knob of the window, bottom to top in child order.
const KnobEntry knobTable[] = {
    { "FOLD", "osc_fold", Size::Medium, nullptr, 71, 127, 55, 84, Look::osc },
    { "SKEW", "osc_skew", Size::Medium, nullptr, 138, 127, 55, 84, Look::osc },
    { "SUB VOL", "sub_volume", Size::Medium, nullptr, 37, 253, 55, 84, Look::osc },
    { "BODY", "sub_body", Size::Medium, nullptr, 104, 253, 55, 84, Look::osc },
    { "OCT", "sub_octave", Size::Medium, nullptr, 171, 253, 55, 84, Look::osc },
    { "AMT", "noise_level", Size::Small, nullptr, 45, 380, 55, 84, Look::osc },
    { "TONE", "noise_color", Size::Small, nullptr, 104, 380, 55, 84, Look::osc },
    { "DECAY", "noise_decay", Size::Small, nullptr, 163, 380, 55, 84, Look::osc },
    { "CUTOFF", "filter_cutoff", Size::Medium, Style::formatHz, 282, 96, 58, 88, Look::filter },
    { "RESO", "filter_reso", Size::Medium, Style::formatPct, 344, 96, 58, 88, Look::filter },
    { "DRIVE", "osc_level", Size::Medium, Style::formatPct, 406, 96, 58, 88, Look::filter },
    { "WET", "filter_wet", Size::Medium, Style::formatPct, 468, 96, 58, 88, Look::filter },
    { "A", "filter_attack", Size::Small, Style::formatMs, 282, 370, 58, 88, Look::filter },
    { "D", "filter_decay", Size::Small, Style::formatMs, 344, 370, 58, 88, Look::filter },
    { "S", "filter_sustain", Size::Small, Style::formatPct, 406, 370, 58, 88, Look::filter },
    { "R", "filter_release", Size::Small, Style::formatMs, 468, 370, 58, 88, Look::filter },
    { "DRIVE", "saturation_amount", Size::Medium, Style::formatPct, 633, 96, 55, 88, Look::saturation },
    { "SNARL", "saturation_snarl", Size::Medium, Style::formatPct, 704, 96, 55, 88, Look::saturation },
    { "ATTACK", "env_attack", Size::Medium, Style::formatMs, 574, 374, 58, 88, Look::amp },
    { "DECAY", "env_decay", Size::Medium, Style::formatMs, 636, 374, 58, 88, Look::amp },
    { "SUSTAIN", "env_sustain", Size::Medium, Style::formatPct, 698, 374, 58, 88, Look::amp },
    { "RELEASE", "env_release", Size::Medium, Style::formatMs, 760, 374, 58, 88, Look::amp },
    { "VOLUME", "master_volume", Size::Large, Style::formatPct, 936, 132, 84, 117, Look::master },
    { "GLIDE", "glide", Size::Medium, Style::formatGlide, 915, 272, 55, 88, Look::master },
    { "PUNCH", "punch", Size::Medium, Style::formatPct, 986, 272, 55, 88, Look::master },
    { "DANGER W", "danger_width", Size::Medium, Style::formatDangerWidth, 915, 370, 55, 88, Look::master },
    { "WIDTH", "width", Size::Medium, Style::formatDangerWidth, 986, 370, 55, 88, Look::master },
    { "SMEAR", "playground_smear", Size::Medium, Style::formatPlaygroundAmount, 30, 513, 55, 84, Look::playground },
    { "SHUDDER", "playground_shudder", Size::Medium, Style::formatPlaygroundAmount, 89, 513, 55, 84, Look::playground },
    { "DRIFT", "playground_drift", Size::Medium, Style::formatPlaygroundAmount, 148, 513, 55, 84, Look::playground },
    { "PHANTOM", "playground_phantom", Size::Medium, Style::formatPlaygroundAmount, 207, 513, 55, 84, Look::playground },
    { "FOG", "playground_fog", Size::Medium, Style::formatPlaygroundAmount, 266, 513, 55, 84, Look::playground },
    { "KNARZ", "playground_knarz", Size::Medium, Style::formatPlaygroundAmount, 325, 513, 55, 84, Look::playground },
    { "WOB", "playground_wob", Size::Medium, Style::formatPlaygroundAmount, 384, 513, 55, 84, Look::playground },
    { "WOB FRQ", "playground_wob_frq", Size::Medium, Style::formatWobFrequency, 443, 513, 55, 84, Look::playground },
    { "SPEAK", "playground_speak", Size::Medium, Style::formatPlaygroundAmount, 502, 513, 55, 84, Look::playground },
    { "MOUTH", "playground_mouth", Size::Medium, Style::formatMouthChoice, 561, 513, 55, 84, Look::playground },
    { "TIME", "delay_tempo", Size::Medium, Style::formatDelayTempo, 672, 524, 55, 84, Look::delay },
    { "FEEDBACK", "delay_feedback", Size::Medium, Style::formatDelayPercent, 731, 524, 55, 84, Look::delay },
    { "AMOUNT", "delay_amount", Size::Medium, Style::formatPlaygroundAmount, 790, 524, 55, 84, Look::delay },
    { "SPACE", "reverb_space", Size::Medium, Style::formatPlaygroundAmount, 909, 524, 55, 84, Look::reverb },
    { "DAMP", "reverb_damp", Size::Medium, Style::formatPlaygroundAmount, 968, 524, 55, 84, Look::reverb },
    { "AMOUNT", "reverb_amount", Size::Medium, Style::formatPlaygroundAmount, 1027, 524, 55, 84, Look::reverb },
};

// Used to register the listener, to recognise the callback and to read the mode, so the three
// cannot drift apart.
constexpr const char* wobFrequencyModeId = "playground_wob_frq_mode";
constexpr const char* subOctaveId = "sub_octave";

juce::Rectangle<int> boundsOf (const KnobEntry& entry) { return { entry.x, entry.y, entry.w, entry.h }; }
juce::Rectangle<int> boundsOf (const SectionEntry& entry) { return { entry.x, entry.y, entry.w, entry.h }; }

// The name the host shows for a parameter, cut to 64 characters. An unknown id comes back as
// itself, so a title is never empty for lack of a parameter.
juce::String parameterName (juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    if (auto* parameter = tree.getParameter (id))
        return parameter->getName (64);
    return id;
}

// One complete host gesture writing a plain value.
void setPlainValueAsGesture (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float plainValue)
{
    // An id the tree does not know is skipped silently, with no gesture begun.
    if (auto* parameter = tree.getParameter (id))
    {
        parameter->beginChangeGesture();
        // The host side works in 0..1, so the plain value goes through the parameter's own range
        // first. The surrounding begin and end let a host record the write as one touch.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

// Reads the plain value, not the normalised one: the delay type arrives as 0, 1 or 2. The fallback
// is returned for an unknown id.
float rawValue (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float fallback)
{
    if (auto* value = tree.getRawParameterValue (id))
        return value->load();
    return fallback;
}

// Screen readers hear the text the knob shows under itself rather than the parameter's raw number.
void speakShownValue (KnobWithLabelComponent& knob, Formatter formatter)
{
    // The formatter is called without a null check, so callers pass only rows that have one. A
    // slider attachment installs its own text function when it is created, so this has to run
    // after the attachment or it would be overwritten.
    knob.getSlider().textFromValueFunction = [formatter] (double value)
    { return formatter ((float)value); };
}

// Shared setup for the three small knobs that have no label of their own. The range and the
// double-click value hold until an attachment replaces them with the parameter's.
void configureSmallRotary (juce::Slider& slider, double minimum, double maximum, double doubleClickValue, const juce::String& tooltip)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The angles run clockwise from the top, so the sweep is 1.6 pi, or 288 degrees, and its
    // middle is 2 pi, straight up. A slope of 0 in the range -1..1 therefore points upwards. The
    // last argument stops a drag at the ends instead of letting it wrap round.
    slider.setRotaryParameters (1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, true);
    slider.setRange (minimum, maximum);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setDoubleClickReturnValue (true, doubleClickValue);
    slider.setTooltip (tooltip);
}
} // namespace

// In base units, covering y from 623 up to but not including 659. clubMeterBounds starts at 659,
// so the meter opens directly beneath the strip; move the two together.
const juce::Rectangle<int> ThudmorAudioProcessorEditor::meterStripBounds{ 0, 623, 1120, 36 };
const juce::Rectangle<int> ThudmorAudioProcessorEditor::clubMeterBounds{ 12, 659, 1096, 170 };

// The order of the steps matters: looks before the knobs that point at them, knobs before the
// pointers looked up among them, formatters before attachments, and everything before setSize(),
// which runs resized() over all the children.
ThudmorAudioProcessorEditor::ThudmorAudioProcessorEditor (ThudmorAudioProcessor& p)
    : AudioProcessorEditor (p),
      thudmorProcessor (p),
      tree (p.getValueTreeState()),
      filterEnvEditor (tree, "filter_attack", "filter_decay", "filter_sustain", "filter_release", "filter_decay_slope", ThudmorEditorStyle::colFilter),
      ampEnvEditor (tree, "env_attack", "env_decay", "env_sustain", "env_release", "env_decay_slope", ThudmorEditorStyle::colAmp),
      waveformSelector (tree),
      filterTypeSelector (choiceTextsOf (tree, "filter_type"), ThudmorEditorStyle::colFilter),
      delayTypeSelector (choiceTextsOf (tree, "delay_type"), ThudmorEditorStyle::colDelay),
      reverbTypeSelector (choiceTextsOf (tree, "reverb_type"), ThudmorEditorStyle::colReverb)
{
    namespace S = ThudmorEditorStyle;

    // The knobs receive raw pointers to these objects, so they must exist before the knobs and
    // outlive the use made of them; the destructor detaches them.
    for (size_t i = 0; i < looks.size(); ++i)
        looks[i] = std::make_unique<RotaryLookAndFeel> (lookAccents[i]);

    pointerWatch.moved = [this]
    { pointerMoved(); };
    // True includes events of nested children. Without it the pointer would go unnoticed while it
    // is over a knob, and no tooltip window would be created there.
    addMouseListener (&pointerWatch, true);

    // The processor keeps this flag between editors, so a reopened window comes back in the state
    // it was left in. It is read before the window's first size is set below.
    meterExpanded = thudmorProcessor.isEditorExpanded();

    for (const auto& entry : knobTable)
    {
        auto knob = std::make_unique<KnobWithLabelComponent> (entry.label, entry.size);
        // getKnob() finds a knob by this id, so the lookups below depend on it.
        knob->setComponentID (entry.parameterId);
        knob->getSlider().setLookAndFeel (looks[(size_t)entry.look].get());
        // Screen readers get the parameter's full name, because short labels such as A, D or DRIVE
        // do not tell the sections apart.
        knob->getSlider().setTitle (parameterName (tree, entry.parameterId));
        addAndMakeVisible (*knob);
        // Appending in table order is what makes knobs[i] belong to knobTable[i].
        knobs.push_back (std::move (knob));
    }
    // These pointers stay good because the vector owns the knobs through unique_ptr, so the knobs
    // themselves do not move. The lookups are not checked for null later on: the four ids must
    // remain in knobTable.
    octaveKnob = getKnob ("sub_octave");
    wobFrequencyKnob = getKnob ("playground_wob_frq");
    delayTimeKnob = getKnob ("delay_tempo");
    delayFeedbackKnob = getKnob ("delay_feedback");

    envAmountSlider.setComponentID ("envAmountSlider");
    envAmountSlider.setSliderStyle (juce::Slider::LinearBar);
    envAmountSlider.setRange (0.0, 1.0);
    envAmountSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    envAmountSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x18FFFFFF));
    envAmountSlider.setColour (juce::Slider::trackColourId, S::colFilter.withAlpha ((juce::uint8)0x80));
    envAmountSlider.setTitle (parameterName (tree, "filter_env_amount"));
    // Set before the attachment is made, so a value that the attachment brings in already reaches
    // the label.
    envAmountSlider.onValueChange = [this]
    { updateEnvAmountLabel(); };
    addAndMakeVisible (envAmountSlider);

    envAmountLabel.setComponentID ("envAmountLabel");
    envAmountLabel.setFont (juce::Font (9.5f));
    envAmountLabel.setJustificationType (juce::Justification::centred);
    envAmountLabel.setColour (juce::Label::textColourId, S::colText);
    envAmountLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // The label lies exactly over the slider, so it must let clicks and drags through to it.
    envAmountLabel.setInterceptsMouseClicks (false, false);
    envAmountLabel.setAccessible (false); // the slider beneath speaks for it
    addAndMakeVisible (envAmountLabel);

    topBar.setComponentID ("topBar");
    addAndMakeVisible (topBar);

    configureSmallRotary (filterDecaySlopeKnob, -1.0, 1.0, 0.0, "Filter decay slope");
    configureSmallRotary (ampDecaySlopeKnob, -1.0, 1.0, 0.0, "Amp decay slope");
    configureSmallRotary (wobCutoffKnob, 250.0, 8000.0, 5200.0, "Wob cutoff");
    filterDecaySlopeKnob.setLookAndFeel (looks[(size_t)Look::filterSlope].get());
    ampDecaySlopeKnob.setLookAndFeel (looks[(size_t)Look::ampSlope].get());
    wobCutoffKnob.setLookAndFeel (looks[(size_t)Look::wobCutoff].get());

    // Later children lie on top. These are added after the knobs because some overlap them: the
    // filter slope knob spans x 386 to 416 from y 368, across the D knob (344 to 402) and the S
    // knob (from 406). Added earlier, it would be partly covered and lose clicks to them.
    const std::pair<juce::Component*, const char*> upperChildren[] = {
        { &filterEnvEditor, "filterEnvEditor" },
        { &filterDecaySlopeKnob, "filter_decay_slope" },
        { &ampEnvEditor, "ampEnvEditor" },
        { &ampDecaySlopeKnob, "env_decay_slope" },
        { &wobCutoffKnob, "playground_wob_cutoff" },
        { &waveformSelector, "waveformSelector" },
        { &filterTypeSelector, "filterTypeSelector" },
        { &delayTypeSelector, "delayTypeSelector" },
        { &reverbTypeSelector, "reverbTypeSelector" },
        { &vuMeterArea, "vuMeter" },
        { &clubMeterArea, "clubMeter" },
        { &scopeButton, "scopeButton" },
    };
    for (const auto& [child, id] : upperChildren)
    {
        // The id doubles as the parameter id for the three small knobs; for the other children it
        // only names the component.
        child->setComponentID (id);
        addAndMakeVisible (*child);
    }

    filterDecaySlopeKnob.setTitle (parameterName (tree, "filter_decay_slope"));
    ampDecaySlopeKnob.setTitle (parameterName (tree, "env_decay_slope"));
    wobCutoffKnob.setTitle (parameterName (tree, "playground_wob_cutoff"));
    filterEnvEditor.setTitle ("Filter Envelope");
    ampEnvEditor.setTitle ("Amp Envelope");
    waveformSelector.setTitle (parameterName (tree, "osc_waveform"));
    filterTypeSelector.setTitle (parameterName (tree, "filter_type"));
    delayTypeSelector.setTitle (parameterName (tree, "delay_type"));
    reverbTypeSelector.setTitle (parameterName (tree, "reverb_type"));

    // Over everything while shown; it takes every click, and one outside its panel closes it.
    scopeArea.setComponentID ("scope");
    // The scope can close without the button being pressed; this brings the button's state and the
    // covered layer back in step.
    scopeArea.onClose = [this]
    { scopeClosedByItself(); };
    // Added hidden, unlike the others. setScopeShown() makes it visible and brings it to the
    // front.
    addChildComponent (scopeArea);

    scopeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    scopeButton.setColour (juce::TextButton::buttonOnColourId, S::colMaster.withAlpha ((juce::uint8)0x29));
    scopeButton.setColour (juce::TextButton::textColourOffId, S::colTextDim);
    scopeButton.setColour (juce::TextButton::textColourOnId, S::colMaster);
    scopeButton.setTitle ("Scope");
    scopeButton.setTooltip ("Show or hide the output scope");
    // Return and the space bar belong to the host: a click leaves the keyboard alone.
    scopeButton.setWantsKeyboardFocus (false);
    scopeButton.setMouseClickGrabsKeyboardFocus (false);
    // Works from the scope's visibility rather than the button's own toggle state, so the two
    // cannot disagree about what a click means.
    scopeButton.onClick = [this]
    { setScopeShown (! isScopeShown()); };

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& entry = knobTable[i];
        // Rows without a formatter hide the value and let the knob sit lower in the space this
        // frees.
        if (entry.formatter == nullptr)
        {
            knobs[i]->setShowValue (false);
            knobs[i]->setLowerKnobWhenValueHidden (true);
        }
        else
        {
            knobs[i]->setValueFormatter (entry.formatter);
        }
    }

    // The value text acts as the switch between the two wob frequency parameters; the knob itself
    // keeps working as a knob.
    wobFrequencyKnob->setValueClickHandler ([this]
                                            { toggleWobFrequencyMode(); });
    wobFrequencyKnob->getValueLabel().setTooltip ("Click to switch between tempo sync and milliseconds");

    filterTypeSelector.attachToParameter (tree, "filter_type");
    reverbTypeSelector.attachToParameter (tree, "reverb_type");
    // Both handlers are in place before attachToParameter(), so a selection reported from then on
    // is not missed.
    delayTypeSelector.onSelectionChanged = [this] (int index)
    { updateDelayControlLabels (index); };
    delayTypeSelector.onUserSelect = [this] (int index)
    { loadDelayTypeValues (index); };
    delayTypeSelector.attachToParameter (tree, "delay_type");

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    // The wob frequency knob is left out because it serves two parameters in turn;
    // updateWobFrequencyControl() creates whichever attachment the mode calls for.
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobs[i].get() != wobFrequencyKnob)
            sliderAttachments.push_back (std::make_unique<SliderAttachment> (tree, knobTable[i].parameterId, knobs[i]->getSlider()));

    sliderAttachments.push_back (std::make_unique<SliderAttachment> (tree, "filter_env_amount", envAmountSlider));
    sliderAttachments.push_back (std::make_unique<SliderAttachment> (tree, "filter_decay_slope", filterDecaySlopeKnob));
    sliderAttachments.push_back (std::make_unique<SliderAttachment> (tree, "env_decay_slope", ampDecaySlopeKnob));
    sliderAttachments.push_back (std::make_unique<SliderAttachment> (tree, "playground_wob_cutoff", wobCutoffKnob));
    // onValueChange runs only on a change. If the parameter is 0, where the slider already stands,
    // the attachment changes nothing and the label would stay empty without this call.
    updateEnvAmountLabel();
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // The formatters were set before the sliders had their real ranges and values, so the
        // texts are made again now.
        knobs[i]->refreshValueText();
        if (knobTable[i].formatter != nullptr)
            speakShownValue (*knobs[i], knobTable[i].formatter);
    }

    // Registered before the values are read below. A change before the read is seen by it and a
    // later one arrives through parameterChanged(), so none falls between the two.
    tree.addParameterListener (wobFrequencyModeId, this);
    tree.addParameterListener (subOctaveId, this);
    updateSubOctaveLabel (rawValue (tree, subOctaveId, -1.0f));
    // No attachment exists yet, so this first call always binds the knob, whichever mode is set.
    updateWobFrequencyControl();

    // Comes after the loop above, which gave the delay knobs the formatters from the table. Those
    // fit type 0 only; this puts in the ones for the current type.
    updateDelayControlLabels (juce::roundToInt (rawValue (tree, "delay_type", 0.0f)));
    // tickMeters() advances these three together, so their repaints fall into the same frame.
    topBar.useSharedClock();
    vuMeterArea.useSharedClock();
    clubMeterArea.useSharedClock();
    // The other half of meterClockTicked(): while the scope is open that method only marks the
    // meters as due, and the scope's next tick draws them along with its own frame.
    scopeArea.onTick = [this]
    {
        if (metersDue)
            tickMeters();
    };
    meterClock.start (VuMeterComponent::timerIntervalMs);

    // It fills every pixel, so the window need not clear what lies under it first.
    setOpaque (true);
    // Runs resized() at once, so every child and every row of knobTable must have its component by
    // now.
    setSize (baseWidth, getBaseHeight());
    applySizeConstraints();
}

void ThudmorAudioProcessorEditor::meterClockTicked()
{
    // While the scope is open its frames come more often than the meters'; a meter frame of its
    // own between two of them would cost the window a paint more. The meters wait for the next.
    if (scopeArea.isVisible())
        metersDue = true;
    else
        tickMeters();
}

void ThudmorAudioProcessorEditor::tickMeters()
{
    // Cleared first, so one due mark leads to one meter frame however many scope ticks follow.
    metersDue = false;
    vuMeterArea.advance();
    clubMeterArea.advance();
    topBar.timerCallback();
    dropRestingTooltipWindow (juce::Time::getMillisecondCounter());
    // Both dark and silent: a few looks a second find the next sound soon enough.
    const int interval = vuMeterArea.isAtRest() && clubMeterArea.isAtRest() && topBar.isMidiLightDark() ? VuMeterComponent::restIntervalMs : VuMeterComponent::timerIntervalMs;
    // Started again after every frame with the interval just chosen, so sound brings back the full
    // rate at the first frame that finds it.
    meterClock.start (interval);
}

// Advances one frame of everything at once without waiting for a clock. The scope is left alone
// while hidden.
void ThudmorAudioProcessorEditor::tickDisplays()
{
    tickMeters();
    if (scopeArea.isVisible())
        scopeArea.advance();
}

// Stops what could call back into the editor first: the clock, then the parameter listeners.
// Updates already posted hold a SafePointer and do nothing once the editor is gone.
ThudmorAudioProcessorEditor::~ThudmorAudioProcessorEditor()
{
    meterClock.stop();
    tree.removeParameterListener (wobFrequencyModeId, this);
    tree.removeParameterListener (subOctaveId, this);

    removeMouseListener (&pointerWatch);
    // JUCE expects a LookAndFeel to have no users left when it is destroyed. Detaching here, and
    // on the knobs below, makes that hold whatever order the members are destroyed in.
    if (tooltipWindow != nullptr)
        tooltipWindow->setLookAndFeel (nullptr);
    tooltipWindow.reset();
    for (auto& knob : knobs)
        knob->getSlider().setLookAndFeel (nullptr);
    filterDecaySlopeKnob.setLookAndFeel (nullptr);
    ampDecaySlopeKnob.setLookAndFeel (nullptr);
    wobCutoffKnob.setLookAndFeel (nullptr);
}

// Returns null for an id that has no knob. The search is linear, which is why the constructor
// keeps the knobs it needs often as pointers.
KnobWithLabelComponent* ThudmorAudioProcessorEditor::getKnob (const juce::String& parameterId) const
{
    // One knob stands for both wob frequency parameters, so the millisecond id leads to the knob
    // created under the sync id. The reference keeps the temporary string alive until the method
    // returns.
    const auto& id = parameterId == "playground_wob_frq_ms" ? juce::String ("playground_wob_frq") : parameterId;
    for (auto& knob : knobs)
        if (knob->getComponentID() == id)
            return knob.get();
    return nullptr;
}

//==============================================================================
void ThudmorAudioProcessorEditor::applySizeConstraints()
{
    const int h = getBaseHeight();
    // The ratio first: setting the limits fits the current size to the ratio already there.
    if (auto* boundsConstrainer = getConstrainer())
        boundsConstrainer->setFixedAspectRatio ((double)baseWidth / (double)h);
    // 560 and 1400 are 0.5 and 1.25 times 1120, the same factors resized() limits the scale to.
    // Change both together, or the window could grow past what its content fills.
    setResizeLimits (560, juce::roundToInt (h * 0.5), 1400, juce::roundToInt (h * 1.25));
    // Limits alone make the window resizable again; a dialog over the editor keeps it fixed.
    setResizable (! dialogOpen, ! dialogOpen);
}

void ThudmorAudioProcessorEditor::modalDialogChanged (bool dialogIsOpen)
{
    // Remembered rather than applied directly, because applySizeConstraints() also runs when the
    // meter is toggled and must not make the window resizable under an open dialog.
    dialogOpen = dialogIsOpen;
    applySizeConstraints();
}

void ThudmorAudioProcessorEditor::layOutChild (juce::Component& child, juce::Rectangle<int> baseBounds)
{
    child.setBounds (baseBounds);
    child.setTransform (juce::AffineTransform::scale (uiScale));
}

void ThudmorAudioProcessorEditor::resized()
{
    // Taken from the width alone; the fixed aspect ratio makes the height follow. The lower limit
    // also keeps isInMeterStrip() from dividing by zero while the window has no width.
    uiScale = juce::jlimit (0.5f, 1.25f, (float)getWidth() / (float)baseWidth);

    for (size_t i = 0; i < knobs.size(); ++i)
        layOutChild (*knobs[i], boundsOf (knobTable[i]));

    layOutChild (envAmountSlider, { 446, 213, 80, 18 });
    layOutChild (envAmountLabel, { 446, 213, 80, 18 });
    layOutChild (topBar, { 0, 0, 1120, 44 });
    layOutChild (filterEnvEditor, { 282, 236, 244, 107 });
    layOutChild (filterDecaySlopeKnob, { 386, 368, 30, 30 });
    layOutChild (ampEnvEditor, { 574, 257, 244, 107 });
    layOutChild (ampDecaySlopeKnob, { 678, 372, 30, 30 });
    layOutChild (wobCutoffKnob, { 423, 511, 30, 30 });
    layOutChild (waveformSelector, { 30, 96, 204, 34 });
    layOutChild (filterTypeSelector, { 402, 61, 124, 22 });
    layOutChild (delayTypeSelector, { 664, 494, 189, 22 });
    layOutChild (reverbTypeSelector, { 901, 494, 189, 22 });
    layOutChild (vuMeterArea, { 866, 96, 160, 30 });
    layOutChild (scopeButton, { 1032, 96, 58, 30 });
    layOutChild (clubMeterArea, clubMeterBounds);
    clubMeterArea.setVisible (meterExpanded);
    scopeArea.setScaledBounds (baseWidth, getBaseHeight(), uiScale);
    // Anything stored of the old layout no longer matches the new positions or scale.
    coveredLayer.invalidateAll();
}

bool ThudmorAudioProcessorEditor::isInMeterStrip (juce::Point<float> position) const
{
    // Turns window pixels back into base units. At scale 0.5 a click at y 315 becomes 630, which
    // lies within the strip's 623 to 658.
    const juce::Point<int> base (juce::roundToInt (position.x / uiScale), juce::roundToInt (position.y / uiScale));
    return meterStripBounds.contains (base);
}

void ThudmorAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    if (isInMeterStrip (event.position))
        toggleMeterExpanded();
}

// The strip is the only control painted by the editor itself; show that it can be clicked.
void ThudmorAudioProcessorEditor::mouseMove (const juce::MouseEvent& event)
{
    setMeterStripHovered (isInMeterStrip (event.position));
}

void ThudmorAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    setMeterStripHovered (false);
}

void ThudmorAudioProcessorEditor::setMeterStripHovered (bool hovered)
{
    // Mouse moves arrive in quick succession; only a real change of state may cost a repaint.
    if (hovered == meterStripHovered)
        return;
    meterStripHovered = hovered;
    setMouseCursor (hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // The scaled strip may end between pixels, so the area is rounded outwards to take in its
    // edges.
    const auto area = meterStripBounds.toFloat().transformedBy (juce::AffineTransform::scale (uiScale)).getSmallestIntegerContainer();
    // With the scope open, paint() may answer from the covered layer. Without this the strip's old
    // colours would be drawn again.
    coveredLayer.invalidate (area);
    repaint (area);
}

void ThudmorAudioProcessorEditor::toggleMeterExpanded()
{
    // The new size comes before the new limits: limits applied to the old size would squeeze
    // the window once on the way (the host would see two resizes) and change the user's scale.
    const float scale = uiScale;
    // Flipped before getBaseHeight() is asked, so the size below is that of the new state.
    meterExpanded = ! meterExpanded;
    thudmorProcessor.setEditorExpanded (meterExpanded);
    // Uses the copy of the scale, because setSize() runs resized(), which works out uiScale anew
    // in the middle of this method.
    setSize (juce::roundToInt (scale * (float)baseWidth), juce::roundToInt (scale * (float)getBaseHeight()));
    applySizeConstraints();
    // resized() does this too, but JUCE calls it only when the size really changes. Repeating it
    // here covers the case where it does not.
    clubMeterArea.setVisible (meterExpanded);
    if (meterExpanded)
        layOutChild (clubMeterArea, clubMeterBounds);
    repaint();
}

//==============================================================================
void ThudmorAudioProcessorEditor::setScopeShown (bool shouldBeShown)
{
    scopeArea.setVisible (shouldBeShown);
    if (shouldBeShown)
    {
        // False leaves the keyboard focus where it is, in keeping with the button, which does not
        // take it either.
        scopeArea.toFront (false);
        coveredLayer.start();
    }
    else
    {
        coveredLayer.stop();
    }
    // A notification would run the button's onClick, which toggles the scope and would come
    // straight back here.
    scopeButton.setToggleState (shouldBeShown, juce::dontSendNotification);
}

void ThudmorAudioProcessorEditor::pointerMoved()
{
    // Noted on every move, even when the window exists, since dropRestingTooltipWindow() measures
    // the rest period from the last one.
    lastPointerMoveMs = juce::Time::getMillisecondCounter();
    if (tooltipWindow != nullptr)
        return;
    // Created on the first move only, so a window nobody points at carries no tooltip window. Tips
    // appear after 600 ms.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 600);
    tooltipWindow->setLookAndFeel (&tooltipLook);
}

void ThudmorAudioProcessorEditor::dropRestingTooltipWindow (juce::uint32 nowMs)
{
    // A tip still on show keeps its window. The subtraction is unsigned and so survives the
    // counter's wrap: a last move 5 ms before it and a present time of 5 give 10, not a huge
    // number.
    if (tooltipWindow != nullptr && ! tooltipWindow->isVisible() && nowMs - lastPointerMoveMs > tooltipRestMs)
    {
        tooltipWindow->setLookAndFeel (nullptr);
        tooltipWindow.reset();
    }
}

bool ThudmorAudioProcessorEditor::isScopeShown() const
{
    return scopeArea.isVisible();
}

void ThudmorAudioProcessorEditor::scopeClosedByItself()
{
    setScopeShown (false);
}

//==============================================================================
void ThudmorAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Any thread, the audio thread included: only post, never touch a component here.
    if (parameterID == wobFrequencyModeId)
    {
        // The SafePointer turns null if the editor is deleted before the message runs. The mode is
        // not passed on: the update reads the current one, so several quick changes all end in the
        // latest state.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ThudmorAudioProcessorEditor> (this)]
                                         {
                                             if (safe != nullptr)
                                                 safe->updateWobFrequencyControl(); });
    }
    else if (parameterID == subOctaveId)
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ThudmorAudioProcessorEditor> (this), newValue]
                                         {
                                             if (safe != nullptr)
                                                 safe->updateSubOctaveLabel (newValue); });
    }
}

// The OCT knob has no formatter and shows no value, so its name carries the number: 1 gives "OCT
// +1", 0 gives "OCT 0" and -1 gives "OCT -1".
void ThudmorAudioProcessorEditor::updateSubOctaveLabel (float octave)
{
    const int n = juce::roundToInt (octave);
    const auto text = "OCT " + (n >= 1 ? "+" + juce::String (n) : juce::String (n));
    octaveKnob->getNameLabel().setText (text, juce::dontSendNotification);
}

void ThudmorAudioProcessorEditor::updateWobFrequencyControl()
{
    const bool ms = rawValue (tree, wobFrequencyModeId, 0.0f) >= 0.5f;
    // Nothing to do if the right attachment is already there. The second test matters on the first
    // call, when the flag may agree with the mode although nothing is bound yet.
    if (ms == wobUsesMs && (ms ? wobMsAttachment : wobSyncAttachment) != nullptr)
        return;

    // Both go before a new one is made. Two attachments on one slider would each pass its value to
    // their own parameter, so changing mode would overwrite the other setting.
    wobSyncAttachment.reset();
    wobMsAttachment.reset();
    wobUsesMs = ms;

    auto& slider = wobFrequencyKnob->getSlider();
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    if (ms)
    {
        // The formatter goes in before the attachment, so a value change the attachment causes is
        // already shown in the new unit. The spoken text has to wait until after it, as the
        // attachment sets its own.
        wobFrequencyKnob->setValueFormatter (ThudmorEditorStyle::formatWobFrequencyMs);
        wobMsAttachment = std::make_unique<SliderAttachment> (tree, "playground_wob_frq_ms", slider);
        speakShownValue (*wobFrequencyKnob, ThudmorEditorStyle::formatWobFrequencyMs);
    }
    else
    {
        wobFrequencyKnob->setValueFormatter (ThudmorEditorStyle::formatWobFrequency);
        wobSyncAttachment = std::make_unique<SliderAttachment> (tree, "playground_wob_frq", slider);
        speakShownValue (*wobFrequencyKnob, ThudmorEditorStyle::formatWobFrequency);
    }
    slider.setTitle (parameterName (tree, ms ? "playground_wob_frq_ms" : "playground_wob_frq"));
    wobFrequencyKnob->refreshValueText();
}

void ThudmorAudioProcessorEditor::toggleWobFrequencyMode()
{
    auto* parameter = tree.getParameter (wobFrequencyModeId);
    // Without the parameter the mode counts as sync, and the gesture below then finds nothing to
    // write.
    const bool wasMs = rawValue (tree, wobFrequencyModeId, 0.0f) >= 0.5f && parameter != nullptr;
    setPlainValueAsGesture (tree, wobFrequencyModeId, wasMs ? 0.0f : 1.0f);
    // Updates at once instead of waiting for the posted call. That call still comes, finds the
    // mode already bound and returns early.
    updateWobFrequencyControl();
}

// The delay keeps the same two parameters for every type, but they mean different things, so names
// and formatters change while the attachments stay. Any type other than 1 or 2 gets the names and
// formatter of type 0.
void ThudmorAudioProcessorEditor::updateDelayControlLabels (int type)
{
    using namespace ThudmorEditorStyle;
    const char* timeName = "TIME";
    const char* feedbackName = "FEEDBACK";
    Formatter timeFormatter = formatDelayTempo;

    if (type == 1)
    {
        feedbackName = "SMEAR";
        timeFormatter = formatDelaySlapTime;
    }
    else if (type == 2)
    {
        timeName = "SIZE";
        feedbackName = "DENSITY";
        timeFormatter = formatDelayPercent;
    }

    // Only the visible label changes here; the slider keeps the title it was given from the
    // parameter.
    delayTimeKnob->getNameLabel().setText (timeName, juce::dontSendNotification);
    delayTimeKnob->setValueFormatter (timeFormatter);
    speakShownValue (*delayTimeKnob, timeFormatter);
    delayFeedbackKnob->getNameLabel().setText (feedbackName, juce::dontSendNotification);
    delayFeedbackKnob->setValueFormatter (formatDelayPercent);
    speakShownValue (*delayFeedbackKnob, formatDelayPercent);
}

void ThudmorAudioProcessorEditor::loadDelayTypeValues (int type)
{
    // Plain values in the units of the parameters, one row per delay type;
    // setPlainValueAsGesture() converts them.
    struct Values
    {
        float tempo, feedback, amount;
    };
    // Slap's time is the value that reads "65ms".
    static const Values values[] = { { 1.0f, 35.0f, 0.0f }, { 38.8889f, 25.0f, 0.0f }, { 40.0f, 50.0f, 0.0f } };
    // Guards the array below, which has exactly the rows 0 to 2.
    if (type < 0 || type > 2)
        return;

    const auto& v = values[type];
    // Three separate gestures, one per parameter. The amount is 0 in every row, so loading a
    // type's values also turns the amount down.
    setPlainValueAsGesture (tree, "delay_tempo", v.tempo);
    setPlainValueAsGesture (tree, "delay_feedback", v.feedback);
    setPlainValueAsGesture (tree, "delay_amount", v.amount);
}

void ThudmorAudioProcessorEditor::updateEnvAmountLabel()
{
    // The slider runs from 0 to 1, so 0.456 reads as 46%.
    envAmountLabel.setText ("ENV AMT  " + juce::String (juce::roundToInt (envAmountSlider.getValue() * 100.0)) + "%", juce::dontSendNotification);
}

//==============================================================================
void ThudmorAudioProcessorEditor::paintPanel (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour accent)
{
    const auto area = r.toFloat();
    g.setColour (ThudmorEditorStyle::colPanel);
    g.fillRoundedRectangle (area, 8.0f);

    {
        // The wash is transparent below its 40 units; filling only those halves the paint cost.
        const juce::Graphics::ScopedSaveState state (g);
        // 41 rows rather than 40 take in the gradient's last step. The saved state restores the
        // clip, as the outline below must reach the full height.
        g.reduceClipRegion (r.withHeight (std::min (r.getHeight(), 41)));
        g.setGradientFill (juce::ColourGradient (accent.withAlpha ((juce::uint8)0x12), 0.0f, (float)r.getY(), juce::Colours::transparentBlack, 0.0f, (float)r.getY() + 40.0f, false));
        g.fillRoundedRectangle (area, 8.0f);
    }

    g.setColour (ThudmorEditorStyle::colLine);
    g.drawRoundedRectangle ((float)r.getX() + 0.5f, (float)r.getY() + 0.5f, (float)std::max (r.getWidth() - 1, 0), (float)std::max (r.getHeight() - 1, 0), 8.0f, 1.0f);
}

void ThudmorAudioProcessorEditor::paintSectionHeader (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& title, juce::Colour accent)
{
    // Centres the 6 unit dot on the row: with y 64 and height 16 it starts at 69. The faint disc
    // drawn after it is 10 units wide and starts 2 further out, so both share a centre.
    const int dotY = r.getY() + r.getHeight() / 2 - 3;
    g.setColour (accent);
    g.fillEllipse ((float)r.getX(), (float)dotY, 6.0f, 6.0f);
    g.setColour (accent.withAlpha ((juce::uint8)0x40));
    g.fillEllipse ((float)r.getX() - 2.0f, (float)dotY - 2.0f, 10.0f, 10.0f);

    g.setColour (ThudmorEditorStyle::colTextDim);
    g.setFont (juce::Font (9.5f));
    g.drawText (title, juce::Rectangle<int> (r.getX() + 14, r.getY(), r.getWidth() - 14, r.getHeight()), juce::Justification::centredLeft, true);
}

void ThudmorAudioProcessorEditor::paint (juce::Graphics& g)
{
    // When this returns true the covered layer has already drawn the area, and painting the panels
    // again would be wasted.
    if (coveredLayer.paintCovered (g))
        return;

    // The framework leaves out the window's paint beneath opaque children only where they are
    // not scaled; at other scales the panels were drawn beneath the level meter every frame.
    // Only pixels a child covers whole are left out, so its edges are drawn as before.
    for (auto* child : getChildren())
    {
        if (! child->isVisible() || ! child->isOpaque() || ! child->isTransformed())
            continue;
        // getBounds() gives the base rectangle without the transform, so the scale is applied by
        // hand. At 0.75 a child at clubMeterBounds covers y 494.25 to 621.75, of which only rows
        // 495 to 620 are whole and may be left out.
        const auto covered = child->getBounds().toFloat().transformedBy (child->getTransform());
        g.excludeClipRegion (wholePixelsWithin (covered));
    }

    // The panels change only with the size and the meter strip, while a meter or the light
    // repaints every frame. Scaled, a panel costs much more to paint beneath a small area than
    // to copy from a picture of the panels; at scale 1 painting it is cheaper than the copy. On
    // a display that scales the window's units the copy would be resampled: it paints itself.
    if (juce::approximatelyEqual (uiScale, 1.0f) || g.getInternalContext().getPhysicalPixelScaleFactor() != 1.0f)
    {
        // The picture is not used on this path, so its memory is given back.
        background = {};
        paintBackground (g);
        return;
    }
    // Holds every changing value that paintBackground() reads. A new one used there has to be
    // added here, or the old picture would go on being shown.
    const auto key = std::make_tuple (getWidth(), getHeight(), uiScale, meterStripHovered, meterExpanded);
    if (background.isNull() || key != backgroundKey)
    {
        // Released before the new one is made, so two full-size pictures never exist at once. It
        // also leaves no stale picture behind if the size is empty.
        background = {};
        if (getWidth() <= 0 || getHeight() <= 0)
            return;
        // Neither cleared nor given an alpha channel, because paintBackground() starts by filling
        // all of it.
        background = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false);
        juce::Graphics whole (background);
        paintBackground (whole);
        backgroundKey = key;
    }
    CoveredLayerCache::drawImageInClip (g, background);
}

// Draws into the window or into the stored picture alike. On a new picture the clip is the whole
// image, so every section is drawn; in the window only those the clip touches.
void ThudmorAudioProcessorEditor::paintBackground (juce::Graphics& g) const
{
    namespace S = ThudmorEditorStyle;
    g.fillAll (S::colBg);

    // A meter or a knob repaints only its own area; the panels elsewhere are not drawn for it.
    // The clip may be several small areas far apart (a meter, the MIDI light): each is asked.
    // Once the context is scaled the framework answers with the bounding box of them all, so
    // the areas are asked here, in the window's pixels, before the scale.
    const auto scale = juce::AffineTransform::scale (uiScale);
    // Rounded outwards and widened by a pixel, so softened edges count too. At scale 0.5 the first
    // panel, 12, 56, 240, 164, is tested as 5, 27, 122, 84.
    const auto shows = [&g, &scale] (juce::Rectangle<int> area)
    { return g.clipRegionIntersects (area.toFloat().transformedBy (scale).getSmallestIntegerContainer().expanded (1)); };
    std::array<bool, std::size (sections)> sectionShows{};
    for (size_t i = 0; i < sectionShows.size(); ++i)
        sectionShows[i] = shows (boundsOf (sections[i]));
    const bool stripShows = shows (meterStripBounds);
    g.addTransform (scale);

    for (size_t i = 0; i < sectionShows.size(); ++i)
        if (sectionShows[i])
            paintPanel (g, boundsOf (sections[i]), sections[i].accent);

    for (size_t i = 0; i < sectionShows.size(); ++i)
    {
        const auto& section = sections[i];
        if (section.header == nullptr || ! sectionShows[i])
            continue;
        // Insets the header by 18 units at each side and 8 from the top. For the first panel this
        // gives 30, 64, 204, 16; a panel lower than 32 units gets a shorter strip, never a
        // negative one.
        const juce::Rectangle<int> strip (section.x + 18, section.y + 8, std::max (section.w - 36, 0), std::max (std::min (section.h, 32) - 16, 0));
        paintSectionHeader (g, strip, section.header, section.accent);
    }

    // Separators between the texture effects, the wob group and the speak group.
    {
        // This block picks its section and knobs by index: 32 to 35 are KNARZ, WOB, WOB FRQ and
        // SPEAK. Rows added or moved before them in either table mean changing these numbers.
        const auto& playgroundSection = sections[7];
        const int top = playgroundSection.y + 36;
        const int bottom = playgroundSection.y + playgroundSection.h - 12;
        if (top < bottom)
        {
            const auto knarz = boundsOf (knobTable[32]);
            const auto wob = boundsOf (knobTable[33]);
            const auto wobFrequency = boundsOf (knobTable[34]);
            const auto speak = boundsOf (knobTable[35]);
            g.setColour (S::colPlayground.withAlpha ((juce::uint8)0x59));
            // Each line stands midway between two neighbours: KNARZ ends at 380 and WOB starts at
            // 384, giving 382, and the second falls at 500. Both run from y 522 to 604.
            for (const int x : { (knarz.getRight() + wob.getX()) / 2, (wobFrequency.getRight() + speak.getX()) / 2 })
                g.fillRect (x, top, 1, bottom - top);
        }
    }

    // The strip that expands and collapses the club translation meter.
    const auto strip = meterStripBounds;
    // Returns from the whole method, so the strip has to remain the last thing drawn.
    if (! stripShows)
        return;
    g.setColour (S::colPanel2);
    g.fillRect (strip);
    g.setColour (S::colLine);
    g.fillRect (strip.getX(), strip.getY(), strip.getWidth(), 1);

    const int centreY = strip.getY() + strip.getHeight() / 2;
    g.setColour (S::colFilter);
    g.fillEllipse ((float)strip.getX() + 20.0f, (float)centreY - 3.0f, 6.0f, 6.0f);
    g.setColour (S::colFilter.withAlpha ((juce::uint8)0x33));
    g.fillEllipse ((float)strip.getX() + 18.0f, (float)centreY - 5.0f, 10.0f, 10.0f);

    g.setColour (meterStripHovered ? S::colText : S::colTextDim);
    g.setFont (juce::Font (12.0f));
    g.drawText ("CLUB TRANSLATION METER", juce::Rectangle<int> (strip.getX() + 34, strip.getY(), 220, strip.getHeight()), juce::Justification::centredLeft, false);

    // Divides the right end of the strip, working inwards. With a width of 1120, a is 160, c is
    // 116 and d is 20: the word fills x 960 to 1056 and is set against its right edge, the arrow
    // takes 1056 to 1076, and 44 units stay free.
    const int a = std::min (strip.getWidth(), 160);
    const int c = std::max (a, 44) - 44;
    const int d = std::min (c, 20);
    g.setColour (meterStripHovered ? S::colTextDim : S::colTextMute);
    g.drawText (meterExpanded ? "COLLAPSE" : "EXPAND", juce::Rectangle<int> (strip.getRight() - a, strip.getY(), c - d, strip.getHeight()), juce::Justification::centredRight, false);
    g.setFont (juce::Font (14.0f));
    g.drawText (meterExpanded ? "v" : "^", juce::Rectangle<int> (strip.getRight() - a + c - d, strip.getY(), d, strip.getHeight()), juce::Justification::centred, false);
}
