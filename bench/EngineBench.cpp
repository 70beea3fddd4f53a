#include "BassEngine.h"
#include "Patches.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

namespace
{
// Ten seconds of the init patch playing the bass line at 48 kHz in blocks of 256.
void renderBassLine (benchmark::State& state, const BassEngineParameters& patch)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int64_t totalSamples = static_cast<int64_t> (10.0 * rate);

    BassEngine engine;
    engine.setInstanceSeed (0x1234u);
    engine.prepare (rate, blockSize);
    const ThudmorPatches::BassLine line (rate);
    std::vector<float> left (blockSize), right (blockSize), dryLeft (blockSize), dryRight (blockSize);
    std::vector<BassEngineMidiEvent> events;
    events.reserve (16);

    int64_t position = 0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state)
    {
        for (int64_t done = 0; done < totalSamples; done += blockSize)
        {
            line.eventsForBlock (position, blockSize, events);
            const auto sums = engine.processBlock (left.data(), right.data(), dryLeft.data(), dryRight.data(), blockSize, 2, patch, events.data(), static_cast<int> (events.size()), 120.0);
            benchmark::DoNotOptimize (sums);
            position += blockSize;
        }
    }

    // CPU seconds per second of audio, as a share of one core.
    const double cpuSeconds = static_cast<double> (std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.counters["cpu_%"] = 100.0 * cpuSeconds / (10.0 * static_cast<double> (state.iterations()));
}

void BM_InitPatchBassLine (benchmark::State& state) { renderBassLine (state, ThudmorPatches::initPatch()); }
} // namespace

BENCHMARK (BM_InitPatchBassLine)->Unit (benchmark::kMillisecond);
