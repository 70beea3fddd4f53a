#pragma once

// The three displays on the editor's background, after the demo bass line has played through the
// processor, so they show a real reading and the scope a playing note.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ThudmorAudioProcessor;

namespace ThudmorSnapshot
{
std::unique_ptr<juce::Component> createVuMeterStage (ThudmorAudioProcessor&);
std::unique_ptr<juce::Component> createClubMeterStage (ThudmorAudioProcessor&);
std::unique_ptr<juce::Component> createScopeStage (ThudmorAudioProcessor&);
} // namespace ThudmorSnapshot
