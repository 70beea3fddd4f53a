// One voice slot: oscillator -> drive -> filter -> wet mix -> saturation -> amplitude -> punch ->
// stereo widening -> in-voice playground stages, plus the enveloped stereo noise and the mono sub,
// all under the slot's hand-over fade.

#include "BassEngine.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t leftNoiseSeed = 22222u;
constexpr uint32_t rightNoiseSeed = 0xDEAD5EEDu;
constexpr float unisonStartPhases[4] = { 0.0f, 0.25f, 0.25f, 0.0f };

// Both the setting in percent and its smoothed amount must exceed the threshold. With a setting of
// 0 the stage is off even while the smoothed amount is still 0.3; with a setting of 50 it stays
// off until the smoothed amount passes 0.0001.
bool stageEnabled (float percent, float smoothedAmount) noexcept
{
    return percent * 0.01f > 0.0001f && std::clamp (smoothedAmount, 0.0f, 1.0f) > 0.0001f;
}

// 12 ms in samples, 529.2 at 44100 Hz. The floor of 1 keeps a step derived from it within the full
// gain range.
float fadeLength (double sampleRate) noexcept
{
    return std::max (0.012f * static_cast<float> (sampleRate), 1.0f);
}
} // namespace

BassEngine::VoiceState::VoiceState()
{
    prepare (44100.0);
}

void BassEngine::VoiceState::prepare (double sampleRate)
{
    const double rate = ThudmorDsp::sanitiseSampleRate (sampleRate);

    mainOscillator.prepare (rate);
    subOscillator.prepare (rate);
    for (auto& osc : unisonOscillators)
        osc.prepare (rate);
    noiseLeft.prepare (rate, leftNoiseSeed);
    noiseRight.prepare (rate, rightNoiseSeed);
    ampEnvelope.prepare (rate);
    filterEnvelope.prepare (rate);
    noiseEnvelope.prepare (rate);
    punch.prepare (rate);

    frequencyRamp.reset (rate, 0.0);
    frequencyRamp.setCurrentAndTargetValue (440.0f);
    subRamp.reset (rate, 0.005);
    subRamp.setCurrentAndTargetValue (0.0f);

    prepareFilters (rate);
    prepareWidener (rate);
    prepareSpeak (rate);
    prepareKnarz (rate);
    prepareShudder (rate);

    reset();
}

// The phase table has four entries, so unisonOscillators may not hold more than four.
void BassEngine::VoiceState::resetUnisonPhases() noexcept
{
    for (size_t i = 0; i < unisonOscillators.size(); ++i)
        unisonOscillators[i].setPhase (unisonStartPhases[i]);
}

// Frees the slot: note -1, inactive, envelopes idle, full fade gain. renderSample calls this when
// a note ends, so nothing added here may allocate or block.
void BassEngine::VoiceState::reset() noexcept
{
    note = -1;
    active = false;
    clearFilters();
    ampEnvelope.reset();
    filterEnvelope.reset();
    noiseEnvelope.reset();
    resetWidener();
    punch.reset();
    resetSpeak();
    resetKnarz (0.0f);
    resetShudder();
    subRamp.setCurrentAndTargetValue (0.0f);
    fadeGain = 1.0f;
    fadeStep = 0.0f;
    fadingOut = false;
    resetUnisonPhases();
}

void BassEngine::VoiceState::setWaveforms (int mainWaveform) noexcept
{
    mainOscillator.setWaveform (mainWaveform);
    subOscillator.setWaveform (ThudmorDsp::SubOscillator::sine);
}

void BassEngine::VoiceState::configureEnvelopes (const BassEngineParameters& p) noexcept
{
    ampEnvelope.configure (p.envAttack, p.envDecay, p.envSustain, p.envRelease, p.envDecaySlope);
    filterEnvelope.configure (p.filterAttack, p.filterDecay, p.filterSustain, p.filterRelease, p.filterDecaySlope);
    // At the top of its range the noise holds for as long as the note sounds.
    noiseEnvelope.configure (0.001f, p.noiseDecay, p.noiseDecay >= 1.995f ? 1.0f : 0.0f, 0.005f, 0.0f);
}

