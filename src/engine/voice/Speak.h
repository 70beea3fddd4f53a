#pragma once

// Vowel formant stage. The highs above 120 Hz are replaced, in proportion to the amount, by a
// tanh-saturated copy sent through two cookbook peaking sections (the two formants of a vowel,
// interpolated between the two vowels of the chosen mouth by the amplitude envelope). Envelope
// followers hold the formant level within about 2.2 times the dry highs.

#include "dsp/Biquad.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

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
    // process over n samples in order, in place, with the amount and envelope of each.
    void processRun (float* left, float* right, const float* amounts, const float* ampEnvelopes, int n, float mouth, double sampleRate) noexcept;

private:
    void updateRate (double sampleRate) noexcept;
    void design (int mouthIndex, float position, float gainDb) noexcept;
    // 1 / tanh (drive) for the clamped amount p, kept while p holds.
    float inverseDriveNormFor (float p) noexcept;
    // One sample after the saturation: x and t hold the pair and its saturated copy in lanes 0
    // and 1 (2 and 3 zero); target is the envelope's power that leads the vowel position.
    // Inlined: a call would cost the single-sample path about 15 instructions.
#if defined(__GNUC__)
    __attribute__ ((always_inline))
#endif
    inline void
    step (float& left, float& right, Float4 x, float p, float mouth, float target, Float4 t) noexcept;

    double cachedRate = 0.0;
    int cachedMouth = -1;
    float cachedPosition = -1.0f;
    float cachedGainDb = -1.0f;
    // 10^(gain / 40) of the peaking sections, for the gain in dB it was computed from.
    float amplitudeGainDb = -1.0f;
    float amplitude = 1.0f;

    float c15ms = 0.0f, c3ms = 0.0f, c60ms = 0.0f, c2ms = 0.0f, c90ms = 0.0f;
    float vowelPosition = 0.0f;
    // Per-sample powers and tanh kept while their inputs hold still.
    float envelopeInput = -1.0f;
    float envelopeTarget = 0.0f;
    float driveAmount = -1.0f;
    float inverseDriveNorm = 1.0f;

    // A left and a right section with shared coefficients, laid out lane by lane so both
    // channels run through one pair of double-precision operations. Each lane is a Biquad whose
    // history terms are summed before the input arrives, so only one multiply and one add wait
    // on it, and which passes double in and out so a cascade rounds to float only at its end.
    struct SectionPair
    {
        BiquadSection<Double2> lanes{ Double2::broadcast (1.0), Double2::zero(), Double2::zero(), Double2::zero(), Double2::zero(), Double2::zero(), Double2::zero(), Double2::zero(), Double2::zero() };

        void setCoefficients (float nb0, float nb1, float nb2, float na1, float na2) noexcept
        {
            lanes.b0 = Double2::broadcast (nb0);
            lanes.b1 = Double2::broadcast (nb1);
            lanes.b2 = Double2::broadcast (nb2);
            lanes.a1 = Double2::broadcast (na1);
            lanes.a2 = Double2::broadcast (na2);
        }
        void reset() noexcept { lanes.x1 = lanes.x2 = lanes.y1 = lanes.y2 = Double2::zero(); }
        // Both lanes: the inputs widened from float, the outputs in double before rounding.
        Double2 process (Double2 x) noexcept { return lanes.processHistoryFirst (x); }
    };

    SectionPair firstFormant;
    SectionPair secondFormant;
    SectionPair dryHighpass;
    SectionPair formantHighpass;
    alignas (16) float dryFollower[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    alignas (16) float formantFollower[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    alignas (16) float formantGain[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
};
} // namespace ThudmorDsp
