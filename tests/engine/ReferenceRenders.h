#pragma once

// The recorded renders, tests/data/golden (summaries: the RMS and peak of every 10 ms and the
// first samples) and tests/data/sound-budget (whole renders of the exact-maths engine), and the
// one way they are played: the bass line for two seconds at 48 kHz in blocks of 256 with a fixed
// seed. Plain C++, so the engine tests check the same files through the engine alone as the
// processor tests do through the processor; a processor test proves both renders the same bits.

#include "BassEngine.h"
#include "Patches.h"
#include "dsp/FlushDenormals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace EngineReference
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int length = 96000;
constexpr uint32_t seed = 0x7A11C0DEu;

struct Stereo
{
    std::vector<float> left, right;
};

// The patches of the recorded renders as the plug-in's parameter tree hands them to the engine.
// The tree keeps a plain value through its normalised form, which moves a few of the benchmark
// patches' literals by an ulp or so (a processor test compares every field).
inline void asTheParameterTreeHoldsIt (BassEngineParameters& p)
{
    if (p.playgroundWobCutoff == 5200.0f)
        p.playgroundWobCutoff = 5199.99951f;
    if (p.delayFeedback == 60.0f)
        p.delayFeedback = 60.0000038f;
    if (p.filterCutoff == 400.0f)
        p.filterCutoff = 400.000122f;
}

inline BassEngineParameters held (BassEngineParameters p)
{
    asTheParameterTreeHoldsIt (p);
    return p;
}

inline BassEngineParameters initPatch() { return held (ThudmorPatches::initPatch()); }
inline BassEngineParameters fullVoicePatch() { return held (ThudmorPatches::fullVoicePatch()); }
inline BassEngineParameters fullEffectsPatch() { return held (ThudmorPatches::fullEffectsPatch()); }

// The WARM ladder close to self-oscillation with a low cutoff and a strong envelope sweep: its
// feedback loop is where small errors in the stage saturation would grow.
inline BassEngineParameters resonantWarmPatch()
{
    auto p = ThudmorPatches::initPatch();
    p.filterType = 0.0f;
    p.filterReso = 0.97f;
    p.filterCutoff = 400.0f;
    p.filterEnvAmount = 0.7f;
    return held (p);
}

// The bass line through the engine as the plug-in drives it: denormals flushed, dry taps as long
// as the engine's scratch buffers, the tempo a host without a play head gives.
inline Stereo renderEngine (const BassEngineParameters& patch)
{
    const ThudmorDsp::FlushDenormals flush;
    BassEngine engine;
    engine.setInstanceSeed (seed);
    engine.prepare (rate, blockSize);
    const auto tapSize = static_cast<size_t> (std::max (engine.getScratchCapacity(), 0));
    std::vector<float> dryLeft (tapSize), dryRight (tapSize);
    const ThudmorPatches::BassLine line (rate);
    std::vector<BassEngineMidiEvent> events;
    Stereo render;
    render.left.assign (static_cast<size_t> (length), 0.0f);
    render.right.assign (static_cast<size_t> (length), 0.0f);
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        line.eventsForBlock (start, n, events);
        const bool tapsFit = tapSize >= static_cast<size_t> (n);
        engine.processBlock (render.left.data() + start, render.right.data() + start, tapsFit ? dryLeft.data() : nullptr, tapsFit ? dryRight.data() : nullptr, n, 2, patch, events.data(), static_cast<int> (events.size()), 120.0);
    }
    return render;
}

// ---- Golden summaries -----------------------------------------------------------------------

constexpr int windowLength = 480; // 10 ms
constexpr int leadingSamples = 4096;
constexpr double goldenTolerance = 1.0e-6;

struct Summary
{
    std::vector<std::array<double, 4>> windows; // left RMS, right RMS, left peak, right peak
    std::vector<std::array<double, 2>> samples;
};

inline Summary summarise (const std::vector<float>& left, const std::vector<float>& right)
{
    Summary summary;
    for (size_t start = 0; start < left.size(); start += windowLength)
    {
        const size_t end = std::min (left.size(), start + windowLength);
        double sumLeft = 0.0, sumRight = 0.0, peakLeft = 0.0, peakRight = 0.0;
        for (size_t i = start; i < end; ++i)
        {
            sumLeft += static_cast<double> (left[i]) * left[i];
            sumRight += static_cast<double> (right[i]) * right[i];
            peakLeft = std::max (peakLeft, static_cast<double> (std::abs (left[i])));
            peakRight = std::max (peakRight, static_cast<double> (std::abs (right[i])));
        }
        const auto n = static_cast<double> (end - start);
        summary.windows.push_back ({ std::sqrt (sumLeft / n), std::sqrt (sumRight / n), peakLeft, peakRight });
    }
    for (size_t i = 0; i < std::min<size_t> (leadingSamples, left.size()); ++i)
        summary.samples.push_back ({ left[i], right[i] });
    return summary;
}

