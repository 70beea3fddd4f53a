/*
 * Renders a two-voice bass synth block by block: notes and parameters go in, and finished host
 * channels, optional dry buffers and level sums come out. prepare sizes the scratch buffers that
 * processBlock depends on. Within a block, smoother targets are set first, then a sample loop
 * handles events, starts voices and fills main, noise and sub buffers, and then the rest of the
 * effects, the limiter and the output filters run over those buffers. When the scheduler defers
 * work, voice stages and main-pair effects are caught up after the loop, or earlier where a start
 * or reset needs them. Note starts, velocity changes and key-track cutoffs are listed with their
 * sample offsets, so the later passes can apply them at the right sample.
 */
#include "BassEngine.h"

#include "effects/EffectTempo.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// One row ties a smoother to its source parameter, ramp time and destination. At most one of the
// two destination pointers is set; planSmootherRuns tests them in turn and sends rows with neither
// to the drive gains or the punch shape.
struct SmootherSetting
{
    float BassEngineParameters::*source;
    double rampSeconds;
    float initialValue;
    bool percent; // value x 0.01, snapped to 0 at or below 0.0001
    // Where the smoothed value goes: a voice value or an effect amount (neither: the level and
    // the punch, which the voices get as drive gains and a punch shape).
    float ThudmorDsp::VoiceRenderValues::*value;
    float ThudmorDsp::EffectAmounts::*amount;
};

using Values = ThudmorDsp::VoiceRenderValues;
using Amounts = ThudmorDsp::EffectAmounts;

// Indexed by BassEngine::SmootherIndex.
constexpr SmootherSetting smootherSettings[BassEngine::numSmoothers] = {
    { &BassEngineParameters::punch, 0.020, 0.0f, false, nullptr, nullptr },
    { &BassEngineParameters::playgroundKnarz, 0.020, 0.0f, true, &Values::knarz, nullptr },
    { &BassEngineParameters::playgroundShudder, 0.020, 0.0f, true, &Values::shudder, nullptr },
    { &BassEngineParameters::playgroundDrift, 0.050, 0.0f, true, nullptr, &Amounts::drift },
    { &BassEngineParameters::playgroundPhantom, 0.080, 0.0f, true, nullptr, &Amounts::phantom },
    { &BassEngineParameters::playgroundFog, 0.120, 0.0f, true, nullptr, &Amounts::fog },
    { &BassEngineParameters::playgroundSmear, 0.080, 0.0f, true, nullptr, &Amounts::smear },
    { &BassEngineParameters::playgroundSpeak, 0.020, 0.0f, true, &Values::speak, nullptr },
    { &BassEngineParameters::subVolume, 0.030, 0.0f, false, &Values::subVolume, nullptr },
    { &BassEngineParameters::masterVolume, 0.020, 0.8f, false, &Values::masterVolume, nullptr },
    { &BassEngineParameters::oscLevel, 0.020, 0.8f, false, nullptr, nullptr },
    { &BassEngineParameters::oscSkew, 0.020, 0.0f, false, &Values::skew, nullptr },
    { &BassEngineParameters::oscFold, 0.020, 0.0f, false, &Values::fold, nullptr },
    { &BassEngineParameters::filterWet, 0.020, 1.0f, false, &Values::filterWet, nullptr },
    { &BassEngineParameters::noiseLevel, 0.020, 0.0f, false, &Values::noiseLevel, nullptr },
};

// R(seconds x rate) in single precision, at least one sample.
int delaySamples (float seconds, double sampleRate) noexcept
{
    // At 48 kHz, 0.002 s gives 96 samples. The floor of one keeps a delay from rounding to zero at
    // a low rate.
    return std::max (1, ThudmorDsp::roundToInt (seconds * static_cast<float> (sampleRate)));
}

// Exactly +0.0f, bit for bit.
bool isPositiveZero (float x) noexcept { return x == 0.0f && ! std::signbit (x); }

// The block's return value: the sums of squares of what the host receives.
BassEngine::OutputSums outputSums (const float* left, const float* right, int numSamples) noexcept
{
    const auto sumOfSquares = [numSamples] (const float* p)
    {
        // The sum is kept in double and narrowed once at the end, so small squares are not lost
        // against a large running total in a long block.
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sum += static_cast<double> (p[i]) * static_cast<double> (p[i]);
        return static_cast<float> (sum);
    };
    BassEngine::OutputSums sums;
    if (left != nullptr)
        sums.left = sumOfSquares (left);
    // Without a right channel the left sum stands in for it, so a mono host reads the same level
    // on both sides.
    sums.right = right != nullptr ? sumOfSquares (right) : sums.left;
    return sums;
}
} // namespace

BassEngine::BassEngine() = default;

// Does the allocating up front, so the noexcept block functions can fill buffers and append to
// lists without growing them. It also returns notes, clock and smoothers to a fresh state, which
// means sounding notes do not survive a call.
void BassEngine::prepare (double newSampleRate, int maximumBlockSize)
{
    // This must come first: the filter coefficients, ramp lengths and note delays all derive from
    // the sanitised rate rather than the one passed in.
    sampleRate = ThudmorDsp::sanitiseSampleRate (newSampleRate);
    lookAheadSamples = std::max (1, ThudmorDsp::roundToInt (0.0015 * sampleRate));

    for (auto& voice : voices)
        voice.prepare (sampleRate);

    chain.prepare (sampleRate, instanceSeed);
    subEnhancer.prepare (sampleRate);
    outputLimiter.prepare (sampleRate);
    outputConditioner.reset();

    // These initial values last only until the first block, because clearing smoothersPrimed below
    // makes setSmootherTargets jump to the real parameter values.
    for (size_t i = 0; i < smoothers.size(); ++i)
    {
        smoothers[i].setCurrentAndTargetValue (smootherSettings[i].initialValue);
        smoothers[i].reset (sampleRate, smootherSettings[i].rampSeconds);
    }

    // Room for four times the announced block, but at least 8192 samples: 512 gives 8192, 4096
    // gives 16384, and zero or a negative size is treated as one. processBlock answers anything
    // longer with silence.
    scratchCapacity = std::max (4 * std::max (maximumBlockSize, 1), 8192);
    for (auto* buffer : { &mainLeftBuffer, &mainRightBuffer, &noiseLeftBuffer, &noiseRightBuffer, &subBuffer })
        buffer->assign (static_cast<size_t> (scratchCapacity), 0.0f);
    noteStartOffsets.clear();
    // The three change lists reserve one entry per sample. Their appends compare size with
    // capacity first, so they do not reallocate during rendering.
    noteStartOffsets.reserve (static_cast<size_t> (scratchCapacity));
    keyTrackChanges.clear();
    keyTrackChanges.reserve (static_cast<size_t> (scratchCapacity));
    velocityChanges.clear();
    velocityChanges.reserve (static_cast<size_t> (scratchCapacity));
    scheduler.prepare (scratchCapacity);
    for (auto* buffer : { &driveRun, &driveCompensationRun })
        buffer->assign (static_cast<size_t> (scratchCapacity), 0.0f);
    for (auto& run : smootherRuns)
        run.assign (static_cast<size_t> (scratchCapacity), 0.0f);
    punchShapeRun.assign (static_cast<size_t> (scratchCapacity), ThudmorDsp::Punch::Shape{});
    numRampingValues = 0;
    numRampingAmounts = 0;
    for (auto& voice : voices)
        voice.prepareDeferredStages (scratchCapacity);

    for (auto& filter : keyTrackHighpass)
    {
        filter.prepare (sampleRate);
        filter.setHighPass (22.0f);
        filter.reset();
    }
    // Depends only on the sample rate, so it is worked out once here and handed to each voice as
    // it starts.
    sideHighpassCoefficient = ThudmorDsp::onePolePole (150.0f, sampleRate);

    // A negative note means "none", both here and in the two pending slots that the sample loop
    // tests with note >= 0.
    currentNote = -1;
    lastVelocity = 0.0f;
    clockSeconds = 0.0;
    smoothersPrimed = false;
    appliedFilterType = 0;
    pendingStart = {};
    pendingRetrigger = {};
}

