// Colour stages of a voice. Each function below is called from a fixed place in the engine or the
// voice render and currently passes its signal through or does nothing; a stage is filled in here,
// with its state added to VoiceState in BassEngine.h, without touching the callers.
//
// Filters (one WARM ladder and one EDGE biquad per voice; only the selected one runs):
//   prepareFilters   VoiceState::prepare          take the rate, clear, recompute from the stored
//                                                 cutoff and resonance.
//   clearFilters     note start, voice reset, and the engine's per-block check when the filter
//                    type changes (both filters of both voices): zero every filter state.
//   setFilterResonance  engine, every block, with the clamped resonance and the applied type: the
//                    WARM filter sets its feedback, the EDGE filter recomputes its coefficients.
//   setFilterCutoff  render, every sample, after the filter envelope: the selected filter takes the
//                    envelope-moved cutoff (already clamped to 20..20000 Hz).
//   processFilter    render, every sample, on the driven oscillator signal; returns the filtered
//                    sample. The filter-wet mix is done by the caller on what this returns.
// Saturation:
//   updateSaturationSettings  engine, every block: store saturation_amount and saturation_snarl,
//                    each clamped to 0..1, in the shared settings.
//   applySaturation  render, after the wet mix: the asymmetric tanh curve; identity at 0/0.
// Stereo:
//   prepareWidener / resetWidener  prepare; note start and voice reset: widener ring, write count,
//                    LFO phase, 150 Hz split history and the side high-pass history.
//   applyWidener     render, after punch, only when the width factor or danger width exceeds
//                    0.0001: split at 150 Hz, delay the highs by the swept and danger taps, write
//                    left/right (the caller has set both to the mono signal).
//   addUnisonSide    render, after the widener, only when width > 0.5: run the four unison
//                    oscillators (phases are reset by the voice), high-pass the side at 150 Hz with
//                    the voice's side coefficient, add it to left and subtract it from right.
// In-voice playground stages, each called by render only when its parameter x 0.01 and its
// smoothed amount (passed in already clamped to 0..1) exceed 0.0001, in this order:
//   applySpeak    vowel formant replacement of the highs, following the amplitude envelope.
//   applyKnarz    ring-modulated growl with the level guard.
//   applyShudder  pitch-following tremolo of the upper band.
//   prepareX      VoiceState::prepare; resetX note start and voice reset (resetKnarz receives the
//                 level the decaying Knarz level starts from: the velocity at note start, 0 on
//                 reset).

#include "BassEngine.h"

void BassEngine::VoiceState::prepareFilters (double) noexcept {}

void BassEngine::VoiceState::clearFilters() noexcept {}

void BassEngine::VoiceState::setFilterResonance (float, int) noexcept {}

void BassEngine::VoiceState::setFilterCutoff (float, int) noexcept {}

float BassEngine::VoiceState::processFilter (float x, int) noexcept { return x; }

void BassEngine::updateSaturationSettings (const BassEngineParameters&) noexcept {}

float BassEngine::VoiceState::applySaturation (float s, const Saturation&) const noexcept { return s; }

void BassEngine::VoiceState::prepareWidener (double) noexcept {}

void BassEngine::VoiceState::resetWidener() noexcept {}

void BassEngine::VoiceState::applyWidener (float s, float, float, float& left, float& right) noexcept
{
    left = s;
    right = s;
}

void BassEngine::VoiceState::addUnisonSide (float&, float&, const BassEngineParameters&, const VoiceRenderValues&, float, float) noexcept {}

void BassEngine::VoiceState::prepareSpeak (double) noexcept {}

void BassEngine::VoiceState::resetSpeak() noexcept {}

void BassEngine::VoiceState::applySpeak (float&, float&, const BassEngineParameters&, float, float) noexcept {}

void BassEngine::VoiceState::prepareKnarz (double) noexcept {}

void BassEngine::VoiceState::resetKnarz (float) noexcept {}

void BassEngine::VoiceState::applyKnarz (float&, float&, float) noexcept {}

void BassEngine::VoiceState::prepareShudder (double) noexcept {}

void BassEngine::VoiceState::resetShudder() noexcept {}

void BassEngine::VoiceState::applyShudder (float&, float&, const BassEngineParameters&, float, float, float) noexcept {}
