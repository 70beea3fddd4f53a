#pragma once

// Naive single-cycle wavetable oscillator (sine, triangle, saw, square) read with linear
// interpolation, with per-waveform skew shapes and a triangle wavefolder. No band-limiting.

#include "dsp/Lanes.h"

#include <algorithm>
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
        phaseIncrement = incrementFor (hz, sampleRate);
    }
    // The phase step of a frequency at a (sanitised) rate.
    static float incrementFor (float hz, double rate) noexcept { return static_cast<float> (static_cast<double> (hz) / rate); }
    void setPhase (float newPhase) noexcept { phase = newPhase; }
    void setSkew (float newSkew) noexcept { skew = newSkew; }
    void setFold (float newFold) noexcept { fold = newFold; }
    // Indices outside 0..3 are clamped.
    void setWaveform (int newWaveform) noexcept { waveform = std::clamp (newWaveform, 0, 3); }

    float process() noexcept;
    // n samples, each as setFrequency (frequencies[i]), setSkew (skews[i]), setFold (folds[i]) and
    // process() would give it. Four at a time where the fold holds and the skew holds too or
    // moves on the saw (the skew's powers four at once).
    void processRun (const float* frequencies, const float* skews, const float* folds, float* output, int n) noexcept;

    // What process gives at this phase with this oscillator's waveform, skew and fold; no state
    // moves.
    float outputAt (float phase) const noexcept;
    // outputAt of four phases, lane by lane the same bits.
    Float4 outputsAt (Float4 phases) const noexcept;
    // The phases after one step of process, lane by lane.
    static Float4 nextPhases (Float4 phases, Float4 increments) noexcept
    {
        const Float4 one = Float4::broadcast (1.0f);
        const Float4 next = phases + increments;
        // Taking away a zero leaves every value (-0 too) as it is.
        return next - bitAnd (greaterEqual (next, one), one);
    }

    float getFrequency() const noexcept { return frequency; }
    float getPhase() const noexcept { return phase; }
    float getPhaseIncrement() const noexcept { return phaseIncrement; }
    int getWaveform() const noexcept { return waveform; }

private:
    float readTable (float position) const noexcept;
    // The saw's outputs at four phases, each with its own skew (all beyond the dead band); false
    // where a lane needs the scalar path.
    bool skewedSawOutputsAt (Float4 phases, Float4 skews, Float4& output) const noexcept;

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
