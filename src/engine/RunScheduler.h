#pragma once

// Which work of a block may run late, in runs, or not at all, and the record that lets it catch
// up: the voices' Speak, Knarz and Shudder deferred to runs over the block, Drift deferred to runs
// after the sample loop, and stretches of silence skipped up to the next event. Each of these
// gives the same bits as rendering every sample in turn; switched off, the engine does exactly
// that.

#include "EngineTypes.h"

#include <algorithm>
#include <cstddef>
#include <vector>

class RunScheduler
{
public:
    // Allocates: call while audio is stopped.
    void prepare (int capacity);

    // Off, every sample is rendered in turn and nothing is deferred or skipped.
    void setEnabled (bool on) noexcept { enabled = on; }
    bool isEnabled() const noexcept { return enabled; }

    // Once per block, after the effects have decided which of them run. The main-pair effects run
    // late whenever one is on (after the voices' stages, which they need); the voices' main pair
    // and stages when `voiceRuns` (Speak or Knarz on, or a skewed oscillator that can take four
    // samples at a time): Shudder alone is too short for the runs to win back what storing the
    // inputs costs. `tailsIdle`: the effects have no tail to run from a zero input.
    void beginBlock (bool mainPairEffectOn, bool voiceRuns, bool tailsIdle) noexcept;

    bool defersMainPair() const noexcept { return mainPairDeferred; }
    bool defersVoiceStages() const noexcept { return voiceStagesDeferred; }

    // True when from this sample up to the next event all is the same silence. `quiet`: no
    // voice sounds, no smoother moves and no note waits; `tailsIdle` tells whether the effects
    // have a tail to run from zero input (asked only when the effects are not deferred:
    // deferred, their tails are as idle as at the block's start until a sample sounds).
    template <typename TailsIdle>
    bool silenceHolds (bool quiet, TailsIdle&& tailsIdle) const noexcept
    {
        if (! enabled || ! quiet)
            return false;
        if (mainPairDeferred)
            return tailsStayIdle();
        return tailsIdle();
    }
    // Where a silent stretch starting at `i` ends: the next event's sample (at least i + 1) or
    // the block's end.
    static int silenceEnd (int i, int numSamples, const BassEngineMidiEvent* events, int nextEvent, int numEvents) noexcept
    {
        return nextEvent < numEvents ? std::clamp (events[nextEvent].sampleOffset, i + 1, numSamples) : numSamples;
    }
    void noteSkipped (int from, int to) noexcept
    {
        if (mainPairDeferred || voiceStagesDeferred)
            std::fill (sounding.begin() + from, sounding.begin() + to, 0);
        skippedSamples += to - from;
    }
    bool skippedWholeBlock (int numSamples) const noexcept { return skippedSamples == numSamples; }
    // Deferred: no sample has sounded since the tails were last idle, so they still are.
    bool tailsStayIdle() const noexcept { return tailsIdleAtDeferStart && ! soundedSinceDeferStart; }

    // What the deferred work needs of sample `index`, rendered (the effect amounts it reads
    // from the smoothers' runs).
    void noteSample (size_t index, bool voiceSounding) noexcept
    {
        if (! (mainPairDeferred || voiceStagesDeferred))
            return;
        sounding[index] = voiceSounding ? 1 : 0;
        soundedSinceDeferStart = soundedSinceDeferStart || voiceSounding;
    }
    const unsigned char* soundingFlags() const noexcept { return sounding.data(); }

    // The deferred stages have been summed into the main pair up to `to`; returns where the
    // summing starts.
    int takeVoiceStagesUpTo (int to) noexcept
    {
        const int from = voiceStagesFrom;
        voiceStagesFrom = std::max (voiceStagesFrom, to);
        return from;
    }
    // The main-pair effects have run up to `to`; returns where they had to start.
    int takeMainPairUpTo (int to) noexcept
    {
        const int from = mainPairFrom;
        mainPairFrom = to;
        return from;
    }
    // The effects were reset (all sound off): their tails start idle or not anew.
    void restartTails (bool tailsIdle) noexcept
    {
        tailsIdleAtDeferStart = tailsIdle;
        soundedSinceDeferStart = false;
    }

private:
    bool enabled = true;
    bool mainPairDeferred = false;
    bool voiceStagesDeferred = false;
    // The tails' state at the first sample not yet processed, and whether a sample since then
    // has sounded: until one has, the tails are as idle as they were.
    bool tailsIdleAtDeferStart = true;
    bool soundedSinceDeferStart = false;
    int mainPairFrom = 0;
    int voiceStagesFrom = 0;
    int skippedSamples = 0;
    std::vector<unsigned char> sounding;
};
