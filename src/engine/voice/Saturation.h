#pragma once

// Normalised tanh saturation with an asymmetric bias: the signal is shifted inside the tanh and
// the static offset removed afterwards, so silence stays at 0 while the two half-waves clip
// differently (even harmonics). Stateless; one instance serves both voices.

#include "dsp/FastMath.h"

#include <cmath>

namespace ThudmorDsp
{
class Saturation
{
public:
    // Once per block; both are clamped to 0..1.
    void setAmount (float newAmount) noexcept;
    void setSnarl (float newSnarl) noexcept;

    float processSample (float s) const noexcept { return shape (s, amount, snarl); }

    // The curve's constant terms for one setting, so a block of samples pays one tanh per sample
    // instead of three.
    struct Curve
    {
        bool bypass = true;
        float a = 1.0f;
        float b = 0.0f;
        float norm = 1.0f;
        float offset = 0.0f;

        float apply (float s) const noexcept { return bypass ? s : FastMath::tanh (a * (s + b)) / norm - offset; }
    };

    // For settings already clamped to 0..1.
    static Curve curve (float amount, float snarl) noexcept;

    // The curve itself, for settings already clamped to 0..1.
    static float shape (float s, float amount, float snarl) noexcept { return curve (amount, snarl).apply (s); }

private:
    float amount = 0.0f;
    float snarl = 0.0f;
};
} // namespace ThudmorDsp
