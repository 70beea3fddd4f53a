/*
 * Plays one note at a time on two voices, the second being there so that an old note can fade
 * while its successor starts. Note-ons wait in a pending slot, and when its countdown ends
 * startVoice starts a voice at that exact sample. Voices fill main, noise and sub buffers, which
 * renderEffectChain turns into the output. Where settings allow, voice stages and Drift are put
 * off and run over longer stretches, and must then be flushed before anything resets their state.
 * prepare must run before processBlock, as it sizes all the buffers and lists used there.
 */
#include "BassEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
// The member pointer lets one loop read any parameter field. Adding a smoother means adding a row
// here at the same position as its enum entry, and reading it in one of the two next... methods so
// that it advances.
struct SmootherSetting
{
    float BassEngineParameters::*source;
    double rampSeconds;
    float initialValue;
    bool percent; // value x 0.01, snapped to 0 at or below 0.0001
};

// Indexed by BassEngine::SmootherIndex.
constexpr SmootherSetting smootherSettings[BassEngine::numSmoothers] = {
    { &BassEngineParameters::punch, 0.020, 0.0f, false },
    { &BassEngineParameters::playgroundKnarz, 0.020, 0.0f, true },
    { &BassEngineParameters::playgroundShudder, 0.020, 0.0f, true },
    { &BassEngineParameters::playgroundDrift, 0.050, 0.0f, true },
    { &BassEngineParameters::playgroundPhantom, 0.080, 0.0f, true },
    { &BassEngineParameters::playgroundFog, 0.120, 0.0f, true },
    { &BassEngineParameters::playgroundSmear, 0.080, 0.0f, true },
    { &BassEngineParameters::playgroundSpeak, 0.020, 0.0f, true },
    { &BassEngineParameters::subVolume, 0.030, 0.0f, false },
    { &BassEngineParameters::masterVolume, 0.020, 0.8f, false },
    { &BassEngineParameters::oscLevel, 0.020, 0.8f, false },
    { &BassEngineParameters::oscSkew, 0.020, 0.0f, false },
    { &BassEngineParameters::oscFold, 0.020, 0.0f, false },
    { &BassEngineParameters::filterWet, 0.020, 1.0f, false },
    { &BassEngineParameters::noiseLevel, 0.020, 0.0f, false },
};

// R(seconds x rate) in single precision, at least one sample.
int delaySamples (float seconds, double sampleRate) noexcept
{
    // At 48 kHz, 0.002 s gives 96 samples and 0.005 s gives 240. The minimum of one keeps a
    // countdown valid at any rate.
    return std::max (1, ThudmorDsp::roundToInt (seconds * static_cast<float> (sampleRate)));
}
} // namespace

BassEngine::BassEngine() = default;

