/*
 * Everything that enters the engine for a block: one set of control values and a list of timed
 * note events. Both are flat records of 4-byte numbers with no pointers, so copying one copies all
 * of it and nothing needs freeing. Type selectors such as filterType travel as floats too.
 */
#pragma once

#include <cstdint>

// The per-block record of plain parameter values the engine reads. Field order and initial
// values are part of the engine's contract with the processor; the processor overwrites every
// field before use.
struct BassEngineParameters
{
    float oscWaveform = 0.0f;
    float oscLevel = 0.8f;
    float oscSkew = 0.0f;
    float oscFold = 0.0f;
    float filterCutoff = 800.0f;
    float filterReso = 0.1f;
    float filterEnvAmount = 0.0f;
    float filterWet = 1.0f;
    float filterType = 0.0f;
    float envAttack = 0.005f;
    float envDecay = 0.3f;
    float envDecaySlope = 0.0f;
    float envSustain = 0.7f;
    float envRelease = 0.2f;
    float filterAttack = 0.005f;
    float filterDecay = 0.2f;
    float filterDecaySlope = 0.0f;
    float filterSustain = 0.0f;
    float filterRelease = 0.1f;
    float saturationAmount = 0.2f;
    float masterVolume = 0.8f;
    float noiseLevel = 0.0f;
    float noiseColor = 0.5f;
    float noiseDecay = 0.2f;
    float subVolume = 0.0f;
    float subBody = 0.0f;
    float subOctave = -1.0f;
    float dangerWidth = 0.0f;
    float width = 0.0f;
    float glide = 0.0f;
    float saturationSnarl = 0.0f;
    float punch = 0.0f;
    float playgroundKnarz = 0.0f;
    float playgroundShudder = 0.0f;
    float playgroundDrift = 0.0f;
    float playgroundPhantom = 0.0f;
    float playgroundFog = 0.0f;
    float playgroundSmear = 0.0f;
    float playgroundWob = 0.0f;
    float playgroundWobFrq = 1.0f;
    float playgroundWobFrqMode = 0.0f;
    float playgroundWobFrqMs = 100.0f;
    float playgroundWobCutoff = 5200.0f;
    float playgroundSpeak = 0.0f;
    float playgroundMouth = 0.0f;
    float delayType = 0.0f;
    float delayTempo = 0.0f;
    float delayFeedback = 0.0f;
    float delayAmount = 0.0f;
    float reverbSpace = 0.0f;
    float reverbDamp = 0.0f;
    float reverbAmount = 0.0f;
    float reverbType = 0.0f;
};

// 53 fields of 4 bytes make 212 bytes without padding. Adding or removing a field stops the build
// here, but swapping two floats does not, so their order has to be kept by hand.
static_assert (sizeof (BassEngineParameters) == 53 * sizeof (float), "53 floats and nothing else");

// One MIDI event of the current block, sorted by sampleOffset.
struct BassEngineMidiEvent
{
    enum Type : int32_t
    {
        NoteOn = 0,
        NoteOff = 1,
        AllNotesOff = 2,
        AllSoundOff = 3
    };

    int32_t sampleOffset = 0;
    // A plain integer, not the enum, so values outside Type can be stored.
    int32_t type = NoteOn;
    // The default lies outside the MIDI note range 0..127, so an event without a note cannot pass
    // for a real one.
    int32_t noteNumber = -1;
    float velocity = 0.0f;
};
