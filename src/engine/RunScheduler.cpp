#include "RunScheduler.h"

void RunScheduler::prepare (int capacity)
{
    const auto size = static_cast<size_t> (std::max (capacity, 1));
    driftAmounts.assign (size, 0.0f);
    sounding.assign (size, 0);
    driftDeferred = false;
    voiceStagesDeferred = false;
    mainPairDeferred = false;
    driftFrom = 0;
    voiceStagesFrom = 0;
    mainPairFrom = 0;
    skippedSamples = 0;
}

void RunScheduler::beginBlock (bool driftIsTheOnlyPerSampleEffect, bool noOtherPerSampleEffect, bool speakOrKnarzOn, bool driftTailIdle) noexcept
{
    driftDeferred = enabled && driftIsTheOnlyPerSampleEffect;
    voiceStagesDeferred = enabled && speakOrKnarzOn;
    mainPairDeferred = voiceStagesDeferred && ! noOtherPerSampleEffect;
    driftIdleAtDeferStart = driftTailIdle;
    soundedSinceDeferStart = false;
    driftFrom = 0;
    voiceStagesFrom = 0;
    mainPairFrom = 0;
    skippedSamples = 0;
}
