#pragma once

// A drawn envelope whose handles drag its attack, decay, sustain, release and decay slope.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class AdsrEnvEditorComponent : public juce::Component
{
public:
    AdsrEnvEditorComponent (juce::AudioProcessorValueTreeState& tree,
                            juce::String attackID,
                            juce::String decayID,
                            juce::String sustainID,
                            juce::String releaseID,
                            juce::String slopeID,
                            juce::Colour accent);
    ~AdsrEnvEditorComponent() override;

    enum DragMode
    {
        none = -1,
        attackDrag = 0,
        decaySustainDrag = 1,
        releaseDrag = 2,
        slopeDrag = 3
    };

    // Where the envelope's corners lie for the current values and size.
    struct Geometry
    {
        float xA, xD, xS, xR; // ends of attack, decay, sustain and release
        float yTop, yBottom, yS;
    };

    Geometry getGeometry() const;
    // Height of the decay curve at t (0..1 from the attack peak to the sustain corner).
    float getDecayY (const Geometry& geometry, float t) const;
    // The decay's shape for a slope in -1..1: 0 at t = 0, 1 at t = 1.
    static float decayShape (float t, float slope);

    juce::Point<float> getHandleCentre (DragMode handle) const;
    // The first handle within reach of a point, in the order slope, attack, corner, release.
    DragMode getHandleAt (juce::Point<float> position) const;
    DragMode getDragMode() const noexcept { return dragMode; }

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    // Returns the handle's values to their defaults, inside the gesture its click began.
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    // Read out as its four values, e.g. "attack 5ms, decay 300ms, sustain 70%, release 200ms".
    juce::String getValueDescription() const;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    enum Slot
    {
        attackSlot,
        decaySlot,
        sustainSlot,
        releaseSlot,
        slopeSlot,
        slotCount
    };

    struct Binding
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::unique_ptr<juce::ParameterAttachment> attachment;
    };

    void bind (Slot slot, juce::AudioProcessorValueTreeState& tree, const juce::String& id, float& target);
    // The slots a drag of this mode writes: a time or the slope first, then sustain for the corner.
    std::array<Slot, 2> slotsOf (DragMode mode, int& count) const;
    void beginDrag (DragMode mode, juce::Point<float> position);
    void endDrag();
    void send (Slot slot, float plainValue);
    // The time (or slope) a drag of this mode moves.
    float valueOf (DragMode mode) const;

    juce::AudioProcessorValueTreeState& parameters;
    juce::Colour accentColour;

    float attack = 0.005f;
    float decay = 0.2f;
    float sustain = 0.7f;
    float release = 0.1f;
    float slope = 0.0f;

    std::array<Binding, slotCount> bindings;

    DragMode dragMode = none;
    juce::Point<float> dragStart;
    float startValue = 0.0f;
    float startSustain = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdsrEnvEditorComponent)
};