// Sizes all storage for the blocks to come and returns the engine to silence with no note pending.
// The lists are later appended to only while below their capacity, so they do not reallocate
// during rendering.
void BassEngine::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = ThudmorDsp::sanitiseSampleRate (newSampleRate);
    // 1.5 ms, which is 72 samples at 48 kHz.
    lookAheadSamples = std::max (1, ThudmorDsp::roundToInt (0.0015 * sampleRate));

    for (auto& voice : voices)
        voice.prepare (sampleRate);

    prepareEffectChain();

    for (size_t i = 0; i < smoothers.size(); ++i)
    {
        smoothers[i].setCurrentAndTargetValue (smootherSettings[i].initialValue);
        smoothers[i].reset (sampleRate, smootherSettings[i].rampSeconds);
    }

    // Room for four blocks of the announced size, but at least 8192 samples: 512 gives 8192 and
    // 4096 gives 16384. processBlock outputs silence for a block longer than this.
    scratchCapacity = std::max (4 * std::max (maximumBlockSize, 1), 8192);
    for (auto* buffer : { &mainLeftBuffer, &mainRightBuffer, &noiseLeftBuffer, &noiseRightBuffer, &subBuffer })
        buffer->assign (static_cast<size_t> (scratchCapacity), 0.0f);
    noteStartOffsets.clear();
    noteStartOffsets.reserve (static_cast<size_t> (scratchCapacity));
    keyTrackChanges.clear();
    keyTrackChanges.reserve (static_cast<size_t> (scratchCapacity));
    velocityChanges.clear();
    velocityChanges.reserve (static_cast<size_t> (scratchCapacity));
    driftAmounts.assign (static_cast<size_t> (scratchCapacity), 0.0f);
    soundingSamples.assign (static_cast<size_t> (scratchCapacity), 0);
    for (auto& voice : voices)
        voice.prepareDeferredStages (scratchCapacity);
    voiceStagesDeferred = false;
    deferredStagesFrom = 0;

    for (auto& filter : keyTrackHighpass)
    {
        filter.prepare (sampleRate);
        filter.setHighPass (22.0f);
        filter.reset();
    }
    sideHighpassCoefficient = ThudmorDsp::onePolePole (150.0f, sampleRate);

    currentNote = -1;
    lastVelocity = 0.0f;
    clockSeconds = 0.0;
    // Makes the first block jump straight to its parameter values instead of ramping there from
    // the initial values in the table.
    smoothersPrimed = false;
    appliedFilterType = 0;
    pendingStart = {};
    pendingRetrigger = {};
}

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
        // A percentage of 50 becomes 0.5. At 0.01 percent or less the smoother jumps to exactly 0
        // without a ramp, so the amount is zero at once and does not linger as a tiny value.
        const float scaled = value * 0.01f;
        if (scaled <= 0.0001f)
            smoothers[i].setCurrentAndTargetValue (0.0f);
        else
            smoothers[i].setTargetValue (scaled);
    }

    // Runs after all targets are set, so the first block after prepare starts at rest on the
    // current settings.
    if (! smoothersPrimed)
    {
        for (auto& s : smoothers)
            s.setCurrentAndTargetValue (s.getTargetValue());
        smoothersPrimed = true;
    }
}

// Advances its smoothers by one sample. Together with nextEffectAmounts it covers the whole table,
// so during a ramp both must be called exactly once per sample or some ramps would run at the
// wrong speed.
BassEngine::VoiceRenderValues BassEngine::nextVoiceRenderValues() noexcept
{
    VoiceRenderValues v;
    v.masterVolume = smoothers[masterVolumeSmoother].getNextValue();
    v.oscLevel = smoothers[oscLevelSmoother].getNextValue();
    v.skew = smoothers[skewSmoother].getNextValue();
    v.fold = smoothers[foldSmoother].getNextValue();
    v.filterWet = smoothers[filterWetSmoother].getNextValue();
    v.noiseLevel = smoothers[noiseLevelSmoother].getNextValue();
    v.subVolume = smoothers[subVolumeSmoother].getNextValue();
    v.punch = smoothers[punchSmoother].getNextValue();
    v.knarz = smoothers[knarzSmoother].getNextValue();
    v.shudder = smoothers[shudderSmoother].getNextValue();
    v.speak = smoothers[speakSmoother].getNextValue();
    return v;
}

// The other half of the smoothers, kept apart because these amounts go to the effects on the
// summed voices and not to the voices themselves.
BassEngine::EffectAmounts BassEngine::nextEffectAmounts() noexcept
{
    EffectAmounts a;
    a.drift = smoothers[driftSmoother].getNextValue();
    a.phantom = smoothers[phantomSmoother].getNextValue();
    a.smear = smoothers[smearSmoother].getNextValue();
    a.fog = smoothers[fogSmoother].getNextValue();
    return a;
}

