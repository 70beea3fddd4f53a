// The Standalone application: the framework's plug-in window with what a Linux musician expects
// of it. It says so in its title bar when no audio device is open, remembers the editor's size
// between starts, and while the audio goes through JACK it has a JACK MIDI input as well.
#include "JackMidiInput.h"

#include "editor/PluginEditor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cmath>

namespace
{
constexpr const char* editorScaleKey = "editorScale";

class ThudmorStandaloneWindow final : public juce::StandaloneFilterWindow,
                                      private juce::ChangeListener,
                                      private juce::ComponentListener,
                                      private juce::Timer
{
public:
    explicit ThudmorStandaloneWindow (juce::PropertySet* settingsToUse)
        : juce::StandaloneFilterWindow (JucePlugin_Name,
                                        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                        settingsToUse,
                                        false)
    {
        noDeviceNotice.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFFFFD23Fu));
        noDeviceNotice.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        noDeviceNotice.setTooltip ("Nothing is playing: open the Audio/MIDI settings to choose an output");
        noDeviceNotice.onClick = [this]
        { pluginHolder->showAudioSettingsDialog(); };
        Component::addChildComponent (noDeviceNotice);

        restoreEditorScale();
        getDeviceManager().addChangeListener (this);
        update();
        resized();
        startTimer (500);
    }

    ~ThudmorStandaloneWindow() override
    {
        stopTimer();
        getDeviceManager().removeChangeListener (this);
        jackMidi.close();
        if (listenedEditor != nullptr)
            listenedEditor->removeComponentListener (this);
    }

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        // In the title bar, right of the framework's Options button, clear of the centred title.
        noDeviceNotice.setBounds (76, 6, 176, juce::jmax (0, getTitleBarHeight() - 8));
    }

private:
    ThudmorAudioProcessorEditor* getEditor() const
    {
        auto* processor = getAudioProcessor();
        return processor != nullptr ? dynamic_cast<ThudmorAudioProcessorEditor*> (processor->getActiveEditor()) : nullptr;
    }

    void restoreEditorScale()
    {
        auto* settings = pluginHolder->settings.get();
        auto* editor = getEditor();
        if (settings == nullptr || editor == nullptr || ! settings->containsKey (editorScaleKey))
            return;

        // A scale the editor would not take (a hand-edited or damaged file) leaves the normal size.
        const auto scale = settings->getDoubleValue (editorScaleKey, 1.0);
        if (! std::isfinite (scale) || scale < 0.5 || scale > 1.25)
            return;

        editor->setSize (juce::roundToInt (scale * ThudmorAudioProcessorEditor::baseWidth),
                         juce::roundToInt (scale * editor->getBaseHeight()));
    }

    void componentMovedOrResized (juce::Component& component, bool, bool wasResized) override
    {
        if (! wasResized || &component != listenedEditor)
            return;
        if (auto* settings = pluginHolder->settings.get())
            settings->setValue (editorScaleKey, (double)listenedEditor->getUiScale());
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }
    void timerCallback() override { update(); }

    // Runs on every device change and twice a second: the server or the card can go away at any
    // time, and "Reset to default state" makes a new editor.
    void update()
    {
        if (auto* editor = getEditor(); editor != listenedEditor)
        {
            if (listenedEditor != nullptr)
                listenedEditor->removeComponentListener (this);
            listenedEditor = editor;
            if (editor != nullptr)
                editor->addComponentListener (this);
        }

        auto& deviceManager = getDeviceManager();
        auto* device = deviceManager.getCurrentAudioDevice();
        const bool playing = device != nullptr && device->isPlaying();
        noDeviceNotice.setVisible (! playing);

        if (jackMidi.wasShutDown())
            jackMidi.close();
        if (playing && deviceManager.getCurrentAudioDeviceType() == "JACK")
            jackMidi.open();
        else
            jackMidi.close();
    }

    juce::TextButton noDeviceNotice{ "No audio device - Settings..." };
    juce::Component::SafePointer<ThudmorAudioProcessorEditor> listenedEditor;
    JackMidiInput jackMidi{ pluginHolder->player };
};

class ThudmorStandaloneApp final : public juce::JUCEApplication
{
public:
    ThudmorStandaloneApp()
    {
        // Where the framework's own application keeps them: ~/.config/Thudmor.settings.
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        mainWindow = std::make_unique<ThudmorStandaloneWindow> (appProperties.getUserSettings());
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        // Also on Ctrl+C in a terminal, which quits without asking.
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit(); });
            return;
        }
        quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<ThudmorStandaloneWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new ThudmorStandaloneApp();
}
