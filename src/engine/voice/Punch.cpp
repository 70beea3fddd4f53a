/*
 * Runs samples through three tanh stages, the later two weighted by an envelope that start
 * triggers from the velocity. shape and shapes work out the amount's normalising divisors, which
 * process takes along with the sample. prepare has to come first, because the decay and both
 * smoothing coefficients are zero until then.
 */
#include "voice/Punch.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
void Punch::prepare (double sampleRate) noexcept
{
    const float rate = static_cast<float> (sanitiseSampleRate (sampleRate));
    levelDecay = std::exp (-1.0f / (0.075f * rate));
    lowpassCoefficient = onePoleCoefficientForFrequency (180.0f, sampleRate);
    envelopeCoefficient = onePoleCoefficientForTime (0.001f, sampleRate);
    reset();
}

// The envelope restarts from zero and climbs towards the squared level, so the onset is smoothed.
void Punch::start (float velocity) noexcept
{
    level = std::clamp (velocity, 0.0f, 1.0f);
    lowpass = 0.0f;
    envelope = 0.0f;
}

namespace
{
// The three stages' gains for a clamped amount p.
float gainA (float p) noexcept { return 1.0f + 5.5f * p; }
float gainB (float p) noexcept { return 1.0f + 4.0f * p; }
float gainC (float p) noexcept { return 1.0f + 1.8f * p; }
} // namespace

// Each divisor is the tanh of its stage's gain, so an input of 1 leaves that stage at 1. The gains
// are at least 1, which keeps the divisors away from zero.
Punch::Shape Punch::shape (float amount) noexcept
{
    Shape shape;
    const float p = std::clamp (amount, 0.0f, 1.0f);
    shape.amount = p;
    shape.tanhA = FastMath::tanh (gainA (p));
    shape.tanhB = FastMath::tanh (gainB (p));
    shape.tanhC = FastMath::tanh (gainC (p));
    return shape;
}

void Punch::shapes (const float* amounts, Shape* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        // std::clamp's answers, NaN passing, written so that the four lanes go side by side.
        float p[4], a[4], b[4], c[4];
        for (int k = 0; k < 4; ++k)
        {
            const float x = amounts[i + k];
            const float low = x < 0.0f ? 0.0f : x;
            p[k] = 1.0f < low ? 1.0f : low;
        }
        for (int k = 0; k < 4; ++k)
            a[k] = gainA (p[k]);
        for (int k = 0; k < 4; ++k)
            b[k] = gainB (p[k]);
        for (int k = 0; k < 4; ++k)
            c[k] = gainC (p[k]);
        FastMath::tanh4 (a);
        FastMath::tanh4 (b);
        FastMath::tanh4 (c);
        for (int k = 0; k < 4; ++k)
        {
            out[i + k].amount = p[k];
            out[i + k].tanhA = a[k];
            out[i + k].tanhB = b[k];
            out[i + k].tanhC = c[k];
        }
    }
    // Takes the remainder one by one: with n = 6, the last two.
    for (; i < n; ++i)
        out[i] = shape (amounts[i]);
}

float Punch::process (float s, const Shape& shape) noexcept
{
    // Uses the level before its decay: 0.5 gives a target of 0.25.
    envelope += (level * level - envelope) * envelopeCoefficient;
    const float e = envelope;
    level *= levelDecay;
    lowpass += (s - lowpass) * lowpassCoefficient;
    const float l = lowpass;

    const float p = shape.amount;
    // Tested after the state updates, so an amount that rises mid-note meets the envelope already
    // in progress.
    if (p <= stageOnThreshold)
        return s;

    // Blends towards the saturated signal by 0.75 * p * p, which is 0.1875 at p = 0.5.
    const float s1 = s + p * p * (FastMath::tanh (gainA (p) * (s + 0.45f * l)) / shape.tanhA - s) * 0.75f;
    const float u = FastMath::tanh (gainB (p) * s1) / shape.tanhB;
    // As e fades, the second stage's contribution u - s1 drops out and s1 alone feeds the last
    // tanh.
    return FastMath::tanh (gainC (p) * (0.45f * e * p * (u - s1) + (1.0f + 1.1f * p * e) * s1) / (1.0f + 0.42f * p)) / shape.tanhC;
}

// Flattened: process inlined into the loop, its own code as it was.
__attribute__ ((flatten)) void Punch::processRun (float* samples, const Shape* const* shapes, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        samples[i] = process (samples[i], *shapes[i]);
}
} // namespace ThudmorDsp
