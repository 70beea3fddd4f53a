#pragma once

// Parameter records and a MIDI bass line for benchmarks and render tests. Engine-side only.

#include "EngineTypes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ThudmorPatches
{
// Every parameter at its default, then the init patch values on top.
inline BassEngineParameters initPatch()
{
    BassEngineParameters p;
    p.oscWaveform = 2.0f;
    p.oscLevel = 0.30709377f;
    p.oscSkew = 0.0f;
    p.oscFold = 0.0f;
    p.filterCutoff = 850.0541f;
    p.filterReso = 0.27071485f;
    p.filterEnvAmount = 0.4273838f;
    p.filterWet = 1.0f;
    p.filterType = 0.0f;
    p.envAttack = 0.0048105936f;
    p.envDecay = 0.45273516f;
    p.envDecaySlope = 0.0f;
    p.envSustain = 0.41125f;
    p.envRelease = 0.7823028f;
    p.filterAttack = 0.004999997f;
    p.filterDecay = 0.20927724f;
    p.filterDecaySlope = 0.0f;
    p.filterSustain = 0.0f;
    p.filterRelease = 0.48109215f;
    p.saturationAmount = 0.44335938f;
    p.masterVolume = 0.7762656f;
    p.noiseLevel = 0.0f;
    p.noiseColor = 0.0f;
    p.noiseDecay = 1.8412732f;
    p.subVolume = 0.2909375f;
    p.subBody = 0.0f;
    p.subOctave = -1.0f;
    p.dangerWidth = 0.48928124f;
    p.width = 0.0f;
    p.glide = 0.0f;
    p.saturationSnarl = 0.0f;
    p.punch = 0.0f;
    p.playgroundKnarz = 0.0f;
    p.playgroundShudder = 40.631252f;
    p.playgroundDrift = 19.006252f;
    p.playgroundPhantom = 0.0f;
    p.playgroundFog = 0.0f;
    p.playgroundSmear = 0.0f;
    p.playgroundWob = 0.0f;
    p.playgroundWobFrq = 1.0f;
    p.playgroundWobFrqMode = 0.0f;
    p.playgroundWobFrqMs = 100.0f;
    p.playgroundWobCutoff = 5200.0f;
    p.playgroundSpeak = 0.0f;
    p.playgroundMouth = 0.0f;
    p.delayType = 0.0f;
    p.delayTempo = 1.0f;
    p.delayFeedback = 35.0f;
    p.delayAmount = 0.0f;
    p.reverbSpace = 0.0f;
    p.reverbDamp = 0.0f;
    p.reverbAmount = 0.0f;
    p.reverbType = 0.0f;
    return p;
}

// Every voice colour stage at work on top of the init patch: the EDGE filter with strong
// resonance, full width and danger width (widener taps and unison side), and Speak, Knarz and
// Shudder at full amount.
inline BassEngineParameters fullVoicePatch()
{
    BassEngineParameters p = initPatch();
    p.filterType = 1.0f;
    p.filterReso = 0.8f;
    p.width = 1.0f;
    p.dangerWidth = 1.0f;
    p.playgroundSpeak = 100.0f;
    p.playgroundKnarz = 100.0f;
    p.playgroundShudder = 100.0f;
    return p;
}

// The init patch with every after-voice playground effect at full amount.
inline BassEngineParameters afterVoicePlaygroundPatch()
{
    auto p = initPatch();
    p.playgroundDrift = 100.0f;
    p.playgroundPhantom = 100.0f;
    p.playgroundSmear = 100.0f;
    p.playgroundFog = 100.0f;
    p.playgroundWob = 100.0f;
    return p;
}

// The full-voice patch with every after-voice playground effect, the DUB delay and the HALL
// reverb at full amount.
inline BassEngineParameters fullEffectsPatch()
{
    auto p = fullVoicePatch();
    p.playgroundDrift = 100.0f;
    p.playgroundPhantom = 100.0f;
    p.playgroundSmear = 100.0f;
    p.playgroundFog = 100.0f;
    p.playgroundWob = 100.0f;
    p.delayType = 0.0f;
    p.delayAmount = 100.0f;
    p.delayFeedback = 60.0f;
    p.reverbType = 2.0f;
    p.reverbAmount = 100.0f;
    p.reverbSpace = 100.0f;
    return p;
}

// The init patch with one delay type (0 DUB, 1 SLAP, 2 DIFF) at full amount and feedback 60.
inline BassEngineParameters delayPatch (int type)
{
    auto p = initPatch();
    p.delayType = static_cast<float> (type);
    p.delayAmount = 100.0f;
    p.delayFeedback = 60.0f;
    return p;
}

// The init patch with one reverb type (0 PLATE, 1 ROOM, 2 HALL) at full amount and space.
inline BassEngineParameters reverbPatch (int type)
{
    auto p = initPatch();
    p.reverbType = static_cast<float> (type);
    p.reverbAmount = 100.0f;
    p.reverbSpace = 100.0f;
    return p;
}

// One automated parameter: a slow sine sweep of plain values around `middle`, sampled once per
// block as a host's drawn lane reaches the plug-in. Each sweep stays on one side of any value
// that switches a stage on or off, so the held twin at `middle` costs what the stage costs.
struct AutomationLane
{
    const char* id;
    float BassEngineParameters::*field;
    float middle;
    float depth;
    bool inSeven; // one of the seven automated at once

    float valueAt (double seconds) const
    {
        constexpr double period = 4.0;
        return middle + depth * static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * seconds / period));
    }
};

