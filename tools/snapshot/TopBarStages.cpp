#include "TopBarStages.h"

#include "EditorStage.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "topbar/TopBarComponent.h"

namespace ThudmorSnapshot
{
namespace
{
TopBarComponent* findTopBar (juce::Component& editor)
{
    // Searches direct children only. The result is null when no child has this ID or the child is
    // of another type, and the callers then return the editor without a dialog.
    return dynamic_cast<TopBarComponent*> (editor.findChildWithID ("topBar"));
}

// The preset menu's items as the look-and-feel draws them; a real menu needs a window.
class PresetMenuStage : public juce::Component
{
public:
    struct Item
    {
        juce::String text;
        // The item table fills these by position, so their order matters.
        bool separator, active, highlighted, subMenu;
    };

    PresetMenuStage()
    {
        // Fixed sample rows, not read from the processor or from disk. Between them they show
        // separators, a highlighted folder, a plain preset and disabled entries.
        items = {
            { "Init Patch", false, true, false, false },
            { {}, true, true, false, false },
            { "Open Presets Folder...", false, true, false, false },
            { {}, true, true, false, false },
            { "Bass", false, true, true, true },
            { "Pads", false, true, false, true },
            { {}, true, true, false, false },
            { "Rolling Reese", false, true, false, false },
            { "No Presets", false, false, false, false },
            { {}, true, true, false, false },
            { "Delete Current Preset...", false, false, false, false },
        };

        int width = 190;
        int height = 2 * border;

        for (const auto& item : items)
        {
            int itemWidth = 0, itemHeight = 0;
            look.getIdealPopupMenuItemSize (item.text, item.separator, 32, itemWidth, itemHeight);
            // The widest row decides, but never below 190: with a border of 2, an ideal width of
            // 200 gives 204, while 150 gives 154 and the width stays 190.
            width = juce::jmax (width, itemWidth + 2 * border);
            height += itemHeight;
        }

        setSize (width, height);
    }

    void paint (juce::Graphics& g) override
    {
        look.drawPopupMenuBackground (g, getWidth(), getHeight());
        auto y = border;

        for (const auto& item : items)
        {
            int itemWidth = 0, itemHeight = 0;
            // Asks for the same heights as the constructor did, so the rows end exactly one border
            // above the bottom edge.
            look.getIdealPopupMenuItemSize (item.text, item.separator, 32, itemWidth, itemHeight);
            look.drawPopupMenuItem (g, { border, y, getWidth() - 2 * border, itemHeight }, item.separator, item.active, item.highlighted, false, item.subMenu, item.text, {}, nullptr, nullptr);
            y += itemHeight;
        }
    }

private:
    TopBarComponent::PresetMenuLookAndFeel look;
    // Initialised from look, so it has to stay declared after it.
    const int border = look.getPopupMenuBorderSize();
    std::vector<Item> items;
};
} // namespace

std::unique_ptr<juce::Component> createTopBarStage (ThudmorAudioProcessor& processor)
{
    auto topBar = std::make_unique<TopBarComponent> (processor, nullptr);
    // Sized here because no editor lays it out, and main refuses a component without a size.
    topBar->setSize (1120, 44);
    return topBar;
}

std::unique_ptr<juce::Component> createMetadataDialogStage (ThudmorAudioProcessor& processor, float scale, float& pictureScale)
{
    auto editor = createExpandedEditor (processor, scale, pictureScale);

    if (auto* topBar = findTopBar (*editor))
        topBar->showMetadataDialog();

    return editor;
}

std::unique_ptr<juce::Component> createDeleteDialogStage (ThudmorAudioProcessor& processor, float scale, float& pictureScale)
{
    auto editor = createExpandedEditor (processor, scale, pictureScale);

    // Only a current preset can be deleted: load one with --preset.
    if (auto* topBar = findTopBar (*editor))
        topBar->confirmDeletePreset();

    return editor;
}

std::unique_ptr<juce::Component> createPresetMenuStage (ThudmorAudioProcessor&)
{
    return std::make_unique<PresetMenuStage>();
}
} // namespace ThudmorSnapshot
