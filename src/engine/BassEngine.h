#pragma once

// The whole sound engine: a monophonic bass voice pair followed by the effect chain.

#include "EngineTypes.h"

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

private:
    double sampleRate = 44100.0;
    int lookAheadSamples = 66;
    int scratchCapacity = 0;
    uint32_t instanceSeed = 0;
};
