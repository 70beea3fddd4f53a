// Message-thread CPU of an open editor with its displays running: opens the real editor in a
// window (run it under `xvfb-run -a`), plays the demo bass line in real time on an audio thread
// of its own, runs the message loop for a while and reports the CPU time each thread used as a
// percentage of one core. The X server's own drawing is another process and is not counted.
//
//   thudmor_editor_cpu [--seconds S] [--scope] [--collapsed] [--silent] [--no-meters] [--scale X]
//
// --no-meters hides the level and club translation meters, for the editor's cost without them.

#include "WindowManagerAtoms.h"
#include "editor/PluginEditor.h"
#include "processor/DemoBassLine.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <thread>

namespace
{
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& v)
    { return (double)v.tv_sec + (double)v.tv_usec * 1e-6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

// Plays the demo line over and over at the pace of a 48 kHz, 512-sample audio device.
class RealTimeAudio
{
public:
    RealTimeAudio (ThudmorAudioProcessor& p, bool silent) : processor (p), playNotes (! silent)
    {
        processor.setPlayConfigDetails (0, 2, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        thread = std::thread ([this]
                              { run(); });
    }

    ~RealTimeAudio()
    {
        stop.store (true);
        thread.join();
    }

    double getCpuSeconds() const { return cpuSeconds.load(); }

private:
    void run()
    {
        const auto line = ThudmorDemo::makeDemoBassLine();
        const auto loopSamples = (juce::int64) (4.0 * rate);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (blockSize / rate);
        auto next = std::chrono::steady_clock::now();
        const double cpuAtStart = threadCpuSeconds();

        for (juce::int64 position = 0; ! stop.load(); position += blockSize)
        {
            midi.clear();
            const auto inLoop = position % loopSamples;
            for (int i = 0; playNotes && i < line.getNumEvents(); ++i)
            {
                const auto& message = line.getEventPointer (i)->message;
                const auto at = (juce::int64)std::llround (message.getTimeStamp() * rate);
                if (at >= inLoop && at < inLoop + blockSize)
                    midi.addEvent (message, (int)(at - inLoop));
            }
            processor.processBlock (buffer, midi);
            cpuSeconds.store (threadCpuSeconds() - cpuAtStart);

            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;
    ThudmorAudioProcessor& processor;
    const bool playNotes;
    std::atomic<bool> stop{ false };
    std::atomic<double> cpuSeconds{ 0.0 };
    std::thread thread;
};
} // namespace

int main (int argc, char** argv)
{
    double seconds = 10.0, scale = 1.0;
    bool showScope = false, collapsed = false, silent = false, hideMeters = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--scale") == 0 && i + 1 < argc)
            scale = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--scope") == 0)
            showScope = true;
        else if (std::strcmp (argv[i], "--collapsed") == 0)
            collapsed = true;
        else if (std::strcmp (argv[i], "--silent") == 0)
            silent = true;
        else if (std::strcmp (argv[i], "--no-meters") == 0)
            hideMeters = true;
        else
        {
            std::fprintf (stderr, "usage: thudmor_editor_cpu [--seconds S] [--scope] [--collapsed] [--silent] [--no-meters] [--scale X]\n");
            return 2;
        }
    }
    if (! (seconds > 0.0) || ! (scale >= 0.5 && scale <= 1.25))
    {
        std::fprintf (stderr, "thudmor_editor_cpu: --seconds must be positive and --scale 0.5 to 1.25\n");
        return 2;
    }

    // A bare virtual X server lacks the window manager's atoms the framework sets.
    const ThudmorHostTest::WindowManagerAtoms windowManagerAtoms;
    const auto home = juce::File::createTempFile ("thudmor-cpu-home");
    home.createDirectory();
    ::setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI framework;
        ThudmorAudioProcessor processor;
        processor.setEditorExpanded (! collapsed);
        RealTimeAudio audio (processor, silent);

        auto editor = std::make_unique<ThudmorAudioProcessorEditor> (processor);
        editor->setSize (juce::roundToInt (scale * ThudmorAudioProcessorEditor::baseWidth), juce::roundToInt (scale * editor->getBaseHeight()));
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->setScopeShown (showScope);
        for (const auto* id : { "vuMeter", "clubMeter" })
            if (auto* meter = editor->findChildWithID (id); meter != nullptr && hideMeters)
                meter->setVisible (false);

        // Let the window appear and paint once before measuring.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

        const double messageAtStart = threadCpuSeconds();
        const double processAtStart = processCpuSeconds();
        const double audioAtStart = audio.getCpuSeconds();
        const auto wallAtStart = std::chrono::steady_clock::now();

        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int)(seconds * 1000.0));

        const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallAtStart).count();
        const double message = threadCpuSeconds() - messageAtStart;
        const double process = processCpuSeconds() - processAtStart;
        const double audioCpu = audio.getCpuSeconds() - audioAtStart;

        std::printf ("editor %s%s%s at scale %.2f, %s, %.1f s\n", collapsed ? "collapsed" : "expanded", showScope ? " with the scope" : "", hideMeters ? " without meters" : "", scale, silent ? "no notes" : "demo bass line", wall);
        std::printf ("  message thread  %6.2f %% of one core\n", 100.0 * message / wall);
        std::printf ("  audio thread    %6.2f %%\n", 100.0 * audioCpu / wall);
        std::printf ("  whole process   %6.2f %%\n", 100.0 * process / wall);

        editor->setScopeShown (false);
        editor.reset();
    }
    home.deleteRecursively();
    return 0;
}