// Must run before planBlock and the sample loop, which both ask the smoothers whether they are
// ramping.
void BassEngine::setSmootherTargets (const BassEngineParameters& parameters) noexcept
{
    for (size_t i = 0; i < smoothers.size(); ++i)
    {
        const auto& setting = smootherSettings[i];
        const float value = parameters.*setting.source;
        if (! setting.percent)
        {
            smoothers[i].setTargetValue (value);
            continue;
        }
        const float scaled = value * 0.01f;
        // A percent amount at or below the threshold drops to zero at once instead of ramping
        // down: 0.005 % scales to 0.00005 and becomes 0, while 50 % ramps to 0.5. planBlock uses
        // the same threshold for its stage switches, so amount and switch agree within the block.
        if (scaled <= ThudmorDsp::stageOnThreshold)
            smoothers[i].setCurrentAndTargetValue (0.0f);
        else
            smoothers[i].setTargetValue (scaled);
    }

    // The first block after prepare starts at the parameter values. Without this jump the sound
    // would slide in from the table's initial values.
    if (! smoothersPrimed)
    {
        for (auto& s : smoothers)
            s.setCurrentAndTargetValue (s.getTargetValue());
        smoothersPrimed = true;
    }
}

// Advances the voice smoothers by one sample; nextEffectAmounts advances the other four. While
// anything ramps on the plain path both must be called once per sample, even in silence, or the
// ramps would run late.
BassEngine::VoiceRenderValues BassEngine::nextVoiceRenderValues() noexcept
{
    VoiceRenderValues v;
    v.masterVolume = smoothers[masterVolumeSmoother].getNextValue();
    const float level = smoothers[oscLevelSmoother].getNextValue();
    v.skew = smoothers[skewSmoother].getNextValue();
    v.fold = smoothers[foldSmoother].getNextValue();
    v.filterWet = smoothers[filterWetSmoother].getNextValue();
    v.noiseLevel = smoothers[noiseLevelSmoother].getNextValue();
    v.subVolume = smoothers[subVolumeSmoother].getNextValue();
    const float punch = smoothers[punchSmoother].getNextValue();
    v.knarz = smoothers[knarzSmoother].getNextValue();
    v.shudder = smoothers[shudderSmoother].getNextValue();
    v.speak = smoothers[speakSmoother].getNextValue();
    setDriveGains (v, level);
    setPunchShape (v, punch);
    return v;
}

void BassEngine::setPunchShape (VoiceRenderValues& values, float amount) noexcept
{
    // The shape is recomputed only when the amount differs from the last one, so a resting punch
    // costs a comparison. NaN equals nothing, so it would be recomputed on every call.
    if (! (amount == punchAmount))
    {
        punchAmount = amount;
        punchShape = ThudmorDsp::Punch::shape (punchAmount);
    }
    // This stores the address of the member, not a copy: the values see whichever shape was
    // computed last. During a scheduled ramp renderSamples points the field into punchShapeRun
    // instead, and the next plan with punch at rest points it back here.
    values.punchShape = &punchShape;
}

void BassEngine::setDriveGains (VoiceRenderValues& values, float level) noexcept
{
    // Cached like the punch shape. Level and drive gains are kept as a pair, so both must be
    // updated together.
    if (! (level == driveLevel))
    {
        driveLevel = level;
        levelDriveGains = VoiceState::driveGains (driveLevel);
    }
    values.drive = levelDriveGains.drive;
    values.driveCompensation = levelDriveGains.compensation;
}

// Sorts the smoothers for a scheduled block. One at rest writes its value into blockValues or
// blockAmounts once; one that ramps writes the whole block's steps into its run and is listed, so
// that stepValues and stepAmounts only touch fields that move.
void BassEngine::planSmootherRuns (int numSamples) noexcept
{
    numRampingValues = 0;
    numRampingAmounts = 0;
    plannedSamples = numSamples;
    rampingAmountMask = 0;
    amountRunsFilled = false;
    levelRamping = false;
    driveRunsReady = false;
    punchRamping = false;
    punchRunsReady = false;
    for (size_t k = 0; k < smoothers.size(); ++k)
    {
        auto& smoother = smoothers[k];
        const auto& setting = smootherSettings[k];
        if (! smoother.isSmoothing())
        {
            const float value = smoother.getNextValue();
            if (setting.value != nullptr)
                blockValues.*setting.value = value;
            else if (setting.amount != nullptr)
                blockAmounts.*setting.amount = value;
            else if (k == oscLevelSmoother)
                setDriveGains (blockValues, value);
            else
                setPunchShape (blockValues, value);
            continue;
        }
        // The steps every sample would take, taken now: the samples read them from the run,
        // and a skipped silence needs no catching up.
        float* const run = smootherRuns[k].data();
        smoother.fillRun (run, numSamples);
        // The entry holds the address of a field inside blockValues, so stepping the run changes
        // the very object that is passed to the voices.
        if (setting.value != nullptr)
            rampingValues[static_cast<size_t> (numRampingValues++)] = { &(blockValues.*setting.value), run };
        else if (setting.amount != nullptr)
        {
            rampingAmounts[static_cast<size_t> (numRampingAmounts++)] = { &(blockAmounts.*setting.amount), run };
            // Bit k is the smoother's index. flushDeferredMainPair reads the mask to tell which
            // amount runs already hold a ramp and must not be overwritten with a constant.
            rampingAmountMask |= 1u << k;
        }
        // Level and punch have no field of their own to step. Their runs first have to be turned
        // into gains or shapes, which waits until a sample actually sounds, so a silent block
        // skips that work.
        levelRamping = levelRamping || k == oscLevelSmoother;
        punchRamping = punchRamping || k == punchSmoother;
    }
}

