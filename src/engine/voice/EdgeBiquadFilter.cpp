#include "voice/EdgeBiquadFilter.h"

#include "dsp/DcBlocker.h"
#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <cmath>

namespace ThudmorDsp
{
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

// Reciprocals of the rate and of 2Q keep two divisions out of the per-sample chain.
void EdgeBiquadFilter::followRateAndResonance (float rate) noexcept
{
    if (! (resonance == reciprocalResonance && rate == reciprocalRate))
    {
        reciprocalResonance = resonance;
        reciprocalRate = rate;
        inverseRate = 1.0f / rate;
        inverseTwoQ = 1.0f / (2.0f * (0.70710677f + 1.15f * resonance));
    }
}

void EdgeBiquadFilter::updateCoefficients() noexcept
{
    const float rate = static_cast<float> (sampleRate);
    const float upper = 0.45f * rate;
    // std::fmin without the library call (a NaN cutoff gives the upper limit, as fmin does).
    float w = 2.0f * pi * (upper < cutoff || cutoff != cutoff ? upper : cutoff);
    if (! (cutoff >= 20.0f))
        w = 2.0f * pi * 20.0f;
    followRateAndResonance (rate);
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

// updateCoefficients lane by lane.
void EdgeBiquadFilter::designFour (const float* cutoffs, float* b0s, float* b1s, float* b2s, float* a1s, float* a2s) noexcept
{
    const float rate = static_cast<float> (sampleRate);
    const Float4 upper = Float4::broadcast (0.45f * rate);
    followRateAndResonance (rate);
    const Float4 c = Float4::load (cutoffs);
    Float4 w = Float4::broadcast (2.0f * pi) * select (bitOr (lessThan (upper, c), unordered (c, c)), upper, c);
    w = select (greaterEqual (c, Float4::broadcast (20.0f)), w, Float4::broadcast (2.0f * pi * 20.0f));
    const Float4 turns = w * Float4::broadcast (inverseRate) * Float4::broadcast (0.159154943091895336f);
    Float4 sinW, cosW;
    FastMath::sinCos2Pi4 (turns, sinW, cosW);
    const Float4 one = Float4::broadcast (1.0f);
    const Float4 alpha = sinW * Float4::broadcast (inverseTwoQ);
    const Float4 n = one / (one + alpha);
    const Float4 b0Lanes = (one - cosW) / Float4::broadcast (2.0f) * n;
    b0Lanes.store (b0s);
    b0Lanes.store (b2s);
    ((one - cosW) * n).store (b1s);
    (Float4::broadcast (-2.0f) * cosW * n).store (a1s);
    ((one - alpha) * n).store (a2s);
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

void EdgeBiquadFilter::processRun (const float* input, const float* cutoffs, float* output, int n) noexcept
{
    float b0s[runChunk], b1s[runChunk], b2s[runChunk], a1s[runChunk], a2s[runChunk];
    for (int from = 0; from < n; from += runChunk)
    {
        const int m = n - from < runChunk ? n - from : runChunk;
        const float* const c = cutoffs + from;
        // A design depends on the cutoff alone (equal cutoffs, equal designs), so each sample
        // takes the design of its own cutoff, made four at a time unless all four hold still.
        int i = 0;
        for (; i + 4 <= m; i += 4)
        {
            if (c[i] == cutoff && c[i + 1] == cutoff && c[i + 2] == cutoff && c[i + 3] == cutoff)
            {
                for (int k = i; k < i + 4; ++k)
                {
                    b0s[k] = b0;
                    b1s[k] = b1;
                    b2s[k] = b2;
                    a1s[k] = a1;
                    a2s[k] = a2;
                }
                continue;
            }
            designFour (c + i, b0s + i, b1s + i, b2s + i, a1s + i, a2s + i);
            cutoff = c[i + 3];
            b0 = b0s[i + 3];
            b1 = b1s[i + 3];
            b2 = b2s[i + 3];
            a1 = a1s[i + 3];
            a2 = a2s[i + 3];
        }
        for (; i < m; ++i)
        {
            setCutoff (c[i]);
            b0s[i] = b0;
            b1s[i] = b1;
            b2s[i] = b2;
            a1s[i] = a1;
            a2s[i] = a2;
        }
        for (int k = 0; k < m; ++k)
        {
            b0 = b0s[k];
            b1 = b1s[k];
            b2 = b2s[k];
            a1 = a1s[k];
            a2 = a2s[k];
            output[from + k] = processSample (input[from + k]);
        }
    }
}
} // namespace ThudmorDsp
