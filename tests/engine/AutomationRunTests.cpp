// A ramping parameter is worked out for a whole block at once: the smoother's steps into a run,
// the drive gains and the punch shape four values at a time. Each must give the bits the
// one-at-a-time forms give, and the engine with its runs (and its silence skipped while lanes
// ramp) the bits of its plain every-sample path.

#include "BassEngine.h"
#include "Patches.h"
#include "dsp/DspCommon.h"
#include "dsp/FlushDenormals.h"
#include "voice/Punch.h"
#include "voice/VoiceState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (a)) == 0; }

// Levels and amounts across and beyond 0..1, in steps that are not a ramp's, with the values at
// the edges of each branch and the special ones; lengths that leave one to three over a group
// of four.
std::vector<float> curveInputs()
{
    std::vector<float> values;
    for (int i = 0; i <= 6000; ++i)
        values.push_back (-0.25f + 1.5f * static_cast<float> (i) / 6000.0f);
    const float inf = std::numeric_limits<float>::infinity();
    for (const float x : { 0.0f, -0.0f, 1.0e-30f, 0.0001f, std::nextafter (0.0001f, 1.0f), 1.0f, std::nextafter (1.0f, 0.0f), std::nextafter (1.0f, 2.0f), inf, -inf, std::numeric_limits<float>::quiet_NaN() })
        values.push_back (x);
    values.push_back (0.5f);
    return values;
}
} // namespace

TEST (SmootherRun, FillsTheNextValuesBitForBit)
{
    struct Case
    {
        float start, target;
        int rampLength;
        int taken; // getNextValue calls before the run
        int length;
    };
    const Case cases[] = {
        { 0.8f, 0.1f, 960, 0, 256 },   // inside the ramp
        { 0.8f, 0.1f, 960, 800, 256 }, // the ramp ends inside the run
        { 0.8f, 0.1f, 960, 959, 32 },  // one step left: the target at once
        { 0.8f, 0.1f, 960, 960, 32 },  // at rest
        { 0.0f, 1.0f, 1, 0, 5 },       // a ramp of one step
        { 0.3f, 0.7f, 441, 0, 441 },   // the run ends with the ramp
        { 0.3f, 0.7f, 441, 17, 1 },
    };
    for (const auto& c : cases)
    {
        ThudmorDsp::LinearSmoother stepped, filled;
        for (auto* s : { &stepped, &filled })
        {
            s->reset (48000.0, static_cast<double> (c.rampLength) / 48000.0 + 1.0e-9);
            s->setCurrentAndTargetValue (c.start);
            s->setTargetValue (c.target);
            for (int i = 0; i < c.taken; ++i)
                s->getNextValue();
        }
        std::vector<float> run (static_cast<size_t> (c.length));
        filled.fillRun (run.data(), c.length);
        const std::string where = "ramp " + std::to_string (c.rampLength) + " after " + std::to_string (c.taken);
        for (int i = 0; i < c.length; ++i)
            ASSERT_TRUE (sameBits (run[static_cast<size_t> (i)], stepped.getNextValue())) << where << ", value " << i;
        EXPECT_TRUE (sameBits (filled.getCurrentValue(), stepped.getCurrentValue())) << where;
        EXPECT_EQ (filled.getRemainingSteps(), stepped.getRemainingSteps()) << where;
        EXPECT_TRUE (sameBits (filled.getNextValue(), stepped.getNextValue())) << where << ", after the run";
    }
}

TEST (SmootherRun, DriveGainsAndPunchShapesOfARunAreTheSingleValuesBitForBit)
{
    const auto inputs = curveInputs();
    const auto same = [] (float a, float b)
    { return sameBits (a, b) || (std::isnan (a) && std::isnan (b)); };
    // Every offset into the groups of four, so each input lands in each lane and in the tail.
    for (int offset = 0; offset < 4; ++offset)
    {
        const int n = static_cast<int> (inputs.size()) - offset;
        const float* const in = inputs.data() + offset;
        std::vector<float> drives (static_cast<size_t> (n)), compensations (static_cast<size_t> (n));
        ThudmorDsp::VoiceState::driveGains (in, drives.data(), compensations.data(), n);
        std::vector<ThudmorDsp::Punch::Shape> shapes (static_cast<size_t> (n));
        ThudmorDsp::Punch::shapes (in, shapes.data(), n);
        int failures = 0;
        for (int i = 0; i < n && failures < 5; ++i)
        {
            const auto k = static_cast<size_t> (i);
            const auto gains = ThudmorDsp::VoiceState::driveGains (in[i]);
            const auto shape = ThudmorDsp::Punch::shape (in[i]);
            const bool ok = same (drives[k], gains.drive) && same (compensations[k], gains.compensation) && same (shapes[k].amount, shape.amount) && same (shapes[k].tanhA, shape.tanhA) && same (shapes[k].tanhB, shape.tanhB) && same (shapes[k].tanhC, shape.tanhC);
            if (! ok && failures++ < 5)
                ADD_FAILURE() << "input " << in[i] << " at " << i << " of offset " << offset;
        }
    }

    // The shape carries the curve: the drive curve's own values, and punch off passing the signal.
    EXPECT_EQ (ThudmorDsp::VoiceState::driveGains (1.0f).drive, 8.0f);
    EXPECT_EQ (ThudmorDsp::VoiceState::driveGains (-0.5f).drive, 1.0f);
    ThudmorDsp::Punch punch;
    punch.prepare (48000.0);
    punch.start (1.0f);
    EXPECT_EQ (punch.process (0.25f, ThudmorDsp::Punch::shape (0.0001f)), 0.25f);
}

