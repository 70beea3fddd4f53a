#pragma once

// Slap-back delay: one tap of 30-120 ms per channel, no feedback, read through two sine LFOs of
// which the slow one wanders in rate by a random walk.

#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"
#include "dsp/DspCommon.h"

#include <cstdint>

namespace ThudmorDsp
{
class SlapDelay
{
public:
    // Allocates the 140 ms lines.
    void prepare (double sampleRate);
    void reset() noexcept;

    // Adds the slap to both channels in place. The controls are the raw 0..100 values of
    // delay_amount, delay_tempo (time) and delay_feedback (modulation depth).
    void process (float* left,
                  float* right,
                  int numSamples,
                  float amountControl,
                  float timeControl,
                  float modulationControl) noexcept;

    static constexpr float wetGain = 1.85f;

    double getSampleRate() const noexcept { return sampleRate; }
    int getLineSize() const noexcept { return lineLeft.getSize(); }

private:
    static constexpr uint32_t walkSeed = 0x51A9BA6Du;

    double sampleRate = 44100.0;
    DelayLine lineLeft, lineRight;
    Biquad inputHighpassLeft, inputHighpassRight;
    LinearSmoother delaySamples;
    float phaseSlow = 0.0f, phaseFast = 0.37f;
    float rateSlow = 0.0f, rateFast = 0.0f;
    float walk = 0.0f;
    int walkPeriod = 1;
    int walkCountdown = 0;
    Random walkRandom{ walkSeed };
};
} // namespace ThudmorDsp
