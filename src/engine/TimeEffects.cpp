// Delay and reverb hooks of the effect chain; both are still silent pass-throughs here.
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
// None of them may allocate, lock or throw except the lazy re-prepare.

#include "BassEngine.h"

void BassEngine::prepareTimeEffects() {}

void BassEngine::resetTimeEffectsForAllSoundOff() noexcept {}

void BassEngine::processDelay (int, const BassEngineParameters&, double) noexcept {}

void BassEngine::processReverb (int, const BassEngineParameters&) noexcept {}
