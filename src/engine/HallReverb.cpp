/*
 * Adds a hall tail to a stereo pair in place. Each sample is cut below 200 Hz and split at 800 Hz;
 * each band is then summed to mono and fed to its own feedback delay network, so the width of the
 * tail comes from the different taps read for left and right. The four tank outputs are smoothed
 * by one-pole low-passes and added to the dry signal. Lines are sized for one sample rate, so
 * process prepares everything again when the engine's rate has moved.
 */
#include "HallReverb.h"

#include "TimeEffectHelpers.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
constexpr float referenceRate = 29761.0f;
constexpr float diffuserLengthsAtReference[HallReverb::FdnTank::numDiffusers] = { 149.0f, 211.0f, 263.0f, 337.0f };
constexpr float diffuserGains[HallReverb::FdnTank::numDiffusers] = { 0.72f, 0.66f, 0.61f, 0.56f };
// The lengths are primes, so the echoes of different lines rarely coincide. At the reference rate
// they span about 100 ms (2971 / 29761) to 219 ms (6521 / 29761).
constexpr float lineLengthsAtReference[HallReverb::FdnTank::numLines] = { 2971.0f, 3407.0f, 3907.0f, 4421.0f, 5003.0f, 5501.0f, 6007.0f, 6521.0f };

// For a corner capped at capHz: 20 Hz when the capped corner is below 20, else also at most
// 0.45 x the sample rate.
float boundedCorner (float cornerHz, float capHz, float fs) noexcept
{
    const float capped = std::min (cornerHz, capHz);
    return capped < 20.0f ? 20.0f : std::min (capped, 0.45f * fs);
}
} // namespace

//==============================================================================
void HallReverb::FdnTank::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    // Scaling keeps the delay times equal at every rate: at 44100 Hz the scale is about 1.482 and
    // the first line becomes about 4402 samples.
    scale = static_cast<float> (sampleRate) / referenceRate;

    preDelay.prepare (std::max (roundToInt (0.025 * sampleRate) + 4, 1));
    // 18 ms, or 793.8 samples at 44100 Hz, inside a buffer sized for 25 ms. The second bound keeps
    // the read position within the buffer at very low rates.
    preDelaySamples = std::min (0.018f * static_cast<float> (sampleRate), static_cast<float> (preDelay.getSize() - 2));

    for (size_t k = 0; k < diffusers.size(); ++k)
    {
        diffuserLengths[k] = std::max (diffuserLengthsAtReference[k] * scale, 1.0f);
        diffusers[k].prepare (roundToInt (diffuserLengths[k]) + 8);
    }
    for (size_t k = 0; k < lines.size(); ++k)
    {
        lineLengths[k] = std::max (lineLengthsAtReference[k] * scale, 1.0f);
        lines[k].prepare (roundToInt (lineLengths[k]) + 8);
    }
    // The damping coefficient depends on the sample rate as well as the cutoff. No real cutoff is
    // negative, so this forces a new coefficient on the next sample.
    cachedCutoff = -1.0f;
    reset();
}

void HallReverb::FdnTank::reset() noexcept
{
    preDelay.clear();
    for (auto& line : diffusers)
        line.clear();
    for (auto& line : lines)
        line.clear();
    damping.fill (0.0f);
}

float HallReverb::FdnTank::tapAt (int line, float fraction) const noexcept
{
    const auto k = static_cast<size_t> (line);
    return lines[k].read (fraction * lineLengths[k]);
}

void HallReverb::FdnTank::process (float input, float inputGain, float decay, float cutoffHz, float& tankLeft, float& tankRight) noexcept
{
    if (! lines[0].isPrepared())
    {
        tankLeft = tankRight = 0.0f;
        return;
    }

    std::array<float, numLines> v;
    // All eight outputs are read before any line is written, because every write below mixes all
    // of them.
    for (size_t k = 0; k < lines.size(); ++k)
        v[k] = lines[k].read (lineLengths[k]);

    // The exponential is costly per sample, so it is evaluated only when the cutoff changes. For
    // 7000 Hz at 44100 Hz the coefficient is about 0.63.
    if (cutoffHz != cachedCutoff)
    {
        const float fs = static_cast<float> (sampleRate);
        const float f = cutoffHz < 20.0f ? 20.0f : std::min (cutoffHz, 0.45f * fs);
        cachedDampingCoefficient = 1.0f - std::exp (-2.0f * pi * f / fs);
        cachedCutoff = cutoffHz;
    }
    for (size_t k = 0; k < lines.size(); ++k)
        damping[k] += (v[k] - damping[k]) * cachedDampingCoefficient;

    const float p = preDelay.read (preDelaySamples);
    preDelay.write (input);
    float u = inputGain * p;

    for (size_t k = 0; k < diffusers.size(); ++k)
    {
        // Schroeder all-pass: the same gain is used with opposite signs around the delay, so
        // echoes get denser while the level at each frequency stays flat. Changing one sign or
        // gain alone would colour the sound.
        const float y = diffusers[k].read (diffuserLengths[k]) - diffuserGains[k] * u;
        diffusers[k].write (u + diffuserGains[k] * y);
        u = y;
    }

    // The sums below form an 8 x 8 Hadamard matrix, which scales energy by 8. Dividing by sqrt (8)
    // makes it energy-preserving, so decay alone sets the feedback gain, and its cap of 0.965
    // keeps the loop from growing.
    const float g = std::clamp (decay, 0.0f, 0.965f) * 0.35355338f; // 1 / sqrt (8)
    const auto& lp = damping;
    const float s0 = lp[0] + lp[1] + lp[2] + lp[3];
    const float s1 = (lp[0] - lp[1]) + (lp[2] - lp[3]);
    const float s2 = (lp[0] + lp[1]) - (lp[2] + lp[3]);
    const float s3 = (lp[0] - lp[1]) - (lp[2] - lp[3]);
    const float t0 = lp[4] + lp[5] + lp[6] + lp[7];
    const float t1 = (lp[4] - lp[5]) + (lp[6] - lp[7]);
    const float t2 = (lp[4] + lp[5]) - (lp[6] + lp[7]);
    const float t3 = (lp[4] - lp[5]) - (lp[6] - lp[7]);

    lines[0].write (u + g * (s0 + t0));
    lines[1].write (u + g * (s1 + t1));
    lines[2].write (u + g * (s2 + t2));
    lines[3].write (u + g * (s3 + t3));
    lines[4].write (u + g * (s0 - t0));
    lines[5].write (u + g * (s1 - t1));
    lines[6].write (u + g * (s2 - t2));
    lines[7].write (u + g * (s3 - t3));

    // Left takes its main taps from the even lines and right from the odd ones. The small negative
    // taps come from the opposite set, which decorrelates the two sides further.
    tankLeft = 0.24f * (tapAt (0, 0.83f) + tapAt (2, 0.67f) + tapAt (4, 0.51f) + tapAt (6, 0.39f) - 0.35f * tapAt (1, 0.58f) - 0.25f * tapAt (7, 0.44f));
    tankRight = 0.24f * (tapAt (1, 0.79f) + tapAt (3, 0.61f) + tapAt (5, 0.47f) + tapAt (7, 0.33f) - 0.35f * tapAt (0, 0.56f) - 0.25f * tapAt (6, 0.42f));
}