// Settles the per-block settings first, then walks the samples, handling the events due at a
// sample before rendering it. Deferred work is completed after the loop, and only then does the
// effect chain read the buffers.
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

    // A block too long for the scratch buffers is cleared and left there: its events are not
    // handled and voices, smoothers and clock do not move. Outputs beyond numChannels are not
    // touched, and null pointers are skipped.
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

    const int mainWaveform = static_cast<int> (parameters.oscWaveform);
    for (auto& voice : voices)
    {
        voice.setWaveforms (mainWaveform);
        voice.configureEnvelopes (parameters);
    }

    // Rounds to one of two types. Filter memory is cleared only when the type changes, so that
    // state built up by one type is not carried into the other, while a steady type keeps its
    // state across blocks.
    const int filterType = ThudmorDsp::roundToInt (std::clamp (parameters.filterType, 0.0f, 1.0f));
    if (filterType != appliedFilterType)
    {
        appliedFilterType = filterType;
        for (auto& voice : voices)
            voice.clearFilters();
    }
    const float resonance = std::clamp (parameters.filterReso, 0.0f, 1.0f);
    for (auto& voice : voices)
        voice.setFilterResonance (resonance, appliedFilterType);

    updateSaturationSettings (parameters);
    setSmootherTargets (parameters);
    // Smoothers only start a ramp above, so ones at rest now hand out their targets all block.
    const bool smoothing = std::any_of (smoothers.begin(), smoothers.end(), [] (const auto& s)
                                        { return s.isSmoothing(); });
    // With no ramp running, one read serves the whole block. During a ramp these stay at their
    // defaults and are not used, since the loop reads fresh values per sample.
    const VoiceRenderValues restingValues = smoothing ? VoiceRenderValues{} : nextVoiceRenderValues();
    const EffectAmounts restingAmounts = smoothing ? EffectAmounts{} : nextEffectAmounts();

    // A colour of 0 gives 200 Hz, 0.5 gives 10100 Hz and 1 gives 20000 Hz. Left and right share
    // the coefficient but keep separate filters.
    const float noiseCutoff = 200.0f + 19800.0f * parameters.noiseColor;
    const float noisePole = ThudmorDsp::onePolePole (noiseCutoff, sampleRate);
    for (auto& voice : voices)
    {
        voice.noiseLeft.setCoefficient (noisePole);
        voice.noiseRight.setCoefficient (noisePole);
    }

    noteStartOffsets.clear();
    keyTrackChanges.clear();
    velocityChanges.clear();
    // Taken before the loop, so this velocity together with velocityChanges describes the whole
    // block, including the samples before the first change.
    blockStartVelocity = lastVelocity;
    setUpEffectsForBlock (parameters, numSamples);
    // Only with Speak or Knarz on: Shudder alone is too short for the runs to win back what
    // storing its inputs costs.
    const auto stageOn = [] (float percent)
    { return percent * 0.01f > 0.0001f; };
    // Phantom, Smear and Fog must be off because they work on the summed voices inside the sample
    // loop, and deferred voices have no finished main signal there yet. The threshold matches
    // setSmootherTargets: a percentage of 0.01 still counts as off.
    voiceStagesDeferred = ! effectsOn.phantom && ! effectsOn.smear && ! effectsOn.fog && (stageOn (parameters.playgroundSpeak) || stageOn (parameters.playgroundKnarz));
    deferredStagesFrom = 0;
    if (voiceStagesDeferred)
        for (auto& voice : voices)
            voice.beginDeferredStages (parameters);

    VoiceRenderValues smoothedValues;
    EffectAmounts smoothedAmounts;
    if (events == nullptr)
        numEvents = 0;
    int nextEvent = 0;
    const double secondsPerSample = 1.0 / sampleRate;
    int skippedSamples = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        // "<=" rather than "==": a stray out-of-order offset must not hold back the rest.
        while (nextEvent < numEvents && events[nextEvent].sampleOffset <= i)
            handleEvent (events[nextEvent++], parameters, i);

        if (pendingStart.note >= 0)
            countDownPendingStart (parameters, i);
        // Comes after the start slot, so a start that turns into a retrigger begins its countdown
        // within the same sample.
        if (pendingRetrigger.note >= 0)
            countDownPendingRetrigger (parameters, i);

        // Until the next event nothing can start a note, move a smoother or wake a tail: the
        // samples up to it are all the same silence.
        const bool sounding = anyVoiceSounding();
        if (! sounding && ! smoothing && pendingStart.note < 0 && pendingRetrigger.note < 0 && silentEffectTailsIdle (parameters))
        {
            // At i = 100 with the next event at 300, samples 100 to 299 are filled in one go and
            // the loop resumes at 300. The lower limit of i + 1 guarantees progress.
            const int end = nextEvent < numEvents ? std::clamp (events[nextEvent].sampleOffset, i + 1, numSamples) : numSamples;
            if (lastVelocity > 0.0f)
                setLastVelocity (0.0f, i);
            for (auto* buffer : { &mainLeftBuffer, &mainRightBuffer, &noiseLeftBuffer, &noiseRightBuffer, &subBuffer })
                std::fill (buffer->begin() + i, buffer->begin() + end, 0.0f);
            if (driftDeferred || voiceStagesDeferred)
                std::fill (soundingSamples.begin() + i, soundingSamples.begin() + end, 0);
            // Even skipped samples are passed to the voices, so that their deferred records keep
            // one entry per sample of the block.
            if (voiceStagesDeferred)
                for (int j = i; j < end; ++j)
                    for (auto& voice : voices)
                        voice.holdStages (static_cast<size_t> (j));
            // Adds step by step instead of multiplying, so the clock gets the same rounding as
            // when the samples are rendered one by one.
            for (int j = i; j < end; ++j)
                clockSeconds += secondsPerSample;
            skippedSamples += end - i;
            i = end - 1;
            continue;
        }

        const auto index = static_cast<size_t> (i);
        if (sounding)
        {
            // At rest the records are read where they are, not copied every sample.
            if (smoothing)
            {
                smoothedValues = nextVoiceRenderValues();
                smoothedAmounts = nextEffectAmounts();
            }
            const VoiceRenderValues& values = smoothing ? smoothedValues : restingValues;
            const EffectAmounts& amounts = smoothing ? smoothedAmounts : restingAmounts;
            const auto a = voiceStagesDeferred ? voices[0].renderDeferringStages (parameters, values, appliedFilterType, saturation, i)
                                               : voices[0].render (parameters, values, sampleRate, appliedFilterType, saturation);
            const auto b = voiceStagesDeferred ? voices[1].renderDeferringStages (parameters, values, appliedFilterType, saturation, i)
                                               : voices[1].render (parameters, values, sampleRate, appliedFilterType, saturation);

            // Deferred, Drift is the only one on, and with the voices' stages deferred no other
            // is: nothing else would run here.
            if (driftDeferred || voiceStagesDeferred)
                noteDeferredDriftSample (index, true, amounts.drift);
            // With stages deferred the main pair is not known yet, and flushDeferredVoiceStages
            // fills it in later. Noise and sub are final already and are stored below in both
            // modes.
            if (! voiceStagesDeferred)
            {
                float left = a.mainLeft + b.mainLeft;
                float right = a.mainRight + b.mainRight;
                if (! driftDeferred)
                    processMainPairEffects (left, right, parameters, amounts);
                mainLeftBuffer[index] = left;
                mainRightBuffer[index] = right;
            }
            noiseLeftBuffer[index] = a.noiseLeft + b.noiseLeft;
            noiseRightBuffer[index] = a.noiseRight + b.noiseRight;
            subBuffer[index] = a.sub + b.sub;
        }
        else
        {
            // The values are thrown away, but the ramps must keep moving through silence or they
            // would resume late at the next note.
            if (smoothing)
                nextVoiceRenderValues();
            const auto amounts = smoothing ? nextEffectAmounts() : restingAmounts;
            // Velocity falls to 0 on the first silent sample and is logged once, since the test
            // fails from then on.
            if (lastVelocity > 0.0f)
                setLastVelocity (0.0f, i);

            float left = 0.0f;
            float right = 0.0f;
            renderSilentEffectTails (left, right, parameters, amounts);
            if (driftDeferred || voiceStagesDeferred)
                noteDeferredDriftSample (index, false, amounts.drift);
            if (voiceStagesDeferred)
                for (auto& voice : voices)
                    voice.holdStages (index);
            mainLeftBuffer[index] = left;
            mainRightBuffer[index] = right;
            noiseLeftBuffer[index] = 0.0f;
            noiseRightBuffer[index] = 0.0f;
            subBuffer[index] = 0.0f;
        }

        clockSeconds += secondsPerSample;
    }

    // Voices go first because deferred Drift works on the main buffers that this call completes.
    if (voiceStagesDeferred)
        flushDeferredVoiceStages (numSamples);
    if (driftDeferred)
        processDeferredDrift (deferredDriftFrom, numSamples);

    // The last argument is true only when every sample of the block took the silent shortcut.
    return renderEffectChain (outLeft, outRight, dryLeft, dryRight, numSamples, numChannels, parameters, bpm, skippedSamples == numSamples);
}

