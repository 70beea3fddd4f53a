#pragma once

// The effects between the two voices and the output stage. On the summed main pair: Drift ->
// Phantom -> Smear -> Fog (or, with no voice sounding, the Drift, Smear and Fog tails from a zero
// input), per sample or deferred to runs after the sample loop; then, on the block's scratch
// buffers: Wob, the noise, the dry tap, delay and reverb. The sub bypasses all of it.

#include "EngineTypes.h"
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

#include <cstddef>
#include <cstdint>

namespace ThudmorDsp
{
// Smoothed amounts (0..1) of the per-sample effects on the main pair.
struct EffectAmounts
{
    float drift = 0.0f;
    float phantom = 0.0f;
    float smear = 0.0f;
    float fog = 0.0f;
};

class EffectChain
{
public:
    // Which per-sample effects the block's parameters switch on.
    struct Switches
    {
        bool drift = false, phantom = false, smear = false, fog = false;
    };

    // Wob's depth follows the velocity from the sample at which it changed.
    struct VelocityChange
    {
        int sampleOffset;
        float velocity;
    };

    // The block's scratch pair, noise and sub, as the sample loop left them.
    struct BlockBuffers
    {
        float* mainLeft;
        float* mainRight;
        const float* noiseLeft;
        const float* noiseRight;
        const float* sub;
    };

    // Allocates: call while audio is stopped. Phantom's and the room's random choices follow
    // the seed, drawn again only when it changes.
    void prepare (double sampleRate, uint32_t instanceSeed);

    // ---- Before the samples -------------------------------------------------------------------
    // The block's parameters hold for all its samples: decide once which effects run.
    void beginBlock (const BassEngineParameters& parameters, int numSamples) noexcept;
    const Switches& switches() const noexcept { return effectsOn; }
    // The block's main-pair effects run by processDeferredMainPair instead of the per-sample
    // calls; `clockSeconds` is the engine clock at the block's first sample.
    void deferMainPair (double clockSeconds) noexcept { deferredClock = clockSeconds; }
    // True when Drift has no tail left to run from a zero input.
    bool driftTailIdle() const noexcept { return ! (drift.isPrimed() && drift.getLevel() > 1e-7f); }

    // ---- Per sample ---------------------------------------------------------------------------
    void processMainPair (float& left, float& right, const EffectAmounts& amounts, double clockSeconds) noexcept;
    // No voice sounds: the tails from a zero input (Phantom stops with the last voice).
    void renderSilentTails (float& left, float& right, const EffectAmounts& amounts, double clockSeconds) noexcept;
    // True when renderSilentTails would run no effect and write zeros.
    bool silentTailsIdle() const noexcept;

    // What the deferred effects need of the block's samples, by sample index: whether a voice
    // sounded (the pair holds the voices' sum there, +0 elsewhere), each effect's amount, and the
    // note starts in order.
    struct DeferredSamples
    {
        float* left;
        float* right;
        const unsigned char* sounding;
        const float* driftAmounts;
        const float* phantomAmounts;
        const float* smearAmounts;
        const float* fogAmounts;
        const int* noteStarts;
        int numNoteStarts;
    };
    // The main-pair effects over [from, to) in place, each over a stretch before the next (none
    // feeds an earlier one): what processMainPair and renderSilentTails give sample by sample,
    // with Fog's note starts at their samples.
    void processDeferredMainPair (const DeferredSamples& samples, int from, int to) noexcept;

    // Deferred, the note start reaches Fog from processDeferredMainPair at its sample.
    void noteStarted() noexcept { fog.noteStarted(); }
    // All sound off, after the voices are stopped; the hall keeps its state.
    void resetForAllSoundOff() noexcept;

    // ---- After the samples --------------------------------------------------------------------
    // Wob over the main pair, split where the velocity changed (the filter runs on unchanged
    // across the splits). With `silentInput` (every buffer +0 all block) it may rest: then it
    // returns true and the pair is still +0.
    bool processWob (float* left, float* right, int numSamples, const BassEngineParameters& parameters, double tempo, bool silentInput, float blockStartVelocity, const VelocityChange* changes, size_t numChanges) noexcept;
    bool timeEffectsOn (const BassEngineParameters& parameters) const noexcept;
    // The noise into the main pair, the dry tap (main plus sub, where given), then delay and
    // reverb in place; the delay ducks at the note starts.
    void processAfterWob (const BlockBuffers& buffers, float* dryLeft, float* dryRight, int numSamples, const BassEngineParameters& parameters, double tempo, const int* noteStarts, int numNoteStarts) noexcept;

private:
    void processDelay (float* left, float* right, int numSamples, const BassEngineParameters& parameters, double tempo, const int* noteStarts, int numNoteStarts) noexcept;
    void processReverb (float* left, float* right, int numSamples, const BassEngineParameters& parameters) noexcept;

    // One stretch [from, to) of samples that all sounded or all did not.
    void processDeferredStretch (const DeferredSamples& samples, bool sounding, int from, int to) noexcept;

    double sampleRate = 44100.0;
    Switches effectsOn;
    double deferredClock = 0.0; // at the first sample not yet processed
    int deferredNoteStart = 0;  // the first of the block's note starts not yet given to Fog

    Drift drift;
    Phantom phantom;
    Smear smear;
    Fog fog;
    WobFilter wobFilter;
    // Phantom's per-instance choices are drawn once per seed, not at every prepare.
    uint32_t phantomSeed = 0;
    bool phantomSeeded = false;

    DubDelay dubDelay;
    SlapDelay slapDelay;
    DiffusionDelay diffusionDelay;
    PlateReverb plateReverb;
    RoomDelay roomDelay; // taps follow the instance seed, redrawn only when it changes
    HallReverb hallReverb;
};
} // namespace ThudmorDsp
