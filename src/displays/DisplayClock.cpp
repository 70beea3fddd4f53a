#include "DisplayClock.h"

DisplayClock::DisplayClock (juce::Component& componentShown, std::function<void()> onTick)
    : component (componentShown), tick (std::move (onTick))
{
}

DisplayClock::~DisplayClock()
{
    stop();
}

void DisplayClock::start (int newIntervalMs)
{
    newIntervalMs = std::max (newIntervalMs, 1);
    if (newIntervalMs == intervalMs)
        return;

    const bool wasRunning = isRunning();
    intervalMs = newIntervalMs;
    const double now = juce::Time::getMillisecondCounterHiRes();
    nextDue = now + intervalMs;
    if (! wasRunning)
        frames = juce::VBlankAttachment (&component, [this]
                                         { frameAt (juce::Time::getMillisecondCounterHiRes()); });

    // Until the first frame shows that the component is on a screen.
    if (! followingFrames)
        startTimer (intervalMs);
}

void DisplayClock::stop()
{
    intervalMs = 0;
    followingFrames = false;
    stopTimer();
    frames = juce::VBlankAttachment();
}

void DisplayClock::frameAt (double milliseconds)
{
    if (! isRunning())
        return;

    if (! followingFrames)
    {
        followingFrames = true;
        stopTimer();
    }

    // Half a frame early is on time: frames rarely fall on the due time itself.
    if (milliseconds + 4.0 < nextDue)
        return;

    // Far behind (a stalled screen or a long paint): start the count again rather than catch up.
    nextDue = milliseconds - nextDue > intervalMs ? milliseconds + intervalMs : nextDue + intervalMs;
    tick();
}

void DisplayClock::timerCallback()
{
    nextDue = juce::Time::getMillisecondCounterHiRes() + intervalMs;
    tick();
}
