#include "voice/SallenKeyFilter.h"

#include "dsp/DcBlocker.h"
#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <cmath>

namespace ThudmorDsp
{
void WarmLadderFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    prewarpScale = static_cast<float> (piDouble / (2.0 * sampleRate));
    highestCutoff = static_cast<float> (0.45 * sampleRate);
    clear();
    updateGain();
    k = 1.99f * resonance;
}

void WarmLadderFilter::clear() noexcept
{
    for (auto& s : stages)
        s = 0.0f;
    for (auto& e : stageErrors)
        e = 0.0f;
}

void WarmLadderFilter::setResonance (float newResonance) noexcept
{
    resonance = newResonance;
    k = 1.99f * resonance;
}

// The two passes are regrouped so that what does not wait for the input stage's saturation runs
// beside it: three four-lane saturations in a row instead of four where each waits for the last,
// with every value the one the passes compute one after the other. Between the saturations the
// states stay in one vector, so the chain is a few single-precision adds and a multiply.
//
// A stage moves by g × (a − b), which near a steady state falls below half a float step of the
// state: plain float sums would stall short of it. Each state therefore carries the rounding
// error of its last sum (hi + lo, the exact two-sum), and the sums keep what double ones would.
#if THUDMOR_FAST_MATH_SSE2
namespace
{
struct Stages
{
    __m128 hi, lo;
};

inline Stages accumulate (Stages s, __m128 step) noexcept
{
    // hi + lo is formed while the step is still being computed; only its last add waits for it.
    const __m128 held = _mm_add_ps (s.hi, s.lo);
    const __m128 heldError = _mm_sub_ps (s.lo, _mm_sub_ps (held, s.hi));
    const __m128 t = _mm_add_ps (held, step);
    const __m128 taken = _mm_sub_ps (t, held);
    const __m128 lost = _mm_add_ps (_mm_sub_ps (held, _mm_sub_ps (t, taken)), _mm_sub_ps (step, taken));
    return { t, _mm_add_ps (heldError, lost) };
}
} // namespace

float WarmLadderFilter::processSample (float x) noexcept
{
    const __m128 in = _mm_set1_ps (x);
    const __m128 gain = _mm_set1_ps (g);
    const __m128 feedback = _mm_set1_ps (k);
    const Stages s{ _mm_load_ps (stages), _mm_load_ps (stageErrors) };

    // First pass: the four stages, and the last three of them moved on (lane 0 adds 0).
    const __m128 first = FastMath::tanhModerate4 (s.hi);
    const __m128 below = _mm_shuffle_ps (first, first, _MM_SHUFFLE (2, 1, 0, 0));
    const Stages moved = accumulate (s, _mm_mul_ps (gain, _mm_sub_ps (below, first)));

    // The first pass's input beside the second pass's last three stages, which do not need it.
    const __m128 input1 = _mm_sub_ps (in, _mm_mul_ps (feedback, _mm_shuffle_ps (first, first, _MM_SHUFFLE (3, 3, 3, 3))));
    const __m128 second = FastMath::tanhModerate4 (_mm_move_ss (moved.hi, input1));
    const Stages firstStage = accumulate (moved, _mm_mul_ps (gain, _mm_sub_ps (second, first)));
    const Stages afterFirst{ _mm_move_ss (moved.hi, firstStage.hi), _mm_move_ss (moved.lo, firstStage.lo) };

    // The last stage's second pass waits only for this saturation, so the output is ready before
    // the third one (the same sums as in the full update below).
    const __m128 belowSecond = _mm_shuffle_ps (second, second, _MM_SHUFFLE (2, 1, 0, 0));
    const Stages early = accumulate (moved, _mm_mul_ps (gain, _mm_sub_ps (belowSecond, second)));

    // The second pass's first stage and its input.
    const __m128 input2 = _mm_sub_ps (in, _mm_mul_ps (feedback, _mm_shuffle_ps (second, second, _MM_SHUFFLE (3, 3, 3, 3))));
    const __m128 third = FastMath::tanhModerate4 (_mm_unpacklo_ps (afterFirst.hi, input2));

    // Second pass: lanes of the saturated states, and of what each stage is driven by.
    const __m128 saturated = _mm_move_ss (second, third);
    const __m128 drive = _mm_shuffle_ps (third, second, _MM_SHUFFLE (2, 1, 0, 1));
    const Stages out = accumulate (afterFirst, _mm_mul_ps (gain, _mm_sub_ps (drive, saturated)));
    _mm_store_ps (stages, out.hi);
    _mm_store_ps (stageErrors, out.lo);
    return _mm_cvtss_f32 (_mm_shuffle_ps (early.hi, early.hi, _MM_SHUFFLE (3, 3, 3, 3)));
}
#else
namespace
{
inline void accumulate (float& hi, float& lo, float step) noexcept
{
    const float held = hi + lo;
    const float heldError = lo - (held - hi);
    const float t = held + step;
    const float taken = t - held;
    lo = heldError + ((held - (t - taken)) + (step - taken));
    hi = t;
}
} // namespace

