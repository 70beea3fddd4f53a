/*
 * Replaces part of a stereo pair's highs with a moving vowel, sample by sample: the input is
 * saturated, run through two peaking sections in series and a high-pass, then crossfaded against
 * the high-passed dry signal. Level followers on both paths drive a gain that turns the formants
 * down once they exceed 2.2 times the dry highs. The rate check comes before the design step,
 * because a new rate voids the current design, and the design must be current before the filters
 * run. Filter histories, followers and vowel position carry over between calls, so samples must
 * arrive in order.
 */
#include "voice/Speak.h"

#include "dsp/Biquad.h"
#include "dsp/DspCommon.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// std::fmin and std::fmax without the library calls: a NaN operand gives the other one.
inline float minOf (float a, float b) noexcept { return b < a || a != a ? b : a; }
inline float maxOf (float a, float b) noexcept { return b > a || a != a ? b : a; }

// a: the peak amplitude 10^(gain / 40).
PeakCoefficients designPeak (float frequency, float q, float a, float rate) noexcept
{
    // The upper limit keeps the centre below Nyquist: 19845 Hz at a rate of 44100 Hz.
    float w = 2.0f * pi * minOf (frequency, 0.45f * rate);
    // The negated test also sends a NaN frequency to 20 Hz.
    if (! (frequency >= 20.0f))
        w = 2.0f * pi * 20.0f;
    const auto [sinW, cosW] = FastMath::sinCos (w / rate);
    const float alpha = sinW / (2.0f * maxOf (q, 0.001f));
    // Dividing by a0 = 1 + alpha / a lets the sections run without it. The gain at the centre
    // comes out as a squared: 24 dB gives a = 3.98 and a peak of about 15.8 times.
    const float n = 1.0f / maxOf (1.0f + alpha / a, 0.000001f);
    const float b1 = -2.0f * cosW * n;
    return { (1.0f + alpha * a) * n, b1, (1.0f - alpha * a) * n, b1, (1.0f - alpha / a) * n };
}
} // namespace

// The histories are left alone, so design can retune a formant mid-note without restarting the
// filter.
void Speak::SectionPair::setCoefficients (float nb0, float nb1, float nb2, float na1, float na2) noexcept
{
    for (int lane = 0; lane < 2; ++lane)
    {
        b0[lane] = nb0;
        b1[lane] = nb1;
        b2[lane] = nb2;
        a1[lane] = na1;
        a2[lane] = na2;
    }
}

void Speak::SectionPair::reset() noexcept
{
    for (int lane = 0; lane < 2; ++lane)
        x1[lane] = x2[lane] = y1[lane] = y2[lane] = 0.0;
}

#if THUDMOR_FAST_MATH_SSE2
__m128d Speak::SectionPair::process (__m128d x) noexcept
{
    const __m128d px1 = _mm_load_pd (x1), px2 = _mm_load_pd (x2);
    const __m128d py1 = _mm_load_pd (y1), py2 = _mm_load_pd (y2);
    const __m128d history = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (_mm_load_pd (b1), px1), _mm_mul_pd (_mm_load_pd (b2), px2)),
                                        _mm_add_pd (_mm_mul_pd (_mm_load_pd (a1), py1), _mm_mul_pd (_mm_load_pd (a2), py2)));
    __m128d y = _mm_add_pd (_mm_mul_pd (_mm_load_pd (b0), x), history);
    // Below the smallest normal float the output is flushed, as a Biquad does.
    const __m128d magnitude = _mm_and_pd (y, _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL)));
    const __m128d tiny = _mm_cmplt_pd (magnitude, _mm_set1_pd (static_cast<double> (std::numeric_limits<float>::min())));
    y = _mm_andnot_pd (tiny, y);
    _mm_store_pd (x2, px1);
    _mm_store_pd (x1, x);
    _mm_store_pd (y2, py1);
    // The flushed value goes into the history, so a decaying tail ends at exact zero instead of
    // recirculating ever smaller numbers.
    _mm_store_pd (y1, y);
    return y;
}
#else
double Speak::SectionPair::processLane (int lane, double x) noexcept
{
    const double history = (b1[lane] * x1[lane] + b2[lane] * x2[lane]) - (a1[lane] * y1[lane] + a2[lane] * y2[lane]);
    double y = b0[lane] * x + history;
    if (std::abs (y) < static_cast<double> (std::numeric_limits<float>::min()))
        y = 0.0;
    // The older slot is filled first; storing x earlier would lose the previous input.
    x2[lane] = x1[lane];
    x1[lane] = x;
    y2[lane] = y1[lane];
    y1[lane] = y;
    return y;
}
#endif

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

