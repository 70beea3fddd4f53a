#pragma once

// Velocity-triggered transient shaper: a 75 ms decaying level, squared and smoothed over 1 ms,
// drives a tanh stage whose input carries a 180 Hz low-pass emphasis of the signal.

namespace ThudmorDsp
{
class Punch
{
public:
    // What the curve takes from the amount alone, so that an amount that holds costs its three
    // tanh once and a ramp four amounts at a time.
    struct Shape
    {
        float amount = 0.0f; // clamped to 0..1; at or below 0.0001 the signal passes
        float tanhA = 1.0f, tanhB = 1.0f, tanhC = 1.0f;
    };
    static Shape shape (float amount) noexcept;
    // shape of n amounts, bit for bit.
    static void shapes (const float* amounts, Shape* out, int n) noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept { start (0.0f); }
    // Level from the velocity (clamped to 0..1); filter states cleared.
    void start (float velocity) noexcept;

    // The states advance even when the amount is off.
    float process (float s, const Shape& shape) noexcept;
    // amount is the smoothed punch value.
    float process (float s, float amount) noexcept { return process (s, shape (amount)); }
    // process of n samples in place, each with its own shape.
    void processRun (float* samples, const Shape* const* shapes, int n) noexcept;

    float getEnvelope() const noexcept { return envelope; }

private:
    float level = 0.0f;
    float levelDecay = 0.0f;
    float lowpass = 0.0f;
    float lowpassCoefficient = 0.0f;
    float envelope = 0.0f;
    float envelopeCoefficient = 0.0f;
};
} // namespace ThudmorDsp
