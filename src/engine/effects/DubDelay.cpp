/*
 * Echoes a stereo signal into itself in place, with the repeats timed in fractions of a beat. The
 * process method turns the controls into one set of targets per call, then works in chunks of up
 * to 64 samples: duck gains and modulated delay times first, then the line reads, feedback
 * filtering, input high-pass and line writes. Left and right have their own lines and filters but
 * share the delay time, both LFO phases and the duck gain, so their echoes stay in step. Until
 * prepare has sized the lines, process leaves the audio untouched.
 */
#include "effects/DubDelay.h"

#include "dsp/FastMath.h"
#include "effects/EffectTempo.h"
#include "effects/TimeEffectHelpers.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
void DubDelay::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    const int lineSize = static_cast<int> (4.0 * sampleRate) + 8;
    lineLeft.prepare (lineSize);
    lineRight.prepare (lineSize);

    for (auto* hp : { &inputHighpassLeft, &inputHighpassRight })
    {
        hp->prepare (sampleRate);
        hp->setHighPass (120.0f);
    }

    const float fs = static_cast<float> (sampleRate);
    delaySamples.reset (sampleRate, 0.035);
    delaySamples.setCurrentAndTargetValue (0.25f * fs);

    lowpassCoefficient = onePoleCoefficientForFrequency (6500.0f, sampleRate);
    highpassPole = onePolePole (110.0f, sampleRate);

    // The rates are in cycles per sample, and the depths below in samples. At 48 kHz the slow
    // swing reaches 14.4 samples either way and the fast one 2.4.
    const float lfoRate = std::max (fs, 1.0f);
    rateSlow = 0.25f / lfoRate;
    rateFast = 4.5f / lfoRate;
    depthSlow = 0.0003f * fs;
    depthFast = 0.00005f * fs;

    ducking.prepare (sampleRate, 0.00055f, 0.45f);
    reset();
}

void DubDelay::reset() noexcept
{
    lineLeft.clear();
    lineRight.clear();
    inputHighpassLeft.reset();
    inputHighpassRight.reset();
    filterLeft = {};
    filterRight = {};
    phaseSlow = phaseFast = 0.0f;
    ducking.reset();
    // Jumps to the delay last asked for, so a glide cut off by the reset does not bend the first
    // echoes after it.
    delaySamples.setCurrentAndTargetValue (delaySamples.getTargetValue());
}

int DubDelay::divisionIndex (float tempoControl) noexcept
{
    // Raw values up to 5 pick a division directly; larger ones are read on a 0..5 scale.
    const float scaled = tempoControl > 5.0f ? tempoControl * 0.05f : tempoControl;
    // A control of 60 gives 3, the 0.125 beat entry. The scale restarts just above 5: a control of
    // 5 gives 5, while 6 becomes 0.3 and gives 0.
    return roundToInt (clampOrLowest (scaled, 0.0f, 5.0f));
}

float DubDelay::divisionBeats (int index) noexcept
{
    constexpr float beats[] = { 1.0f, 0.5f, 0.25f, 0.125f, 1.0f / 3.0f, 1.0f / 6.0f };
    return beats[std::clamp (index, 0, 5)];
}

// The filter state is kept before the drive and tanh, so the recursive part runs sample by sample
// first and the saturation can then go four at a time. State carries over between calls, which
// lets process pass a whole chunk or one sample.
void DubDelay::feedbackRun (FeedbackFilter& f, const float* y, float* out, int numSamples) const noexcept
{
    float lowpass = f.lowpass, previousLowpass = f.previousLowpass, highpass = f.highpass;
    for (int n = 0; n < numSamples; ++n)
    {
        lowpass += (y[n] - lowpass) * lowpassCoefficient;
        highpass = (lowpass - previousLowpass + highpass) * highpassPole;
        previousLowpass = lowpass;
        out[n] = 1.4f * highpass;
    }
    f.lowpass = lowpass;
    f.previousLowpass = previousLowpass;
    f.highpass = highpass;
    int n = 0;
    for (; n + 4 <= numSamples; n += 4)
        FastMath::tanh4 (out + n);
    for (; n < numSamples; ++n)
        out[n] = FastMath::tanh (out[n]);
}

