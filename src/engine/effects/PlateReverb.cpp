#include "effects/PlateReverb.h"

#include "dsp/FastMath.h"
#include "effects/TimeEffectHelpers.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
constexpr float referenceRate = 29761.0f;
constexpr float diffuserLengthsAtReference[4] = { 142.0f, 107.0f, 379.0f, 277.0f };
constexpr float diffuserGains[4] = { 0.75f, 0.75f, 0.625f, 0.625f };

// The output taps (history line, length at 29761 Hz): left then right, each four added, then
// three subtracted.
struct OutputTap
{
    bool fromLeft;
    float length;
};
constexpr OutputTap outputTaps[PlateReverb::numOutputTaps] = {
    { true, 266.0f },
    { false, 2974.0f },
    { false, 1913.0f },
    { true, 1996.0f },
    { false, 1990.0f },
    { true, 187.0f },
    { true, 1066.0f },
    { false, 353.0f },
    { true, 3627.0f },
    { true, 1228.0f },
    { false, 2673.0f },
    { true, 2111.0f },
    { false, 335.0f },
    { false, 121.0f },
};

float cornerCoefficient (float frequency, float fs) noexcept
{
    return 1.0f - std::exp (-2.0f * pi * frequency / fs);
}
} // namespace

float PlateReverb::historyLength (float lengthAtReference) const noexcept
{
    return std::max (lengthAtReference * scale, 1.0f);
}

void PlateReverb::prepareHalf (TankHalf& half, float modulated, float first, float all, float second)
{
    const auto sizeFor = [this] (float length)
    { return std::max (roundToInt (length * scale), 1) + 4; };

    half.modulatedAllpass.prepare (std::max (roundToInt (modulated * scale), 1) + roundToInt (8.0f * scale) + 2 + 16);
    half.firstDelay.prepare (sizeFor (first));
    half.allpass.prepare (sizeFor (all));
    half.secondDelay.prepare (sizeFor (second));
    half.modulatedLength = std::max (modulated * scale, 1.0f);
    half.firstLength = historyLength (first);
    half.allpassLength = historyLength (all);
    half.secondLength = historyLength (second);
}

void PlateReverb::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    inverseSampleRate = static_cast<float> (1.0 / sampleRate);
    scale = static_cast<float> (sampleRate) / referenceRate;

    preDelay.prepare (std::max (roundToInt (0.03 * sampleRate) + 4, 1));
    for (size_t i = 0; i < diffusers.size(); ++i)
    {
        diffusers[i].prepare (std::max (roundToInt (diffuserLengthsAtReference[i] * scale), 1) + 4);
        diffuserLengths[i] = historyLength (diffuserLengthsAtReference[i]);
    }

    prepareHalf (leftHalf, 672.0f, 4453.0f, 1800.0f, 3720.0f);
    prepareHalf (rightHalf, 908.0f, 4217.0f, 2656.0f, 3163.0f);

    const int historySize = roundToInt (8.0f * scale) + std::max (roundToInt (4453.0f * scale), 1) + 2 + 32;
    historyLeft.prepare (historySize);
    historyRight.prepare (historySize);
    for (size_t t = 0; t < tapLengths.size(); ++t)
        tapLengths[t] = historyLength (outputTaps[t].length);

    inputHighpass.prepare (sampleRate);
    inputHighpass.setHighPass (150.0f);
    reset();
}

void PlateReverb::clearHalf (TankHalf& half) noexcept
{
    half.modulatedAllpass.clear();
    half.firstDelay.clear();
    half.allpass.clear();
    half.secondDelay.clear();
    half.damping = 0.0f;
    half.output = 0.0f;
}

void PlateReverb::reset() noexcept
{
    preDelay.clear();
    for (auto& line : diffusers)
        line.clear();
    clearHalf (leftHalf);
    clearHalf (rightHalf);
    historyLeft.clear();
    historyRight.clear();
    inputHighpass.reset();
    outputStage1Left = outputStage2Left = 0.0f;
    outputStage1Right = outputStage2Right = 0.0f;
    phaseLeft = 0.0f;
    phaseRight = 0.37f;
}

float PlateReverb::processTankLoop (TankHalf& half, float input, float modulatedLength, float dampingCoefficient) noexcept
{
    const float y1 = readBehind (half.modulatedAllpass, modulatedLength) - 0.7f * input;
    half.modulatedAllpass.write (input + 0.7f * y1);

    const float v = readBehind (half.firstDelay, half.firstLength);
    half.firstDelay.write (y1);

    half.damping += (v - half.damping) * dampingCoefficient;

    const float y2 = readBehind (half.allpass, half.allpassLength) - 0.5f * half.damping;
    half.allpass.write (half.damping + 0.5f * y2);

    const float output = readBehind (half.secondDelay, half.secondLength);
    half.secondDelay.write (y2);
    return output;
}

