/*
 * Adds a two-band hall tail to a stereo buffer in place. Each block of at most 64 samples is
 * band-split, averaged to mono per band, run through one tank per band, smoothed and added to the
 * dry signal. A tank cuts its block into chunks and works in passes: read the delay lines, diffuse
 * the input, damp and mix, write back, read the output taps. The passes equal a sample-by-sample
 * run only while a chunk is no longer than chunkLength, which prepare derives from the line and
 * tap lengths.
 */
#include "effects/HallReverb.h"

#include "effects/TimeEffectHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace ThudmorDsp
{
namespace
{
constexpr float referenceRate = 29761.0f;
constexpr float diffuserLengthsAtReference[HallReverb::FdnTank::numDiffusers] = { 149.0f, 211.0f, 263.0f, 337.0f };
// These must stay below 1: allpassRun feeds each diffuser's output back into its line with this
// gain, and at 1 or more the ringing would not die away.
constexpr float diffuserGains[HallReverb::FdnTank::numDiffusers] = { 0.72f, 0.66f, 0.61f, 0.56f };
constexpr float lineLengthsAtReference[HallReverb::FdnTank::numLines] = { 2971.0f, 3407.0f, 3907.0f, 4421.0f, 5003.0f, 5501.0f, 6007.0f, 6521.0f };

// The output taps (line, fraction of its length): left then right, each four added, then the
// two subtracted with gains 0.35 and 0.25.
struct OutputTap
{
    int line;
    // Keep this below 1, since the line's buffer is made only 8 samples longer than its length.
    float fraction;
};
// Left adds even lines and subtracts two odd ones, right does the reverse, so the sides differ
// although the tank's input is mono. processChunk relies on the order: 0 to 5 are left, 6 to 11
// right.
constexpr OutputTap outputTaps[12] = {
    { 0, 0.83f },
    { 2, 0.67f },
    { 4, 0.51f },
    { 6, 0.39f },
    { 1, 0.58f },
    { 7, 0.44f },
    { 1, 0.79f },
    { 3, 0.61f },
    { 5, 0.47f },
    { 7, 0.33f },
    { 0, 0.56f },
    { 6, 0.42f },
};

// For a corner capped at capHz: 20 Hz when the capped corner is below 20, else also at most
// 0.45 x the sample rate.
float boundedCorner (float cornerHz, float capHz, float fs) noexcept
{
    // A corner of 7000 with a cap of 6500 gives 6500 at 48 kHz, but 3600 at 8 kHz, where 0.45 x
    // 8000 is the smaller.
    const float capped = std::min (cornerHz, capHz);
    return capped < 20.0f ? 20.0f : std::min (capped, 0.45f * fs);
}
} // namespace

//==============================================================================
void HallReverb::FdnTank::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    scale = static_cast<float> (sampleRate) / referenceRate;

    preDelay.prepare (std::max (roundToInt (0.025 * sampleRate) + 4, 1));
    preDelaySamples = std::min (0.018f * static_cast<float> (sampleRate), static_cast<float> (preDelay.getSize() - 2));
    preDelaySplit = DelayLine::splitDelay (preDelaySamples);

    for (size_t k = 0; k < diffusers.size(); ++k)
    {
        diffuserLengths[k] = std::max (diffuserLengthsAtReference[k] * scale, 1.0f);
        diffusers[k].prepare (roundToInt (diffuserLengths[k]) + 8);
        diffuserSplits[k] = DelayLine::splitDelay (diffuserLengths[k]);
    }
    // Starts at the size of the scratch arrays and shrinks to what the shortest line and tightest
    // tap allow. At 44.1 kHz the shortest line is about 4402 samples and would allow 4400, so 64
    // stands.
    int limit = maxChunk;
    for (size_t k = 0; k < lines.size(); ++k)
    {
        lineLengths[k] = std::max (lineLengthsAtReference[k] * scale, 1.0f);
        lines[k].prepare (roundToInt (lineLengths[k]) + 8);
        lineSplits[k] = DelayLine::splitDelay (lineLengths[k]);
        // A read at step n of a chunk touches the samples about `length` steps back; they must
        // all predate the chunk.
        limit = std::min (limit, static_cast<int> (std::floor (lineLengths[k])) - 2);
    }
    for (size_t t = 0; t < tapDelays.size(); ++t)
    {
        const auto& tap = outputTaps[t];
        tapDelays[t] = tap.fraction * lineLengths[static_cast<size_t> (tap.line)];
        tapSplits[t] = DelayLine::splitDelay (tapDelays[t]);
        // A tap read after the chunk's writes must not find a sample the chunk wrote later than
        // the tap's own step.
        const float room = static_cast<float> (lines[static_cast<size_t> (tap.line)].getSize()) - tapDelays[t];
        // A tap delay under 3 samples forces single-sample chunks, and the min for later taps
        // cannot raise the limit again.
        limit = tapDelays[t] < 3.0f ? 1 : std::min (limit, static_cast<int> (std::floor (room)) - 1);
    }
    // Very short lines drive the limit below 1 (a length of 1 gives 1 - 2 = -1), and
    // processBlock's loop would then never move forward.
    chunkLength = std::max (limit, 1);
    // The coefficient depends on the sample rate too, so the cached one is dropped. The hall's
    // corners are 300 Hz or higher and cannot match -1.
    cachedCutoff = -1.0f;
    reset();
}