// Finishes both voices up to, but not including, `to` and sums them into the main buffers. Only
// sounding samples are written; the others already hold what the silent path stored. It may run
// more than once per block: a sound-off at 200 in a block of 512 handles 0..199 here, and the
// final call 200..511.
void BassEngine::flushDeferredVoiceStages (int to) noexcept
{
    for (auto& voice : voices)
        voice.flushStages (to);
    const float* const left0 = voices[0].deferredLeft.data();
    const float* const left1 = voices[1].deferredLeft.data();
    const float* const right0 = voices[0].deferredRight.data();
    const float* const right1 = voices[1].deferredRight.data();
    for (int i = deferredStagesFrom; i < to; ++i)
    {
        const auto n = static_cast<size_t> (i);
        if (soundingSamples[n] != 0)
        {
            mainLeftBuffer[n] = left0[n] + left1[n];
            mainRightBuffer[n] = right0[n] + right1[n];
        }
    }
    deferredStagesFrom = std::max (deferredStagesFrom, to);
}

// A negative offset changes the current velocity without logging it. Two changes at sample 64
// leave one entry holding the later value.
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

// Both channels get the same cutoff. Filter memory is cleared only for a note that starts from
// silence, because clearing it under a sounding note would make the signal jump.
void BassEngine::applyKeyTrackChange (const KeyTrackChange& change) noexcept
{
    for (auto& filter : keyTrackHighpass)
    {
        filter.setHighPass (change.cutoffHz);
        if (change.clearState)
            filter.reset();
    }
}

