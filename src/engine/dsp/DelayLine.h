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

    // For a line read at a constant delay: the sample `whole` behind the write index (whole in
    // [1, size]) moved `fraction` of the way towards the newer one, i.e. read (whole - fraction)
    // without rounding that position to a float first. splitDelay gives the two parts.
    float readSplit (int whole, float fraction) const noexcept
    {
        int i = writeIndex - whole;
        if (i < 0)
            i += size;
        const float a = buffer[static_cast<size_t> (i)];
        return a + fraction * (buffer[static_cast<size_t> (i + 1)] - a);
    }

    // The whole samples and the fraction of a delay of 0 or more samples, for readSplit.
    struct SplitDelay
    {
        int whole;
        float fraction;
    };
    static SplitDelay splitDelay (float delaySamples) noexcept
    {
        const float whole = std::ceil (delaySamples);
        return { static_cast<int> (whole), whole - delaySamples };
    }

    // The buffer position `whole` samples behind writeIndex + ahead, wrapped into [0, size).
    int positionBehind (int whole, int ahead = 0) const noexcept
    {
        int i = (writeIndex + ahead - whole) % size;
        return i < 0 ? i + size : i;
    }

    // n reads at buffer positions start, start + 1, ... (wrapping), each `fraction` of the way to
    // the next sample: what readSplit gives over n writes in a row, when none of the samples
    // read is written in between. Runs between wraps are plain loops the compiler vectorises.
    void readRun (int start, float fraction, float* out, int n) const noexcept
    {
        while (n > 0)
        {
            const int count = std::min (n, size - start);
            const float* const b = buffer.data() + start;
            for (int j = 0; j < count; ++j)
                out[j] = b[j] + fraction * (b[j + 1] - b[j]);
            out += count;
            n -= count;
            start = 0;
        }
    }

    // The same as n calls of write.
    void writeRun (const float* x, int n) noexcept
    {
        if (buffer.empty() || n < 1)
            return;
        bool touchedStart = false;
        while (n > 0)
        {
            const int count = std::min (n, size - writeIndex);
            std::copy (x, x + count, buffer.begin() + writeIndex);
            touchedStart = touchedStart || writeIndex < guardSamples;
            x += count;
            n -= count;
            writeIndex += count;
            if (writeIndex >= size)
                writeIndex = 0;
        }
        if (touchedStart)
        {
            // The guards always repeat the first two samples (the only one twice for size 1).
            buffer[static_cast<size_t> (size)] = buffer[0];
            buffer[static_cast<size_t> (size + 1)] = buffer[size == 1 ? 0 : 1];
        }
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
