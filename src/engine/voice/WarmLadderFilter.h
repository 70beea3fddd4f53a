#pragma once

// The WARM voice low-pass: a four-stage ladder with tanh saturation in every stage and in the
// feedback path, run twice per sample on a held input (2x oversampling), in single precision
// with the four stages side by side in one vector and each state's rounding error carried along.

#include "dsp/FastMath.h"

namespace ThudmorDsp
{
class WarmLadderFilter
{
public:
    WarmLadderFilter() noexcept
    {
        updateGain();
        k = 1.99f * resonance;
    }

    void prepare (double newSampleRate) noexcept;
    void clear() noexcept;

    // Per sample; recomputes the stage gain. Inline, as it sits in the voice's per-sample chain.
    void setCutoff (float newCutoff) noexcept
    {
        // The stage gain costs a tan(); it only changes with the cutoff.
        if (! (newCutoff == cutoff))
        {
            cutoff = newCutoff;
            updateGain();
        }
    }
    // Per block and at note start.
    void setResonance (float newResonance) noexcept;

    float processSample (float x) noexcept;
    // n samples, each as setCutoff (cutoffs[i]) then processSample (input[i]) would give it.
    // output may be input.
    void processRun (const float* input, const float* cutoffs, float* output, int n) noexcept;

private:
    void updateGain() noexcept
    {
        // The ladder runs at twice the rate, hence 2 x rate in the prewarp. A NaN cutoff takes
        // the highest one.
        float fc = cutoff < highestCutoff ? cutoff : highestCutoff;
        if (! (fc >= 20.0f))
            fc = 20.0f;
        g = FastMath::tanSingle (fc * prewarpScale);
    }

    double sampleRate = 44100.0;
    // π / (2 × rate): the prewarp of the twice-oversampled ladder.
    float prewarpScale = static_cast<float> (3.14159265358979323846 / (2.0 * 44100.0));
    float highestCutoff = static_cast<float> (0.45 * 44100.0);
    float cutoff = 800.0f;
    float resonance = 0.1f;
    alignas (16) float stages[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    // What each stage's last sum rounded away.
    alignas (16) float stageErrors[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    float g = 0.0f;
    float k = 1.99f * 0.1f;
};
} // namespace ThudmorDsp
