/*
 * Lets tests work a top bar without a host or a desktop. The fixture connects the bar's outward
 * calls to lists that tests can inspect, and its drivers call button and key handlers directly.
 * typeName runs the message loop afterwards but click does not, so a test that needs a click's
 * posted results calls runPendingMessages itself. A separate scoped class makes saving fail and
 * restores the previous state when it ends.
 */
#pragma once

// A real processor in a private home folder with a top bar inside a stand-in editor, and the
// small drivers the tests need: clicks, keys, and running the asynchronous results.

#include "PresetTestSupport.h"
#include "processor/PluginProcessor.h"
#include "topbar/TopBarComponent.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TopBarTestSupport
{
// The order must match topBar.getActionButtons(), because button() uses these values as positions:
// slotA is 0, info is 3 and save is 7.
enum ButtonIndex
{
    slotA,
    slotB,
    copySlot,
    info,
    previous,
    next,
    randomPreset,
    save,
    saveAs,
    documentation
};

// The position is relative to the component. Press and current position and time are the same, so
// the event reads as a single left click without a drag.
inline juce::MouseEvent makeMouseDown (juce::Component& component, juce::Point<int> position)
{
    const auto now = juce::Time::getCurrentTime();
    const auto point = position.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), point, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, point, now, 1, false);
}

// Lets posted messages (button results, key handling, dialog answers) run.
inline void runPendingMessages()
{
    // Several short rounds instead of one, because a message that runs may post another. Each
    // lasts about 5 ms.
    for (int i = 0; i < 3; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

class TopBarFixture : public ::testing::Test
{
protected:
    TopBarFixture()
    {
        editor.setSize (1120, 829);
        editor.addAndMakeVisible (topBar);
        topBar.setBounds (0, 0, 1120, 44);

        // Recording replaces the real actions, so no test opens a file manager, a browser or a
        // message box.
        topBar.desktopActions.openFolder = [this] (const juce::File& folder)
        { openedFolders.add (folder); };
        topBar.desktopActions.openWebPage = [this] (const juce::URL& address)
        { openedPages.add (address.toString (false)); };
        topBar.desktopActions.showMessage = [this] (const juce::String& title, const juce::String& message)
        { messages.add (title + ": " + message); };
    }

    PresetManager& presets() { return processor.getPresetManager(); }
    juce::File root() const { return home.getPresetRoot(); }

    juce::File writePreset (const juce::String& relativePath, double cutoff = 500.0)
    {
        return PresetTestSupport::writeTextFile (root().getChildFile (relativePath),
                                                 PresetTestSupport::presetXml (PresetTestSupport::paramNode ("filter_cutoff", cutoff)));
    }

    void moveKnob (const juce::String& id, float plainValue)
    {
        // The id must name an existing parameter. The host-facing setter takes a normalised value,
        // so the plain one, such as 500 for a cutoff, is converted first; knob() reads the plain
        // value back.
        auto* parameter = processor.getValueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    float knob (const juce::String& id) { return processor.getValueTreeState().getRawParameterValue (id)->load(); }

    juce::String shownLabel() { return topBar.getPresetNameLabel().getPrefix() + topBar.getPresetNameLabel().getName(); }

    juce::Button& button (ButtonIndex index) { return *topBar.getActionButtons()[index]; }

    void click (ButtonIndex index)
    {
        auto& target = button (index);
        // Calling onClick directly bypasses the button's own handling of the disabled state, so it
        // is checked here. A failure returns from click but does not stop the calling test.
        ASSERT_TRUE (target.isEnabled()) << target.getTitle();
        target.onClick();
    }

    juce::TextEditor* nameEditor() { return topBar.getPresetNameLabel().getCurrentTextEditor(); }

    // Types a name into the open name editor and presses a key there.
    void typeName (const juce::String& name, int keyCode = juce::KeyPress::returnKey)
    {
        // The name editor must already be open, for example after click (save).
        auto* editorField = nameEditor();
        ASSERT_NE (editorField, nullptr);
        editorField->setText (name, false);
        editorField->keyPressed (juce::KeyPress (keyCode));
        runPendingMessages();
    }

    // Must stay ahead of processor, which would otherwise be built before the temporary home is in
    // place.
    PresetTestSupport::ScopedTemporaryHome home;
    ThudmorAudioProcessor processor;
    juce::Component editor;
    std::vector<bool> modalDialogChanges;
    // Declared after the processor, the editor and modalDialogChanges: it uses all three, and
    // members are destroyed in reverse order.
    TopBarComponent topBar{ processor, [this] (bool open)
                            { modalDialogChanges.push_back (open); } };
    juce::Array<juce::File> openedFolders;
    juce::StringArray openedPages, messages;
};

// Makes every file write in a folder fail. Without privileges a read-only folder does it; root
// writes there anyway, so then the file size limit of this process is lowered as well (writes
// past it fail with EFBIG instead of raising a signal).
class ScopedFailingWrites
{
public:
    // The permissions are read in the initialiser list, before the chmod below changes them.
    explicit ScopedFailingWrites (const juce::File& folderToLock)
        : folder (folderToLock), oldPermissions (folderPermissions (folderToLock))
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

        // A trial write shows whether the read-only mode has any effect, which is more direct than
        // asking for the user id.
        const auto probe = folder.getChildFile ("write-probe");

        if (probe.replaceWithText ("probe"))
        {
            probe.deleteFile();
            limitedFileSize = ::getrlimit (RLIMIT_FSIZE, &oldLimit) == 0;

            if (limitedFileSize)
            {
                // The signal is ignored before the limit drops, because its default action would
                // end the process.
                oldSignalHandler = std::signal (SIGXFSZ, SIG_IGN);
                auto limit = oldLimit;
                // Only the soft limit is lowered, so the destructor may raise it again. Files of
                // up to 64 bytes can still be written, so a test needs a larger one to see the
                // failure.
                limit.rlim_cur = 64;
                ::setrlimit (RLIMIT_FSIZE, &limit);
            }
        }
    }

    ~ScopedFailingWrites()
    {
        // Undone in reverse: the limit goes back up before the old handler returns, so no write in
        // between can set off the signal's default action.
        if (limitedFileSize)
        {
            ::setrlimit (RLIMIT_FSIZE, &oldLimit);
            std::signal (SIGXFSZ, oldSignalHandler);
        }

        ::chmod (folder.getFullPathName().toRawUTF8(), oldPermissions);
    }

    ScopedFailingWrites (const ScopedFailingWrites&) = delete;
    ScopedFailingWrites& operator= (const ScopedFailingWrites&) = delete;

private:
    static mode_t folderPermissions (const juce::File& file)
    {
        struct stat info
        {
        };
        // The mask drops the file type bits from st_mode and keeps what chmod accepts. If stat
        // fails, 0755 is what the destructor will set.
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0755;
    }

    juce::File folder;
    mode_t oldPermissions;
    bool limitedFileSize = false;
    rlimit oldLimit{};
    void (*oldSignalHandler) (int) = SIG_DFL;
};
} // namespace TopBarTestSupport
