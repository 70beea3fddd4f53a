#include "voice/SallenKeyFilter.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <cmath>

namespace ThudmorDsp
{
void WarmLadderFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    prewarpScale = piDouble / (2.0 * sampleRate);
    clear();
    updateGain();
    k = 1.99 * static_cast<double> (resonance);
}

void WarmLadderFilter::clear() noexcept
{
    for (auto& s : stages)
        s = 0.0;
}

void WarmLadderFilter::setCutoff (float newCutoff) noexcept
{
    // The stage gain costs a tan(); it only changes with the cutoff.
    if (! (newCutoff == cutoff))
    {
        cutoff = newCutoff;
        updateGain();
    }
    k = 1.99 * static_cast<double> (resonance);
}

void WarmLadderFilter::setResonance (float newResonance) noexcept
{
    resonance = newResonance;
    k = 1.99 * static_cast<double> (resonance);
}

void WarmLadderFilter::updateGain() noexcept
{
    // The ladder runs at twice the rate, hence 2 x rate in the prewarp.
    double fc = std::fmin (static_cast<double> (cutoff), 0.45 * sampleRate);
    if (! (fc >= 20.0))
        fc = 20.0;
    g = FastMath::tan (fc * prewarpScale);
}

namespace
{
// Four saturations at once, the lanes passed in registers (four separate stores read back as
// one vector would stall the load).
struct Saturated
{
    alignas (16) float lane[4];
};

inline Saturated saturate4 (float a, float b, float c, float d) noexcept
{
    Saturated out;
#if THUDMOR_FAST_MATH_SSE2
    _mm_store_ps (out.lane, FastMath::tanh4 (_mm_setr_ps (a, b, c, d)));
#else
    out.lane[0] = FastMath::tanh (a);
    out.lane[1] = FastMath::tanh (b);
    out.lane[2] = FastMath::tanh (c);
    out.lane[3] = FastMath::tanh (d);
#endif
    return out;
}
} // namespace

// The states integrate in double; their saturation is the single-precision approximation. The
// two passes are regrouped so that what does not wait for the input stage's saturation runs
// beside it: three four-lane saturations in a row instead of four where each waits for the
// last, with every value the one the passes compute one after the other.
float WarmLadderFilter::processSample (float x) noexcept
{
    const double in = static_cast<double> (x);
    double s0 = stages[0], s1 = stages[1], s2 = stages[2], s3 = stages[3];

    // First pass: the four stages.
    const auto first = saturate4 (static_cast<float> (s0), static_cast<float> (s1), static_cast<float> (s2), static_cast<float> (s3));
    const double t1 = first.lane[0], t2 = first.lane[1], t3 = first.lane[2], t4 = first.lane[3];
    s1 += g * (t1 - t2);
    s2 += g * (t2 - t3);
    s3 += g * (t3 - t4);

    // The first pass's input beside the second pass's last three stages, which do not need it.
    const auto second = saturate4 (static_cast<float> (in - k * t4), static_cast<float> (s1), static_cast<float> (s2), static_cast<float> (s3));
    s0 += g * (static_cast<double> (second.lane[0]) - t1);
    const double v2 = second.lane[1], v3 = second.lane[2], v4 = second.lane[3];

    // The second pass's first stage and its input.
    const auto third = saturate4 (static_cast<float> (s0), static_cast<float> (in - k * v4), 0.0f, 0.0f);
    const double v1 = third.lane[0];
    stages[0] = s0 + g * (static_cast<double> (third.lane[1]) - v1);
    stages[1] = s1 + g * (v1 - v2);
    stages[2] = s2 + g * (v2 - v3);
    stages[3] = s3 + g * (v3 - v4);
    return static_cast<float> (stages[3]);
}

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
    const double h = (y - dcInput) + static_cast<double> (0.9997f) * dcOutput;
    dcInput = y;
    dcOutput = h;
    feedback = h;
    return static_cast<float> (h);
}
} // namespace ThudmorDsp
