/*
 * Drives plate, hall and room reverbs with impulses, tones and noise, and judges the result by
 * onset, energy, decay slope or exact sample equality. For the wet signal, wetLeft puts one input
 * on both channels, lets render pass it through the reverb in blocks and subtracts a dry copy,
 * which works because process adds to the buffer in place. The block-size test compares whole
 * stereo outputs from renderInBlocks instead. Where a reverb is meant to sound, it is last
 * prepared at the rate it then processes at.
 */
#include "TimeEffectsTestSupport.h"
#include "effects/HallReverb.h"
#include "effects/PlateReverb.h"
#include "effects/RoomDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ThudmorDsp;
using namespace TimeEffectsTest;

namespace
{
constexpr double rate = 48000.0;

// Rounds instead of truncating: a product such as 0.0005 * 48000 may land a hair under 24, and a
// cast alone would then lose a sample.
size_t samplesFor (double seconds) { return static_cast<size_t> (std::lround (seconds * rate)); }

// The wet left signal of a reverb for a stereo input, processed in blocks.
template <typename Reverb>
std::vector<float> wetLeft (Reverb& reverb, const std::vector<float>& input, size_t totalSamples, float space, float damp, float amount = 100.0f)
{
    // totalSamples may exceed the input to leave room for the tail: a 0.5 s tone in a 6 s buffer
    // is followed by 5.5 s of decay. A longer input is cut.
    StereoBuffer buffer (totalSamples);
    std::copy (input.begin(), input.begin() + static_cast<long> (std::min (input.size(), totalSamples)), buffer.left.begin());
    buffer.right = buffer.left;
    // The copy must be taken before render, which overwrites the buffer.
    const auto dry = buffer.left;
    render (buffer, [&] (float* l, float* r, int n, int)
            { reverb.process (l, r, n, rate, amount, space, damp); });
    return difference (buffer.left, dry);
}

std::vector<float> impulse() { return { 1.0f }; }

// Gives x.size() when nothing from index from onwards exceeds 1e-9, so a silent signal reads as an
// onset at its very end.
size_t firstNonZero (const std::vector<float>& x, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > 1e-9f)
            return i;
    return x.size();
}
} // namespace

TEST (PlateReverb, SpaceSetsThePreDelayFrom4To25Milliseconds)
{
    // The tank adds the same transit time whatever the space, so onsets differ by the pre-delay.
    const auto onset = [] (float space)
    {
        PlateReverb plate;
        plate.prepare (rate);
        auto wet = wetLeft (plate, impulse(), samplesFor (0.5), space, 0.0f);
        // The search starts behind the impulse's own sample, so a residue of the dry subtraction
        // at index 0 cannot pass for the onset.
        return static_cast<double> (firstNonZero (wet, 1)) / rate;
    };
    const double atZero = onset (0.0f);
    struct Case
    {
        float space;
        double preDelayMs;
    };
    // Expected shifts from space 0 are 10.5 ms at 50 and 21 ms at 100; space 150 must be held at
    // the 100 setting. The 0.05 ms tolerance is about 2.4 samples at 48 kHz.
    for (const auto& c : { Case{ 50.0f, 14.5 }, Case{ 100.0f, 25.0 }, Case{ 150.0f, 25.0 } })
        EXPECT_NEAR (1000.0 * (onset (c.space) - atZero), c.preDelayMs - 4.0, 0.05) << c.space;
    EXPECT_GT (atZero, 0.004);
}

TEST (PlateReverb, BelowOneHertzItStaysUnpreparedAndAddsNothing)
{
    // Within 1 Hz of its initial rate 0 the plate never prepares; its reads must not reach
    // the empty lines, and the dry signal goes through untouched.
    for (const double belowOneHertz : { 0.5, 1.0 })
    {
        // prepare is deliberately not called here; process receives the rate and has to decide by
        // itself. The value 1.0 pins the boundary, where the difference from the initial 0 is
        // exactly 1 Hz and must still not trigger preparation.
        PlateReverb plate;
        std::vector<float> left = { 1.0f, -0.5f, 0.25f, 3.0f }, right = { -1.0f, 0.5f, 2.0f, -0.25f };
        const auto dryLeft = left, dryRight = right;
        plate.process (left.data(), right.data(), static_cast<int> (left.size()), belowOneHertz, 100.0f, 100.0f, 0.0f);
        EXPECT_EQ (plate.getSampleRate(), 0.0) << belowOneHertz;
        EXPECT_EQ (left, dryLeft) << belowOneHertz;
        EXPECT_EQ (right, dryRight) << belowOneHertz;
    }
}