namespace
{
struct Lane
{
    const char* name;
    float BassEngineParameters::*field;
    float low, high; // the sweep
};

// Renders about four seconds of a bass line with long silences between its phrases while each
// lane sweeps with a new value every block; scheduled or plain.
std::vector<float> renderSweeping (const BassEngineParameters& patch, const std::vector<Lane>& lanes, int blockSize, bool scheduled)
{
    constexpr double rate = 48000.0;
    BassEngine engine;
    engine.setInstanceSeed (0x5eedu);
    engine.prepare (rate, 512);
    engine.setRunScheduling (scheduled);
    const ThudmorDsp::FlushDenormals flush;

    const int total = static_cast<int> (4.0 * rate);
    std::vector<float> out;
    std::vector<float> left (static_cast<size_t> (blockSize)), right (static_cast<size_t> (blockSize));
    auto parameters = patch;
    std::vector<BassEngineMidiEvent> events;
    for (int done = 0, block = 0; done < total; done += blockSize, ++block)
    {
        const int n = std::min (blockSize, total - done);
        for (size_t k = 0; k < lanes.size(); ++k)
        {
            const float phase = 0.5f + 0.5f * std::sin (static_cast<float> (done) / static_cast<float> (rate) * (1.7f + 0.6f * static_cast<float> (k)));
            parameters.*(lanes[k].field) = lanes[k].low + (lanes[k].high - lanes[k].low) * phase;
        }
        // Phrases of eight notes a tenth of a second apart, then 1.2 s of silence.
        events.clear();
        for (int i = 0; i < n; ++i)
        {
            const int at = done + i;
            const int inPhrase = at % static_cast<int> (2.0 * rate);
            if (inPhrase < static_cast<int> (0.8 * rate) && inPhrase % 4800 == 0)
                events.push_back ({ i, BassEngineMidiEvent::NoteOn, 33 + (inPhrase / 4800) % 5, 0.9f });
            else if (inPhrase < static_cast<int> (0.8 * rate) && inPhrase % 4800 == 3000)
                events.push_back ({ i, BassEngineMidiEvent::NoteOff, 33 + (inPhrase / 4800) % 5, 0.0f });
        }
        engine.processBlock (left.data(), right.data(), nullptr, nullptr, n, 2, parameters, events.data(), static_cast<int> (events.size()), 120.0);
        out.insert (out.end(), left.begin(), left.begin() + n);
        out.insert (out.end(), right.begin(), right.begin() + n);
    }
    return out;
}
} // namespace

TEST (SmootherRun, LanesSweepingThroughNotesAndSilencesGiveThePlainBits)
{
    using P = BassEngineParameters;
    // Every smoothed parameter, each on its own and all together, through a voice with the
    // in-voice stages and the effects with tails on: the silences are skipped only scheduled.
    const std::vector<Lane> lanes = {
        { "punch", &P::punch, 0.0f, 0.9f },
        { "knarz", &P::playgroundKnarz, 0.0f, 80.0f },
        { "shudder", &P::playgroundShudder, 0.0f, 80.0f },
        { "drift", &P::playgroundDrift, 0.0f, 80.0f },
        { "phantom", &P::playgroundPhantom, 0.0f, 80.0f },
        { "fog", &P::playgroundFog, 0.0f, 80.0f },
        { "smear", &P::playgroundSmear, 0.0f, 80.0f },
        { "speak", &P::playgroundSpeak, 0.0f, 80.0f },
        { "sub volume", &P::subVolume, 0.0f, 1.0f },
        { "master volume", &P::masterVolume, 0.1f, 1.0f },
        { "osc level", &P::oscLevel, 0.0f, 1.0f },
        { "skew", &P::oscSkew, -0.6f, 0.6f },
        { "fold", &P::oscFold, 0.0f, 0.8f },
        { "filter wet", &P::filterWet, 0.2f, 1.0f },
        { "noise level", &P::noiseLevel, 0.0f, 0.5f },
    };
    struct Case
    {
        const char* patch;
        BassEngineParameters parameters;
        int blockSize;
    };
    const Case patches[] = {
        { "init", ThudmorPatches::initPatch(), 256 },
        { "full voice", ThudmorPatches::fullVoicePatch(), 32 },
        { "full effects", ThudmorPatches::fullEffectsPatch(), 441 },
    };
    for (const auto& c : patches)
    {
        std::vector<std::vector<Lane>> sets;
        for (const auto& lane : lanes)
            sets.push_back ({ lane });
        sets.push_back (lanes);
        for (const auto& set : sets)
        {
            const auto scheduled = renderSweeping (c.parameters, set, c.blockSize, true);
            const auto plain = renderSweeping (c.parameters, set, c.blockSize, false);
            ASSERT_EQ (scheduled.size(), plain.size());
            size_t first = scheduled.size();
            for (size_t i = 0; i < scheduled.size() && first == scheduled.size(); ++i)
                if (! sameBits (scheduled[i], plain[i]))
                    first = i;
            EXPECT_EQ (first, scheduled.size()) << c.patch << ", " << (set.size() == 1 ? set[0].name : "all lanes") << ": first difference at " << first;
        }
    }
}
