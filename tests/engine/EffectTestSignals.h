/*
 * Generates sines from a phase of zero and reduces a range of samples to a single level, keeping
 * no state between calls.
 */
#pragma once

// Test signals and level measurements shared by the effect tests.

#include <algorithm>
#include <cmath>
#include <vector>

namespace EffectTestSignals
{
inline std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 1.0f)
{
    std::vector<float> v (static_cast<size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
        v[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * frequency * i / sampleRate));
    return v;
}

// An end of 0 means up to the end of the vector, and a larger end is clipped to its size. An empty
// range gives 0 instead of dividing by zero.
inline double rms (const std::vector<float>& v, size_t begin = 0, size_t end = 0)
{
    end = end == 0 ? v.size() : std::min (end, v.size());
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += static_cast<double> (v[i]) * v[i];
    return end > begin ? std::sqrt (sum / static_cast<double> (end - begin)) : 0.0;
}

inline float peak (const std::vector<float>& v, size_t begin = 0, size_t end = 0)
{
    end = end == 0 ? v.size() : std::min (end, v.size());
    float p = 0.0f;
    for (size_t i = begin; i < end; ++i)
        p = std::max (p, std::abs (v[i]));
    return p;
}

// The floor of 1e-30 turns a ratio of 0 into -600 dB instead of minus infinity.
inline double decibels (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-30)); }
} // namespace EffectTestSignals
