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

float advancePhase (float phase, float increment) noexcept
{
    phase += increment;
    return phase - std::floor (phase);
}
} // namespace

void Phantom::seed (uint32_t instanceSeed) noexcept
{
    random.setSeed (instanceSeed ^ seedTag);
    detuneCents = 7.0f + 4.0f * random.nextUnipolar();
    thirdRate = 0.04f + 0.04f * random.nextUnipolar();
    readSpeed = std::exp2 (detuneCents / 1200.0f);
}

void Phantom::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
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
    for (auto& p : phases)
        p = random.nextUnipolar();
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
    if (capacity <= 4 || ! line.isPrepared() || ! (a > 0.0001f))
        return;

    const float fs = static_cast<float> (std::max (sampleRate, 1.0));
    const float room = static_cast<float> (capacity - 4);
    const float nominal = 0.085f * fs < 16.0f ? 16.0f : std::min (0.085f * fs, room);
    const float wander = std::min (room - nominal, 0.025f * fs);

    phases[0] = advancePhase (phases[0], firstRate / fs);
    phases[1] = advancePhase (phases[1], secondRate / fs);
    phases[2] = advancePhase (phases[2], thirdRate / fs);
    const float s1 = FastMath::sin2Pi (phases[0]);
    const float s2 = FastMath::sin2Pi (phases[1]);
    const float s3 = FastMath::sin2Pi (phases[2]);

    if (jumpCountdown > 0)
        --jumpCountdown;
    if (jumpCountdown == 0 && std::abs (s1 * s2) < 0.035f)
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
} // namespace ThudmorDsp
