/*
 * Draws the bar and turns its clicks into work for the preset manager and the host state, which
 * hold the real preset and slot data. A timer tick polls both, so the label, slot buttons and MIDI
 * light follow changes made elsewhere without being told. Name editing and the two dialogs are
 * states that isIdle() reads: while one lasts, buttons are disabled and the tick leaves the label
 * alone. Dialogs are stored first, then opened over the editor, and closed from a queued message.
 * Each of those steps ends by refreshing the buttons.
 */
#include "TopBarComponent.h"

#include "editor/ThudmorEditorStyle.h"
#include "presets/PresetLocations.h"
#include "processor/PluginProcessor.h"

#include <array>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace
{
using namespace ThudmorEditorStyle;

// About 30 ticks a second, used while the light fades; timerCallback drops to the slower rate
// afterwards.
constexpr int timerIntervalMs = 33;
// While the MIDI light is dark: the label still follows edits within a tenth of a second.
constexpr int restIntervalMs = 100;
// Applied once per tick, so the fade depends on the tick rate: from 1.0 the flash falls to the
// floor on the 19th tick (0.78^18 is 0.0114, 0.78^19 is 0.0089), about 0.6 s at 33 ms.
constexpr float midiFlashDecay = 0.78f;
// At or below this the light counts as dark. The painting, the fade and the choice of timer
// interval all compare with this one value, so they agree on when the light is out.
constexpr float midiFlashFloor = 0.01f;
// The width in base units at which dialogs are laid out; fitDialogToEditor scales them from it to
// the editor's real width.
constexpr float baseWidth = 1120.0f;

const char* const creditName = "Tdmr Lab";

// The "on" pair shows only while a button is toggled, which here happens to the two slot buttons
// alone, in updateABButtons.
struct ButtonColours
{
    juce::Colour background, backgroundOn, text, textOn, outline;
};

void styleButton (juce::Button& button, const ButtonColours& colours)
{
    button.setColour (juce::TextButton::buttonColourId, colours.background);
    button.setColour (juce::TextButton::buttonOnColourId, colours.backgroundOn);
    button.setColour (juce::TextButton::textColourOffId, colours.text);
    button.setColour (juce::TextButton::textColourOnId, colours.textOn);
    // LookAndFeel_V4 outlines text buttons in this colour.
    button.setColour (juce::ComboBox::outlineColourId, colours.outline);
}

// Resolves links, so that two routes to one folder compare equal. A failure comes back in the
// error code instead of being thrown, and the path is then used as it was given.
juce::String realPathOf (const juce::File& folder)
{
    std::error_code error;
    const auto real = std::filesystem::canonical (folder.getFullPathName().toStdString(), error);
    return error ? folder.getFullPathName() : juce::String (juce::CharPointer_UTF8 (real.string().c_str()));
}

// Fills the menu depth first and returns whether it added anything, so the caller can leave out
// empty submenus. openFolders holds only the folders between the starting one and this one: a link
// back to a parent is cut, while a folder linked from two siblings appears under both.
bool addPresetMenuItemsBelow (juce::LookAndFeel& lookAndFeel,
                              juce::PopupMenu& menu,
                              const juce::File& folder,
                              std::set<juce::String>& openFolders,
                              const std::function<void (const juce::File&)>& rememberFile,
                              const std::function<int()>& nextItemId)
{
    // A linked folder that leads back to one of its parents would never end.
    const auto realFolder = realPathOf (folder);

    // The entry that is already there belongs to a call further up, so this early exit must not
    // erase it.
    if (! openFolders.insert (realFolder).second)
        return false;

    // Searches one level only; going deeper is left to the recursion, which builds a submenu per
    // folder and checks each for loops.
    auto subfolders = folder.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes);
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + PresetManager::fileExtension, juce::File::FollowSymlinks::yes);
    PresetManager::PathOrder order;
    subfolders.sort (order);
    files.sort (order);

    bool addedSubmenu = false;

    for (const auto& subfolder : subfolders)
    {
        juce::PopupMenu submenu;
        submenu.setLookAndFeel (&lookAndFeel);

        // The files below get their ids during this call, before this folder's own files, so ids
        // follow the order of the walk.
        if (addPresetMenuItemsBelow (lookAndFeel, submenu, subfolder, openFolders, rememberFile, nextItemId))
        {
            menu.addSubMenu (subfolder.getFileName(), submenu);
            addedSubmenu = true;
        }
    }

    // Only needed between two groups; a folder with just submenus or just files gets no stray
    // line.
    if (addedSubmenu && ! files.isEmpty())
        menu.addSeparator();

    for (const auto& file : files)
    {
        // Must come before nextItemId(), which works out the id from the number of files
        // remembered so far.
        rememberFile (file);
        menu.addItem (nextItemId(), file.getFileNameWithoutExtension(), true, false);
    }

    // Leaving the folder: without this, a second link to it elsewhere in the tree would be
    // mistaken for a loop.
    openFolders.erase (realFolder);
    return addedSubmenu || ! files.isEmpty();
}

