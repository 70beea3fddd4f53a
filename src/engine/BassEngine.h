#pragma once

// The whole sound engine: a monophonic bass voice pair followed by the effect chain. One note
// sounds at a time (last-note priority); a new note starts in a fresh slot while the previous
// voice fades out over 12 ms.

#include "EngineTypes.h"
#include "dsp/Biquad.h"
#include "dsp/DspCommon.h"
#include "effects/DiffusionDelay.h"
#include "effects/Drift.h"
#include "effects/DubDelay.h"
#include "effects/Fog.h"
#include "effects/HallReverb.h"
#include "effects/Phantom.h"
#include "effects/PlateReverb.h"
#include "effects/RoomDelay.h"
#include "effects/SlapDelay.h"
#include "effects/Smear.h"
#include "effects/WobFilter.h"
#include "output/OutputStage.h"
#include "voice/ADSREnvelope.h"
#include "voice/Knarz.h"
#include "voice/NoiseGenerator.h"
#include "voice/Punch.h"
#include "voice/SallenKeyFilter.h"
#include "voice/Saturation.h"
#include "voice/Shudder.h"
#include "voice/Speak.h"
#include "voice/SubOscillator.h"
#include "voice/Widener.h"

#include <array>
#include <cstdint>
#include <vector>

class BassEngine
{
public:
    struct OutputSums
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // Smoothed per-sample values handed to each voice, in this order.
    struct VoiceRenderValues
    {
        float masterVolume = 0.0f;
        float oscLevel = 0.0f;
        float skew = 0.0f;
        float fold = 0.0f;
        float filterWet = 0.0f;
        float noiseLevel = 0.0f;
        float subVolume = 0.0f;
        float punch = 0.0f;
        float knarz = 0.0f;
        float shudder = 0.0f;
        float speak = 0.0f;
    };

    struct VoiceRenderOutput
    {
        float mainLeft = 0.0f;
        float mainRight = 0.0f;
        float noiseLeft = 0.0f;
        float noiseRight = 0.0f;
        float sub = 0.0f;
    };

    // Saturation settings shared by both voices, refreshed every block.
    struct Saturation
    {
        float amount = 0.0f;
        float snarl = 0.0f;
        ThudmorDsp::Saturation::Curve curve;
    };

    // Smoothed amounts (0..1) of the per-sample effects on the main pair.
    struct EffectAmounts
    {
        float drift = 0.0f;
        float phantom = 0.0f;
        float smear = 0.0f;
        float fog = 0.0f;
    };

    struct PendingNote
    {
        int note = -1;
        int countdown = 0;
        float velocity = 0.0f;
    };

    class VoiceState
    {
    public:
        VoiceState();

        void prepare (double sampleRate);
        VoiceRenderOutput render (const BassEngineParameters& parameters,
                                  const VoiceRenderValues& values,
                                  double sampleRate,
                                  int filterType,
                                  const Saturation& saturation) noexcept;
        // Frees the slot: note -1, envelopes idle, every per-note state cleared.
        void reset() noexcept;

        int getNote() const noexcept { return note; }
        float getVelocity() const noexcept { return velocity; }
        bool isActive() const noexcept { return active; }
        bool isSounding() const noexcept { return ampEnvelope.isActive(); }
        float getFadeGain() const noexcept { return fadeGain; }
        float getFadeStep() const noexcept { return fadeStep; }
        bool isFadingOut() const noexcept { return fadingOut; }
        float getFrequency() const noexcept { return frequencyRamp.getCurrentValue(); }
        const ThudmorDsp::ADSREnvelope& getAmpEnvelope() const noexcept { return ampEnvelope; }
        const ThudmorDsp::ADSREnvelope& getFilterEnvelope() const noexcept { return filterEnvelope; }
        const ThudmorDsp::ADSREnvelope& getNoiseEnvelope() const noexcept { return noiseEnvelope; }
        const ThudmorDsp::SubOscillator& getMainOscillator() const noexcept { return mainOscillator; }

