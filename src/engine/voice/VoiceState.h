#pragma once

// One voice slot: oscillator -> drive -> filter -> wet mix -> saturation -> amplitude -> punch ->
// stereo widening -> in-voice playground stages, plus the enveloped stereo noise and the mono sub,
// all under the slot's hand-over fade. The engine holds two (as BassEngine::VoiceState).

#include "EngineTypes.h"
#include "dsp/DspCommon.h"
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
#include <cstddef>
#include <vector>

namespace ThudmorDsp
{
// The shape of punch off, for records that name none.
inline constexpr Punch::Shape punchOff{};

// Smoothed per-sample values handed to each voice, in this order.
struct VoiceRenderValues
{
    float masterVolume = 0.0f;
    float skew = 0.0f;
    float fold = 0.0f;
    float filterWet = 0.0f;
    float noiseLevel = 0.0f;
    float subVolume = 0.0f;
    float knarz = 0.0f;
    float shudder = 0.0f;
    float speak = 0.0f;
    // What VoiceState::driveGains gives for the oscillator level: the engine works them out
    // once for both voices.
    float drive = 1.0f;
    float driveCompensation = 1.0f;
    // Punch::shape of the punch amount, likewise.
    const Punch::Shape* punchShape = &punchOff;
};

struct VoiceRenderOutput
{
    float mainLeft = 0.0f;
    float mainRight = 0.0f;
    float noiseLeft = 0.0f;
    float noiseRight = 0.0f;
    float sub = 0.0f;
};

class VoiceState
{
public:
    // Saturation settings shared by both voices, refreshed every block.
    struct Saturation
    {
        float amount = 0.0f;
        float snarl = 0.0f;
        ThudmorDsp::Saturation::Curve curve;

        void update (const BassEngineParameters& parameters) noexcept;
    };

    VoiceState();

    // The drive curve of an oscillator level: the gain into the filter, and the gain after it
    // that keeps the loudness even.
    struct DriveGains
    {
        float drive = 1.0f;
        float compensation = 1.0f;
    };
    static DriveGains driveGains (float level) noexcept;
    // driveGains of n levels, bit for bit, the curve four levels at a time.
    static void driveGains (const float* levels, float* drives, float* compensations, int n) noexcept;

    void prepare (double sampleRate);
    // Frees the slot: note -1, envelopes idle, every per-note state cleared.
    void reset() noexcept;

    // ---- Once per block, before the samples ----------------------------------------------------
    void setWaveforms (int mainWaveform) noexcept;
    void configureEnvelopes (const BassEngineParameters& parameters) noexcept;
    // Zeroes both filters' state (the engine does it when the filter type changes).
    void clearFilters() noexcept;
    void setFilterResonance (float resonance, int filterType) noexcept;
    void setNoisePole (float pole) noexcept;

    // ---- Note events ----------------------------------------------------------------------------
    void start (int newNote,
                float newVelocity,
                float noteFrequency,
                const BassEngineParameters& parameters,
                float glideFromHz,
                bool glide,
                bool fadeIn,
                float sideHighpass) noexcept;
    // Note off: no longer the held note, envelopes into release.
    void release() noexcept;
    // Handed over to a new note: no longer held, faded to silence over 12 ms.
    void startFadeOut() noexcept;
    // All sound off: fast release, no fade.
    void stopFast() noexcept;

    // ---- One sample -------------------------------------------------------------------------------
    VoiceRenderOutput render (const BassEngineParameters& parameters,
                              const VoiceRenderValues& values,
                              int filterType,
                              const Saturation& saturation) noexcept;

    // render, but the main pair (oscillator to Shudder, and its fade) is left to flushStages,
    // its inputs stored at `index` (the main pair returned is zero): runs of samples through
    // each stage in turn let one sample's work overlap the next. Every index from the block's
    // start must be written (by this or holdStages) before a flush passes it; values.punchShape
    // and `saturation` must stay put until then.
    VoiceRenderOutput renderDeferringStages (const BassEngineParameters& parameters, const VoiceRenderValues& values, int filterType, const Saturation& saturation, int index) noexcept;
    // Allocates: call while audio is stopped.
    void prepareDeferredStages (int capacity);
    void beginDeferredStages (const BassEngineParameters& parameters) noexcept;
    // No stage moves at `index`, and the main pair there is zero.
    void holdStages (size_t index) noexcept
    {
        if (heldFrom < 0)
            heldFrom = static_cast<int> (index);
    }
    // Brings the stages up to (not including) sample `to`; deferredMainLeft/Right then hold the
    // faded main pair of those samples.
    void flushStages (int to) noexcept;
    const float* deferredMainLeft() const noexcept { return deferredLeft.data(); }
    const float* deferredMainRight() const noexcept { return deferredRight.data(); }