float WarmLadderFilter::processSample (float x) noexcept
{
    float* s = stages;
    float* e = stageErrors;

    // First pass: the four stages.
    const float t1 = FastMath::tanhModerate (s[0]), t2 = FastMath::tanhModerate (s[1]), t3 = FastMath::tanhModerate (s[2]), t4 = FastMath::tanhModerate (s[3]);
    accumulate (s[1], e[1], g * (t1 - t2));
    accumulate (s[2], e[2], g * (t2 - t3));
    accumulate (s[3], e[3], g * (t3 - t4));

    // The first pass's input beside the second pass's last three stages, which do not need it.
    accumulate (s[0], e[0], g * (FastMath::tanhModerate (x - k * t4) - t1));
    const float v2 = FastMath::tanhModerate (s[1]), v3 = FastMath::tanhModerate (s[2]), v4 = FastMath::tanhModerate (s[3]);

    // The second pass's first stage and its input.
    const float v1 = FastMath::tanhModerate (s[0]);
    accumulate (s[0], e[0], g * (FastMath::tanhModerate (x - k * v4) - v1));
    accumulate (s[1], e[1], g * (v1 - v2));
    accumulate (s[2], e[2], g * (v2 - v3));
    accumulate (s[3], e[3], g * (v3 - v4));
    return s[3];
}
#endif

void EdgeBiquadFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    clear();
    updateCoefficients();
}

void EdgeBiquadFilter::clear() noexcept
{
    x1 = x2 = y1 = y2 = 0.0;
    feedback = 0.0;
    dcInput = dcOutput = 0.0;
}

// Redesigning costs a sin() and a cos(); the design only changes with cutoff and resonance.
void EdgeBiquadFilter::setCutoff (float newCutoff) noexcept
{
    if (newCutoff == cutoff)
        return;
    cutoff = newCutoff;
    updateCoefficients();
}

void EdgeBiquadFilter::setResonance (float newResonance) noexcept
{
    if (newResonance == resonance)
        return;
    resonance = newResonance;
    updateCoefficients();
}

void EdgeBiquadFilter::updateCoefficients() noexcept
{
    const float rate = static_cast<float> (sampleRate);
    const float upper = 0.45f * rate;
    // std::fmin without the library call (a NaN cutoff gives the upper limit, as fmin does).
    float w = 2.0f * pi * (upper < cutoff || cutoff != cutoff ? upper : cutoff);
    if (! (cutoff >= 20.0f))
        w = 2.0f * pi * 20.0f;
    // Reciprocals of the rate and of 2Q keep two divisions out of the per-sample chain.
    if (! (resonance == reciprocalResonance && rate == reciprocalRate))
    {
        reciprocalResonance = resonance;
        reciprocalRate = rate;
        inverseRate = 1.0f / rate;
        inverseTwoQ = 1.0f / (2.0f * (0.70710677f + 1.15f * resonance));
    }
    const float angle = w * inverseRate;
    const auto [sinW, cosW] = FastMath::sinCos (angle);
    const float alpha = sinW * inverseTwoQ;
    const float n = 1.0f / (1.0f + alpha);
    b0 = (1.0f - cosW) / 2.0f * n;
    b2 = b0;
    b1 = (1.0f - cosW) * n;
    a1 = -2.0f * cosW * n;
    a2 = (1.0f - alpha) * n;
}

float EdgeBiquadFilter::processSample (float x) noexcept
{
    const double in = static_cast<double> (x) + static_cast<double> (FastMath::tanh (static_cast<float> (1.5 * static_cast<double> (1.28f) * static_cast<double> (resonance) * feedback)));
    // The history terms do not wait on the feedback: summed first, they leave one multiply and
    // one add in the loop from one output to the next.
    const double history = (b1 * x1 + b2 * x2) - (a1 * y1 + a2 * y2);
    const double y = b0 * in + history;
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    const double h = dcBlockerStep (y, dcInput, dcOutput);
    dcInput = y;
    dcOutput = h;
    feedback = h;
    return static_cast<float> (h);
}
} // namespace ThudmorDsp
