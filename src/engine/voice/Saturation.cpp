/*
 * Clamps two controls to 0..1 and derives the constants of a tanh curve from such a pair.
 */
#include "voice/Saturation.h"

#include "dsp/FastMath.h"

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

Saturation::Curve Saturation::curve (float amount, float snarl) noexcept
{
    Curve c;
    if (! (amount > 0.0f || snarl > 0.0f))
        return c;

    // Amount and snarl of 0.5 give a = 3, b = 0.3 and an offset of about 0.72.
    c.bypass = false;
    c.a = 1.0f + 4.0f * amount;
    c.b = 0.6f * snarl;
    c.norm = FastMath::tanh (c.a);
    c.offset = FastMath::tanh (c.a * c.b) / c.norm;
    return c;
}
} // namespace ThudmorDsp
