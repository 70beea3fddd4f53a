// The engine defers the voices' Speak, Knarz and Shudder and the main-pair effects to runs and skips
// stretches of silence; with run scheduling off it renders every sample in turn. Both must write
// the same bits, whatever the notes, the automation, the block sizes and the effects switched
// on and off along the way.

#include "BassEngine.h"
#include "Patches.h"
#include "dsp/FlushDenormals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A fixed generator and fixed draws from it, the same on every standard library.
class Draw
{
public:
    explicit Draw (uint32_t seed) : state (seed * 2654435761u + 1u) {}

    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int between (int low, int high) { return low + static_cast<int> (next() % static_cast<uint32_t> (high - low + 1)); }
    bool chance (int percent) { return between (1, 100) <= percent; }
    float unit() { return static_cast<float> (next() >> 8) * (1.0f / 16777216.0f); }

private:
    uint32_t state;
};

struct Scenario
{
    uint32_t seed;
    double sampleRate;
    int maximumBlockSize;
    int numChannels; // 1 takes the scalar output path
    bool dryTap;
    int changesPercent; // chance per block that the patch moves
};

// One block's input: where its events fall, how long it is and the parameters it plays with.
struct Block
{
    int numSamples;
    BassEngineParameters parameters;
    std::vector<BassEngineMidiEvent> events;
};

// Switches one effect or voice stage on or off, or moves a setting (many of them ramp).
void automate (BassEngineParameters& p, Draw& draw)
{
    const auto percentOrOff = [&draw]
    { return draw.chance (40) ? 0.0f : 100.0f * draw.unit(); };
    switch (draw.between (0, 15))
    {
        case 0:
            p.playgroundSpeak = percentOrOff();
            break;
        case 1:
            p.playgroundKnarz = percentOrOff();
            break;
        case 2:
            p.playgroundShudder = percentOrOff();
            break;
        case 3:
            p.playgroundDrift = percentOrOff();
            break;
        case 4:
            p.playgroundPhantom = percentOrOff();
            break;
        case 5:
            p.playgroundSmear = percentOrOff();
            break;
        case 6:
            p.playgroundFog = percentOrOff();
            break;
        case 7:
            p.playgroundWob = percentOrOff();
            break;
        case 8:
            p.delayAmount = percentOrOff();
            p.delayType = static_cast<float> (draw.between (0, 2));
            break;
        case 9:
            p.reverbAmount = percentOrOff();
            p.reverbType = static_cast<float> (draw.between (0, 2));
            break;
        case 10:
            p.masterVolume = draw.unit();
            break;
        case 11:
            p.width = draw.unit();
            break;
        case 12:
            p.noiseLevel = draw.chance (50) ? 0.0f : draw.unit();
            break;
        case 13:
            p.filterType = draw.chance (50) ? 0.0f : 1.0f;
            break;
        case 14:
            p.playgroundMouth = draw.unit();
            break;
        default:
            // The voice's own sound: what its oscillator, filter and punch take sample by sample.
            switch (draw.between (0, 7))
            {
                case 0:
                    p.oscSkew = draw.chance (30) ? 0.0f : 2.0f * draw.unit() - 1.0f;
                    break;
                case 1:
                    p.oscFold = draw.chance (40) ? 0.0f : draw.unit();
                    break;
                case 2:
                    p.oscWaveform = static_cast<float> (draw.between (0, 3));
                    break;
                case 3:
                    p.punch = draw.chance (40) ? 0.0f : draw.unit();
                    break;
                case 4:
                    p.glide = draw.chance (40) ? 0.0f : 0.2f * draw.unit();
                    break;
                case 5:
                    p.filterWet = draw.unit();
                    p.filterCutoff = 20.0f + 4000.0f * draw.unit();
                    p.filterReso = draw.unit();
                    break;
                default:
                    p.oscLevel = draw.unit();
                    break;
            }
            break;
    }
}

// About two seconds of notes (short and long, overlapping and apart, with silences long enough
// for every tail to end), cut into blocks of random lengths.
std::vector<Block> makeBlocks (const Scenario& s, Draw& draw)
{
    const auto total = static_cast<int> (2.0 * s.sampleRate);
    std::vector<BassEngineMidiEvent> timeline; // sampleOffset absolute here
    int at = draw.between (0, 2000);
    while (at < total)
    {
        const int note = draw.between (28, 52);
        timeline.push_back ({ at, BassEngineMidiEvent::NoteOn, note, 0.2f + 0.8f * draw.unit() });
        const int length = draw.chance (30) ? draw.between (10, 400) : draw.between (1000, 12000);
        if (draw.chance (80))
            timeline.push_back ({ at + length, BassEngineMidiEvent::NoteOff, note, 0.0f });
        if (draw.chance (8))
            timeline.push_back ({ at + draw.between (0, length), draw.chance (50) ? BassEngineMidiEvent::AllSoundOff : BassEngineMidiEvent::AllNotesOff, -1, 0.0f });
        // Overlapping (a hand-over), right after, or after a silence.
        at += draw.chance (40) ? draw.between (1, length) : length + (draw.chance (50) ? draw.between (0, 500) : draw.between (20000, 40000));
    }
    std::stable_sort (timeline.begin(), timeline.end(), [] (const auto& a, const auto& b)
                      { return a.sampleOffset < b.sampleOffset; });

    const int sizes[] = { 1, 3, 16, 64, 128, 256, 441, 512 };
    std::vector<Block> blocks;
    BassEngineParameters parameters = ThudmorPatches::initPatch();
    if (draw.chance (50))
        parameters = ThudmorPatches::fullVoicePatch();
    size_t nextEvent = 0;
    for (int done = 0; done < total;)
    {
        Block block;
        block.numSamples = std::min (total - done, draw.chance (20) ? draw.between (1, s.maximumBlockSize) : std::min (sizes[draw.between (0, 7)], s.maximumBlockSize));
        if (draw.chance (s.changesPercent))
            automate (parameters, draw);
        block.parameters = parameters;
        for (; nextEvent < timeline.size() && timeline[nextEvent].sampleOffset < done + block.numSamples; ++nextEvent)
        {
            auto event = timeline[nextEvent];
            event.sampleOffset -= done;
            block.events.push_back (event);
        }
        done += block.numSamples;
        blocks.push_back (std::move (block));
    }
    return blocks;
}

