#pragma once

// Small room: a mono pre-delay feeding two multi-tap lines (left, right) whose four damped taps
// are summed, saturated and fed back. Tap times and gains are drawn once from the instance seed,
// so the reflections differ between instances but stay fixed for one.

#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"
#include "dsp/DspCommon.h"

#include <array>
#include <cstdint>

namespace ThudmorDsp
{
class RoomDelay
{
public:
    static constexpr int numSides = 2;
    static constexpr int tapsPerSide = 4;
    static constexpr uint32_t seedTag = 0x524F4F4Du;

    explicit RoomDelay (uint32_t instanceSeed = 0) noexcept;

    // Draws new tap times and gains (and converts them to samples when already prepared).
    void setSeed (uint32_t instanceSeed) noexcept;
    uint32_t getSeed() const noexcept { return seed; }

    // Allocates. process calls it too, once, when the engine's rate has moved by more than 1 Hz.
    void prepare (double sampleRate);
    void reset() noexcept;

    // Adds the room to both channels in place. engineSampleRate is the rate the engine runs at
    // now; the controls are the raw 0..100 values of reverb_amount, reverb_space and reverb_damp.
    void process (float* left,
                  float* right,
                  int numSamples,
                  double engineSampleRate,
                  float amountControl,
                  float spaceControl,
                  float dampControl) noexcept;

    float getTapMilliseconds (int side, int tap) const noexcept { return taps[static_cast<size_t> (side)][static_cast<size_t> (tap)].milliseconds; }
    float getTapGain (int side, int tap) const noexcept { return taps[static_cast<size_t> (side)][static_cast<size_t> (tap)].gain; }

    // 0 until the first prepare.
    double getSampleRate() const noexcept { return sampleRate; }

private:
    struct Tap
    {
        float milliseconds = 0.0f;
        float samples = 1.0f;
        float gain = 0.0f;
        float damping = 0.0f;
    };

    struct Side
    {
        DelayLine line;
        float feedback = 0.0f;
        float output = 0.0f;
    };

    void convertTapTimes() noexcept;

    uint32_t seed = 0;
    double sampleRate = 0.0;
    std::array<std::array<Tap, tapsPerSide>, numSides> taps;
    std::array<Side, numSides> sides;
    DelayLine preDelay;
    Biquad inputHighpass;
};
} // namespace ThudmorDsp
