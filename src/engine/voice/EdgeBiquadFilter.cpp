#include "voice/EdgeBiquadFilter.h"

#include "dsp/DcBlocker.h"
#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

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
