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

// The whole editor, sized for the scale, after the demo line: meters reading, or the scope open.
std::unique_ptr<juce::Component> createPlayingEditor (ThudmorAudioProcessor&, float scale, float& pictureScale);
std::unique_ptr<juce::Component> createEditorWithScope (ThudmorAudioProcessor&, float scale, float& pictureScale);
} // namespace ThudmorSnapshot
