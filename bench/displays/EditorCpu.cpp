// Message-thread CPU of an open editor with its displays running: opens the real editor in a
// window (run it under `xvfb-run -a`), plays the demo bass line in real time on an audio thread
// of its own, runs the message loop for a while and reports the CPU time each thread used as a
// percentage of one core. The X server's own drawing is another process and is not counted.
//
//   thudmor_editor_cpu [--seconds S] [--scope] [--collapsed] [--silent] [--no-meters] [--scale X]
//   thudmor_editor_cpu --rows [--seconds S]
//   [--warmup S]: how long the window runs before measuring (0.5 s; longer under a profiler, so
//   that the window's first full paint stays out of the count)
//
// --no-meters hides the level and club translation meters, for the editor's cost without them.
// --rows measures the six cases the editor's cost is judged by, one after the other, and prints
// one line each: the message thread's CPU time (not wall time) per second, as % of one core.
// A seventh row opens a plain window of the same size instead of the editor: the framework's own
// cost of a window on screen (its display refresh timer wakes the thread 60 to 100 times a
// second), which no editor can go below.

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

namespace juce
{
// The framework's own step of its message loop: dispatches one event, waiting for it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Runs the message loop as a host's event loop does, asleep until the next event.
// (MessageManager::runDispatchLoopUntil wakes every millisecond to look at the clock, which
// costs more than an editor at rest.)
void runMessageLoopFor (double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// The measured stretch of the loop under a name of its own, for a profiler to count it alone:
// valgrind --tool=callgrind --collect-atstart=no --toggle-collect=thudmorMeasuredLoop
extern "C" __attribute__ ((noinline)) void thudmorMeasuredLoop (double seconds)
{
    runMessageLoopFor (seconds);
}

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

struct Case
{
    const char* name = "";
    double scale = 1.0;
    bool showScope = false, collapsed = false, silent = false, hideMeters = false;
    // A plain window of the editor's size instead of the editor: what the framework's window
    // costs by itself (its refresh timer), the floor under every row.
    bool bare = false;
};

struct BareWindow : juce::Component
{
    BareWindow() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

struct Result
{
    double wall = 0.0, message = 0.0, audio = 0.0, process = 0.0;
};

Result measure (const Case& c, double seconds, double warmup)
{
    Result result;
    ThudmorAudioProcessor processor;
    processor.setEditorExpanded (! c.collapsed);
    RealTimeAudio audio (processor, c.silent);

    std::unique_ptr<juce::Component> window;
    if (c.bare)
    {
        window = std::make_unique<BareWindow>();
        window->setSize (juce::roundToInt (c.scale * ThudmorAudioProcessorEditor::baseWidth), juce::roundToInt (c.scale * ThudmorAudioProcessorEditor::expandedBaseHeight));
    }
    else
    {
        auto editor = std::make_unique<ThudmorAudioProcessorEditor> (processor);
        editor->setSize (juce::roundToInt (c.scale * ThudmorAudioProcessorEditor::baseWidth), juce::roundToInt (c.scale * editor->getBaseHeight()));
        editor->setScopeShown (c.showScope);
        for (const auto* id : { "vuMeter", "clubMeter" })
            if (auto* meter = editor->findChildWithID (id); meter != nullptr && c.hideMeters)
                meter->setVisible (false);
        window = std::move (editor);
    }
    window->addToDesktop (0);
    window->setVisible (true);

    // Let the window appear and paint once before measuring.
    runMessageLoopFor (warmup);

    const double messageAtStart = threadCpuSeconds();
    const double processAtStart = processCpuSeconds();
    const double audioAtStart = audio.getCpuSeconds();
    const auto wallAtStart = std::chrono::steady_clock::now();

    thudmorMeasuredLoop (seconds);

    result.wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallAtStart).count();
    result.message = threadCpuSeconds() - messageAtStart;
    result.process = processCpuSeconds() - processAtStart;
    result.audio = audio.getCpuSeconds() - audioAtStart;

    if (auto* editor = dynamic_cast<ThudmorAudioProcessorEditor*> (window.get()))
        editor->setScopeShown (false);
    window.reset();
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 10.0;
    double warmup = 0.5;
    Case single;
    single.name = "";
    bool rows = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--warmup") == 0 && i + 1 < argc)
            warmup = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--scale") == 0 && i + 1 < argc)
            single.scale = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--scope") == 0)
            single.showScope = true;
        else if (std::strcmp (argv[i], "--collapsed") == 0)
            single.collapsed = true;
        else if (std::strcmp (argv[i], "--silent") == 0)
            single.silent = true;
        else if (std::strcmp (argv[i], "--no-meters") == 0)
            single.hideMeters = true;
        else if (std::strcmp (argv[i], "--rows") == 0)
            rows = true;
        else
        {
            std::fprintf (stderr, "usage: thudmor_editor_cpu [--seconds S] [--scope] [--collapsed] [--silent] [--no-meters] [--scale X] [--warmup S] | --rows [--seconds S] [--warmup S]\n");
            return 2;
        }
    }
    if (! (seconds > 0.0) || ! (warmup >= 0.0) || ! (single.scale >= 0.5 && single.scale <= 1.25))
    {
        std::fprintf (stderr, "thudmor_editor_cpu: --seconds must be positive, --warmup not negative and --scale 0.5 to 1.25\n");
        return 2;
    }

    // A bare virtual X server lacks the window manager's atoms the framework sets.
    const ThudmorHostTest::WindowManagerAtoms windowManagerAtoms;
    const auto home = juce::File::createTempFile ("thudmor-cpu-home");
    home.createDirectory();
    ::setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI framework;
    if (rows)
    {
        Case cases[7];
        cases[0].name = "scale 1, meters running";
        cases[1].name = "scale 1, meters hidden";
        cases[1].hideMeters = true;
        cases[2].name = "scale 1, scope open";
        cases[2].showScope = true;
        cases[3].name = "scale 1.25, scope open";
        cases[3].showScope = true;
        cases[3].scale = 1.25;
        cases[4].name = "collapsed, scope open";
        cases[4].showScope = true;
        cases[4].collapsed = true;
        cases[5].name = "scale 1, at rest (no notes)";
        cases[5].silent = true;
        cases[6].name = "bare window, at rest (floor)";
        cases[6].silent = true;
        cases[6].bare = true;

        std::printf ("%-30s %8s %8s  (%% of one core, %.0f s each; CPU time of the thread)\n", "open editor", "message", "audio", seconds);
        for (const auto& c : cases)
        {
            const auto r = measure (c, seconds, warmup);
            std::printf ("%-30s %8.2f %8.2f\n", c.name, 100.0 * r.message / r.wall, 100.0 * r.audio / r.wall);
            std::fflush (stdout);
        }
    }
    else
    {
        const auto r = measure (single, seconds, warmup);
        std::printf ("editor %s%s%s at scale %.2f, %s, %.1f s\n", single.collapsed ? "collapsed" : "expanded", single.showScope ? " with the scope" : "", single.hideMeters ? " without meters" : "", single.scale, single.silent ? "no notes" : "demo bass line", r.wall);
        std::printf ("  message thread  %6.2f %% of one core\n", 100.0 * r.message / r.wall);
        std::printf ("  audio thread    %6.2f %%\n", 100.0 * r.audio / r.wall);
        std::printf ("  whole process   %6.2f %%\n", 100.0 * r.process / r.wall);
    }
    home.deleteRecursively();
    return 0;
}