// Silences the tank but keeps lengths, splits and the cached coefficient. The scratch arrays need
// no clearing, because each chunk fills them before reading them.
void HallReverb::FdnTank::reset() noexcept
{
    preDelay.clear();
    for (auto& line : diffusers)
        line.clear();
    for (auto& line : lines)
        line.clear();
    damping.fill (0.0f);
}

void HallReverb::FdnTank::process (float input, float inputGain, float decay, float cutoffHz, float& tankLeft, float& tankRight) noexcept
{
    processBlock (&input, 1, inputGain, decay, cutoffHz, &tankLeft, &tankRight);
}

void HallReverb::FdnTank::processBlock (const float* input,
                                        int numSamples,
                                        float inputGain,
                                        float decay,
                                        float cutoffHz,
                                        float* tankLeft,
                                        float* tankRight) noexcept
{
    // Writes silence instead of just returning, since the caller passes uninitialised arrays and
    // mixes whatever they hold.
    if (! lines[0].isPrepared())
    {
        std::fill (tankLeft, tankLeft + numSamples, 0.0f);
        std::fill (tankRight, tankRight + numSamples, 0.0f);
        return;
    }

    if (cutoffHz != cachedCutoff)
    {
        const float fs = static_cast<float> (sampleRate);
        const float f = cutoffHz < 20.0f ? 20.0f : std::min (cutoffHz, 0.45f * fs);
        // One-pole coefficient, recomputed only when the corner moves, to save the exp. For 3500
        // Hz at 48 kHz it is 1 - exp (-0.458) = 0.367.
        cachedDampingCoefficient = 1.0f - std::exp (-2.0f * pi * f / fs);
        cachedCutoff = cutoffHz;
    }

    // The mix in mixStep is an 8 x 8 matrix of +1 and -1, which grows the signal's norm by sqrt
    // (8). Dividing that out leaves decay as the gain of one trip round the loop, and the cap
    // under 1 makes the tail die out.
    const float gain = std::clamp (decay, 0.0f, 0.965f) * 0.35355338f; // 1 / sqrt (8)
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (chunkLength, numSamples - done);
        processChunk (input + done, count, inputGain, gain, tankLeft + done, tankRight + done);
        done += count;
    }
}

void HallReverb::FdnTank::allpassRun (DelayLine& line, DelayLine::SplitDelay delay, float gain, float* u, int numSamples) noexcept
{
    // All reads come before all writes here, which is right only if the delay reaches back past
    // the whole run. The shortest diffuser is about 240 samples at 48 kHz, so chunks of 64 take
    // this path.
    if (delay.whole > numSamples)
    {
        float read[maxChunk], written[maxChunk];
        line.readRun (line.positionBehind (delay.whole), delay.fraction, read, numSamples);
        for (int n = 0; n < numSamples; ++n)
        {
            const float y = read[n] - gain * u[n];
            // The line is fed from the input still in u[n], so u[n] may be replaced only
            // afterwards.
            written[n] = u[n] + gain * y;
            u[n] = y;
        }
        line.writeRun (written, numSamples);
        return;
    }
    for (int n = 0; n < numSamples; ++n)
    {
        const float y = line.readSplit (delay.whole, delay.fraction) - gain * u[n];
        line.write (u[n] + gain * y);
        u[n] = y;
    }
}

