#include "effects/DiffusionDelay.h"

#include "dsp/FastMath.h"
#include "effects/TimeEffectHelpers.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
constexpr float baseDelaySeconds[DiffusionDelay::numStages] = { 0.009f, 0.013f, 0.019f, 0.023f, 0.031f, 0.037f, 0.043f, 0.053f, 0.061f, 0.067f, 0.073f, 0.079f };
constexpr float lfoRatesHz[DiffusionDelay::numStages] = { 0.113f, 0.157f, 0.191f, 0.229f, 0.271f, 0.317f, 0.347f, 0.389f, 0.421f, 0.463f, 0.487f, 0.497f };

} // namespace

void DiffusionDelay::prepare (double newSampleRate)
{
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

    lowpassCoefficient = onePoleCoefficientForFrequency (5200.0f, sampleRate);
    modulationDepth = 0.00055f * fs;

    timeScale.reset (sampleRate, 0.04);
    timeScale.setCurrentAndTargetValue (1.0669935f);

    ducking.prepare (sampleRate, 0.0025f, 0.25f);
    reset();
}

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
    timeScale.setCurrentAndTargetValue (timeScale.getTargetValue());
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
        float d[numStages][maxChunk];
        bool readsBeforeRun = true;
        for (int j = 0; j < numStages; ++j)
        {
            auto& stage = stages[static_cast<size_t> (j)];
            float phase = stage.phase;
            float nearest = longest;
            for (int n = 0; n < count; ++n)
            {
                d[j][n] = clampOrLowest (modulationDepth * FastMath::sin2Pi (phase) + scale[n] * stage.baseDelay, 1.0f, longest);
                nearest = std::min (nearest, d[j][n]);
                phase = wrapPhase (phase + stage.rate);
            }
            stage.phase = phase;
            readsBeforeRun = readsBeforeRun && nearest > static_cast<float> (count);
        }

        if (readsBeforeRun)
        {
            // Every read lies in samples written before the run, so all reads come first and
            // all writes last; in between the stages run sample by sample, where each stage's
            // low-pass (a chain of dependent steps) overlaps those of the others.
            float readLeft[numStages][maxChunk], readRight[numStages][maxChunk];
            for (int j = 0; j < numStages; ++j)
            {
                const auto& stage = stages[static_cast<size_t> (j)];
                const int size = stage.lineLeft.getSize();
                const float fsize = static_cast<float> (size);
                int w = stage.lineLeft.getWriteIndex();
                for (int n = 0; n < count; ++n)
                {
                    const float p = static_cast<float> (w) - d[j][n];
                    const float position = p < 0.0f ? p + fsize : p;
                    readLeft[j][n] = stage.lineLeft.readInRange (position);
                    readRight[j][n] = stage.lineRight.readInRange (position);
                    if (++w >= size)
                        w = 0;
                }
            }

            float lpLeft[numStages], lpRight[numStages];
            for (int j = 0; j < numStages; ++j)
            {
                lpLeft[j] = stages[static_cast<size_t> (j)].lowpassLeft;
                lpRight[j] = stages[static_cast<size_t> (j)].lowpassRight;
            }
            // The written samples replace the reads in place.
            for (int n = 0; n < count; ++n)
            {
                float vLeft = uLeft[n], vRight = uRight[n];
                for (int j = 0; j < numStages; ++j)
                {
                    lpLeft[j] += (vLeft - lpLeft[j]) * lowpassCoefficient;
                    lpRight[j] += (vRight - lpRight[j]) * lowpassCoefficient;
                    vLeft = readLeft[j][n] - 0.5f * lpLeft[j];
                    vRight = readRight[j][n] - 0.5f * lpRight[j];
                    readLeft[j][n] = lpLeft[j] + 0.5f * vLeft;
                    readRight[j][n] = lpRight[j] + 0.5f * vRight;
                    if (j == heard - 1)
                    {
                        beforeLeft[n] = vLeft;
                        beforeRight[n] = vRight;
                    }
                    else if (j == heard)
                    {
                        afterLeft[n] = vLeft;
                        afterRight[n] = vRight;
                    }
                }
            }
            for (int j = 0; j < numStages; ++j)
            {
                auto& stage = stages[static_cast<size_t> (j)];
                stage.lowpassLeft = lpLeft[j];
                stage.lowpassRight = lpRight[j];
                stage.lineLeft.writeRun (readLeft[j], count);
                stage.lineRight.writeRun (readRight[j], count);
            }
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

                    const float vLeft = readBehind (stage.lineLeft, d[j][n]) - 0.5f * lpLeft;
                    stage.lineLeft.write (lpLeft + 0.5f * vLeft);
                    const float vRight = readBehind (stage.lineRight, d[j][n]) - 0.5f * lpRight;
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