TEST (PlateReverb, SpaceSetsTheTankDecayFromHalfTo088)
{
    // The two tank halves feed each other through the decay g, so the level drops by g^2 per
    // round trip of both halves: 21589 samples at 29761 Hz.
    const double roundTripSeconds = 21589.0 / 29761.0;
    struct Case
    {
        float space;
        double decay;
    };
    for (const auto& c : { Case{ 0.0f, 0.5 }, Case{ 100.0f, 0.88 } })
    {
        PlateReverb plate;
        plate.prepare (rate);
        const auto wet = wetLeft (plate, sine (500.0f, rate, samplesFor (0.5), 0.5f), samplesFor (6.0), c.space, 0.0f);
        // Two passes through the decay per round trip of 0.725 s: g = 0.5 gives -12.04 dB, or
        // -16.6 dB/s, and g = 0.88 gives -2.22 dB, or -3.06 dB/s. The slope is read from 1.0 s on,
        // after the 0.5 s tone has ended.
        const double expected = 2.0 * decibels (c.decay) / roundTripSeconds;
        EXPECT_NEAR (decaySlopeDbPerSecond (wet, rate, 1.0, 5.5), expected, 0.15 * std::abs (expected)) << c.space;
    }
}

namespace
{
// A fresh reverb over the input (left; right is -0.5 x it) in blocks of blockSize.
template <typename Reverb>
StereoBuffer renderInBlocks (const std::vector<float>& input, double sampleRate, float space, int blockSize)
{
    // A new instance per call keeps any tail of an earlier render out of the comparison.
    Reverb reverb;
    reverb.prepare (sampleRate);
    StereoBuffer buffer (input.size());
    buffer.left = input;
    // Unequal channels make a swap or a mix-up of left and right visible in the output.
    for (size_t i = 0; i < input.size(); ++i)
        buffer.right[i] = -0.5f * input[i];
    render (
        buffer, [&] (float* l, float* r, int n, int)
        { reverb.process (l, r, n, sampleRate, 80.0f, space, 30.0f); },
        blockSize);
    return buffer;
}
} // namespace

TEST (PlateAndHallReverb, LongBlocksGiveExactlyTheSamplesOfSingleSampleBlocks)
{
    // Both run a block in runs, each line read and written in one go; at every rate and space no
    // read may see a sample of its own run that a sample-by-sample run would not have written yet.
    const struct
    {
        // The function pointer lets the two reverb types, which are separate template instances,
        // share one table and one set of loops.
        const char* name;
        StereoBuffer (*render) (const std::vector<float>&, double, float, int);
        std::vector<float> spaces;
        double seconds;
        uint32_t seed;
    } cases[] = {
        { "plate", renderInBlocks<PlateReverb>, { 0.0f, 100.0f }, 0.5, 0x91A7u },
        { "hall", renderInBlocks<HallReverb>, { 100.0f }, 0.75, 0x4A11u },
    };

    // Low rates shorten the delays: at 1000 Hz the plate's 4 ms pre-delay is about 4 samples, so
    // even a block of 7 is longer than it and has to be split or ordered correctly.
    for (const auto& c : cases)
        for (const double sampleRate : { 1000.0, 4000.0, 44100.0, 192000.0 })
            for (const float space : c.spaces)
            {
                // Noise fills the first third and silence the rest, so both the driven part and
                // the tail are compared. At 1000 Hz the plate gets 500 samples, 166 of them noise,
                // and the 4096 block size then covers the whole render in one call.
                const auto samples = static_cast<size_t> (c.seconds * sampleRate);
                auto input = noise (samples / 3, c.seed, 0.5f);
                input.resize (samples, 0.0f);

                const auto reference = c.render (input, sampleRate, space, 1);
                for (const int blockSize : { 7, 64, 333, 4096 })
                    EXPECT_EQ (countMismatches (c.render (input, sampleRate, space, blockSize), reference), 0u)
                        << c.name << ", " << sampleRate << " Hz, space " << space << ", blocks of " << blockSize;
            }
}

