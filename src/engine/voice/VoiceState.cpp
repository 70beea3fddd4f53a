/*
 * Renders one voice: envelopes, glide, oscillators, filter, saturation, punch, stereo and colour
 * stages, noise, sub and fades. render() takes a sample through the whole chain at once.
 * renderDeferringStages() moves the envelopes, ramps, noise and sub, but stores the inputs of the
 * main chain in arrays; flushStages() later runs that chain stage by stage over many samples and
 * leaves the main pair in deferredLeft and deferredRight. That path needs prepareDeferredStages()
 * once for the capacity, beginDeferredStages() at each block, rising sample indices, and a flush
 * before the block ends or a note start changes the velocity. Silent samples are tracked by
 * heldFrom and skip the chain. Both paths must compute the same sound, so a change in
 * renderSample() usually needs its twin in runMainChain().
 */
#include "voice/VoiceState.h"

#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
// The seeds differ so that the two noise channels do; renderNoiseAndSub() gets its stereo width
// from that difference.
constexpr uint32_t leftNoiseSeed = 22222u;
constexpr uint32_t rightNoiseSeed = 0xDEAD5EEDu;

// Speak, Knarz and Shudder run only when both their parameter and their smoothed amount are on.
bool stageEnabled (float percent, float smoothedAmount) noexcept
{
    // The parameter is a percentage, hence the 0.01. Because it is tested as well as the smoothed
    // amount, a stage stops as soon as its parameter goes to zero, even while the amount is still
    // gliding down.
    return percent * 0.01f > stageOnThreshold && std::clamp (smoothedAmount, 0.0f, 1.0f) > stageOnThreshold;
}

float fadeLength (double sampleRate) noexcept
{
    // 12 ms in samples, about 529 at 44100 Hz. The floor of one sample keeps the fade steps, which
    // divide by this, finite.
    return std::max (0.012f * static_cast<float> (sampleRate), 1.0f);
}
} // namespace

void VoiceState::Saturation::update (const BassEngineParameters& parameters) noexcept
{
    amount = std::clamp (parameters.saturationAmount, 0.0f, 1.0f);
    snarl = std::clamp (parameters.saturationSnarl, 0.0f, 1.0f);
    // The curve is worked out here from the clamped settings, so the render has only to apply it
    // to each sample.
    curve = ThudmorDsp::Saturation::curve (amount, snarl);
}

VoiceState::VoiceState()
{
    // Gives each stage a usable rate before the real one is known. The deferred arrays are sized
    // separately, in prepareDeferredStages().
    prepare (44100.0);
}

void VoiceState::prepare (double newSampleRate)
{
    // The sanitised rate is what each stage below receives, and start(), the fades and Speak use
    // the stored copy later.
    sampleRate = sanitiseSampleRate (newSampleRate);
    const double rate = sampleRate;

    mainOscillator.prepare (rate);
    subOscillator.prepare (rate);
    unisonSide.prepare (rate);
    noiseLeft.prepare (rate, leftNoiseSeed);
    noiseRight.prepare (rate, rightNoiseSeed);
    ampEnvelope.prepare (rate);
    filterEnvelope.prepare (rate);
    noiseEnvelope.prepare (rate);
    punch.prepare (rate);

    // The ramp has no length here, so the pitch jumps until start() gives it a glide time.
    frequencyRamp.reset (rate, 0.0);
    frequencyRamp.setCurrentAndTargetValue (440.0f);
    subRamp.reset (rate, 0.005);
    subRamp.setCurrentAndTargetValue (0.0f);

    warmFilter.prepare (rate);
    edgeFilter.prepare (rate);
    widener.prepare (rate);
    speak.prepare (rate);
    knarz.prepare (rate);
    shudder.prepare (rate);

    // Comes last, so that the freshly prepared stages end up in the state of a free slot.
    reset();
}

void VoiceState::resetUnisonPhases() noexcept
{
    unisonSide.resetPhases();
}

