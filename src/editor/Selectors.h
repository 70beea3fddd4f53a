#pragma once

// Controls bound straight to choice parameters: the oscillator's four waveform icons and a row
// of text segments for the filter, delay and reverb types.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// Four icons for `osc_waveform`; their curves also show the current skew and fold.
class WaveformSelectorComponent : public juce::Component
{
public:
    explicit WaveformSelectorComponent (juce::AudioProcessorValueTreeState& tree);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;

    void drawWaveIcon (juce::Graphics& g, juce::Rectangle<float> r, int index, bool isSelected) const;
    // Icon curve of waveform `index` at `phase` (0..1) for the current skew and fold, in -1..1.
    float getIconSample (int index, float phase) const;

    int getSelectedWaveform() const noexcept { return selected; }
    juce::Rectangle<float> getIconBounds (int index) const { return iconBounds[static_cast<size_t> (index)]; }
    // The icon under a point (left and top edges inclusive), or -1.
    int getIconAt (juce::Point<float> position) const;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::AudioProcessorValueTreeState& parameters;
    juce::ParameterAttachment waveformAttachment, skewAttachment, foldAttachment;
    int selected = 0;
    float skew = 0.0f;
    float fold = 0.0f;
    std::array<juce::Rectangle<float>, 4> iconBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformSelectorComponent)
};

// The texts the parameter layout gives a choice parameter, for a selector's segments; empty for
// any other parameter.
juce::StringArray choiceTextsOf (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID);

// A row of text segments, one per choice, with the selected one filled in the accent colour.
class TypeSelectorComponent : public juce::Component
{
public:
    TypeSelectorComponent (juce::StringArray choices, juce::Colour accent);

    // Replaces any earlier attachment; the selection follows the parameter from now on.
    void attachToParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID);

    // Whenever the parameter sets the selection (also at attachment and on a click).
    std::function<void (int)> onSelectionChanged;
    // After a click changed the selection.
    std::function<void (int)> onUserSelect;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;

    int getSelectedIndex() const noexcept { return selected; }
    const juce::StringArray& getChoices() const noexcept { return choices; }
    juce::Colour getAccentColour() const noexcept { return accentColour; }
    juce::Rectangle<float> getSegmentBounds (int index) const { return segmentBounds[static_cast<size_t> (index)]; }
    // The segment under a point (left and top edges inclusive), or -1.
    int getSegmentAt (juce::Point<float> position) const;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void selectFromParameter (float value);

    juce::StringArray choices;
    juce::Colour accentColour;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    int selected = 0;
    std::vector<juce::Rectangle<float>> segmentBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypeSelectorComponent)
};
