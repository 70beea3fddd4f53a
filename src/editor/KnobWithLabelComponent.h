#pragma once

// A rotary slider with its name under it and, optionally, its formatted value under the name.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KnobWithLabelComponent : public juce::Component,
                               private juce::Slider::Listener
{
public:
    enum class Size
    {
        Large = 0,
        Medium = 1,
        Small = 2
    };

    // A label that reports left clicks, for values that open something when clicked.
    class ClickableLabel : public juce::Label
    {
    public:
        std::function<void()> onClick;

        void mouseDown (const juce::MouseEvent& event) override;
        // A button for screen readers while it has a handler, plain text otherwise.
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    };

    KnobWithLabelComponent (const juce::String& name, Size size);
    ~KnobWithLabelComponent() override;

    // Shows formatter (value) under the name from now on; takes effect at once.
    void setValueFormatter (std::function<juce::String (float)> newFormatter);
    // Shows the slider's value again. An attachment that binds the slider clamps its value into
    // the new range without telling anyone, and a first value equal to the clamped one changes
    // nothing: call this once the slider is bound.
    void refreshValueText() { updateValueText(); }

    void setShowValue (bool shouldShowValue);
    bool isValueShown() const noexcept { return showValue; }

    // With the value hidden, moves the knob 4 units down so it sits centred over its name.
    void setLowerKnobWhenValueHidden (bool shouldLower);
    bool isKnobLoweredWhenValueHidden() const noexcept { return lowerKnobWhenValueHidden; }

    // An empty handler makes the value label ignore clicks again.
    void setValueClickHandler (std::function<void()> handler);

    // Changes the name under the knob and the title screen readers announce for it.
    void setKnobName (const juce::String& newName);

    Size getSize() const noexcept { return size; }
    juce::Slider& getSlider() noexcept { return slider; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    ClickableLabel& getValueLabel() noexcept { return valueLabel; }

    void resized() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void updateValueText();

    const Size size;
    juce::Slider slider;
    juce::Label nameLabel;
    ClickableLabel valueLabel;
    std::function<juce::String (float)> formatter;
    bool showValue = true;
    bool lowerKnobWhenValueHidden = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobWithLabelComponent)
};