inline const std::vector<AutomationLane>& singleAutomationLanes()
{
    static const std::vector<AutomationLane> lanes = {
        { "width", &BassEngineParameters::width, 0.25f, 0.2f, true },
        { "osc_level", &BassEngineParameters::oscLevel, 0.30709377f, 0.2f, false },
        { "osc_skew", &BassEngineParameters::oscSkew, 0.3f, 0.2f, true },
        { "glide", &BassEngineParameters::glide, 0.1f, 0.05f, false },
        { "osc_fold", &BassEngineParameters::oscFold, 0.3f, 0.2f, true },
        { "punch", &BassEngineParameters::punch, 0.5f, 0.3f, true },
        { "master_volume", &BassEngineParameters::masterVolume, 0.7762656f, 0.15f, true },
        { "sub_volume", &BassEngineParameters::subVolume, 0.2909375f, 0.2f, false },
        { "filter_wet", &BassEngineParameters::filterWet, 0.75f, 0.2f, false },
        { "filter_cutoff", &BassEngineParameters::filterCutoff, 850.0541f, 450.0f, true },
        { "filter_reso", &BassEngineParameters::filterReso, 0.27071485f, 0.2f, true },
    };
    return lanes;
}

// Cutoff, resonance, volume, skew, fold, width and punch.
inline std::vector<AutomationLane> sevenAutomatedLanes()
{
    std::vector<AutomationLane> seven;
    for (const auto& lane : singleAutomationLanes())
        if (lane.inSeven)
            seven.push_back (lane);
    return seven;
}

// A looping 16th-note line: one note per step, released after `gate` of the step.
class BassLine
{
public:
    BassLine (double sampleRate, double bpm = 120.0, std::vector<int> notes = { 36, 36, 48, 36, 43, 36, 39, 41 }, int velocity = 100, double gate = 0.8)
        : rate (sampleRate), stepSeconds (60.0 / bpm / 4.0), sequence (std::move (notes)), noteVelocity (static_cast<float> (velocity) / 127.0f), gateFraction (gate)
    {
    }

    // Appends the events falling in [blockStart, blockStart + numSamples) to `out` (cleared first),
    // sorted, with offsets relative to the block.
    void eventsForBlock (int64_t blockStart, int numSamples, std::vector<BassEngineMidiEvent>& out) const
    {
        out.clear();
        if (sequence.empty() || numSamples < 1)
            return;
        const int64_t blockEnd = blockStart + numSamples;
        const auto stepSamples = [this] (int64_t step, double within)
        { return static_cast<int64_t> ((static_cast<double> (step) + within) * stepSeconds * rate); };

        int64_t firstStep = static_cast<int64_t> (static_cast<double> (blockStart) / (stepSeconds * rate)) - 1;
        if (firstStep < 0)
            firstStep = 0;
        for (int64_t step = firstStep;; ++step)
        {
            const int64_t on = stepSamples (step, 0.0);
            if (on >= blockEnd)
                break;
            const int64_t off = stepSamples (step, gateFraction);
            const int note = sequence[static_cast<size_t> (step % static_cast<int64_t> (sequence.size()))];
            if (on >= blockStart)
                out.push_back ({ static_cast<int32_t> (on - blockStart), BassEngineMidiEvent::NoteOn, note, noteVelocity });
            if (off >= blockStart && off < blockEnd)
                out.push_back ({ static_cast<int32_t> (off - blockStart), BassEngineMidiEvent::NoteOff, note, 0.0f });
        }
    }

private:
    double rate;
    double stepSeconds;
    std::vector<int> sequence;
    float noteVelocity;
    double gateFraction;
};
} // namespace ThudmorPatches
