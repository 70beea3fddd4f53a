#pragma once

// Vowel formant stage. The highs above 120 Hz are replaced, in proportion to the amount, by a
// tanh-saturated copy sent through two cookbook peaking sections (the two formants of a vowel,
// interpolated between the two vowels of the chosen mouth by the amplitude envelope). Envelope
// followers hold the formant level within about 2.2 times the dry highs.

#include "dsp/Biquad.h"

namespace ThudmorDsp
{
class Speak
{
public:
    Speak() noexcept { prepare (44100.0); }

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // amount: smoothed 0..1 (clamped); below 0.0001 the pair is left alone and nothing moves.
    // mouth: the vowel-pair choice, rounded and clamped to 0..4. ampEnvelope: the voice's
    // amplitude envelope output, which moves the vowel toward the pair's second vowel.
    void process (float& left, float& right, float amount, float mouth, float ampEnvelope, double sampleRate) noexcept;

private:
    void updateRate (double sampleRate) noexcept;
    void design (int mouthIndex, float position, float gainDb) noexcept;

    double cachedRate = 0.0;
    int cachedMouth = -1;
    float cachedPosition = -1.0f;
    float cachedGainDb = -1.0f;

    float c15ms = 0.0f, c3ms = 0.0f, c60ms = 0.0f, c2ms = 0.0f, c90ms = 0.0f;
    float vowelPosition = 0.0f;
    // Per-sample powers and tanh kept while their inputs hold still.
    float envelopeInput = -1.0f;
    float envelopeTarget = 0.0f;
    float driveAmount = -1.0f;
    float driveNorm = 1.0f;

    Biquad firstFormant[2];
    Biquad secondFormant[2];
    Biquad dryHighpass[2];
    Biquad formantHighpass[2];
    float dryFollower[2] = { 0.0f, 0.0f };
    float formantFollower[2] = { 0.0f, 0.0f };
    float formantGain[2] = { 1.0f, 1.0f };
};
} // namespace ThudmorDsp
