#pragma once

#include "dsp/Lanes.h"

namespace ThudmorDsp
{
// The engine's DC blocker, y = x - x[n-1] + 0.9997 y[n-1]: a zero at DC and a pole just inside
// it (the corner about 2.3 Hz at 48 kHz). One step, on float, double or lanes of either; the
// caller keeps x[n-1] and y[n-1].
constexpr float dcBlockerPole = 0.9997f;

template <typename T>
inline T dcBlockerStep (T x, T previousInput, T previousOutput) noexcept
{
    return x - previousInput + broadcastAs<T> (dcBlockerPole) * previousOutput;
}
} // namespace ThudmorDsp
