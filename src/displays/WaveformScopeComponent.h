#pragma once

// The output scope: an overlay over the whole editor with a centred panel that shows the recent
// left and right display signal, aligned on a rising zero crossing of the mono sum and scaled so
// quiet sounds fill their lanes. It copies the processor's scope rings on a clock that runs only
// while the overlay is visible.

#include "displays/DisplayClock.h"
#include "processor/OutputAnalysis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ThudmorAudioProcessor;

class WaveformScopeComponent : public juce::Component
{
public:
    static constexpr int timerIntervalMs = 22;
    static constexpr int windowSize = OutputAnalysis::scopeRingSize;
    static constexpr int traceSize = 2048;

    using Window = std::array<float, windowSize>;
    using Trace = std::array<float, traceSize>;

    explicit WaveformScopeComponent (ThudmorAudioProcessor& processor);
    explicit WaveformScopeComponent (const OutputAnalysis& analysisToRead);
    ~WaveformScopeComponent() override;

    // Set by the editor: hide the overlay and switch its button off.
    std::function<void()> onClose;
    // After each tick of the scope's clock: the editor paints its meters in the same frames.
    std::function<void()> onTick;

    // Lays the overlay out over a window that shows the base space (baseWidth x baseHeight units)
    // at the given scale. The overlay itself is not transformed: it scales its own drawing, so its
    // opaque plot covers whole pixels and a frame repaints nothing else of the window. Without
    // this call one unit is one pixel.
    void setScaledBounds (int baseWidth, int baseHeight, float scale);
    float getDisplayScale() const noexcept { return displayScale; }
    // The overlay's size in base units.
    int getBaseWidth() const noexcept;
    int getBaseHeight() const noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void visibilityChanged() override;

    void drawTrace (juce::Graphics& g, juce::Rectangle<float> r, const Trace& samples, float gain, juce::Colour colour) const;

    // The trace as a path through at most two samples per pixel column, those with the lowest
    // and the highest point (in their order), for a trace area as wide as the given number of
    // device pixels. Stroked, it draws the picture of all the samples at that width; with more
    // columns than half the samples it keeps every sample.
    static juce::Path tracePath (juce::Rectangle<float> r, const Trace& samples, float gain, int columns);

    // What drawTrace fills: per pixel column one span from the trace's highest to its lowest
    // point inside the column (the line between the samples included), widened by half the pen
    // on each side. It inks the pixels a 1.4-unit stroke of the whole trace inks, at a fraction
    // of the stroke's cost.
    static juce::RectangleList<float> traceColumns (juce::Rectangle<float> r, const Trace& samples, float gain, int columns);

    // traceColumns into a list kept between frames; columnEnds (if given) gets, per column, the
    // index past its last span.
    static void traceSpans (juce::RectangleList<float>& list, std::vector<int>* columnEnds, juce::Rectangle<float> r, const Trace& samples, float gain, int columns);
    // Fills the spans in pieces of a few dozen columns that meet on pixel edges no span crosses,
    // so no pixel takes ink from two of them: the picture of one fill, for the cost of small
    // ones. The context must be in whole pixels save for a scale of pixelScale. Returns the
    // number of pieces.
    static int fillInPieces (juce::Graphics& g, const juce::RectangleList<float>& spans, const std::vector<int>& columnEnds, juce::Rectangle<float> r, int columns, float pixelScale);

    // Layout for a component of W x H, integer as the overlay uses it.
    struct Layout
    {
        juce::Rectangle<int> panel, closeButton, header, plotArea;
        juce::Rectangle<float> lanes[2], traces[2];
    };
    static Layout layoutFor (int width, int height) noexcept;
    static bool isInsidePanel (juce::Point<int> position, int width, int height) noexcept;

    // One tick's decisions, from the window of the newest samples.
    static float peakOf (const Window& left, const Window& right) noexcept;
    static float nextGain (float gain, float peak) noexcept;
    static bool hasSignal (float peak) noexcept { return peak > 0.0005f; }
    static int findTriggerStart (const Window& left, const Window& right, bool signalPresent) noexcept;
    // Height above the centre of a trace point, as a fraction of the trace area's height.
    static float deflection (float sample, float gain) noexcept;

    // One timer tick without waiting for the timer: copy, scale, trigger, and repaint the plot if
    // the picture changed. False when the copy was lapped (the last picture stays) or nothing
    // changed.
    bool advance();

    const Window& getWindowLeft() const noexcept { return windowLeft; }
    const Window& getWindowRight() const noexcept { return windowRight; }
    const Trace& getTraceLeft() const noexcept { return traceLeft; }
    const Trace& getTraceRight() const noexcept { return traceRight; }
    float getGain() const noexcept { return gain; }
    bool isSignalPresent() const noexcept { return signalPresent; }
    int getTriggerStart() const noexcept { return triggerStart; }
    bool isTicking() const noexcept { return clock.isRunning(); }
    juce::String getStatusText() const { return signalPresent ? "TRIGGER LOCK" : "NO SIGNAL"; }

    // Columns of a trace gathered for repaints and clip tests.
    static constexpr int columnsPerBand = 8;

private:
    class PlotComponent;

    // What a trace inks, band by band of its columns: a frame repaints each band's ink before and
    // after, which for a line that moves is a fraction of its area.
    struct TraceInk
    {
        juce::Rectangle<float> area;
        float gain = 0.0f;
        int columns = 0;
        bool valid = false;
        juce::RectangleList<float> spans;
        std::vector<int> columnEnds;                       // index past each column's last span
        std::vector<juce::Rectangle<float>> bandBounds;    // in the trace's units; empty without ink
        std::vector<juce::Rectangle<float>> paintedBounds; // what the window shows; empty: unknown
    };

    // Where the plot draws its lines and texts, in base units.
    struct PlotGeometry
    {
        juce::Rectangle<float> laneLine[2];
        juce::Rectangle<int> label[2], outline[2], status;
    };
    static PlotGeometry plotGeometry (const Layout& layout) noexcept;

    // Which parts of the plot the clip meets, asked before the scale: once scaled, the framework
    // answers with the bounding box of the whole clip.
    struct PlotParts
    {
        bool laneLine[2] = { true, true };
        bool label[2] = { true, true };
        bool outline[2] = { true, true };
        bool status = true;
    };

    void updateInk (int lane, juce::Rectangle<float> area);
    // The plot's own areas, in its pixels, that show the traces' ink before and after this tick.
    juce::RectangleList<int> inkRepaintAreas();
    juce::Rectangle<int> plotPixels (juce::Rectangle<float> baseArea) const;

    // filledAlready: the plot's fill covers the clip and has been painted.
    void paintPlot (juce::Graphics& g, bool filledAlready, const PlotParts& parts) const;

    const OutputAnalysis& analysis;
    juce::TextButton closeButton{ "CLOSE" };
    std::unique_ptr<PlotComponent> plot;

    Window windowLeft{}, windowRight{};
    Trace traceLeft{}, traceRight{};
    float gain = 1.0f;
    bool signalPresent = false;
    int triggerStart = 0;

    float displayScale = 1.0f;
    int scaledBaseWidth = -1, scaledBaseHeight = -1;

    // What the plot showed last, to skip frames that would look the same.
    float paintedGain = 1.0f;
    bool paintedSignal = false;
    bool hasPaintedPlot = false;
    TraceInk ink[2];
    mutable bool pixelsAreUnits = false; // while the plot paints in a context of whole pixels

    DisplayClock clock{ *this, [this]
                        {
                            advance();
                            if (onTick)
                                onTick();
                        } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformScopeComponent)
};
