#pragma once

// Small helpers of the delays and reverbs: a clamp that turns a NaN into the lower bound (a NaN
// control or read position must not reach an index or a filter), the LFO phase wrap, and a
// delay-line read that skips the line's slow wrapping path.

#include "dsp/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
// Clamps to [lowest, highest]; NaN gives lowest. Written as the two compares that
// std::fmin (std::fmax (x, lowest), highest) makes on x86-64, which the compiler keeps inline
// (the library calls cost more than the rest of a per-sample clamp).
inline float clampOrLowest (float x, float lowest, float highest) noexcept
{
    const float atLeast = x > lowest ? x : lowest;
    return atLeast < highest ? atLeast : highest;
}

// Wraps an LFO phase in cycles back into [0, 1).
inline float wrapPhase (float phase) noexcept
{
    if (phase >= 1.0f)
        phase -= std::floor (phase);
    return phase;
}

// The same value as line.read (delaySamples) for a delay in [0, size] (not NaN) on a prepared
// line: the position behind the write index is brought into the line here, as readAt would do
// it, so no check is left to make. (A sum that rounds up to the size reads position 0.)
inline float readBehind (const DelayLine& line, float delaySamples) noexcept
{
    const float p = static_cast<float> (line.getWriteIndex()) - delaySamples;
    return line.readInRange (p < 0.0f ? p + static_cast<float> (line.getSize()) : p);
}
} // namespace ThudmorDsp