inline bool readSummary (const std::string& path, Summary& summary)
{
    std::ifstream in (path);
    if (! in.good())
        return false;

    std::string line, word;
    size_t count = 0;
    const auto readHeader = [&] (const char* expected)
    {
        while (std::getline (in, line))
            if (! line.empty() && line[0] != '#')
                break;
        std::istringstream header (line);
        return static_cast<bool> (header >> word >> count) && word == expected;
    };

    if (! readHeader ("windows"))
        return false;
    summary.windows.resize (count);
    for (auto& w : summary.windows)
        if (! (in >> w[0] >> w[1] >> w[2] >> w[3]))
            return false;
    std::getline (in, line);

    if (! readHeader ("samples"))
        return false;
    summary.samples.resize (count);
    for (auto& s : summary.samples)
        if (! (in >> s[0] >> s[1]))
            return false;
    return true;
}

// Empty when every value is within the tolerance; otherwise where the first one is not.
template <size_t N>
std::string firstDifference (const std::vector<std::array<double, N>>& actual, const std::vector<std::array<double, N>>& expected, int64_t& mismatches)
{
    mismatches = 0;
    if (actual.size() != expected.size())
    {
        mismatches = 1;
        return "count " + std::to_string (actual.size()) + " instead of " + std::to_string (expected.size());
    }
    std::string first;
    for (size_t i = 0; i < actual.size(); ++i)
        for (size_t k = 0; k < N; ++k)
            if (! (std::abs (actual[i][k] - expected[i][k]) <= goldenTolerance) && mismatches++ == 0)
                first = std::to_string (i) + " column " + std::to_string (k) + ": " + std::to_string (actual[i][k]) + " instead of " + std::to_string (expected[i][k]);
    return first;
}

// ---- Sound-budget references ----------------------------------------------------------------

constexpr double budgetDb = -80.0;
constexpr double largestSampleDifference = 1.0e-3;

// Little-endian 32-bit floats, left and right interleaved.
inline bool readBudgetRender (const std::string& path, std::vector<float>& left, std::vector<float>& right)
{
    std::ifstream in (path, std::ios::binary);
    if (! in.good())
        return false;
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() != static_cast<size_t> (length) * 2 * sizeof (float))
        return false;
    left.resize (length);
    right.resize (length);
    for (size_t i = 0; i < static_cast<size_t> (length); ++i)
    {
        std::memcpy (&left[i], bytes.data() + 8 * i, 4);
        std::memcpy (&right[i], bytes.data() + 8 * i + 4, 4);
    }
    return true;
}

// The output's soft clip is not joined to its straight part: it jumps from 0.95 to 0.9684, so
// a sample just under 0.95 in one render and just over in the other would differ by 0.018 however
// small the change upstream. Renders are therefore compared through the inverse of that clip,
// which is exact (the clipped values, above 0.9684, never occur below the jump).
inline float beforeSoftClip (float y)
{
    const float magnitude = std::abs (y);
    if (! (magnitude > 0.96f))
        return y;
    // y = tanh (0.9 d) / tanh (0.9) for |d| > 0.95.
    return std::copysign (static_cast<float> (std::atanh (std::min (1.0, magnitude * std::tanh (0.9))) / 0.9), y);
}

struct BudgetDifference
{
    double referenceSquares = 0.0, differenceSquares = 0.0, largest = 0.0;
    int64_t worstIndex = -1;

    void add (const std::vector<float>& actual, const std::vector<float>& expected)
    {
        const size_t n = std::min (actual.size(), expected.size());
        for (size_t i = 0; i < n; ++i)
        {
            const double d = static_cast<double> (beforeSoftClip (actual[i])) - beforeSoftClip (expected[i]);
            referenceSquares += static_cast<double> (expected[i]) * expected[i];
            differenceSquares += d * d;
            // NaN in the render must fail, so the comparison is written to be false for it.
            if (! (std::abs (d) <= largest))
            {
                largest = std::isnan (d) ? HUGE_VAL : std::abs (d);
                worstIndex = static_cast<int64_t> (i);
            }
        }
    }

    double differenceDb() const { return differenceSquares > 0.0 ? 10.0 * std::log10 (differenceSquares / referenceSquares) : -HUGE_VAL; }
};
} // namespace EngineReference