namespace
{
// The rows of a 4 x 4 block as its columns.
void transpose (Float4 r0, Float4 r1, Float4 r2, Float4 r3, Float4* columns) noexcept
{
    // With rows a, b, c, d, t0 is a0 a1 b0 b1 and t2 is c0 c1 d0 d1; their even elements form
    // column 0, a0 b0 c0 d0. Transposing twice restores the rows, which processChunk uses.
    const Float4 t0 = shuffle<0, 1, 0, 1> (r0, r1), t1 = shuffle<2, 3, 2, 3> (r0, r1);
    const Float4 t2 = shuffle<0, 1, 0, 1> (r2, r3), t3 = shuffle<2, 3, 2, 3> (r2, r3);
    columns[0] = shuffle<0, 2, 0, 2> (t0, t2);
    columns[1] = shuffle<1, 3, 1, 3> (t0, t2);
    columns[2] = shuffle<0, 2, 0, 2> (t1, t3);
    columns[3] = shuffle<1, 3, 1, 3> (t1, t3);
}

// Lets mixStep serve single samples and vectors alike. The choice must be made at compile time, as
// a float has no store member.
template <typename T>
void storeAs (T x, float* p) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        *p = x;
    else
        x.store (p);
}
} // namespace

// The two four-point Hadamard mixes of the damped lines lp at steps n.. (one or four of them),
// fed back with the diffused input x, into the line buffers.
template <typename T>
void HallReverb::FdnTank::mixStep (int n, const T* lp, T x, T gain) noexcept
{
    const auto at = static_cast<size_t> (n);
    const T lp0 = lp[0], lp1 = lp[1], lp2 = lp[2], lp3 = lp[3], lp4 = lp[4], lp5 = lp[5], lp6 = lp[6], lp7 = lp[7];
    const T s0 = lp0 + lp1 + lp2 + lp3;
    const T s1 = (lp0 - lp1) + (lp2 - lp3);
    const T s2 = (lp0 + lp1) - (lp2 + lp3);
    const T s3 = (lp0 - lp1) - (lp2 - lp3);
    const T t0 = lp4 + lp5 + lp6 + lp7;
    const T t1 = (lp4 - lp5) + (lp6 - lp7);
    const T t2 = (lp4 + lp5) - (lp6 + lp7);
    const T t3 = (lp4 - lp5) - (lp6 - lp7);
    storeAs<T> (x + gain * (s0 + t0), &damped[0][at]);
    storeAs<T> (x + gain * (s1 + t1), &damped[1][at]);
    storeAs<T> (x + gain * (s2 + t2), &damped[2][at]);
    storeAs<T> (x + gain * (s3 + t3), &damped[3][at]);
    storeAs<T> (x + gain * (s0 - t0), &damped[4][at]);
    storeAs<T> (x + gain * (s1 - t1), &damped[5][at]);
    storeAs<T> (x + gain * (s2 - t2), &damped[6][at]);
    storeAs<T> (x + gain * (s3 - t3), &damped[7][at]);
}

