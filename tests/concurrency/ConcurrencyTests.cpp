// Two threads at once, as a host runs the plug-in: one plays blocks while the other does what the
// message thread does. Meant for the ThreadSanitizer build (ctest label `tsan`), where any report
// ends the run, but the checks on what the reader sees hold in every build.

#include "PresetTestSupport.h"
#include "ProcessorRenderSupport.h"
#include "displays/Meters.h"
#include "displays/WaveformScopeComponent.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Runs a body on its own thread until stopped; joins on destruction so a failing assertion on
// the test thread can never leave it running.
class BackgroundLoop
{
public:
    template <typename Body>
    explicit BackgroundLoop (Body body)
        : thread ([this, body]() mutable
                  {
                      while (! stopRequested.load (std::memory_order_relaxed))
                          body(); })
    {
    }

    ~BackgroundLoop() { stop(); }

    void stop()
    {
        stopRequested.store (true, std::memory_order_relaxed);
        if (thread.joinable())
            thread.join();
    }

private:
    std::atomic<bool> stopRequested{ false };
    std::thread thread;
};

bool isUnit (float value) { return value >= 0.0f && value <= 1.0f; }
} // namespace

// The writer stamps every tap sample with its position in the stream, so a copy that mixes two
// laps of the ring shows up as a break in the sequence. Blocks of varied sizes, up to more than a
// whole ring, keep the writer lapping the reader.
TEST (ScopeHandOver, ReaderNeverKeepsALappedCopy)
{
    OutputAnalysis analysis;
    analysis.prepare (48000.0);
    constexpr uint32_t stampRange = 1u << 20; // exact in a float

    std::atomic<uint32_t> blocksWritten{ 0 };
    BackgroundLoop writer ([&,
                            tap = std::vector<float> (8192),
                            silence = std::vector<float> (8192, 0.0f),
                            position = uint32_t{ 0 },
                            blockIndex = 0]() mutable
                           {
                               constexpr int sizes[] = { 1, 64, 480, 512, 4096, 5000, 13 };
                               const int n = sizes[blockIndex++ % 7];
                               for (int i = 0; i < n; ++i)
                                   tap[(size_t)i] = (float)((position + (uint32_t)i) % stampRange);
                               analysis.processBlock (silence.data(), silence.data(), tap.data(), tap.data(), n, 0.0f, 0.0f);
                               position += (uint32_t)n;
                               blocksWritten.fetch_add (1, std::memory_order_relaxed);
                               // Bursts and pauses, as a real audio thread runs, so some copies
                               // get through even where the sanitizer slows the reader down.
                               if (blockIndex % 4 == 0)
                                   std::this_thread::sleep_for (std::chrono::microseconds (300)); });

    std::array<float, OutputAnalysis::scopeRingSize> left{}, right{};
    int complete = 0, lapped = 0;
    const auto end = Clock::now() + std::chrono::seconds (3);
    while (Clock::now() < end)
    {
        uint32_t count = 0;
        if (analysis.copyScopeWindow (left, right, count) == OutputAnalysis::ScopeCopy::lapped)
        {
            ++lapped;
            continue;
        }
        ++complete;

        const auto valid = (int)std::min<uint32_t> (count, OutputAnalysis::scopeRingSize);
        const int first = OutputAnalysis::scopeRingSize - valid;
        for (int k = 0; k < first; ++k)
            ASSERT_EQ (left[(size_t)k], 0.0f) << "entry " << k << " before the valid samples";
        for (int k = first; k < OutputAnalysis::scopeRingSize; ++k)
        {
            const auto expected = (float)((count - (uint32_t)(OutputAnalysis::scopeRingSize - k)) % stampRange);
            ASSERT_EQ (left[(size_t)k], expected) << "entry " << k << " of a copy ending at " << count;
            ASSERT_EQ (right[(size_t)k], expected) << "entry " << k << " of a copy ending at " << count;
        }
    }
    writer.stop();

    EXPECT_GT (complete, 0) << "no copy survived";
    EXPECT_GT (blocksWritten.load(), 100u) << "the writer hardly ran";
    EXPECT_GT (lapped, 0) << "the writer never lapped the reader: the test proved nothing";
}

