#pragma once

// The EDGE voice low-pass: a cookbook two-pole low-pass whose DC-blocked output is fed back to
// the input through a tanh, so resonance comes from both Q and the saturated feedback.

namespace ThudmorDsp
{
class EdgeBiquadFilter
{
public:
    void prepare (double newSampleRate) noexcept;
    void clear() noexcept;

    // Per sample; redesigns the low-pass.
    void setCutoff (float newCutoff) noexcept;
    // Per block and at note start; redesigns from the stored cutoff.
    void setResonance (float newResonance) noexcept;

    float processSample (float x) noexcept;
    // n samples, each as setCutoff (cutoffs[i]) then processSample (input[i]) would give it; the
    // designs of moving cutoffs are made four at a time. output may be input.
    void processRun (const float* input, const float* cutoffs, float* output, int n) noexcept;

private:
    static constexpr int runChunk = 64;

    void updateCoefficients() noexcept;
    // The reciprocals for the current rate and resonance.
    void followRateAndResonance (float rate) noexcept;
    // updateCoefficients for four cutoffs, into the first four entries of each coefficient run.
    void designFour (const float* cutoffs, float* b0s, float* b1s, float* b2s, float* a1s, float* a2s) noexcept;

    double sampleRate = 44100.0;
    float cutoff = 800.0f;
    float resonance = 0.1f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    // 1 / rate and 1 / (2Q) for the rate and resonance they were computed from.
    float reciprocalResonance = -1.0f, reciprocalRate = -1.0f;
    float inverseRate = 0.0f, inverseTwoQ = 0.0f;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double feedback = 0.0;
    double dcInput = 0.0, dcOutput = 0.0;
};
} // namespace ThudmorDsp
