#pragma once

// Stereo widening of the mono voice. Widener: a one-pole 150 Hz split keeps the lows centred;
// the highs feed a short ring read by three interpolated taps (one swept by a slow sine LFO,
// two fixed by the danger amount) whose differences form the side signal. UnisonSide: the
// difference of four detuned unison oscillators, high-passed at 150 Hz, added as extra side.

#include "dsp/Lanes.h"
#include "voice/SubOscillator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ThudmorDsp
{
struct StereoSample
{
    float left = 0.0f;
    float right = 0.0f;
};

class Widener
{
public:
    static constexpr int bufferSize = 4096;

    Widener() noexcept { prepare (44100.0); }

    // 0 at width 0, 1 at width 0.5, falling to 0.4 at width 1 where the unison side takes over.
    static float widthFactor (float width) noexcept;
    // True when processSample would do anything.
    static bool isActive (float widthFactor, float dangerWidth) noexcept;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // dangerWidth is clamped to 0..1. When inactive the input is returned on both sides and no
    // state moves.
    StereoSample processSample (float s, float widthFactor, float dangerWidth) noexcept;
    // processSample of n samples in turn; left may be input.
    void processRun (const float* input, float* left, float* right, int n, float widthFactor, float dangerWidth) noexcept;

private:
    float readTap (float position) const noexcept;

    float highpassCoefficient = 0.0f;
    float previousInput = 0.0f;
    float previousHighpass = 0.0f;
    float maxModulatedDelay = 0.0f;
    float maxDangerDelay = 0.0f;
    float lfoIncrement = 0.0f;
    float lfoPhase = 0.0f;
    float buffer[bufferSize] = {};
    // Kept modulo the ring size so the single-precision tap positions stay exact however long
    // a note is held.
    uint32_t writeCount = 0;
    // Set once a sample at or beyond 1e37 (or not a number) entered the ring since the reset.
    bool unboundedSinceReset = false;
    // Tap delays and gains for the danger amount and width factor they were computed for.
    float cachedDanger = -1.0f;
    float cachedWidthFactor = -1.0f;
    float delayB = 1.0f, delayC = 1.0f;
    float dangerSideGain = 0.0f, dangerDirectGain = 0.0f, dangerMidGain = 0.0f;
    float sweptGain = 0.0f;
    // The swept tap's sine and cosine, turned by the LFO step each sample (see processSample).
    static constexpr int segmentLength = 64;
    int segmentLeft = 0;
    double sine = 0.0, cosine = 1.0;
    double stepSine = 0.0, stepCosine = 1.0;
};

class UnisonSide
{
public:
    static constexpr int numOscillators = 4;

    // Detune positions of the four oscillators, lowest first, in units of the spread.
    static constexpr float detune[numOscillators] = { -1.0f, -0.5f, 0.5f, 1.0f };
    static constexpr float startPhases[numOscillators] = { 0.0f, 0.25f, 0.25f, 0.0f };

    // Only above width 0.5.
    static bool isActive (float width) noexcept { return width > 0.5f; }
    // 3 cents at width 0.5 to 18 cents at width 1.
    static float spreadCents (float width) noexcept;
    // Frequency multiplier of oscillator index at this width.
    static float frequencyRatio (float width, int index) noexcept;

    void prepare (double sampleRate) noexcept;
    // Copied from the engine at note start.
    void setCoefficient (float newCoefficient) noexcept { coefficient = newCoefficient; }
    // Clears the high-pass; the oscillators keep their phases.
    void reset() noexcept { previousInput = previousOutput = 0.0f; }
    // The oscillators back to their start phases.
    void resetPhases() noexcept { phases = Float4::load (startPhases); }

    // One sample of the four oscillators (waveform, skew and fold as SubOscillator takes them,
    // frequency that of the voice) through processSample.
    float process (float level, float width, int waveform, float skew, float fold, float frequency) noexcept
    {
        shape.setWaveform (waveform);
        shape.setSkew (skew);
        shape.setFold (fold);
        followFrequency (width, frequency);
        float outputs[numOscillators];
        shape.outputsAt (phases).store (outputs);
        phases = SubOscillator::nextPhases (phases, increments);
        return processSample (level, width, outputs);
    }
    // n samples of process at one width and waveform, each side added to left[i] and taken
    // from right[i].
    void processRun (float* left, float* right, const float* levels, const float* frequencies, const float* skews, const float* folds, int n, float width, int waveform) noexcept;

    // level = master x amplitude envelope x velocity; o: the oscillator outputs in detune order.
    // Returns the side sample to add to the left and subtract from the right. Inline: the voice
    // calls it every sample.
    float processSample (float level, float width, const float* o) noexcept
    {
        if (! (width == cachedWidth))
        {
            cachedWidth = width;
            const float u = std::clamp (2.0f * (width - 0.5f), 0.0f, 1.0f);
            widthGain = 0.65f * u * u + 0.35f * u;
        }
        const float raw = level * 0.32f * widthGain * (0.67f * (o[0] - o[3]) + 0.33f * (o[1] - o[2]));
        const float y = coefficient * (previousOutput + raw - previousInput);
        previousInput = raw;
        previousOutput = y;
        return y;
    }

private:
    // The detune ratios follow the width; an increment depends only on its frequency (as
    // SubOscillator::setFrequency keeps it), so the same frequency bits at the same ratios keep
    // all four.
    void followFrequency (float width, float frequency) noexcept
    {
        if (! (width == ratioWidth))
            followWidth (width);
        uint32_t bits;
        std::memcpy (&bits, &frequency, sizeof (bits));
        if (stale || bits != incrementFrequencyBits)
            followIncrements (frequency, bits);
    }
    void followWidth (float width) noexcept;
    void followIncrements (float frequency, uint32_t frequencyBits) noexcept;

    // The four oscillators share this one's waveform, skew and fold; their phases and increments
    // go side by side.
    SubOscillator shape;
    Float4 phases = Float4::load (startPhases);
    Float4 increments = Float4::zero();
    float ratios[numOscillators] = {};
    float ratioWidth = -1.0f;
    uint32_t incrementFrequencyBits = 0;
    bool stale = true;
    double sampleRate = 44100.0;

    float coefficient = 0.97885f;
    float previousInput = 0.0f;
    float previousOutput = 0.0f;
    // The width's share of the gain, for the width it was computed from.
    float cachedWidth = -1.0f;
    float widthGain = 0.0f;
};
} // namespace ThudmorDsp