// About ten seconds: the audio thread plays a bass line with automation while this thread, as
// the message thread, loads and steps presets, switches A/B, gets and restores the state, pumps
// the framework's timers, reads every value the displays read and runs the displays themselves.
TEST (ProcessorUnderLoad, MessageThreadWorkWhileBlocksPlay)
{
    PresetTestSupport::ScopedTemporaryHome home;
    ThudmorAudioProcessor processor;
    processor.setFixedSeed (77u);
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    processor.prepareToPlay (rate, blockSize);

    auto& presets = processor.getPresetManager();
    ThudmorTest::setPlainValue (processor, "filter_cutoff", 300.0f);
    ASSERT_TRUE (presets.saveAs ("Dark"));
    ThudmorTest::setPlainValue (processor, "filter_cutoff", 3000.0f);
    ThudmorTest::setPlainValue (processor, "delay_amount", 40.0f);
    ASSERT_TRUE (presets.saveAs ("Bright"));
    const auto presetFiles = presets.getPresetFiles();
    ASSERT_EQ (presetFiles.size(), 2);

    auto* automated = processor.getValueTreeState().getParameter ("filter_reso");
    ASSERT_NE (automated, nullptr);

    std::atomic<int64_t> blocksPlayed{ 0 };
    BackgroundLoop audio ([&,
                           buffer = juce::AudioBuffer<float> (2, blockSize),
                           midi = juce::MidiBuffer(),
                           line = ThudmorTest::BassLineMidi (rate),
                           position = int64_t{ 0 }]() mutable
                          {
                              midi.clear();
                              line.addBlockEvents (position, blockSize, midi);
                              // Hosts apply automation on the audio thread, just before the block.
                              const auto block = blocksPlayed.load (std::memory_order_relaxed);
                              if (block % 8 == 0)
                                  automated->setValueNotifyingHost (0.5f + 0.4f * std::sin ((float)block * 0.01f));
                              processor.processBlock (buffer, midi);
                              position += blockSize;
                              blocksPlayed.fetch_add (1, std::memory_order_relaxed);
                              // Real time would leave the thread idle most of the time; a short
                              // pause keeps both threads interleaving without starving either.
                              if (block % 4 == 0)
                                  std::this_thread::yield(); });

    const auto& analysis = processor.getOutputAnalysis();
    std::array<float, OutputAnalysis::scopeRingSize> left{}, right{};

    VuMeterComponent vu (processor);
    vu.setSize (160, 30);
    ClubTranslationMeterComponent club (processor);
    club.setSize (1096, 170);
    WaveformScopeComponent scope (processor);
    scope.setSize (1120, 829);
    scope.setVisible (true); // its timer runs from the dispatch loop below
    juce::Image canvas (juce::Image::ARGB, 1120, 829, true);
    int lastMidiCount = 0, completeCopies = 0, readings = 0;
    const auto end = Clock::now() + std::chrono::seconds (10);

    for (int round = 0; Clock::now() < end; ++round)
    {
        switch (round % 6)
        {
            case 0:
                EXPECT_TRUE (presets.loadPreset (presetFiles[round / 6 % 2]));
                break;
            case 1:
                processor.getHostState().switchToABSlot (round / 6 % 2 == 0 ? HostState::ABSlot::B : HostState::ABSlot::A);
                break;
            case 2:
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                EXPECT_TRUE (processor.getHostState().restoreStateInformation (state.getData(), (int)state.getSize()));
                break;
            }
            case 3:
                EXPECT_TRUE (presets.stepPreset (1));
                break;
            case 4:
                processor.getHostState().copyActiveABSlotToOther();
                break;
            default:
                presets.initPreset();
                break;
        }

        // What the displays and the top bar read, many times per operation.
        for (int read = 0; read < 20; ++read)
        {
            for (int row = 0; row < OutputAnalysis::numScores; ++row)
                ASSERT_TRUE (isUnit (analysis.getClubScore (row))) << "row " << row;
            ASSERT_TRUE (std::isfinite (analysis.getClubOverall()));
            readings += analysis.isClubSignalPresent() ? 1 : 0;
            ASSERT_TRUE (std::isfinite (analysis.getVuLeft()) && analysis.getVuLeft() >= 0.0f);
            ASSERT_TRUE (std::isfinite (analysis.getVuRight()) && analysis.getVuRight() >= 0.0f);

            const int midiCount = processor.getMidiActivityCounter();
            ASSERT_GE (midiCount, lastMidiCount) << "the MIDI counter went back";
            lastMidiCount = midiCount;

            uint32_t count = 0;
            if (analysis.copyScopeWindow (left, right, count) == OutputAnalysis::ScopeCopy::complete)
                ++completeCopies;
            (void)processor.isEditorExpanded();
        }

        vu.advance();
        scope.advance();
        if (round % 10 == 0)
        {
            juce::Graphics g (canvas);
            for (juce::Component* display : { (juce::Component*)&vu, (juce::Component*)&club, (juce::Component*)&scope })
                display->paintEntireComponent (g, true);
        }

        // The parameter tree's own timer, the displays' timers and anything posted with callAsync.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    audio.stop();

    EXPECT_GT (blocksPlayed.load(), 200) << "the audio thread hardly ran";
    EXPECT_GT (completeCopies, 0);
    EXPECT_GT (lastMidiCount, 0) << "the bass line's notes never reached the counter";
    RecordProperty ("signalReadings", readings);
}
