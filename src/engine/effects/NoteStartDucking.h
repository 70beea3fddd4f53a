#pragma once

// Note-start ducking for the delays: a one-pole envelope that rises towards 1 at every note
// start, falls back once it has (nearly) arrived, and turns into a wet gain of 1 down to -12 dB.

#include "dsp/DspCommon.h"

#include <algorithm>

namespace ThudmorDsp
{
class NoteStartDucking
{
public:
    void prepare (double sampleRate, float attackSeconds, float releaseSeconds) noexcept
    {
        const double fs = sanitiseSampleRate (sampleRate);
        attack = onePoleCoefficientForTime (attackSeconds, fs);
        release = onePoleCoefficientForTime (releaseSeconds, fs);
        reset();
    }

    void reset() noexcept
    {
        envelope = 0.0f;
        target = 0.0f;
        offsets = nullptr;
        numOffsets = 0;
        position = 0;
    }

    void beginBlock (const int* noteStartOffsets, int numNoteStarts) noexcept
    {
        offsets = noteStartOffsets;
        numOffsets = noteStartOffsets != nullptr ? std::max (numNoteStarts, 0) : 0;
        position = 0;
    }

    // Called once before sample i of the block; returns the wet gain for that sample.
    float next (int sampleIndex) noexcept
    {
        while (position < numOffsets && offsets[position] == sampleIndex)
        {
            target = 1.0f;
            ++position;
        }

        envelope += (target - envelope) * (target > envelope ? attack : release);

        if (target > 0.0f && envelope > 0.995f)
            target = 0.0f;
        else if (target <= 0.0f && envelope < 0.0001f)
            envelope = 0.0f;

        return 1.0f - 0.74881136f * std::clamp (envelope, 0.0f, 1.0f);
    }

private:
    float attack = 1.0f;
    float release = 1.0f;
    float envelope = 0.0f;
    float target = 0.0f;
    const int* offsets = nullptr;
    int numOffsets = 0;
    int position = 0;
};
} // namespace ThudmorDsp
