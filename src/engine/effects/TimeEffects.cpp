// Delay and reverb stages of the effect chain.
//
//   prepareTimeEffects            from prepareEffectChain (BassEngine::prepare): prepare every
//                                 delay and reverb with sampleRate, sizing lines for the worst
//                                 case at that rate, and clear their state.
//   resetTimeEffectsForAllSoundOff  from resetEffectsForAllSoundOff: reset the DUB and SLAP
//                                 delays, the diffusion delay, the plate, the room's lines and
//                                 filters; the hall keeps its state.
//   processDelay                  from renderEffectChain, after the dry tap, only when
//                                 delay_amount x 0.01 > 0.0001: the type chosen by delay_type
//                                 processes mainLeftBuffer / mainRightBuffer [0, numSamples) in
//                                 place (dry + amount x wet), tempo already held to 20..300 BPM,
//                                 ducking at the positions in noteStartOffsets.
//   processReverb                 right after processDelay, only when reverb_amount x 0.01 >
//                                 0.0001: the type chosen by reverb_type processes the same pair
//                                 in place. Plate, room and hall re-prepare themselves when
//                                 sampleRate differs from their own by more than 1 Hz.
//
// None of them may allocate, lock or throw except the lazy re-prepare. Every design keeps its
// own state, so switching type leaves the others as they were.

#include "BassEngine.h"

#include <algorithm>

namespace
{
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

int choiceIndex (float value) noexcept { return ThudmorDsp::roundToInt (std::clamp (value, 0.0f, 2.0f)); }
} // namespace

void BassEngine::prepareTimeEffects()
{
    dubDelay.prepare (sampleRate);
    slapDelay.prepare (sampleRate);
    diffusionDelay.prepare (sampleRate);
    plateReverb.prepare (sampleRate);
    // The room's reflections belong to the instance: drawn again only for a new seed.
    if (roomDelay.getSeed() != instanceSeed)
        roomDelay.setSeed (instanceSeed);
    roomDelay.prepare (sampleRate);
    hallReverb.prepare (sampleRate);
}

void BassEngine::resetTimeEffectsForAllSoundOff() noexcept
{
    dubDelay.reset();
    slapDelay.reset();
    diffusionDelay.reset();
    plateReverb.reset();
    roomDelay.reset();
}

void BassEngine::processDelay (int numSamples, const BassEngineParameters& parameters, double tempo) noexcept
{
    float* const left = mainLeftBuffer.data();
    float* const right = mainRightBuffer.data();
    if (left == nullptr || right == nullptr || numSamples < 1)
        return;

    const int* const starts = noteStartOffsets.data();
    const int numStarts = static_cast<int> (noteStartOffsets.size());
    const float amount = parameters.delayAmount;
    const float tempoControl = parameters.delayTempo;
    const float feedbackControl = parameters.delayFeedback;

    switch (choiceIndex (parameters.delayType))
    {
        case dub:
            dubDelay.process (left, right, numSamples, amount, tempoControl, feedbackControl, tempo, starts, numStarts);
            break;
        case slap:
            slapDelay.process (left, right, numSamples, amount, tempoControl, feedbackControl);
            break;
        default:
            diffusionDelay.process (left, right, numSamples, amount, tempoControl, feedbackControl, starts, numStarts);
            break;
    }
}

void BassEngine::processReverb (int numSamples, const BassEngineParameters& parameters) noexcept
{
    float* const left = mainLeftBuffer.data();
    float* const right = mainRightBuffer.data();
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