    private:
        friend class BassEngine;

        void configureEnvelopes (const BassEngineParameters& parameters) noexcept;
        void setWaveforms (int mainWaveform) noexcept;
        void start (int newNote,
                    float newVelocity,
                    float noteFrequency,
                    const BassEngineParameters& parameters,
                    double sampleRate,
                    float glideFromHz,
                    bool glide,
                    bool fadeIn,
                    float sideHighpass) noexcept;
        void startFadeOut (double sampleRate) noexcept;
        void releaseEnvelopes() noexcept;
        void stopFast() noexcept;
        void resetUnisonPhases() noexcept;

        template <bool deferStages>
        VoiceRenderOutput renderSample (const BassEngineParameters& parameters, const VoiceRenderValues& values, int filterType, const Saturation& saturation, int deferredIndex) noexcept;

        // render, but Speak, Knarz and Shudder and the fade of the main pair are left to
        // flushStages, their inputs stored at `index` (the main pair returned is zero): runs of
        // samples through each stage in turn let one sample's work overlap the next. Every index
        // from the block's start must be written (by this or holdStages) before a flush passes it.
        VoiceRenderOutput renderDeferringStages (const BassEngineParameters& parameters, const VoiceRenderValues& values, int filterType, const Saturation& saturation, int index) noexcept;
        void prepareDeferredStages (int capacity);
        void beginDeferredStages (const BassEngineParameters& parameters) noexcept;
        // No stage moves at `index`, and the main pair there is zero.
        void holdStages (size_t index) noexcept
        {
            deferredLeft[index] = 0.0f;
            deferredRight[index] = 0.0f;
            deferredSpeak[index] = 0.0f;
            deferredKnarz[index] = 0.0f;
            deferredShudder[index] = 0.0f;
            deferredFade[index] = 1.0f;
        }
        // Brings the stages up to (not including) sample `to`; deferredLeft/Right then hold the
        // faded main pair of those samples.
        void flushStages (int to) noexcept;

        // ---- Colour stages (VoiceStages.cpp) -------------------------------------------------
        void prepareFilters (double sampleRate) noexcept;
        void clearFilters() noexcept;
        void setFilterResonance (float resonance, int filterType) noexcept;
        void setFilterCutoff (float cutoffHz, int filterType) noexcept;
        float processFilter (float x, int filterType) noexcept;
        float applySaturation (float s, const Saturation& saturation) const noexcept;
        void prepareWidener (double sampleRate) noexcept;
        void resetWidener() noexcept;
        void applyWidener (float s, float widthFactor, float dangerWidth, float& left, float& right) noexcept;
        void addUnisonSide (float& left, float& right, const BassEngineParameters& parameters, const VoiceRenderValues& values, float ampEnvelopeOutput, float frequency) noexcept;
        void prepareSpeak (double sampleRate) noexcept;
        void resetSpeak() noexcept;
        void applySpeak (float& left, float& right, const BassEngineParameters& parameters, float amount, float ampEnvelopeOutput) noexcept;
        void prepareKnarz (double sampleRate) noexcept;
        void resetKnarz (float startLevel) noexcept;
        void applyKnarz (float& left, float& right, float amount) noexcept;
        void prepareShudder (double sampleRate) noexcept;
        void resetShudder() noexcept;
        void applyShudder (float& left, float& right, const BassEngineParameters& parameters, float amount, float ampEnvelopeOutput, float frequency) noexcept;
        ThudmorDsp::WarmLadderFilter warmFilter;
        ThudmorDsp::EdgeBiquadFilter edgeFilter;
        ThudmorDsp::Widener widener;
        ThudmorDsp::UnisonSide unisonSide;
        ThudmorDsp::Speak speak;
        ThudmorDsp::Knarz knarz;
        ThudmorDsp::Shudder shudder;
        double colourSampleRate = 44100.0;
        // Detune ratios of the unison oscillators for unisonWidth; they follow the width only.
        float unisonWidth = -1.0f;
        std::array<float, ThudmorDsp::UnisonSide::numOscillators> unisonRatios{};
        // ---- end of colour stages ------------------------------------------------------------

