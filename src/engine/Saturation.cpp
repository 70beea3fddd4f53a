/*
 * A tanh waveshaper whose snarl setting biases the input to make the curve asymmetric; shape
 * depends only on its arguments.
 */
#include "Saturation.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
void Saturation::setAmount (float newAmount) noexcept
{
    amount = std::clamp (newAmount, 0.0f, 1.0f);
}

void Saturation::setSnarl (float newSnarl) noexcept
{
    snarl = std::clamp (newSnarl, 0.0f, 1.0f);
}

float Saturation::shape (float s, float amount, float snarl) noexcept
{
    if (! (amount > 0.0f || snarl > 0.0f))
        return s;

    const float a = 1.0f + 4.0f * amount;
    const float b = 0.6f * snarl;
    const float norm = std::tanh (a);
    // Subtracting the curve's value at zero input keeps silence at zero despite the bias.
    return std::tanh (a * (s + b)) / norm - std::tanh (a * b) / norm;
}
} // namespace ThudmorDsp