// Runs every line over the whole chunk before the next one; chunkLength keeps each line's reads
// and writes in the order a sample-by-sample run would give them.
void HallReverb::FdnTank::processChunk (const float* input, int numSamples, float inputGain, float gain, float* tankLeft, float* tankRight) noexcept
{
    // Every line is read before any is written, because the mix for one line needs the old output
    // of all eight. damped holds these reads first and the feedback to be written later.
    for (size_t k = 0; k < lines.size(); ++k)
        lines[k].readRun (lines[k].positionBehind (lineSplits[k].whole), lineSplits[k].fraction, damped[k].data(), numSamples);

    float* const u = diffused.data();
    if (preDelaySplit.whole > numSamples)
    {
        preDelay.readRun (preDelay.positionBehind (preDelaySplit.whole), preDelaySplit.fraction, u, numSamples);
        preDelay.writeRun (input, numSamples);
    }
    else
    {
        for (int n = 0; n < numSamples; ++n)
        {
            u[n] = preDelay.readSplit (preDelaySplit.whole, preDelaySplit.fraction);
            preDelay.write (input[n]);
        }
    }
    // The gain comes after the pre-delay, so a change also applies to samples already waiting in
    // it.
    for (int n = 0; n < numSamples; ++n)
        u[n] *= inputGain;
    for (size_t k = 0; k < diffusers.size(); ++k)
        allpassRun (diffusers[k], diffuserSplits[k], diffuserGains[k], u, numSamples);

    // The eight damping low-passes run in two four-lane vectors, one line per lane (each is a
    // chain of dependent steps); the mix has no chain, so it runs four steps at a time on their
    // outputs and replaces the line reads in place.
    const Float4 c = Float4::broadcast (cachedDampingCoefficient);
    Float4 lp[2] = { Float4::load (damping.data()), Float4::load (damping.data() + 4) };
    int n = 0;
    for (; n + 4 <= numSamples; n += 4)
    {
        Float4 damped4[8];
        for (size_t half = 0; half < 2; ++half)
        {
            const auto row = [this, half, n] (size_t k)
            { return Float4::load (damped[4 * half + k].data() + n); };
            Float4 steps[4];
            // Turns four samples each of four lines into four vectors of one sample from each
            // line, so that the filter below can step through time in order.
            transpose (row (0), row (1), row (2), row (3), steps);
            for (auto& step : steps)
                step = lp[half] = lp[half] + (step - lp[half]) * c;
            // Back to one vector per line, the layout mixStep expects.
            transpose (steps[0], steps[1], steps[2], steps[3], damped4 + 4 * half);
        }
        mixStep<Float4> (n, damped4, Float4::load (u + n), Float4::broadcast (gain));
    }
    // The 0 to 3 samples left over: a chunk of 50 runs 12 groups of four and then 2 here, with the
    // filter state carried on in lp.
    for (; n < numSamples; ++n)
    {
        const auto at = static_cast<size_t> (n);
        float damped1[8];
        for (size_t half = 0; half < 2; ++half)
        {
            lp[half] = lp[half] + (Float4::of (damped[4 * half][at], damped[4 * half + 1][at], damped[4 * half + 2][at], damped[4 * half + 3][at]) - lp[half]) * c;
            lp[half].store (damped1 + 4 * half);
        }
        mixStep<float> (n, damped1, u[n], gain);
    }
    lp[0].store (damping.data());
    lp[1].store (damping.data() + 4);
    for (size_t k = 0; k < lines.size(); ++k)
        lines[k].writeRun (damped[k].data(), numSamples);

    // Taps are read after their step's write: step n is numSamples - 1 - n writes back.
    for (size_t t = 0; t < taps.size(); ++t)
    {
        const auto& line = lines[static_cast<size_t> (outputTaps[t].line)];
        const auto split = tapSplits[t];
        // The writes have moved the write position on by numSamples, so the offset undoes all but
        // the first. For a chunk of 64 it is -63, and step 0 sees the line as it was just after
        // its own write.
        line.readRun (line.positionBehind (split.whole, 1 - numSamples), split.fraction, taps[t].data(), numSamples);
    }

    for (int n = 0; n < numSamples; ++n)
    {
        const auto tap = [this, n] (int t)
        { return taps[static_cast<size_t> (t)][static_cast<size_t> (n)]; };
        tankLeft[n] = 0.24f * (tap (0) + tap (1) + tap (2) + tap (3) - 0.35f * tap (4) - 0.25f * tap (5));
        tankRight[n] = 0.24f * (tap (6) + tap (7) + tap (8) + tap (9) - 0.35f * tap (10) - 0.25f * tap (11));
    }
}

//==============================================================================
void HallReverb::StereoBandSplitter::prepare (double sampleRate) noexcept
{
    const auto design = [sampleRate] (LinkwitzRiley& filter, bool highPass, float corner)
    {
        for (auto* section : { &filter.first, &filter.second })
        {
            section->prepare (sampleRate);
            if (highPass)
                section->setHighPass (corner);
            else
                section->setLowPass (corner);
        }
    };
    design (lowCutLeft, true, 200.0f);
    design (lowCutRight, true, 200.0f);
    design (middleLeft, false, 800.0f);
    design (upperLeft, true, 800.0f);
    design (middleRight, false, 800.0f);
    design (upperRight, true, 800.0f);
    // The pairs take their coefficients from the sections, so this must follow the designs above.
    // Left and right share a pair here; below, the two bands of one side do, as they filter the
    // same input.
    lowCutFirst.design (lowCutLeft.first, lowCutRight.first);
    lowCutSecond.design (lowCutLeft.second, lowCutRight.second);
    leftFirst.design (middleLeft.first, upperLeft.first);
    leftSecond.design (middleLeft.second, upperLeft.second);
    rightFirst.design (middleRight.first, upperRight.first);
    rightSecond.design (middleRight.second, upperRight.second);
}

