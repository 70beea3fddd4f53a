// The editor in a real window on an X display (xvfb-run -a), opened and closed while another
// thread plays and automates the processor as a host's audio thread would.

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include "PresetTestSupport.h"
#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Before the framework opens its own connection to the display in main.
const ThudmorHostTest::WindowManagerAtoms windowManagerAtoms;

// Plays a held note and moves parameters that the editor reacts to, including the ones its
// listener posts work for, until told to stop.
class AudioThread
{
public:
    explicit AudioThread (ThudmorAudioProcessor& p)
        : processor (p), thread ([this]
                                 { run(); })
    {
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    int blocks() const { return blockCount.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        auto& tree = processor.getValueTreeState();
        const char* automated[] = { "sub_octave", "playground_wob_frq_mode", "delay_type", "filter_cutoff", "osc_level", "filter_env_amount", "env_decay_slope" };
        int step = 0;
        while (! stop)
        {
            if (step % 64 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8)100), 0);
            for (const auto* id : automated)
                if (auto* parameter = tree.getParameter (id))
                    parameter->setValueNotifyingHost ((float)((step * 7 + (int)(id[0])) % 11) / 10.0f);
            processor.processBlock (buffer, midi);
            midi.clear();
            ++step;
            blockCount = step;
            // Paced like a host's audio thread, which waits for the sound card between blocks.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    ThudmorAudioProcessor& processor;
    std::atomic<bool> stop{ false };
    std::atomic<int> blockCount{ 0 };
    std::thread thread;
};

TEST (EditorWindow, OpensAndClosesAHundredTimesWhileTheAudioThreadAutomates)
{
    if (! windowManagerAtoms.hasDisplay())
        GTEST_SKIP() << "no X display (run under xvfb-run -a)";

    PresetTestSupport::ScopedTemporaryHome home;
    ThudmorAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    AudioThread audio (processor);

    for (int i = 0; i < 100; ++i)
    {
        SCOPED_TRACE (i);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<ThudmorAudioProcessorEditor*> (editor.get()), nullptr);
        {
            juce::DocumentWindow window ("Thudmor", juce::Colours::black, 0, true);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (i % 10 == 0 ? 60 : 15);
            ASSERT_TRUE (editor->isShowing());

            if (i == 0)
            {
                // With a window, a screen reader reaches every knob by its parameter's name and text.
                auto* knob = dynamic_cast<ThudmorAudioProcessorEditor&> (*editor).getKnob ("filter_cutoff");
                auto* handler = knob->getSlider().getAccessibilityHandler();
                ASSERT_NE (handler, nullptr);
                EXPECT_EQ (handler->getTitle(), "Filter Cutoff");
                ASSERT_NE (handler->getValueInterface(), nullptr);
                EXPECT_FALSE (handler->getValueInterface()->getCurrentValueAsString().isEmpty());
            }
            window.clearContentComponent();
        }
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }
    // What the last editor posted before it went must find nothing to touch.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_GT (audio.blocks(), 100);
}
} // namespace
