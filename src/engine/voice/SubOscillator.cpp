#include "voice/SubOscillator.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
struct WaveTables
{
    float data[4][SubOscillator::tableSize];

    WaveTables()
    {
        for (int i = 0; i < SubOscillator::tableSize; ++i)
        {
            const float x = static_cast<float> (i) / static_cast<float> (SubOscillator::tableSize);
            data[SubOscillator::sine][i] = FastMath::sin2Pi (x);
            data[SubOscillator::triangle][i] = -1.0f + 2.0f * std::abs (2.0f * x - 1.0f);
            data[SubOscillator::saw][i] = -1.0f + 2.0f * x;
            data[SubOscillator::square][i] = x < 0.5f ? 1.0f : -1.0f;
        }
    }
};

const WaveTables& sharedTables()
{
    static const WaveTables tables;
    return tables;
}

constexpr float shapeThreshold = stageOnThreshold;
} // namespace

SubOscillator::SubOscillator() : tables (sharedTables().data) {}

void SubOscillator::prepare (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    phase = 0.0f;
    phaseIncrement = static_cast<float> (static_cast<double> (frequency) / sampleRate);
}

void SubOscillator::setWaveform (int newWaveform) noexcept
{
    waveform = std::clamp (newWaveform, 0, 3);
}

float SubOscillator::readTable (float position) const noexcept
{
    const float q = fractionalPart (position);
    const float scaled = q * static_cast<float> (tableSize);
    const int whole = static_cast<int> (scaled);
    // The fraction comes from the unwrapped index so that q rounding up to 1 cannot overshoot.
    const float t = scaled - static_cast<float> (whole);
    const int j = whole & (tableSize - 1);
    const float* table = tables[waveform];
    const float a = table[j];
    return a + t * (table[(j + 1) & (tableSize - 1)] - a);
}

float SubOscillator::process() noexcept
{
    const float ph = phase;
    const float k = skew;
    const float magnitude = std::abs (k);
    const bool shaped = magnitude > shapeThreshold;

    float output;
    if (waveform == square && shaped)
    {
        output = ph < 0.1f + 0.4f * (k + 1.0f) ? 1.0f : -1.0f;
    }
    else
    {
        float p = ph;
        if (waveform == saw && shaped)
        {
            const float e = 1.0f + 3.0f * magnitude;
            const float base = std::clamp (ph, 0.0f, 1.0f);
            p = k < 0.0f ? FastMath::pow (base, e) : FastMath::pow (base, 1.0f / e);
        }
        else if (waveform == triangle && k < -shapeThreshold)
        {
            // The falling half takes the fraction m of the cycle.
            const float m = 0.5f + 0.4f * k;
            p = ph < m ? 0.5f * ph / m : 0.5f + 0.5f * (ph - m) / (1.0f - m);
        }

        output = readTable (p);

        if (shaped)
        {
            if (waveform == triangle && k > 0.0f)
            {
                const float u = std::min (magnitude, 1.0f);
                const float b = u * u * (3.0f - 2.0f * u);
                output = output + b * (FastMath::cos2Pi (p) - output);
            }
            else if (waveform == sine && k > 0.0f)
            {
                const float g = 1.0f + 4.0f * magnitude;
                const float tg = FastMath::tanh (g);
                if (tg > 0.0f)
                    output = FastMath::tanh (g * output) / tg;
            }
            else if (waveform == sine && k < 0.0f)
            {
                output = FastMath::tanh (output * (1.0f - 0.25f * magnitude)) / FastMath::tanh (1.0f);
            }
        }
    }

    phase = ph + phaseIncrement;
    if (phase >= 1.0f)
        phase -= 1.0f;

    const float f = std::clamp (fold, 0.0f, 1.0f);
    if (f > shapeThreshold)
    {
        const float z = output * (1.0f + 2.0f * f) * 0.25f + 0.25f;
        const float r = fractionalPart (z);
        output = (1.0f - std::abs (4.0f * r - 2.0f)) / (1.0f + 0.5f * f);
    }
    return output;
}
} // namespace ThudmorDsp