void DubDelay::process (float* left,
                        float* right,
                        int numSamples,
                        float amountControl,
                        float tempoControl,
                        float feedbackControl,
                        double bpm,
                        const int* noteStartOffsets,
                        int numNoteStarts) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1 || ! lineLeft.isPrepared())
        return;

    const float amount = clampOrLowest (amountControl * 0.01f, 0.0f, 1.0f);
    const float fs = static_cast<float> (sampleRate);
    const float longest = static_cast<float> (lineLeft.getSize() - 2);

    const float secondsPerBeat = static_cast<float> (60.0 / effectTempo (bpm));
    const float beats = divisionBeats (divisionIndex (tempoControl));
    // At 120 BPM and 48 kHz an eighth note is 0.5 s * 0.5 * 48000 = 12000 samples. The smoother
    // glides to a new value instead of jumping, and the limit keeps slow tempos within the line.
    delaySamples.setTargetValue (clampOrLowest (secondsPerBeat * beats * fs, 1.0f, longest));

    const float fb = feedbackControl * 0.01f;
    // A control of 50 gives about 0.56, and 100 gives 0.92. With the 1.4 drive and the make-up
    // gain, quiet repeats can grow at high settings; tanh then holds the fed-back part near 1.04
    // at most.
    const float feedback = fb > 0.0f ? 0.92f * std::pow (std::min (fb, 1.0f), 0.72f) : 0.0f;

    ducking.beginBlock (noteStartOffsets, numNoteStarts);

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (maxChunk, numSamples - done);
        float* const l = left + done;
        float* const r = right + done;

        float duck[maxChunk], d[maxChunk], slow[maxChunk], fast[maxChunk];
        for (int n = 0; n < count; ++n)
        {
            // Note offsets count from the start of the call, hence done + n and not n alone.
            duck[n] = ducking.next (done + n);
            slow[n] = phaseSlow;
            fast[n] = phaseFast;
            phaseSlow = wrapPhase (phaseSlow + rateSlow);
            phaseFast = wrapPhase (phaseFast + rateFast);
        }
        FastMath::sin2Pi (slow, count);
        FastMath::sin2Pi (fast, count);
        float nearest = longest;
        for (int n = 0; n < count; ++n)
        {
            const float modulation = depthSlow * slow[n] + depthFast * fast[n];
            d[n] = clampOrLowest (delaySamples.getNextValue() + modulation, 1.0f, longest);
            nearest = std::min (nearest, d[n]);
        }

        // With 64 samples and a delay of 64.5, the last one reads 1.5 samples behind the chunk's
        // first write, so nothing it needs is still unwritten.
        if (nearest > static_cast<float> (count))
        {
            // Every read lies in samples written before the run: the reads first, the feedback
            // filters and the input high-passes each as their own chain, the writes in one go.
            float yLeft[maxChunk], yRight[maxChunk], sLeft[maxChunk], sRight[maxChunk];
            const int size = lineLeft.getSize();
            const float fsize = static_cast<float> (size);
            int w = lineLeft.getWriteIndex();
            for (int n = 0; n < count; ++n)
            {
                const float p = static_cast<float> (w) - d[n];
                const float position = p < 0.0f ? p + fsize : p;
                yLeft[n] = lineLeft.readInRange (position);
                yRight[n] = lineRight.readInRange (position);
                if (++w >= size)
                    w = 0;
            }
            feedbackRun (filterLeft, yLeft, sLeft, count);
            feedbackRun (filterRight, yRight, sRight, count);
            // 1.1294947 = 1 / tanh (1.4): full-scale repeats come back at full scale. The
            // high-passes run before the stores to l and r, which could alias their state, side
            // by side in the lanes of one pair (each lane what its section's processSample gives).
            BiquadPair highpasses (inputHighpassLeft, inputHighpassRight);
            for (int n = 0; n < count; ++n)
            {
                const Float4 h = highpasses.process (Float4::of (l[n], r[n], 0.0f, 0.0f));
                sLeft[n] = feedback * sLeft[n] * 1.1294947f + h.first();
                sRight[n] = feedback * sRight[n] * 1.1294947f + h.second();
            }
            // The pair filters on its own state, so without this the next chunk would resume from
            // old values.
            highpasses.storeState (inputHighpassLeft, inputHighpassRight);
            for (int n = 0; n < count; ++n)
            {
                const float wetGain = duck[n] * amount;
                l[n] += wetGain * yLeft[n];
                r[n] += wetGain * yRight[n];
            }
            lineLeft.writeRun (sLeft, count);
            lineRight.writeRun (sRight, count);
        }
        else
        {
            for (int n = 0; n < count; ++n)
            {
                // Here a read may need a sample written earlier in this chunk, so each sample
                // finishes its write before the next one reads.
                const float yLeft = readBehind (lineLeft, d[n]);
                const float yRight = readBehind (lineRight, d[n]);
                float sLeft, sRight;
                feedbackRun (filterLeft, &yLeft, &sLeft, 1);
                feedbackRun (filterRight, &yRight, &sRight, 1);
                lineLeft.write (feedback * sLeft * 1.1294947f + inputHighpassLeft.processSample (l[n]));
                lineRight.write (feedback * sRight * 1.1294947f + inputHighpassRight.processSample (r[n]));
                // Ducking scales what is heard, not what is fed back, so a ducked echo still
                // repeats at full strength. The wet signal is added after the high-pass has read
                // the dry input, which keeps it from entering the line twice.
                const float wetGain = duck[n] * amount;
                l[n] += wetGain * yLeft;
                r[n] += wetGain * yRight;
            }
        }
        done += count;
    }
}
} // namespace ThudmorDsp
