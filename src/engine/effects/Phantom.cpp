#include "effects/Phantom.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
constexpr float firstRate = 0.0707107f;
constexpr float secondRate = 0.131421f;

// phase + increment wrapped to [0, 1) as phase - floor (phase) would, with a short chain for the
// usual single wrap.
float advancePhase (float phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase = phase < 2.0f ? phase - 1.0f : phase - std::floor (phase);
    return phase;
}
} // namespace

void Phantom::seed (uint32_t instanceSeed) noexcept
{
    random.setSeed (instanceSeed ^ seedTag);
    detuneCents = 7.0f + 4.0f * random.nextUnipolar();
    thirdRate = 0.04f + 0.04f * random.nextUnipolar();
    readSpeed = std::exp2 (detuneCents / 1200.0f);
    updateIncrements();
}

void Phantom::updateIncrements() noexcept
{
    const float fs = static_cast<float> (std::max (sampleRate, 1.0));
    increments[0] = firstRate / fs;
    increments[1] = secondRate / fs;
    increments[2] = thirdRate / fs;
}

void Phantom::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    updateIncrements();
    capacity = std::max (roundToInt (0.15 * sampleRate), 8);
    line.prepare (capacity);
    centre = 520.0f + 80.0f * random.nextUnipolar();
    bandPass.prepare (sampleRate);
    bandPass.setBandPass (centre, 2.5f);
    drawPhases();
    readPosition = 0.0f;
    jump = 0.0f;
    jumpCountdown = 0;
    primed = false;
}

void Phantom::reset() noexcept
{
    line.clear();
    readPosition = 0.0f;
    bandPass.reset();
    jump = 0.0f;
    jumpCountdown = 0;
    drawPhases();
    primed = false;
}

void Phantom::drawPhases() noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        phases[i] = random.nextUnipolar();
        sinesEnd[i] = FastMath::sin2Pi (phases[i]);
        sinesStep[i] = 0.0f;
        // The same steps one at a time, a segment ahead.
        leadPhases[i] = phases[i];
        for (int n = 1; n < controlInterval; ++n)
            leadPhases[i] = advancePhase (leadPhases[i], increments[i]);
    }
    modulationPosition = controlInterval;
}

void Phantom::startModulationSegment() noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        const float end = FastMath::sin2Pi (leadPhases[i]);
        sinesStep[i] = (end - sinesEnd[i]) * (1.0f / static_cast<float> (controlInterval));
        sinesEnd[i] = end;
    }
    modulationPosition = 0;
}

float Phantom::wrap (float position) const noexcept
{
    const float size = static_cast<float> (line.getSize());
    // Within one turn either side of the buffer start (the usual case) fmod returns the position
    // unchanged.
    if (! (position > -size && position < size))
        position = std::fmod (position, size);
    if (position < 0.0f)
        position += size;
    return position >= size ? 0.0f : position;
}

void Phantom::process (float& left, float& right, float amount) noexcept
{
    const float a = std::clamp (amount, 0.0f, 1.0f);
    if (capacity <= 4 || ! line.isPrepared() || ! (a > stageOnThreshold))
        return;

    const float fs = static_cast<float> (std::max (sampleRate, 1.0));
    const float room = static_cast<float> (capacity - 4);
    const float nominal = 0.085f * fs < 16.0f ? 16.0f : std::min (0.085f * fs, room);
    const float wander = std::min (room - nominal, 0.025f * fs);

    for (int i = 0; i < 3; ++i)
    {
        phases[i] = advancePhase (phases[i], increments[i]);
        leadPhases[i] = advancePhase (leadPhases[i], increments[i]);
    }
    if (modulationPosition == controlInterval)
        startModulationSegment();
    ++modulationPosition;
    const float back = static_cast<float> (controlInterval - modulationPosition);
    const float s1 = sinesEnd[0] - back * sinesStep[0];
    const float s2 = sinesEnd[1] - back * sinesStep[1];
    const float s3 = sinesEnd[2] - back * sinesStep[2];

    if (jumpCountdown > 0)
        --jumpCountdown;
    // Close to the threshold the interpolated sines could decide otherwise than the exact
    // ones, and a jump a sample early or late moves the ghost audibly.
    const float product = std::abs (s1 * s2);
    if (jumpCountdown == 0 && (std::abs (product - 0.035f) < 1.0e-5f ? std::abs (FastMath::sin2Pi (phases[0]) * FastMath::sin2Pi (phases[1])) < 0.035f : product < 0.035f))
    {
        const float u = random.nextUnipolar();
        const float u2 = random.nextUnipolar();
        jump = fs * (2.0f * u - 1.0f) * 0.018f;
        jumpCountdown = roundToInt (fs * (2.2f * u2 + 0.85f));
    }

    const float mono = (left + right) * 0.5f;
    if (! primed)
    {
        // A full line of the current sample: the first reads give no stale or silent stretch.
        line.clear();
        for (int i = 0; i < line.getSize(); ++i)
            line.write (mono);
        readPosition = wrap (-nominal);
        primed = true;
    }

    line.write (mono);
    const float delayed = line.readAt (readPosition);
    const float band = bandPass.processSample (delayed);
    const float tremolo = (0.5f * s3 + 0.5f) * 0.58f + 0.42f;
    const float wet = a * tremolo * band * 0.95f;
    left += 0.82f * wet;
    right += 1.18f * wet;

    const float size = static_cast<float> (line.getSize());
    const float target = wrap (static_cast<float> (line.getWriteIndex()) - nominal - wander * s1 * s2 - jump);
    float error = target - readPosition;
    while (error > 0.5f * size)
        error -= size;
    while (error <= -0.5f * size)
        error += size;
    readPosition = wrap (readPosition + readSpeed + 0.00012f * error);
}

void Phantom::processRun (float* left, float* right, const float* amounts, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        process (left[i], right[i], amounts[i]);
}
} // namespace ThudmorDsp