//==============================================================================
void HallReverb::StereoBandSplitter::prepare (double sampleRate) noexcept
{
    const auto design = [sampleRate] (LinkwitzRiley& filter, bool highPass, float corner)
    {
        // Both sections get the same corner and type; they have to be changed together.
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
}

void HallReverb::StereoBandSplitter::reset() noexcept
{
    for (auto* filter : { &lowCutLeft, &lowCutRight, &middleLeft, &upperLeft, &middleRight, &upperRight })
    {
        filter->first.reset();
        filter->second.reset();
    }
}

HallReverb::StereoBandSplitter::Bands HallReverb::StereoBandSplitter::process (float left, float right) noexcept
{
    // The low cut comes first, so the middle band covers 200 to 800 Hz and bass stays out of both
    // tanks.
    const float l = lowCutLeft.process (left);
    const float r = lowCutRight.process (right);
    return { middleLeft.process (l), upperLeft.process (l), middleRight.process (r), upperRight.process (r) };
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
    // Differences up to 1 Hz are ignored. A larger one resizes the lines and clears the tail, so
    // this is the one path here that may allocate.
    if (std::abs (rate - sampleRate) > 1.0)
        prepare (rate);

    const float amount = clampOrLowest (amountControl * 0.01f, 0.0f, 1.0f);
    // Returning here leaves the tanks frozen, so a tail they still hold continues once the amount
    // rises again.
    if (amount <= 1e-6f)
        return;
    const float space = clampOrLowest (spaceControl * 0.01f, 0.0f, 1.0f);
    const float damp = clampOrLowest (dampControl * 0.01f, 0.0f, 1.0f);

    const float fs = static_cast<float> (sampleRate);
    // Space runs from 0.72 at 0 % to just under 0.965 at 100 %.
    const float decay = std::clamp (0.72f + 0.24499995f * space, 0.0f, 0.965f);
    // Damp 0 % gives 7000 Hz and 100 % gives 600 Hz. The middle-band tank uses half of that. With
    // no damping the output smoothers hit their caps: 3500 becomes 3200 Hz and 7000 becomes 6500
    // Hz.
    const float corner = 7000.0f - 6400.0f * damp;
    const float smoothA = 1.0f - std::exp (-2.0f * pi * boundedCorner (corner * 0.5f, 3200.0f, fs) / fs);
    const float smoothB = 1.0f - std::exp (-2.0f * pi * boundedCorner (corner, 6500.0f, fs) / fs);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto bands = splitter.process (left[i], right[i]);

        float aLeft, aRight, bLeft, bRight;
        tankA.process ((bands.middleLeft + bands.middleRight) * 0.5f, 0.35f, decay, corner * 0.5f, aLeft, aRight);
        tankB.process ((bands.upperLeft + bands.upperRight) * 0.5f, 0.65f, decay, corner, bLeft, bRight);

        smoothALeft += (aLeft - smoothALeft) * smoothA;
        smoothARight += (aRight - smoothARight) * smoothA;
        smoothBLeft += (bLeft - smoothBLeft) * smoothB;
        smoothBRight += (bRight - smoothBRight) * smoothB;

        // The splitter has already read this sample, so adding in place does not feed the wet
        // signal back into the tanks.
        left[i] += amount * (1.35f * smoothBLeft + 0.55f * smoothALeft);
        right[i] += amount * (1.35f * smoothBRight + 0.55f * smoothARight);
    }
}
} // namespace ThudmorDsp