void BassEngine::VoiceState::start (int newNote,
                                    float newVelocity,
                                    float noteFrequency,
                                    const BassEngineParameters& parameters,
                                    double sampleRate,
                                    float glideFromHz,
                                    bool glide,
                                    bool fadeIn,
                                    float sideHighpass) noexcept
{
    note = newNote;
    velocity = newVelocity;
    active = true;
    sideHighpassCoefficient = sideHighpass;

    // Without a previous pitch, with glide switched off, or with a glide time under 1 ms, the
    // pitch jumps straight to the note.
    if (glideFromHz <= 0.0f || ! glide || parameters.glide < 0.001f)
    {
        frequencyRamp.setCurrentAndTargetValue (noteFrequency);
    }
    else
    {
        // The order matters: the length first, then the starting pitch, then the target, since
        // setting the current value also overwrites the target.
        frequencyRamp.reset (sampleRate, static_cast<double> (parameters.glide));
        frequencyRamp.setCurrentAndTargetValue (glideFromHz);
        frequencyRamp.setTargetValue (noteFrequency);
    }

    // Only punch and knarz take the clamped level; the velocity field keeps the value as passed,
    // and renderSample scales the oscillator, noise and sub with it.
    const float startLevel = std::clamp (newVelocity, 0.0f, 1.0f);
    clearFilters();
    resetWidener();
    punch.start (startLevel);
    resetSpeak();
    resetKnarz (startLevel);
    resetShudder();

    mainOscillator.setFrequency (frequencyRamp.getCurrentValue());
    subOscillator.setFrequency (frequencyRamp.getCurrentValue() * subOctaveRatio (parameters.subOctave));
    mainOscillator.setPhase (0.0f);
    subOscillator.setPhase (0.0f);
    resetUnisonPhases();
    // Only the target is set, so a slot fresh from reset raises its sub from 0 over 5 ms, while
    // one taken over in mid-note carries on from where its ramp stands.
    subRamp.setTargetValue (1.0f);

    configureEnvelopes (parameters);
    ampEnvelope.start();
    filterEnvelope.start();
    noiseEnvelope.start();

    if (fadeIn)
    {
        fadeGain = 0.0f;
        // At 44100 Hz this is about 0.0019 per sample.
        fadeStep = 1.0f / fadeLength (sampleRate);
    }
    else
    {
        fadeGain = 1.0f;
        fadeStep = 0.0f;
    }
    // A slot may be taken over during its fade-out; if the flag stayed set, renderSample would
    // reset the new note as soon as the gain was 0.
    fadingOut = false;
}

float BassEngine::VoiceState::subOctaveRatio (float subOctave) noexcept
{
    if (! (subOctave == subOctaveSetting))
    {
        subOctaveSetting = subOctave;
        subRatio = std::exp2 (std::round (subOctave));
    }
    return subRatio;
}

// The step is scaled by the present gain, so the fade takes about 12 ms from wherever it starts,
// even halfway through a fade-in. renderSample resets the slot once the gain has reached 0.
void BassEngine::VoiceState::startFadeOut (double sampleRate) noexcept
{
    fadeStep = -fadeGain / fadeLength (sampleRate);
    fadingOut = true;
}

// The noise envelope needs no release, because the noise is also multiplied by the amplitude
// envelope and falls with it.
void BassEngine::VoiceState::releaseEnvelopes() noexcept
{
    ampEnvelope.release();
    filterEnvelope.release();
}

