/*
 * Adds short room echoes to a stereo block, one sample at a time. The high-passed mono sum goes
 * through a pre-delay into two separate lines, one per channel. Four damped taps on each line form
 * that channel's output and also feed back into the line. Tap times and gains are drawn from a
 * seed, and the times are converted to samples again whenever the seed or the rate changes.
 */
#include "effects/RoomDelay.h"

#include "dsp/FastMath.h"
#include "effects/TimeEffectHelpers.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
// A value is base + span x draw: a draw of 0.5 puts the first tap at 46.5 ms with a gain of 0.65.
struct TapRange
{
    float timeBase, timeSpan, gainBase, gainSpan;
};
constexpr TapRange tapRanges[RoomDelay::tapsPerSide] = {
    { 38.0f, 17.0f, 0.55f, 0.2f },
    { 71.0f, 24.0f, 0.35f, 0.15f },
    { 115.0f, 30.0f, 0.2f, 0.12f },
    { 160.0f, 50.0f, 0.1f, 0.08f },
};

float cornerCoefficient (float frequency, float fs) noexcept
{
    return 1.0f - std::exp (-2.0f * pi * frequency / fs);
}
} // namespace

RoomDelay::RoomDelay (uint32_t instanceSeed) noexcept { setSeed (instanceSeed); }

// The generator starts afresh, so the same seed gives the same room. The draws go side by side,
// time before gain; another order would change the sound of every seed.
void RoomDelay::setSeed (uint32_t instanceSeed) noexcept
{
    seed = instanceSeed;
    Random random (instanceSeed ^ seedTag);
    for (auto& side : taps)
        for (size_t t = 0; t < side.size(); ++t)
        {
            side[t].milliseconds = tapRanges[t].timeBase + tapRanges[t].timeSpan * random.nextUnipolar();
            side[t].gain = tapRanges[t].gainBase + tapRanges[t].gainSpan * random.nextUnipolar();
        }
    // Needed here too, as a new seed may arrive after prepare.
    convertTapTimes();
}

void RoomDelay::convertTapTimes() noexcept
{
    const float fs = static_cast<float> (sampleRate);
    for (auto& side : taps)
        for (auto& tap : side)
            tap.samples = tap.milliseconds * 0.001f * fs;
}

void RoomDelay::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    // Holds 250 ms; the last tap's range ends at 210 ms.
    for (auto& side : sides)
        side.line.prepare (roundToInt (0.25 * sampleRate) + 8);
    preDelay.prepare (roundToInt (0.015 * sampleRate) + 4);
    inputHighpass.prepare (sampleRate);
    inputHighpass.setHighPass (140.0f);
    convertTapTimes();
    reset();
}

// Leaves tap times and gains alone, so the room keeps its character.
void RoomDelay::reset() noexcept
{
    for (auto& side : sides)
    {
        side.line.clear();
        side.feedback = 0.0f;
        side.output = 0.0f;
    }
    for (auto& side : taps)
        for (auto& tap : side)
            tap.damping = 0.0f;
    preDelay.clear();
    inputHighpass.reset();
}

void RoomDelay::process (float* left,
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
        // Below 1 Hz prepare is never reached; empty lines read as silence, and the room adds
        // exactly that (the reads below need prepared lines).
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = positiveZero (left[i]);
            right[i] = positiveZero (right[i]);
        }
        return;
    }
    const float space = clampOrLowest (spaceControl * 0.01f, 0.0f, 1.0f);
    const float damp = clampOrLowest (dampControl * 0.01f, 0.0f, 1.0f);

    const float fs = static_cast<float> (sampleRate);
    // At space 0 nothing is fed back and each tap sounds once.
    const float feedbackGain = 0.42f * space;
    // Falls in a straight line from 7000 Hz to 400 Hz, with 3700 Hz at damp 0.5.
    const float corner = 7000.0f - 6600.0f * damp;
    const float dampingCoefficient = cornerCoefficient (corner < 20.0f ? 20.0f : std::min (corner, 0.45f * fs), fs);
    const float outputCoefficient = cornerCoefficient (std::min (0.45f * fs, 5500.0f), fs);
    // A fixed 8 ms, capped so that at very low rates the read still fits the line.
    const float preDelaySamples = std::min (0.008f * fs, static_cast<float> (preDelay.getSize() - 2));

    float* const channels[numSides] = { left, right };

    for (int i = 0; i < numSamples; ++i)
    {
        const float v = readBehind (preDelay, preDelaySamples);
        preDelay.write (inputHighpass.processSample ((left[i] + right[i]) * 0.5f));

        for (size_t s = 0; s < sides.size(); ++s)
        {
            auto& side = sides[s];
            float sum = 0.0f;
            for (auto& tap : taps[s])
            {
                const float t = readBehind (side.line, tap.samples);
                // Each tap has its own filter state, and the gain is applied before the filter.
                tap.damping += (tap.gain * t - tap.damping) * dampingCoefficient;
                sum += tap.damping;
            }

            // tanh limits the loop: however large the sum, the value fed back heads for at most
            // 0.6. With space at 1 and a sum of 1 it heads for about 0.38.
            const float f = FastMath::tanh (1.8f * feedbackGain * sum);
            side.feedback += (0.6f * f - side.feedback) * dampingCoefficient;
            // Written only after all four taps are read, so they measure their distance from the
            // same position.
            side.line.write (v + side.feedback);

            // The output follows the tap sum, so the pre-delayed input is heard only through the
            // taps.
            side.output += (sum - side.output) * outputCoefficient;
            channels[s][i] += amount * side.output;
        }
    }
}
} // namespace ThudmorDsp
