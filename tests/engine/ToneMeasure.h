#pragma once

// Measurement helpers for DSP tests: test tones, levels in dB and single-bin spectra.

#include <cmath>
#include <cstddef>
#include <vector>

namespace ToneMeasure
{
constexpr double twoPi = 6.283185307179586;

inline std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 1.0f)
{
    std::vector<float> out (static_cast<size_t> (numSamples));
    for (int i = 0; i < numSamples; ++i)
        out[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (twoPi * frequency * i / sampleRate));
    return out;
}

// Deterministic white noise in [-amplitude, amplitude).
inline std::vector<float> noise (int numSamples, float amplitude = 1.0f, unsigned seed = 12345u)
{
    std::vector<float> out (static_cast<size_t> (numSamples));
    for (auto& x : out)
    {
        seed = 1664525u * seed + 1013904223u;
        x = amplitude * static_cast<float> (static_cast<int> (seed)) / 2147483648.0f;
    }
    return out;
}

inline double rms (const std::vector<float>& x, size_t from = 0, size_t to = 0)
{
    if (to == 0 || to > x.size())
        to = x.size();
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return to > from ? std::sqrt (sum / static_cast<double> (to - from)) : 0.0;
}

inline double toDb (double gain) { return 20.0 * std::log10 (std::fmax (gain, 1e-30)); }

// Amplitude of the component at `frequency` in x[from, to), Hann-windowed so that nearby strong
// components leak little; a full-scale sine reads 1.
inline double amplitudeAt (const std::vector<float>& x, double frequency, double sampleRate, size_t from = 0, size_t to = 0)
{
    if (to == 0 || to > x.size())
        to = x.size();
    const size_t n = to - from;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * static_cast<double> (i) / static_cast<double> (n));
        const double phase = twoPi * frequency * static_cast<double> (i) / sampleRate;
        re += w * x[from + i] * std::cos (phase);
        im -= w * x[from + i] * std::sin (phase);
        windowSum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

// Steady-state gain in dB of a processor for a sine: settles for `settle` samples, measures
// the rms over the next `measure` samples against the input's rms.
template <typename Process>
double sineGainDb (Process&& process, double frequency, double sampleRate, float amplitude = 0.1f, int settle = 0, int measure = 0)
{
    if (settle <= 0)
        settle = static_cast<int> (sampleRate * 0.5);
    if (measure <= 0)
        measure = static_cast<int> (sampleRate * 0.5);
    const auto in = sine (frequency, sampleRate, settle + measure, amplitude);
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = process (in[i]);
    return toDb (rms (out, static_cast<size_t> (settle)) / rms (in, static_cast<size_t> (settle)));
}
} // namespace ToneMeasure
