#pragma once

// The top bar on its own, the editor with one of its dialogs open, and the preset menu's look.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ThudmorAudioProcessor;

namespace ThudmorSnapshot
{
std::unique_ptr<juce::Component> createTopBarStage (ThudmorAudioProcessor&);
std::unique_ptr<juce::Component> createMetadataDialogStage (ThudmorAudioProcessor&, float scale, float& pictureScale);
std::unique_ptr<juce::Component> createDeleteDialogStage (ThudmorAudioProcessor&, float scale, float& pictureScale);
std::unique_ptr<juce::Component> createPresetMenuStage (ThudmorAudioProcessor&);
} // namespace ThudmorSnapshot
