#include "BassEngine.h"
#include "Patches.h"
#include "dsp/FlushDenormals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <time.h>
#include <vector>

namespace
{
// Ten seconds of a patch at 48 kHz in blocks of `blockSize`, playing the bass line or, with
// `playLine` false, no MIDI at all (the idle cost of an armed track).
void renderBassLine (benchmark::State& state, const BassEngineParameters& patch, int blockSize = 256, bool playLine = true, const std::vector<ThudmorPatches::AutomationLane>& lanes = {})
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
    BassEngineParameters blockPatch = patch;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state)
    {
        for (int64_t done = 0; done < totalSamples;)
        {
            // The last block is short, so every size renders exactly the same audio length.
            const int numSamples = static_cast<int> (std::min<int64_t> (blockSize, totalSamples - done));
            if (playLine)
                line.eventsForBlock (position, numSamples, events);
            // The plug-in hands the engine a fresh record of plain values every block; an
            // automated lane is one field that differs from the last block's.
            for (const auto& lane : lanes)
                blockPatch.*(lane.field) = lane.valueAt (static_cast<double> (position) / rate);
            const auto sums = engine.processBlock (left.data(), right.data(), dryLeft.data(), dryRight.data(), numSamples, 2, blockPatch, events.data(), static_cast<int> (events.size()), 120.0);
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

// The init patch with lanes held at the middle of their sweeps, the static twin of the automated
// rows (a lane's middle may switch on a stage the init patch leaves off).
BassEngineParameters heldAtMiddle (const std::vector<ThudmorPatches::AutomationLane>& lanes)
{
    auto p = ThudmorPatches::initPatch();
    for (const auto& lane : lanes)
        p.*(lane.field) = lane.middle;
    return p;
}

void BM_InitPatchAutomated (benchmark::State& state)
{
    renderBassLine (state, ThudmorPatches::initPatch(), static_cast<int> (state.range (0)), true, ThudmorPatches::sevenAutomatedLanes());
}

// An armed track whose lanes play on without notes: the silence shortcut must still apply.
void BM_SilenceAutomated (benchmark::State& state)
{
    renderBassLine (state, ThudmorPatches::initPatch(), 256, false, ThudmorPatches::sevenAutomatedLanes());
}

void BM_InitPatchHeld (benchmark::State& state)
{
    renderBassLine (state, heldAtMiddle (ThudmorPatches::sevenAutomatedLanes()), static_cast<int> (state.range (0)));
}

void BM_AutomatedParameter (benchmark::State& state)
{
    const auto& lane = ThudmorPatches::singleAutomationLanes()[static_cast<size_t> (state.range (0))];
    state.SetLabel (lane.id);
    renderBassLine (state, ThudmorPatches::initPatch(), 256, true, { lane });
}

void BM_HeldParameter (benchmark::State& state)
{
    const auto& lane = ThudmorPatches::singleAutomationLanes()[static_cast<size_t> (state.range (0))];
    state.SetLabel (lane.id);
    renderBassLine (state, heldAtMiddle ({ lane }), 256);
}

double threadMicroseconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e6 * static_cast<double> (t.tv_sec) + 1e-3 * static_cast<double> (t.tv_nsec);
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

// What single blocks cost, in thread CPU time: each iteration prepares a fresh engine (as a host
// activating the plug-in) and plays two seconds of the bass line at 48 kHz / 256. The first
// block (which starts the first note) and the later note-on blocks are set against the mean of
// the other blocks. Medians over the instances, since one preempted block says nothing.
void BM_WorstBlock (benchmark::State& state)
{
    const bool full = state.range (0) != 0;
    state.SetLabel (full ? "full effects" : "init");
    const auto patch = full ? ThudmorPatches::fullEffectsPatch() : ThudmorPatches::initPatch();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int numBlocks = static_cast<int> (2.0 * rate) / blockSize;

    const ThudmorPatches::BassLine line (rate);
    std::vector<float> left (blockSize), right (blockSize), dryLeft (blockSize), dryRight (blockSize);
    std::vector<BassEngineMidiEvent> events;
    events.reserve (16);
    std::vector<double> first, noteOn, others;
    double otherSum = 0.0;
    const ThudmorDsp::FlushDenormals flush;

    for (auto _ : state)
    {
        auto engine = std::make_unique<BassEngine>();
        engine->setInstanceSeed (0x1234u);
        engine->prepare (rate, blockSize);
        for (int block = 0; block < numBlocks; ++block)
        {
            line.eventsForBlock (static_cast<int64_t> (block) * blockSize, blockSize, events);
            const bool startsNote = std::any_of (events.begin(), events.end(), [] (const BassEngineMidiEvent& e)
                                                 { return e.type == BassEngineMidiEvent::NoteOn; });
            const double start = threadMicroseconds();
            const auto sums = engine->processBlock (left.data(), right.data(), dryLeft.data(), dryRight.data(), blockSize, 2, patch, events.data(), static_cast<int> (events.size()), 120.0);
            const double took = threadMicroseconds() - start;
            benchmark::DoNotOptimize (sums);
            if (block == 0)
                first.push_back (took);
            else if (startsNote)
                noteOn.push_back (took);
            else
            {
                others.push_back (took);
                otherSum += took;
            }
        }
    }

    const double mean = others.empty() ? 0.0 : otherSum / static_cast<double> (others.size());
    state.counters["first_block_us"] = median (first);
    state.counters["note_on_block_us"] = median (noteOn);
    state.counters["median_block_us"] = median (others);
    state.counters["mean_block_us"] = mean;
    state.counters["first_x_mean"] = mean > 0.0 ? median (first) / mean : 0.0;
    state.counters["note_on_x_mean"] = mean > 0.0 ? median (noteOn) / mean : 0.0;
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
BENCHMARK (BM_InitPatchAutomated)->ArgName ("block")->Arg (256)->Arg (32)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_SilenceAutomated)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_InitPatchHeld)->ArgName ("block")->Arg (256)->Arg (32)->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_AutomatedParameter)->DenseRange (0, static_cast<int> (ThudmorPatches::singleAutomationLanes().size()) - 1)->ArgName ("lane")->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_HeldParameter)->DenseRange (0, static_cast<int> (ThudmorPatches::singleAutomationLanes().size()) - 1)->ArgName ("lane")->Unit (benchmark::kMillisecond)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_WorstBlock)->DenseRange (0, 1)->ArgName ("full")->Iterations (60)->Unit (benchmark::kMillisecond);
