#pragma once

// Growl stage: the mono sum is ring-modulated by a randomly jittered pulse carrier (two slowly
// wandering frequencies) inside a tanh distortion; the high-passed difference to the dry signal
// is added back, with a short comb-like side made from a 32-sample ring. A level guard keeps the
// pair's peak within a few percent of the incoming peak.

#include "dsp/Biquad.h"
#include "dsp/DspCommon.h"

#include <cstdint>

namespace ThudmorDsp
{
class Knarz
{
public:
    static constexpr uint32_t generatorSeed = 1263419738u;

    Knarz() noexcept : random (generatorSeed) { prepare (44100.0); }

    void prepare (double sampleRate) noexcept;
    // Clears everything but the random generator, which runs on for the life of the voice.
    void reset() noexcept;
    // The velocity sets the decaying level that adds growl at the start of a note.
    void setLevel (float velocity) noexcept;

    // amount: smoothed 0..1 (clamped); below 0.0001 the pair is left alone and nothing moves.
    void process (float& left, float& right, float amount) noexcept;
    // process over n samples in order, in place, with the amount of each.
    void processRun (float* left, float* right, const float* amounts, int n) noexcept;

private:
    static constexpr int ringSize = 32;

    // The next carrier sample; the level decays a step. This and finish are inlined: a call
    // would make the single-sample path dearer.
#if defined(__GNUC__)
    __attribute__ ((always_inline))
#endif
    inline float
    nextCarrier() noexcept;
    // The gains that follow the clamped amount k alone, kept while k holds.
    void updateShaper (float k) noexcept;
    // The mix, the side and the guard on the pair for the dry mono x, the shaped y and the
    // level l of this sample.
#if defined(__GNUC__)
    __attribute__ ((always_inline))
#endif
    inline void
    finish (float& left, float& right, float x, float y, float l) noexcept;

    Random random;
    float sampleRate = 44100.0f;
    float inverseRate = 1.0f / 44100.0f;
    float levelDecay = 0.0f;
    float level = 0.0f;
    float lfoPhase[2] = { 0.0f, 0.37f };
    float carrierPhase = 0.0f;
    float jitterPhase = 0.0f;
    float jitter = 0.0f;
    // HP 120 on the difference of the distorted and the dry signal, HP 300 on the result.
    Biquad changeHighpass, sideHighpass;
    float ring[ringSize] = {};
    int ringIndex = 0;
    float sign = 1.0f;
    float lfoIncrements[2] = { 0.0f, 0.0f };
    // Gains of the shaper, the mix, the side and the guard for the amount they were computed
    // for.
    float shaperAmount = -1.0f;
    float shaperGain = 1.0f, inverseShaperNorm = 1.0f, outputGain = 1.0f, driveGain = 1.0f, dryShare = 0.0f;
    float mixBase = 0.0f, mixScale = 0.0f, sideWidth = 0.0f, limitFloor = 0.0f, limitScale = 1.0f;
};
} // namespace ThudmorDsp