    // ---- Read-only views ----------------------------------------------------------------------------
    int getNote() const noexcept { return note; }
    float getVelocity() const noexcept { return velocity; }
    bool isActive() const noexcept { return active; }
    bool isSounding() const noexcept { return ampEnvelope.isActive(); }
    float getFadeGain() const noexcept { return fadeGain; }
    float getFadeStep() const noexcept { return fadeStep; }
    bool isFadingOut() const noexcept { return fadingOut; }
    float getFrequency() const noexcept { return frequencyRamp.getCurrentValue(); }
    const ADSREnvelope& getAmpEnvelope() const noexcept { return ampEnvelope; }
    const ADSREnvelope& getFilterEnvelope() const noexcept { return filterEnvelope; }
    const ADSREnvelope& getNoiseEnvelope() const noexcept { return noiseEnvelope; }
    const SubOscillator& getMainOscillator() const noexcept { return mainOscillator; }

private:
    template <bool deferStages>
    VoiceRenderOutput renderSample (const BassEngineParameters& parameters, const VoiceRenderValues& values, int filterType, const Saturation& saturation, int deferredIndex) noexcept;
    // The slot has gone silent: frees it (and, deferring, settles its stages up to `index`).
    template <bool deferStages>
    void finishSilent (int index, bool freeSlot) noexcept;
    void runStages (float& left, float& right, const BassEngineParameters& parameters, const VoiceRenderValues& values, float ampEnv, float frequency) noexcept;
    VoiceRenderOutput renderNoiseAndSub (const BassEngineParameters& parameters, const VoiceRenderValues& values, float ampEnv, float noiseEnv, float fade) noexcept;
    // Steps of renderSample that keep values which change only with their inputs.
    float advanceFade() noexcept;
    // The filter's cutoff for this sample; followFilterEnvelope sets it too.
    float filterCutoff (float filterEnvelopeOutput, const BassEngineParameters& parameters) noexcept;
    void followFilterEnvelope (float filterEnvelopeOutput, const BassEngineParameters& parameters, int filterType) noexcept;
    void followWidth (const BassEngineParameters& parameters) noexcept;
    void resetUnisonPhases() noexcept;
    void resetStages (float knarzStartLevel) noexcept;
    float subOctaveRatio (float subOctave) noexcept;
    // Writes the held samples [from, to) as holdStages would have.
    void writeHeld (int from, int to) noexcept;
    // Stores a rendered sample's main-pair inputs at `index`.
    void deferSample (const VoiceRenderValues& values, const Saturation& saturation, int filterType, float ampEnv, float frequency, float cutoff, float fade, int index) noexcept;
    // The deferred samples from mainFrom up to `to` from the oscillator through the unison side,
    // stage by stage, into deferredLeft/Right.
    void runMainChain (int to) noexcept;
    void addUnisonSide (float& left, float& right, const BassEngineParameters& parameters, const VoiceRenderValues& values, float ampEnvelopeOutput, float frequency) noexcept;

    double sampleRate = 44100.0;

    // One WARM ladder and one EDGE biquad; only the selected one runs.
    WarmLadderFilter warmFilter;
    EdgeBiquadFilter edgeFilter;
    Widener widener;
    UnisonSide unisonSide;
    Speak speak;
    Knarz knarz;
    Shudder shudder;

    SubOscillator mainOscillator;
    SubOscillator subOscillator;
    NoiseGenerator noiseLeft;
    NoiseGenerator noiseRight;
    ADSREnvelope ampEnvelope;
    ADSREnvelope filterEnvelope;
    ADSREnvelope noiseEnvelope;
    LinearSmoother frequencyRamp;
    LinearSmoother subRamp;
    Punch punch;
    float sideHighpassCoefficient = 0.0f;

    // Values recomputed only when their inputs change (render, start).
    float subOctaveSetting = 0.0f;
    float subRatio = 1.0f;
    float cutoffOctaves = 0.0f;
    float cutoffFactor = 1.0f;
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
    std::vector<float> deferredSkew, deferredFold, deferredDrive, deferredCutoff, deferredWet, deferredCompensation, deferredMaster;
    std::vector<const Punch::Shape*> deferredPunch;
    int deferredFrom = 0;
    // The main chain has run up to here.
    int mainFrom = 0;
    const Saturation* deferredSaturation = nullptr;
    int deferredFilterType = 0;
    float deferredWidth = 0.0f;
    int deferredWaveform = 0;
    bool deferredRendered = false; // since deferredFrom
    // From here on every sample so far is held, none of them written yet (-1: none): a silent
    // slot costs nothing per sample, and a flush writes the zeros of the main pair in one go.
    int heldFrom = -1;
    bool deferredSpeakOn = false, deferredKnarzOn = false, deferredShudderOn = false;
    float deferredMouth = 0.0f;
    float deferredSustain = 0.0f;

    int note = -1;
    float velocity = 0.0f;
    bool active = false;
    float fadeGain = 1.0f;
    float fadeStep = 0.0f;
    bool fadingOut = false;
};
} // namespace ThudmorDsp