// Swaps any hand-over fade for the envelopes' 5 ms release. Clearing active also removes the sub's
// floor in renderSample, so the sub falls with the amplitude envelope; the slot resets itself
// there once that envelope is inactive.
void BassEngine::VoiceState::stopFast() noexcept
{
    active = false;
    fadeGain = 1.0f;
    fadeStep = 0.0f;
    fadingOut = false;
    ampEnvelope.releaseFast();
    filterEnvelope.releaseFast();
}

// One sample in two forms. The direct form runs the playground stages on the spot. The deferring
// form stores their inputs at deferredIndex for flushStages to run later in one go; it needs
// prepareDeferredStages with a capacity above the index, beginDeferredStages before the first
// sample, and rising indices.
template <bool deferring>
BassEngine::VoiceRenderOutput BassEngine::VoiceState::renderSample (const BassEngineParameters& parameters,
                                                                    const VoiceRenderValues& values,
                                                                    int filterType,
                                                                    const Saturation& saturationSettings,
                                                                    int deferredIndex) noexcept
{
    const auto index = static_cast<size_t> (deferredIndex);
    if (fadingOut && fadeGain <= 0.0f)
    {
        if constexpr (deferring)
        {
            // Samples queued before this one still need the stages' present state, which the reset
            // below wipes, so they are run first.
            flushStages (deferredIndex);
            holdStages (index);
        }
        reset();
        return {};
    }

    const float ampEnv = ampEnvelope.process();
    if (! ampEnvelope.isActive())
    {
        if constexpr (deferring)
        {
            flushStages (deferredIndex);
            holdStages (index);
        }
        // A slot that is already reset has note -1, so an idle slot does not repeat the whole
        // reset on every sample.
        if (note >= 0)
            reset();
        return {};
    }

    // The gain is read before it moves, so a fade-in's first sample has gain 0 and a fade-out's
    // first sample still has the old gain.
    const float fade = std::clamp (fadeGain, 0.0f, 1.0f);
    if (fadeStep != 0.0f)
    {
        fadeGain = std::clamp (fadeGain + fadeStep, 0.0f, 1.0f);
        // A finished fade-in stops stepping; a finished fade-out is left to the check at the top
        // of the next call.
        if (! fadingOut && fadeGain >= 1.0f)
            fadeStep = 0.0f;
    }

    const float filterEnv = filterEnvelope.process();

    const float frequency = frequencyRamp.getNextValue();
    mainOscillator.setFrequency (frequency);
    subOscillator.setFrequency (frequency * subOctaveRatio (parameters.subOctave));

    // The envelope sits still through sustain and silence: no need to raise 2 to the same power.
    const float envelopeOctaves = 4.0f * filterEnv * parameters.filterEnvAmount;
    if (! (envelopeOctaves == cutoffOctaves))
    {
        cutoffOctaves = envelopeOctaves;
        cutoffFactor = ThudmorDsp::FastMath::exp2Moderate (envelopeOctaves);
    }
    // With the envelope at 1 and an amount of 0.5 the shift is 2 octaves, a factor of about 4, so
    // a 500 Hz setting opens to about 2000 Hz.
    const float cutoff = std::clamp (parameters.filterCutoff * cutoffFactor, 20.0f, 20000.0f);
    setFilterCutoff (cutoff, filterType);

    const float noiseEnv = noiseEnvelope.process();

    // The drive curve only moves while the oscillator level is being smoothed.
    const float level = values.oscLevel;
    if (! (level == driveLevel))
    {
        driveLevel = level;
        // Level 1 gives a drive of about 8 and a compensation near 0.35; level 0.5 gives about
        // 2.24 and 0.67. The square root undoes just part of the gain, so more drive still comes
        // out louder before saturation.
        drive = level < 0.0f ? 1.0f : 1.0f + 7.0f * ThudmorDsp::FastMath::pow (std::min (level, 1.0f), 2.5f);
        driveCompensation = 1.0f / std::sqrt (drive);
    }
    const float compensation = driveCompensation;

    // The width settings hold for a block, and so does what follows from them.
    if (! (parameters.width == widthSetting && parameters.dangerWidth == dangerWidthSetting))
    {
        widthSetting = parameters.width;
        dangerWidthSetting = parameters.dangerWidth;
        widthFactor = ThudmorDsp::Widener::widthFactor (parameters.width);
        dangerWidth = std::clamp (parameters.dangerWidth, 0.0f, 1.0f);
        widenerActive = ThudmorDsp::Widener::isActive (widthFactor, dangerWidth);
    }
    const float wf = widthFactor;

    mainOscillator.setSkew (std::clamp (values.skew, -1.0f, 1.0f));
    mainOscillator.setFold (std::clamp (values.fold, 0.0f, 1.0f));
    const float osc = mainOscillator.process();

    const float m = values.masterVolume;
    const float v = velocity;
    const float x = drive * osc * v;
    const float y = processFilter (x, filterType);

    // The two weights add up to 1: a wet setting of 0.5 leaves 0.25 of the dry signal and takes
    // 0.75 of the filtered one.
    const float dry = (1.0f - values.filterWet) * (1.0f - values.filterWet);
    float s = compensation * ((1.0f - dry) * y + dry * x);
    s = applySaturation (s, saturationSettings);
    // The envelope comes after the saturation, so a decaying note does not change how hard the
    // saturator is driven.
    s = ampEnv * s * m;
    s = punch.process (s, values.punch);

    float left = s;
    float right = s;
    if (widenerActive)
        applyWidener (s, wf, dangerWidth, left, right);
    if (parameters.width > 0.5f)
        addUnisonSide (left, right, parameters, values, ampEnv, frequency);

    if constexpr (deferring)
    {
        deferredLeft[index] = left;
        deferredRight[index] = right;
        // An amount of 0 marks the stage as off for this sample; an enabled stage stores more than
        // 0.0001, so the two cannot be confused.
        deferredSpeak[index] = stageEnabled (parameters.playgroundSpeak, values.speak) ? std::clamp (values.speak, 0.0f, 1.0f) : 0.0f;
        deferredKnarz[index] = stageEnabled (parameters.playgroundKnarz, values.knarz) ? std::clamp (values.knarz, 0.0f, 1.0f) : 0.0f;
        deferredShudder[index] = stageEnabled (parameters.playgroundShudder, values.shudder) ? std::clamp (values.shudder, 0.0f, 1.0f) : 0.0f;
        deferredAmpEnvelope[index] = ampEnv;
        deferredFrequency[index] = frequency;
        // Stored rather than applied, because the fade belongs after the stages.
        deferredFade[index] = fade;
        deferredRendered = true;
    }
    else
    {
        if (stageEnabled (parameters.playgroundSpeak, values.speak))
            applySpeak (left, right, parameters, std::clamp (values.speak, 0.0f, 1.0f), ampEnv);
        if (stageEnabled (parameters.playgroundKnarz, values.knarz))
            applyKnarz (left, right, std::clamp (values.knarz, 0.0f, 1.0f));
        if (stageEnabled (parameters.playgroundShudder, values.shudder))
            applyShudder (left, right, parameters, std::clamp (values.shudder, 0.0f, 1.0f), ampEnv, frequency);
    }

    const float noiseGain = m * ampEnv * noiseEnv * values.noiseLevel * v;
    const float nL = noiseGain * noiseLeft.process();
    // Blends from the left noise to an independent right one: a width factor of 0 makes both
    // channels equal, 1 makes them separate. Both generators advance either way.
    const float nR = nL + wf * (noiseGain * noiseRight.process() - nL);

    // While the slot is active the sub does not sink below this floor: a sustain of 0.8 with a
    // body of 0.5 holds it at 0.4 or more, even when the amplitude envelope is lower.
    const float subFloor = active ? parameters.envSustain * std::clamp (parameters.subBody, 0.0f, 1.0f) : 0.0f;
    const float subEnv = std::max (ampEnv, subFloor);
    const float subRise = subRamp.getNextValue();
    const float sub = fade * m * subEnv * subOscillator.process() * 2.0f * values.subVolume * subRise * v;

    // The main pair is left at 0 because it waits in the deferred buffers. Noise and sub bypass
    // the playground stages, so they are returned finished, with their fade applied.
    if constexpr (deferring)
        return { 0.0f, 0.0f, nL * fade, nR * fade, sub };
    return { left * fade, right * fade, nL * fade, nR * fade, sub };
}