void openWithSystem (const juce::String& target)
{
    juce::Process::openDocument (target, {});
}

int widthOf (const juce::Font& font, const juce::String& text)
{
    // Cuts off the fraction, which is why boxWidth in measureBrandBoxes adds 1 to a measured
    // width.
    return static_cast<int> (font.getStringWidthFloat (text));
}

// Where the wordmark, version and credit sit: each box at its set width, or as wide as its text.
struct BrandBox
{
    juce::String text;
    bool bold;
    juce::Colour colour;
    // In the bar's own coordinates. The vertical place is the same for all boxes and is set in
    // paint().
    int x, width;
};

// Lays the five texts out from left to right, starting at x 34. Each start follows from the
// measured widths of the texts before it, not from their box widths; a box may therefore reach
// under the next one, which does no harm to left-aligned text.
std::array<BrandBox, 5> measureBrandBoxes()
{
    const juce::Font regular (15.0f);
    const juce::Font bold (15.0f, juce::Font::bold);
    const juce::String name ("THUDMOR");
    const auto firstPart = name.substring (0, 4);
    const auto boldPart = name.substring (4);
    const auto firstWidth = widthOf (regular, firstPart);
    const auto boldWidth = widthOf (bold, boldPart);
    const auto version = juce::String ("v ") + JucePlugin_VersionString;
    // 34 plus a gap of 8. If the two name parts measured 40 and 34, the name would end at 108 and
    // the version start at 116.
    const auto versionX = 42 + firstWidth + boldWidth;
    const auto byX = versionX + widthOf (regular, version) + 14;
    const auto boxWidth = [] (const juce::Font& font, const juce::String& text, int setWidth)
    { return juce::jmax (setWidth, widthOf (font, text) + 1); };

    return { {
        { firstPart, false, withAlphaByte (colText, 0xC7), 34, boxWidth (regular, firstPart, 34) },
        { boldPart, true, withAlphaByte (colText, 0xC7), 34 + firstWidth, boxWidth (bold, boldPart, 34) },
        { version, false, withAlphaByte (colTextDim, 0xD1), versionX, boxWidth (regular, version, 58) },
        { "by", false, withAlphaByte (colTextDim, 0xD1), byX, boxWidth (regular, "by", 18) },
        { creditName, false, withAlphaByte (colOsc, 0xEB), byX + widthOf (regular, "by") + 5, boxWidth (regular, creditName, 66) },
    } };
}
// The texts and fonts never change: measured once, not at every paint.
const std::array<BrandBox, 5>& brandBoxes()
{
    // Built at the first call rather than when the plug-in is loaded, so no font is measured until
    // a bar needs it.
    static const auto boxes = measureBrandBoxes();
    return boxes;
}
} // namespace

juce::Rectangle<int> TopBarComponent::getBrandArea()
{
    // The set area, widened to the end of the credit when the version text is longer.
    const auto& credit = brandBoxes().back();
    // Subtracting 34 turns the credit's right edge into a width. A credit ending at 230 gives 196,
    // so the set 208 stays; one ending at 250 widens the area to 216.
    return { 34, 8, juce::jmax (208, credit.x + credit.width - 34), 28 };
}

