#include "BassEngine.h"
#include "Patches.h"
#include "dsp/FlushDenormals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace
{
// Ten seconds of a patch at 48 kHz in blocks of `blockSize`, playing the bass line or, with
// `playLine` false, no MIDI at all (the idle cost of an armed track).
void renderBassLine (benchmark::State& state, const BassEngineParameters& patch, int blockSize = 256, bool playLine = true)
{
    constexpr double rate = 48000.0;
    constexpr double seconds = 10.0;
    constexpr int64_t totalSamples = static_cast<int64_t> (seconds * rate);

    BassEngine engine;
    engine.setInstanceSeed (0x1234u);
    engine.prepare (rate, blockSize);
    const ThudmorPatches::BassLine line (rate);
    const auto bufferSize = static_cast<size_t> (blockSize);
    std::vector<float> left (bufferSize), right (bufferSize), dryLeft (bufferSize), dryRight (bufferSize);
    std::vector<BassEngineMidiEvent> events;
    events.reserve (16);

    // The plug-in renders with denormals flushed; without it, tails that should reach exact
    // zero stick at the smallest denormal and the at-rest shortcuts never apply.
    const ThudmorDsp::FlushDenormals flush;
    int64_t position = 0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state)
    {
        for (int64_t done = 0; done < totalSamples;)
        {
            // The last block is short, so every size renders exactly the same audio length.
            const int numSamples = static_cast<int> (std::min<int64_t> (blockSize, totalSamples - done));
            if (playLine)
                line.eventsForBlock (position, numSamples, events);
            const auto sums = engine.processBlock (left.data(), right.data(), dryLeft.data(), dryRight.data(), numSamples, 2, patch, events.data(), static_cast<int> (events.size()), 120.0);
            benchmark::DoNotOptimize (sums);
            position += numSamples;
            done += numSamples;
        }
    }

    // CPU seconds per second of audio, as a share of one core.
    const double cpuSeconds = static_cast<double> (std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.counters["cpu_%"] = 100.0 * cpuSeconds / (seconds * static_cast<double> (state.iterations()));
}

void BM_Silence (benchmark::State& state) { renderBassLine (state, ThudmorPatches::initPatch(), 256, false); }
void BM_InitPatchBlockSize (benchmark::State& state) { renderBassLine (state, ThudmorPatches::initPatch(), static_cast<int> (state.range (0))); }
void BM_InitPatchBassLine (benchmark::State& state) { renderBassLine (state, ThudmorPatches::initPatch()); }
void BM_FullVoiceBassLine (benchmark::State& state) { renderBassLine (state, ThudmorPatches::fullVoicePatch()); }
void BM_AfterVoicePlaygroundBassLine (benchmark::State& state) { renderBassLine (state, ThudmorPatches::afterVoicePlaygroundPatch()); }
void BM_FullEffectsBassLine (benchmark::State& state) { renderBassLine (state, ThudmorPatches::fullEffectsPatch()); }

void BM_DelayBassLine (benchmark::State& state)
{
    const int type = static_cast<int> (state.range (0));
    state.SetLabel (type == 0 ? "DUB" : type == 1 ? "SLAP"
                                                  : "DIFF");
    renderBassLine (state, ThudmorPatches::delayPatch (type));
}

void BM_ReverbBassLine (benchmark::State& state)
{
    const int type = static_cast<int> (state.range (0));
    state.SetLabel (type == 0 ? "PLATE" : type == 1 ? "ROOM"
                                                    : "HALL");
    renderBassLine (state, ThudmorPatches::reverbPatch (type));
}

// On a shared machine other work only ever adds time, so the fastest repetition is the one
// closest to the code's own cost (run with --benchmark_repetitions=N).
double fastest (const std::vector<double>& values) { return *std::min_element (values.begin(), values.end()); }
} // namespace

BENCHMARK (BM_Silence)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_InitPatchBassLine)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_FullVoiceBassLine)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_AfterVoicePlaygroundBassLine)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_FullEffectsBassLine)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_DelayBassLine)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_ReverbBassLine)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_InitPatchBlockSize)->ArgName ("block")->Arg (32)->Arg (256)->Arg (4096)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