BassEngine::VoiceRenderOutput BassEngine::VoiceState::render (const BassEngineParameters& parameters,
                                                              const VoiceRenderValues& values,
                                                              double,
                                                              int filterType,
                                                              const Saturation& saturationSettings) noexcept
{
    // The direct form does not use the index, so 0 is just a placeholder.
    return renderSample<false> (parameters, values, filterType, saturationSettings, 0);
}

BassEngine::VoiceRenderOutput BassEngine::VoiceState::renderDeferringStages (const BassEngineParameters& parameters,
                                                                             const VoiceRenderValues& values,
                                                                             int filterType,
                                                                             const Saturation& saturationSettings,
                                                                             int index) noexcept
{
    return renderSample<true> (parameters, values, filterType, saturationSettings, index);
}

// Sizes the buffers and may allocate, so call it outside rendering. Each index later given to
// renderDeferringStages must be below the capacity.
void BassEngine::VoiceState::prepareDeferredStages (int capacity)
{
    for (auto* values : { &deferredLeft, &deferredRight, &deferredSpeak, &deferredKnarz, &deferredShudder, &deferredAmpEnvelope, &deferredFrequency, &deferredFade })
        values->assign (static_cast<size_t> (std::max (capacity, 1)), 0.0f);
    deferredFrom = 0;
}