//==============================================================================
TopBarComponent::TopBarComponent (ThudmorAudioProcessor& processorToUse, ModalDialogCallback modalDialogChanged)
    : processor (processorToUse),
      onModalDialogChanged (std::move (modalDialogChanged)),
      presetManager (processorToUse.getPresetManager())
{
    // The defaults; each can be replaced from outside or left empty, so the callers test an action
    // before they call it.
    desktopActions.openFolder = [] (const juce::File& folder)
    { openWithSystem (folder.getFullPathName()); };
    desktopActions.openWebPage = [] (const juce::URL& address)
    { address.launchInDefaultBrowser(); };
    desktopActions.showMessage = [this] (const juce::String& title, const juce::String& message)
    { showMessageBox (title, message); };

    const ButtonColours slotColours{ juce::Colours::transparentBlack, withAlphaByte (colOsc, 0x2E), colTextDim, colOsc, colLine };
    const ButtonColours stepColours{ juce::Colours::transparentBlack, withAlphaByte (juce::Colours::white, 0x0F), colTextDim, colText, colLine };
    const ButtonColours infoColours{ juce::Colours::transparentBlack, withAlphaByte (colOsc, 0x29), withAlphaByte (colOsc, 0xE0), colOsc, withAlphaByte (colOsc, 0x73) };
    const ButtonColours saveColours{ juce::Colours::transparentBlack, withAlphaByte (colOsc, 0x26), colOsc, colOsc, withAlphaByte (colOsc, 0x99) };

    // One row per button. The references serve only during this constructor, but the action has to
    // outlive the table, so the click handler below takes its own copy.
    const struct
    {
        juce::Button& button;
        const ButtonColours& colours;
        const char* title;
        std::function<void()> action;
    } buttons[] = {
        { slotAButton, slotColours, "Compare slot A", [this]
          { switchSlot (0); } },
        { slotBButton, slotColours, "Compare slot B", [this]
          { switchSlot (1); } },
        { copySlotButton, slotColours, "Copy the active slot to the other", [this]
          { copySlot(); } },
        { infoButton, infoColours, "Preset information", [this]
          { showMetadataDialog(); } },
        { previousButton, stepColours, "Previous preset", [this]
          { stepPreset (-1); } },
        { nextButton, stepColours, "Next preset", [this]
          { stepPreset (1); } },
        { randomButton, stepColours, "Load random preset", [this]
          { loadRandomPreset(); } },
        { saveButton, saveColours, "Save preset", [this]
          { savePressed(); } },
        { saveAsButton, saveColours, "Save preset as", [this]
          { beginPresetNameEdit(); } },
        { documentationButton, infoColours, "Open documentation folder", [this]
          { openDocumentationFolder(); } },
    };

    for (const auto& entry : buttons)
    {
        styleButton (entry.button, entry.colours);
        entry.button.setTitle (entry.title);
        // Every action is inert while a name is typed or a dialog is open, even if triggered
        // some other way than a click on an enabled button.
        entry.button.onClick = [this, action = entry.action]
        {
            if (isIdle())
                action();
        };
        // Return and the space bar belong to the host: a click leaves the keyboard alone.
        entry.button.setWantsKeyboardFocus (false);
        entry.button.setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (entry.button);
    }

    randomButton.setTooltip ("Load random preset");
    infoButton.setTooltip ("Preset information");
    previousButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    documentationButton.setTooltip ("Open documentation folder");

    presetNameLabel.setTitle ("Preset name");
    presetNameLabel.setColour (juce::Label::textColourId, colText);
    presetNameLabel.setColour (juce::Label::backgroundColourId, withAlphaByte (colPanel2, 0xB8));
    presetNameLabel.setColour (juce::Label::outlineColourId, withAlphaByte (colTextMute, 0x8C));
    presetNameLabel.setColour (juce::Label::textWhenEditingColourId, colText);
    presetNameLabel.setColour (juce::Label::backgroundWhenEditingColourId, colPanel2);
    presetNameLabel.setColour (juce::Label::outlineWhenEditingColourId, withAlphaByte (colOsc, 0xB8));
    presetNameLabel.setColour (juce::TextEditor::highlightColourId, withAlphaByte (colOsc, 0x59));
    presetNameLabel.setColour (juce::TextEditor::highlightedTextColourId, colText);
    presetNameLabel.setColour (juce::CaretComponent::caretColourId, colText);
    presetNameLabel.setFont (juce::Font (15.0f));
    presetNameLabel.setJustificationType (juce::Justification::centred);
    // A click on the name opens the preset menu, so the label is editable only between
    // beginPresetNameEdit and editorHidden.
    presetNameLabel.setEditable (false);
    presetNameLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    presetNameLabel.addListener (this);
    addAndMakeVisible (presetNameLabel);
    // Brings clicks on the label to this class's mouseDown. With false, clicks inside the label's
    // children, such as its text editor, are not passed on and cannot open the menu.
    presetNameLabel.addMouseListener (this, false);

    setTitle ("Presets");
    updateLabel();
    updateABButtons();
    // Starts from the present count, so MIDI that arrived before this bar existed does not light
    // it on the first tick.
    lastMidiCount = processor.getMidiActivityCounter();
    startTimer (timerIntervalMs);
}

// The timer stops first, so no tick meets half-dismantled members. Queued dialog results and an
// open menu hold safe pointers to the bar and do nothing once it is gone.
TopBarComponent::~TopBarComponent()
{
    stopTimer();
    presetNameLabel.removeMouseListener (this);
    presetNameLabel.removeListener (this);
    deleteDialog.reset();
    metadataDialog.reset();

    // The editor may live on after the bar and would go on calling a dead listener. The pointer is
    // already null if the editor went first.
    if (dialogHost != nullptr)
        dialogHost->removeComponentListener (this);
}

