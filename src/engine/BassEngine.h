#pragma once

// The whole sound engine: two voice slots (voice/VoiceState), the effect chain
// (effects/EffectChain) and the output stage, with the block loop, the MIDI events and the note
// hand-over; RunScheduler decides what runs late in runs or is skipped. One note
// sounds at a time (last-note priority); a new note starts in a fresh slot while the previous
// voice fades out over 12 ms.

#include "EngineTypes.h"
#include "RunScheduler.h"
#include "dsp/Biquad.h"
#include "dsp/DspCommon.h"
#include "effects/EffectChain.h"
#include "output/OutputStage.h"
#include "voice/VoiceState.h"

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

    using VoiceState = ThudmorDsp::VoiceState;
    using VoiceRenderValues = ThudmorDsp::VoiceRenderValues;
    using VoiceRenderOutput = ThudmorDsp::VoiceRenderOutput;
    using Saturation = ThudmorDsp::VoiceState::Saturation;
    using EffectAmounts = ThudmorDsp::EffectAmounts;

    struct PendingNote
    {
        int note = -1;
        int countdown = 0;
        float velocity = 0.0f;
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

    // Off, the engine renders every sample in turn and defers or skips nothing: the same bits,
    // at a higher cost (for checking the runs against).
    void setRunScheduling (bool on) noexcept { scheduler.setEnabled (on); }

private:
    bool anyVoiceSounding() const noexcept { return voices[0].isSounding() || voices[1].isSounding(); }
    void setUpVoicesForBlock (const BassEngineParameters& parameters) noexcept;
    void setSmootherTargets (const BassEngineParameters& parameters) noexcept;
    VoiceRenderValues nextVoiceRenderValues() noexcept;
    EffectAmounts nextEffectAmounts() noexcept;
    // The drive gains of the level and the punch shape into the record, each worked out again
    // only when its value moved.
    void setDriveGains (VoiceRenderValues& values, float level) noexcept;
    void setPunchShape (VoiceRenderValues& values, float amount) noexcept;
    // Scheduled: each smoother that ramps this block writes its values for the whole block
    // into its run, and only those fields of the records move per sample (stepValues,
    // stepAmounts); the others hold their targets.
    void planSmootherRuns (int numSamples) noexcept;
    void planDriveRuns (int from, int numSamples) noexcept;
    void planPunchRuns (int from, int numSamples) noexcept;
    void stepValues (int i) noexcept;
    void stepAmounts (int i) noexcept;
    // Before the samples: the block's lists cleared, which effects run and what runs late.
    void planBlock (const BassEngineParameters& parameters, int numSamples) noexcept;
    // The sample loop: events, pending notes, then each sample rendered or a silence skipped.
    void renderSamples (const BassEngineParameters& parameters, const BassEngineMidiEvent* events, int numEvents, int numSamples) noexcept;
    void renderSoundingSample (size_t index, const BassEngineParameters& parameters, const VoiceRenderValues& values, const EffectAmounts& amounts) noexcept;
    void renderSilentSample (size_t index, const EffectAmounts& amounts) noexcept;
    // Zeros for the samples [from, to) of a silence the scheduler skips.
    void skipSilence (int from, int to, double secondsPerSample) noexcept;
    // Brings the deferred work up to (not including) `to`; the voices' stages take the
    // per-sample effects with them where those run late.
    void flushDeferredVoiceStages (int to) noexcept;
    void flushDeferredDrift (int to) noexcept;

    void handleEvent (const BassEngineMidiEvent& event, int sampleIndex) noexcept;
    void countDownPendingStart (const BassEngineParameters& parameters, int sampleIndex) noexcept;
    void countDownPendingRetrigger (const BassEngineParameters& parameters, int sampleIndex) noexcept;
    int retriggerCountdown() const noexcept;
    void startVoice (int slot, int note, float velocity, const BassEngineParameters& parameters, int sampleOffset, float glideFromHz, bool glide, bool fadeIn) noexcept;

    // After the sample loop: the chain's block work, then the output stage (sub enhancer,
    // limiter, keyTrackHighpass, output conditioner), which writes the host channels.
    OutputSums renderAfterSamples (float* outLeft, float* outRight, float* dryLeft, float* dryRight, int numSamples, int numChannels, const BassEngineParameters& parameters, double bpm, bool silentInput) noexcept;
    OutputSums finishOutput (float* left, float* right, int numSamples) noexcept;
    // finishOutput for a host with both channels: the two channels in the lanes of one value.
    OutputSums finishStereo (float* left, float* right, int numSamples, bool limiting) noexcept;

    std::array<VoiceState, 2> voices;
    Saturation saturation;
    ThudmorDsp::EffectChain chain;
    RunScheduler scheduler;
    ThudmorDsp::SubEnhancer subEnhancer;
    ThudmorDsp::OutputLimiter outputLimiter;
    ThudmorDsp::OutputConditioner outputConditioner;

    double sampleRate = 44100.0;
    double clockSeconds = 0.0;
    int currentNote = -1;
    float lastVelocity = 0.0f;
    int appliedFilterType = 0;
    bool smoothersPrimed = false;
    PendingNote pendingRetrigger;
    PendingNote pendingStart;
    std::array<ThudmorDsp::LinearSmoother, numSmoothers> smoothers;
    float driveLevel = -1.0f;
    ThudmorDsp::VoiceState::DriveGains levelDriveGains;
    float punchAmount = -1.0f;
    ThudmorDsp::Punch::Shape punchShape = ThudmorDsp::Punch::shape (-1.0f);

    // The records the samples read, and the fields that follow a run this block.
    VoiceRenderValues blockValues;
    EffectAmounts blockAmounts;
    struct RampingField
    {
        float* field; // in blockValues or blockAmounts
        const float* run;
    };
    std::array<RampingField, numSmoothers + 2> rampingValues{};
    std::array<RampingField, numSmoothers> rampingAmounts{};
    int numRampingValues = 0;
    int numRampingAmounts = 0;
    // The drive gains follow the level's run and the punch shape the punch's, from the first
    // sounding sample on.
    bool levelRamping = false;
    bool driveRunsReady = false;
    bool punchRamping = false;
    bool punchRunsReady = false;
    std::vector<ThudmorDsp::Punch::Shape> punchShapeRun;
    std::array<std::vector<float>, numSmoothers> smootherRuns;
    std::vector<float> driveRun;
    std::vector<float> driveCompensationRun;
    // What the per-sample effects take of each sounding sample when they run late.
    std::vector<EffectAmounts> mainPairAmounts;
    std::vector<double> mainPairClock;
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
    void setLastVelocity (float velocity, int sampleOffset) noexcept;
    std::vector<ThudmorDsp::EffectChain::VelocityChange> velocityChanges;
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
