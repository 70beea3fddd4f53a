#pragma once

// The effects between the two voices and the output stage. Per sample, on the summed main pair:
// Drift -> Phantom -> Smear -> Fog (or, with no voice sounding, the Drift, Smear and Fog tails
// from a zero input); after the sample loop, on the block's scratch buffers: Wob, the noise, the
// dry tap, delay and reverb. The sub bypasses all of it.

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
    // Deferred, Drift is left out of the per-sample calls and run by processDeferredDrift.
    void setDriftDeferred (bool deferred) noexcept { driftDeferred = deferred; }
    // True when Drift has no tail left to run from a zero input.
    bool driftTailIdle() const noexcept { return ! (drift.isPrimed() && drift.getLevel() > 1e-7f); }

    // ---- Per sample ---------------------------------------------------------------------------
    void processMainPair (float& left, float& right, const EffectAmounts& amounts, double clockSeconds) noexcept;
    // No voice sounds: the tails from a zero input (Phantom stops with the last voice).
    void renderSilentTails (float& left, float& right, const EffectAmounts& amounts, double clockSeconds) noexcept;
    // True when renderSilentTails would run no effect and write zeros (Drift not deferred).
    bool silentTailsIdle() const noexcept;
    // Drift over [from, to) of the pair, in place: runs of sounding samples at a time, the tail
    // from a zero input on the silent ones, with each sample's own amount.
    void processDeferredDrift (float* left, float* right, const unsigned char* sounding, const float* amounts, int from, int to) noexcept;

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

    double sampleRate = 44100.0;
    Switches effectsOn;
    bool driftDeferred = false;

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
