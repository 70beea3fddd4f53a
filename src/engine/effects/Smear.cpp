#include "effects/Smear.h"

#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
constexpr float rates[2] = { 0.1131371f, 0.27182808f };
const float feedbackNormaliser = 1.0f / FastMath::tanh (1.4f);

// phase + increment wrapped to [0, 1) as phase - floor (phase) would, with a short chain for the
// usual single wrap.
float advancePhase (float phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase = phase < 2.0f ? phase - 1.0f : phase - std::floor (phase);
    return phase;
}

float sines (const float* phases) noexcept { return FastMath::sin2Pi (phases[0]) + 0.5f * FastMath::sin2Pi (phases[1]); }
} // namespace

void Smear::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    inverseSampleRate = static_cast<float> (1.0 / sampleRate);
    capacity = std::max (roundToInt (0.05 * sampleRate), 4) + 4;
    line.prepare (capacity);
    longestBase = static_cast<float> (capacity - 4) / 1.73f;
    feedbackCoefficient = onePoleCoefficientForFrequency (4000.0f, sampleRate);
    highPass.prepare (sampleRate);
    highPass.setHighPass (100.0f);
    // The update interval is the engine's per-block setting: a re-prepare inside a block keeps it.
    reset();
}

void Smear::reset() noexcept
{
    line.clear();
    phases[0] = 0.0f;
    phases[1] = 0.37f;
    walk = 0.0f;
    walkShare = 0.0f;
    feedback = 0.0f;
    highPass.reset();
    random.setSeed (generatorStart);
    countdown = 0;
    sinesEnd = sines (phases);
    sinesStep = 0.0f;
    // The phases run a segment ahead, one step per sample like the sound they shape.
    for (int n = 1; n < controlInterval; ++n)
        advancePhases();
    modulationPosition = controlInterval;
}

void Smear::advancePhases() noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        phases[i] = advancePhase (phases[i], rates[i] * inverseSampleRate);
    }
}

// Runs on a segment's first sample, when the phases already stand at its last. Starting from the
// previous sinesEnd joins the segments without a jump.
void Smear::startModulationSegment() noexcept
{
    const float end = sines (phases);
    sinesStep = (end - sinesEnd) * (1.0f / static_cast<float> (controlInterval));
    sinesEnd = end;
    modulationPosition = 0;
}

void Smear::process (float& left, float& right, float amount, double rate) noexcept
{
    if (rate > 0.0 && std::abs (rate - sampleRate) > 1.0)
        prepare (rate);

    const float a = std::clamp (amount, 0.0f, 1.0f);
    if (capacity <= 4 || ! line.isPrepared() || ! (a > 1e-6f))
        return;

    const float fs = static_cast<float> (sampleRate);
    const float room = static_cast<float> (capacity - 4);
    const float base = std::max (std::min ((1.5f + 4.5f * a) * 0.001f * fs, longestBase), 1.0f);

    if (countdown < 1)
    {
        walkShare = stepWalk (a);
        countdown = updateInterval;
    }

    advancePhases();
    if (modulationPosition == controlInterval)
        startModulationSegment();
    ++modulationPosition;
    const float lfo = sinesEnd - static_cast<float> (controlInterval - modulationPosition) * sinesStep;
    const float mod = std::clamp ((lfo + walkShare) / 1.75f, -1.0f, 1.0f);
    const float factor = std::clamp (1.0f + a * 0.4f * mod, 0.45f, 1.55f);

    const float d1 = base * factor;
    const float d2 = std::min (1.73f * base * factor, room);
    const float t1 = line.read (d1);
    const float t2 = line.read (d2);

    feedback += (0.15f * a * a * t2 + a * (0.3f + 0.42f * a) * t1 - feedback) * feedbackCoefficient;
    line.write ((left + right) * 0.5f + FastMath::tanh (1.4f * feedback) * feedbackNormaliser);

    const float wet = a * highPass.processSample ((0.45f + 0.75f * a) * (t1 + 0.35f * t2));
    left += wet;
    right += wet;

    --countdown;
}

