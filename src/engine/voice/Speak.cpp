#include "voice/Speak.h"

#include "dsp/Biquad.h"
#include "dsp/DspCommon.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
// One vowel as two resonances. design mixes frequency and Q linearly between two of these, so
// halfway from A to E the first peak sits at 600 Hz with a Q of 8.5.
struct Vowel
{
    float f1, q1, f2, q2;
};

constexpr Vowel vowelA{ 800.0f, 8.0f, 1200.0f, 10.0f };
constexpr Vowel vowelE{ 400.0f, 9.0f, 2300.0f, 12.0f };
constexpr Vowel vowelI{ 300.0f, 10.0f, 2800.0f, 14.0f };
constexpr Vowel vowelO{ 500.0f, 8.0f, 900.0f, 10.0f };
constexpr Vowel vowelU{ 350.0f, 9.0f, 700.0f, 11.0f };

// Order of the mouth choices: "A-E", "A-O", "O-U", "E-I", "A-I".
constexpr Vowel mouths[5][2] = {
    { vowelA, vowelE }, { vowelA, vowelO }, { vowelO, vowelU }, { vowelE, vowelI }, { vowelA, vowelI }
};

// One section already divided by a0, with a1 and a2 in the sign that SectionPair subtracts.
struct PeakCoefficients
{
    float b0, b1, b2, a1, a2;
};

// The cookbook peaks of two formants in lanes 0 and 1 at once; a: the peak amplitude
// 10^(gain / 40). Each lane takes the steps of the single peak's scalar form (sinCos as
// sinCos2Pi of the turns, minOf and maxOf with their NaN rules).
void designPeaks (float frequency1, float q1, float frequency2, float q2, float a, float rate, PeakCoefficients& p1, PeakCoefficients& p2) noexcept
{
    const Float4 frequency = Float4::of (frequency1, frequency2, 20.0f, 20.0f);
    const Float4 q = Float4::of (q1, q2, 1.0f, 1.0f);
    // minOf and maxOf lane by lane: the second where it wins or the first is NaN.
    const auto lower = [] (Float4 x, Float4 y)
    { return select (bitOr (lessThan (y, x), unordered (x, x)), y, x); };
    const auto upper = [] (Float4 x, Float4 y)
    { return select (bitOr (greaterThan (y, x), unordered (x, x)), y, x); };
    const Float4 w = select (greaterEqual (frequency, Float4::broadcast (20.0f)),
                             Float4::broadcast (2.0f * pi) * lower (frequency, Float4::broadcast (0.45f * rate)),
                             Float4::broadcast (2.0f * pi * 20.0f));
    // sinCos of w / rate, as sinCos2Pi of its turns.
    const Float4 turns = (w / Float4::broadcast (rate)) * Float4::broadcast (0.159154943091895336f);
    const Float4 sinW = FastMath::sin2Pi4 (turns), cosW = FastMath::cos2Pi4 (turns);
    const Float4 amplitude = Float4::broadcast (a), one = Float4::broadcast (1.0f);
    const Float4 alpha = sinW / (Float4::broadcast (2.0f) * upper (q, Float4::broadcast (0.001f)));
    const Float4 n = one / upper (one + alpha / amplitude, Float4::broadcast (0.000001f));
    const Float4 b1 = Float4::broadcast (-2.0f) * cosW * n;
    alignas (16) float b0s[4], b1s[4], b2s[4], a2s[4];
    ((one + alpha * amplitude) * n).storeAligned (b0s);
    b1.storeAligned (b1s);
    ((one - alpha * amplitude) * n).storeAligned (b2s);
    ((one - alpha / amplitude) * n).storeAligned (a2s);
    p1 = { b0s[0], b1s[0], b2s[0], b1s[0], a2s[0] };
    p2 = { b0s[1], b1s[1], b2s[1], b1s[1], a2s[1] };
}
} // namespace

void Speak::prepare (double sampleRate) noexcept
{
    cachedRate = -1.0;
    updateRate (sanitiseSampleRate (sampleRate));
    reset();
}