juce::Array<juce::Button*> TopBarComponent::getActionButtons()
{
    // updatePresetActionButtons works from this list: a button that is in the constructor's table
    // but not here would never be greyed out, though its click would still be ignored while the
    // bar is busy.
    return { &slotAButton, &slotBButton, &copySlotButton, &infoButton, &previousButton, &nextButton, &randomButton, &saveButton, &saveAsButton, &documentationButton };
}

//==============================================================================
void TopBarComponent::resized()
{
    // Widths and gaps below add up to 720. In a bar 1120 wide the area ends at 1104, so slot A
    // starts at 384. In a bar that is too narrow the leftmost items shrink first, because they are
    // placed last.
    auto area = getLocalBounds().reduced (16, 6);

    // From the right edge leftwards; Rectangle caps every width by the space left.
    const auto take = [&area] (juce::Component& child, int width)
    { child.setBounds (area.removeFromRight (width)); };
    const auto gap = [&area] (int width)
    { area.removeFromRight (width); };

    take (documentationButton, 32);
    gap (6);
    take (saveAsButton, 72);
    gap (6);
    take (saveButton, 56);
    gap (8);
    take (randomButton, 32);
    gap (8);
    take (nextButton, 32);
    gap (4);
    take (previousButton, 32);
    gap (4);
    take (infoButton, 32);
    gap (8);
    take (presetNameLabel, 260);
    gap (8);
    take (copySlotButton, 48);
    gap (4);
    take (slotBButton, 32);
    gap (4);
    take (slotAButton, 32);

    // Covers changes to the bar's own size; changes to the editor's size arrive through
    // componentMovedOrResized.
    fitDialogsToEditor();
}

void TopBarComponent::paint (juce::Graphics& g)
{
    g.fillAll (colPanel);
    g.setColour (colLine);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    // MIDI light, with a glow while it is lit.
    const auto flash = juce::jlimit (0.0f, 1.0f, midiFlash);
    // The dot grows from 6 to 8. Its corner moves by half the growth, so the centre stays at (25,
    // 22): 22 + 3 when dark, 21 + 4 when fully lit.
    const auto diameter = 6.0f + 2.0f * flash;

    if (flash > midiFlashFloor)
    {
        // The glow shares the dot's centre. At full flash it has alpha 61 of 255 and spans x 17 to
        // 33, which must stay inside getMidiLightArea(), the only part repainted for the light.
        g.setColour (colMaster.withAlpha (static_cast<juce::uint8> (juce::roundToInt (0.24f * flash * 255.0f))));
        g.fillEllipse (22.0f - 5.0f * flash, 19.0f - 5.0f * flash, diameter + 8.0f * flash, diameter + 8.0f * flash);
    }

    g.setColour (colMaster.interpolatedWith (juce::Colours::white, 0.22f * flash));
    g.fillEllipse (22.0f - flash, 19.0f - flash, diameter, diameter);

    // Wordmark, version and credit; not while only the light repaints.
    if (! g.clipRegionIntersects (getBrandArea()))
        return;

    // The same size and styles as in measureBrandBoxes; with others the measured boxes would no
    // longer fit the text.
    const juce::Font regular (15.0f);
    const juce::Font bold (15.0f, juce::Font::bold);
    for (const auto& box : brandBoxes())
    {
        // Scaled, the framework answers for the bounding box of the clip: a frame of the light
        // would draw the whole brand beside it.
        if (! g.clipRegionIntersects (juce::Rectangle<int> (box.x, 11, box.width, 22).expanded (2, 0))) // a glyph may ink a little past its box
            continue;
        g.setFont (box.bold ? bold : regular);
        g.setColour (box.colour);
        g.drawText (box.text, box.x, 11, box.width, 22, juce::Justification::centredLeft, false);
    }
}

void TopBarComponent::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent == &presetNameLabel)
    {
        if (isIdle())
            showPresetMenu();

        // Leaves here even when busy: the position of this event is relative to the label and
        // means nothing in the brand test below.
        return;
    }

    if (event.eventComponent == this && getBrandArea().contains (event.getPosition()) && desktopActions.openWebPage)
        desktopActions.openWebPage (juce::URL (brandUrl));
}

