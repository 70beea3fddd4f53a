/*
 * Runs the engine's effects in two stages: Drift, Phantom, Smear and Fog on the main pair, then
 * Wob, the noise mix, delay and reverb on whole buffers. beginBlock comes first in each block,
 * because it sets the switches that the first stage tests. That stage goes either sample by sample
 * or in a deferred pass that cuts the block into sounding and silent stretches. The deferred pass
 * carries a clock and a note start cursor from one stretch to the next, so its ranges must run
 * forward. The second stage reads its switches from the parameters it is given.
 */
#include "effects/EffectChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ThudmorDsp
{
namespace
{
// A percent parameter is processed only above this, as a fraction.
bool isOn (float percent) noexcept { return percent * 0.01f > stageOnThreshold; }

enum DelayType
{
    dub,
    slap,
    diffusion
};

enum ReverbType
{
    plate,
    room,
    hall
};

// The clamp comes before the rounding, so a selector outside the range still lands on an entry:
// 1.4 gives 1 and 7 gives 2. The parameter's number picks the enum entry, so the order of both
// enums must hold.
int choiceIndex (float value) noexcept { return roundToInt (std::clamp (value, 0.0f, 2.0f)); }
} // namespace

void EffectChain::prepare (double newSampleRate, uint32_t instanceSeed)
{
    sampleRate = newSampleRate;
    // The flag is needed because phantomSeed starts at 0: without it, a first instance seed of 0
    // would look unchanged and would not reach Phantom.
    if (! phantomSeeded || phantomSeed != instanceSeed)
    {
        phantom.seed (instanceSeed);
        phantomSeed = instanceSeed;
        phantomSeeded = true;
    }

    drift.prepare (sampleRate);
    phantom.prepare (sampleRate);
    smear.prepare (sampleRate);
    fog.prepare (sampleRate);
    wobFilter.prepare (sampleRate);

    // Every design keeps its own state, so switching type leaves the others as they were.
    dubDelay.prepare (sampleRate);
    slapDelay.prepare (sampleRate);
    diffusionDelay.prepare (sampleRate);
    plateReverb.prepare (sampleRate);
    if (roomDelay.getSeed() != instanceSeed)
        roomDelay.setSeed (instanceSeed);
    roomDelay.prepare (sampleRate);
    hallReverb.prepare (sampleRate);
}

void EffectChain::beginBlock (const BassEngineParameters& parameters, int numSamples) noexcept
{
    // The switches follow the block's parameters, not the amounts passed with the samples, so an
    // amount matters only to an effect switched on here.
    effectsOn = { isOn (parameters.playgroundDrift), isOn (parameters.playgroundPhantom), isOn (parameters.playgroundSmear), isOn (parameters.playgroundFog) };
    if (effectsOn.drift)
        drift.wanderRate (numSamples);
    // Note start indexes count from the block's first sample, so the cursor goes back to 0; left
    // where the last block ended, it would pass over this block's first starts.
    deferredNoteStart = 0;
    if (effectsOn.smear)
        smear.setUpdateInterval (numSamples);
}

void EffectChain::processMainPair (float& left, float& right, const EffectAmounts& amounts, double clockSeconds) noexcept
{
    if (effectsOn.drift)
        drift.process (left, right, amounts.drift, sampleRate);
    if (effectsOn.phantom)
        phantom.process (left, right, amounts.phantom);
    if (effectsOn.smear)
        smear.process (left, right, amounts.smear, sampleRate);
    if (effectsOn.fog)
        fog.process (left, right, amounts.fog, sampleRate, clockSeconds);
}

bool EffectChain::silentTailsIdle() const noexcept
{
    // Drift counts only while its tail lasts, but Smear and Fog count whenever they are switched
    // on. Drift on but idle, with the other two off, gives true; Smear on gives false, however
    // quiet it is.
    return ! (effectsOn.drift && ! driftTailIdle()) && ! effectsOn.smear && ! effectsOn.fog;
}

void EffectChain::renderSilentTails (float& left, float& right, const EffectAmounts& amounts, double clockSeconds) noexcept
{
    // Whatever the caller left in the pair is dropped, so the effects hear silence and the result
    // is only what they add.
    left = 0.0f;
    right = 0.0f;
    if (effectsOn.drift && ! driftTailIdle())
        drift.process (left, right, amounts.drift, sampleRate);
    if (effectsOn.smear)
        smear.process (left, right, amounts.smear, sampleRate);
    if (effectsOn.fog)
        fog.process (left, right, amounts.fog, sampleRate, clockSeconds);

    // Lets the main pair reach exact silence once the tails have faded.
    if (std::abs (left) <= 1e-6f && std::abs (right) <= 1e-6f)
    {
        left = 0.0f;
        right = 0.0f;
    }
}

void EffectChain::processDeferredMainPair (const DeferredSamples& samples, int from, int to) noexcept
{
    // Flags 1 1 0 0 1 over [0, 5) give the stretches [0, 2), [2, 4) and [4, 5). Each end lies past
    // its start, so the loop moves on every time.
    for (int i = from; i < to;)
    {
        const bool sounding = samples.sounding[static_cast<size_t> (i)] != 0;
        // Looks for the first flag of the other kind. A silent stretch ends only at a byte equal
        // to 1, so the flags must be exactly 0 or 1.
        const void* const next = std::memchr (samples.sounding + i, sounding ? 0 : 1, static_cast<size_t> (to - i));
        const int end = next != nullptr ? static_cast<int> (static_cast<const unsigned char*> (next) - samples.sounding) : to;
        processDeferredStretch (samples, sounding, i, end);
        i = end;
    }
}

void EffectChain::processDeferredStretch (const DeferredSamples& samples, bool sounding, int from, int to) noexcept
{
    // These two pointers start at the stretch, while the Fog runs below index the whole block
    // through samples.left and samples.right.
    float* const left = samples.left + from;
    float* const right = samples.right + from;
    const int n = to - from;
    // With no tail to run the silent pair stays +0; only the note starts pass.
    const bool tails = ! sounding && ! silentTailsIdle();
    if (sounding)
    {
        if (effectsOn.drift)
            drift.processRun (left, right, samples.driftAmounts + from, 0.0f, n, sampleRate);
        if (effectsOn.phantom)
            phantom.processRun (left, right, samples.phantomAmounts + from, n);
    }
    else if (tails && effectsOn.drift)
    {
        // The tail from the zero input while it lasts: once idle it stays so until a voice sounds.
        for (int i = 0; i < n && ! driftTailIdle(); ++i)
            drift.process (left[i], right[i], samples.driftAmounts[from + i], sampleRate);
    }
    // Smear takes both kinds of stretch, after Drift and Phantom have finished theirs, which keeps
    // the per-sample order.
    if (effectsOn.smear)
        smear.processRun (left, right, samples.smearAmounts + from, n, sampleRate);

    // Fog's runs end at the note starts, which it hears before their sample.
    int at = from;
    // The cursor is a member, so starts at or beyond `to` wait for the next stretch; this needs
    // the starts in ascending order. Over [0, 64) with starts at 10, 10 and 40, Fog runs [0, 10),
    // [10, 40) and [40, 64), and hears two notes before sample 10.
    for (; deferredNoteStart < samples.numNoteStarts && samples.noteStarts[deferredNoteStart] < to; ++deferredNoteStart)
    {
        // A start that lies before the current position is taken at that position, so no sample
        // goes through Fog twice.
        const int start = std::max (samples.noteStarts[deferredNoteStart], at);
        if (effectsOn.fog && start > at)
            fog.processRun (samples.left + at, samples.right + at, samples.fogAmounts + at, start - at, sampleRate, deferredClock);
        // Fog is told of the note even while it is switched off, just as the per-sample
        // noteStarted does without testing the switch.
        fog.noteStarted();
        at = start;
    }
    if (effectsOn.fog && to > at)
        fog.processRun (samples.left + at, samples.right + at, samples.fogAmounts + at, to - at, sampleRate, deferredClock);

    // Lets the main pair reach exact silence once the tails have faded.
    if (tails)
        for (int i = 0; i < n; ++i)
            if (std::abs (left[i]) <= 1e-6f && std::abs (right[i]) <= 1e-6f)
                left[i] = right[i] = 0.0f;
}

void EffectChain::resetForAllSoundOff() noexcept
{
    drift.reset();
    phantom.reset();
    wobFilter.reset();
    fog.reset();
    smear.reset();
    dubDelay.reset();
    slapDelay.reset();
    diffusionDelay.reset();
    plateReverb.reset();
    roomDelay.reset();
}

bool EffectChain::processWob (float* left, float* right, int numSamples, const BassEngineParameters& parameters, double tempo, bool silentInput, float blockStartVelocity, const VelocityChange* changes, size_t numChanges) noexcept
{
    WobFilter::Settings wob;
    wob.amount = parameters.playgroundWob;
    wob.division = parameters.playgroundWobFrq;
    wob.mode = parameters.playgroundWobFrqMode;
    wob.milliseconds = parameters.playgroundWobFrqMs;
    wob.cutoff = parameters.playgroundWobCutoff;
    // skipZeros is asked only when the input is silent. When it agrees to rest, the velocity
    // changes are not looked at, since there is nothing to filter.
    if (silentInput && wobFilter.skipZeros (numSamples, wob, tempo))
        return true;

    float velocity = blockStartVelocity;
    int from = 0;
    for (size_t c = 0; c < numChanges; ++c)
    {
        // Clamping to [from, numSamples] keeps the runs in order. With 64 samples and changes at
        // 16 and 48, the filter runs [0, 16), [16, 48) and [48, 64); of two changes at one offset,
        // the later sets the velocity.
        const int to = std::clamp (changes[c].sampleOffset, from, numSamples);
        if (to > from)
            wobFilter.process (left + from, right + from, to - from, wob, tempo, velocity);
        velocity = changes[c].velocity;
        from = to;
    }
    if (numSamples > from)
        wobFilter.process (left + from, right + from, numSamples - from, wob, tempo, velocity);
    return false;
}

bool EffectChain::timeEffectsOn (const BassEngineParameters& parameters) const noexcept
{
    // These are the same two tests that processAfterWob makes, so the answer here matches what it
    // will run.
    return isOn (parameters.delayAmount) || isOn (parameters.reverbAmount);
}

void EffectChain::processAfterWob (const BlockBuffers& buffers, float* dryLeft, float* dryRight, int numSamples, const BassEngineParameters& parameters, double tempo, const int* noteStarts, int numNoteStarts) noexcept
{
    float* const mainLeft = buffers.mainLeft;
    float* const mainRight = buffers.mainRight;
    // Plain loops over whole buffers, which the compiler turns into vector code.
    const auto addInto = [numSamples] (float* to, const float* a, const float* b)
    {
        for (int i = 0; i < numSamples; ++i)
            to[i] = a[i] + b[i];
    };
    // The order matters from here on: the noise must be in the pair before the dry tap copies it,
    // and the tap must be taken before delay and reverb change the pair. Writing into an input is
    // fine, as each element is read before it is replaced.
    addInto (mainLeft, mainLeft, buffers.noiseLeft);
    addInto (mainRight, mainRight, buffers.noiseRight);
    // The sub is added only to the tap, so the delay and reverb below do not hear it. Either tap
    // pointer may be null on its own.
    if (dryLeft != nullptr)
        addInto (dryLeft, mainLeft, buffers.sub);
    if (dryRight != nullptr)
        addInto (dryRight, mainRight, buffers.sub);

    // The delay's output, echoes included, feeds the reverb.
    if (isOn (parameters.delayAmount))
        processDelay (mainLeft, mainRight, numSamples, parameters, tempo, noteStarts, numNoteStarts);
    if (isOn (parameters.reverbAmount))
        processReverb (mainLeft, mainRight, numSamples, parameters);
}

// The type chosen by delay_type, dry + amount x wet in place.
void EffectChain::processDelay (float* left, float* right, int numSamples, const BassEngineParameters& parameters, double tempo, const int* noteStarts, int numNoteStarts) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1)
        return;

    const float amount = parameters.delayAmount;
    const float tempoControl = parameters.delayTempo;
    const float feedbackControl = parameters.delayFeedback;

    switch (choiceIndex (parameters.delayType))
    {
        case dub:
            dubDelay.process (left, right, numSamples, amount, tempoControl, feedbackControl, tempo, noteStarts, numNoteStarts);
            break;
        case slap:
            slapDelay.process (left, right, numSamples, amount, tempoControl, feedbackControl);
            break;
        // choiceIndex leaves only 2 for this branch, which is diffusion.
        default:
            diffusionDelay.process (left, right, numSamples, amount, tempoControl, feedbackControl, noteStarts, numNoteStarts);
            break;
    }
}

// The type chosen by reverb_type, in place. Plate, room and hall re-prepare themselves when the
// rate differs from their own by more than 1 Hz.
void EffectChain::processReverb (float* left, float* right, int numSamples, const BassEngineParameters& parameters) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1)
        return;

    const float amount = parameters.reverbAmount;
    const float space = parameters.reverbSpace;
    const float damp = parameters.reverbDamp;

    switch (choiceIndex (parameters.reverbType))
    {
        case plate:
            plateReverb.process (left, right, numSamples, sampleRate, amount, space, damp);
            break;
        case room:
            roomDelay.process (left, right, numSamples, sampleRate, amount, space, damp);
            break;
        default:
            hallReverb.process (left, right, numSamples, sampleRate, amount, space, damp);
            break;
    }
}
} // namespace ThudmorDsp