int BassEngine::retriggerCountdown() const noexcept
{
    return delaySamples (0.005f, sampleRate);
}

void BassEngine::handleEvent (const BassEngineMidiEvent& event, const BassEngineParameters&, int sampleIndex) noexcept
{
    switch (event.type)
    {
        case BassEngineMidiEvent::NoteOn:
            // From silence a note waits 2 ms, over a sounding voice 5 ms. Either branch empties
            // the other slot, so at most one note is pending and the latest note-on wins.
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
            // A key released before its countdown ends never sounds. The test precedes the others
            // because no voice has this note to release yet.
            if (n == pendingStart.note)
            {
                pendingStart = {};
                break;
            }
            // The note being handed over keeps sounding until the retrigger fades it.
            if (pendingRetrigger.note >= 0 && n == currentNote)
                break;
            // Only the waiting note is dropped; the sounding voice is left as it is.
            if (n == pendingRetrigger.note)
            {
                pendingRetrigger = {};
                break;
            }
            for (auto& voice : voices)
            {
                if (voice.active && voice.note == n && voice.isSounding())
                {
                    // `active` marks a held note, not an audible one: the voice may sound on
                    // through its release, and a note-on in that time takes the retrigger path.
                    voice.active = false;
                    voice.releaseEnvelopes();
                }
            }
            if (n == currentNote)
                currentNote = -1;
            break;
        }

        case BassEngineMidiEvent::AllNotesOff:
            // Pending notes are dropped and envelopes released, but effect state is kept, unlike
            // in the AllSoundOff case below.
            currentNote = -1;
            pendingStart = {};
            pendingRetrigger = {};
            for (auto& voice : voices)
            {
                voice.active = false;
                voice.releaseEnvelopes();
            }
            break;

        case BassEngineMidiEvent::AllSoundOff:
            // Drift resets here: what it owes the samples before must be done first, and it needs
            // the voices' output of those samples.
            if (voiceStagesDeferred)
                flushDeferredVoiceStages (sampleIndex);
            if (driftDeferred)
            {
                processDeferredDrift (deferredDriftFrom, sampleIndex);
                deferredDriftFrom = sampleIndex;
            }
            currentNote = -1;
            pendingStart = {};
            pendingRetrigger = {};
            for (auto& voice : voices)
                voice.stopFast();
            resetEffectsForAllSoundOff();
            // Evaluated after the reset, because the next deferred stretch starts at this sample
            // and must be judged by Drift's new state.
            driftIdleAtDeferStart = ! (drift.isPrimed() && drift.getLevel() > 1e-7f);
            soundedSinceDeferStart = false;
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
    // A count of 2 becomes 1 and waits, 1 becomes 0 and fires. A slot that was already at 0 or
    // below fires at once instead of counting down forever.
    const int before = pending.countdown;
    --pending.countdown;
    return pending.countdown == 0 || before < 1;
}
} // namespace