        ThudmorDsp::SubOscillator mainOscillator;
        ThudmorDsp::SubOscillator subOscillator;
        std::array<ThudmorDsp::SubOscillator, 4> unisonOscillators;
        ThudmorDsp::NoiseGenerator noiseLeft;
        ThudmorDsp::NoiseGenerator noiseRight;
        ThudmorDsp::ADSREnvelope ampEnvelope;
        ThudmorDsp::ADSREnvelope filterEnvelope;
        ThudmorDsp::ADSREnvelope noiseEnvelope;
        ThudmorDsp::LinearSmoother frequencyRamp;
        ThudmorDsp::LinearSmoother subRamp;
        ThudmorDsp::Punch punch;
        float sideHighpassCoefficient = 0.0f;

        // Values recomputed only when their inputs change (render, start).
        float subOctaveRatio (float subOctave) noexcept;
        float subOctaveSetting = 0.0f;
        float subRatio = 1.0f;
        float cutoffOctaves = 0.0f;
        float cutoffFactor = 1.0f;
        float driveLevel = -1.0f;
        float drive = 1.0f;
        float driveCompensation = 1.0f;
        // The width settings, and their width factor, clamped danger width and widener switch
        // (what -1 and -1 give).
        float widthSetting = -1.0f;
        float dangerWidthSetting = -1.0f;
        float widthFactor = 0.0f;
        float dangerWidth = 0.0f;
        bool widenerActive = false;

        // Deferred stage inputs by sample, from deferredFrom on, and the block's constants.
        std::vector<float> deferredLeft, deferredRight, deferredSpeak, deferredKnarz, deferredShudder;
        std::vector<float> deferredAmpEnvelope, deferredFrequency, deferredFade;
        int deferredFrom = 0;
        bool deferredRendered = false; // since deferredFrom
        float deferredMouth = 0.0f;
        float deferredSustain = 0.0f;

        int note = -1;
        float velocity = 0.0f;
        bool active = false;
        float fadeGain = 1.0f;
        float fadeStep = 0.0f;
        bool fadingOut = false;
    };

    BassEngine();

    // Allocates: call while audio is stopped.
    void prepare (double sampleRate, int maximumBlockSize);

    // Seeds the random choices of the effects; the plug-in passes its instance seed, tests and the
    // renderer may fix it. Takes effect for generators seeded after the call.
    void setInstanceSeed (uint32_t seed) noexcept { instanceSeed = seed; }
    uint32_t getInstanceSeed() const noexcept { return instanceSeed; }

    // roundToInt (0.0015 x rate), at least 1; valid after prepare.
    int getLookAheadSamples() const noexcept { return lookAheadSamples; }

    OutputSums processBlock (float* outLeft,
                             float* outRight,
                             float* dryLeft,
                             float* dryRight,
                             int numSamples,
                             int numChannels,
                             const BassEngineParameters& parameters,
                             const BassEngineMidiEvent* events,
                             int numEvents,
                             double bpm) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    // Read-only views for the effects, displays and tests.
    const VoiceState& getVoice (int slot) const noexcept { return voices[static_cast<size_t> (slot & 1)]; }
    int getCurrentNote() const noexcept { return currentNote; }
    float getLastVelocity() const noexcept { return lastVelocity; }
    double getClockSeconds() const noexcept { return clockSeconds; }
    int getAppliedFilterType() const noexcept { return appliedFilterType; }
    const PendingNote& getPendingStart() const noexcept { return pendingStart; }
    const PendingNote& getPendingRetrigger() const noexcept { return pendingRetrigger; }
    const std::vector<int>& getNoteStartOffsets() const noexcept { return noteStartOffsets; }
    int getScratchCapacity() const noexcept { return scratchCapacity; }