// Converts the punch ramp from the first sounding sample to the end of the block. Entries before
// that sample keep old contents, which is fine because the loop only moves forward from there.
void BassEngine::planPunchRuns (int from, int numSamples) noexcept
{
    punchRunsReady = true;
    ThudmorDsp::Punch::shapes (smootherRuns[punchSmoother].data() + from, punchShapeRun.data() + from, numSamples - from);
}

// Appends the two drive runs to the stepped fields, so it must run once per block at most and
// before stepValues of the same sample. driveRunsReady guards against listing them twice.
void BassEngine::planDriveRuns (int from, int numSamples) noexcept
{
    driveRunsReady = true;
    const float* const levels = smootherRuns[oscLevelSmoother].data();
    VoiceState::driveGains (levels + from, driveRun.data() + from, driveCompensationRun.data() + from, numSamples - from);
    rampingValues[static_cast<size_t> (numRampingValues++)] = { &blockValues.drive, driveRun.data() };
    rampingValues[static_cast<size_t> (numRampingValues++)] = { &blockValues.driveCompensation, driveCompensationRun.data() };
}

void BassEngine::stepValues (int i) noexcept
{
    for (int k = 0; k < numRampingValues; ++k)
        *rampingValues[static_cast<size_t> (k)].field = rampingValues[static_cast<size_t> (k)].run[i];
}

void BassEngine::stepAmounts (int i) noexcept
{
    for (int k = 0; k < numRampingAmounts; ++k)
        *rampingAmounts[static_cast<size_t> (k)].field = rampingAmounts[static_cast<size_t> (k)].run[i];
}

BassEngine::EffectAmounts BassEngine::nextEffectAmounts() noexcept
{
    EffectAmounts a;
    a.drift = smoothers[driftSmoother].getNextValue();
    a.phantom = smoothers[phantomSmoother].getNextValue();
    a.smear = smoothers[smearSmoother].getNextValue();
    a.fog = smoothers[fogSmoother].getNextValue();
    return a;
}

void BassEngine::setUpVoicesForBlock (const BassEngineParameters& parameters) noexcept
{
    const int mainWaveform = static_cast<int> (parameters.oscWaveform);
    for (auto& voice : voices)
    {
        voice.setWaveforms (mainWaveform);
        voice.configureEnvelopes (parameters);
    }

    // The type is clamped and then rounded, so 0.3 selects type 0 and 0.7 selects type 1.
    const int filterType = ThudmorDsp::roundToInt (std::clamp (parameters.filterType, 0.0f, 1.0f));
    // On a change of type both voices clear their filters, so state built up under one type is not
    // carried into the other. An unchanged type leaves the state alone, block after block.
    if (filterType != appliedFilterType)
    {
        appliedFilterType = filterType;
        for (auto& voice : voices)
            voice.clearFilters();
    }
    const float resonance = std::clamp (parameters.filterReso, 0.0f, 1.0f);
    for (auto& voice : voices)
        voice.setFilterResonance (resonance, appliedFilterType);

    saturation.update (parameters);

    // The colour runs linearly from 200 Hz at 0 through 10100 Hz at 0.5 to 20000 Hz at 1. The pole
    // is computed once and shared by the voices.
    const float noiseCutoff = 200.0f + 19800.0f * parameters.noiseColor;
    const float noisePole = ThudmorDsp::onePolePole (noiseCutoff, sampleRate);
    for (auto& voice : voices)
        voice.setNoisePole (noisePole);
}

// Returns the sums of squares of the samples written to the host. The steps below depend on their
// order: planning reads smoother state set just before it, and the deferred flushes need the
// sample loop to have finished.
BassEngine::OutputSums BassEngine::processBlock (float* outLeft,
                                                 float* outRight,
                                                 float* dryLeft,
                                                 float* dryRight,
                                                 int numSamples,
                                                 int numChannels,
                                                 const BassEngineParameters& parameters,
                                                 const BassEngineMidiEvent* events,
                                                 int numEvents,
                                                 double bpm) noexcept
{
    if (numSamples < 1)
        return {};

    // Checked before any state is touched. A block larger than the scratch buffers is cleared to
    // silence, including the dry buffers where given, and neither its events nor the clock
    // advance.
    if (scratchCapacity < numSamples)
    {
        const auto clear = [numSamples] (float* p)
        {
            if (p != nullptr)
                std::fill (p, p + numSamples, 0.0f);
        };
        clear (numChannels > 0 ? outLeft : nullptr);
        clear (numChannels > 1 ? outRight : nullptr);
        clear (dryLeft);
        clear (dryRight);
        return {};
    }

    setUpVoicesForBlock (parameters);
    setSmootherTargets (parameters);
    planBlock (parameters, numSamples);
    // A null event pointer counts as zero events, whatever numEvents says.
    renderSamples (parameters, events, events != nullptr ? numEvents : 0, numSamples);

    // Voice stages go before the main pair, because the effects process the sums that this flush
    // writes into the main buffers.
    if (scheduler.defersVoiceStages())
        flushDeferredVoiceStages (numSamples);
    if (scheduler.defersMainPair())
        flushDeferredMainPair (numSamples);

    return renderAfterSamples (outLeft, outRight, dryLeft, dryRight, numSamples, numChannels, parameters, bpm, scheduler.skippedWholeBlock (numSamples));
}