// Knarz's level decays from `knarzStartLevel`: the velocity at a note start, 0 on reset.
void VoiceState::resetStages (float knarzStartLevel) noexcept
{
    speak.reset();
    knarz.reset();
    knarz.setLevel (knarzStartLevel);
    shudder.reset();
}

// Out of line: inlined where a slot frees itself, it would cost the per-sample render registers.
__attribute__ ((noinline)) void VoiceState::reset() noexcept
{
    // -1 marks a free slot. renderSample() looks at it to avoid resetting a silent voice again on
    // each sample.
    note = -1;
    active = false;
    clearFilters();
    ampEnvelope.reset();
    filterEnvelope.reset();
    noiseEnvelope.reset();
    widener.reset();
    unisonSide.reset();
    punch.reset();
    resetStages (0.0f);
    // The next start() only sets a target for this ramp, so it has to be left at 0 here for the
    // sub to rise from silence.
    subRamp.setCurrentAndTargetValue (0.0f);
    // A gain of 1 with a step of 0 is the resting state of the fade, in which advanceFade()
    // changes nothing.
    fadeGain = 1.0f;
    fadeStep = 0.0f;
    fadingOut = false;
    resetUnisonPhases();
}

void VoiceState::setWaveforms (int mainWaveform) noexcept
{
    mainOscillator.setWaveform (mainWaveform);
    // The sub stays a sine whatever the main oscillator plays.
    subOscillator.setWaveform (SubOscillator::sine);
}

void VoiceState::configureEnvelopes (const BassEngineParameters& p) noexcept
{
    ampEnvelope.configure (p.envAttack, p.envDecay, p.envSustain, p.envRelease, p.envDecaySlope);
    filterEnvelope.configure (p.filterAttack, p.filterDecay, p.filterSustain, p.filterRelease, p.filterDecaySlope);
    // At the top of its range the noise holds for as long as the note sounds.
    noiseEnvelope.configure (0.001f, p.noiseDecay, p.noiseDecay >= 1.995f ? 1.0f : 0.0f, 0.005f, 0.0f);
}

// Clears both filters, so the one that is not selected holds no old signal when the type changes.
void VoiceState::clearFilters() noexcept
{
    warmFilter.clear();
    edgeFilter.clear();
}

// Type 0 means the warm filter and any other value the edge filter. The one not selected keeps its
// old resonance, so this has to be called again after a change of type.
void VoiceState::setFilterResonance (float resonance, int filterType) noexcept
{
    if (filterType == 0)
        warmFilter.setResonance (resonance);
    else
        edgeFilter.setResonance (resonance);
}

void VoiceState::setNoisePole (float pole) noexcept
{
    noiseLeft.setCoefficient (pole);
    noiseRight.setCoefficient (pole);
}

// Takes over the slot whatever it was doing. In the deferring path the pending samples must be
// flushed first, because runMainChain() reads the velocity and side coefficient that are
// overwritten here.
void VoiceState::start (int newNote,
                        float newVelocity,
                        float noteFrequency,
                        const BassEngineParameters& parameters,
                        float glideFromHz,
                        bool glide,
                        bool fadeIn,
                        float sideHighpass) noexcept
{
    note = newNote;
    velocity = newVelocity;
    active = true;
    sideHighpassCoefficient = sideHighpass;

    // The pitch jumps when there is no earlier pitch to come from, when glide is off, or when the
    // glide time is below 0.001.
    if (glideFromHz <= 0.0f || ! glide || parameters.glide < 0.001f)
    {
        frequencyRamp.setCurrentAndTargetValue (noteFrequency);
    }
    else
    {
        frequencyRamp.reset (sampleRate, static_cast<double> (parameters.glide));
        // The target has to be set last: setting the current and target values together would
        // cancel a glide already under way.
        frequencyRamp.setCurrentAndTargetValue (glideFromHz);
        frequencyRamp.setTargetValue (noteFrequency);
    }

    // Punch and Knarz start from the clamped velocity, while the gain in the render uses the
    // velocity as it was given.
    const float startLevel = std::clamp (newVelocity, 0.0f, 1.0f);
    clearFilters();
    widener.reset();
    unisonSide.reset();
    punch.start (startLevel);
    resetStages (startLevel);

    // The oscillators take the ramp's current value, which in a glide is the pitch it comes from
    // and not the new note's.
    mainOscillator.setFrequency (frequencyRamp.getCurrentValue());
    subOscillator.setFrequency (frequencyRamp.getCurrentValue() * subOctaveRatio (parameters.subOctave));
    // Fixed phases give each note the same beginning, with main and sub lined up.
    mainOscillator.setPhase (0.0f);
    subOscillator.setPhase (0.0f);
    resetUnisonPhases();
    // Only the target is set. After a reset the sub rises from 0, but a voice restarted while
    // sounding goes on from the gain it had, without a dip.
    subRamp.setTargetValue (1.0f);

    configureEnvelopes (parameters);
    ampEnvelope.start();
    filterEnvelope.start();
    noiseEnvelope.start();

    if (fadeIn)
    {
        fadeGain = 0.0f;
        // At 44100 Hz the step is about 0.0019, so the gain reaches 1 after some 530 samples.
        fadeStep = 1.0f / fadeLength (sampleRate);
    }
    else
    {
        fadeGain = 1.0f;
        fadeStep = 0.0f;
    }
    // Without this, a slot taken over in the middle of a fade-out would still count as fading, and
    // would be freed when its gain is 0.
    fadingOut = false;
}