TEST (RoomDelay, BelowOneHertzItStaysUnpreparedAndAddsNothing)
{
    // As the plate: never prepared, its reads must not reach the empty lines.
    for (const double belowOneHertz : { 0.5, 1.0 })
    {
        RoomDelay room (0x1234u);
        std::vector<float> left = { 1.0f, -0.5f, 0.25f, 3.0f }, right = { -1.0f, 0.5f, 2.0f, -0.25f };
        const auto dryLeft = left, dryRight = right;
        room.process (left.data(), right.data(), static_cast<int> (left.size()), belowOneHertz, 100.0f, 100.0f, 0.0f);
        EXPECT_EQ (room.getSampleRate(), 0.0) << belowOneHertz;
        EXPECT_EQ (left, dryLeft) << belowOneHertz;
        EXPECT_EQ (right, dryRight) << belowOneHertz;
    }
}

TEST (RoomDelay, WithoutSpaceItIsOnePassOfFourDampedTaps)
{
    RoomDelay room (0x1234u);
    room.prepare (rate);
    const auto wet = wetLeft (room, impulse(), samplesFor (1.0), 0.0f, 0.0f);

    // Each left tap is heard once, 8 ms of pre-delay after its time, with its own gain.
    const size_t preDelay = samplesFor (0.008);
    // Each window spans 10.5 ms. Neighbouring taps lie at least 15 ms apart (the third ends by 145
    // ms, the fourth starts at 160 ms), so windows never overlap and no energy is counted twice.
    const size_t before = samplesFor (0.0005), after = samplesFor (0.01);
    double inWindows = 0.0, firstTapEnergy = 0.0;
    size_t lastWindowEnd = 0;
    for (int t = 0; t < RoomDelay::tapsPerSide; ++t)
    {
        const size_t at = preDelay + samplesFor (room.getTapMilliseconds (0, t) * 0.001);
        const double e = energy (wet, at - before, at + after);
        if (t == 0)
            firstTapEnergy = e;
        // Energy goes with the square of the gain, so an energy ratio in power decibels equals the
        // gain ratio in amplitude decibels: half the gain is a quarter of the energy, -6 dB either
        // way.
        const double gainRatio = room.getTapGain (0, t) / room.getTapGain (0, 0);
        EXPECT_NEAR (powerDecibels (e / firstTapEnergy), decibels (gainRatio), 0.5) << "tap " << t;
        inWindows += e;
        lastWindowEnd = at + after;
    }
    ASSERT_GT (firstTapEnergy, 0.01);
    const double total = energy (wet, 0, wet.size());
    EXPECT_LT (powerDecibels ((total - inWindows) / total), -40.0) << "nothing outside the four taps";
    EXPECT_LT (powerDecibels (energy (wet, lastWindowEnd + samplesFor (0.02), wet.size()) / total), -100.0) << "no second pass";

    // The same seed gives the same taps, so lastWindowEnd and total from the first room still
    // apply to this one.
    RoomDelay spacious (0x1234u);
    spacious.prepare (rate);
    const auto ringing = wetLeft (spacious, impulse(), samplesFor (1.0), 100.0f, 0.0f);
    EXPECT_GT (powerDecibels (energy (ringing, lastWindowEnd + samplesFor (0.02), ringing.size()) / total), -40.0) << "full space feeds back";
}

TEST (RoomDelay, FullSpaceRingsButNeverRunsAway)
{
    for (const float damp : { 0.0f, 100.0f })
    {
        RoomDelay room (0xBEEFu);
        room.prepare (rate);
        const auto input = noise (samplesFor (5.0), 11u);
        const auto wet = wetLeft (room, input, samplesFor (10.0), 100.0f, damp);
        ASSERT_TRUE (allFinite (wet));
        EXPECT_LE (peakAbs (wet), 4.0f) << damp;
        const double during = rms (wet, samplesFor (1.0), samplesFor (5.0));
        // The noise stops at 5 s and the latest tap comes 218 ms after it (8 ms pre-delay plus 210
        // ms), so what sounds from 5.3 s on has been through the feedback.
        EXPECT_GT (decibels (rms (wet, samplesFor (5.3), samplesFor (5.4)) / during), -60.0) << "the feedback should ring on, damp " << damp;
        EXPECT_LT (decibels (rms (wet, samplesFor (9.0), wet.size()) / during), -100.0) << "the tail must die, damp " << damp;
    }
}