void BassEngine::countDownPendingStart (const BassEngineParameters& parameters, int sampleIndex) noexcept
{
    if (! countDown (pendingStart))
        return;

    // Copied out and emptied before acting, so the slot cannot fire again on the next sample. If a
    // voice is sounding by now, the note goes through the hand-over instead of starting on top of
    // it.
    const PendingNote fired = pendingStart;
    pendingStart = {};
    if (anyVoiceSounding())
        pendingRetrigger = { fired.note, retriggerCountdown(), fired.velocity };
    else
        startVoice (0, fired.note, fired.velocity, parameters, sampleIndex, 0.0f, false, false);
}

// Hands over from the old note to the new one. The held current note is preferred as the outgoing
// voice, then any voice still sounding. If both have fallen silent during the wait, the new note
// starts plainly, without glide or fade-in.
void BassEngine::countDownPendingRetrigger (const BassEngineParameters& parameters, int sampleIndex) noexcept
{
    if (! countDown (pendingRetrigger))
        return;

    const PendingNote fired = pendingRetrigger;
    pendingRetrigger = {};

    const auto holdsCurrent = [this] (const VoiceState& v)
    { return v.active && v.note == currentNote && v.isSounding(); };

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
        // Read before the voice is changed, so the glide begins at the pitch it has at this
        // moment, even in the middle of an earlier glide.
        glideFromHz = outgoing->getFrequency();
        outgoing->active = false;
        outgoing->startFadeOut (sampleRate);
    }

    // A silent voice is taken first: with the old note on voice 0 and voice 1 silent, the new one
    // goes to 1. If both sound, the voice not on currentNote is replaced. This works only because
    // currentNote still names the old note until startVoice runs.
    int slot = 0;
    if (! voices[0].isSounding())
        slot = 0;
    else if (! voices[1].isSounding())
        slot = 1;
    else if (voices[0].note != currentNote)
        slot = 0;
    else if (voices[1].note != currentNote)
        slot = 1;

    startVoice (slot, fired.note, fired.velocity, parameters, sampleIndex, glideFromHz, handOver, handOver);
}

void BassEngine::startVoice (int slot, int note, float velocity, const BassEngineParameters& parameters, int sampleOffset, float glideFromHz, bool glide, bool fadeIn) noexcept
{
    currentNote = note;
    setLastVelocity (velocity, sampleOffset);

    // Equal temperament with note 69 at 440 Hz; note 33 gives 55 Hz.
    const float frequency = 440.0f * std::exp2 ((static_cast<float> (note) - 69.0f) / 12.0f);

    // Note 24, about 32.7 Hz, gives a cutoff near 21.3 Hz, while 55 Hz gives 35.75 and is held at
    // 26. Silence is tested here, before start makes this voice sound. The change is stored with
    // its offset, or applied at once if it has no offset or the list is full.
    const KeyTrackChange change{ sampleOffset, std::clamp (0.65f * frequency, 18.0f, 26.0f), ! anyVoiceSounding() };
    if (sampleOffset >= 0 && keyTrackChanges.size() < keyTrackChanges.capacity())
        keyTrackChanges.push_back (change);
    else
        applyKeyTrackChange (change);

    // The start resets the slot's stages: they first finish the samples before this one.
    if (voiceStagesDeferred && sampleOffset >= 0)
        voices[static_cast<size_t> (slot & 1)].flushStages (sampleOffset);
    // The mask keeps the index within the two voices.
    voices[static_cast<size_t> (slot & 1)].start (note, velocity, frequency, parameters, sampleRate, glideFromHz, glide, fadeIn, sideHighpassCoefficient);

    notifyEffectsOfNoteStart();

    // Logged only for starts inside the block and within the reserved space, so no allocation
    // happens here.
    if (sampleOffset >= 0 && noteStartOffsets.size() < noteStartOffsets.capacity())
        noteStartOffsets.push_back (sampleOffset);
}
