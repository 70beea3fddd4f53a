// What the displays cost the message thread per timer tick: one frame of each display's repaint
// into an image at scale 1 (as the software renderer paints a window), the scope's tick without
// painting, and the part of the editor a scope frame repaints in a real window.

#include "displays/Meters.h"
#include "displays/WaveformScopeComponent.h"
#include "editor/PluginEditor.h"
#include "processor/DemoBassLine.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
} // namespace

BENCHMARK (BM_VuMeterFrame)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_ClubMeterFrame)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_ScopeTick)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_ScopePlotFrame)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_ScopeOverlayFrame)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_EditorUnderVuMeter)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_EditorUnderClubMeter)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_EditorUnderScopePlot)->Unit (benchmark::kMicrosecond)->ComputeStatistics ("min", fastest);
