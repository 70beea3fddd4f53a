/*
 * Turns a block of stereo sound into a reverb tail and adds it on top. Work goes in runs of at
 * most 64 samples, and each stage finishes its whole run before the next starts. That works only
 * because prepare picks a run length at which the delay lines can be read in full before they are
 * written, so inside a run each line is read first and written afterwards, the tap histories
 * excepted. prepare also turns the lengths into samples at the current rate, and process calls it
 * again when the rate moves. Lines, filter states and phases carry over from run to run, and reset
 * returns them to their start.
 */
#include "effects/PlateReverb.h"

#include "dsp/FastMath.h"
#include "effects/TimeEffectHelpers.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
// The lengths in this code are sample counts at this rate. At 44100 Hz the scale is about 1.48, so
// a length of 142 becomes about 210.4 samples.
constexpr float referenceRate = 29761.0f;
constexpr float diffuserLengthsAtReference[4] = { 142.0f, 107.0f, 379.0f, 277.0f };
// Matched by index with the lengths above. Each gain stays below 1, which lets the ringing of a
// diffuser die away.
constexpr float diffuserGains[4] = { 0.75f, 0.75f, 0.625f, 0.625f };

// The output taps (history line, length at 29761 Hz): left then right, each four added, then
// three subtracted.
struct OutputTap
{
    bool fromLeft;
    float length;
};
// The order matters: process adds and subtracts taps by their index here. Each channel takes four
// taps from its own side's history and three from the other's.
constexpr OutputTap outputTaps[PlateReverb::numOutputTaps] = {
    { true, 266.0f },
    { false, 2974.0f },
    { false, 1913.0f },
    { true, 1996.0f },
    { false, 1990.0f },
    { true, 187.0f },
    { true, 1066.0f },
    { false, 353.0f },
    { true, 3627.0f },
    { true, 1228.0f },
    { false, 2673.0f },
    { true, 2111.0f },
    { false, 335.0f },
    { false, 121.0f },
};

// Coefficient for a one-pole low-pass of the form state += (input - state) * c. For a positive
// frequency it lies between 0 and 1, so the state never overshoots its input; 6000 Hz at 44100 Hz
// gives about 0.575.
float cornerCoefficient (float frequency, float fs) noexcept
{
    return 1.0f - std::exp (-2.0f * pi * frequency / fs);
}
} // namespace

// Keeps the fraction, since the reads interpolate, but never returns less than one sample, however
// low the rate.
float PlateReverb::historyLength (float lengthAtReference) const noexcept
{
    return std::max (lengthAtReference * scale, 1.0f);
}

// Sizes the four lines of a half and stores their read distances. It uses scale, so prepare has to
// set that first.
void PlateReverb::prepareHalf (TankHalf& half, float modulated, float first, float all, float second)
{
    const auto sizeFor = [this] (float length)
    { return std::max (roundToInt (length * scale), 1) + 4; };

    // This read moves, so the line also needs room for a swing of 8 x scale. At 44100 Hz the left
    // half gets 996 + 12 + 18 = 1026 slots for a read that reaches back about 1008 samples.
    half.modulatedAllpass.prepare (std::max (roundToInt (modulated * scale), 1) + roundToInt (8.0f * scale) + 2 + 16);
    half.firstDelay.prepare (sizeFor (first));
    half.allpass.prepare (sizeFor (all));
    half.secondDelay.prepare (sizeFor (second));
    half.modulatedLength = std::max (modulated * scale, 1.0f);
    half.firstLength = historyLength (first);
    half.allpassLength = historyLength (all);
    half.secondLength = historyLength (second);
    // These three distances stay fixed until the next prepare, so they are split once here. The
    // modulated length changes with every sample and stays a plain float.
    half.first = DelayLine::splitDelay (half.firstLength);
    half.allpassDelay = DelayLine::splitDelay (half.allpassLength);
    half.second = DelayLine::splitDelay (half.secondLength);
}