// Rounds to whole octaves and keeps the result, as the setting seldom changes between samples:
// -1.4 rounds to -1 and gives the ratio 0.5.
float VoiceState::subOctaveRatio (float subOctave) noexcept
{
    if (! (subOctave == subOctaveSetting))
    {
        subOctaveSetting = subOctave;
        subRatio = std::exp2 (std::round (subOctave));
    }
    return subRatio;
}

// The voice goes on sounding through its release. The noise envelope needs no release of its own
// because the noise is also multiplied by the amplitude envelope. Clearing active drops the floor
// that holds the sub up.
void VoiceState::release() noexcept
{
    active = false;
    ampEnvelope.release();
    filterEnvelope.release();
}

void VoiceState::startFadeOut() noexcept
{
    active = false;
    // The step is scaled by the present gain, so a fade-out takes the full 12 ms from wherever it
    // starts: from 0.5 each step is half as large as from 1. At gain 0 the step is zero, but
    // renderSample() then frees the slot at once.
    fadeStep = -fadeGain / fadeLength (sampleRate);
    fadingOut = true;
}

// Cancels a running fade and leaves the ending to the fast release of the envelopes.
void VoiceState::stopFast() noexcept
{
    active = false;
    fadeGain = 1.0f;
    fadeStep = 0.0f;
    fadingOut = false;
    ampEnvelope.releaseFast();
    filterEnvelope.releaseFast();
}

// Handles a sample that makes no sound. When deferring, the first one flushes the pending samples
// before the reset, which would otherwise wipe the filter and stage states they still need, and
// then marks where the silence starts. Later silent samples find heldFrom set and skip the flush.
template <bool deferring>
void VoiceState::finishSilent (int index, bool freeSlot) noexcept
{
    if constexpr (deferring)
    {
        if (heldFrom < 0)
        {
            flushStages (index);
            heldFrom = index;
        }
    }
    if (freeSlot)
        reset();
}

// The gain of this sample; the fade moves on for the next.
float VoiceState::advanceFade() noexcept
{
    const float fade = std::clamp (fadeGain, 0.0f, 1.0f);
    if (fadeStep != 0.0f)
    {
        fadeGain = std::clamp (fadeGain + fadeStep, 0.0f, 1.0f);
        // A finished fade-in stops its step here. A fade-out keeps its step, and renderSample()
        // ends the voice once the gain is at 0.
        if (! fadingOut && fadeGain >= 1.0f)
            fadeStep = 0.0f;
    }
    return fade;
}

