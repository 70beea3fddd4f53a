#pragma once

// Hears every repaint a component and its children ask the window for, in the component's
// coordinates: set it as the component's image cache. It paints nothing itself.

#include <juce_gui_basics/juce_gui_basics.h>

class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::RectangleList<int>& areasToFill) : areas (areasToFill) {}

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return false; }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

private:
    juce::RectangleList<int>& areas;
};
