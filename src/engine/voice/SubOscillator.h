#pragma once

// Naive single-cycle wavetable oscillator (sine, triangle, saw, square) read with linear
// interpolation, with per-waveform skew shapes and a triangle wavefolder. No band-limiting.

#include <cmath>

namespace ThudmorDsp
{
class SubOscillator
{
public:
    static constexpr int tableSize = 2048;
    enum Waveform
    {
        sine = 0,
        triangle = 1,
        saw = 2,
        square = 3
    };

    SubOscillator();

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept { phase = 0.0f; }

    void setFrequency (float hz) noexcept
    {
        // Called every sample; the frequency only moves during a glide.
        if (hz == frequency && std::signbit (hz) == std::signbit (frequency))
            return;
        frequency = hz;
        phaseIncrement = static_cast<float> (static_cast<double> (hz) / sampleRate);
    }
    void setPhase (float newPhase) noexcept { phase = newPhase; }
    void setSkew (float newSkew) noexcept { skew = newSkew; }
    void setFold (float newFold) noexcept { fold = newFold; }
    // Indices outside 0..3 are clamped.
    void setWaveform (int newWaveform) noexcept;

    float process() noexcept;

    float getFrequency() const noexcept { return frequency; }
    float getPhase() const noexcept { return phase; }
    float getPhaseIncrement() const noexcept { return phaseIncrement; }
    int getWaveform() const noexcept { return waveform; }

private:
    float readTable (float position) const noexcept;

    // Shared by every instance; built once, on first construction.
    const float (*tables)[tableSize];

    double sampleRate = 44100.0;
    float frequency = 440.0f;
    float phase = 0.0f;
    float phaseIncrement = 440.0f / 44100.0f;
    float skew = 0.0f;
    float fold = 0.0f;
    int waveform = sine;
};
} // namespace ThudmorDsp