// Section histories are cleared because they belong to the old rate, while followers, gains and
// vowel position keep their values when process calls this mid-note.
void Speak::updateRate (double sampleRate) noexcept
{
    cachedRate = sampleRate;
    c15ms = onePoleCoefficientForTime (0.015f, sampleRate);
    c3ms = onePoleCoefficientForTime (0.003f, sampleRate);
    c60ms = onePoleCoefficientForTime (0.060f, sampleRate);
    c2ms = onePoleCoefficientForTime (0.002f, sampleRate);
    c90ms = onePoleCoefficientForTime (0.090f, sampleRate);
    // This Biquad only computes coefficients. Both paths get the same ones, so the formants are
    // cut at the same corner as the highs they replace.
    Biquad highpass;
    highpass.prepare (sampleRate);
    highpass.setHighPass (120.0f);
    for (auto* sections : { &dryHighpass, &formantHighpass })
    {
        sections->setCoefficients (highpass.getB0(), highpass.getB1(), highpass.getB2(), highpass.getA1(), highpass.getA2());
        sections->reset();
    }
    firstFormant.reset();
    secondFormant.reset();
    // Neither value can match a real one, so the next processed sample designs the formants for
    // the new rate.
    cachedPosition = -1.0f;
    cachedMouth = -1;
}

// The kept power, tanh and amplitude results survive, as they depend only on their inputs. The
// vowel restarts at the first of its pair and the gains at 1, so no earlier reduction carries
// over.
void Speak::reset() noexcept
{
    cachedMouth = -1;
    cachedPosition = -1.0f;
    cachedGainDb = -1.0f;
    vowelPosition = 0.0f;
    firstFormant.reset();
    secondFormant.reset();
    dryHighpass.reset();
    formantHighpass.reset();
    for (int ch = 0; ch < 4; ++ch)
    {
        dryFollower[ch] = formantFollower[ch] = 0.0f;
        formantGain[ch] = 1.0f;
    }
}

void Speak::design (int mouthIndex, float position, float gainDb) noexcept
{
    const Vowel& from = mouths[mouthIndex][0];
    const Vowel& to = mouths[mouthIndex][1];
    const auto mix = [position] (float a, float b)
    { return a + (b - a) * position; };
    const float rate = static_cast<float> (cachedRate);

    // The gain holds still while the amount does, unlike the position.
    if (! (gainDb == amplitudeGainDb))
    {
        amplitudeGainDb = gainDb;
        amplitude = FastMath::pow (10.0f, gainDb / 40.0f);
    }
    PeakCoefficients p1, p2;
    designPeaks (mix (from.f1, to.f1), mix (from.q1, to.q1), mix (from.f2, to.f2), mix (from.q2, to.q2), amplitude, rate, p1, p2);
    firstFormant.setCoefficients (p1.b0, p1.b1, p1.b2, p1.a1, p1.a2);
    secondFormant.setCoefficients (p2.b0, p2.b1, p2.b2, p2.a1, p2.a2);

    cachedPosition = position;
    cachedGainDb = gainDb;
    cachedMouth = mouthIndex;
}

namespace
{
// std::fmin (ampEnvelope, 1) with 0 below, without the library call: NaN gives 1.
inline float boundedEnvelope (float ampEnvelope) noexcept
{
    return ampEnvelope < 0.0f ? 0.0f : (ampEnvelope < 1.0f ? ampEnvelope : 1.0f);
}
} // namespace

float Speak::inverseDriveNormFor (float p) noexcept
{
    if (! (p == driveAmount))
    {
        driveAmount = p;
        inverseDriveNorm = 1.0f / FastMath::tanh (1.0f + 8.0f * p);
    }
    return inverseDriveNorm;
}

void Speak::process (float& left, float& right, float amount, float mouth, float ampEnvelope, double sampleRate) noexcept
{
    const float p = std::clamp (amount, 0.0f, 1.0f);
    if (! (p > stageOnThreshold))
        return;

    const double rate = sanitiseSampleRate (sampleRate);
    if (std::abs (rate - cachedRate) > 0.001)
        updateRate (rate);

    const float envelope = boundedEnvelope (ampEnvelope);
    if (! (envelope == envelopeInput))
    {
        envelopeInput = envelope;
        envelopeTarget = FastMath::pow (envelope, 0.65f);
    }
    const float drive = 1.0f + 8.0f * p;
    const float norm = inverseDriveNormFor (p);
    const Float4 x = Float4::of (left, right, 0.0f, 0.0f);
    const Float4 t = FastMath::tanh4 (Float4::broadcast (drive) * x) * Float4::broadcast (norm);
    step (left, right, x, p, mouth, envelopeTarget, t);
}