    enum SmootherIndex
    {
        punchSmoother,
        knarzSmoother,
        shudderSmoother,
        driftSmoother,
        phantomSmoother,
        fogSmoother,
        smearSmoother,
        speakSmoother,
        subVolumeSmoother,
        masterVolumeSmoother,
        oscLevelSmoother,
        skewSmoother,
        foldSmoother,
        filterWetSmoother,
        noiseLevelSmoother,
        numSmoothers
    };
    const ThudmorDsp::LinearSmoother& getSmoother (int index) const noexcept { return smoothers[static_cast<size_t> (index)]; }

private:
    bool anyVoiceSounding() const noexcept { return voices[0].isSounding() || voices[1].isSounding(); }
    void setSmootherTargets (const BassEngineParameters& parameters) noexcept;
    VoiceRenderValues nextVoiceRenderValues() noexcept;
    EffectAmounts nextEffectAmounts() noexcept;
    void handleEvent (const BassEngineMidiEvent& event, const BassEngineParameters& parameters, int sampleIndex) noexcept;
    void countDownPendingStart (const BassEngineParameters& parameters, int sampleIndex) noexcept;
    void countDownPendingRetrigger (const BassEngineParameters& parameters, int sampleIndex) noexcept;
    int retriggerCountdown() const noexcept;
    void startVoice (int slot, int note, float velocity, const BassEngineParameters& parameters, int sampleOffset, float glideFromHz, bool glide, bool fadeIn) noexcept;

    // ---- Colour-stage engine hooks (VoiceStages.cpp) ---------------------------------------
    void updateSaturationSettings (const BassEngineParameters& parameters) noexcept;
    // ---- end of colour-stage engine hooks ---------------------------------------------------

    // ---- Effect chain (EffectChain.cpp) -----------------------------------------------------
    void prepareEffectChain();
    void setUpEffectsForBlock (const BassEngineParameters& parameters, int numSamples) noexcept;
    void processMainPairEffects (float& left, float& right, const BassEngineParameters& parameters, const EffectAmounts& amounts) noexcept;
    void renderSilentEffectTails (float& left, float& right, const BassEngineParameters& parameters, const EffectAmounts& amounts) noexcept;
    // True when renderSilentEffectTails would run no effect and write zeros.
    bool silentEffectTailsIdle (const BassEngineParameters& parameters) const noexcept;
    void notifyEffectsOfNoteStart() noexcept;
    void resetEffectsForAllSoundOff() noexcept;
    OutputSums renderEffectChain (float* outLeft,
                                  float* outRight,
                                  float* dryLeft,
                                  float* dryRight,
                                  int numSamples,
                                  int numChannels,
                                  const BassEngineParameters& parameters,
                                  double bpm,
                                  bool silentInput) noexcept;
#if THUDMOR_FAST_MATH_SSE2
    // The end of renderEffectChain, from the limiter on, for a host with both channels.
    OutputSums finishStereo (float* left, float* right, int numSamples, bool limiting) noexcept;
#endif
    // Which per-sample effects the current block's parameters switch on (setUpEffectsForBlock).
    struct EffectSwitches
    {
        bool drift = false, phantom = false, smear = false, fog = false;
    };
    EffectSwitches effectsOn;
    // With Drift the only per-sample effect on, the voice loop leaves it out and it runs over the
    // block afterwards (runs of sounding samples at a time), in the same order and with the same
    // amounts, so nothing changes but the cost.
    bool driftDeferred = false;
    // The Drift tail state at the first sample not yet processed, and whether a sample since
    // then has sounded: until one has, the tail is as idle as it was.
    bool driftIdleAtDeferStart = true;
    bool soundedSinceDeferStart = false;
    int deferredDriftFrom = 0;
    std::vector<float> driftAmounts;
    std::vector<unsigned char> soundingSamples;
    void processDeferredDrift (int from, int to) noexcept;
    // Records what the deferred Drift needs of sample `index`.
    void noteDeferredDriftSample (size_t index, bool sounding, float amount) noexcept
    {
        soundingSamples[index] = sounding ? 1 : 0;
        driftAmounts[index] = amount;
        soundedSinceDeferStart = soundedSinceDeferStart || sounding;
    }
    // With no per-sample effect needing each sample's voice output at once (Drift deferred counts
    // as none), the voices defer their playground stages and the main pair is summed from them
    // afterwards, before anything reads it.
    bool voiceStagesDeferred = false;
    int deferredStagesFrom = 0;
    void flushDeferredVoiceStages (int to) noexcept;
    ThudmorDsp::Drift drift;
    ThudmorDsp::Phantom phantom;
    ThudmorDsp::Smear smear;
    ThudmorDsp::Fog fog;
    ThudmorDsp::WobFilter wobFilter;
    ThudmorDsp::SubEnhancer subEnhancer;
    ThudmorDsp::OutputLimiter outputLimiter;
    ThudmorDsp::OutputConditioner outputConditioner;
    // Phantom's per-instance choices are drawn once per seed, not at every prepare.
    uint32_t phantomSeed = 0;
    bool phantomSeeded = false;