__attribute__ ((always_inline)) inline float VoiceState::filterCutoff (float filterEnv, const BassEngineParameters& parameters) noexcept
{
    // The envelope sits still through sustain and silence: no need to raise 2 to the same power.
    const float envelopeOctaves = 4.0f * filterEnv * parameters.filterEnvAmount;
    if (! (envelopeOctaves == cutoffOctaves))
    {
        cutoffOctaves = envelopeOctaves;
        // Only the envelope's factor is kept, not the finished cutoff, so a move of the cutoff
        // control is still heard while the envelope rests.
        cutoffFactor = FastMath::exp2Moderate (envelopeOctaves);
    }
    return std::clamp (parameters.filterCutoff * cutoffFactor, 20.0f, 20000.0f);
}

void VoiceState::followFilterEnvelope (float filterEnv, const BassEngineParameters& parameters, int filterType) noexcept
{
    const float cutoff = filterCutoff (filterEnv, parameters);
    if (filterType == 0)
        warmFilter.setCutoff (cutoff);
    else
        edgeFilter.setCutoff (cutoff);
}

VoiceState::DriveGains VoiceState::driveGains (float level) noexcept
{
    DriveGains gains;
    // The drive runs from 1 to 8: level 0.5 gives 1 + 7 x 0.177, about 2.24, and a compensation of
    // about 0.67. A negative level returns 1 before the power is taken, and levels above 1 count
    // as 1.
    gains.drive = level < 0.0f ? 1.0f : 1.0f + 7.0f * FastMath::pow (std::min (level, 1.0f), 2.5f);
    gains.compensation = 1.0f / std::sqrt (gains.drive);
    return gains;
}

// The same curve as the single version, which also finishes the last n % 4 levels, so the two must
// be changed together. The arrays must hold n values each.
void VoiceState::driveGains (const float* levels, float* drives, float* compensations, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        // Each step over the four lanes in turn, so that they go side by side.
        float powers[4];
        const float exponents[4] = { 2.5f, 2.5f, 2.5f, 2.5f };
        for (int k = 0; k < 4; ++k)
            powers[k] = std::min (levels[i + k], 1.0f);
        FastMath::pow4 (powers, exponents);
        // A negative level has gone through pow4 as well; this test throws that power away and
        // uses a drive of 1.
        for (int k = 0; k < 4; ++k)
            drives[i + k] = levels[i + k] < 0.0f ? 1.0f : 1.0f + 7.0f * powers[k];
        for (int k = 0; k < 4; ++k)
            compensations[i + k] = 1.0f / std::sqrt (drives[i + k]);
    }
    for (; i < n; ++i)
    {
        const auto gains = driveGains (levels[i]);
        drives[i] = gains.drive;
        compensations[i] = gains.compensation;
    }
}

// The width settings hold for a block, and so does what follows from them.
void VoiceState::followWidth (const BassEngineParameters& parameters) noexcept
{
    // Both settings are compared together because widenerActive depends on both. The negated form
    // recomputes whenever either comparison fails, including on a NaN.
    if (! (parameters.width == widthSetting && parameters.dangerWidth == dangerWidthSetting))
    {
        widthSetting = parameters.width;
        dangerWidthSetting = parameters.dangerWidth;
        widthFactor = Widener::widthFactor (parameters.width);
        dangerWidth = std::clamp (parameters.dangerWidth, 0.0f, 1.0f);
        widenerActive = Widener::isActive (widthFactor, dangerWidth);
    }
}

// Speak, Knarz and Shudder, in this order, each with its amount clamped to 0..1. Called out of
// line it costs the per-sample render a call and its spills.
__attribute__ ((always_inline)) inline void VoiceState::runStages (float& left, float& right, const BassEngineParameters& parameters, const VoiceRenderValues& values, float ampEnv, float frequency) noexcept
{
    if (stageEnabled (parameters.playgroundSpeak, values.speak))
        speak.process (left, right, std::clamp (values.speak, 0.0f, 1.0f), parameters.playgroundMouth, ampEnv, sampleRate);
    if (stageEnabled (parameters.playgroundKnarz, values.knarz))
        knarz.process (left, right, std::clamp (values.knarz, 0.0f, 1.0f));
    if (stageEnabled (parameters.playgroundShudder, values.shudder))
        shudder.process (left, right, std::clamp (values.shudder, 0.0f, 1.0f), frequency, ampEnv, parameters.envSustain);
}