// Empties the per-block lists and lets the scheduler decide what to defer. The effect chain must
// begin its block first, since its switches and idle state feed that decision.
void BassEngine::planBlock (const BassEngineParameters& parameters, int numSamples) noexcept
{
    noteStartOffsets.clear();
    keyTrackChanges.clear();
    velocityChanges.clear();
    // Taken before any event is handled: the wob pass receives this starting velocity and then the
    // listed changes, and can follow the velocity sample by sample from the two.
    blockStartVelocity = lastVelocity;

    chain.beginBlock (parameters, numSamples);
    const auto& on = chain.switches();
    const auto stageOn = [] (float percent)
    { return percent * 0.01f > ThudmorDsp::stageOnThreshold; };
    // The oscillator takes four samples at a time over a run while the fold holds and the skew
    // holds or moves on the saw: worth the runs when the skew is on.
    const auto skewRuns = [this, &parameters]
    {
        return ! (parameters.oscSkew == 0.0f) && ! smoothers[foldSmoother].isSmoothing() && (! smoothers[skewSmoother].isSmoothing() || std::clamp (static_cast<int> (parameters.oscWaveform), 0, 3) == ThudmorDsp::SubOscillator::saw);
    };
    scheduler.beginBlock (on.drift || on.phantom || on.smear || on.fog, stageOn (parameters.playgroundSpeak) || stageOn (parameters.playgroundKnarz) || skewRuns(), chain.silentTailsIdle());
    // The chain is given the clock as it stands at the start of the block. By the time the
    // deferred effects run, the sample loop will have moved clockSeconds to the end.
    if (scheduler.defersMainPair())
        chain.deferMainPair (clockSeconds);
    if (scheduler.defersVoiceStages())
        for (auto& voice : voices)
            voice.beginDeferredStages (parameters);
}

// Each sample goes through the same order: events, countdowns, then a render or a skip, then the
// clock. A note whose countdown ends at sample i is therefore already heard at sample i.
void BassEngine::renderSamples (const BassEngineParameters& parameters, const BassEngineMidiEvent* events, int numEvents, int numSamples) noexcept
{
    // Scheduled, only the smoothers that ramp move their fields, from runs; plain, all of them
    // step every sample while any one ramps, and ones at rest hand out their targets. Either
    // way a smoother starts a ramp only when given a target (setSmootherTargets).
    const bool scheduled = scheduler.isEnabled();
    // This stays false on the scheduled path, where the runs replace per-sample stepping. On the
    // plain path it is decided once, so a ramp that ends halfway still steps until the block is
    // over.
    bool smoothing = false;
    if (scheduled)
    {
        planSmootherRuns (numSamples);
    }
    else
    {
        numRampingValues = 0;
        numRampingAmounts = 0;
        levelRamping = false;
        punchRamping = false;
        smoothing = std::any_of (smoothers.begin(), smoothers.end(), [] (const auto& s)
                                 { return s.isSmoothing(); });
        // With nothing ramping, one set of values serves the whole block.
        if (! smoothing)
        {
            blockValues = nextVoiceRenderValues();
            blockAmounts = nextEffectAmounts();
        }
    }

    // levelRamping and punchRamping are tested separately because at this point the drive runs are
    // not yet listed and punch is never listed, so the two counts alone could be zero while one of
    // them moves.
    const bool stepping = numRampingValues > 0 || numRampingAmounts > 0 || levelRamping || punchRamping;
    int nextEvent = 0;
    const double secondsPerSample = 1.0 / sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        // "<=" rather than "==": a stray out-of-order offset must not hold back the rest.
        while (nextEvent < numEvents && events[nextEvent].sampleOffset <= i)
            handleEvent (events[nextEvent++], i);

        // Counted down after the events, so the sample on which a note arrives is already the
        // first one of its delay.
        if (pendingStart.note >= 0)
            countDownPendingStart (parameters, i);
        if (pendingRetrigger.note >= 0)
            countDownPendingRetrigger (parameters, i);

        // Until the next event nothing can start a note or wake a tail: the samples up to it
        // are all the same silence. A ramping amount moves nothing there (idle tails read
        // none), and the runs have already taken the smoothers' steps.
        const bool sounding = anyVoiceSounding();
        // Both pending slots must be empty, since a countdown needs every sample. On the plain
        // path a ramp also rules out skipping, because its smoothers would miss their steps.
        const bool quiet = ! sounding && ! smoothing && pendingStart.note < 0 && pendingRetrigger.note < 0;
        if (scheduler.silenceHolds (quiet, [this]
                                    { return chain.silentTailsIdle(); }))
        {
            const int end = RunScheduler::silenceEnd (i, numSamples, events, nextEvent, numEvents);
            skipSilence (i, end, secondsPerSample);
            // The loop's own increment then lands on end, the first sample not skipped.
            i = end - 1;
            continue;
        }

        const auto index = static_cast<size_t> (i);
        if (sounding)
        {
            if (smoothing)
            {
                blockValues = nextVoiceRenderValues();
                blockAmounts = nextEffectAmounts();
            }
            else if (stepping)
            {
                // Built at the first sounding sample from i onwards, and before stepValues, which
                // would otherwise leave the drive at an old gain for this sample.
                if (levelRamping && ! driveRunsReady)
                    planDriveRuns (i, numSamples);
                if (punchRamping)
                {
                    if (! punchRunsReady)
                        planPunchRuns (i, numSamples);
                    blockValues.punchShape = punchShapeRun.data() + i;
                }
                stepValues (i);
                stepAmounts (i);
            }
            renderSoundingSample (index, parameters, blockValues, blockAmounts);
        }
        else
        {
            // Nothing sounds, but the smoothers still take their step so that a ramp keeps its
            // length across the gap. The voice values are thrown away; the effect amounts are
            // needed for the tails.
            if (smoothing)
            {
                nextVoiceRenderValues();
                blockAmounts = nextEffectAmounts();
            }
            else if (stepping)
            {
                stepAmounts (i);
            }
            // The velocity drops to zero on the first silent sample after a note and is listed
            // there once, as it is zero from then on.
            if (lastVelocity > 0.0f)
                setLastVelocity (0.0f, i);
            renderSilentSample (index, blockAmounts);
        }

        // Built up by repeated addition. skipSilence repeats the same additions instead of
        // multiplying, because a single product could round differently and shift the clock.
        clockSeconds += secondsPerSample;
    }
}

