/*
 * A tremolo that acts above 100 Hz: two LFOs form a gate, and the part of the mono sum it removes
 * is taken from both channels equally, leaving their difference intact. Phases and filter history
 * carry over between samples.
 */
#include "Shudder.h"

#include "DspCommon.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
void Shudder::prepare (double newSampleRate) noexcept
{
    sampleRate = std::fmax (static_cast<float> (sanitiseSampleRate (newSampleRate)), 1.0f);
    for (auto* hp : { &gatedHighpass, &dryHighpass })
    {
        hp->prepare (sampleRate);
        hp->setHighPass (100.0f);
    }
    reset();
}

void Shudder::reset() noexcept
{
    lfoPhase[0] = 0.0f;
    lfoPhase[1] = 0.23f;
    gatedHighpass.reset();
    dryHighpass.reset();
}

void Shudder::process (float& left, float& right, float amount, float frequency, float ampEnvelope, float sustain) noexcept
{
    const float s = std::clamp (amount, 0.0f, 1.0f);
    if (! (s > 0.0001f))
        return;

    // 1 at the envelope's peak, 0 at or below sustain, so the decay starts with the deeper
    // tremolo. At full amount the depth falls from 0.97 to 0.78.
    const float position = std::clamp ((ampEnvelope - sustain) / std::fmax (1.0f - sustain, 0.001f), 0.0f, 1.0f);

    const float s2 = s * s;
    const float depthHigh = std::clamp (s * (0.78f + 0.19f * s2), 0.0f, 0.97f);
    const float depthLow = std::clamp (s * (0.24f + 0.54f * s2), 0.0f, 0.78f);
    const float depth = depthLow + position * (depthHigh - depthLow);

    const float base = frequency < 20.0f ? 6.8f : 6.0f + 0.04f * std::fmin (frequency, 20000.0f);
    // A 50 Hz note gives a base of 8 Hz, which full amount raises to 10 Hz.
    const float rate = std::clamp (base * (1.0f + 0.25f * s2), 6.0f, 24.0f);
    lfoPhase[0] += rate / sampleRate;
    lfoPhase[0] -= std::floor (lfoPhase[0]);
    lfoPhase[1] += 2.7f * rate / sampleRate;
    lfoPhase[1] -= std::floor (lfoPhase[1]);

    const float lambda = 0.75f * std::sin (2.0f * pi * lfoPhase[0]) + 0.25f * std::sin (2.0f * pi * lfoPhase[1]);
    const float u = lambda < -1.0f ? 0.0f : std::fmin (lambda, 1.0f) * 0.5f + 0.5f;

    const float theta = 0.82f - 0.58f * s2;
    const float v = std::clamp ((u - theta) / std::fmax (1.0f - theta, 0.001f), 0.0f, 1.0f);
    // Low amounts follow the squared LFO; high ones move towards a smoothstep above theta, giving
    // harder pulses.
    const float gate = std::fmin (s2 * v * v * (3.0f - 2.0f * v) + (1.0f - s2) * u * u, 1.0f);

    const float mono = (left + right) / 2.0f;
    const float gated = mono * (1.0f - depth * gate);
    // Both filters need equal designs and the same run of samples, or their difference would leave
    // a residue even with the gate closed.
    const float change = gatedHighpass.processSample (gated) - dryHighpass.processSample (mono);
    left += change;
    right += change;
}
} // namespace ThudmorDsp
