#pragma once

// Circular float buffer with a linearly interpolated, wrapping fractional read. Callers clamp
// the delay themselves (usually to [1, size - 2]) and say whether they read before or after
// writing the current sample.

#include <algorithm>
#include <cmath>
#include <vector>

namespace ThudmorDsp
{
class DelayLine
{
public:
    // Allocates: call from prepare only.
    void prepare (int numSamples)
    {
        size = std::max (numSamples, 1);
        buffer.assign (static_cast<size_t> (size), 0.0f);
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    void write (float x) noexcept
    {
        if (buffer.empty())
            return;
        buffer[static_cast<size_t> (writeIndex)] = x;
        if (++writeIndex >= size)
            writeIndex = 0;
    }

    float read (float delaySamples) const noexcept
    {
        return readAt (static_cast<float> (writeIndex) - delaySamples);
    }

    // Reads at an absolute, fractional buffer position (wrapped into the buffer), for effects
    // that move their own read head.
    float readAt (float position) const noexcept
    {
        if (buffer.empty())
            return 0.0f;
        float p = position;
        const float fsize = static_cast<float> (size);
        if (! (p >= 0.0f && p < fsize))
        {
            // Within one turn behind the write head (the usual case) fmod returns p unchanged.
            if (! (p < 0.0f && p > -fsize))
                p = std::fmod (p, fsize);
            if (p < 0.0f)
                p += fsize;
            if (! (p >= 0.0f && p < fsize)) // a tiny negative value can round up to size; NaN
                p = 0.0f;
        }
        const int i = static_cast<int> (p);
        const float f = p - static_cast<float> (i);
        const int next = i + 1 < size ? i + 1 : 0;
        const float a = buffer[static_cast<size_t> (i)];
        return a + f * (buffer[static_cast<size_t> (next)] - a);
    }

    int getSize() const noexcept { return size; }
    int getWriteIndex() const noexcept { return writeIndex; }
    bool isPrepared() const noexcept { return ! buffer.empty(); }

private:
    std::vector<float> buffer;
    int size = 0;
    int writeIndex = 0;
};
} // namespace ThudmorDsp
