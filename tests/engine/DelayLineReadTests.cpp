#include "DelayLine.h"

#include <gtest/gtest.h>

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
