/*
 * Gives editor tests a processor to work on, a listener that records what happens to one
 * parameter, and hand-made mouse events. A test changes values through the fixture or sends events
 * to a component, then reads the result from value() and the counters.
 */
#pragma once

// A real processor in a private home folder, and a counter of the gestures a host would see.

#include "PresetTestSupport.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace EditorTestSupport
{
struct ProcessorFixture
{
    // Declared before the processor so that it is in place when the processor is built and
    // outlives it.
    PresetTestSupport::ScopedTemporaryHome home;
    ThudmorAudioProcessor processor;

    juce::AudioProcessorValueTreeState& tree() { return processor.getValueTreeState(); }
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *tree().getParameter (id); }
    float value (const juce::String& id) { return tree().getRawParameterValue (id)->load(); }

    void set (const juce::String& id, float plainValue)
    {
        // The host interface takes values from 0 to 1, so the plain value is converted first. The
        // id must exist, since parameter() dereferences the lookup at once.
        auto& p = parameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }
};

// Counts what the host hears from one parameter: gesture starts and ends, and value changes.
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    int begins = 0;
    int ends = 0;
    int changes = 0;
    bool changedOutsideGesture = false;

private:
    void parameterValueChanged (int, float) override
    {
        ++changes;

        // Equal counts mean no gesture is open at this moment.
        if (begins == ends)
            changedOutsideGesture = true;
    }

    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
};

inline juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> at, juce::Point<float> downAt, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    // The last argument marks the event as a drag once the position differs from the press.
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, downAt, now, clicks, at != downAt };
}

inline juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> at)
{
    return mouseEventOn (component, at, at);
}
} // namespace EditorTestSupport
