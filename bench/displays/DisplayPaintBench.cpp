// What the displays cost the message thread per timer tick: one frame of each display's repaint
// into an image at scale 1 (as the software renderer paints a window), the scope's tick without
// painting, and the part of the editor a scope frame repaints in a real window.

#include "RepaintRecorder.h"
#include "displays/Meters.h"
#include "displays/WaveformScopeComponent.h"
#include "editor/PluginEditor.h"
#include "processor/DemoBassLine.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
double fastest (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); }

// A processor that has played into a held note, so every display has something to draw.
struct PlayedProcessor
{
    PlayedProcessor()
    {
        processor.setFixedSeed (1u);
        ThudmorDemo::playDemoBassLine (processor, 48000.0, 512, 1.1);
    }
    ThudmorAudioProcessor processor;
};

void paintFrames (benchmark::State& state, juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}

void BM_VuMeterFrame (benchmark::State& state)
{
    PlayedProcessor played;
    VuMeterComponent vu (played.processor);
    vu.setSize (160, 30);
    for (int tick = 0; tick < 30; ++tick)
        vu.advance();
    paintFrames (state, vu);
}

void BM_ClubMeterFrame (benchmark::State& state)
{
    PlayedProcessor played;
    ClubTranslationMeterComponent club (played.processor);
    club.setSize (1096, 170);
    paintFrames (state, club);
}

// The copy from the rings, the peak, the gain and the trigger search.
void BM_ScopeTick (benchmark::State& state)
{
    PlayedProcessor played;
    WaveformScopeComponent scope (played.processor);
    scope.setSize (1120, 829);
    for (auto _ : state)
        benchmark::DoNotOptimize (scope.advance());
}

// What one tick repaints: the plot area with its lanes, traces and status.
void BM_ScopePlotFrame (benchmark::State& state)
{
    PlayedProcessor played;
    WaveformScopeComponent scope (played.processor);
    scope.setSize (1120, 829);
    for (int tick = 0; tick < 30; ++tick)
        scope.advance();
    auto* plot = scope.getChildComponent (0);
    paintFrames (state, *plot);
}

// The whole overlay, as when it opens.
void BM_ScopeOverlayFrame (benchmark::State& state)
{
    PlayedProcessor played;
    WaveformScopeComponent scope (played.processor);
    scope.setSize (1120, 829);
    for (int tick = 0; tick < 30; ++tick)
        scope.advance();
    paintFrames (state, scope);
}

// In a window a display's repaint also repaints what lies under it: the editor's region under
// the given display, clipped as the window's paint is.
void paintEditorRegion (benchmark::State& state, const char* childId, bool showScope)
{
    PlayedProcessor played;
    ThudmorAudioProcessorEditor editor (played.processor);
    editor.setScopeShown (showScope);
    auto* child = editor.findChildWithID (childId);
    if (child == nullptr)
    {
        state.SkipWithError ("no such child");
        return;
    }
    auto region = editor.getLocalArea (child, child->getLocalBounds());
    if (auto* scope = dynamic_cast<WaveformScopeComponent*> (child))
        region = editor.getLocalArea (scope, WaveformScopeComponent::layoutFor (scope->getWidth(), scope->getHeight()).plotArea);

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (region);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (region.getX(), region.getY()));
    }
    state.counters["pixels"] = (double)region.getWidth() * region.getHeight();
}

void BM_EditorUnderVuMeter (benchmark::State& state) { paintEditorRegion (state, "vuMeter", false); }
void BM_EditorUnderClubMeter (benchmark::State& state) { paintEditorRegion (state, "clubMeter", false); }
void BM_EditorUnderScopePlot (benchmark::State& state) { paintEditorRegion (state, "scope", true); }

// One frame of the open editor as a window shows it: the displays' tick, then the areas it asked
// for cleared and painted. Named, so that a profiler can count frames alone:
// valgrind --tool=callgrind --collect-atstart=no --toggle-collect=thudmorEditorFrame
extern "C" __attribute__ ((noinline)) void thudmorEditorFrame (ThudmorAudioProcessorEditor& editor, juce::RectangleList<int>& areas, juce::Image& picture)
{
    areas.clear();
    editor.tickDisplays();
    for (const auto& area : areas)
        picture.clear (area);
    juce::Graphics g (picture);
    if (g.reduceClipRegion (areas))
        editor.paintEntireComponent (g, true);
}

// Frames at the meters' pace (33 ms of the demo line between them), at a width in pixels
// (1120 is scale 1) with the scope closed or open; the audio between frames is not timed.
void BM_EditorFrame (benchmark::State& state)
{
    PlayedProcessor played;
    auto& processor = played.processor;
    ThudmorAudioProcessorEditor editor (processor);
    const int width = (int)state.range (0);
    editor.setSize (width, juce::roundToInt (width * editor.getBaseHeight() / (double)ThudmorAudioProcessorEditor::baseWidth));
    editor.setVisible (true);
    editor.setScopeShown (state.range (1) != 0);
    editor.tickDisplays();

    juce::RectangleList<int> areas;
    editor.setCachedComponentImage (new RepaintRecorder (areas));
    juce::Image picture (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g (picture);
        editor.paintEntireComponent (g, true);
    }

    const auto line = ThudmorDemo::makeDemoBassLine();
    constexpr int blockSize = 528; // 11 ms: three blocks between frames
    const auto loopSamples = (juce::int64) (4.0 * 48000.0);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::int64 position = (juce::int64) (1.1 * 48000.0);
    double pixels = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int block = 0; block < 3; ++block, position += blockSize)
        {
            midi.clear();
            const auto inLoop = position % loopSamples;
            for (int i = 0; i < line.getNumEvents(); ++i)
            {
                const auto& message = line.getEventPointer (i)->message;
                const auto at = (juce::int64)std::llround (message.getTimeStamp() * 48000.0);
                if (at >= inLoop && at < inLoop + blockSize)
                    midi.addEvent (message, (int)(at - inLoop));
            }
            processor.processBlock (buffer, midi);
        }
        state.ResumeTiming();

        thudmorEditorFrame (editor, areas, picture);
        for (const auto& area : areas)
            pixels += (double)area.getWidth() * area.getHeight();
    }
    editor.setCachedComponentImage (nullptr);
    state.counters["pixels_per_frame"] = pixels / (double)std::max<juce::int64> (state.iterations(), 1);
}
} // namespace

BENCHMARK (BM_VuMeterFrame)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_ClubMeterFrame)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_ScopeTick)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_ScopePlotFrame)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_ScopeOverlayFrame)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_EditorUnderVuMeter)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_EditorUnderClubMeter)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_EditorUnderScopePlot)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_EditorFrame)->ArgNames ({ "width", "scope" })->ArgsProduct ({ { 1120, 1400 }, { 0, 1 } })->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