struct Output
{
    std::vector<float> left, right, dryLeft, dryRight;
    std::vector<float> sums; // left and right of every block
};

Output render (const Scenario& s, const std::vector<Block>& blocks, bool scheduled)
{
    BassEngine engine;
    engine.setInstanceSeed (s.seed);
    engine.prepare (s.sampleRate, s.maximumBlockSize);
    engine.setRunScheduling (scheduled);

    Output out;
    const ThudmorDsp::FlushDenormals flush; // as the plug-in renders: tails then reach exact zero
    for (const auto& block : blocks)
    {
        const auto n = static_cast<size_t> (block.numSamples);
        std::vector<float> l (n), r (n), dl (n), dr (n);
        const auto sums = engine.processBlock (l.data(), r.data(), s.dryTap ? dl.data() : nullptr, s.dryTap ? dr.data() : nullptr, block.numSamples, s.numChannels, block.parameters, block.events.data(), static_cast<int> (block.events.size()), 120.0);
        out.left.insert (out.left.end(), l.begin(), l.end());
        out.right.insert (out.right.end(), r.begin(), r.end());
        out.dryLeft.insert (out.dryLeft.end(), dl.begin(), dl.end());
        out.dryRight.insert (out.dryRight.end(), dr.begin(), dr.end());
        out.sums.push_back (sums.left);
        out.sums.push_back (sums.right);
    }
    return out;
}

// The first index at which the two differ in any bit, or -1.
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return static_cast<long> (i);
    return -1;
}

bool isOn (float percent) { return percent * 0.01f > 0.0001f; }
} // namespace

TEST (RunScheduling, DeferredAndSkippedWorkGivesTheBitsOfEverySampleInTurn)
{
    const Scenario scenarios[] = {
        { 1u, 48000.0, 512, 2, true, 10 },
        { 2u, 48000.0, 512, 2, true, 30 },
        { 3u, 44100.0, 256, 2, true, 20 },
        { 4u, 44100.0, 512, 1, true, 20 },
        { 5u, 96000.0, 512, 2, false, 15 },
        { 6u, 48000.0, 64, 2, true, 50 },
        { 7u, 48000.0, 512, 2, true, 5 },
        { 8u, 22050.0, 441, 1, false, 25 },
        { 9u, 48000.0, 512, 2, true, 40 },
        { 10u, 44100.0, 512, 2, false, 10 },
        { 11u, 48000.0, 128, 2, true, 30 },
        { 12u, 48000.0, 512, 2, true, 20 },
    };

    // What the table must reach, counted over all its blocks: the stages deferred (Speak or
    // Knarz on), those with Phantom, Smear or Fog on too (the effects then run after the stages),
    // Drift the only main-pair effect, Phantom, Smear or Fog on (note starts and sound offs then
    // cut the effects' runs), and silent blocks.
    int stageBlocks = 0, stageWithEffectBlocks = 0, driftBlocks = 0, mainPairBlocks = 0, silentBlocks = 0;
    for (const auto& s : scenarios)
    {
        Draw draw (s.seed);
        const auto blocks = makeBlocks (s, draw);
        const auto scheduled = render (s, blocks, true);
        const auto plain = render (s, blocks, false);

        const std::string where = "scenario " + std::to_string (s.seed);
        EXPECT_EQ (firstDifference (scheduled.left, plain.left), -1) << where << ", left";
        EXPECT_EQ (firstDifference (scheduled.right, plain.right), -1) << where << ", right";
        EXPECT_EQ (firstDifference (scheduled.dryLeft, plain.dryLeft), -1) << where << ", dry left";
        EXPECT_EQ (firstDifference (scheduled.dryRight, plain.dryRight), -1) << where << ", dry right";
        EXPECT_EQ (firstDifference (scheduled.sums, plain.sums), -1) << where << ", block sums";

        size_t at = 0;
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            const auto& p = blocks[b].parameters;
            const bool othersOff = ! isOn (p.playgroundPhantom) && ! isOn (p.playgroundSmear) && ! isOn (p.playgroundFog);
            const bool stagesOn = isOn (p.playgroundSpeak) || isOn (p.playgroundKnarz);
            stageBlocks += stagesOn ? 1 : 0;
            stageWithEffectBlocks += ! othersOff && stagesOn ? 1 : 0;
            driftBlocks += othersOff && isOn (p.playgroundDrift) ? 1 : 0;
            mainPairBlocks += othersOff ? 0 : 1;
            const auto n = static_cast<size_t> (blocks[b].numSamples);
            bool silent = true;
            for (size_t i = at; i < at + n && silent; ++i)
                silent = plain.left[i] == plain.left[at] && plain.right[i] == plain.right[at];
            silentBlocks += silent && blocks[b].events.empty() ? 1 : 0;
            at += n;
        }
    }
    EXPECT_GT (stageBlocks, 500);
    EXPECT_GT (stageWithEffectBlocks, 500);
    EXPECT_GT (driftBlocks, 500);
    EXPECT_GT (mainPairBlocks, 500);
    EXPECT_GT (silentBlocks, 500);
}
