#include "effects/Drift.h"

#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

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
    head.combHighPass.prepare (sampleRate);
    head.combHighPass.setHighPass (90.0f);
    levelDecay = std::exp (-1.0f / (0.18f * static_cast<float> (sampleRate)));
    stepsValid = false;
    reset();
}

void Drift::reset() noexcept
{
    line.clear();
    head.combHighPass.reset();
    head.readPosition = 0.0f;
    head.primed = false;
    head.level = 0.0f;
    head.phases[0] = 0.0f;
    head.phases[1] = 0.37f;
    head.phases[2] = 0.71f;
    head.speedRatio = 1.0f;
    head.segmentLeft = 0;
    head.segmentStart = 0.0f;
    head.segmentSlope = 0.0f;
    head.aheadValid = false;
    firstRate = nominalFirstRate;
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
    return wrapInto (static_cast<float> (line.getWriteIndex()) - head.readPosition, static_cast<float> (line.getSize()));
}

float Drift::ratioAt (const float* p, float a) noexcept
{
    const float lfo = std::clamp ((FastMath::sin2Pi (p[0]) + 0.4f * FastMath::sin2Pi (p[1]) + 0.1f * FastMath::sin2Pi (p[2])) / 1.5f + 0.15f,
                                  -1.0f,
                                  1.0f);
    const float cents = std::clamp (-18.0f * a * lfo, -18.0f, 18.0f);
    return FastMath::exp2 (cents / 1200.0f);
}

bool Drift::beginSamples (double rate) noexcept
{
    if (capacity < 5 || ! line.isPrepared())
    {
        head.segmentLeft = 0;
        head.aheadValid = false;
        return false;
    }
    // The rate only moves with the host's and the wander only once per block.
    if (! (stepsValid && rate == stepsRate && firstRate == stepsFirstRate))
    {
        head.aheadValid = false;
        stepsValid = true;
        stepsRate = rate;
        stepsFirstRate = firstRate;
        const float fs = static_cast<float> (std::max (rate, 1.0));
        nominalDelay = 0.1f * fs < 16.0f ? 16.0f : std::min (0.1f * fs, static_cast<float> (capacity - 4));
        const float rates[3] = { firstRate, secondRate, thirdRate };
        for (int i = 0; i < 3; ++i)
            phaseSteps[i] = rates[i] / fs;
        head.segmentLeft = 0;
    }
    return true;
}

// Inlined into the run loops, where the head then stays in registers.
#if defined(__GNUC__)
__attribute__ ((always_inline))
#endif
inline void
Drift::processSample (Head& h, Float4& phases, float& left, float& right, float amount) noexcept
{
    const float a = std::clamp (amount, 0.0f, 1.0f);
    if (! (a > stageOnThreshold))
    {
        h.segmentLeft = 0;
        h.aheadValid = false;
        return;
    }
    const float nominal = nominalDelay;

    // fractionalPart of each: every step is below one period (rates under 1 Hz, a rate of at
    // least 1 Hz) and positive, so a phase in [0, 1) steps into (0, 2) and only x >= 1 -> x - 1
    // of fractionalPart ever applies.
    const Float4 stepped = phases + Float4::loadAligned (phaseSteps);
    const Float4 one = Float4::broadcast (1.0f);
    phases = stepped - bitAnd (greaterEqual (stepped, one), one);
    if (h.segmentLeft <= 0)
    {
        // From this sample's phases to those a segment on; the amount is taken at the start.
        // (Copies of the phases go out, so the head itself never has to be in memory.)
        alignas (16) float now[4];
        phases.storeAligned (now);
        float ahead[3];
        for (int i = 0; i < 3; ++i)
            ahead[i] = fractionalPart (now[i] + static_cast<float> (segmentLength) * phaseSteps[i]);
        // Interpolated as the offset from 1, which keeps its small steps.
        h.segmentStart = h.aheadValid && a == h.aheadAmount ? h.aheadOffset : ratioAt (now, a) - 1.0f;
        h.aheadOffset = ratioAt (ahead, a) - 1.0f;
        h.aheadAmount = a;
        h.aheadValid = true;
        h.segmentSlope = (h.aheadOffset - h.segmentStart) / static_cast<float> (segmentLength);
        h.segmentLeft = segmentLength;
    }
    h.speedRatio = 1.0f + (h.segmentStart + static_cast<float> (segmentLength - h.segmentLeft) * h.segmentSlope);
    --h.segmentLeft;

    const float size = static_cast<float> (line.getSize());
    const float mono = (left + right) * 0.5f;
    if (! h.primed)
    {
        line.clear();
        for (int i = 0; i < line.getSize(); ++i)
            line.write (mono);
        h.readPosition = wrapInto (-nominal, size);
        h.primed = true;
    }

    line.write (mono);
    // The head is kept wrapped into the line, so the wrapping read is rarely needed.
    const float delayed = h.readPosition >= 0.0f && h.readPosition < size ? line.readInRange (h.readPosition) : line.readAt (h.readPosition);
    const float wet = a * h.combHighPass.processDifference (delayed, mono);
    h.level = std::max (h.level * levelDecay, std::abs (wet));
    left += wet;
    right += wet;

    const float target = wrapInto (static_cast<float> (line.getWriteIndex()) - nominal, size);
    float error = target - h.readPosition;
    while (error > 0.5f * size)
        error -= size;
    while (error <= -0.5f * size)
        error += size;
    h.readPosition = wrapInto (h.readPosition + h.speedRatio + 0.00035f * error, size);
}

void Drift::process (float& left, float& right, float amount, double rate) noexcept
{
    if (! beginSamples (rate))
        return;
    Float4 phases = Float4::loadAligned (head.phases);
    processSample (head, phases, left, right, amount);
    phases.storeAligned (head.phases);
}

void Drift::processRun (float* left, float* right, const float* amounts, float amount, int numSamples, double rate) noexcept
{
    if (numSamples < 1 || ! beginSamples (rate))
        return;
    Head h = head;
    // The phases in a register of their own, so the rest of the head can stay in registers too.
    Float4 phases = Float4::loadAligned (h.phases);
    if (amounts != nullptr)
        for (int i = 0; i < numSamples; ++i)
            processSample (h, phases, left[i], right[i], amounts[i]);
    else
        for (int i = 0; i < numSamples; ++i)
            processSample (h, phases, left[i], right[i], amount);
    phases.storeAligned (h.phases);
    head = h;
}
} // namespace ThudmorDsp