// Starts a new run at index 0 and copies the two settings flushStages needs, which then hold for
// the whole run. Samples still queued from the previous run would be lost, so flush them first.
void BassEngine::VoiceState::beginDeferredStages (const BassEngineParameters& parameters) noexcept
{
    deferredFrom = 0;
    deferredRendered = false;
    deferredMouth = parameters.playgroundMouth;
    deferredSustain = parameters.envSustain;
}

// Runs the stages over the queued samples from deferredFrom up to, but not including, `to`. After
// a flush to 40, a flush to 64 handles the remaining 24, and a second flush to 64 does nothing.
void BassEngine::VoiceState::flushStages (int to) noexcept
{
    const int from = deferredFrom;
    const int n = to - from;
    if (n <= 0)
        return;
    // Moved on before the early return, so a stretch of held samples is passed over and not picked
    // up by the next flush.
    deferredFrom = to;
    // Held samples alone move no stage and are already the zeros they stand for.
    if (! deferredRendered)
        return;
    deferredRendered = false;
    const auto start = static_cast<size_t> (from);
    float* const left = deferredLeft.data() + start;
    float* const right = deferredRight.data() + start;
    // Each stage's state is its own, so each may take the whole run before the next.
    speak.processRun (left, right, deferredSpeak.data() + start, deferredAmpEnvelope.data() + start, n, deferredMouth, colourSampleRate);
    // Speak, knarz, shudder is the order of the direct form too; both must change together or the
    // two forms will sound different.
    knarz.processRun (left, right, deferredKnarz.data() + start, n);
    shudder.processRun (left, right, deferredShudder.data() + start, deferredFrequency.data() + start, deferredAmpEnvelope.data() + start, n, deferredSustain);
    // The fade comes last, as in the direct form, so the stages work on the unfaded signal.
    const float* const fade = deferredFade.data() + start;
    for (int i = 0; i < n; ++i)
    {
        left[i] *= fade[i];
        right[i] *= fade[i];
    }
}