// Stores what the main chain will need for this sample. The index must lie within the prepared
// capacity and go up from call to call, because the stages later read the arrays in order.
__attribute__ ((always_inline)) inline void VoiceState::deferSample (const VoiceRenderValues& values, const Saturation& saturationSettings, int filterType, float ampEnv, float frequency, float cutoff, float fade, int deferredIndex) noexcept
{
    // Held samples before this one are written as what they hold (a start after a flush leaves
    // none, but holdStages promises it for any order of calls); the oscillator and filters do
    // not move over them.
    if (heldFrom >= 0)
    {
        // The samples before the silence run first, so that the filters see them in time order.
        // With silence from 10 and this sample at 20, 10 to 19 become zeros and the chain goes on
        // at 20.
        runMainChain (heldFrom);
        writeHeld (heldFrom, deferredIndex);
        heldFrom = -1;
        mainFrom = deferredIndex;
    }
    // Both hold for the block, and a flush ends every block.
    deferredSaturation = &saturationSettings;
    deferredFilterType = filterType;
    const auto index = static_cast<size_t> (deferredIndex);
    // Clamped as in the direct path, so that processRun() gets the same values as the
    // single-sample setters.
    deferredSkew[index] = std::clamp (values.skew, -1.0f, 1.0f);
    deferredFold[index] = std::clamp (values.fold, 0.0f, 1.0f);
    deferredDrive[index] = values.drive;
    deferredCutoff[index] = cutoff;
    deferredWet[index] = values.filterWet;
    deferredCompensation[index] = values.driveCompensation;
    deferredMaster[index] = values.masterVolume;
    deferredPunch[index] = values.punchShape;
    // A stage passes over an amount at or below the threshold, as stageEnabled does; one off
    // for the block reads none.
    if (deferredSpeakOn)
        deferredSpeak[index] = std::clamp (values.speak, 0.0f, 1.0f);
    if (deferredKnarzOn)
        deferredKnarz[index] = std::clamp (values.knarz, 0.0f, 1.0f);
    if (deferredShudderOn)
        deferredShudder[index] = std::clamp (values.shudder, 0.0f, 1.0f);
    deferredAmpEnvelope[index] = ampEnv;
    deferredFrequency[index] = frequency;
    deferredFade[index] = fade;
    deferredRendered = true;
}

// Each stage's state is its own (and the velocity, width and side coefficient hold between
// flushes, which every note start makes), so each takes a chunk before the next.
void VoiceState::runMainChain (int to) noexcept
{
    // Keeps the four work buffers small enough for the stack, whatever the length of the block.
    constexpr int chunk = 64;
    float osc[chunk], x[chunk], y[chunk], level[chunk];
    const float v = velocity;
    for (int from = mainFrom; from < to; from += chunk)
    {
        const int n = std::min (chunk, to - from);
        const auto at = static_cast<size_t> (from);
        const float* const frequency = deferredFrequency.data() + at;
        const float* const skew = deferredSkew.data() + at;
        const float* const fold = deferredFold.data() + at;
        const float* const drive = deferredDrive.data() + at;
        const float* const cutoff = deferredCutoff.data() + at;
        const float* const wet = deferredWet.data() + at;
        const float* const compensation = deferredCompensation.data() + at;
        const float* const master = deferredMaster.data() + at;
        const float* const ampEnv = deferredAmpEnvelope.data() + at;
        const Punch::Shape* const* const punchShape = deferredPunch.data() + at;
        float* const left = deferredLeft.data() + at;
        float* const right = deferredRight.data() + at;

        mainOscillator.processRun (frequency, skew, fold, osc, n);
        for (int i = 0; i < n; ++i)
            x[i] = drive[i] * osc[i] * v;
        if (deferredFilterType == 0)
            warmFilter.processRun (x, cutoff, y, n);
        else
            edgeFilter.processRun (x, cutoff, y, n);
        const auto& curve = deferredSaturation->curve;
        for (int i = 0; i < n; ++i)
        {
            // The filtered share rises quickly: a wet of 0.5 leaves 0.25 dry and 0.75 filtered, 0
            // is fully dry and 1 fully filtered. renderSample() has the same formula.
            const float dry = (1.0f - wet[i]) * (1.0f - wet[i]);
            float s = compensation[i] * ((1.0f - dry) * y[i] + dry * x[i]);
            s = curve.apply (s);
            left[i] = ampEnv[i] * s * master[i];
        }
        punch.processRun (left, punchShape, n);
        // The signal is mono up to here, so the right channel is filled even when neither the
        // widener nor the unison runs.
        std::copy (left, left + n, right);
        if (widenerActive)
            widener.processRun (left, left, right, n, widthFactor, dangerWidth);
        if (deferredWidth > 0.5f)
        {
            for (int i = 0; i < n; ++i)
                level[i] = master[i] * ampEnv[i] * v;
            unisonSide.setCoefficient (sideHighpassCoefficient);
            unisonSide.processRun (left, right, level, frequency, skew, fold, n, deferredWidth, deferredWaveform);
        }
    }
    // Takes the larger value so that a call for samples already done cannot move the position back
    // and run them through the filters twice.
    mainFrom = std::max (mainFrom, to);
}

