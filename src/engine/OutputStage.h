#pragma once

// The last stages before the host: a sub enhancer that adds two high-passed harmonic paths
// tuned to a zero-crossing estimate of the sub's fundamental; a look-ahead peak limiter with a
// soft knee into a -2 dBFS ceiling; and an output conditioner (DC blocker, slew softener, soft
// clip above 0.95).

#include <vector>

namespace ThudmorDsp
{
class SubEnhancer
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    float processSample (float x) noexcept;

    float getFundamentalEstimate() const noexcept { return estimate; }

private:
    struct HighPass
    {
        float previousInput = 0.0f, previousOutput = 0.0f;
        // The design for `designCutoff`: the estimate only moves at zero crossings.
        bool designed = false;
        float designCutoff = 0.0f;
        float rc = 0.0f, denominator = 1.0f;
    };
    float highPass (HighPass& state, float x, float cutoff) const noexcept;

    double sampleRate = 44100.0;
    float estimate = 55.0f;
    int count = 0;
    int maximumCount = 44100;
    float previous = 0.0f;
    HighPass first, second;

    // The harmonic shapers of the last input: a held sub (and silence) repeats its sample, and
    // the shapers are pure, so the cached values are exactly what a fresh call would give.
    unsigned int shapedInputBits = 0;
    bool shapedValid = false;
    float shapedFirst = 0.0f, shapedSecond = 0.0f;
};

class OutputLimiter
{
public:
    // Allocates: call while audio is stopped.
    void prepare (double sampleRate);
    void reset() noexcept;

    void process (float* left, float* right, int numSamples) noexcept;

    int getLookAheadSamples() const noexcept { return lookAhead; }
    float getGain() const noexcept { return gain; }

    // Gain reduction in dB (<= 0) of the static curve for an input peak in dBFS.
    static float staticReduction (float inputDb) noexcept;

private:
    std::vector<float> delayedLeft, delayedRight;
    int lookAhead = 0;
    int index = 0;
    float attack = 0.0f, release = 0.0f;
    float gain = 1.0f;
};

class OutputConditioner
{
public:
    void reset() noexcept;

    // channel 0 is left, 1 right; processes in place.
    void process (int channel, float* samples, int numSamples) noexcept;

private:
    struct State
    {
        float previousInput = 0.0f, previousBlocked = 0.0f, previousOutput = 0.0f;
    };
    State states[2];
};
} // namespace ThudmorDsp
