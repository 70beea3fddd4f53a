#pragma once

// Plate reverb: mono pre-delay and four input all-pass diffusers into a figure-of-eight tank of
// two cross-fed halves (modulated all-pass, delay, damping, all-pass, delay), stereo from
// fourteen taps on the two halves' output histories. Lengths are given at 29761 Hz and scaled.

#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"
#include "dsp/DspCommon.h"

#include <array>

namespace ThudmorDsp
{
class PlateReverb
{
public:
    static constexpr int numOutputTaps = 14;

    // Allocates. process calls it too, once, when the engine's rate has moved by more than 1 Hz.
    void prepare (double sampleRate);
    void reset() noexcept;

    // Adds the plate to both channels in place. engineSampleRate is the rate the engine runs
    // at now; the controls are the raw 0..100 values of reverb_amount, reverb_space and
    // reverb_damp.
    void process (float* left,
                  float* right,
                  int numSamples,
                  double engineSampleRate,
                  float amountControl,
                  float spaceControl,
                  float dampControl) noexcept;

    // 0 until the first prepare.
    double getSampleRate() const noexcept { return sampleRate; }

private:
    struct TankHalf
    {
        DelayLine modulatedAllpass, firstDelay, allpass, secondDelay;
        float modulatedLength = 1.0f, firstLength = 1.0f, allpassLength = 1.0f, secondLength = 1.0f;
        DelayLine::SplitDelay first{ 1, 0.0f }, allpassDelay{ 1, 0.0f }, second{ 1, 0.0f };
        float damping = 0.0f;
        float output = 0.0f;
    };

    static constexpr int maxChunk = 64;

    void prepareHalf (TankHalf& half, float modulated, float first, float all, float second);
    static void clearHalf (TankHalf& half) noexcept;
    // One half over a run whose inputs are known: every line read in the run lies in samples
    // written before it, so each line is read in one go and written in one go.
    static void processTankRun (TankHalf& half, const float* input, const float* modulatedLengths, float dampingCoefficient, int numSamples) noexcept;
    float historyLength (float lengthAt29761) const noexcept;

    double sampleRate = 0.0;
    float inverseSampleRate = 0.0f;
    float scale = 1.0f;

    DelayLine preDelay;
    std::array<DelayLine, 4> diffusers;
    std::array<float, 4> diffuserLengths{};
    TankHalf leftHalf, rightHalf;
    DelayLine historyLeft, historyRight;
    std::array<float, numOutputTaps> tapLengths{};
    std::array<DelayLine::SplitDelay, numOutputTaps> tapSplits{};
    std::array<DelayLine::SplitDelay, 4> diffuserSplits{};
    // Samples per run for which no read of the tank, the diffusers or the taps finds a sample
    // written in the same run (the pre-delay is checked per block).
    int runLength = 1;
    Biquad inputHighpass;
    float outputStage1Left = 0.0f, outputStage2Left = 0.0f;
    float outputStage1Right = 0.0f, outputStage2Right = 0.0f;
    float phaseLeft = 0.0f, phaseRight = 0.37f;
};
} // namespace ThudmorDsp