void PlateReverb::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    inverseSampleRate = static_cast<float> (1.0 / sampleRate);
    // Everything below depends on this factor, so it comes before the first length is worked out.
    scale = static_cast<float> (sampleRate) / referenceRate;

    // Room for 30 ms, while process asks for 25 ms at most, with space fully up.
    preDelay.prepare (std::max (roundToInt (0.03 * sampleRate) + 4, 1));
    for (size_t i = 0; i < diffusers.size(); ++i)
    {
        diffusers[i].prepare (std::max (roundToInt (diffuserLengthsAtReference[i] * scale), 1) + 4);
        diffuserLengths[i] = historyLength (diffuserLengthsAtReference[i]);
        diffuserSplits[i] = DelayLine::splitDelay (diffuserLengths[i]);
    }

    prepareHalf (leftHalf, 672.0f, 4453.0f, 1800.0f, 3720.0f);
    prepareHalf (rightHalf, 908.0f, 4217.0f, 2656.0f, 3163.0f);

    // The longest tap is 3627, so sizing for 4453 leaves spare slots. The tap limit below needs
    // them.
    const int historySize = roundToInt (8.0f * scale) + std::max (roundToInt (4453.0f * scale), 1) + 2 + 32;
    historyLeft.prepare (historySize);
    historyRight.prepare (historySize);
    for (size_t t = 0; t < tapLengths.size(); ++t)
    {
        tapLengths[t] = historyLength (outputTaps[t].length);
        tapSplits[t] = DelayLine::splitDelay (tapLengths[t]);
    }

    // A read `whole` samples back at step n of a run must not reach the run's own writes; a tap,
    // read after its step's write, must not find a sample written later in the run.
    int limit = maxChunk;
    // The shortest diffuser usually decides. At 44100 Hz it is about 159 samples long and the
    // limit stays at 64; at 8000 Hz it is about 29, so runs become shorter than 30.
    for (const auto& split : diffuserSplits)
        limit = std::min (limit, split.whole - 1);
    for (const auto* half : { &leftHalf, &rightHalf })
    {
        limit = std::min ({ limit, half->first.whole - 1, half->allpassDelay.whole - 1, half->second.whole - 1 });
        // The modulated read swings 8 x scale around its length.
        limit = std::min (limit, static_cast<int> (std::floor (half->modulatedLength - 8.0f * scale)) - 2);
    }
    // Here the far end of the ring matters: the run is written before the taps are read, and its
    // writes replace the oldest samples.
    for (const auto& split : tapSplits)
        limit = std::min (limit, historySize - split.whole - 1);
    // At least one sample per run, or the loop in process would never advance.
    runLength = std::max (limit, 1);

    inputHighpass.prepare (sampleRate);
    inputHighpass.setHighPass (150.0f);
    // A change of rate therefore drops the current tail and starts from silence.
    reset();
}

// Clears only sound and filter state; the lengths and splits from prepare stay valid.
void PlateReverb::clearHalf (TankHalf& half) noexcept
{
    half.modulatedAllpass.clear();
    half.firstDelay.clear();
    half.allpass.clear();
    half.secondDelay.clear();
    half.damping = 0.0f;
    half.output = 0.0f;
}

void PlateReverb::reset() noexcept
{
    preDelay.clear();
    for (auto& line : diffusers)
        line.clear();
    clearHalf (leftHalf);
    clearHalf (rightHalf);
    historyLeft.clear();
    historyRight.clear();
    inputHighpass.reset();
    outputStage1Left = outputStage2Left = 0.0f;
    outputStage1Right = outputStage2Right = 0.0f;
    phaseLeft = 0.0f;
    // The right sine starts 0.37 of a turn ahead, so the halves do not swing together from the
    // start. It equals the member's initial value, so a reset plate starts like a new one.
    phaseRight = 0.37f;
}

// Writes the half's last line but does not read it. process must fetch that line's outputs first,
// because the write here moves the position they are measured from.
void PlateReverb::processTankRun (TankHalf& half, const float* input, const float* modulatedLengths, float dampingCoefficient, int numSamples) noexcept
{
    float y1[maxChunk], written[maxChunk];
    {
        const auto& line = half.modulatedAllpass;
        const int size = line.getSize();
        const float fsize = static_cast<float> (size);
        int w = line.getWriteIndex();
        for (int n = 0; n < numSamples; ++n)
        {
            // Nothing is written during this loop, so w follows where the write index would stand
            // at step n. A negative position wraps once: with size 1026, w at 5 and a length of
            // 1000, -995 becomes 31.
            const float p = static_cast<float> (w) - modulatedLengths[n];
            // All-pass with gain 0.7. A lone input of 1 gives -0.7 at once and stores 1 - 0.49 =
            // 0.51, which comes out one length later.
            y1[n] = line.readInRange (p < 0.0f ? p + fsize : p) - 0.7f * input[n];
            written[n] = input[n] + 0.7f * y1[n];
            if (++w >= size)
                w = 0;
        }
    }
    half.modulatedAllpass.writeRun (written, numSamples);

    float v[maxChunk];
    // v holds samples from before this run, so it has to be read before y1 goes into the same
    // line.
    half.firstDelay.readRun (half.firstDelay.positionBehind (half.first.whole), half.first.fraction, v, numSamples);
    half.firstDelay.writeRun (y1, numSamples);

    float damped[maxChunk];
    float state = half.damping;
    for (int n = 0; n < numSamples; ++n)
    {
        // Low-pass inside the loop: each pass through the tank loses more treble, so the tail
        // darkens as it fades.
        state += (v[n] - state) * dampingCoefficient;
        damped[n] = state;
    }
    half.damping = state;

    float y2[maxChunk];
    half.allpass.readRun (half.allpass.positionBehind (half.allpassDelay.whole), half.allpassDelay.fraction, y2, numSamples);
    for (int n = 0; n < numSamples; ++n)
    {
        // y2 holds the delayed sample until this line and the all-pass output after it. The next
        // line needs the new value.
        y2[n] -= 0.5f * damped[n];
        written[n] = damped[n] + 0.5f * y2[n];
    }
    half.allpass.writeRun (written, numSamples);
    half.secondDelay.writeRun (y2, numSamples);
}

