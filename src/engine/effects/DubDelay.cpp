#include "effects/DubDelay.h"

#include "dsp/FastMath.h"
#include "effects/EffectTempo.h"
#include "effects/TimeEffectHelpers.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
void DubDelay::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    const int lineSize = static_cast<int> (4.0 * sampleRate) + 8;
    lineLeft.prepare (lineSize);
    lineRight.prepare (lineSize);

    for (auto* hp : { &inputHighpassLeft, &inputHighpassRight })
    {
        hp->prepare (sampleRate);
        hp->setHighPass (120.0f);
    }

    const float fs = static_cast<float> (sampleRate);
    delaySamples.reset (sampleRate, 0.035);
    delaySamples.setCurrentAndTargetValue (0.25f * fs);

    lowpassCoefficient = onePoleCoefficientForFrequency (6500.0f, sampleRate);
    highpassPole = onePolePole (110.0f, sampleRate);

    const float lfoRate = std::max (fs, 1.0f);
    rateSlow = 0.25f / lfoRate;
    rateFast = 4.5f / lfoRate;
    depthSlow = 0.0003f * fs;
    depthFast = 0.00005f * fs;

    ducking.prepare (sampleRate, 0.00055f, 0.45f);
    reset();
}

void DubDelay::reset() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    inputHighpassLeft.reset();
    inputHighpassRight.reset();
    filterLeft = {};
    filterRight = {};
    phaseSlow = phaseFast = 0.0f;
    ducking.reset();
    delaySamples.setCurrentAndTargetValue (delaySamples.getTargetValue());
}

int DubDelay::divisionIndex (float tempoControl) noexcept
{
    // Raw values up to 5 pick a division directly; larger ones are read on a 0..5 scale.
    const float scaled = tempoControl > 5.0f ? tempoControl * 0.05f : tempoControl;
    return roundToInt (clampOrLowest (scaled, 0.0f, 5.0f));
}

float DubDelay::divisionBeats (int index) noexcept
{
    constexpr float beats[] = { 1.0f, 0.5f, 0.25f, 0.125f, 1.0f / 3.0f, 1.0f / 6.0f };
    return beats[std::clamp (index, 0, 5)];
}

float DubDelay::feedbackSample (FeedbackFilter& f, float y) const noexcept
{
    f.lowpass += (y - f.lowpass) * lowpassCoefficient;
    f.highpass = (f.lowpass - f.previousLowpass + f.highpass) * highpassPole;
    f.previousLowpass = f.lowpass;
    return FastMath::tanh (1.4f * f.highpass);
}

void DubDelay::process (float* left,
                        float* right,
                        int numSamples,
                        float amountControl,
                        float tempoControl,
                        float feedbackControl,
                        double bpm,
                        const int* noteStartOffsets,
                        int numNoteStarts) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1 || ! lineLeft.isPrepared())
        return;

    const float amount = clampOrLowest (amountControl * 0.01f, 0.0f, 1.0f);
    const float fs = static_cast<float> (sampleRate);
    const float longest = static_cast<float> (lineLeft.getSize() - 2);

    const float secondsPerBeat = static_cast<float> (60.0 / effectTempo (bpm));
    const float beats = divisionBeats (divisionIndex (tempoControl));
    delaySamples.setTargetValue (clampOrLowest (secondsPerBeat * beats * fs, 1.0f, longest));

    const float fb = feedbackControl * 0.01f;
    const float feedback = fb > 0.0f ? 0.92f * std::pow (std::min (fb, 1.0f), 0.72f) : 0.0f;

    ducking.beginBlock (noteStartOffsets, numNoteStarts);

    for (int i = 0; i < numSamples; ++i)
    {
        const float duck = ducking.next (i);

        const float modulation = depthSlow * FastMath::sin2Pi (phaseSlow) + depthFast * FastMath::sin2Pi (phaseFast);
        const float d = clampOrLowest (delaySamples.getNextValue() + modulation, 1.0f, longest);

        const float yLeft = readBehind (lineLeft, d);
        const float yRight = readBehind (lineRight, d);

        const float sLeft = feedbackSample (filterLeft, yLeft);
        const float sRight = feedbackSample (filterRight, yRight);

        // 1.1294947 = 1 / tanh (1.4): full-scale repeats come back at full scale.
        lineLeft.write (feedback * sLeft * 1.1294947f + inputHighpassLeft.processSample (left[i]));
        lineRight.write (feedback * sRight * 1.1294947f + inputHighpassRight.processSample (right[i]));

        const float wetGain = duck * amount;
        left[i] += wetGain * yLeft;
        right[i] += wetGain * yRight;

        phaseSlow = wrapPhase (phaseSlow + rateSlow);
        phaseFast = wrapPhase (phaseFast + rateFast);
    }
}
} // namespace ThudmorDsp