// Needs mouthIndex in 0..4 and a valid cachedRate; process provides both before calling.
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
    const auto p1 = designPeak (mix (from.f1, to.f1), mix (from.q1, to.q1), amplitude, rate);
    const auto p2 = designPeak (mix (from.f2, to.f2), mix (from.q2, to.q2), amplitude, rate);
    firstFormant.setCoefficients (p1.b0, p1.b1, p1.b2, p1.a1, p1.a2);
    secondFormant.setCoefficients (p2.b0, p2.b1, p2.b2, p2.a1, p2.a2);

    // These are the values designed for, not the latest ones seen, so a slow drift adds up until
    // it crosses the thresholds in process.
    cachedPosition = position;
    cachedGainDb = gainDb;
    cachedMouth = mouthIndex;
}

void Speak::process (float& left, float& right, float amount, float mouth, float ampEnvelope, double sampleRate) noexcept
{
    const float p = std::clamp (amount, 0.0f, 1.0f);
    if (! (p > 0.0001f))
        return;

    const double rate = sanitiseSampleRate (sampleRate);
    if (std::abs (rate - cachedRate) > 0.001)
        updateRate (rate);

    // std::fmin (ampEnvelope, 1) without the library call: NaN gives 1.
    const float envelope = ampEnvelope < 0.0f ? 0.0f : (ampEnvelope < 1.0f ? ampEnvelope : 1.0f);
    // The initial -1 lies outside 0..1, so the first call computes the power. The exponent lifts
    // the middle: an envelope of 0.5 aims about 0.64 of the way to the second vowel.
    if (! (envelope == envelopeInput))
    {
        envelopeInput = envelope;
        envelopeTarget = FastMath::pow (envelope, 0.65f);
    }
    const float target = envelopeTarget;
    // Smoothing keeps a sudden envelope step from jumping the filter frequencies.
    vowelPosition += (target - vowelPosition) * c15ms;

    // The peaks span 12 to 24 dB and the drive 1 to 9; p = 0.5 gives 18 dB and 5.
    const float gainDb = 12.0f + 12.0f * p;
    const float drive = 1.0f + 8.0f * p;

    // Small drifts are tolerated to save redesigns: 0.001 of the path is 0.4 Hz on the first
    // formant of A-E, and 0.25 dB is about 0.02 of the amount. A cachedMouth of -1 matches no
    // index and forces one.
    const int mouthIndex = std::clamp (roundToInt (mouth), 0, 4);
    if (mouthIndex != cachedMouth || std::abs (vowelPosition - cachedPosition) > 0.001f || std::abs (gainDb - cachedGainDb) > 0.25f)
        design (mouthIndex, vowelPosition, gainDb);

    // Dividing by tanh (drive) maps a full-scale input back to full scale at every drive.
    if (! (p == driveAmount))
    {
        driveAmount = p;
        inverseDriveNorm = 1.0f / FastMath::tanh (drive);
    }
#if THUDMOR_FAST_MATH_SSE2
    // Both channels side by side, each lane computing what the scalar steps below it would.
    const __m128 x = _mm_setr_ps (left, right, 0.0f, 0.0f);
    const auto narrow = [] (__m128d v)
    { return _mm_cvtpd_ps (v); };
    // Narrowing from double zeroes lanes 2 and 3, so their followers stay at 0 and their gains at
    // 1.
    const __m128 h = narrow (dryHighpass.process (_mm_cvtps_pd (x)));
    const __m128 t = _mm_mul_ps (FastMath::tanh4 (_mm_mul_ps (_mm_set1_ps (drive), x)), _mm_set1_ps (inverseDriveNorm));
    // The formant cascade stays in double from section to section.
    const __m128 f = narrow (formantHighpass.process (secondFormant.process (firstFormant.process (_mm_cvtps_pd (t)))));

    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto select = [] (__m128 mask, __m128 a, __m128 b)
    { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
    const auto follow = [&] (float* state, __m128 magnitude)
    {
        const __m128 e = _mm_load_ps (state);
        // Levels rise with the 3 ms coefficient and fall with the slower 60 ms one, so they hold
        // up between wave peaks.
        const __m128 c = select (_mm_cmpgt_ps (magnitude, e), _mm_set1_ps (c3ms), _mm_set1_ps (c60ms));
        const __m128 next = _mm_add_ps (e, _mm_mul_ps (c, _mm_sub_ps (magnitude, e)));
        _mm_store_ps (state, next);
        return next;
    };
    const __m128 dryLevel = follow (dryFollower, _mm_and_ps (h, absMask));
    const __m128 formantLevel = follow (formantFollower, _mm_and_ps (f, absMask));

    // With r = formant / (dry + 1e-5) and u = r / 2.2 - 1, u / (u + 2) is
    // (formant - 2.2 dry') / (formant + 2.2 dry'): one division in the chain instead of three.
    const __m128 scaledDry = _mm_mul_ps (_mm_set1_ps (2.2f), _mm_add_ps (dryLevel, _mm_set1_ps (0.00001f)));
    // A formant level of 0.66 over a dry level of 0.1 gives about 0.22 for scaledDry, 0.5 here and
    // a gain of 0.675. The small offset keeps the divisor above zero in silence.
    const __m128 excess = _mm_div_ps (_mm_sub_ps (formantLevel, scaledDry), _mm_add_ps (formantLevel, scaledDry));
    const __m128 shaped = _mm_sub_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.65f), excess));
    // Bound first by the lower then the upper limit, with the operands in the order that lets a
    // NaN through as std::clamp does.
    const __m128 bounded = _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_set1_ps (0.35f), shaped));
    const __m128 targetGain = select (_mm_cmpgt_ps (formantLevel, scaledDry), bounded, _mm_set1_ps (1.0f));
    const __m128 gain = _mm_load_ps (formantGain);
    // The gain drops quickly to catch a resonance and recovers slowly to avoid pumping.
    const __m128 c = select (_mm_cmplt_ps (targetGain, gain), _mm_set1_ps (c2ms), _mm_set1_ps (c90ms));
    const __m128 nextGain = _mm_add_ps (gain, _mm_mul_ps (_mm_sub_ps (targetGain, gain), c));
    _mm_store_ps (formantGain, nextGain);

    alignas (16) float out[4];
    // At p = 1 the highs h are removed from x and the levelled formants take their place; a
    // smaller p exchanges only that share.
    _mm_store_ps (out, _mm_add_ps (x, _mm_mul_ps (_mm_set1_ps (p), _mm_sub_ps (_mm_mul_ps (f, nextGain), h))));
    left = out[0];
    right = out[1];