void Speak::step (float& left, float& right, Float4 x, float p, float mouth, float target, Float4 t) noexcept
{
    vowelPosition += (target - vowelPosition) * c15ms;

    const float gainDb = 12.0f + 12.0f * p;

    const int mouthIndex = std::clamp (roundToInt (mouth), 0, 4);
    if (mouthIndex != cachedMouth || std::abs (vowelPosition - cachedPosition) > 0.001f || std::abs (gainDb - cachedGainDb) > 0.25f)
        design (mouthIndex, vowelPosition, gainDb);

    // Both channels side by side in lanes 0 and 1, each lane computing what the scalar steps of
    // one channel would; t is the saturated pair.
    const Float4 h = narrow (dryHighpass.process (widenLow (x)));
    // The formant cascade stays in double from section to section.
    const Float4 f = narrow (formantHighpass.process (secondFormant.process (firstFormant.process (widenLow (t)))));

    const auto follow = [&] (float* state, Float4 magnitude)
    {
        const Float4 e = Float4::loadAligned (state);
        const Float4 c = select (greaterThan (magnitude, e), Float4::broadcast (c3ms), Float4::broadcast (c60ms));
        const Float4 next = e + c * (magnitude - e);
        next.storeAligned (state);
        return next;
    };
    const Float4 dryLevel = follow (dryFollower, abs (h));
    const Float4 formantLevel = follow (formantFollower, abs (f));

    // With r = formant / (dry + 1e-5) and u = r / 2.2 - 1, u / (u + 2) is
    // (formant - 2.2 dry') / (formant + 2.2 dry'): one division in the chain instead of three.
    const Float4 scaledDry = Float4::broadcast (2.2f) * (dryLevel + Float4::broadcast (0.00001f));
    const Float4 excess = (formantLevel - scaledDry) / (formantLevel + scaledDry);
    const Float4 shaped = Float4::broadcast (1.0f) - Float4::broadcast (0.65f) * excess;
    // Bound first by the lower then the upper limit, with the operands in the order that lets a
    // NaN through as std::clamp does.
    const Float4 bounded = min (Float4::broadcast (1.0f), max (Float4::broadcast (0.35f), shaped));
    const Float4 targetGain = select (greaterThan (formantLevel, scaledDry), bounded, Float4::broadcast (1.0f));
    const Float4 gain = Float4::loadAligned (formantGain);
    const Float4 c = select (lessThan (targetGain, gain), Float4::broadcast (c2ms), Float4::broadcast (c90ms));
    const Float4 nextGain = gain + (targetGain - gain) * c;
    nextGain.storeAligned (formantGain);

    const Float4 out = x + Float4::broadcast (p) * (f * nextGain - h);
    left = out.first();
    right = out.second();
}

