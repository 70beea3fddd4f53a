#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "presets/PresetManager.h"
#include "topbar/PresetMetadataDialogComponent.h"

#include <functional>
#include <memory>

class ThudmorAudioProcessor;

// The strip across the top of the editor: wordmark and MIDI light, the current preset's name,
// and everything that browses, saves and compares presets. Message thread only.
class TopBarComponent : public juce::Component,
                        private juce::Timer,
                        private juce::Label::Listener,
                        private juce::TextEditor::Listener,
                        private juce::ComponentListener
{
public:
    // The preset name display; it is also the name editor and the preset menu's anchor.
    class PresetNameLabelComponent : public juce::Label
    {
    public:
        void setDisplayParts (const juce::String& prefix, const juce::String& name);
        const juce::String& getPrefix() const noexcept { return prefix; }
        const juce::String& getName() const noexcept { return name; }

        // The name as it fits beside the prefix: shortened with ".." (keeping a trailing " *").
        juce::String getFittedName() const;
        static juce::String fitName (const juce::String& name, const juce::Font& font, float space);

        void paint (juce::Graphics&) override;

    private:
        juce::String prefix, name;
    };

    class PresetMenuLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
        void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth, int& idealHeight) override;
        int getPopupMenuBorderSize() override;
    };

    // The confirmation overlay over the whole editor; the callback receives whether to delete.
    class DeletePresetDialogComponent : public juce::Component
    {
    public:
        DeletePresetDialogComponent (const juce::String& presetName, std::function<void (bool)> onResult);

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent&) override;
        bool keyPressed (const juce::KeyPress&) override;

        juce::String getMessage() const;
        juce::Rectangle<int> getPanelBounds() const;

        juce::TextButton deleteButton{ "DELETE" }, cancelButton{ "CANCEL" };

    private:
        void finish (bool confirmed);

        juce::String presetName;
        std::function<void (bool)> onResult;
        bool finished = false;
    };

    // A text button whose glyph is drawn larger than button text usually is.
    class RandomPresetButtonComponent : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    // What leaves the plug-in for the desktop; tests replace these so nothing opens for real.
    struct DesktopActions
    {
        std::function<void (const juce::File& folder)> openFolder;
        std::function<void (const juce::URL& address)> openWebPage;
        std::function<void (const juce::String& title, const juce::String& message)> showMessage;
    };

    // Called with true when the delete or metadata dialog opens over the editor, false when it closes.
    using ModalDialogCallback = std::function<void (bool)>;

    static constexpr int menuItemInit = 1;
    static constexpr int menuItemOpenFolder = 2;
    static constexpr int menuItemNoPresets = 3;
    static constexpr int menuItemDelete = 4;
    static constexpr int menuFirstPresetId = 1000;

    TopBarComponent (ThudmorAudioProcessor& processor, ModalDialogCallback onModalDialogChanged);
    ~TopBarComponent() override;

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    void updateLabel();
    void updateABButtons();
    void updatePresetActionButtons();
    void stepPreset (int delta);
    void loadRandomPreset();
    void beginPresetNameEdit();

    // The preset tree of a folder: subfolders as submenus first, then its own files.
    bool addPresetMenuItems (juce::PopupMenu& menu, const juce::File& folder);
    // The whole preset menu; the files it offers are remembered for its result.
    juce::PopupMenu createPresetMenu();
    void showPresetMenu();
    void handlePresetMenuResult (int result);

    void confirmDeletePreset();
    void showMetadataDialog();
    void openDocumentationFolder();

    // The information box of the default desktop actions, shown without waiting; it deletes
    // itself when dismissed.
    juce::AlertWindow* showMessageBox (const juce::String& title, const juce::String& message);
    // Where a box of the given size goes on the screen: centred on the editor, inside the screen.
    juce::Rectangle<int> messageBoxBounds (juce::Rectangle<int> box) const;
    static juce::Rectangle<int> placeMessageBox (juce::Rectangle<int> box, juce::Rectangle<int> editorOnScreen, juce::Rectangle<int> screenArea);

    bool isEditingName() const noexcept { return nameEditing != 0; }
    float getMidiFlash() const noexcept { return midiFlash; }
    const juce::Array<juce::File>& getMenuPresetFiles() const noexcept { return menuPresetFiles; }
    PresetNameLabelComponent& getPresetNameLabel() noexcept { return presetNameLabel; }
    DeletePresetDialogComponent* getDeleteDialog() const noexcept { return deleteDialog.get(); }
    PresetMetadataDialogComponent* getMetadataDialog() const noexcept { return metadataDialog.get(); }
    // The ten buttons, left to right as they sit in the bar.
    juce::Array<juce::Button*> getActionButtons();

    // The area of the wordmark and credit that opens the maker's web page; it ends where the
    // credit's text ends.
    static juce::Rectangle<int> getBrandArea();
    // The part of the bar the MIDI light and its glow can touch.
    // The glow at its widest ends at x 33, where the wordmark's first letter begins to ink.
    static juce::Rectangle<int> getMidiLightArea() noexcept { return { 16, 13, 17, 18 }; }

    DesktopActions desktopActions;

    // One timer tick; public so tests can step time.
    void timerCallback() override;
    // Stops the bar's own timer: the owner calls timerCallback on a clock it shares with others.
    void useSharedClock() { stopTimer(); }
    bool isMidiLightDark() const noexcept;
    // The MIDI light's state for one tick: full on new MIDI, then 22 % dimmer per tick. Returns
    // whether the light needs repainting.
    static bool stepMidiLight (float& flash, int& lastCount, int count) noexcept;

private:
    void editorShown (juce::Label*, juce::TextEditor&) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;
    void labelTextChanged (juce::Label*) override {}
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    bool isIdle() const noexcept;
    void afterPresetLoaded();
    void switchSlot (int slot);
    void copySlot();
    void savePressed();
    void fitDialogToEditor (juce::Component& dialog);
    void fitDialogsToEditor();
    void openDialog (juce::Component& dialog);
    void dialogClosed();
    void closeDeleteDialog (const juce::File& confirmedFile, bool confirmed);
    void closeMetadataDialog (bool accepted, const PresetManager::PresetMetadata& metadata);
    bool canDeleteCurrentPreset() const;

    ThudmorAudioProcessor& processor;
    ModalDialogCallback onModalDialogChanged;
    PresetManager& presetManager;

    juce::TextButton slotAButton{ "A" }, slotBButton{ "B" }, copySlotButton{ "A>B" };
    RandomPresetButtonComponent randomButton{ juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\x84")) };
    juce::TextButton infoButton{ "i" };
    juce::TextButton previousButton{ "<" }, nextButton{ ">" };
    juce::TextButton saveButton{ "SAVE" }, saveAsButton{ "SAVE AS" };
    juce::TextButton documentationButton{ "i" };
    PresetNameLabelComponent presetNameLabel;

    juce::Array<juce::File> menuPresetFiles;
    PresetMenuLookAndFeel presetMenuLookAndFeel;
    std::unique_ptr<DeletePresetDialogComponent> deleteDialog;
    std::unique_ptr<PresetMetadataDialogComponent> metadataDialog;
    // The editor the open dialogs cover, followed while they are open so they keep covering it.
    juce::Component::SafePointer<juce::Component> dialogHost;

    int nameEditing = 0;
    bool nameEditCancelled = false;
    int lastMidiCount = 0;
    float midiFlash = 0.0f;
    // Asking whether the bar is on screen is a round trip to the display server on Linux: once
    // the presets are prepared there is nothing left to ask it for.
    bool presetsPrepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarComponent)
};
