#pragma once

// The editor's widgets laid out on a section panel, bound to the processor's parameters.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ThudmorAudioProcessor;

namespace ThudmorSnapshot
{
std::unique_ptr<juce::Component> createKnobStage (ThudmorAudioProcessor&);
std::unique_ptr<juce::Component> createTooltipStage (ThudmorAudioProcessor&);
std::unique_ptr<juce::Component> createWaveformSelectorStage (ThudmorAudioProcessor&);
std::unique_ptr<juce::Component> createTypeSelectorStage (ThudmorAudioProcessor&);
std::unique_ptr<juce::Component> createEnvelopeStage (ThudmorAudioProcessor&);
} // namespace ThudmorSnapshot
