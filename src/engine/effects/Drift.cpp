#include "effects/Drift.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
constexpr float secondRate = 0.14641f;
constexpr float thirdRate = 0.92705f;

float wrapInto (float position, float size) noexcept
{
    // Within one turn either side of the buffer start (the usual case) fmod returns the position
    // unchanged.
    if (! (position > -size && position < size))
        position = std::fmod (position, size);
    if (position < 0.0f)
        position += size;
    return position >= size ? 0.0f : position;
}
} // namespace

void Drift::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    capacity = std::max (roundToInt (0.2 * sampleRate), 8);
    line.prepare (capacity);
    combHighPass.prepare (sampleRate);
    combHighPass.setHighPass (90.0f);
    levelDecay = std::exp (-1.0f / (0.18f * static_cast<float> (sampleRate)));
    stepsValid = false;
    reset();
}

void Drift::reset() noexcept
{
    line.clear();
    readPosition = 0.0f;
    primed = false;
    combHighPass.reset();
    level = 0.0f;
    phases[0] = 0.0f;
    phases[1] = 0.37f;
    phases[2] = 0.71f;
    firstRate = nominalFirstRate;
    speedRatio = 1.0f;
    segmentLeft = 0;
    segmentStart = 0.0f;
    segmentSlope = 0.0f;
}

void Drift::wanderRate (int blockLength) noexcept
{
    const float dt = static_cast<float> (blockLength) / static_cast<float> (std::max (sampleRate, 1.0));
    float sum = 0.0f;
    for (int i = 0; i < 6; ++i)
        sum += random.nextBipolar();
    firstRate += std::sqrt (0.005f * std::max (dt, 0.0f)) * 0.01236068f * sum * 0.70710677f;
    firstRate = std::clamp (firstRate, 0.04944272f, 0.07416408f);
}

float Drift::getCurrentDelay() const noexcept
{
    if (! line.isPrepared())
        return 0.0f;
    return wrapInto (static_cast<float> (line.getWriteIndex()) - readPosition, static_cast<float> (line.getSize()));
}

float Drift::ratioAt (const float* p, float a) const noexcept
{
    const float lfo = std::clamp ((FastMath::sin2Pi (p[0]) + 0.4f * FastMath::sin2Pi (p[1]) + 0.1f * FastMath::sin2Pi (p[2])) / 1.5f + 0.15f,
                                  -1.0f,
                                  1.0f);
    const float cents = std::clamp (-18.0f * a * lfo, -18.0f, 18.0f);
    return FastMath::exp2 (cents / 1200.0f);
}

void Drift::process (float& left, float& right, float amount, double rate) noexcept
{
    const float a = std::clamp (amount, 0.0f, 1.0f);
    if (capacity < 5 || ! line.isPrepared() || ! (a > 0.0001f))
    {
        segmentLeft = 0;
        return;
    }

    // The rate only moves with the host's and the wander only once per block.
    if (! (stepsValid && rate == stepsRate && firstRate == stepsFirstRate))
    {
        stepsValid = true;
        stepsRate = rate;
        stepsFirstRate = firstRate;
        const float fs = static_cast<float> (std::max (rate, 1.0));
        nominalDelay = 0.1f * fs < 16.0f ? 16.0f : std::min (0.1f * fs, static_cast<float> (capacity - 4));
        const float rates[3] = { firstRate, secondRate, thirdRate };
        for (int i = 0; i < 3; ++i)
            phaseSteps[i] = rates[i] / fs;
        segmentLeft = 0;
    }
    const float nominal = nominalDelay;

    for (int i = 0; i < 3; ++i)
    {
        phases[i] += phaseSteps[i];
        phases[i] = fractionalPart (phases[i]);
    }
    if (segmentLeft <= 0)
    {
        // From this sample's phases to those a segment on; the amount is taken at the start.
        float ahead[3];
        for (int i = 0; i < 3; ++i)
            ahead[i] = fractionalPart (phases[i] + static_cast<float> (segmentLength) * phaseSteps[i]);
        // Interpolated as the offset from 1, which keeps its small steps.
        segmentStart = ratioAt (phases, a) - 1.0f;
        segmentSlope = (ratioAt (ahead, a) - 1.0f - segmentStart) / static_cast<float> (segmentLength);
        segmentLeft = segmentLength;
    }
    speedRatio = 1.0f + (segmentStart + static_cast<float> (segmentLength - segmentLeft) * segmentSlope);
    --segmentLeft;

    const float size = static_cast<float> (line.getSize());
    const float mono = (left + right) * 0.5f;
    if (! primed)
    {
        line.clear();
        for (int i = 0; i < line.getSize(); ++i)
            line.write (mono);
        readPosition = wrapInto (-nominal, size);
        primed = true;
    }

    line.write (mono);
    const float delayed = line.readAt (readPosition);
    const float wet = a * combHighPass.processDifference (delayed, mono);
    level = std::max (level * levelDecay, std::abs (wet));
    left += wet;
    right += wet;

    const float target = wrapInto (static_cast<float> (line.getWriteIndex()) - nominal, size);
    float error = target - readPosition;
    while (error > 0.5f * size)
        error -= size;
    while (error <= -0.5f * size)
        error += size;
    readPosition = wrapInto (readPosition + speedRatio + 0.00035f * error, size);
}
} // namespace ThudmorDsp
