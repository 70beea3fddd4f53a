#pragma once

// Tempo-synced stereo tape delay: a wow-and-flutter modulated read, a feedback path that is
// low-passed, high-passed and tanh-saturated, a high-passed input and note-start ducking.

#include "dsp/Biquad.h"
#include "dsp/DelayLine.h"
#include "dsp/DspCommon.h"
#include "effects/NoteStartDucking.h"

namespace ThudmorDsp
{
class DubDelay
{
public:
    // Allocates the 4 s lines.
    void prepare (double sampleRate);
    void reset() noexcept;

    // Adds the echo to both channels in place. The controls are the raw 0..100 values of
    // delay_amount, delay_tempo (note division) and delay_feedback; bpm is the host tempo.
    void process (float* left,
                  float* right,
                  int numSamples,
                  float amountControl,
                  float tempoControl,
                  float feedbackControl,
                  double bpm,
                  const int* noteStartOffsets,
                  int numNoteStarts) noexcept;

    // 0 "1/4", 1 "1/8", 2 "1/16", 3 "1/32", 4 "1/8T", 5 "1/16T".
    static int divisionIndex (float tempoControl) noexcept;
    static float divisionBeats (int index) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getLineSize() const noexcept { return lineLeft.getSize(); }

private:
    struct FeedbackFilter
    {
        float lowpass = 0.0f;
        float previousLowpass = 0.0f;
        float highpass = 0.0f;
    };

    static constexpr int maxChunk = 64;

    // The feedback path over a run of line reads: low-pass, high-pass, then the saturator.
    void feedbackRun (FeedbackFilter& filter, const float* y, float* out, int numSamples) const noexcept;

    double sampleRate = 44100.0;
    DelayLine lineLeft, lineRight;
    Biquad inputHighpassLeft, inputHighpassRight;
    LinearSmoother delaySamples;
    FeedbackFilter filterLeft, filterRight;
    float lowpassCoefficient = 0.0f;
    float highpassPole = 0.0f;
    float phaseSlow = 0.0f, phaseFast = 0.0f;
    float rateSlow = 0.0f, rateFast = 0.0f;
    float depthSlow = 0.0f, depthFast = 0.0f;
    NoteStartDucking ducking;
};
} // namespace ThudmorDsp