#else
    float* const channels[2] = { &left, &right };
    for (int ch = 0; ch < 2; ++ch)
    {
        const float x = *channels[ch];
        const float h = static_cast<float> (dryHighpass.processLane (ch, x));
        const float t = FastMath::tanh (drive * x) * inverseDriveNorm;
        const float f = static_cast<float> (formantHighpass.processLane (ch, secondFormant.processLane (ch, firstFormant.processLane (ch, t))));

        const float absH = std::abs (h);
        const float absF = std::abs (f);
        // Both followers move before the gain reads them, so the level guard responds to the
        // current sample.
        dryFollower[ch] += (absH > dryFollower[ch] ? c3ms : c60ms) * (absH - dryFollower[ch]);
        formantFollower[ch] += (absF > formantFollower[ch] ? c3ms : c60ms) * (absF - formantFollower[ch]);

        const float scaledDry = 2.2f * (dryFollower[ch] + 0.00001f);
        float targetGain = 1.0f;
        if (formantFollower[ch] > scaledDry)
            targetGain = std::clamp (1.0f - 0.65f * ((formantFollower[ch] - scaledDry) / (formantFollower[ch] + scaledDry)), 0.35f, 1.0f);
        formantGain[ch] += (targetGain - formantGain[ch]) * (targetGain < formantGain[ch] ? c2ms : c90ms);

        *channels[ch] = x + p * (f * formantGain[ch] - h);
    }
#endif
}

// Mouth and rate hold for the whole run. A NaN amount fails the test and is skipped, and an n of 0
// or less does nothing.
void Speak::processRun (float* left, float* right, const float* amounts, const float* ampEnvelopes, int n, float mouth, double sampleRate) noexcept
{
    // The amounts the single-sample call would leave alone cost no call.
    for (int i = 0; i < n; ++i)
        if (amounts[i] > 0.0001f)
            process (left[i], right[i], amounts[i], mouth, ampEnvelopes[i], sampleRate);
}
} // namespace ThudmorDsp
