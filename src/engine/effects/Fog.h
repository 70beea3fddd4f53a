#pragma once

// Noise atmosphere: band-passed stereo noise that swells for 1.5 s after each note start and
// then fades over several seconds while a rising high-pass and a widening spread thin it out.
// It ignores its input. Re-prepares itself when the engine's sample rate moves by over 1 Hz.

#include "dsp/Biquad.h"
#include "dsp/DspCommon.h"

#include <cstdint>

namespace ThudmorDsp
{
class Fog
{
public:
    static constexpr uint32_t leftGeneratorStart = 0x464F474C;
    static constexpr uint32_t rightGeneratorStart = 0x464F4752;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // A voice started: the swell begins again from the time Fog last saw.
    void noteStarted() noexcept
    {
        lastNoteStart = currentTime;
        ageEnvelope = 0.0f;
        thinningCountdown = 0;
    }

    // time is the engine clock in seconds.
    void process (float& left, float& right, float amount, double sampleRate, double time) noexcept;
    // process over a run in place, sample i with amounts[i]; `time` is that of the first sample
    // and comes back as that of the sample after the run, one step of 1 / sampleRate a sample.
    void processRun (float* left, float* right, const float* amounts, int numSamples, double sampleRate, double& time) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    float getNoteEnvelope() const noexcept { return noteEnvelope; }
    float getAgeEnvelope() const noexcept { return ageEnvelope; }

private:
    // The LFOs and the thinning move slowly: both are worked out once per this many samples.
    static constexpr int controlInterval = 32;

    // The longest stretch processRun takes at once.
    static constexpr int maxStretch = 64;

    void advancePhases (float increment) noexcept;
    void startModulationSegment() noexcept;
    void processStretch (float* left, float* right, const float* amounts, int n, float increment, double& time, double step) noexcept;

    double sampleRate = 44100.0;
    float inverseSampleRate = 1.0f / 44100.0f;
    float riseCoefficient = 0.0f, fallCoefficient = 0.0f, ageRiseCoefficient = 0.0f, ageFallCoefficient = 0.0f;
    // A left and a right section run side by side, each exactly as Biquad::processSample runs it.
    struct SectionPair
    {
        // Passing the input through until the first design, as a Biquad does.
        BiquadSection<Double2> lanes = pairOf (Biquad(), Biquad());
        void takeDesigns (const Biquad& left, const Biquad& right) noexcept;
        void reset() noexcept;
        void process (float& left, float& right) noexcept;
    };

    // The designs; the pairs below do the filtering.
    Biquad leftLow, leftHigh, rightLow, rightHigh; // noise bands
    Biquad leftThinning, rightThinning;
    SectionPair lowBands, highBands, thinning;
    Random leftNoise{ leftGeneratorStart }, rightNoise{ rightGeneratorStart };
    // controlInterval - 1 samples ahead of the sample being processed, so at a segment's start
    // they are the phases of its end; the left and right modulation are interpolated linearly
    // from the previous segment's end.
    float phases[3] = { 0.0f, 0.31f, 0.67f };
    float modulationEnd[2] = { 0.0f, 0.0f };
    float modulationStep[2] = { 0.0f, 0.0f };
    int modulationPosition = controlInterval;
    int thinningCountdown = 0;
    float noteEnvelope = 0.0f;
    float ageEnvelope = 0.0f;
    double lastNoteStart = -1000.0;
    double currentTime = 0.0;
};
} // namespace ThudmorDsp
