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

private:
    void updateCoefficients() noexcept;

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
