#pragma once

// The two meters of the editor that read the processor's published analysis: the small output
// level meter and the club translation meter. Both only map published values to pictures; the
// mappings are static so they can be checked without painting.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class OutputAnalysis;
class ThudmorAudioProcessor;

//==============================================================================
// Two bars, left over right, on a dB scale from -48 dB to +6 dB with fast rise and slow fall.
class VuMeterComponent : public juce::Component,
                         private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 33;
    // While nothing is lit and the output is silent.
    static constexpr int restIntervalMs = 100;
    static constexpr float riseCoefficient = 0.35f;
    static constexpr float fallCoefficient = 0.12f;

    explicit VuMeterComponent (ThudmorAudioProcessor& processor);
    explicit VuMeterComponent (const OutputAnalysis& analysisToRead);
    ~VuMeterComponent() override;

    void paint (juce::Graphics& g) override;
    // The two bars with the given displayed levels (0..1 of the bar), at the component's size.
    void paintLevels (juce::Graphics& g, float left, float right) const;

    // Linear amplitude (1 = full scale) to 0..1 of the bar: 0 at -48 dB and below, 1 at +6 dB.
    static float targetForLevel (float level) noexcept;
    // One timer step of a displayed level towards its target.
    static float stepTowards (float displayed, float target) noexcept;
    // The lit length of a bar of the given width; at 0.5 units or less only the background shows.
    static float litLength (float displayed, float width) noexcept;
    static bool drawsLitBar (float length) noexcept { return length > 0.5f; }

    float getDisplayedLeft() const noexcept { return displayed[0]; }
    float getDisplayedRight() const noexcept { return displayed[1]; }

    // One timer tick without waiting for the timer; says whether the picture changed.
    bool advance();

    // Stops the meter's own timer: the owner calls advance on a clock it shares with others.
    void useSharedClock() { stopTimer(); }
    // Nothing lit and a silent output at the last tick.
    bool isAtRest() const noexcept { return atRest; }

private:
    void timerCallback() override { advance(); }

    const OutputAnalysis& analysis;
    std::array<float, 2> displayed{};
    std::array<float, 2> painted{};
    bool atRest = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeterComponent)
};

//==============================================================================
// A gauge with the overall score and two panels of five rated rows; hovering a row explains it.
class ClubTranslationMeterComponent : public juce::Component,
                                      public juce::TooltipClient,
                                      private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 41;
    // While the analysis has no signal.
    static constexpr int restIntervalMs = 125;
    static constexpr int numRows = 5;

    enum class Verdict
    {
        good,
        check,
        risk
    };

    // What one paint shows, as published by the processor.
    struct Reading
    {
        std::array<float, numRows> scores{};
        float overall = 0.0f;
        bool signalPresent = false;

        bool operator== (const Reading& other) const noexcept;
        bool operator!= (const Reading& other) const noexcept { return ! operator== (other); }
    };

    // Everything's place, in the component's float coordinates.
    struct Geometry
    {
        float gaugeWidth = 0.0f;
        float centreX = 0.0f, centreY = 0.0f, radius = 0.0f;
        juce::Rectangle<float> leftPanel, rightPanel;
        std::array<float, 3> slotTops{}, slotHeights{};

        juce::Rectangle<float> rowBounds (int row) const noexcept;
    };

    explicit ClubTranslationMeterComponent (ThudmorAudioProcessor& processor);
    explicit ClubTranslationMeterComponent (const OutputAnalysis& analysisToRead);
    ~ClubTranslationMeterComponent() override;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    juce::String getTooltip() override { return tooltipForMeterIndex (hoverIndex); }

    // The whole picture for a given reading, at the component's size.
    void paintReading (juce::Graphics& g, const Reading& reading) const;
    void drawMeterRow (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& name, float score, bool active) const;

    static Reading readFrom (const OutputAnalysis& analysis) noexcept;
    static Geometry geometryFor (float width, float height) noexcept;
    // Where a picture of `after` differs from one of `before` at this size: the gauge when the
    // overall score moved, a row when its lit segments or its verdict did. A row's score moves
    // all the time and shows only in steps, so most frames repaint the gauge alone.
    static juce::RectangleList<int> changedAreas (const Reading& before, const Reading& after, float width, float height);
    // The row under an integer position, or -1 (the gauge, the gaps and outside the rows).
    static int rowAt (juce::Point<int> position, float width, float height) noexcept;

    static Verdict verdictFor (float score) noexcept;
    static juce::Colour verdictColour (Verdict verdict) noexcept;
    static juce::String gaugeCaption (bool signalPresent);
    static juce::String gaugePercentage (float overall);
    static juce::String gaugeVerdict (float overall, bool signalPresent);
    static juce::String rowVerdict (float score, bool active);
    static int litSegments (float score, bool active) noexcept;
    // The angle the value arc ends at; it starts at arcStartAngle.
    static float valueArcEndAngle (float overall) noexcept;
    static juce::String tooltipForMeterIndex (int index);

    static constexpr float arcStartAngle = 3.7070792f;
    static constexpr float arcEndAngle = 8.859291f;
    static constexpr float arcSweep = 5.152212f;

    int getHoverIndex() const noexcept { return hoverIndex; }

    // One timer tick without waiting for the timer; says whether a repaint was asked for.
    bool advance();

    // Stops the meter's own timer: the owner calls advance on a clock it shares with others.
    void useSharedClock() { stopTimer(); }
    // Hidden, or no signal at the last tick: a few looks a second are enough.
    bool isAtRest() const noexcept { return atRest; }

private:
    void timerCallback() override { advance(); }
    void paintGauge (juce::Graphics& g, const Geometry& geometry, const Reading& reading) const;

    const OutputAnalysis& analysis;
    int hoverIndex = -1;
    // The reading every paint shows until advance finds another; a repaint of one area draws
    // the same picture as the rest of the window still shows.
    Reading painted;
    bool atRest = true;
    bool hasPainted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClubTranslationMeterComponent)
};
