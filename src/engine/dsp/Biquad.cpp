/*
 * Turns a frequency and Q into section coefficients: each design takes the cosine and alpha from
 * designAngle, then setNormalised divides by a0 and stores the result. A redesign leaves the
 * history alone, so the filter carries on from its current state.
 */
#include "dsp/Biquad.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
void Biquad::prepare (double newSampleRate) noexcept
{
    // The coefficients still belong to the old rate until a design is set again.
    sampleRate = sanitiseSampleRate (newSampleRate);
    reset();
}

Biquad::Trig Biquad::designAngle (float frequency, float q, float maximumFrequency) const noexcept
{
    const float fs = static_cast<float> (sampleRate);
    const float upper = maximumFrequency > 0.0f ? maximumFrequency : 0.45f * fs;
    // The inner max keeps the bounds ordered for std::clamp when the upper limit is under 20 Hz.
    const float f = std::clamp (frequency, minimumFrequency, std::max (upper, minimumFrequency));
    const float w = 2.0f * pi * f / fs;
    return { FastMath::cos (w), FastMath::sin (w) / (2.0f * q) };
}

void Biquad::setNormalised (float nb0, float nb1, float nb2, float na0, float na1, float na2) noexcept
{
    s.b0 = nb0 / na0;
    s.b1 = nb1 / na0;
    s.b2 = nb2 / na0;
    s.a1 = na1 / na0;
    s.a2 = na2 / na0;
}

void Biquad::setHighPass (float frequency, float q, float maximumFrequency) noexcept
{
    const auto [c, alpha] = designAngle (frequency, q, maximumFrequency);
    setNormalised ((1.0f + c) * 0.5f, -(1.0f + c), (1.0f + c) * 0.5f, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

void Biquad::setLowPass (float frequency, float q, float maximumFrequency) noexcept
{
    const auto [c, alpha] = designAngle (frequency, q, maximumFrequency);
    setNormalised ((1.0f - c) * 0.5f, 1.0f - c, (1.0f - c) * 0.5f, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}

void Biquad::setBandPass (float frequency, float q, float maximumFrequency) noexcept
{
    const auto [c, alpha] = designAngle (frequency, q, maximumFrequency);
    // At the centre frequency the gain is alpha / alpha = 1, whatever the Q.
    setNormalised (alpha, 0.0f, -alpha, 1.0f + alpha, -2.0f * c, 1.0f - alpha);
}
} // namespace ThudmorDsp
