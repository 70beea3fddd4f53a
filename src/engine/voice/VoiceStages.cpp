// Colour stages of a voice. Each function below is called from a fixed place in the engine or the
// voice render and hands its work to the stage's DSP class; the classes' state sits in VoiceState
// (BassEngine.h), so the callers never change when a stage does.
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

#include "voice/Saturation.h"

#include <algorithm>

void BassEngine::VoiceState::prepareFilters (double sampleRate) noexcept
{
    warmFilter.prepare (sampleRate);
    edgeFilter.prepare (sampleRate);
}

void BassEngine::VoiceState::clearFilters() noexcept
{
    warmFilter.clear();
    edgeFilter.clear();
}

void BassEngine::VoiceState::setFilterResonance (float resonance, int filterType) noexcept
{
    if (filterType == 0)
        warmFilter.setResonance (resonance);
    else
        edgeFilter.setResonance (resonance);
}

void BassEngine::VoiceState::setFilterCutoff (float cutoffHz, int filterType) noexcept
{
    if (filterType == 0)
        warmFilter.setCutoff (cutoffHz);
    else
        edgeFilter.setCutoff (cutoffHz);
}

float BassEngine::VoiceState::processFilter (float x, int filterType) noexcept
{
    return filterType == 0 ? warmFilter.processSample (x) : edgeFilter.processSample (x);
}

void BassEngine::updateSaturationSettings (const BassEngineParameters& parameters) noexcept
{
    saturation.amount = std::clamp (parameters.saturationAmount, 0.0f, 1.0f);
    saturation.snarl = std::clamp (parameters.saturationSnarl, 0.0f, 1.0f);
    saturation.curve = ThudmorDsp::Saturation::curve (saturation.amount, saturation.snarl);
}

float BassEngine::VoiceState::applySaturation (float s, const Saturation& settings) const noexcept
{
    return settings.curve.apply (s);
}

void BassEngine::VoiceState::prepareWidener (double sampleRate) noexcept
{
    widener.prepare (sampleRate);
}

void BassEngine::VoiceState::resetWidener() noexcept
{
    widener.reset();
    unisonSide.reset();
}

void BassEngine::VoiceState::applyWidener (float s, float widthFactor, float dangerWidth, float& left, float& right) noexcept
{
    const auto pair = widener.processSample (s, widthFactor, dangerWidth);
    left = pair.left;
    right = pair.right;
}

void BassEngine::VoiceState::addUnisonSide (float& left, float& right, const BassEngineParameters& parameters, const VoiceRenderValues& values, float ampEnvelopeOutput, float frequency) noexcept
{
    const int waveform = static_cast<int> (parameters.oscWaveform);
    const float skew = std::clamp (values.skew, -1.0f, 1.0f);
    const float fold = std::clamp (values.fold, 0.0f, 1.0f);
    if (! (parameters.width == unisonWidth))
    {
        unisonWidth = parameters.width;
        for (int i = 0; i < ThudmorDsp::UnisonSide::numOscillators; ++i)
            unisonRatios[static_cast<size_t> (i)] = ThudmorDsp::UnisonSide::frequencyRatio (parameters.width, i);
    }
    float outputs[ThudmorDsp::UnisonSide::numOscillators];
    for (int i = 0; i < ThudmorDsp::UnisonSide::numOscillators; ++i)
    {
        auto& osc = unisonOscillators[static_cast<size_t> (i)];
        osc.setWaveform (waveform);
        osc.setSkew (skew);
        osc.setFold (fold);
        osc.setFrequency (frequency * unisonRatios[static_cast<size_t> (i)]);
        outputs[i] = osc.process();
    }

    unisonSide.setCoefficient (sideHighpassCoefficient);
    const float side = unisonSide.processSample (values.masterVolume * ampEnvelopeOutput * velocity, parameters.width, outputs);
    left += side;
    right -= side;
}

void BassEngine::VoiceState::prepareSpeak (double sampleRate) noexcept
{
    colourSampleRate = ThudmorDsp::sanitiseSampleRate (sampleRate);
    speak.prepare (colourSampleRate);
}

void BassEngine::VoiceState::resetSpeak() noexcept
{
    speak.reset();
}

void BassEngine::VoiceState::applySpeak (float& left, float& right, const BassEngineParameters& parameters, float amount, float ampEnvelopeOutput) noexcept
{
    speak.process (left, right, amount, parameters.playgroundMouth, ampEnvelopeOutput, colourSampleRate);
}

void BassEngine::VoiceState::prepareKnarz (double sampleRate) noexcept
{
    knarz.prepare (sampleRate);
}

void BassEngine::VoiceState::resetKnarz (float startLevel) noexcept
{
    knarz.reset();
    knarz.setLevel (startLevel);
}

void BassEngine::VoiceState::applyKnarz (float& left, float& right, float amount) noexcept
{
    knarz.process (left, right, amount);
}

void BassEngine::VoiceState::prepareShudder (double sampleRate) noexcept
{
    shudder.prepare (sampleRate);
}

void BassEngine::VoiceState::resetShudder() noexcept
{
    shudder.reset();
}

void BassEngine::VoiceState::applyShudder (float& left, float& right, const BassEngineParameters& parameters, float amount, float ampEnvelopeOutput, float frequency) noexcept
{
    shudder.process (left, right, amount, frequency, ampEnvelopeOutput, parameters.envSustain);
}