TEST (RoomDelay, ReflectionsBelongToTheInstanceSeed)
{
    const auto response = [] (RoomDelay& room, double prepareRate)
    {
        // Preparing at a foreign rate first would expose taps that are redrawn, or left scaled to
        // the old rate, by the second prepare.
        room.prepare (prepareRate);
        room.prepare (rate);
        return wetLeft (room, impulse(), samplesFor (0.3), 30.0f, 20.0f);
    };

    RoomDelay first (1u), second (2u);
    const auto a = response (first, 96000.0);
    const auto b = response (second, 44100.0);
    EXPECT_GT (rms (difference (a, b), 0, a.size()), 0.1 * rms (a, 0, a.size())) << "two seeds, two rooms";

    RoomDelay again (1u);
    const auto c = response (again, 22050.0);
    EXPECT_EQ (peakAbs (difference (a, c)), 0.0f) << "the same seed keeps its room across prepares at other rates";

    second.setSeed (1u);
    // This room has already rung once under seed 2. An exact match therefore also needs the old
    // tail to be gone after setSeed and prepare.
    EXPECT_EQ (peakAbs (difference (a, response (second, rate))), 0.0f) << "reseeding redraws the taps";
}

TEST (RoomDelay, TapTimesAndGainsStayInTheirRanges)
{
    struct Range
    {
        float lowMs, highMs, lowGain, highGain;
    };
    // One row per tap, shared by both sides. Upper bounds are exclusive.
    const Range ranges[RoomDelay::tapsPerSide] = { { 38, 55, 0.55f, 0.75f }, { 71, 95, 0.35f, 0.5f }, { 115, 145, 0.2f, 0.32f }, { 160, 210, 0.1f, 0.18f } };
    float spread[RoomDelay::tapsPerSide] = {};
    for (uint32_t seed = 0; seed < 200; ++seed)
    {
        // The product wraps modulo 2^32, which is well defined for unsigned values. As the
        // multiplier is odd, the 200 seeds stay distinct. Taps are readable without prepare, since
        // the seed alone settles them.
        RoomDelay room (seed * 2654435761u);
        for (int side = 0; side < RoomDelay::numSides; ++side)
            for (int t = 0; t < RoomDelay::tapsPerSide; ++t)
            {
                const auto& r = ranges[t];
                const float ms = room.getTapMilliseconds (side, t), gain = room.getTapGain (side, t);
                EXPECT_TRUE (ms >= r.lowMs && ms < r.highMs) << "tap " << t << ": " << ms << " ms";
                EXPECT_TRUE (gain >= r.lowGain && gain < r.highGain) << "tap " << t << ": gain " << gain;
                spread[t] = std::max (spread[t], std::abs (room.getTapMilliseconds (0, t) - room.getTapMilliseconds (1, t)));
            }
    }
    for (int t = 0; t < RoomDelay::tapsPerSide; ++t)
        EXPECT_GT (spread[t], 0.5f * (ranges[t].highMs - ranges[t].lowMs)) << "left and right taps are drawn independently";
}

TEST (HallReverb, CrossoversDropTheLowsAndSplitAt800Hz)
{
    struct Case
    {
        float frequency;
        double middleDb, upperDb;
        double tolerance;
    };
    // Fourth-order Linkwitz-Riley: -48.2 dB at a quarter of 200 Hz; the two 800 Hz halves are
    // each -6 dB at the crossover.
    const Case cases[] = {
        { 50.0f, -48.2, -120.0, 1.0 },
        { 400.0f, -1.1, -24.6, 1.0 },
        { 800.0f, -6.2, -6.2, 0.5 },
        { 2000.0f, -32.0, -0.1, 1.0 },
    };
    // At 400 Hz, an octave from both crossovers, each filter passes 16/17 of the amplitude, about
    // -0.53 dB, which makes the -1.1 dB of the middle band. The upper band gets 1/17 there, -24.6
    // dB.
    for (const auto& c : cases)
    {
        HallReverb::StereoBandSplitter splitter;
        splitter.prepare (rate);
        const auto tone = sine (c.frequency, rate, samplesFor (1.0));
        std::vector<float> middle, upper;
        for (const float x : tone)
        {
            // Feeding the right side the negated sample checks channel separation: linear filters
            // with their own state per side must return exactly the negated band.
            const auto bands = splitter.process (x, -x);
            middle.push_back (bands.middleLeft);
            upper.push_back (bands.upperLeft);
            EXPECT_EQ (bands.middleRight, -bands.middleLeft);
        }
        // Only the second half second is measured, once the filters' start-up transient has died
        // away.
        const double in = rms (tone, samplesFor (0.5), tone.size());
        EXPECT_NEAR (decibels (rms (middle, samplesFor (0.5), tone.size()) / in), c.middleDb, c.tolerance) << c.frequency << " Hz, middle band";
        // An expected level of -120 dB is too low to match within a tolerance, so that row is only
        // held under -80 dB.
        if (c.upperDb > -100.0)
            EXPECT_NEAR (decibels (rms (upper, samplesFor (0.5), tone.size()) / in), c.upperDb, c.tolerance) << c.frequency << " Hz, upper band";
        else
            EXPECT_LT (decibels (rms (upper, samplesFor (0.5), tone.size()) / in), -80.0) << c.frequency << " Hz, upper band";
    }
}

