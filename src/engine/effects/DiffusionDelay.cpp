#include "effects/DiffusionDelay.h"

#include "dsp/FastMath.h"
#include "dsp/Lanes.h"
#include "effects/TimeEffectHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ThudmorDsp
{
namespace
{
// Seconds at a time scale of 1. The scale reaches 2.5, so the last stage needs up to 0.1975 s plus
// the 0.00055 s swing, which the 0.205 s lines in prepare() cover. Raising a delay or the scale
// means raising that length too.
constexpr float baseDelaySeconds[DiffusionDelay::numStages] = { 0.009f, 0.013f, 0.019f, 0.023f, 0.031f, 0.037f, 0.043f, 0.053f, 0.061f, 0.067f, 0.073f, 0.079f };
constexpr float lfoRatesHz[DiffusionDelay::numStages] = { 0.113f, 0.157f, 0.191f, 0.229f, 0.271f, 0.317f, 0.347f, 0.389f, 0.421f, 0.463f, 0.487f, 0.497f };

} // namespace

void DiffusionDelay::prepare (double newSampleRate)
{
    // Everything below derives from the sanitised member, not from the argument, so line lengths,
    // rates and coefficients agree with each other.
    sampleRate = sanitiseSampleRate (newSampleRate);
    const float fs = static_cast<float> (sampleRate);
    const int lineSize = static_cast<int> (0.205 * sampleRate) + 8;

    for (int j = 0; j < numStages; ++j)
    {
        auto& stage = stages[static_cast<size_t> (j)];
        stage.lineLeft.prepare (lineSize);
        stage.lineRight.prepare (lineSize);
        stage.baseDelay = fs * baseDelaySeconds[j];
        stage.rate = lfoRatesHz[j] / fs;
    }

    for (auto* hp : { &inputHighpassLeft, &inputHighpassRight })
    {
        hp->prepare (sampleRate);
        hp->setHighPass (120.0f);
    }

    // This low-pass sits inside every stage, so the signal is filtered once more with each stage
    // it passes. The 120 Hz high-pass above acts only once, on the input to the first stage.
    lowpassCoefficient = onePoleCoefficientForFrequency (5200.0f, sampleRate);
    // The LFO swing in samples to either side, the same for every stage: 26.4 at 48 kHz.
    modulationDepth = 0.00055f * fs;

    timeScale.reset (sampleRate, 0.04);
    // Equals 0.3 + 2.2 * 0.4^1.15, the target process() computes for a time control of 40.
    timeScale.setCurrentAndTargetValue (1.0669935f);

    ducking.prepare (sampleRate, 0.0025f, 0.25f);
    // Comes last because it clears the lines allocated above and gives the stages their starting
    // phases, which nothing else in prepare() sets.
    reset();
}

// Drops the audio history and restarts the LFOs but keeps all that prepare() derived from the
// sample rate.
void DiffusionDelay::reset() noexcept
{
    for (size_t j = 0; j < stages.size(); ++j)
    {
        auto& stage = stages[j];
        stage.lineLeft.clear();
        stage.lineRight.clear();
        stage.lowpassLeft = stage.lowpassRight = 0.0f;
        stage.phase = initialLfoPhases[j];
    }
    inputHighpassLeft.reset();
    inputHighpassRight.reset();
    ducking.reset();
    // Jumps to the pending target, so a ramp cut short by the reset does not resume, and the last
    // requested time stays in force.
    timeScale.setCurrentAndTargetValue (timeScale.getTargetValue());
}

// Each stage's phase before every sample of the run, then advanced past it: one chain of
// dependent additions for all twelve stages instead of one per stage.
void DiffusionDelay::advancePhases (float (&phases)[maxChunk][numStages], int count) noexcept
{
    // Truncation is the floor of wrapPhase for the phases below 2 that rates below 1 give.
    if (stages[numStages - 1].rate < 1.0f && stages[0].rate < 1.0f)
    {
        Float4 phase[numStages / 4], rate[numStages / 4];
        for (int g = 0; g < numStages / 4; ++g)
        {
            const auto at = [this, g] (int k) -> const Stage&
            { return stages[static_cast<size_t> (4 * g + k)]; };
            phase[g] = Float4::of (at (0).phase, at (1).phase, at (2).phase, at (3).phase);
            rate[g] = Float4::of (at (0).rate, at (1).rate, at (2).rate, at (3).rate);
        }
        const Float4 one = Float4::broadcast (1.0f);
        for (int n = 0; n < count; ++n)
            for (int g = 0; g < numStages / 4; ++g)
            {
                phase[g].store (phases[n] + 4 * g);
                const Float4 next = phase[g] + rate[g];
                phase[g] = select (greaterEqual (next, one), next - truncated (next), next);
            }
        float last[numStages];
        for (int g = 0; g < numStages / 4; ++g)
            phase[g].store (last + 4 * g);
        for (int j = 0; j < numStages; ++j)
            stages[static_cast<size_t> (j)].phase = last[j];
        return;
    }
    for (int j = 0; j < numStages; ++j)
    {
        auto& stage = stages[static_cast<size_t> (j)];
        float phase = stage.phase;
        for (int n = 0; n < count; ++n)
        {
            phases[n][j] = phase;
            phase = wrapPhase (phase + stage.rate);
        }
        stage.phase = phase;
    }
}

void DiffusionDelay::runWavefront (int count,
                                   const float (&d)[maxChunk][numStages],
                                   const float* uLeft,
                                   const float* uRight,
                                   int heard,
                                   float* beforeLeft,
                                   float* beforeRight,
                                   float* afterLeft,
                                   float* afterRight) noexcept
{
    constexpr int numGroups = numStages / 4;
    const int numSteps = count + numStages - 1;

    // Skewed by stage: row t holds stage j's sample t - j in column j, so one step of the
    // wavefront loads and stores four neighbouring columns. Cells outside the run stay unread.
    auto& readLeft = skewedReadLeft;
    auto& readRight = skewedReadRight;
    std::memset (readLeft.data(), 0, sizeof (float) * numStages * static_cast<size_t> (numSteps));
    std::memset (readRight.data(), 0, sizeof (float) * numStages * static_cast<size_t> (numSteps));
    for (int j = 0; j < numStages; ++j)
    {
        const auto& stage = stages[static_cast<size_t> (j)];
        const int size = stage.lineLeft.getSize();
        const float fsize = static_cast<float> (size);
        const int w = stage.lineLeft.getWriteIndex();
        // A run is shorter than the line, so its write positions wrap at most once.
        float positions[maxChunk];
        for (int n = 0; n < count; ++n)
        {
            const int wn = w + n >= size ? w + n - size : w + n;
            const float p = static_cast<float> (wn) - d[n][j];
            // p is never -0 (d is at least 1), so adding 0 leaves it as it is.
            positions[n] = p + (p < 0.0f ? fsize : 0.0f);
        }
        for (int n = 0; n < count; ++n)
        {
            readLeft[static_cast<size_t> (n + j)][static_cast<size_t> (j)] = stage.lineLeft.readInRange (positions[n]);
            readRight[static_cast<size_t> (n + j)][static_cast<size_t> (j)] = stage.lineRight.readInRange (positions[n]);
        }
    }

    Float4 lpLeft[numGroups], lpRight[numGroups], vLeft[numGroups], vRight[numGroups];
    for (int g = 0; g < numGroups; ++g)
    {
        const auto& s0 = stages[static_cast<size_t> (4 * g)];
        const auto& s1 = stages[static_cast<size_t> (4 * g + 1)];
        const auto& s2 = stages[static_cast<size_t> (4 * g + 2)];
        const auto& s3 = stages[static_cast<size_t> (4 * g + 3)];
        lpLeft[g] = Float4::of (s0.lowpassLeft, s1.lowpassLeft, s2.lowpassLeft, s3.lowpassLeft);
        lpRight[g] = Float4::of (s0.lowpassRight, s1.lowpassRight, s2.lowpassRight, s3.lowpassRight);
        vLeft[g] = vRight[g] = Float4::zero();
    }

    const Float4 c = Float4::broadcast (lowpassCoefficient);
    const Float4 half = Float4::broadcast (0.5f);
    // The input of each lane is the output the lane below gave one step earlier; lane 0 takes
    // the run's input or the previous group's top lane.
    const auto top = [] (Float4 v)
    { return shuffle<3, 3, 3, 3> (v, v); };

    for (int t = 0; t < numSteps; ++t)
    {
        const auto row = static_cast<size_t> (t);
        // Lanes before their first sample or past their last keep their low-pass state.
        const bool edge = t < numStages - 1 || t >= count;
        Float4 nextLeft = Float4::of (t < count ? uLeft[t] : 0.0f, 0.0f, 0.0f, 0.0f);
        Float4 nextRight = Float4::of (t < count ? uRight[t] : 0.0f, 0.0f, 0.0f, 0.0f);
        for (int g = 0; g < numGroups; ++g)
        {
            const Float4 inLeft = shiftUpInto (vLeft[g], nextLeft);
            const Float4 inRight = shiftUpInto (vRight[g], nextRight);
            nextLeft = top (vLeft[g]);
            nextRight = top (vRight[g]);

            Float4 newLeft = lpLeft[g] + (inLeft - lpLeft[g]) * c;
            Float4 newRight = lpRight[g] + (inRight - lpRight[g]) * c;
            if (edge)
            {
                const int first = t - 4 * g;
                const auto valid = [first, count] (int k)
                { return first - k >= 0 && first - k < count; };
                const Float4 mask = maskOf (valid (0), valid (1), valid (2), valid (3));
                newLeft = select (mask, newLeft, lpLeft[g]);
                newRight = select (mask, newRight, lpRight[g]);
            }
            lpLeft[g] = newLeft;
            lpRight[g] = newRight;

            float* const cellLeft = readLeft[row].data() + 4 * g;
            float* const cellRight = readRight[row].data() + 4 * g;
            vLeft[g] = Float4::load (cellLeft) - half * newLeft;
            vRight[g] = Float4::load (cellRight) - half * newRight;
            (newLeft + half * vLeft[g]).store (cellLeft);
            (newRight + half * vRight[g]).store (cellRight);
            vLeft[g].store (skewedOutLeft[row].data() + 4 * g);
            vRight[g].store (skewedOutRight[row].data() + 4 * g);
        }
    }

    float lanesLeft[numStages], lanesRight[numStages];
    for (int g = 0; g < numGroups; ++g)
    {
        lpLeft[g].store (lanesLeft + 4 * g);
        lpRight[g].store (lanesRight + 4 * g);
    }
    for (int j = 0; j < numStages; ++j)
    {
        auto& stage = stages[static_cast<size_t> (j)];
        stage.lowpassLeft = lanesLeft[j];
        stage.lowpassRight = lanesRight[j];
        float writtenLeft[maxChunk], writtenRight[maxChunk];
        for (int n = 0; n < count; ++n)
        {
            writtenLeft[n] = readLeft[static_cast<size_t> (n + j)][static_cast<size_t> (j)];
            writtenRight[n] = readRight[static_cast<size_t> (n + j)][static_cast<size_t> (j)];
        }
        stage.lineLeft.writeRun (writtenLeft, count);
        stage.lineRight.writeRun (writtenRight, count);
    }

    const auto collect = [this, count] (int j, float* left, float* right)
    {
        for (int n = 0; n < count; ++n)
        {
            left[n] = skewedOutLeft[static_cast<size_t> (n + j)][static_cast<size_t> (j)];
            right[n] = skewedOutRight[static_cast<size_t> (n + j)][static_cast<size_t> (j)];
        }
    };
    collect (heard - 1, beforeLeft, beforeRight);
    if (heard < numStages)
        collect (heard, afterLeft, afterRight);
}

void DiffusionDelay::process (float* left,
                              float* right,
                              int numSamples,
                              float amountControl,
                              float timeControl,
                              float depthControl,
                              const int* noteStartOffsets,
                              int numNoteStarts) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1 || ! stages[0].lineLeft.isPrepared())
        return;

    const float amount = clampOrLowest (amountControl * 0.01f, 0.0f, 1.0f);
    const float longest = static_cast<float> (getLineSize() - 2);

    const float t = timeControl * 0.01f;
    timeScale.setTargetValue (0.3f + 2.2f * (t > 0.0f ? std::pow (std::min (t, 1.0f), 1.15f) : 0.0f));

    const float fb = depthControl * 0.01f;
    const float depth = 4.0f + 8.0f * clampOrLowest (fb, 0.0f, 1.0f);
    const int truncated = static_cast<int> (depth);
    const int heard = std::clamp (truncated, 4, numStages);
    const float blend = truncated < numStages ? depth - static_cast<float> (heard) : 0.0f;

    ducking.beginBlock (noteStartOffsets, numNoteStarts);

    // A run of samples goes through one stage after the other; each stage's lines still see their
    // reads and writes in sample order, so the result is that of running sample by sample.
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (maxChunk, numSamples - done);
        float* const l = left + done;
        float* const r = right + done;

        float duck[maxChunk], scale[maxChunk], uLeft[maxChunk], uRight[maxChunk];
        for (int n = 0; n < count; ++n)
        {
            duck[n] = ducking.next (done + n);
            uLeft[n] = inputHighpassLeft.processSample (l[n]);
            uRight[n] = inputHighpassRight.processSample (r[n]);
            scale[n] = timeScale.getNextValue();
        }

        float beforeLeft[maxChunk] = {}, beforeRight[maxChunk] = {}; // after `heard` stages
        float afterLeft[maxChunk] = {}, afterRight[maxChunk] = {};   // after one stage more

        // All twelve stages always run, so the cost and the stage states do not depend on depth.
        // Delays are laid out sample by sample, all stages side by side.
        float d[maxChunk][numStages];
        advancePhases (d, count);
        FastMath::sin2Pi (&d[0][0], count * numStages);
        float baseDelays[numStages];
        for (int j = 0; j < numStages; ++j)
            baseDelays[j] = stages[static_cast<size_t> (j)].baseDelay;
        for (int n = 0; n < count; ++n)
            for (int j = 0; j < numStages; ++j)
                d[n][j] = clampOrLowest (modulationDepth * d[n][j] + scale[n] * baseDelays[j], 1.0f, longest);

        float smallestScale = scale[0];
        for (int n = 1; n < count; ++n)
            smallestScale = std::min (smallestScale, scale[n]);
        bool readsBeforeRun = true;
        for (int j = 0; j < numStages; ++j)
        {
            // The nearest read the swing can give, less a sample for rounding.
            const float nearest = std::min (smallestScale * baseDelays[j] - modulationDepth - 1.0f, longest);
            readsBeforeRun = readsBeforeRun && nearest > static_cast<float> (count);
        }

        if (readsBeforeRun)
        {
            // Every read lies in samples written before the run, so all reads come first and all
            // writes last. In between, a stage's sample waits on the previous stage's same sample
            // and on its own low-pass: the stages run as a wavefront, four stages to a vector, each
            // lane one sample behind the lane before it (the same arithmetic, lane by lane).
            runWavefront (count, d, uLeft, uRight, heard, beforeLeft, beforeRight, afterLeft, afterRight);
        }
        else
        {
            for (int j = 0; j < numStages; ++j)
            {
                auto& stage = stages[static_cast<size_t> (j)];
                float lpLeft = stage.lowpassLeft, lpRight = stage.lowpassRight;
                for (int n = 0; n < count; ++n)
                {
                    lpLeft += (uLeft[n] - lpLeft) * lowpassCoefficient;
                    lpRight += (uRight[n] - lpRight) * lowpassCoefficient;

                    const float vLeft = readBehind (stage.lineLeft, d[n][j]) - 0.5f * lpLeft;
                    stage.lineLeft.write (lpLeft + 0.5f * vLeft);
                    const float vRight = readBehind (stage.lineRight, d[n][j]) - 0.5f * lpRight;
                    stage.lineRight.write (lpRight + 0.5f * vRight);

                    uLeft[n] = vLeft;
                    uRight[n] = vRight;
                }
                stage.lowpassLeft = lpLeft;
                stage.lowpassRight = lpRight;

                if (j == heard - 1)
                {
                    std::copy (uLeft, uLeft + count, beforeLeft);
                    std::copy (uRight, uRight + count, beforeRight);
                }
                else if (j == heard)
                {
                    std::copy (uLeft, uLeft + count, afterLeft);
                    std::copy (uRight, uRight + count, afterRight);
                }
            }
        }

        for (int n = 0; n < count; ++n)
        {
            const float wetLeft = beforeLeft[n] + blend * (afterLeft[n] - beforeLeft[n]);
            const float wetRight = beforeRight[n] + blend * (afterRight[n] - beforeRight[n]);
            l[n] += amount * duck[n] * wetLeft;
            r[n] += amount * duck[n] * wetRight;
        }
        done += count;
    }
}
} // namespace ThudmorDsp