// One sample of the voice. Both versions advance the envelopes, fade, pitch ramp, noise and sub
// here; the deferring one stores the rest and returns a zero main pair, the other runs the whole
// chain.
template <bool deferring>
VoiceRenderOutput VoiceState::renderSample (const BassEngineParameters& parameters,
                                            const VoiceRenderValues& values,
                                            int filterType,
                                            const Saturation& saturationSettings,
                                            int deferredIndex) noexcept
{
    // The gain is tested before anything moves, so the slot is freed on the sample after the
    // fade-out reaches 0.
    if (fadingOut && fadeGain <= 0.0f)
    {
        finishSilent<deferring> (deferredIndex, true);
        return {};
    }

    const float ampEnv = ampEnvelope.process();
    if (! ampEnvelope.isActive())
    {
        // The slot is freed on the first silent sample only; after that the note is -1 and the
        // reset is skipped.
        finishSilent<deferring> (deferredIndex, note >= 0);
        return {};
    }

    const float fade = advanceFade();
    const float filterEnv = filterEnvelope.process();

    const float frequency = frequencyRamp.getNextValue();
    if constexpr (deferring)
    {
        // Only the sub needs the pitch now. The main oscillator gets it from the stored array in
        // runMainChain().
        subOscillator.setFrequency (frequency * subOctaveRatio (parameters.subOctave));
        const float cutoff = filterCutoff (filterEnv, parameters);
        const float noiseEnv = noiseEnvelope.process();
        // Needed before the noise, whose right channel depends on widthFactor, and before the
        // flush, which reads the widener settings.
        followWidth (parameters);
        deferSample (values, saturationSettings, filterType, ampEnv, frequency, cutoff, fade, deferredIndex);
        return renderNoiseAndSub (parameters, values, ampEnv, noiseEnv, fade);
    }
    else
    {
        mainOscillator.setFrequency (frequency);
        subOscillator.setFrequency (frequency * subOctaveRatio (parameters.subOctave));
        followFilterEnvelope (filterEnv, parameters, filterType);

        const float noiseEnv = noiseEnvelope.process();
        const float compensation = values.driveCompensation;
        followWidth (parameters);
        const float wf = widthFactor;

        mainOscillator.setSkew (std::clamp (values.skew, -1.0f, 1.0f));
        mainOscillator.setFold (std::clamp (values.fold, 0.0f, 1.0f));
        const float osc = mainOscillator.process();

        const float m = values.masterVolume;
        const float v = velocity;
        const float x = values.drive * osc * v;
        const float y = filterType == 0 ? warmFilter.processSample (x) : edgeFilter.processSample (x);

        const float dry = (1.0f - values.filterWet) * (1.0f - values.filterWet);
        float s = compensation * ((1.0f - dry) * y + dry * x);
        s = saturationSettings.curve.apply (s);
        s = ampEnv * s * m;
        s = punch.process (s, *values.punchShape);

        float left = s;
        float right = s;
        if (widenerActive)
        {
            const auto pair = widener.processSample (s, wf, dangerWidth);
            left = pair.left;
            right = pair.right;
        }
        if (parameters.width > 0.5f)
            addUnisonSide (left, right, parameters, values, ampEnv, frequency);

        runStages (left, right, parameters, values, ampEnv, frequency);

        auto out = renderNoiseAndSub (parameters, values, ampEnv, noiseEnv, fade);
        // The fade comes after all the stages, so their inner states follow the unfaded signal.
        out.mainLeft = left * fade;
        out.mainRight = right * fade;
        return out;
    }
}

