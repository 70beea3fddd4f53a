/*
 * Builds a rotary knob with a name and an optional value line, and keeps that line in step with
 * the slider. A slider move arrives in sliderValueChanged(), which runs the value through the
 * formatter into the value label; setting a formatter or changing the value's visibility refreshes
 * it the same way. The show and lower flags feed resized(), so their setters lay the knob out
 * again. The value label starts as plain text that lets clicks through and acts as a button while
 * it holds a click handler.
 */
#include "editor/KnobWithLabelComponent.h"

#include "editor/ThudmorEditorStyle.h"

namespace
{
float nameFontHeight (KnobWithLabelComponent::Size size)
{
    switch (size)
    {
        case KnobWithLabelComponent::Size::Large:
            return 13.2f;
        case KnobWithLabelComponent::Size::Medium:
            return 12.6f;
        case KnobWithLabelComponent::Size::Small:
            break;
    }

    // Small leaves the switch by break and lands here, as would a size added later without a case
    // of its own.
    return 12.0f;
}

float valueFontHeight (KnobWithLabelComponent::Size size)
{
    switch (size)
    {
        case KnobWithLabelComponent::Size::Large:
            return 11.5f;
        case KnobWithLabelComponent::Size::Medium:
            return 11.0f;
        case KnobWithLabelComponent::Size::Small:
            break;
    }

    return 10.0f;
}

void setUpLabel (juce::Label& label, float fontHeight, juce::Colour colour)
{
    label.setFont (juce::Font (fontHeight));
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, colour);
    label.setBorderSize ({});
    label.setEditable (false, false, false);
    label.setWantsKeyboardFocus (false);
    // Clicks pass through to whatever lies beneath; setValueClickHandler() turns them on again for
    // the value label.
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

void KnobWithLabelComponent::ClickableLabel::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isLeftButtonDown() && onClick)
        onClick();
}

std::unique_ptr<juce::AccessibilityHandler> KnobWithLabelComponent::ClickableLabel::createAccessibilityHandler()
{
    // Announced by its text, as a label is; a button that presses like a click while it has a handler.
    struct ValueHandler : public juce::AccessibilityHandler
    {
        ValueHandler (ClickableLabel& labelToUse, juce::AccessibilityRole role, juce::AccessibilityActions actions)
            : juce::AccessibilityHandler (labelToUse, role, std::move (actions)),
              label (labelToUse)
        {
        }

        juce::String getTitle() const override { return label.getText(); }

        ClickableLabel& label;
    };

    // The role is fixed when the handler is built, so setValueClickHandler() has to invalidate the
    // old handler whenever onClick changes.
    if (! onClick)
        return std::make_unique<ValueHandler> (*this, juce::AccessibilityRole::staticText, juce::AccessibilityActions());

    auto press = [this]
    {
        // Checked again at press time, as onClick may have been emptied since this action was
        // made.
        if (onClick)
            onClick();
    };

    return std::make_unique<ValueHandler> (*this,
                                           juce::AccessibilityRole::button,
                                           juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                                   std::move (press)));
}

KnobWithLabelComponent::KnobWithLabelComponent (const juce::String& name, Size knobSize)
    : size (knobSize)
{
    setName (name);
    setWantsKeyboardFocus (false);

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // Angles run clockwise from twelve o'clock: 216 to 504 degrees, a sweep of 288 with the gap at
    // the bottom. The final true stops a drag at either end instead of letting it wrap round.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.2f,
                                juce::MathConstants<float>::pi * 2.8f,
                                true);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The host keeps its keys: a knob is set with the mouse only.
    slider.setWantsKeyboardFocus (false);
    slider.setTitle (name);
    slider.addListener (this);
    addAndMakeVisible (slider);

    setUpLabel (nameLabel, nameFontHeight (size), ThudmorEditorStyle::colTextDim);
    nameLabel.setText (name, juce::dontSendNotification);
    addAndMakeVisible (nameLabel);

    setUpLabel (valueLabel, valueFontHeight (size), ThudmorEditorStyle::withAlphaByte (ThudmorEditorStyle::colText, 0xD9));
    addAndMakeVisible (valueLabel);
}

KnobWithLabelComponent::~KnobWithLabelComponent()
{
    slider.removeListener (this);
}

void KnobWithLabelComponent::setValueFormatter (std::function<juce::String (float)> newFormatter)
{
    formatter = std::move (newFormatter);
    updateValueText();
}

void KnobWithLabelComponent::setShowValue (bool shouldShowValue)
{
    showValue = shouldShowValue;
    valueLabel.setVisible (showValue);
    updateValueText(); // the value may have moved while it was hidden
    resized();
}

void KnobWithLabelComponent::setLowerKnobWhenValueHidden (bool shouldLower)
{
    lowerKnobWhenValueHidden = shouldLower;
    resized();
}

void KnobWithLabelComponent::setValueClickHandler (std::function<void()> handler)
{
    valueLabel.onClick = std::move (handler);
    const bool clickable = static_cast<bool> (valueLabel.onClick);
    valueLabel.setInterceptsMouseClicks (clickable, false);
    valueLabel.setMouseCursor (clickable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    valueLabel.invalidateAccessibilityHandler();
}

void KnobWithLabelComponent::setKnobName (const juce::String& newName)
{
    nameLabel.setText (newName, juce::dontSendNotification);
    slider.setTitle (newName);
}

void KnobWithLabelComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // 31 is the name's 15, a gap of 2 and the value's 14; without the value just the name's 15 is
    // kept free. At a height of 84 the slider gets 53 or 69, and a tiny component gives 0 rather
    // than a negative height.
    const int sliderHeight = juce::jmax (h - (showValue ? 31 : 15), 0);
    const int sliderTop = (! showValue && lowerKnobWhenValueHidden) ? 4 : 0;

    slider.setBounds (0, sliderTop, w, sliderHeight);
    // Placed from sliderHeight, not from the slider's bottom edge, so a lowered knob reaches 4
    // units into this row while the name stays put.
    nameLabel.setBounds (0, sliderHeight, w, 15);

    if (showValue)
        valueLabel.setBounds (0, sliderHeight + 17, w, 14);
}

void KnobWithLabelComponent::sliderValueChanged (juce::Slider*)
{
    updateValueText();
}

void KnobWithLabelComponent::updateValueText()
{
    // While the value is hidden or has no formatter the old text stays; the setters of both call
    // here again.
    if (showValue && formatter)
        valueLabel.setText (formatter (static_cast<float> (slider.getValue())), juce::dontSendNotification);
}
