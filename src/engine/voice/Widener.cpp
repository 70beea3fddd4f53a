#include "voice/Widener.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ThudmorDsp
{
namespace
{
} // namespace

float Widener::widthFactor (float width) noexcept
{
    if (width <= 0.5f)
        return std::clamp (2.0f * width, 0.0f, 1.0f);
    return 1.0f - 0.6f * minOf (2.0f * (width - 0.5f), 1.0f);
}

bool Widener::isActive (float widthFactor, float dangerWidth) noexcept
{
    return widthFactor > stageOnThreshold || std::clamp (dangerWidth, 0.0f, 1.0f) > stageOnThreshold;
}

void Widener::prepare (double sampleRate) noexcept
{
    const float rate = static_cast<float> (sanitiseSampleRate (sampleRate));
    highpassCoefficient = std::exp (-2.0f * pi * 150.0f / rate);
    maxModulatedDelay = 0.0025f * rate;
    maxDangerDelay = 0.014f * rate;
    lfoIncrement = 0.9424779f / rate;
    stepSine = std::sin (static_cast<double> (lfoIncrement));
    stepCosine = std::cos (static_cast<double> (lfoIncrement));
    reset();
}

void Widener::reset() noexcept
{
    previousInput = previousHighpass = 0.0f;
    lfoPhase = 0.0f;
    std::fill (std::begin (buffer), std::end (buffer), 0.0f);
    writeCount = 0;
    unboundedSinceReset = false;
    cachedDanger = -1.0f;
    cachedWidthFactor = -1.0f;
    segmentLeft = 0;
}

float Widener::readTap (float position) const noexcept
{
    // Truncation, stepped down where it rounded up, is floor below 2^23 in magnitude; the rest
    // (and -0) take std::floor.
    float floored;
    if (std::abs (position) < 8388608.0f && position != 0.0f)
    {
        floored = static_cast<float> (static_cast<int> (position));
        if (floored > position)
            floored -= 1.0f;
    }
    else
    {
        floored = std::floor (position);
    }
    const int i = static_cast<int> (floored);
    const float t = position - floored;
    const float a = buffer[static_cast<unsigned> (i) & (bufferSize - 1)];
    const float b = buffer[static_cast<unsigned> (i + 1) & (bufferSize - 1)];
    return a + t * (b - a);
}

StereoSample Widener::processSample (float s, float wf, float dangerWidth) noexcept
{
    if (! isActive (wf, dangerWidth))
        return { s, s };

    const float danger = std::clamp (dangerWidth, 0.0f, 1.0f);
    // Products of the amounts that hold still through a block, grouped as the formulas group
    // them so the results are the same.
    if (! (danger == cachedDanger))
    {
        cachedDanger = danger;
        delayB = 1.0f + danger * (maxDangerDelay - 1.0f);
        delayC = minOf (0.63f * delayB + 2.0f, maxDangerDelay);
        const float d2 = danger * danger;
        dangerSideGain = 1.25f * d2;
        dangerDirectGain = 0.55f * d2;
        dangerMidGain = 0.22f * d2;
    }
    if (! (wf == cachedWidthFactor))
    {
        cachedWidthFactor = wf;
        sweptGain = 0.35f * wf * wf;
    }

    const float h = highpassCoefficient * (s + previousHighpass - previousInput);
    previousInput = s;
    previousHighpass = h;
    const float low = s - h;

    const uint32_t n = writeCount;
    buffer[n] = h;
    if (! (std::abs (h) < 1.0e37f))
        unboundedSinceReset = true;

    const float now = static_cast<float> (n);
    const float tapB = readTap (now - delayB);
    const float tapC = readTap (now - delayC);

    const float dangerSide = dangerSideGain * (tapB - tapC);
    const float dangerDirect = dangerDirectGain * (tapB - h);
    const float mid = low + h + dangerMidGain * ((tapB + tapC) / 2.0f - h);

    // Width factor 0 turns the swept tap's term into a zero, which leaves the sum unchanged
    // unless both other terms are zeros too (then its sign could show) or it is not finite
    // (bounded inputs keep every tap finite): only then is the swept tap read.
    float side;
    if (wf == 0.0f && ! unboundedSinceReset && (dangerSide != 0.0f || dangerDirect != 0.0f))
    {
        side = dangerSide + dangerDirect;
        // The phasor does not turn here: set it from the phase when the sweep is next read.
        segmentLeft = 0;
    }
    else
    {
        // The 0.15 Hz sine turns as a phasor, set again from the phase every segment; between
        // the two it wanders by less than 1e-12, a small fraction of the tap position's rounding.
        if (segmentLeft <= 0)
        {
            sine = FastMath::sin (lfoPhase);
            cosine = FastMath::cos (lfoPhase);
            segmentLeft = segmentLength;
        }
        else
        {
            const double sn = sine;
            sine = sn * stepCosine + cosine * stepSine;
            cosine = cosine * stepCosine - sn * stepSine;
        }
        --segmentLeft;
        const float lambda = static_cast<float> (sine);
        const float delayA = 1.0f + (maxModulatedDelay - 1.0f) * (lambda + 1.0f) / 2.0f;
        const float tapA = readTap (now - delayA);
        side = sweptGain * (tapA - h) + dangerSide + dangerDirect;
    }

    writeCount = (n + 1) & (bufferSize - 1);
    lfoPhase += lfoIncrement;
    if (lfoPhase >= 2.0f * pi)
        lfoPhase -= 2.0f * pi;

    return { mid + side, mid - side };
}

void UnisonSide::prepare (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    shape.prepare (sampleRate);
    stale = true;
    reset();
    resetPhases();
}

void UnisonSide::followWidth (float width) noexcept
{
    ratioWidth = width;
    for (int i = 0; i < numOscillators; ++i)
        ratios[i] = frequencyRatio (width, i);
    stale = true;
}

void UnisonSide::followIncrements (float frequency, uint32_t frequencyBits) noexcept
{
    stale = false;
    incrementFrequencyBits = frequencyBits;
    float hz[numOscillators];
    (Float4::broadcast (frequency) * Float4::load (ratios)).store (hz);
    for (auto& h : hz)
        h = SubOscillator::incrementFor (h, sampleRate);
    increments = Float4::load (hz);
}

// Flattened: processSample inlined into the loop, its own code as it was.
__attribute__ ((flatten)) void Widener::processRun (const float* input, float* left, float* right, int n, float wf, float dangerWidth) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto pair = processSample (input[i], wf, dangerWidth);
        left[i] = pair.left;
        right[i] = pair.right;
    }
}

void UnisonSide::processRun (float* left, float* right, const float* levels, const float* frequencies, const float* skews, const float* folds, int n, float width, int waveform) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float side = process (levels[i], width, waveform, skews[i], folds[i], frequencies[i]);
        left[i] += side;
        right[i] -= side;
    }
}

float UnisonSide::spreadCents (float width) noexcept
{
    const float u = std::clamp (2.0f * (width - 0.5f), 0.0f, 1.0f);
    return 3.0f + 15.0f * u;
}

float UnisonSide::frequencyRatio (float width, int index) noexcept
{
    return std::exp2 (detune[index] * spreadCents (width) / 1200.0f);
}
} // namespace ThudmorDsp