void Speak::processRun (float* left, float* right, const float* amounts, const float* ampEnvelopes, int n, float mouth, double sampleRate) noexcept
{
    // The envelope powers and the saturation follow only the inputs and the amounts: they run
    // four samples of a channel at a time ahead of the serial steps, each lane what the
    // single-sample call computes. The serial steps then keep their constants and the
    // followers' state in registers, both followers in the lanes of one value.
    constexpr int chunk = 64;
    const int mouthIndex = std::clamp (roundToInt (mouth), 0, 4);
    for (int from = 0; from < n; from += chunk)
    {
        const int count = std::min (chunk, n - from);
        // The samples the single-sample call would leave alone stay untouched.
        int active[chunk];
        bool steady = true;
        const int m = gatherActiveSamples (amounts, from, count, active, steady);
        if (m == 0)
            continue;

        const double rate = sanitiseSampleRate (sampleRate);
        if (std::abs (rate - cachedRate) > 0.001)
            updateRate (rate);

        const int padded = (m + 3) & ~3;
        alignas (16) float xl[chunk], xr[chunk], envelopes[chunk], targets[chunk], tl[chunk], tr[chunk];
        for (int j = 0; j < m; ++j)
        {
            const int i = active[j];
            xl[j] = left[i];
            xr[j] = right[i];
            envelopes[j] = ampEnvelopes[i];
        }
        for (int j = m; j < padded; ++j)
        {
            xl[j] = xr[j] = 0.0f;
            envelopes[j] = 1.0f;
        }

        // A power is taken again only where the envelope moved, as the single-sample call does.
        const Float4 zero = Float4::zero(), one = Float4::broadcast (1.0f);
        for (int k = 0; k < m; k += 4)
        {
            const int lanes = std::min (4, m - k);
            const int used = (1 << lanes) - 1;
            // boundedEnvelope lane by lane.
            const Float4 e = Float4::loadAligned (envelopes + k);
            const Float4 bounded = select (lessThan (e, zero), zero, select (lessThan (e, one), e, one));
            bounded.storeAligned (envelopes + k);
            if ((laneBits (equal (bounded, Float4::broadcast (envelopeInput))) & used) == used)
                Float4::broadcast (envelopeTarget).storeAligned (targets + k);
            else
                FastMath::pow4 (bounded, Float4::broadcast (0.65f)).storeAligned (targets + k);
            envelopeInput = envelopes[k + lanes - 1];
            envelopeTarget = targets[k + lanes - 1];
        }

        if (steady)
        {
            const float p = std::clamp (amounts[active[0]], 0.0f, 1.0f);
            const Float4 drive = Float4::broadcast (1.0f + 8.0f * p);
            const Float4 norm = Float4::broadcast (inverseDriveNormFor (p));
            for (int k = 0; k < m; k += 4)
            {
                (FastMath::tanh4 (drive * Float4::loadAligned (xl + k)) * norm).storeAligned (tl + k);
                (FastMath::tanh4 (drive * Float4::loadAligned (xr + k)) * norm).storeAligned (tr + k);
            }
        }
        else
        {
            alignas (16) float drives[chunk], norms[chunk];
            for (int j = 0; j < m; ++j)
            {
                const float p = std::clamp (amounts[active[j]], 0.0f, 1.0f);
                drives[j] = 1.0f + 8.0f * p;
                norms[j] = inverseDriveNormFor (p);
            }
            for (int j = m; j < padded; ++j)
                drives[j] = norms[j] = 1.0f;
            for (int k = 0; k < m; k += 4)
            {
                const Float4 drive = Float4::loadAligned (drives + k), norm = Float4::loadAligned (norms + k);
                (FastMath::tanh4 (drive * Float4::loadAligned (xl + k)) * norm).storeAligned (tl + k);
                (FastMath::tanh4 (drive * Float4::loadAligned (xr + k)) * norm).storeAligned (tr + k);
            }
        }

        // What step does, with both followers side by side: lanes 0 and 1 the dry pair, 2 and 3
        // the formant pair.
        const Float4 rise = Float4::broadcast (c3ms), fall = Float4::broadcast (c60ms);
        const Float4 gainDown = Float4::broadcast (c2ms), gainUp = Float4::broadcast (c90ms);
        Float4 levels = Float4::of (dryFollower[0], dryFollower[1], formantFollower[0], formantFollower[1]);
        Float4 gain = Float4::loadAligned (formantGain);
        for (int j = 0; j < m; ++j)
        {
            const int i = active[j];
            const float p = std::clamp (amounts[i], 0.0f, 1.0f);
            vowelPosition += (targets[j] - vowelPosition) * c15ms;
            const float gainDb = 12.0f + 12.0f * p;
            if (mouthIndex != cachedMouth || std::abs (vowelPosition - cachedPosition) > 0.001f || std::abs (gainDb - cachedGainDb) > 0.25f)
                design (mouthIndex, vowelPosition, gainDb);

            const Float4 x = Float4::of (xl[j], xr[j], 0.0f, 0.0f);
            const Float4 t = Float4::of (tl[j], tr[j], 0.0f, 0.0f);
            const Float4 h = narrow (dryHighpass.process (widenLow (x)));
            const Float4 f = narrow (formantHighpass.process (secondFormant.process (firstFormant.process (widenLow (t)))));

            const Float4 magnitude = abs (shuffle<0, 1, 0, 1> (h, f));
            const Float4 c = select (greaterThan (magnitude, levels), rise, fall);
            levels = levels + c * (magnitude - levels);
            const Float4 formantLevel = shuffle<2, 3, 2, 3> (levels, levels);

            const Float4 scaledDry = Float4::broadcast (2.2f) * (levels + Float4::broadcast (0.00001f));
            const Float4 excess = (formantLevel - scaledDry) / (formantLevel + scaledDry);
            const Float4 shaped = Float4::broadcast (1.0f) - Float4::broadcast (0.65f) * excess;
            const Float4 bounded = min (Float4::broadcast (1.0f), max (Float4::broadcast (0.35f), shaped));
            const Float4 targetGain = select (greaterThan (formantLevel, scaledDry), bounded, Float4::broadcast (1.0f));
            const Float4 g = select (lessThan (targetGain, gain), gainDown, gainUp);
            gain = gain + (targetGain - gain) * g;

            const Float4 out = x + Float4::broadcast (p) * (f * gain - h);
            left[i] = out.first();
            right[i] = out.second();
        }
        // Lanes 2 and 3 of the stored states stay as the single-sample call keeps them.
        alignas (16) float kept[4];
        levels.storeAligned (kept);
        dryFollower[0] = kept[0];
        dryFollower[1] = kept[1];
        formantFollower[0] = kept[2];
        formantFollower[1] = kept[3];
        gain.storeAligned (kept);
        formantGain[0] = kept[0];
        formantGain[1] = kept[1];
    }
}
} // namespace ThudmorDsp
