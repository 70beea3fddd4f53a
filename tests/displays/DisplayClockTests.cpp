// The displays' clock: on the screen's frames it keeps each display's pace on average, whatever
// the refresh rate; off screen a timer ticks instead.

#include "displays/DisplayClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST (DisplayClock, KeepsItsPaceOnAnyRefreshRate)
{
    struct Case
    {
        double refreshHz;
        int intervalMs;
    };
    const Case cases[] = { { 100.0, 33 }, { 100.0, 22 }, { 100.0, 41 }, { 60.0, 33 }, { 60.0, 22 }, { 144.0, 33 }, { 240.0, 41 }, { 100.0, 100 }, { 30.0, 22 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.refreshHz) + " Hz, " + juce::String (c.intervalMs) + " ms");
        juce::Component component;
        std::vector<double> ticks;
        double now = juce::Time::getMillisecondCounterHiRes();
        DisplayClock clock (component, [&]
                            { ticks.push_back (now); });
        clock.start (c.intervalMs);
        EXPECT_FALSE (clock.isFollowingFrames()) << "a timer until a frame comes";

        const double frame = 1000.0 / c.refreshHz;
        const double start = now;
        for (int i = 0; i < (int)(10.0 * c.refreshHz); ++i)
        {
            now += frame;
            clock.frameAt (now);
        }
        EXPECT_TRUE (clock.isFollowingFrames());

        // As many ticks as the pace asks for, none closer than a frame too early, and none later
        // than the next frame after it was due (a slower screen gives a tick every frame).
        const double expected = (now - start) / std::max ((double)c.intervalMs, frame);
        EXPECT_NEAR ((double)ticks.size(), expected, 1.5);
        for (size_t i = 1; i < ticks.size(); ++i)
        {
            const double gap = ticks[i] - ticks[i - 1];
            EXPECT_GE (gap, std::min (c.intervalMs - frame, frame) - 1e-6) << i;
            EXPECT_LE (gap, std::max (c.intervalMs + frame, frame) + 1e-6) << i;
        }
    }
}

TEST (DisplayClock, ChangesPaceStopsAndStartsAgain)
{
    juce::Component component;
    int ticks = 0;
    DisplayClock clock (component, [&]
                        { ++ticks; });
    double now = juce::Time::getMillisecondCounterHiRes();
    const auto run = [&] (int frames)
    {
        for (int i = 0; i < frames; ++i)
            clock.frameAt (now += 10.0);
    };

    clock.start (33);
    run (100); // one second at 100 Hz
    EXPECT_NEAR (ticks, 30, 1);

    ticks = 0;
    clock.start (100); // at rest, a few looks a second
    run (100);
    EXPECT_NEAR (ticks, 10, 1);
    EXPECT_EQ (clock.getInterval(), 100);

    ticks = 0;
    clock.stop();
    EXPECT_FALSE (clock.isRunning());
    run (100);
    EXPECT_EQ (ticks, 0) << "stopped, frames tick nothing";

    // A screen that stalls for a second: one tick when it comes back, no burst to catch up.
    clock.start (33);
    run (10);
    ticks = 0;
    now += 1000.0;
    run (1);
    EXPECT_EQ (ticks, 1);
    run (2);
    EXPECT_EQ (ticks, 1) << "the count starts again from the late frame";
}
