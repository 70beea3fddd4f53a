#pragma once

// The whole editor, the top bar on its own, the editor with one of the top bar's dialogs open,
// and the preset menu's look.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ThudmorAudioProcessor;

namespace ThudmorSnapshot
{
std::unique_ptr<juce::Component> createEditorStage (ThudmorAudioProcessor&);
std::unique_ptr<juce::Component> createTopBarStage (ThudmorAudioProcessor&);
std::unique_ptr<juce::Component> createMetadataDialogStage (ThudmorAudioProcessor&);
std::unique_ptr<juce::Component> createDeleteDialogStage (ThudmorAudioProcessor&);
std::unique_ptr<juce::Component> createPresetMenuStage (ThudmorAudioProcessor&);
} // namespace ThudmorSnapshot