void PlateReverb::process (float* left,
                           float* right,
                           int numSamples,
                           double engineSampleRate,
                           float amountControl,
                           float spaceControl,
                           float dampControl) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1)
        return;

    const double rate = sanitiseSampleRate (engineSampleRate);
    // Comes before the amount test, so a new rate is taken up even while the plate is turned down.
    if (std::abs (rate - sampleRate) > 1.0)
        prepare (rate);

    const float amount = clampOrLowest (amountControl * 0.01f, 0.0f, 1.0f);
    // Nothing runs at zero amount: the lines keep their contents and the phases stand still until
    // the amount rises again.
    if (amount <= 1e-6f)
        return;
    if (! preDelay.isPrepared())
    {
        // Below 1 Hz prepare is never reached; empty lines read as silence, and the plate adds
        // exactly that (the reads below need prepared lines).
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = positiveZero (left[i]);
            right[i] = positiveZero (right[i]);
        }
        return;
    }
    const float space = clampOrLowest (spaceControl * 0.01f, 0.0f, 1.0f);
    const float damp = clampOrLowest (dampControl * 0.01f, 0.0f, 1.0f);

    const float fs = static_cast<float> (sampleRate);
    const float nyquistLimit = 0.45f * fs;
    // Gain from one half into the other, 0.5 to 0.88. It must stay below 1 for the tail to fade;
    // at 0.88 a trip through both halves keeps about 0.77.
    const float decay = std::clamp (0.5f + 0.38f * space, 0.0f, 0.88f);
    // Falls by equal ratios: 9000 Hz at damp 0, about 2012 Hz at 0.5 and 450 Hz at 1.
    const float corner = 9000.0f * std::pow (0.05f, damp);
    const float dampingCoefficient = cornerCoefficient (corner < 20.0f ? 20.0f : std::min (corner, nyquistLimit), fs);
    const float output1Coefficient = cornerCoefficient (std::min (nyquistLimit, 6000.0f), fs);
    // The second output filter follows the damping once that drops below 6000 Hz, at a damp of
    // about 0.14.
    const float outputCorner = std::min (corner, 6000.0f);
    const float output2Coefficient = cornerCoefficient (outputCorner < 20.0f ? 20.0f : std::min (outputCorner, nyquistLimit), fs);
    const float preDelaySamples = (4.0f + 21.0f * space) * 0.001f * fs;

    const float modulationDepth = 8.0f * scale;
    // Phase steps in turns per sample. The left swing takes 10 s and the right about 14.3 s, so
    // they keep drifting apart.
    const float rateLeft = 0.1f * inverseSampleRate;
    const float rateRight = 0.07f * inverseSampleRate;

    const auto preDelaySplit = DelayLine::splitDelay (preDelaySamples);
    // The pre-delay depends on the space control, so prepare could not include it in runLength.
    const int runLimit = std::max (std::min (runLength, preDelaySplit.whole - 1), 1);
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (runLimit, numSamples - done);
        float* const l = left + done;
        float* const r = right + done;

        float x[maxChunk], mono[maxChunk];
        for (int n = 0; n < count; ++n)
            mono[n] = inputHighpass.processSample ((l[n] + r[n]) * 0.5f);
        preDelay.readRun (preDelay.positionBehind (preDelaySplit.whole), preDelaySplit.fraction, x, count);
        preDelay.writeRun (mono, count);

        // The diffusers run in series, with x as both input and output. mono is free by now and
        // carries what each line stores, which must be worked out before x is overwritten.
        for (size_t k = 0; k < diffusers.size(); ++k)
        {
            auto& line = diffusers[k];
            const float g = diffuserGains[k];
            float read[maxChunk];
            line.readRun (line.positionBehind (diffuserSplits[k].whole), diffuserSplits[k].fraction, read, count);
            for (int n = 0; n < count; ++n)
            {
                const float y = read[n] - g * x[n];
                mono[n] = x[n] + g * y;
                x[n] = y;
            }
            line.writeRun (mono, count);
        }

        // These arrays hold phases first, then their sines, then read distances in samples.
        float modulatedLeft[maxChunk], modulatedRight[maxChunk];
        for (int n = 0; n < count; ++n)
        {
            phaseLeft = wrapPhase (phaseLeft + rateLeft);
            phaseRight = wrapPhase (phaseRight + rateRight);
            modulatedLeft[n] = phaseLeft;
            modulatedRight[n] = phaseRight;
        }
        FastMath::sin2Pi (modulatedLeft, count);
        FastMath::sin2Pi (modulatedRight, count);
        for (int n = 0; n < count; ++n)
        {
            modulatedLeft[n] = leftHalf.modulatedLength + modulationDepth * modulatedLeft[n];
            modulatedRight[n] = rightHalf.modulatedLength + modulationDepth * modulatedRight[n];
        }

        // Each half's outputs over the run are reads of its last line, all written before the run,
        // so the cross-fed inputs are known up front.
        float outLeft[maxChunk], outRight[maxChunk], inLeft[maxChunk], inRight[maxChunk];
        leftHalf.secondDelay.readRun (leftHalf.secondDelay.positionBehind (leftHalf.second.whole), leftHalf.second.fraction, outLeft, count);
        rightHalf.secondDelay.readRun (rightHalf.secondDelay.positionBehind (rightHalf.second.whole), rightHalf.second.fraction, outRight, count);
        for (int n = 0; n < count; ++n)
        {
            // Each half hears the other one sample late. Step 0 has no earlier sample in this run,
            // so it takes the last output of the previous run, which is why output is replaced
            // only after this loop.
            inLeft[n] = x[n] + decay * (n == 0 ? rightHalf.output : outRight[n - 1]);
            inRight[n] = x[n] + decay * (n == 0 ? leftHalf.output : outLeft[n - 1]);
        }
        leftHalf.output = outLeft[count - 1];
        rightHalf.output = outRight[count - 1];
        processTankRun (leftHalf, inLeft, modulatedLeft, dampingCoefficient, count);
        processTankRun (rightHalf, inRight, modulatedRight, dampingCoefficient, count);

        historyLeft.writeRun (outLeft, count);
        historyRight.writeRun (outRight, count);

        // Taps are read after their step's write: step n is count - 1 - n writes back.
        float taps[numOutputTaps][maxChunk];
        for (size_t t = 0; t < tapSplits.size(); ++t)
        {
            const auto& line = outputTaps[t].fromLeft ? historyLeft : historyRight;
            // The offset puts step 0 one write into the run. With a count of 64 it is -63, which
            // undoes the 63 writes that came later.
            line.readRun (line.positionBehind (tapSplits[t].whole, 1 - count), tapSplits[t].fraction, taps[t], count);
        }

        // The output states are locals here: kept in members, every store to l or r (which could
        // alias them) would send them through memory once a sample.
        float stage1Left = outputStage1Left, stage2Left = outputStage2Left;
        float stage1Right = outputStage1Right, stage2Right = outputStage2Right;
        for (int n = 0; n < count; ++n)
        {
            const auto tap = [&taps, n] (int t)
            { return taps[t][n]; };
            // If all seven taps reach 1 with matching signs, the sum is 7 x 0.16 = 1.12.
            const float tapLeft = 0.16f * (tap (0) + tap (1) + tap (2) + tap (3) - tap (4) - tap (5) - tap (6));
            const float tapRight = 0.16f * (tap (7) + tap (8) + tap (9) + tap (10) - tap (11) - tap (12) - tap (13));

            stage1Left += (tapLeft - stage1Left) * output1Coefficient;
            // Uses stage 1 as just updated, so the two filters form a steeper low-pass without an
            // extra sample of delay.
            stage2Left += (stage1Left - stage2Left) * output2Coefficient;
            stage1Right += (tapRight - stage1Right) * output1Coefficient;
            stage2Right += (stage1Right - stage2Right) * output2Coefficient;

            // The input is left at full level; amount scales only what is added.
            l[n] += amount * stage2Left;
            r[n] += amount * stage2Right;
        }
        // The next run, or the next call, carries on from these states, so no step is heard at the
        // joins.
        outputStage1Left = stage1Left;
        outputStage2Left = stage2Left;
        outputStage1Right = stage1Right;
        outputStage2Right = stage2Right;
        done += count;
    }
}
} // namespace ThudmorDsp
