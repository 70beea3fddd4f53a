#pragma once

// Signals and measurements shared by the delay and reverb tests, on top of the effect tests'
// common signals.

#include "EffectTestSignals.h"
#include "dsp/DspCommon.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace TimeEffectsTest
{
struct StereoBuffer
{
    std::vector<float> left, right;

    explicit StereoBuffer (size_t n = 0) : left (n, 0.0f), right (n, 0.0f) {}
    size_t size() const { return left.size(); }
};

// Processes a stereo block in place: (left, right, numSamples, blockStart).
using BlockProcessor = std::function<void (float*, float*, int, int)>;

// Runs the buffer through the processor in blocks of blockSize, in place.
inline void render (StereoBuffer& buffer, const BlockProcessor& process, int blockSize = 512)
{
    const int n = static_cast<int> (buffer.size());
    for (int start = 0; start < n; start += blockSize)
        process (buffer.left.data() + start, buffer.right.data() + start, std::min (blockSize, n - start), start);
}

// Samples where two renders of the same length differ in either channel, compared exactly.
inline size_t countMismatches (const StereoBuffer& a, const StereoBuffer& b)
{
    size_t mismatches = 0;
    for (size_t i = 0; i < a.size(); ++i)
        mismatches += static_cast<size_t> (a.left[i] != b.left[i]) + static_cast<size_t> (a.right[i] != b.right[i]);
    return mismatches;
}

inline std::vector<float> sine (float frequency, double sampleRate, size_t numSamples, float amplitude = 1.0f)
{
    return EffectTestSignals::sine (frequency, sampleRate, static_cast<int> (numSamples), amplitude);
}

inline std::vector<float> noise (size_t numSamples, uint32_t seed, float amplitude = 1.0f)
{
    ThudmorDsp::Random random (seed);
    std::vector<float> x (numSamples);
    for (auto& v : x)
        v = amplitude * random.nextBipolar();
    return x;
}

using EffectTestSignals::decibels;
using EffectTestSignals::rms;

inline double energy (const std::vector<float>& x, size_t begin, size_t end)
{
    end = std::min (end, x.size());
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return sum;
}

inline double powerDecibels (double ratio) { return 10.0 * std::log10 (std::max (ratio, 1e-60)); }

inline std::vector<float> difference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

inline size_t indexOfPeak (const std::vector<float>& x, size_t begin, size_t end)
{
    end = std::min (end, x.size());
    size_t best = begin;
    for (size_t i = begin; i < end; ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

inline bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v)
                        { return std::isfinite (v); });
}

// Over [begin, end), or to the end when end is 0.
inline float peakAbs (const std::vector<float>& x, size_t begin = 0, size_t end = 0) { return EffectTestSignals::peak (x, begin, end); }

// Least-squares slope, in dB per second, of the short-time RMS level of x between two times.
inline double decaySlopeDbPerSecond (const std::vector<float>& x, double sampleRate, double fromSeconds, double toSeconds, double windowSeconds = 0.05)
{
    const auto window = static_cast<size_t> (windowSeconds * sampleRate);
    double sumT = 0.0, sumL = 0.0, sumTT = 0.0, sumTL = 0.0;
    int count = 0;
    for (auto start = static_cast<size_t> (fromSeconds * sampleRate); start + window <= static_cast<size_t> (toSeconds * sampleRate); start += window)
    {
        const double t = (static_cast<double> (start) + 0.5 * static_cast<double> (window)) / sampleRate;
        const double level = decibels (rms (x, start, start + window));
        sumT += t;
        sumL += level;
        sumTT += t * t;
        sumTL += t * level;
        ++count;
    }
    const double n = static_cast<double> (count);
    return (n * sumTL - sumT * sumL) / (n * sumTT - sumT * sumT);
}
} // namespace TimeEffectsTest
