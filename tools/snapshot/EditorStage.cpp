#include "EditorStage.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

namespace ThudmorSnapshot
{
namespace
{
std::unique_ptr<juce::Component> createEditor (ThudmorAudioProcessor& processor, float scale, bool expanded)
{
    processor.setEditorExpanded (expanded);
    auto editor = std::make_unique<ThudmorAudioProcessorEditor> (processor);
    // The editor scales its own layout from its width, as when the user resizes the window.
    editor->setSize (juce::roundToInt (scale * (float) ThudmorAudioProcessorEditor::baseWidth),
                     juce::roundToInt (scale * (float) editor->getBaseHeight()));
    return editor;
}
} // namespace

std::unique_ptr<juce::Component> createExpandedEditor (ThudmorAudioProcessor& processor, float scale)
{
    return createEditor (processor, scale, true);
}

std::unique_ptr<juce::Component> createCollapsedEditor (ThudmorAudioProcessor& processor, float scale)
{
    return createEditor (processor, scale, false);
}
} // namespace ThudmorSnapshot