// Renders both voices for one sample, adding them so that a fading note and its successor overlap.
// Noise and sub go to their own buffers and do not pass through the main-pair effects here.
void BassEngine::renderSoundingSample (size_t index, const BassEngineParameters& parameters, const VoiceRenderValues& values, const EffectAmounts& amounts) noexcept
{
    const bool deferStages = scheduler.defersVoiceStages();
    const int i = static_cast<int> (index);
    const auto a = deferStages ? voices[0].renderDeferringStages (parameters, values, appliedFilterType, saturation, i)
                               : voices[0].render (parameters, values, appliedFilterType, saturation);
    const auto b = deferStages ? voices[1].renderDeferringStages (parameters, values, appliedFilterType, saturation, i)
                               : voices[1].render (parameters, values, appliedFilterType, saturation);

    // The flag lets the later flushes tell a sounding sample from a silent one.
    scheduler.noteSample (index, true);
    // With the stages deferred the main pair is summed from them afterwards; with the main-pair
    // effects deferred they run over it afterwards too.
    if (! deferStages)
    {
        float left = a.mainLeft + b.mainLeft;
        float right = a.mainRight + b.mainRight;
        if (! scheduler.defersMainPair())
            chain.processMainPair (left, right, amounts, clockSeconds);
        mainLeftBuffer[index] = left;
        mainRightBuffer[index] = right;
    }
    noiseLeftBuffer[index] = a.noiseLeft + b.noiseLeft;
    noiseRightBuffer[index] = a.noiseRight + b.noiseRight;
    subBuffer[index] = a.sub + b.sub;
}

// With no voice sounding, only effect tails can reach the main pair. If those effects are deferred
// the pair is stored as zero, and flushDeferredMainPair works on it afterwards.
void BassEngine::renderSilentSample (size_t index, const EffectAmounts& amounts) noexcept
{
    float left = 0.0f;
    float right = 0.0f;
    if (! scheduler.defersMainPair())
        chain.renderSilentTails (left, right, amounts, clockSeconds);
    scheduler.noteSample (index, false);
    if (scheduler.defersVoiceStages())
        for (auto& voice : voices)
            voice.holdStages (index);
    mainLeftBuffer[index] = left;
    mainRightBuffer[index] = right;
    noiseLeftBuffer[index] = 0.0f;
    noiseRightBuffer[index] = 0.0f;
    subBuffer[index] = 0.0f;
}

// Covers samples from up to but not including to, leaving the buffers, velocity, scheduler, voices
// and clock as if each had been rendered silently.
void BassEngine::skipSilence (int from, int to, double secondsPerSample) noexcept
{
    if (lastVelocity > 0.0f)
        setLastVelocity (0.0f, from);
    for (auto* buffer : { &mainLeftBuffer, &mainRightBuffer, &noiseLeftBuffer, &noiseRightBuffer, &subBuffer })
        std::fill (buffer->begin() + from, buffer->begin() + to, 0.0f);
    scheduler.noteSkipped (from, to);
    if (scheduler.defersVoiceStages())
        for (int j = from; j < to; ++j)
            for (auto& voice : voices)
                voice.holdStages (static_cast<size_t> (j));
    // One step a sample, as rendering them would have taken.
    for (int j = from; j < to; ++j)
        clockSeconds += secondsPerSample;
}

// Completes the voices' postponed stages up to but not including sample to. It can run in the
// middle of a block on AllSoundOff and again at its end, so the scheduler supplies the start of
// the range still owed.
void BassEngine::flushDeferredVoiceStages (int to) noexcept
{
    for (auto& voice : voices)
        voice.flushStages (to);
    const float* const left0 = voices[0].deferredMainLeft();
    const float* const left1 = voices[1].deferredMainLeft();
    const float* const right0 = voices[0].deferredMainRight();
    const float* const right1 = voices[1].deferredMainRight();
    const unsigned char* const sounding = scheduler.soundingFlags();
    for (int i = scheduler.takeVoiceStagesUpTo (to); i < to; ++i)
    {
        const auto n = static_cast<size_t> (i);
        // Silent samples are left out: renderSilentSample or skipSilence has already written what
        // belongs there.
        if (sounding[n] != 0)
        {
            mainLeftBuffer[n] = left0[n] + left1[n];
            mainRightBuffer[n] = right0[n] + right1[n];
        }
    }
}

void BassEngine::flushDeferredMainPair (int to) noexcept
{
    // The range is taken before the early return below, so samples that need no work still count
    // as done and a second flush does not revisit them.
    const int from = scheduler.takeMainPairUpTo (to);
    // Nothing sounded, no note started and no tail runs: the pair stays +0 and the effects as
    // they are.
    if (scheduler.tailsStayIdle() && noteStartOffsets.empty())
        return;
    // The effects read every amount from its run: a resting one's is filled once, when the
    // effects first have samples to work on (idle tails over silence read none).
    if (! amountRunsFilled && ! scheduler.tailsStayIdle())
    {
        // The fill covers the whole planned block, not just this range, because a second flush may
        // read further along. With drift ramping and fog resting at 0.3, drift keeps its run and
        // fog's becomes 0.3 throughout.
        amountRunsFilled = true;
        const auto& on = chain.switches();
        const std::pair<bool, SmootherIndex> effects[] = { { on.drift, driftSmoother }, { on.phantom, phantomSmoother }, { on.smear, smearSmoother }, { on.fog, fogSmoother } };
        for (const auto& [effectOn, k] : effects)
            if (effectOn && (rampingAmountMask & (1u << k)) == 0)
                std::fill_n (smootherRuns[static_cast<size_t> (k)].data(), plannedSamples, blockAmounts.*smootherSettings[static_cast<size_t> (k)].amount);
    }
    const ThudmorDsp::EffectChain::DeferredSamples samples{ mainLeftBuffer.data(),
                                                            mainRightBuffer.data(),
                                                            scheduler.soundingFlags(),
                                                            smootherRuns[driftSmoother].data(),
                                                            smootherRuns[phantomSmoother].data(),
                                                            smootherRuns[smearSmoother].data(),
                                                            smootherRuns[fogSmoother].data(),
                                                            noteStartOffsets.data(),
                                                            static_cast<int> (noteStartOffsets.size()) };
    chain.processDeferredMainPair (samples, from, to);
}