// The noise pair and the sub of a sounding sample, faded; the main pair is left zero.
__attribute__ ((always_inline)) inline VoiceRenderOutput VoiceState::renderNoiseAndSub (const BassEngineParameters& parameters, const VoiceRenderValues& values, float ampEnv, float noiseEnv, float fade) noexcept
{
    const float m = values.masterVolume;
    const float v = velocity;
    const float noiseGain = m * ampEnv * noiseEnv * values.noiseLevel * v;
    const float nL = noiseGain * noiseLeft.process();
    // A factor of 0 copies the left noise to the right, and 1 makes the right fully independent.
    // The right generator is advanced even when its share is 0.
    const float nR = nL + widthFactor * (noiseGain * noiseRight.process() - nL);

    // While the note is held, the sub does not fall below this floor: a sustain of 0.8 with a body
    // of 0.5 keeps it at 0.4 or more. After the release the floor is 0 and the sub follows the
    // envelope down.
    const float subFloor = active ? parameters.envSustain * std::clamp (parameters.subBody, 0.0f, 1.0f) : 0.0f;
    const float subEnv = std::max (ampEnv, subFloor);
    // The floor applies from the first sample, even when the envelope has barely begun, so this
    // ramp is what brings the sub in without a step.
    const float subRise = subRamp.getNextValue();
    const float sub = fade * m * subEnv * subOscillator.process() * 2.0f * values.subVolume * subRise * v;
    return { 0.0f, 0.0f, nL * fade, nR * fade, sub };
}

// The four unison oscillators (phases reset with the voice), their side high-passed at 150 Hz,
// added to left and taken from right.
void VoiceState::addUnisonSide (float& left, float& right, const BassEngineParameters& parameters, const VoiceRenderValues& values, float ampEnvelopeOutput, float frequency) noexcept
{
    unisonSide.setCoefficient (sideHighpassCoefficient);
    const float side = unisonSide.process (values.masterVolume * ampEnvelopeOutput * velocity, parameters.width, static_cast<int> (parameters.oscWaveform), std::clamp (values.skew, -1.0f, 1.0f), std::clamp (values.fold, 0.0f, 1.0f), frequency);
    left += side;
    right -= side;
}

VoiceRenderOutput VoiceState::render (const BassEngineParameters& parameters,
                                      const VoiceRenderValues& values,
                                      int filterType,
                                      const Saturation& saturationSettings) noexcept
{
    return renderSample<false> (parameters, values, filterType, saturationSettings, 0);
}

VoiceRenderOutput VoiceState::renderDeferringStages (const BassEngineParameters& parameters,
                                                     const VoiceRenderValues& values,
                                                     int filterType,
                                                     const Saturation& saturationSettings,
                                                     int index) noexcept
{
    return renderSample<true> (parameters, values, filterType, saturationSettings, index);
}

// Allocates, so it belongs with the preparation and not in the render. There is at least one slot,
// and each punch entry points to a valid shape from the start.
void VoiceState::prepareDeferredStages (int capacity)
{
    const auto size = static_cast<size_t> (std::max (capacity, 1));
    for (auto* values : { &deferredLeft, &deferredRight, &deferredSpeak, &deferredKnarz, &deferredShudder, &deferredAmpEnvelope, &deferredFrequency, &deferredFade, &deferredSkew, &deferredFold, &deferredDrive, &deferredCutoff, &deferredWet, &deferredCompensation, &deferredMaster })
        values->assign (size, 0.0f);
    deferredPunch.assign (size, &punchOff);
    deferredFrom = 0;
    mainFrom = 0;
}