void HallReverb::StereoBandSplitter::reset() noexcept
{
    for (auto* filter : { &lowCutLeft, &lowCutRight, &middleLeft, &upperLeft, &middleRight, &upperRight })
    {
        filter->first.reset();
        filter->second.reset();
    }
    for (auto* pair : { &lowCutFirst, &lowCutSecond, &leftFirst, &leftSecond, &rightFirst, &rightSecond })
        pair->clear();
}

void HallReverb::StereoBandSplitter::SectionPair::design (const Biquad& lane0, const Biquad& lane1) noexcept
{
    lanes = pairOf (lane0, lane1);
    // A new design starts from silence, whatever state the two sections held.
    clear();
}

//==============================================================================
void HallReverb::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    tankA.prepare (sampleRate);
    tankB.prepare (sampleRate);
    splitter.prepare (sampleRate);
    smoothALeft = smoothARight = smoothBLeft = smoothBRight = 0.0f;
}

void HallReverb::reset() noexcept
{
    tankA.reset();
    tankB.reset();
    splitter.reset();
    smoothALeft = smoothARight = smoothBLeft = smoothBRight = 0.0f;
}

void HallReverb::process (float* left,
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
    // The tolerance keeps a tiny rate change from wiping the tail, as prepare clears every tank
    // and filter.
    if (std::abs (rate - sampleRate) > 1.0)
        prepare (rate);

    const float amount = clampOrLowest (amountControl * 0.01f, 0.0f, 1.0f);
    // Nothing advances while the amount is this low, so a tail left in the tanks carries on from
    // there when the amount returns.
    if (amount <= 1e-6f)
        return;
    const float space = clampOrLowest (spaceControl * 0.01f, 0.0f, 1.0f);
    const float damp = clampOrLowest (dampControl * 0.01f, 0.0f, 1.0f);

    const float fs = static_cast<float> (sampleRate);
    const float decay = std::clamp (0.72f + 0.24499995f * space, 0.0f, 0.965f);
    // A damp control of 0 gives 7000 Hz, 50 gives 3800 and 100 gives 600. Tank A runs at half of
    // that, so the middle band always decays darker.
    const float corner = 7000.0f - 6400.0f * damp;
    const float smoothA = 1.0f - std::exp (-2.0f * pi * boundedCorner (corner * 0.5f, 3200.0f, fs) / fs);
    const float smoothB = 1.0f - std::exp (-2.0f * pi * boundedCorner (corner, 6500.0f, fs) / fs);

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (FdnTank::maxChunk, numSamples - done);
        float* const l = left + done;
        float* const r = right + done;

        float middle[FdnTank::maxChunk], upper[FdnTank::maxChunk];
        for (int i = 0; i < count; ++i)
        {
            // The block's input is split here in full before the wet signal is added to the same
            // buffers further down.
            const auto bands = splitter.process (l[i], r[i]);
            middle[i] = (bands.middleLeft + bands.middleRight) * 0.5f;
            upper[i] = (bands.upperLeft + bands.upperRight) * 0.5f;
        }

        float aLeft[FdnTank::maxChunk], aRight[FdnTank::maxChunk], bLeft[FdnTank::maxChunk], bRight[FdnTank::maxChunk];
        tankA.processBlock (middle, count, 0.35f, decay, corner * 0.5f, aLeft, aRight);
        tankB.processBlock (upper, count, 0.65f, decay, corner, bLeft, bRight);

        // Locals, so the stores to l and r (which could alias members) leave them in registers.
        float aL = smoothALeft, aR = smoothARight, bL = smoothBLeft, bR = smoothBRight;
        for (int i = 0; i < count; ++i)
        {
            aL += (aLeft[i] - aL) * smoothA;
            aR += (aRight[i] - aR) * smoothA;
            bL += (bLeft[i] - bL) * smoothB;
            bR += (bRight[i] - bR) * smoothB;

            l[i] += amount * (1.35f * bL + 0.55f * aL);
            r[i] += amount * (1.35f * bR + 0.55f * aR);
        }
        smoothALeft = aL;
        smoothARight = aR;
        smoothBLeft = bL;
        smoothBRight = bR;
        done += count;
    }
}
} // namespace ThudmorDsp
