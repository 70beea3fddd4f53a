#pragma once

// The whole editor, sized as its window would be at a scale.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ThudmorAudioProcessor;

namespace ThudmorSnapshot
{
std::unique_ptr<juce::Component> createExpandedEditor (ThudmorAudioProcessor&, float scale);
std::unique_ptr<juce::Component> createCollapsedEditor (ThudmorAudioProcessor&, float scale);
} // namespace ThudmorSnapshot
