/*
 * Builds components that show the displays with a signal behind them, either alone on a plain fill
 * or inside the whole editor. Each factory first plays the demo line through the processor, then
 * builds its component, then calls advance on the displays by hand, since the picture is not to
 * wait for their timers. The component keeps using the processor, which therefore has to outlive
 * it.
 */
#include "DisplayStages.h"

#include "EditorStage.h"

#include "displays/Meters.h"
#include "displays/WaveformScopeComponent.h"
#include "editor/PluginEditor.h"
#include "editor/ThudmorEditorStyle.h"
#include "processor/DemoBassLine.h"
#include "processor/PluginProcessor.h"

namespace ThudmorSnapshot
{
namespace
{
// 1.1 s of the line ends inside its fifth note, so something is sounding when the picture is taken.
void playDemo (ThudmorAudioProcessor& processor)
{
    ThudmorDemo::playDemoBassLine (processor, 48000.0, 512, 1.1);
}

// Takes the displays' timer steps at once, so the level and the scope's gain have settled.
void settleDisplays (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        // Looks at direct children only. A child of another type fails both casts and is left as
        // it is.
        for (int tick = 0; tick < 30; ++tick)
        {
            if (auto* vu = dynamic_cast<VuMeterComponent*> (child))
                vu->advance();
            else if (auto* scope = dynamic_cast<WaveformScopeComponent*> (child))
                scope->advance();
        }
    }
}

// A display on a fill, with the display's timer steps taken at once so the picture has settled.
template <typename Display>
class DisplayStage : public juce::Component
{
public:
    // The demo has to be played before this runs, because the display takes its steps inside the
    // constructor and would otherwise settle on a processor that has played nothing.
    DisplayStage (ThudmorAudioProcessor& processor, juce::Colour fillToUse, juce::Rectangle<int> stageBounds, juce::Rectangle<int> displayBounds, int ticks)
        : display (processor), fill (fillToUse)
    {
        setSize (stageBounds.getWidth(), stageBounds.getHeight());
        display.setBounds (displayBounds);
        addAndMakeVisible (display);
        for (int tick = 0; tick < ticks; ++tick)
            display.advance();
    }

    void paint (juce::Graphics& g) override { g.fillAll (fill); }

    Display display;

private:
    juce::Colour fill;
};
} // namespace

std::unique_ptr<juce::Component> createVuMeterStage (ThudmorAudioProcessor& processor)
{
    playDemo (processor);
    // The stage leaves a margin of 12 on each side of the display: 160 + 2 * 12 = 184 wide, 30 + 2
    // * 12 = 54 high.
    return std::make_unique<DisplayStage<VuMeterComponent>> (processor, ThudmorEditorStyle::colPanel, juce::Rectangle<int> (0, 0, 184, 54), juce::Rectangle<int> (12, 12, 160, 30), 30);
}

std::unique_ptr<juce::Component> createClubMeterStage (ThudmorAudioProcessor& processor)
{
    playDemo (processor);
    // One step is taken here, against 30 for the level meter and the scope. The margin is 12
    // again: 1096 + 24 = 1120 and 170 + 24 = 194.
    return std::make_unique<DisplayStage<ClubTranslationMeterComponent>> (processor, ThudmorEditorStyle::colBg, juce::Rectangle<int> (0, 0, 1120, 194), juce::Rectangle<int> (12, 12, 1096, 170), 1);
}

std::unique_ptr<juce::Component> createScopeStage (ThudmorAudioProcessor& processor)
{
    playDemo (processor);
    return std::make_unique<DisplayStage<WaveformScopeComponent>> (processor, ThudmorEditorStyle::colBg, juce::Rectangle<int> (0, 0, 1120, 829), juce::Rectangle<int> (0, 0, 1120, 829), 30);
}

std::unique_ptr<juce::Component> createPlayingEditor (ThudmorAudioProcessor& processor, float scale, float& pictureScale)
{
    playDemo (processor);
    auto editor = createExpandedEditor (processor, scale, pictureScale);
    settleDisplays (*editor);
    return editor;
}

std::unique_ptr<juce::Component> createEditorWithScope (ThudmorAudioProcessor& processor, float scale, float& pictureScale)
{
    playDemo (processor);
    auto editor = createExpandedEditor (processor, scale, pictureScale);
    // The scope is opened before settleDisplays, so the steps are taken with it shown.
    if (auto* pluginEditor = dynamic_cast<ThudmorAudioProcessorEditor*> (editor.get()))
        pluginEditor->setScopeShown (true);
    settleDisplays (*editor);
    return editor;
}
} // namespace ThudmorSnapshot
