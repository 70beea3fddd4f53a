#pragma once

// The tempo the tempo-synced effects follow: a host that reports no tempo (0 or less) counts as
// 120 BPM, and extreme tempi are held to 20..300 BPM so LFOs and delay times stay musical.

#include <algorithm>

namespace ThudmorDsp
{
inline double effectTempo (double bpm) noexcept
{
    return std::clamp (bpm > 0.0 ? bpm : 120.0, 20.0, 300.0);
}
} // namespace ThudmorDsp