    // Delay and reverb (TimeEffects.cpp).
    void prepareTimeEffects();
    void resetTimeEffectsForAllSoundOff() noexcept;
    void processDelay (int numSamples, const BassEngineParameters& parameters, double tempo) noexcept;
    void processReverb (int numSamples, const BassEngineParameters& parameters) noexcept;
    ThudmorDsp::DubDelay dubDelay;
    ThudmorDsp::SlapDelay slapDelay;
    ThudmorDsp::DiffusionDelay diffusionDelay;
    ThudmorDsp::PlateReverb plateReverb;
    ThudmorDsp::RoomDelay roomDelay; // taps follow instanceSeed, redrawn only when it changes
    ThudmorDsp::HallReverb hallReverb;
    // ---- end of effect chain ----------------------------------------------------------------

    std::array<VoiceState, 2> voices;
    Saturation saturation;
    double sampleRate = 44100.0;
    double clockSeconds = 0.0;
    int currentNote = -1;
    float lastVelocity = 0.0f;
    int appliedFilterType = 0;
    bool smoothersPrimed = false;
    PendingNote pendingRetrigger;
    PendingNote pendingStart;
    std::array<ThudmorDsp::LinearSmoother, numSmoothers> smoothers;
    std::array<ThudmorDsp::Biquad, 2> keyTrackHighpass;
    float sideHighpassCoefficient = 0.0f;

    // The high-pass runs after the sample loop; a note start re-tunes (and from silence clears)
    // it at the note's own sample, so the sound does not depend on how the host cuts blocks.
    struct KeyTrackChange
    {
        int sampleOffset;
        float cutoffHz;
        bool clearState;
    };
    void applyKeyTrackChange (const KeyTrackChange& change) noexcept;
    std::vector<KeyTrackChange> keyTrackChanges;

    // Wob runs after the sample loop too; its depth follows lastVelocity from the sample at which
    // it changed (a note start, or silence), for the same reason.
    struct VelocityChange
    {
        int sampleOffset;
        float velocity;
    };
    void setLastVelocity (float velocity, int sampleOffset) noexcept;
    std::vector<VelocityChange> velocityChanges;
    float blockStartVelocity = 0.0f;

    std::vector<float> mainLeftBuffer;
    std::vector<float> mainRightBuffer;
    std::vector<float> noiseLeftBuffer;
    std::vector<float> noiseRightBuffer;
    std::vector<float> subBuffer;
    std::vector<int> noteStartOffsets;

    int lookAheadSamples = 66;
    int scratchCapacity = 0;
    uint32_t instanceSeed = 0;
};