void Smear::processRun (float* left, float* right, const float* amounts, int numSamples, double rate) noexcept
{
    // A rate that re-prepares (every sample, if the prepared rate cannot follow it), one below
    // 1 Hz (where a phase could step past 2) and an unprepared line take the per-sample steps.
    if ((rate > 0.0 && std::abs (rate - sampleRate) > 1.0) || ! (sampleRate >= 1.0) || capacity <= 4 || ! line.isPrepared())
    {
        for (int i = 0; i < numSamples; ++i)
            process (left[i], right[i], amounts[i], rate);
        return;
    }

    const float fs = static_cast<float> (sampleRate);
    const float room = static_cast<float> (capacity - 4);
    // Sample k of a stretch (from 0) reads only what was written before the stretch when its
    // shorter tap is more than k + 1 back; the tap is at least 0.45 of the shortest base.
    const float shortestTap = std::max (std::min (1.5f * 0.001f * fs, longestBase), 1.0f) * 0.45f;
    const int longest = std::clamp (static_cast<int> (std::ceil (shortestTap)) - 1, 1, maxStretch);

    for (int i = 0; i < numSamples;)
    {
        // A silent amount leaves the sample and every state as they are (the clamp to [0, 1]
        // passes the test exactly when the amount does).
        if (! (amounts[i] > 1e-6f))
        {
            ++i;
            continue;
        }
        const int limit = std::min (longest, numSamples - i);
        int n = 1;
        while (n < limit && amounts[i + n] > 1e-6f)
            ++n;
        processStretch (left + i, right + i, amounts + i, n, fs, room);
        i += n;
    }
}