TEST (HallReverb, FiftyHertzGivesPracticallyNoHall)
{
    const auto hallLevelDb = [] (float frequency)
    {
        HallReverb hall;
        hall.prepare (rate);
        const auto tone = sine (frequency, rate, samplesFor (3.0), 0.5f);
        const auto wet = wetLeft (hall, tone, tone.size(), 50.0f, 0.0f);
        // The first second is left out because the hall is still building up.
        return decibels (rms (wet, samplesFor (1.0), wet.size()) / rms (tone, samplesFor (1.0), tone.size()));
    };
    EXPECT_LT (hallLevelDb (50.0f), -45.0);
    EXPECT_GT (hallLevelDb (1000.0f), -15.0) << "an in-band tone does make a hall";
}

TEST (HallReverb, MiddleToneFeedsTankAUpperToneTankB)
{
    struct Case
    {
        float frequency;
        bool mainlyA;
    };
    for (const auto& c : { Case{ 400.0f, true }, Case{ 2000.0f, false } })
    {
        HallReverb hall;
        hall.prepare (rate);
        const auto tone = sine (c.frequency, rate, samplesFor (2.0), 0.5f);
        double energyA = 0.0, energyB = 0.0;
        for (size_t i = 0; i < tone.size(); ++i)
        {
            float l = tone[i], r = tone[i];
            // Blocks of one sample let the tank outputs be read after every step; a longer block
            // would show only its last state.
            hall.process (&l, &r, 1, rate, 100.0f, 50.0f, 0.0f);
            const auto o = hall.getSmoothedTankOutputs();
            energyA += o.aLeft * o.aLeft + o.aRight * o.aRight;
            energyB += o.bLeft * o.bLeft + o.bRight * o.bRight;
        }
        // The 12 dB limit asks for about 16 times more energy in the expected tank than in the
        // other.
        const double aOverB = powerDecibels (energyA / energyB);
        if (c.mainlyA)
            EXPECT_GT (aOverB, 12.0) << c.frequency << " Hz";
        else
            EXPECT_LT (aOverB, -12.0) << c.frequency << " Hz";
    }
}

TEST (HallReverb, SpaceSetsTheNetworkFeedbackFrom072To0965)
{
    // A feedback gain G per pass through a network line loses 20 log10 (G) dB per line length;
    // with the lines between 2971 and 6521 samples at 29761 Hz the level must fall at a rate
    // between those of the longest and the shortest line, plus a little for the damping.
    const double shortest = 2971.0 / 29761.0, longest = 6521.0 / 29761.0;
    struct Case
    {
        float space;
        double feedback;
    };
    for (const auto& c : { Case{ 0.0f, 0.72 }, Case{ 100.0f, 0.965 } })
    {
        HallReverb hall;
        hall.prepare (rate);
        const auto wet = wetLeft (hall, sine (400.0f, rate, samplesFor (0.5), 0.5f), samplesFor (8.0), c.space, 0.0f);
        const double slope = decaySlopeDbPerSecond (wet, rate, 1.0, 7.5);
        // Slopes are negative, so the longest line gives the upper bound. For 0.72 (-2.85 dB per
        // pass) the range is -29.6 to -13.0 dB/s, and for 0.965 (-0.31 dB) it is -4.1 to -1.4
        // dB/s, each with the extra 1 dB/s for damping.
        EXPECT_LT (slope, decibels (c.feedback) / longest) << c.space;
        EXPECT_GT (slope, decibels (c.feedback) / shortest - 1.0) << c.space;
    }
}
