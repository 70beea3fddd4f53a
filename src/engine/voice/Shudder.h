#pragma once

// Pitch-following tremolo of the upper band: a two-sine LFO whose rate rises with the note's
// frequency gates the mono sum, harder near the envelope peak than in the sustain; only the
// part above 100 Hz of the change is applied, so the low end is untouched.

#include "dsp/Biquad.h"

namespace ThudmorDsp
{
class Shudder
{
public:
    Shudder() noexcept { prepare (44100.0); }

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // amount: smoothed 0..1 (clamped); below 0.0001 the pair is left alone and nothing moves.
    // frequency: the voice frequency in Hz; ampEnvelope and sustain place the note between its
    // peak and its sustain level.
    void process (float& left, float& right, float amount, float frequency, float ampEnvelope, float sustain) noexcept;
    // process over n samples in order, in place, with the amount, frequency and envelope of each.
    void processRun (float* left, float* right, const float* amounts, const float* frequencies, const float* ampEnvelopes, int n, float sustain) noexcept;

private:
    // Works out the values that follow the clamped amount s, the pitch and the sustain, which
    // are kept while those hold.
    void updateCache (float s, float frequency, float sustain) noexcept;

    float sampleRate = 44100.0f;
    float lfoPhase[2] = { 0.0f, 0.23f };

    // Derived from the amount, frequency and sustain they were computed for.
    bool cacheValid = false;
    float cachedAmount = 0.0f, cachedFrequency = 0.0f, cachedSustain = 0.0f;
    float squaredAmount = 0.0f, depthHigh = 0.0f, depthLow = 0.0f, sustainSpan = 1.0f, sustainScale = 1.0f;
    float lfoIncrements[2] = { 0.0f, 0.0f };
    float theta = 0.0f, thetaSpan = 1.0f, thetaScale = 1.0f;
    // HP 100 on the change the gate makes.
    Biquad changeHighpass;

    // The two LFO sines turn as phasors in double by the phase increments, set again from the
    // phases themselves at the start of every segment (the first after a reset), so they never
    // wander from them.
    static constexpr int segmentLength = 32;
    int segmentLeft = 0;
    alignas (16) double sines[2] = { 0.0, 0.0 };
    alignas (16) double cosines[2] = { 1.0, 1.0 };
    alignas (16) double stepSines[2] = { 0.0, 0.0 };
    alignas (16) double stepCosines[2] = { 1.0, 1.0 };
};
} // namespace ThudmorDsp