// Order matters: the light is stepped before the interval is chosen, so the new flash value sets
// the pace of the next tick.
void TopBarComponent::timerCallback()
{
    // The presets are first needed once the editor is on screen (a host or the build may make an
    // editor without showing it, to ask it things).
    if (! presetsPrepared && isShowing())
    {
        presetManager.prepareForFirstUse();
        presetsPrepared = true;
    }

    // While a name is typed, updateLabel would put the preset's old name and marker back into the
    // label.
    if (isIdle())
    {
        updateLabel();
        updateABButtons();
    }

    // Only the light's own area is repainted, which lets paint() skip the brand texts.
    if (stepMidiLight (midiFlash, lastMidiCount, processor.getMidiActivityCounter()))
        repaint (getMidiLightArea());

    const int interval = midiFlash > midiFlashFloor ? timerIntervalMs : restIntervalMs;
    // A stopped timer stays stopped: after useSharedClock() the owner makes the ticks, and
    // starting the timer here would add a second source. Restarting only on a change avoids
    // resetting the countdown at every tick.
    if (isTimerRunning() && getTimerInterval() != interval)
        startTimer (interval);
}

bool TopBarComponent::isMidiLightDark() const noexcept
{
    return midiFlash <= midiFlashFloor;
}

// Touches only its arguments, so it can be stepped without a bar. Any difference in the count
// means new MIDI, so a counter that wraps round still lights it.
bool TopBarComponent::stepMidiLight (float& flash, int& lastCount, int count) noexcept
{
    if (count != lastCount)
    {
        flash = 1.0f;
    }
    else
    {
        // Goes 1.0, 0.78, 0.61 and so on. On the tick that reaches the floor it returns false
        // without storing the count, which loses nothing because both counts are equal in this
        // branch.
        flash *= midiFlashDecay;

        // Dark enough: no more repaints until the next MIDI.
        if (flash <= midiFlashFloor)
            return false;
    }

    lastCount = count;
    return true;
}

//==============================================================================
void TopBarComponent::updateLabel()
{
    // An empty file name stands for the init patch. Otherwise the label gets two parts: for an
    // edited preset Growl in Bass/Deep below the preset root, the prefix is "Bass/Deep: " and the
    // name "Growl *".
    const auto& file = presetManager.getCurrentPresetFile();
    const auto name = file.getFileNameWithoutExtension();

    // The init patch never shows the edited marker.
    if (name.isEmpty())
    {
        presetNameLabel.setDisplayParts ({}, "Init");
        return;
    }

    // Stays empty for a preset directly in the root, and for one outside it, where a relative path
    // would only be confusing.
    juce::String prefix;
    const auto folder = file.getParentDirectory();
    const auto& root = presetManager.getPresetRoot();

    if (folder != root && folder.isAChildOf (root))
    {
        // Windows separators become slashes, so the prefix reads the same on every platform.
        auto relative = folder.getRelativePathFrom (root).replaceCharacter ('\\', '/');

        if (relative.startsWith ("./"))
            relative = relative.substring (2);

        prefix = relative + ": ";
    }

    presetNameLabel.setDisplayParts (prefix, presetManager.isDirty() ? name + " *" : name);
}

void TopBarComponent::updateABButtons()
{
    // The active slot is read from the host state each time and not kept here, so a switch made
    // elsewhere shows up at the next tick.
    const auto slotAActive = processor.getHostState().getActiveABSlot() == HostState::ABSlot::A;
    // Without dontSendNotification, setting the state could be reported to listeners as if the
    // user had changed it.
    slotAButton.setToggleState (slotAActive, juce::dontSendNotification);
    slotBButton.setToggleState (! slotAActive, juce::dontSendNotification);

    const juce::String copyText (slotAActive ? "A>B" : "B>A");

    if (copySlotButton.getButtonText() != copyText)
        copySlotButton.setButtonText (copyText);
}

void TopBarComponent::updatePresetActionButtons()
{
    // Callers change the editing flag or the dialog pointers first; this only reads the result of
    // that.
    const auto enabled = isIdle();

    for (auto* button : getActionButtons())
        button->setEnabled (enabled);
}

bool TopBarComponent::isIdle() const noexcept
{
    // A dialog counts as open until its pointer is reset, which includes the time between its
    // answer and the queued close. The preset menu and the message box are not part of this test,
    // so handlePresetMenuResult checks again when a result arrives.
    return nameEditing == 0 && deleteDialog == nullptr && metadataDialog == nullptr;
}

//==============================================================================
void TopBarComponent::switchSlot (int slot)
{
    {
        // Comparing is not editing: the preset keeps the edited state it had.
        const PresetManager::ScopedDirtyStateKeeper keepDirtyState (presetManager);
        // Any slot other than 0 means B. The inner braces end the keeper's life before the buttons
        // are refreshed.
        processor.getHostState().switchToABSlot (slot == 0 ? HostState::ABSlot::A : HostState::ABSlot::B);
    }

    updateABButtons();
}

