// Paint cost of the whole editor: one full repaint into an image, as the window does when it
// opens or is resized, at scale 1, expanded and collapsed.

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
void paintWholeEditor (benchmark::State& state, bool expanded)
{
    ThudmorAudioProcessor processor;
    processor.setEditorExpanded (expanded);
    ThudmorAudioProcessorEditor editor (processor);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (560, 300));
    }
    state.counters["fps_one_core"] = benchmark::Counter ((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_EditorPaintExpanded (benchmark::State& state) { paintWholeEditor (state, true); }
void BM_EditorPaintCollapsed (benchmark::State& state) { paintWholeEditor (state, false); }

double fastest (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); }
} // namespace

BENCHMARK (BM_EditorPaintExpanded)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_EditorPaintCollapsed)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
