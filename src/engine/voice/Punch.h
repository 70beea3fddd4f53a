#pragma once

// Velocity-triggered transient shaper: a 75 ms decaying level, squared and smoothed over 1 ms,
// drives a tanh stage whose input carries a 180 Hz low-pass emphasis of the signal.

namespace ThudmorDsp
{
class Punch
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept { start (0.0f); }
    // Level from the velocity (clamped to 0..1); filter states cleared.
    void start (float velocity) noexcept;

    // amount is the smoothed punch value; the states advance even when it is off.
    float process (float s, float amount) noexcept;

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
