#pragma once

// Small helpers of the delays and reverbs: a clamp that turns a NaN into the lower bound (a NaN
// control or read position must not reach an index or a filter), and the LFO phase wrap.

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
// Clamps to [lowest, highest]; NaN gives lowest.
inline float clampOrLowest (float x, float lowest, float highest) noexcept
{
    return std::fmin (std::fmax (x, lowest), highest);
}

// Wraps an LFO phase in cycles back into [0, 1).
inline float wrapPhase (float phase) noexcept
{
    if (phase >= 1.0f)
        phase -= std::floor (phase);
    return phase;
}
} // namespace ThudmorDsp