void PlateReverb::process (float* left,
                           float* right,
                           int numSamples,
                           double engineSampleRate,
                           float amountControl,
                           float spaceControl,
                           float dampControl) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1)
        return;

    const double rate = sanitiseSampleRate (engineSampleRate);
    if (std::abs (rate - sampleRate) > 1.0)
        prepare (rate);

    const float amount = clampOrLowest (amountControl * 0.01f, 0.0f, 1.0f);
    if (amount <= 1e-6f)
        return;
    if (! preDelay.isPrepared())
    {
        // Below 1 Hz prepare is never reached; empty lines read as silence, and the plate adds
        // exactly that (the reads below need prepared lines).
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] += 0.0f;
            right[i] += 0.0f;
        }
        return;
    }
    const float space = clampOrLowest (spaceControl * 0.01f, 0.0f, 1.0f);
    const float damp = clampOrLowest (dampControl * 0.01f, 0.0f, 1.0f);

    const float fs = static_cast<float> (sampleRate);
    const float nyquistLimit = 0.45f * fs;
    const float decay = std::clamp (0.5f + 0.38f * space, 0.0f, 0.88f);
    const float corner = 9000.0f * std::pow (0.05f, damp);
    const float dampingCoefficient = cornerCoefficient (corner < 20.0f ? 20.0f : std::min (corner, nyquistLimit), fs);
    const float output1Coefficient = cornerCoefficient (std::min (nyquistLimit, 6000.0f), fs);
    const float outputCorner = std::min (corner, 6000.0f);
    const float output2Coefficient = cornerCoefficient (outputCorner < 20.0f ? 20.0f : std::min (outputCorner, nyquistLimit), fs);
    const float preDelaySamples = (4.0f + 21.0f * space) * 0.001f * fs;

    const float modulationDepth = 8.0f * scale;
    const float rateLeft = 0.1f * inverseSampleRate;
    const float rateRight = 0.07f * inverseSampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        const float mono = inputHighpass.processSample ((left[i] + right[i]) * 0.5f);
        float x = readBehind (preDelay, preDelaySamples);
        preDelay.write (mono);

        for (size_t k = 0; k < diffusers.size(); ++k)
        {
            const float y = readBehind (diffusers[k], diffuserLengths[k]) - diffuserGains[k] * x;
            diffusers[k].write (x + diffuserGains[k] * y);
            x = y;
        }

        phaseLeft = wrapPhase (phaseLeft + rateLeft);
        phaseRight = wrapPhase (phaseRight + rateRight);

        const float inputLeft = x + decay * rightHalf.output;
        const float inputRight = x + decay * leftHalf.output;
        const float modulatedLeft = leftHalf.modulatedLength + modulationDepth * FastMath::sin2Pi (phaseLeft);
        const float modulatedRight = rightHalf.modulatedLength + modulationDepth * FastMath::sin2Pi (phaseRight);
        leftHalf.output = processTankLoop (leftHalf, inputLeft, modulatedLeft, dampingCoefficient);
        rightHalf.output = processTankLoop (rightHalf, inputRight, modulatedRight, dampingCoefficient);

        historyLeft.write (leftHalf.output);
        historyRight.write (rightHalf.output);

        const auto tap = [this] (int t)
        { return readBehind (outputTaps[t].fromLeft ? historyLeft : historyRight, tapLengths[static_cast<size_t> (t)]); };

        const float tapLeft = 0.16f * (tap (0) + tap (1) + tap (2) + tap (3) - tap (4) - tap (5) - tap (6));
        const float tapRight = 0.16f * (tap (7) + tap (8) + tap (9) + tap (10) - tap (11) - tap (12) - tap (13));

        outputStage1Left += (tapLeft - outputStage1Left) * output1Coefficient;
        outputStage2Left += (outputStage1Left - outputStage2Left) * output2Coefficient;
        outputStage1Right += (tapRight - outputStage1Right) * output1Coefficient;
        outputStage2Right += (outputStage1Right - outputStage2Right) * output2Coefficient;

        left[i] += amount * outputStage2Left;
        right[i] += amount * outputStage2Right;
    }
}
} // namespace ThudmorDsp
