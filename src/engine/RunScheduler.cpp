/*
 * Sizes the per-sample sounding record and, at each block's start, settles what is deferred and
 * rewinds the cursors.
 */
#include "RunScheduler.h"

void RunScheduler::prepare (int capacity)
{
    const auto size = static_cast<size_t> (std::max (capacity, 1));
    sounding.assign (size, 0);
    mainPairDeferred = false;
    voiceStagesDeferred = false;
    mainPairFrom = 0;
    voiceStagesFrom = 0;
    skippedSamples = 0;
}

// Old sounding flags stay; while work is deferred, noteSample and noteSkipped overwrite them.
void RunScheduler::beginBlock (bool mainPairEffectOn, bool voiceRuns, bool tailsIdle) noexcept
{
    mainPairDeferred = enabled && mainPairEffectOn;
    voiceStagesDeferred = enabled && voiceRuns;
    tailsIdleAtDeferStart = tailsIdle;
    soundedSinceDeferStart = false;
    mainPairFrom = 0;
    voiceStagesFrom = 0;
    skippedSamples = 0;
}
