#pragma once

// Linear attack / curved decay / sustain / linear release envelope. The decay follows
// t^(2^(-2 slope)) blended by |slope| into a smootherstep; the returned value is the raw level
// through a 0.2 ms one-pole smoother.

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
class ADSREnvelope
{
public:
    enum Stage
    {
        Idle = 0,
        Attack = 1,
        Decay = 2,
        Sustain = 3,
        Release = 4
    };

    void prepare (double newSampleRate) noexcept;

    // Running envelopes take the new values at once.
    void configure (float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds, float slope) noexcept;

    void start() noexcept;
    // Linear release from the current level; an idle envelope stays idle.
    void release() noexcept;
    // Hard release over 5 ms from the current level; an idle envelope stays idle.
    void releaseFast() noexcept;
    // Back to idle with level and output 0.
    void reset() noexcept;

    // Inline: three of them run in every voice sample.
    float process() noexcept;

    bool isActive() const noexcept { return stage != Idle || output > 0.000001f; }
    int getStage() const noexcept { return stage; }
    float getLevel() const noexcept { return level; }
    float getOutput() const noexcept { return output; }
    float getDecaySamples() const noexcept { return decaySamples; }
    float getDecayCounter() const noexcept { return decayCounter; }

private:
    void recomputeIncrements() noexcept;

    double sampleRate = 44100.0;
    float attackTime = 0.005f;
    float decayTime = 0.3f;
    float sustainLevel = 0.7f;
    float releaseTime = 0.2f;
    float decaySlope = 0.0f;
    float decayExponent = 1.0f; // 2^(-2 slope), kept with the slope
    float decaySamples = 1.0f;
    float decayStep = 1.0f; // 1 / decaySamples
    float decayCounter = 0.0f;
    float level = 0.0f;
    float attackIncrement = 1.0f;
    float releaseDecrement = 0.0f;
    float output = 0.0f;
    float smoothing = 1.0f;
    int stage = Idle;
};

inline float ADSREnvelope::process() noexcept
{
    switch (stage)
    {
        case Attack:
            level += attackIncrement;
            if (level >= 1.0f)
            {
                level = 1.0f;
                decayCounter = 0.0f;
                stage = Decay;
            }
            break;

        case Decay:
        {
            decayCounter += 1.0f;
            // A multiply instead of a divide in the per-sample chain; the end is still exactly 1.
            const float t = decayCounter >= decaySamples ? 1.0f : std::clamp (decayCounter * decayStep, 0.0f, 1.0f);
            const float c = decaySlope;
            // t^1 is t exactly; the straight decay is the common case.
            const float p = decayExponent == 1.0f ? t : std::pow (t, decayExponent);
            // Without a slope the blend adds exactly 0 to p (p lies in 0..1).
            float q = p;
            if (! (c == 0.0f))
            {
                const float smootherstep = p * p * p * (p * (6.0f * p - 15.0f) + 10.0f);
                q = p + std::abs (c) * (smootherstep - p);
            }
            level = 1.0f - (1.0f - sustainLevel) * q;
            if (level <= sustainLevel)
            {
                level = sustainLevel;
                stage = Sustain;
            }
            break;
        }

        case Sustain:
            level = sustainLevel;
            break;

        case Release:
            level -= releaseDecrement;
            if (level <= 0.0f)
            {
                level = 0.0f;
                stage = Idle;
            }
            break;

        default:
            break;
    }

    output += (level - output) * smoothing;
    return output;
}
} // namespace ThudmorDsp
