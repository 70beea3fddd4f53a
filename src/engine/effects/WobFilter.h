#pragma once

// LFO-swept resonant low-pass (trapezoidal state-variable filter, Q = 3) over a stereo block:
// idles at 80 Hz and opens once per cycle by a depth that follows the amount and the last note's
// velocity; the amount also cross-fades from dry to filtered. The LFO is tempo-synced or runs
// at a period in milliseconds.

namespace ThudmorDsp
{
class WobFilter
{
public:
    struct Settings
    {
        float amount = 0.0f;   // 0..100
        float division = 1.0f; // 0..5: 1/4, 1/8, 1/16, 1/32, 1/8T, 1/16T
        float mode = 0.0f;     // > 0 after rounding: milliseconds, else tempo-synced
        float milliseconds = 100.0f;
        float cutoff = 5200.0f; // Hz
    };

    void prepare (double sampleRate) noexcept;
    // Clears the filter and phase and forces the rate to be recomputed.
    void reset() noexcept;

    // bpm is the host tempo (see effectTempo); velocity that of the last note start, 0..1.
    void process (float* left, float* right, int numSamples, const Settings& settings, double bpm, float velocity) noexcept;

    // For a block of +0 input: when the filter holds zeros (or is off) it would write +0 and
    // leave +0 state, so only the LFO phase moves. Then does that and returns true;
    // otherwise returns false with the phase untouched (call process).
    bool skipZeros (int numSamples, const Settings& settings, double bpm) noexcept;

    // The sweep above the 80 Hz idle point at full depth.
    static float sweepForVelocity (float cutoff, float velocity) noexcept;

private:
    static float amountFraction (const Settings& settings) noexcept;
    void updateIncrement (const Settings& settings, double bpm) noexcept;

    double sampleRate = 44100.0;
    float ic1[2] = { 0.0f, 0.0f };
    float ic2[2] = { 0.0f, 0.0f };
    float phase = 0.0f;
    float increment = 0.0f;
    double storedTempo = -1.0;
    int storedDivision = -1;
    int storedMode = -1;
    float storedMilliseconds = -1.0f;
};
} // namespace ThudmorDsp