void TopBarComponent::copySlot()
{
    {
        // As in switchSlot, the keeper spans only the copy itself.
        const PresetManager::ScopedDirtyStateKeeper keepDirtyState (presetManager);
        processor.getHostState().copyActiveABSlotToOther();
    }

    updateABButtons();
}

// Follows every load or init, and must come after it: the A/B slots are reset to the state current
// at this moment, so neither keeps the sound of the preset before.
void TopBarComponent::afterPresetLoaded()
{
    processor.getHostState().resetABSlotsToCurrentState();
    updateLabel();
    updateABButtons();
}

void TopBarComponent::stepPreset (int delta)
{
    // With nothing loaded the A/B slots stay as they are, since resetting them would throw away a
    // comparison.
    if (presetManager.stepPreset (delta))
        afterPresetLoaded();
}

void TopBarComponent::loadRandomPreset()
{
    if (presetManager.loadRandomPreset())
        afterPresetLoaded();
}

void TopBarComponent::savePressed()
{
    // Only a preset file inside the preset folder is written in place; anything else asks for a name.
    if (presetManager.canSaveInPlace())
    {
        presetManager.saveInPlace();
        updateLabel();
    }
    else
    {
        beginPresetNameEdit();
    }
}

//==============================================================================
void TopBarComponent::beginPresetNameEdit()
{
    // A second call during an edit would put the stored name back over what has been typed.
    if (nameEditing != 0)
        return;

    // Set before the buttons are updated and the editor appears: both the buttons and the timer
    // tick learn from it that the bar is busy. editorHidden clears it.
    nameEditing = 1;
    nameEditCancelled = false;
    updatePresetActionButtons();

    // Shown without folder prefix and edited marker, so that neither is offered as part of the
    // file name. For the init patch the name is empty.
    presetNameLabel.setDisplayParts ({}, presetManager.getCurrentPresetFile().getFileNameWithoutExtension());
    presetNameLabel.setEditable (true);
    presetNameLabel.showEditor();
}

void TopBarComponent::editorShown (juce::Label*, juce::TextEditor& editor)
{
    // Added after the label itself, so it hears Escape before the label closes the editor.
    editor.addListener (this);
}

// Only leaves a mark. The label then closes its editor, and editorHidden reads the mark to tell
// cancelling from accepting.
void TopBarComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    if (nameEditing != 0)
        nameEditCancelled = true;
}

void TopBarComponent::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    if (nameEditing == 0)
        return;

    // Cleared first, because both the button update and a later tick depend on it; the cancel mark
    // is read and reset in one step so it cannot leak into the next edit.
    nameEditing = 0;
    const auto cancelled = std::exchange (nameEditCancelled, false);
    // Read from the editor that is closing. Any ending but Escape saves, loss of focus included; a
    // name of nothing but spaces is trimmed to empty and not saved.
    const auto typedName = editor.getText().trim();
    updatePresetActionButtons();

    // Escape cancels: it must never write the current sound over the preset being renamed.
    if (! cancelled && typedName.isNotEmpty())
        presetManager.saveAs (typedName);

    presetNameLabel.setEditable (false);
    // Restores prefix and marker whether the name was saved, refused or cancelled.
    updateLabel();
}

//==============================================================================
bool TopBarComponent::addPresetMenuItems (juce::PopupMenu& menu, const juce::File& folder)
{
    std::set<juce::String> openFolders;
    // The first file is remembered, the list then holds 1, and its id is 1000 - 1 + 1 = 1000; the
    // third gets 1002. handlePresetMenuResult subtracts 1000 to get back to the index. The list is
    // not cleared here, so a second call continues the numbering.
    return addPresetMenuItemsBelow (
        presetMenuLookAndFeel, menu, folder, openFolders, [this] (const juce::File& file)
        { menuPresetFiles.add (file); },
        [this]
        { return menuFirstPresetId - 1 + menuPresetFiles.size(); });
}

bool TopBarComponent::canDeleteCurrentPreset() const
{
    // Never a file outside the preset folder, whatever a restored host state named.
    return presetManager.canSaveInPlace();
}

juce::PopupMenu TopBarComponent::createPresetMenu()
{
    // The menu may be asked for before a tick has found the bar on screen and prepared the
    // presets.
    presetManager.prepareForFirstUse();
    // Ids are counted from this list, so it must be empty before the walk; results of an older
    // menu would no longer match it.
    menuPresetFiles.clear();

    juce::PopupMenu menu;
    menu.setLookAndFeel (&presetMenuLookAndFeel);
    menu.addItem (menuItemInit, "Init Patch");
    menu.addSeparator();
    menu.addItem (menuItemOpenFolder, "Open Presets Folder...");
    menu.addSeparator();

    // The disabled entry tells the user that the folder was searched and held no preset.
    if (! addPresetMenuItems (menu, presetManager.getPresetRoot()))
        menu.addItem (menuItemNoPresets, "No Presets", false);

    menu.addSeparator();
    menu.addItem (menuItemDelete, "Delete Current Preset...", canDeleteCurrentPreset());
    return menu;
}

