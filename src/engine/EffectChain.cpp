// The effect chain after the two voices. Each function below is called from a fixed place in
// BassEngine::processBlock or prepare; a stage is filled in here, with its state added to
// BassEngine in BassEngine.h, without touching the callers.
//
//   prepareEffectChain        BassEngine::prepare, after the voices: size every line, design the
//                             filters, clear every effect state (the engine has already set the
//                             rate, the look-ahead length and keyTrackHighpass).
//   setUpEffectsForBlock      once per block before the samples: the Drift rate wander and the
//                             Smear update interval, each only when its parameter is on. The
//                             amount smoothers are the engine's; their targets are set already.
//   processMainPairEffects    every sample while a voice sounds, on the summed main pair:
//                             Drift -> Phantom -> Smear -> Fog, each only when its parameter
//                             x 0.01 exceeds 0.0001, with the smoothed amount given.
//   renderSilentEffectTails   every sample while no voice sounds, on a zero pair: the Drift, Smear
//                             and Fog tails (not Phantom), then both channels replaced by 0 when
//                             each is within 1e-6. Gives 0 for now.
//   notifyEffectsOfNoteStart  every voice start: Fog's note-start time and age envelope.
//   resetEffectsForAllSoundOff  all-sound-off, after the voices are stopped.
//   renderEffectChain         after the sample loop, on the scratch buffers: Wob, noise into the
//                             main pair, the dry tap, delay, reverb, the enhanced sub, the limiter,
//                             keyTrackHighpass, the output conditioner; writes the host channels
//                             and returns the sums of squares. For now the straight path: main
//                             + noise + sub to the outputs, and the same sum to the dry tap.

#include "BassEngine.h"

#include <cstddef>

void BassEngine::prepareEffectChain() {}

void BassEngine::setUpEffectsForBlock (const BassEngineParameters&, int) noexcept {}

void BassEngine::processMainPairEffects (float&, float&, const BassEngineParameters&, const EffectAmounts&) noexcept {}

void BassEngine::renderSilentEffectTails (float& left, float& right, const BassEngineParameters&, const EffectAmounts&) noexcept
{
    left = 0.0f;
    right = 0.0f;
}

void BassEngine::notifyEffectsOfNoteStart() noexcept {}

void BassEngine::resetEffectsForAllSoundOff() noexcept {}

BassEngine::OutputSums BassEngine::renderEffectChain (float* outLeft,
                                                      float* outRight,
                                                      float* dryLeft,
                                                      float* dryRight,
                                                      int numSamples,
                                                      int numChannels,
                                                      const BassEngineParameters&,
                                                      double) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto n = static_cast<size_t> (i);
        mainLeftBuffer[n] += noiseLeftBuffer[n];
        mainRightBuffer[n] += noiseRightBuffer[n];
    }

    float* const left = numChannels > 0 ? outLeft : nullptr;
    float* const right = numChannels > 1 ? outRight : nullptr;
    OutputSums sums;
    for (int i = 0; i < numSamples; ++i)
    {
        const auto n = static_cast<size_t> (i);
        const float l = mainLeftBuffer[n] + subBuffer[n];
        const float r = mainRightBuffer[n] + subBuffer[n];
        if (dryLeft != nullptr)
            dryLeft[i] = l;
        if (dryRight != nullptr)
            dryRight[i] = r;
        if (left != nullptr)
        {
            left[i] = l;
            sums.left += l * l;
        }
        if (right != nullptr)
        {
            right[i] = r;
            sums.right += r * r;
        }
    }

    if (left == nullptr)
        return {};
    if (right == nullptr)
        sums.right = sums.left;
    return sums;
}
