#pragma once

// Diffusion delay: twelve modulated all-pass stages (gain 0.5 around a low-passed input) in
// series; the depth control picks how many of them are heard, blending the next stage in
// between whole counts, with note-start ducking on the wet signal.

#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"
#include "dsp/DspCommon.h"
#include "effects/NoteStartDucking.h"

#include <array>

namespace ThudmorDsp
{
class DiffusionDelay
{
public:
    static constexpr int numStages = 12;
    static constexpr std::array<float, numStages> initialLfoPhases{
        0.0f, 0.17f, 0.31f, 0.43f, 0.58f, 0.69f, 0.79f, 0.11f, 0.27f, 0.52f, 0.74f, 0.91f
    };

    // Allocates the 24 stage lines.
    void prepare (double sampleRate);
    void reset() noexcept;

    // Adds the diffused signal to both channels in place. The controls are the raw 0..100 values
    // of delay_amount, delay_tempo (time scale) and delay_feedback (number of stages).
    void process (float* left,
                  float* right,
                  int numSamples,
                  float amountControl,
                  float timeControl,
                  float depthControl,
                  const int* noteStartOffsets,
                  int numNoteStarts) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getLineSize() const noexcept { return stages[0].lineLeft.getSize(); }

private:
    static constexpr int maxChunk = 64;

    struct Stage
    {
        DelayLine lineLeft, lineRight;
        float lowpassLeft = 0.0f, lowpassRight = 0.0f;
        float baseDelay = 1.0f;
        float rate = 0.0f;
        float phase = 0.0f;
    };

    void advancePhases (float (&phases)[maxChunk][numStages], int count) noexcept;
    // Runs all stages over a run whose reads all predate it, as a wavefront on the lane types.
    void runWavefront (int count,
                       const float (&d)[maxChunk][numStages],
                       const float* uLeft,
                       const float* uRight,
                       int heard,
                       float* beforeLeft,
                       float* beforeRight,
                       float* afterLeft,
                       float* afterRight) noexcept;

    double sampleRate = 44100.0;
    std::array<Stage, numStages> stages;
    using SkewedRows = std::array<std::array<float, numStages>, maxChunk + numStages - 1>;
    SkewedRows skewedReadLeft{}, skewedReadRight{}, skewedOutLeft{}, skewedOutRight{};
    Biquad inputHighpassLeft, inputHighpassRight;
    LinearSmoother timeScale;
    float lowpassCoefficient = 0.0f;
    float modulationDepth = 0.0f;
    NoteStartDucking ducking;
};
} // namespace ThudmorDsp
