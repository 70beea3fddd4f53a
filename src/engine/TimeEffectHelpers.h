#pragma once

// Small helpers of the delays and reverbs: a delay-time clamp that also turns a NaN into the
// shortest time, and the LFO phase wrap.

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
// Clamps to [lowest, highest]; NaN gives lowest.
inline float clampDelayTime (float delaySamples, float lowest, float highest) noexcept
{
    return std::fmin (std::fmax (delaySamples, lowest), highest);
}

// Wraps an LFO phase in cycles back into [0, 1).
inline float wrapPhase (float phase) noexcept
{
    if (phase >= 1.0f)
        phase -= std::floor (phase);
    return phase;
}
} // namespace ThudmorDsp
