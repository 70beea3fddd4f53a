#pragma once

// Time helpers shared by the delays and reverbs: the tempo rule of the tempo-synced effects and a
// delay-time clamp that also catches a NaN (a NaN read position would index outside a line).

#include <algorithm>
#include <cmath>

// Host tempo as the tempo-synced effects use it: missing or non-positive means 120, then [20, 300].
inline double effectTempo (double bpm) noexcept
{
    return std::clamp (bpm > 0.0 ? bpm : 120.0, 20.0, 300.0);
}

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