// Sets the velocity and notes the change for the wob pass. A negative offset updates the current
// value without listing it; two changes on one sample leave a single entry with the later
// velocity.
void BassEngine::setLastVelocity (float velocity, int sampleOffset) noexcept
{
    lastVelocity = velocity;
    if (sampleOffset < 0)
        return;
    // One entry per sample at most, so the list never outgrows its reserve.
    if (! velocityChanges.empty() && velocityChanges.back().sampleOffset == sampleOffset)
        velocityChanges.back().velocity = velocity;
    else if (velocityChanges.size() < velocityChanges.capacity())
        velocityChanges.push_back ({ sampleOffset, velocity });
}

// Both channels take the same cutoff to keep left and right matched. The filter memory is cleared
// only if the change says so, because a reset under a sounding note would make the output jump.
void BassEngine::applyKeyTrackChange (const KeyTrackChange& change) noexcept
{
    for (auto& filter : keyTrackHighpass)
    {
        filter.setHighPass (change.cutoffHz);
        if (change.clearState)
            filter.reset();
    }
}

// At 48 kHz this is 240 samples between a note-on over a sounding voice and the handover.
int BassEngine::retriggerCountdown() const noexcept
{
    return delaySamples (0.005f, sampleRate);
}

void BassEngine::handleEvent (const BassEngineMidiEvent& event, int sampleIndex) noexcept
{
    switch (event.type)
    {
        case BassEngineMidiEvent::NoteOn:
            // The newest note wins: each branch empties the other slot and overwrites its own, so
            // at most one note is waiting. Over a sounding voice it waits 5 ms for a handover,
            // from silence only 2 ms for a plain start.
            if (anyVoiceSounding())
            {
                pendingStart = {};
                pendingRetrigger = { event.noteNumber, retriggerCountdown(), event.velocity };
            }
            else
            {
                pendingRetrigger = {};
                pendingStart = { event.noteNumber, delaySamples (0.002f, sampleRate), event.velocity };
            }
            break;

        case BassEngineMidiEvent::NoteOff:
        {
            const int n = event.noteNumber;
            // A key let go during the 2 ms wait cancels the start, so such a short note makes no
            // sound.
            if (n == pendingStart.note)
            {
                pendingStart = {};
                break;
            }
            // The note being handed over keeps sounding until the retrigger fades it.
            if (pendingRetrigger.note >= 0 && n == currentNote)
                break;
            // The waiting note was let go before its handover, so it is dropped. The test comes
            // after the one for currentNote: when the same note is struck again, the note-off
            // counts for the sounding one and the retrigger still happens.
            if (n == pendingRetrigger.note)
            {
                pendingRetrigger = {};
                break;
            }
            for (auto& voice : voices)
                if (voice.isActive() && voice.getNote() == n && voice.isSounding())
                    voice.release();
            if (n == currentNote)
                currentNote = -1;
            break;
        }

        // Voices are released and go through their normal ending, and the effects keep their
        // tails. AllSoundOff instead stops the voices fast and resets the effects.
        case BassEngineMidiEvent::AllNotesOff:
            currentNote = -1;
            pendingStart = {};
            pendingRetrigger = {};
            for (auto& voice : voices)
                voice.release();
            break;

        case BassEngineMidiEvent::AllSoundOff:
            // The effects reset here: what they owe the samples before must be done first, and
            // they need the voices' output of those samples.
            if (scheduler.defersVoiceStages())
                flushDeferredVoiceStages (sampleIndex);
            if (scheduler.defersMainPair())
                flushDeferredMainPair (sampleIndex);
            currentNote = -1;
            pendingStart = {};
            pendingRetrigger = {};
            for (auto& voice : voices)
                voice.stopFast();
            chain.resetForAllSoundOff();
            // The scheduler must learn the tails' state after the reset, since its silence
            // skipping relies on knowing whether they are idle.
            scheduler.restartTails (chain.silentTailsIdle());
            break;

        default:
            break;
    }
}

namespace
{
// Counts a pending slot down; true when it fires this sample.
bool countDown (BassEngine::PendingNote& pending) noexcept
{
    if (pending.note < 0)
        return false;
    // A countdown of 3 gives false, false, then true on the third call. A slot that already holds
    // zero or less fires on its first call instead of counting down without end.
    const int before = pending.countdown;
    --pending.countdown;
    return pending.countdown == 0 || before < 1;
}
} // namespace

void BassEngine::countDownPendingStart (const BassEngineParameters& parameters, int sampleIndex) noexcept
{
    if (! countDown (pendingStart))
        return;

    // Copied before the slot is cleared, as the note and velocity are still needed below.
    const PendingNote fired = pendingStart;
    pendingStart = {};
    // If a voice is sounding by now, the note takes the handover route with a new 5 ms wait.
    // Otherwise it starts in slot 0 with no glide or fade-in.
    if (anyVoiceSounding())
        pendingRetrigger = { fired.note, retriggerCountdown(), fired.velocity };
    else
        startVoice (0, fired.note, fired.velocity, parameters, sampleIndex, 0.0f, false, false);
}

void BassEngine::countDownPendingRetrigger (const BassEngineParameters& parameters, int sampleIndex) noexcept
{
    if (! countDown (pendingRetrigger))
        return;

    const PendingNote fired = pendingRetrigger;
    pendingRetrigger = {};

    const auto holdsCurrent = [this] (const VoiceState& v)
    { return v.isActive() && v.getNote() == currentNote && v.isSounding(); };

    // The voice to hand over from is preferably one holding the current note, then whichever still
    // sounds, such as a voice in its release after currentNote went to -1. With none, the new note
    // starts without glide or fade.
    VoiceState* outgoing = nullptr;
    if (holdsCurrent (voices[0]))
        outgoing = &voices[0];
    else if (holdsCurrent (voices[1]))
        outgoing = &voices[1];
    else if (voices[0].isSounding())
        outgoing = &voices[0];
    else if (voices[1].isSounding())
        outgoing = &voices[1];

    float glideFromHz = 0.0f;
    const bool handOver = outgoing != nullptr;
    if (handOver)
    {
        // The frequency is read before the fade starts and before a voice is restarted, so the
        // glide begins at the pitch being heard.
        glideFromHz = outgoing->getFrequency();
        outgoing->startFadeOut();
    }

    // A free slot is taken first. If voice 0 still sounds while voice 1 is idle, the new note goes
    // to slot 1 and the two crossfade. If both sound, the one not holding the current note is
    // replaced. currentNote must still be the old note here; startVoice overwrites it.
    int slot = 0;
    if (! voices[0].isSounding())
        slot = 0;
    else if (! voices[1].isSounding())
        slot = 1;
    else if (voices[0].getNote() != currentNote)
        slot = 0;
    else if (voices[1].getNote() != currentNote)
        slot = 1;

    startVoice (slot, fired.note, fired.velocity, parameters, sampleIndex, glideFromHz, handOver, handOver);
}