void Smear::processStretch (float* left, float* right, const float* amounts, int n, float fs, float room) noexcept
{
    // Padded to whole groups of four; the lanes past n read valid positions and are dropped.
    alignas (16) float a[maxStretch];
    alignas (16) float modulation[maxStretch];
    alignas (16) float t1[maxStretch];
    alignas (16) float t2[maxStretch];
    alignas (16) float feedbackRun[maxStretch];
    alignas (16) float feedbackIn[maxStretch];
    alignas (16) float writeIndices[maxStretch];

    // The serial part of the control: the walk, the phases and the segment interpolation.
    int writeIndex = line.getWriteIndex();
    const int size = line.getSize();
    // advancePhases in one register: at 1 Hz or more each step is below 0.28, so a phase in
    // [0, 1) steps into [0, 1.28) and only its x - 1 branch ever applies.
    alignas (16) float lanePhases[4] = { phases[0], phases[1], 0.0f, 0.0f };
    Float4 phaseLanes = Float4::loadAligned (lanePhases);
    const Float4 steps = Float4::of (rates[0] * inverseSampleRate, rates[1] * inverseSampleRate, 0.0f, 0.0f);
    const Float4 one = Float4::broadcast (1.0f);
    // The countdown and the walk's share in locals (the segments keep theirs in the object).
    int samplesLeft = countdown;
    float share = walkShare;
    for (int k = 0; k < n; ++k)
    {
        const float ak = std::clamp (amounts[k], 0.0f, 1.0f);
        a[k] = ak;
        if (samplesLeft < 1)
        {
            share = stepWalk (ak);
            samplesLeft = updateInterval;
        }
        const Float4 stepped = phaseLanes + steps;
        phaseLanes = stepped - bitAnd (greaterEqual (stepped, one), one);
        if (modulationPosition == controlInterval)
        {
            phaseLanes.storeAligned (lanePhases);
            std::copy (lanePhases, lanePhases + 2, phases);
            startModulationSegment();
        }
        ++modulationPosition;
        const float lfo = sinesEnd - static_cast<float> (controlInterval - modulationPosition) * sinesStep;
        modulation[k] = lfo + share;
        writeIndices[k] = static_cast<float> (writeIndex);
        if (++writeIndex >= size)
            writeIndex = 0;
        --samplesLeft;
    }
    countdown = samplesLeft;
    walkShare = share;
    phaseLanes.storeAligned (lanePhases);
    std::copy (lanePhases, lanePhases + 2, phases);
    const int padded = (n + 3) & ~3;
    for (int k = n; k < padded; ++k)
    {
        a[k] = a[n - 1];
        modulation[k] = modulation[n - 1];
        writeIndices[k] = writeIndices[n - 1];
    }

    // Both taps four samples at a time.
    const Float4 fsizes = Float4::broadcast (static_cast<float> (size));
    const Float4 zero = Float4::zero();
    alignas (16) float positions[8];
    for (int k = 0; k < padded; k += 4)
    {
        const Float4 ak = Float4::loadAligned (a + k);
        const Float4 base = max (Float4::broadcast (1.0f), min (Float4::broadcast (longestBase), (Float4::broadcast (1.5f) + Float4::broadcast (4.5f) * ak) * Float4::broadcast (0.001f) * Float4::broadcast (fs)));
        const Float4 mod = max (Float4::broadcast (-1.0f), min (Float4::broadcast (1.0f), Float4::loadAligned (modulation + k) / Float4::broadcast (1.75f)));
        const Float4 factor = max (Float4::broadcast (0.45f), min (Float4::broadcast (1.55f), Float4::broadcast (1.0f) + ak * Float4::broadcast (0.4f) * mod));
        const Float4 d1 = base * factor;
        const Float4 d2 = min (Float4::broadcast (room), Float4::broadcast (1.73f) * base * factor);
        // DelayLine::readAt's wrap for a head less than a lap behind.
        const auto wrapped = [&] (Float4 p)
        {
            p = p + bitAnd (lessThan (p, zero), fsizes);
            return bitAnd (bitAnd (greaterEqual (p, zero), lessThan (p, fsizes)), p);
        };
        const Float4 w = Float4::loadAligned (writeIndices + k);
        wrapped (w - d1).storeAligned (positions);
        wrapped (w - d2).storeAligned (positions + 4);
        for (int j = 0; j < 4; ++j)
        {
            t1[k + j] = line.readInRange (positions[j]);
            t2[k + j] = line.readInRange (positions[4 + j]);
        }
        // What the taps feed back, before the one-pole.
        (Float4::broadcast (0.15f) * ak * ak * Float4::loadAligned (t2 + k) + ak * (Float4::broadcast (0.3f) + Float4::broadcast (0.42f) * ak) * Float4::loadAligned (t1 + k)).storeAligned (feedbackIn + k);
    }

    // The feedback one-pole in turn, its saturation four at a time, then the line's writes.
    float held = feedback;
    for (int k = 0; k < n; ++k)
    {
        held += (feedbackIn[k] - held) * feedbackCoefficient;
        feedbackRun[k] = held;
    }
    feedback = held;
    for (int k = n; k < padded; ++k)
        feedbackRun[k] = 0.0f;
    alignas (16) float written[maxStretch];
    alignas (16) float wetIn[maxStretch];
    for (int k = 0; k < padded; k += 4)
    {
        const int m = std::min (4, n - k);
        alignas (16) float mono[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        for (int j = 0; j < m; ++j)
            mono[j] = (left[k + j] + right[k + j]) * 0.5f;
        (Float4::loadAligned (mono) + FastMath::tanh4 (Float4::broadcast (1.4f) * Float4::loadAligned (feedbackRun + k)) * Float4::broadcast (feedbackNormaliser)).storeAligned (written + k);
        const Float4 ak = Float4::loadAligned (a + k);
        ((Float4::broadcast (0.45f) + Float4::broadcast (0.75f) * ak) * (Float4::loadAligned (t1 + k) + Float4::broadcast (0.35f) * Float4::loadAligned (t2 + k))).storeAligned (wetIn + k);
    }
    line.writeRun (written, n);

    for (int k = 0; k < n; ++k)
    {
        const float wet = a[k] * highPass.processSample (wetIn[k]);
        left[k] += wet;
        right[k] += wet;
    }
}
float Smear::stepWalk (float a) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < 6; ++i)
        sum += random.nextBipolar();
    walk = std::clamp (walk + (0.00015f + 0.0065f * a * a) * sum * 0.70710677f, -0.15f, 0.15f);
    return 0.25f * walk / 0.15f;
}

} // namespace ThudmorDsp
