#pragma once

// The whole editor, sized as its window would be at a scale. The window scales from 0.5 to 1.25;
// a picture beyond that range scales the nearest window size.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ThudmorAudioProcessor;

namespace ThudmorSnapshot
{
std::unique_ptr<juce::Component> createExpandedEditor (ThudmorAudioProcessor&, float scale, float& pictureScale);
std::unique_ptr<juce::Component> createCollapsedEditor (ThudmorAudioProcessor&, float scale, float& pictureScale);
} // namespace ThudmorSnapshot
