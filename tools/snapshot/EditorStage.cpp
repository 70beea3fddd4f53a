/*
 * Builds the plug-in editor, expanded or collapsed, and splits the requested scale between the
 * window's size and the picture.
 */
#include "EditorStage.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

namespace ThudmorSnapshot
{
namespace
{
std::unique_ptr<juce::Component> createEditor (ThudmorAudioProcessor& processor, float scale, float& pictureScale, bool expanded)
{
    // Set before the editor is built and its base height read, so both see the requested state.
    processor.setEditorExpanded (expanded);
    auto editor = std::make_unique<ThudmorAudioProcessorEditor> (processor);
    // The editor scales its own layout from its width, as when the user resizes the window.
    const float windowScale = juce::jlimit (0.5f, 1.25f, scale);
    editor->setSize (juce::roundToInt (windowScale * (float)ThudmorAudioProcessorEditor::baseWidth),
                     juce::roundToInt (windowScale * (float)editor->getBaseHeight()));
    // The two factors multiply back to scale: 2 gives a window at 1.25 and a picture at 1.6, while
    // 1 gives 1 and 1.
    pictureScale = scale / windowScale;
    return editor;
}
} // namespace

std::unique_ptr<juce::Component> createExpandedEditor (ThudmorAudioProcessor& processor, float scale, float& pictureScale)
{
    return createEditor (processor, scale, pictureScale, true);
}

std::unique_ptr<juce::Component> createCollapsedEditor (ThudmorAudioProcessor& processor, float scale, float& pictureScale)
{
    return createEditor (processor, scale, pictureScale, false);
}
} // namespace ThudmorSnapshot