void TopBarComponent::showPresetMenu()
{
    auto menu = createPresetMenu();
    // Returns at once. The editor may be closed while the menu is open, hence the safe pointer; a
    // dismissed menu reports 0, which matches no entry.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (&presetNameLabel)
                            .withMinimumWidth (190)
                            .withStandardItemHeight (32),
                        [safeThis = juce::Component::SafePointer<TopBarComponent> (this)] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->handlePresetMenuResult (result);
                        });
}

void TopBarComponent::handlePresetMenuResult (int result)
{
    // The result comes later than the click, and a name edit or a dialog may have begun in
    // between.
    if (! isIdle())
        return;

    if (result == menuItemInit)
    {
        presetManager.initPreset();
        afterPresetLoaded();
    }
    else if (result == menuItemOpenFolder)
    {
        const auto& root = presetManager.getPresetRoot();

        if (root.isDirectory() && desktopActions.openFolder)
            desktopActions.openFolder (root);
    }
    else if (result == menuItemDelete)
    {
        confirmDeletePreset();
    }
    else if (result >= menuFirstPresetId && result - menuFirstPresetId < menuPresetFiles.size())
    {
        // The range test above makes the index valid: with five files remembered, 1002 gives index
        // 2, while 1005 is ignored.
        if (presetManager.loadPreset (menuPresetFiles.getReference (result - menuFirstPresetId)))
            afterPresetLoaded();
    }
}

//==============================================================================
void TopBarComponent::fitDialogToEditor (juce::Component& dialog)
{
    // The scale comes from the parent, so a dialog has to be added to the editor before it can be
    // fitted.
    auto* editor = dialog.getParentComponent();

    if (editor == nullptr)
        return;

    // An editor of 560 by 400 gives scale 0.5; the dialog is laid out as 1120 by 800 and drawn at
    // half size, covering the editor exactly. The lower limit keeps the division for the height
    // valid when the editor has no width yet.
    const auto scale = juce::jmax (0.01f, static_cast<float> (editor->getWidth()) / baseWidth);
    dialog.setTransform ({});
    dialog.setBounds (0, 0, static_cast<int> (baseWidth), juce::roundToInt (static_cast<float> (editor->getHeight()) / scale));
    dialog.setTransform (juce::AffineTransform::scale (scale));
}

void TopBarComponent::fitDialogsToEditor()
{
    if (deleteDialog != nullptr)
        fitDialogToEditor (*deleteDialog);

    if (metadataDialog != nullptr)
        fitDialogToEditor (*metadataDialog);
}

// Mere moves need nothing, since the dialogs are children of the editor and move with it.
void TopBarComponent::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // The bar itself keeps its base-unit size when the editor is resized, so it is not told.
    if (wasResized)
        fitDialogsToEditor();
}

// The caller must already have stored the dialog in its member: the button update at the end and
// later refits find it only there.
void TopBarComponent::openDialog (juce::Component& dialog)
{
    if (onModalDialogChanged)
        onModalDialogChanged (true);

    // Over the editor, not the window the host wraps it in.
    juce::Component* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();

    // Without a plug-in editor above it, the outermost parent is covered instead, which is the bar
    // itself if it has no parent.
    if (editor == nullptr)
        editor = getTopLevelComponent();

    // Listens to one host at a time; when the host is unchanged the listener is already in place.
    if (dialogHost != editor)
    {
        if (dialogHost != nullptr)
            dialogHost->removeComponentListener (this);

        dialogHost = editor;
        editor->addComponentListener (this);
    }

    editor->addAndMakeVisible (dialog);
    fitDialogToEditor (dialog);
    dialog.toFront (true);
    dialog.grabKeyboardFocus();
    updatePresetActionButtons();
}

void TopBarComponent::confirmDeletePreset()
{
    if (! canDeleteCurrentPreset())
        return;

    // A copy, not a reference: it keeps the file the user is being asked about, even if the
    // current preset changes while the dialog is open.
    const auto file = presetManager.getCurrentPresetFile();
    const juce::Component::SafePointer<TopBarComponent> safeThis (this);
    deleteDialog.reset();
    deleteDialog = std::make_unique<DeletePresetDialogComponent> (
        file.getFileNameWithoutExtension(),
        [safeThis, file] (bool confirmed)
        {
            // The answer arrives from inside the dialog, and closing destroys the dialog. Queuing
            // the close lets the dialog's own code return first.
            juce::MessageManager::callAsync ([safeThis, file, confirmed]
                                             {
                if (safeThis != nullptr)
                    safeThis->closeDeleteDialog (file, confirmed); });
        });

    openDialog (*deleteDialog);
}

