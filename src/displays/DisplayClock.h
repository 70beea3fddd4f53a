#pragma once

// A tick at a set pace for a display, taken from the frames of the screen its component is shown
// on. A timer of its own would wake the host's GUI thread between the window's refreshes, once
// more per tick; riding on the refresh the window wakes for anyway, a tick costs only its work.
// Off screen (no window yet, or a host that never shows the editor) a timer ticks instead.
//
// The pace is kept on average: at a 100 Hz refresh a 33 ms tick comes after 30 or 40 ms.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DisplayClock : private juce::Timer
{
public:
    DisplayClock (juce::Component& componentShown, std::function<void()> onTick);
    ~DisplayClock() override;

    // Starts ticking every intervalMs, or changes the pace of a running clock.
    void start (int intervalMs);
    void stop();
    bool isRunning() const noexcept { return intervalMs > 0; }
    int getInterval() const noexcept { return intervalMs; }

    // Whether the last ticks came from the screen's frames (false: from the timer).
    bool isFollowingFrames() const noexcept { return followingFrames; }

    // One frame of the screen at the given time, as the framework reports it (for tests).
    void frameAt (double milliseconds);

private:
    void timerCallback() override;

    juce::Component& component;
    std::function<void()> tick;
    juce::VBlankAttachment frames;
    int intervalMs = 0;
    double nextDue = 0.0;
    bool followingFrames = false;

    JUCE_DECLARE_NON_COPYABLE (DisplayClock)
};
