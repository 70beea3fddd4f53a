#pragma once

// Which work of a block may run late, in runs, or not at all, and the record that lets it catch
// up: the voices' Speak, Knarz and Shudder deferred to runs over the block (and with them the
// per-sample effects on their output), Drift deferred to runs after the sample loop, and
// stretches of silence skipped up to the next event. Each of these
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

    // Once per block, after the effects have decided which of them run. Drift alone can run
    // late; the voices' stages only with Speak or Knarz on (Shudder alone is too short for the
    // runs to win back what storing its inputs costs). When another per-sample effect is on, it
    // needs the stages' output: it runs late with them, each flush taking the sounding samples
    // in order.
    void beginBlock (bool driftIsTheOnlyPerSampleEffect, bool noOtherPerSampleEffect, bool speakOrKnarzOn, bool driftTailIdle) noexcept;

    bool defersDrift() const noexcept { return driftDeferred; }
    bool defersVoiceStages() const noexcept { return voiceStagesDeferred; }
    bool defersMainPair() const noexcept { return mainPairDeferred; }

    // True when from this sample up to the next event all is the same silence. `quiet`: no
    // voice sounds, no smoother moves and no note waits; `tailsIdle` tells whether the effects
    // have a tail to run from zero input (asked only when Drift is not deferred: deferred, its
    // tail is as idle as at the block's start until a sample sounds).
    template <typename TailsIdle>
    bool silenceHolds (bool quiet, TailsIdle&& tailsIdle) const noexcept
    {
        if (! enabled || ! quiet)
            return false;
        if (driftDeferred)
            return driftIdleAtDeferStart && ! soundedSinceDeferStart;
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
        if (driftDeferred || voiceStagesDeferred)
            std::fill (sounding.begin() + from, sounding.begin() + to, 0);
        skippedSamples += to - from;
    }
    bool skippedWholeBlock (int numSamples) const noexcept { return skippedSamples == numSamples; }

    // What the deferred work needs of sample `index`, rendered.
    void noteSample (size_t index, bool voiceSounding, float driftAmount) noexcept
    {
        if (! (driftDeferred || voiceStagesDeferred))
            return;
        sounding[index] = voiceSounding ? 1 : 0;
        driftAmounts[index] = driftAmount;
        soundedSinceDeferStart = soundedSinceDeferStart || voiceSounding;
    }
    const unsigned char* soundingFlags() const noexcept { return sounding.data(); }
    const float* deferredDriftAmounts() const noexcept { return driftAmounts.data(); }

    // The deferred stages have been summed into the main pair up to `to`; returns where the
    // summing starts.
    int takeVoiceStagesUpTo (int to) noexcept
    {
        const int from = voiceStagesFrom;
        voiceStagesFrom = std::max (voiceStagesFrom, to);
        return from;
    }
    // The per-sample effects have run up to `to`; returns where they had to start.
    int takeMainPairUpTo (int to) noexcept
    {
        const int from = mainPairFrom;
        mainPairFrom = std::max (mainPairFrom, to);
        return from;
    }
    // Drift has run up to `to`; returns where it had to start.
    int takeDriftUpTo (int to) noexcept
    {
        const int from = driftFrom;
        driftFrom = to;
        return from;
    }
    // Drift was reset (all sound off): its tail starts idle or not anew.
    void restartDrift (bool driftTailIdle) noexcept
    {
        driftIdleAtDeferStart = driftTailIdle;
        soundedSinceDeferStart = false;
    }

private:
    bool enabled = true;
    bool driftDeferred = false;
    bool voiceStagesDeferred = false;
    bool mainPairDeferred = false;
    // The Drift tail state at the first sample not yet processed, and whether a sample since
    // then has sounded: until one has, the tail is as idle as it was.
    bool driftIdleAtDeferStart = true;
    bool soundedSinceDeferStart = false;
    int driftFrom = 0;
    int voiceStagesFrom = 0;
    int mainPairFrom = 0;
    int skippedSamples = 0;
    std::vector<float> driftAmounts;
    std::vector<unsigned char> sounding;
};
