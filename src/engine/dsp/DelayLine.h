#pragma once

// Circular float buffer with a linearly interpolated, wrapping fractional read. Callers clamp
// the delay themselves (usually to [1, size - 2]) and say whether they read before or after
// writing the current sample. Two guard samples after the line repeat its first two, so the
// interpolation never wraps its second index.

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
        buffer.assign (static_cast<size_t> (size + guardSamples), 0.0f);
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
        if (writeIndex < guardSamples)
        {
            buffer[static_cast<size_t> (size + writeIndex)] = x;
            if (size == 1) // both guards repeat the only sample
                buffer[2] = x;
        }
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
            // Read heads are at most one lap out, and one exact add or subtract is what fmod
            // would give there; fmod is far slower and stays for anything further out.
            if (p < 0.0f && p >= -fsize)
                p += fsize;
            else if (p >= fsize && p < 2.0f * fsize)
                p -= fsize;
            else
            {
                p = std::fmod (p, fsize);
                if (p < 0.0f)
                    p += fsize;
            }
            if (! (p >= 0.0f && p < fsize)) // a tiny negative value can round up to size; NaN
                p = 0.0f;
        }
        return readInRange (p);
    }

    // readAt for a prepared line and a position the caller has already brought into [0, size],
    // without the checks; size itself reads as 0 (a wrapped position can round up to it).
    float readInRange (float position) const noexcept
    {
        const int i = static_cast<int> (position);
        const float f = position - static_cast<float> (i);
        const float a = buffer[static_cast<size_t> (i)];
        return a + f * (buffer[static_cast<size_t> (i + 1)] - a);
    }

    int getSize() const noexcept { return size; }
    int getWriteIndex() const noexcept { return writeIndex; }
    bool isPrepared() const noexcept { return ! buffer.empty(); }

private:
    static constexpr int guardSamples = 2;

    std::vector<float> buffer;
    int size = 0;
    int writeIndex = 0;
};
} // namespace ThudmorDsp