void TopBarComponent::closeDeleteDialog (const juce::File& confirmedFile, bool confirmed)
{
    // An earlier queued answer may already have closed the dialog.
    if (deleteDialog == nullptr)
        return;

    // Only the preset the user saw named: a host may have restored another one meanwhile.
    if (confirmed && presetManager.getCurrentPresetFile() == confirmedFile)
    {
        presetManager.deleteCurrentPreset();
        updateLabel();
    }

    // Reset before dialogClosed, which looks at the pointers to decide whether the bar is free
    // again.
    deleteDialog.reset();
    dialogClosed();
}

void TopBarComponent::showMetadataDialog()
{
    if (! isIdle())
        return;

    const auto name = presetManager.getCurrentPresetFile().getFileNameWithoutExtension();
    const juce::Component::SafePointer<TopBarComponent> safeThis (this);
    metadataDialog = std::make_unique<PresetMetadataDialogComponent> (
        presetManager.getCurrentMetadata(),
        name.isNotEmpty() ? name : juce::String ("New Preset"),
        [safeThis] (bool accepted, const PresetManager::PresetMetadata& metadata)
        {
            // The metadata is copied into the queued call, because the dialog that supplied it may
            // be gone once the call runs.
            juce::MessageManager::callAsync ([safeThis, accepted, metadata]
                                             {
                if (safeThis != nullptr)
                    safeThis->closeMetadataDialog (accepted, metadata); });
        });

    openDialog (*metadataDialog);
}

void TopBarComponent::closeMetadataDialog (bool accepted, const PresetManager::PresetMetadata& metadata)
{
    if (metadataDialog == nullptr)
        return;

    if (accepted)
    {
        // Only these three texts are passed on; other changes to the metadata would not be taken
        // over.
        presetManager.changeMetadataText (metadata.creator, metadata.style, metadata.comments);
        updateLabel();
    }

    metadataDialog.reset();
    dialogClosed();
}

void TopBarComponent::dialogClosed()
{
    // The host is let go only when neither dialog is left, since a remaining one still has to
    // follow its size.
    if (deleteDialog == nullptr && metadataDialog == nullptr && dialogHost != nullptr)
    {
        dialogHost->removeComponentListener (this);
        dialogHost = nullptr;
    }

    updatePresetActionButtons();

    if (onModalDialogChanged)
        onModalDialogChanged (false);
}

// Centres first, then pushes the box back on screen. A 400 by 200 box over an editor centred at
// (100, 500) would start at x -100 and is moved to 0 on a screen that begins there. A box larger
// than the screen is shrunk to it.
juce::Rectangle<int> TopBarComponent::placeMessageBox (juce::Rectangle<int> box, juce::Rectangle<int> editorOnScreen, juce::Rectangle<int> screenArea)
{
    box.setCentre (editorOnScreen.getCentre());
    return box.constrainedWithin (screenArea);
}

juce::Rectangle<int> TopBarComponent::messageBoxBounds (juce::Rectangle<int> box) const
{
    // Centred on the editor the user looks at, not on this bar at its top edge, and on screen.
    const juce::Component* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (editor == nullptr)
        editor = getTopLevelComponent();
    const auto onScreen = editor->getScreenBounds();
    // If no display is found, the editor's own bounds serve as the limit.
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (onScreen);
    return placeMessageBox (box, onScreen, display != nullptr ? display->userArea : onScreen);
}

juce::AlertWindow* TopBarComponent::showMessageBox (const juce::String& title, const juce::String& message)
{
    // The last argument of enterModalState below makes the box delete itself when dismissed, so
    // the returned pointer is not owned by the caller and is good only until then.
    auto* box = new juce::AlertWindow (title, message, juce::MessageBoxIconType::InfoIcon);
    box->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    // Comes after the button is added, because the window sizes itself to its contents and the
    // placing needs the final size.
    box->setBounds (messageBoxBounds (box->getBounds()));
    box->enterModalState (true, nullptr, true);
    return box;
}

void TopBarComponent::openDocumentationFolder()
{
    // Looked up at every press, so a folder that appears while the editor is open is found.
    const auto folder = PresetLocations::findDocumentationFolder();

    if (folder.isDirectory())
    {
        if (desktopActions.openFolder)
            desktopActions.openFolder (folder);
    }
    else if (desktopActions.showMessage)
    {
        desktopActions.showMessage ("Documentation", "Documentation folder not found.");
    }
}
