#include "voice/Punch.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
void Punch::prepare (double sampleRate) noexcept
{
    const float rate = static_cast<float> (sanitiseSampleRate (sampleRate));
    levelDecay = std::exp (-1.0f / (0.075f * rate));
    lowpassCoefficient = onePoleCoefficientForFrequency (180.0f, sampleRate);
    envelopeCoefficient = onePoleCoefficientForTime (0.001f, sampleRate);
    reset();
}

void Punch::start (float velocity) noexcept
{
    level = std::clamp (velocity, 0.0f, 1.0f);
    lowpass = 0.0f;
    envelope = 0.0f;
}

float Punch::process (float s, float amount) noexcept
{
    envelope += (level * level - envelope) * envelopeCoefficient;
    const float e = envelope;
    level *= levelDecay;
    lowpass += (s - lowpass) * lowpassCoefficient;
    const float l = lowpass;

    const float p = std::clamp (amount, 0.0f, 1.0f);
    if (p <= stageOnThreshold)
        return s;

    const float a = 1.0f + 5.5f * p;
    const float s1 = s + p * p * (FastMath::tanh (a * (s + 0.45f * l)) / FastMath::tanh (a) - s) * 0.75f;
    const float b = 1.0f + 4.0f * p;
    const float u = FastMath::tanh (b * s1) / FastMath::tanh (b);
    const float c = 1.0f + 1.8f * p;
    return FastMath::tanh (c * (0.45f * e * p * (u - s1) + (1.0f + 1.1f * p * e) * s1) / (1.0f + 0.42f * p)) / FastMath::tanh (c);
}
} // namespace ThudmorDsp