// Common end of both countdowns. It records what later passes need at this sample and then starts
// the voice; the steps around the start must keep their order.
void BassEngine::startVoice (int slot, int note, float velocity, const BassEngineParameters& parameters, int sampleOffset, float glideFromHz, bool glide, bool fadeIn) noexcept
{
    currentNote = note;
    setLastVelocity (velocity, sampleOffset);

    // Equal temperament with note 69 at 440 Hz, so note 33, three octaves down, gives 55 Hz.
    const float frequency = 440.0f * std::exp2 ((static_cast<float> (note) - 69.0f) / 12.0f);

    // The cutoff follows the pitch within 18 to 26 Hz: note 24 at about 32.7 Hz gives 21.3 Hz,
    // while 55 Hz would give 35.75 and is held at 26. The silence test must come before the start,
    // which would itself make a voice sound.
    const KeyTrackChange change{ sampleOffset, std::clamp (0.65f * frequency, 18.0f, 26.0f), ! anyVoiceSounding() };
    // The high-pass runs after the sample loop, so the change is listed and applied when the
    // output pass reaches its sample. Applying it now would also alter earlier samples of the
    // block; that is left for a start without an offset or a full list.
    if (sampleOffset >= 0 && keyTrackChanges.size() < keyTrackChanges.capacity())
        keyTrackChanges.push_back (change);
    else
        applyKeyTrackChange (change);

    // The start resets the slot's stages: they first finish the samples before this one.
    if (scheduler.defersVoiceStages() && sampleOffset >= 0)
        voices[static_cast<size_t> (slot & 1)].flushStages (sampleOffset);
    // The mask keeps the index at 0 or 1.
    voices[static_cast<size_t> (slot & 1)].start (note, velocity, frequency, parameters, glideFromHz, glide, fadeIn, sideHighpassCoefficient);

    // Deferred, Fog hears of the start from the list at its sample (the list holds a start per
    // sample at most, so it always has room then).
    const bool listed = sampleOffset >= 0 && noteStartOffsets.size() < noteStartOffsets.capacity();
    if (listed)
        noteStartOffsets.push_back (sampleOffset);
    // The chain is told directly unless the deferred pass will find the start in the list. Doing
    // both would announce the same note twice.
    if (! (listed && scheduler.defersMainPair()))
        chain.noteStarted();
}

// Second half of the block. Wob runs first, then either a shortcut for settled silence or the full
// path: remaining effects, enhanced sub, and the output stages.
BassEngine::OutputSums BassEngine::renderAfterSamples (float* outLeft,
                                                       float* outRight,
                                                       float* dryLeft,
                                                       float* dryRight,
                                                       int numSamples,
                                                       int numChannels,
                                                       const BassEngineParameters& parameters,
                                                       double bpm,
                                                       bool silentInput) noexcept
{
    float* const mainLeft = mainLeftBuffer.data();
    float* const mainRight = mainRightBuffer.data();
    const double tempo = ThudmorDsp::effectTempo (bpm);

    // Silent input: every scratch buffer holds +0 for the whole block.
    const bool wobResting = chain.processWob (mainLeft, mainRight, numSamples, parameters, tempo, silentInput, blockStartVelocity, velocityChanges.data(), velocityChanges.size());

    // A channel the host does not have becomes null here, and the stages below test the pointer
    // instead of the channel count.
    float* const left = numChannels > 0 ? outLeft : nullptr;
    float* const right = numChannels > 1 ? outRight : nullptr;

    // Silent input past idle time effects: when the sub enhancer, limiter and key-track
    // high-passes each sit at a fixed point of their constant input, every sample of the block
    // would come out the same, so each stage's one output stands for the whole block.
    float subOut = 0.0f, limitedLeft = 0.0f, limitedRight = 0.0f, steadyLeft = 0.0f, steadyRight = 0.0f;
    // The order of the tests matters: each stage reports its steady output, which is the input the
    // next is tested with, from sub enhancer through limiter to high-pass. A listed key-track
    // change rules the shortcut out, since the filters would change inside the block.
    const bool steady = wobResting && ! chain.timeEffectsOn (parameters) && keyTrackChanges.empty() && subEnhancer.steadyOnZeros (subOut) && outputLimiter.steadyOn (ThudmorDsp::positiveZero (subOut), ThudmorDsp::positiveZero (subOut), limitedLeft, limitedRight) && keyTrackHighpass[0].steadyOn (limitedLeft, steadyLeft) && keyTrackHighpass[1].steadyOn (limitedRight, steadyRight);
    if (steady)
    {
        for (float* p : { dryLeft, dryRight })
            if (p != nullptr)
                std::fill (p, p + numSamples, 0.0f);
        // The enhancer and limiter are told how many samples passed, so their state moves on
        // although nothing was processed.
        subEnhancer.skipZeros (numSamples);
        outputLimiter.skipSamples (numSamples);
        // The bitwise test rejects -0.0f, so the plain zero fill gives the same bits as the full
        // path would.
        if (isPositiveZero (steadyLeft) && isPositiveZero (steadyRight) && outputConditioner.restsAtZero())
        {
            for (float* p : { left, right })
                if (p != nullptr)
                    std::fill (p, p + numSamples, 0.0f);
            return {};
        }
        if (left != nullptr)
            std::fill (left, left + numSamples, steadyLeft);
        if (right != nullptr)
            std::fill (right, right + numSamples, steadyRight);
        // The conditioner is not resting, so it still has to process the constant input sample by
        // sample.
        outputConditioner.process (0, left, numSamples);
        outputConditioner.process (1, right, numSamples);
        return outputSums (left, right, numSamples);
    }

    chain.processAfterWob ({ mainLeft, mainRight, noiseLeftBuffer.data(), noiseRightBuffer.data(), subBuffer.data() }, dryLeft, dryRight, numSamples, parameters, tempo, noteStartOffsets.data(), static_cast<int> (noteStartOffsets.size()));

    // The sub bypasses every effect and comes back, enhanced, just before the limiter, so the low
    // end stays centred and dry whatever the effects do.
    subEnhancer.addTo (subBuffer.data(), mainLeft, mainRight, numSamples);
    return finishOutput (left, right, numSamples);
}

