#pragma once

// Coloured noise: LCG white noise through a one-pole low-pass, with the gain
// sqrt((1 + a) / (1 - a)) that keeps the output power equal to the white input's at any colour.

#include "dsp/DspCommon.h"

#include <cstdint>

namespace ThudmorDsp
{
class NoiseGenerator
{
public:
    static constexpr float preparedCutoff = 10100.0f;

    void prepare (double newSampleRate, uint32_t seed) noexcept;
    void reset() noexcept { state = 0.0f; }

    void setCutoff (float hz) noexcept { setCoefficient (onePolePole (hz, sampleRate)); }
    // a = exp (-2 pi fc / rate); the gain follows from it.
    void setCoefficient (float a) noexcept;

    float process() noexcept
    {
        const float white = random.nextBipolar();
        state = coefficient * state + (1.0f - coefficient) * white;
        return state * gain;
    }

    float getCoefficient() const noexcept { return coefficient; }
    float getGain() const noexcept { return gain; }

private:
    double sampleRate = 44100.0;
    float coefficient = 0.0f;
    float gain = 1.0f;
    float state = 0.0f;
    Random random;
};
} // namespace ThudmorDsp
