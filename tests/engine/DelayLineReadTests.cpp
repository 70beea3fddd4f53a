#include "dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

using ThudmorDsp::DelayLine;

TEST (DelayLine, AbsoluteAndRelativeReadsAgreeAndWrap)
{
    DelayLine line;
    line.prepare (8);
    for (int i = 0; i < 11; ++i) // wraps: positions 0..2 hold 8, 9, 10
        line.write (static_cast<float> (i));
    ASSERT_EQ (line.getWriteIndex(), 3);

    struct Case
    {
        float position, expected;
    };
    const Case cases[] = { { 0.0f, 8.0f }, { 2.0f, 10.0f }, { 2.5f, 6.5f }, { 7.5f, 7.5f }, { -0.5f, 7.5f }, { 8.0f, 8.0f }, { 17.25f, 9.25f }, { -16.0f, 8.0f },
                           // one lap either way, its ends, and a tiny negative that rounds to size
                           { 15.5f, 7.5f },
                           { -7.5f, 8.5f },
                           { -8.0f, 8.0f },
                           { -1.0e-9f, 8.0f } };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (line.readAt (c.position), c.expected) << c.position;
        EXPECT_FLOAT_EQ (line.read (3.0f - c.position), c.expected) << "delay " << 3.0f - c.position;
    }

    DelayLine empty;
    EXPECT_EQ (empty.readAt (1.0f), 0.0f);
}

namespace
{
uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}
} // namespace

TEST (DelayLine, InRangeReadIsReadAtBitForBitThroughWritesClearAndPrepare)
{
    // The in-range read leans on the guard samples after the line; they must follow every
    // write at the line's start, and clear and prepare must reset them with the line.
    struct Stage
    {
        const char* name;
        int size; // 0: clear instead of prepare
    };
    const Stage stages[] = { { "one sample", 1 }, { "two", 2 }, { "three", 3 }, { "clear", 0 }, { "grown", 8 }, { "clear again", 0 }, { "shrunk", 2 }, { "same size", 2 } };
    const float unusual[] = { -0.0f, 1.0e30f, -3.0e38f, std::numeric_limits<float>::infinity(), 1.0e-40f };

    DelayLine line;
    float next = 1.0f;
    for (const auto& stage : stages)
    {
        if (stage.size > 0)
            line.prepare (stage.size);
        else
            line.clear();
        const int size = line.getSize();
        const float fsize = static_cast<float> (size);
        ASSERT_EQ (size, stage.size > 0 ? stage.size : size) << stage.name;
        for (int step = 0; step <= 2 * size + 1; ++step)
        {
            std::vector<float> positions = { std::nextafter (fsize, 0.0f), std::nextafter (fsize - 1.0f, 0.0f) };
            for (int i = 0; i < size; ++i)
                for (const float f : { 0.0f, 0.25f, 0.5f, 0.999f })
                    positions.push_back (static_cast<float> (i) + f);
            for (const float p : positions)
                ASSERT_EQ (bitsOf (line.readInRange (p)), bitsOf (line.readAt (p))) << stage.name << ", write index " << line.getWriteIndex() << ", position " << p;
            // A wrapped position that rounded up to the size reads position 0, as readAt does.
            ASSERT_EQ (bitsOf (line.readInRange (fsize)), bitsOf (line.readAt (0.0f))) << stage.name << ", write index " << line.getWriteIndex();

            const auto k = static_cast<size_t> (step) % (std::size (unusual) + 3);
            line.write (k < std::size (unusual) ? unusual[k] : next);
            next += 1.0f;
        }
    }
}

TEST (DelayLine, RunsReadAndWriteWhatSingleReadsAndWritesWould)
{
    // A run of writes must leave the line (guards included) exactly as single writes do, and a
    // run of reads at a split delay must give what the single read gives before each write.
    struct Case
    {
        int size, runLength;
        float delay;
    };
    const Case cases[] = {
        { 1, 1, 1.0f },   // both guards repeat the only sample
        { 2, 3, 1.5f },   // a run longer than the line
        { 3, 2, 2.75f },  // a run that starts at the line's end and wraps
        { 8, 5, 7.25f },  // reads that wrap inside the run
        { 8, 19, 6.0f },  // whole delay, fraction 0; more than two laps
        { 64, 13, 20.5f } // reads ahead of the run's writes
    };
    for (const auto& c : cases)
    {
        DelayLine single, run;
        single.prepare (c.size);
        run.prepare (c.size);
        const auto split = DelayLine::splitDelay (c.delay);
        ASSERT_FLOAT_EQ (static_cast<float> (split.whole) - split.fraction, c.delay);

        float next = 1.0f;
        for (int round = 0; round < 5; ++round)
        {
            std::vector<float> input (static_cast<size_t> (c.runLength));
            for (auto& x : input)
                x = (next += 1.0f) * (round % 2 == 0 ? 1.0f : -0.5f);

            // Reads that a write of the same run would overwrite are not a run's job.
            const bool readable = split.whole > c.runLength;
            std::vector<float> expected, afterWrite, got (input.size());
            if (readable)
                run.readRun (run.positionBehind (split.whole), split.fraction, got.data(), c.runLength);
            for (const float x : input)
            {
                expected.push_back (single.read (c.delay));
                ASSERT_EQ (bitsOf (single.readSplit (split.whole, split.fraction)), bitsOf (expected.back())) << c.size << ", write index " << single.getWriteIndex();
                single.write (x);
                afterWrite.push_back (single.read (c.delay));
            }
            run.writeRun (input.data(), c.runLength);
            if (readable)
            {
                for (size_t n = 0; n < input.size(); ++n)
                    EXPECT_EQ (bitsOf (got[n]), bitsOf (expected[n])) << c.size << ", round " << round << ", step " << n;
            }

            ASSERT_EQ (run.getWriteIndex(), single.getWriteIndex()) << c.size;
            for (int i = 0; i <= c.size; ++i)
                for (const float f : { 0.0f, 0.5f })
                    ASSERT_EQ (bitsOf (run.readInRange (static_cast<float> (i) + f)), bitsOf (single.readInRange (static_cast<float> (i) + f))) << c.size << ", round " << round << ", position " << i + f;

            // Read back after the whole run, the reads that followed each write, as long as no
            // later write of the run has reached them.
            if (c.runLength <= c.size - split.whole + 1)
            {
                run.readRun (run.positionBehind (split.whole, 1 - c.runLength), split.fraction, got.data(), c.runLength);
                for (size_t n = 0; n < input.size(); ++n)
                    EXPECT_EQ (bitsOf (got[n]), bitsOf (afterWrite[n])) << c.size << ", round " << round << ", after step " << n;
            }
        }
    }
}