// Handles output with one or both channels missing; stereo goes to finishStereo. Limiter and
// high-passes still process both sides here, so their state stays complete, while conditioning and
// sums are limited to channels that exist.
BassEngine::OutputSums BassEngine::finishOutput (float* left, float* right, int numSamples) noexcept
{
    // Limiter, key-track high-pass, conditioner and level sums in one pass: each is a chain of
    // dependent steps, and side by side their latencies overlap instead of adding up.
    const float* const mainLeft = mainLeftBuffer.data();
    const float* const mainRight = mainRightBuffer.data();
    const bool limiting = outputLimiter.isPrepared();
    if (left != nullptr && right != nullptr)
        return finishStereo (left, right, numSamples, limiting);
    double sumLeft = 0.0, sumRight = 0.0;
    // Local copies the compiler can keep in registers: the stores to the host channels could
    // otherwise alias the members and put a memory round trip into every step.
    auto highPassLeft = keyTrackHighpass[0];
    auto highPassRight = keyTrackHighpass[1];
    auto conditioner = outputConditioner;
    size_t nextChange = 0;
    // Limiter targets are computed in runs of up to 64 samples so they fit a small stack array:
    // 150 samples are handled as 64, 64 and 22.
    constexpr int run = 64;
    float targets[run];
    for (int start = 0; start < numSamples; start += run)
    {
        const int end = std::min (numSamples, start + run);
        if (limiting)
            ThudmorDsp::OutputLimiter::computeTargets (mainLeft + start, mainRight + start, targets, end - start);
        for (int i = start; i < end; ++i)
        {
            if (nextChange < keyTrackChanges.size() && keyTrackChanges[nextChange].sampleOffset <= i)
            {
                // applyKeyTrackChange works on the members, so the running copies are stored first
                // and reloaded after. Without the store, the filters would go on from the state
                // they had when the block began.
                keyTrackHighpass = { highPassLeft, highPassRight };
                while (nextChange < keyTrackChanges.size() && keyTrackChanges[nextChange].sampleOffset <= i)
                    applyKeyTrackChange (keyTrackChanges[nextChange++]);
                highPassLeft = keyTrackHighpass[0];
                highPassRight = keyTrackHighpass[1];
            }

            const auto n = static_cast<size_t> (i);
            float l = mainLeft[n];
            float r = mainRight[n];
            if (limiting)
                outputLimiter.processSample (l, r, targets[i - start]);
            l = highPassLeft.processSample (l);
            r = highPassRight.processSample (r);
            if (left != nullptr)
            {
                l = conditioner.processSample (0, l);
                left[i] = l;
                sumLeft += static_cast<double> (l) * static_cast<double> (l);
            }
            if (right != nullptr)
            {
                r = conditioner.processSample (1, r);
                right[i] = r;
                sumRight += static_cast<double> (r) * static_cast<double> (r);
            }
        }
    }
    // The copies hold the state after the last sample; without writing them back the next block
    // would start from old filter memory and click.
    keyTrackHighpass = { highPassLeft, highPassRight };
    outputConditioner = conditioner;

    // Applies whatever is still listed, so the filters enter the next block with the latest
    // cutoff.
    while (nextChange < keyTrackChanges.size())
        applyKeyTrackChange (keyTrackChanges[nextChange++]);

    OutputSums sums;
    if (left != nullptr)
        sums.left = static_cast<float> (sumLeft);
    sums.right = right != nullptr ? static_cast<float> (sumRight) : sums.left;
    return sums;
}

// Both outputs must be non-null. Any change to the processing in finishOutput has to be made here
// too, or mono and stereo output would drift apart.
BassEngine::OutputSums BassEngine::finishStereo (float* left, float* right, int numSamples, bool limiting) noexcept
{
    // The loop above with the two channels in the lanes of one register from the limiter on:
    // each lane takes the scalar operations in their order, so the bits are the same.
    float* const mainLeft = mainLeftBuffer.data();
    float* const mainRight = mainRightBuffer.data();
    ThudmorDsp::BiquadPair highPass (keyTrackHighpass[0], keyTrackHighpass[1]);
    auto lanes = outputConditioner.loadLanes();
    auto sums = ThudmorDsp::Double2::zero();
    size_t nextChange = 0;
    constexpr int run = 64;
    float targets[run];
    for (int start = 0; start < numSamples; start += run)
    {
        const int end = std::min (numSamples, start + run);
        if (limiting)
            ThudmorDsp::OutputLimiter::computeTargets (mainLeft + start, mainRight + start, targets, end - start);
        for (int i = start; i < end; ++i)
        {
            if (nextChange < keyTrackChanges.size() && keyTrackChanges[nextChange].sampleOffset <= i)
            {
                // The pair carries its own state, so it is written to the two filters before they
                // change and rebuilt from them afterwards, which picks up both the new cutoff and
                // any reset.
                highPass.storeState (keyTrackHighpass[0], keyTrackHighpass[1]);
                while (nextChange < keyTrackChanges.size() && keyTrackChanges[nextChange].sampleOffset <= i)
                    applyKeyTrackChange (keyTrackChanges[nextChange++]);
                highPass = ThudmorDsp::BiquadPair (keyTrackHighpass[0], keyTrackHighpass[1]);
            }

            const auto n = static_cast<size_t> (i);
            float l = mainLeft[n];
            float r = mainRight[n];
            if (limiting)
                outputLimiter.processSample (l, r, targets[i - start]);
            // Left and right occupy the first two lanes; the other two are filled with zero and
            // not read back.
            const auto filtered = highPass.process (ThudmorDsp::Float4::of (l, r, 0.0f, 0.0f));
            const auto out = ThudmorDsp::OutputConditioner::processLanes (lanes, filtered);
            left[i] = out.first();
            right[i] = out.second();
            // Widened to double before squaring, as in the scalar loop, so the sums agree with it.
            const auto wide = ThudmorDsp::widenLow (out);
            sums = sums + wide * wide;
        }
    }
    // Filter and conditioner state leave the registers here. This must come before the remaining
    // changes are applied, or the store would overwrite a reset.
    highPass.storeState (keyTrackHighpass[0], keyTrackHighpass[1]);
    outputConditioner.storeLanes (lanes);

    while (nextChange < keyTrackChanges.size())
        applyKeyTrackChange (keyTrackChanges[nextChange++]);

    OutputSums result;
    result.left = static_cast<float> (sums.first());
    result.right = static_cast<float> (sums.second());
    return result;
}