// Takes the block's settings as they are now; the deferred stages do not see later changes to
// these parameters. Indices start again at 0, so the previous block must have been flushed and
// read.
void VoiceState::beginDeferredStages (const BassEngineParameters& parameters) noexcept
{
    deferredFrom = 0;
    mainFrom = 0;
    deferredRendered = false;
    heldFrom = -1;
    deferredWidth = parameters.width;
    deferredWaveform = static_cast<int> (parameters.oscWaveform);
    // The first half of the test in stageEnabled(). The smoothed amount varies by sample and is
    // stored for the stage to judge.
    const auto on = [] (float percent)
    { return percent * 0.01f > stageOnThreshold; };
    deferredSpeakOn = on (parameters.playgroundSpeak);
    deferredKnarzOn = on (parameters.playgroundKnarz);
    deferredShudderOn = on (parameters.playgroundShudder);
    deferredMouth = parameters.playgroundMouth;
    deferredSustain = parameters.envSustain;
}

// Fills a gap of silence in the middle of a run. Zero amounts make the colour stages pass over it,
// and the fade of 1 keeps the array defined for the multiplication at the end of the flush.
void VoiceState::writeHeld (int from, int to) noexcept
{
    const auto start = static_cast<size_t> (from);
    const auto end = static_cast<size_t> (to);
    for (auto* values : { &deferredLeft, &deferredRight, &deferredSpeak, &deferredKnarz, &deferredShudder })
        std::fill (values->begin() + start, values->begin() + end, 0.0f);
    std::fill (deferredFade.begin() + start, deferredFade.begin() + end, 1.0f);
}

// Finishes the samples from the last flush up to, but not including, the given index. A second
// call for the same index does nothing.
void VoiceState::flushStages (int to) noexcept
{
    const int from = deferredFrom;
    int n = to - from;
    if (n <= 0)
        return;
    deferredFrom = to;
    // The held samples at the end move no stage: only the zeros of their main pair are written,
    // and the samples after them are held too until one is rendered.
    if (heldFrom >= 0)
    {
        // With a flush from 0 to 64 and silence from 40, samples 40 to 63 become zeros, n shrinks
        // to 40, and heldFrom moves to 64 so that the silence carries on into the next flush.
        const int held = std::max (heldFrom, from);
        std::fill (deferredLeft.begin() + held, deferredLeft.begin() + to, 0.0f);
        std::fill (deferredRight.begin() + held, deferredRight.begin() + to, 0.0f);
        heldFrom = to;
        n = held - from;
    }
    // Held samples alone move no stage and are already the zeros they stand for.
    const bool rendered = deferredRendered && n > 0;
    deferredRendered = false;
    if (rendered)
        runMainChain (from + n);
    // Moves past the silent tail as well, so the next chain run does not read inputs that were not
    // stored for it.
    mainFrom = to;
    if (! rendered)
        return;
    const auto start = static_cast<size_t> (from);
    float* const left = deferredLeft.data() + start;
    float* const right = deferredRight.data() + start;
    // A stage switched off for the block passes over every sample.
    if (deferredSpeakOn)
        speak.processRun (left, right, deferredSpeak.data() + start, deferredAmpEnvelope.data() + start, n, deferredMouth, sampleRate);
    if (deferredKnarzOn)
        knarz.processRun (left, right, deferredKnarz.data() + start, n);
    if (deferredShudderOn)
        shudder.processRun (left, right, deferredShudder.data() + start, deferredFrequency.data() + start, deferredAmpEnvelope.data() + start, n, deferredSustain);
    const float* const fade = deferredFade.data() + start;
    // The fade is applied after the colour stages, in the same place as in the direct path.
    for (int i = 0; i < n; ++i)
    {
        left[i] *= fade[i];
        right[i] *= fade[i];
    }
}
} // namespace ThudmorDsp
