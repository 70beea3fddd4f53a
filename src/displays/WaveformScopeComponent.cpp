#include "WaveformScopeComponent.h"

#include "PixelAreas.h"
#include "editor/ThudmorEditorStyle.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace Style = ThudmorEditorStyle;

// The plot area is the only part that changes while the overlay is open. As an opaque child it
// can be repainted alone, without the dimmed panel around it.
namespace
{
const juce::Colour plotColour (0xFF08080Au);
} // namespace

class WaveformScopeComponent::PlotComponent : public juce::Component
{
public:
    explicit PlotComponent (const WaveformScopeComponent& ownerToDraw) : owner (ownerToDraw)
    {
        setOpaque (true);
        setInterceptsMouseClicks (false, false); // clicks reach the overlay, which ignores them inside the panel
    }

    void paint (juce::Graphics& g) override
    {
        // Whole pixels around the plot's rounded area belong to the panel; inside its straight
        // part the plot's own fill covers everything.
        const auto inner = (owner.layoutFor (owner.getBaseWidth(), owner.getBaseHeight()).plotArea.toFloat().reduced (5.0f, 5.0f) * owner.displayScale) - getPosition().toFloat();
        const auto innerPixels = wholePixelsWithin (inner);
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.excludeClipRegion (innerPixels);
            g.fillAll (Style::colPanel);
        }
        // A frame of the traces repaints inside the straight part only. There the plot's fill
        // covers every pixel whole: filled as whole pixels here, before the scale, it is the same
        // picture for a fraction of the work of a scaled fill.
        const bool insideStraightPart = innerPixels.contains (g.getClipBounds());
        if (insideStraightPart)
            g.fillAll (plotColour);

        // What the clip meets, asked while one unit of the context is still one pixel.
        const auto meets = [&] (auto baseArea)
        { return g.clipRegionIntersects (owner.plotPixels (baseArea.toFloat()).expanded (1)); };
        const auto geometry = plotGeometry (owner.layoutFor (owner.getBaseWidth(), owner.getBaseHeight()));
        PlotParts parts;
        for (int lane = 0; lane < 2; ++lane)
        {
            parts.laneLine[lane] = meets (geometry.laneLine[lane]);
            parts.label[lane] = meets (geometry.label[lane]);
            const auto& o = geometry.outline[lane];
            parts.outline[lane] = meets (o.withHeight (1)) || meets (o.withTop (o.getBottom() - 1)) || meets (o.withWidth (1)) || meets (o.withLeft (o.getRight() - 1));
        }
        // The status is a short text in the top right corner of its box.
        const juce::Font statusFont (10.0f);
        const auto statusWidth = std::max (statusFont.getStringWidthFloat ("TRIGGER LOCK"), statusFont.getStringWidthFloat ("NO SIGNAL"));
        const auto status = geometry.status.toFloat();
        parts.status = meets (status.withLeft (std::max (status.getX(), status.getRight() - statusWidth - 2.0f)).withHeight (std::min (status.getHeight(), statusFont.getHeight() + 2.0f)));

        // One unit a pixel here: the plot's whole pixels are the context's, and the traces can
        // be filled in pieces that meet on pixel edges.
        owner.pixelsAreUnits = g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
        g.addTransform (juce::AffineTransform::scale (owner.displayScale).translated (static_cast<float> (-getX()), static_cast<float> (-getY())));
        owner.paintPlot (g, insideStraightPart, parts);
        owner.pixelsAreUnits = false;
    }

private:
    const WaveformScopeComponent& owner;
};

WaveformScopeComponent::WaveformScopeComponent (ThudmorAudioProcessor& processor)
    : WaveformScopeComponent (processor.getOutputAnalysis())
{
}

WaveformScopeComponent::WaveformScopeComponent (const OutputAnalysis& analysisToRead)
    : analysis (analysisToRead),
      plot (std::make_unique<PlotComponent> (*this))
{
    setTitle ("Output scope");
    setDescription ("Left and right output waveform");

    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::TextButton::buttonOnColourId, Style::withAlphaByte (Style::colMaster, 0x29));
    closeButton.setColour (juce::TextButton::textColourOffId, Style::colTextDim);
    closeButton.setColour (juce::TextButton::textColourOnId, Style::colText);
    closeButton.setTitle ("Close scope");
    closeButton.setWantsKeyboardFocus (false);
    closeButton.setMouseClickGrabsKeyboardFocus (false);
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    addAndMakeVisible (*plot);
    addAndMakeVisible (closeButton);
}

// Defined here because deleting the plot through its unique_ptr needs the complete PlotComponent,
// which the header only declares.
WaveformScopeComponent::~WaveformScopeComponent() = default;

//==============================================================================
WaveformScopeComponent::Layout WaveformScopeComponent::layoutFor (int width, int height) noexcept
{
    // Example for 1000 x 600: the panel is 720 x 360 at (140, 120), the header starts at (162,
    // 138) and is 30 high, and the plot area is 676 x 280 at (162, 180). That leaves 20 units
    // below the plot. The std::max calls keep panel, header and plot sizes from going negative in
    // a small component.
    Layout layout;
    // Below 80 units there is no panel left (not a size the editor gives it).
    const int pw = std::max (std::min (width, 800) - 80, 0);
    const int ph = std::max (std::min (height, 440) - 80, 0);
    const int px = width / 2 - pw / 2;
    const int py = height / 2 - ph / 2;
    layout.panel = { px, py, pw, ph };
    layout.closeButton = { px + pw - 82, py + 18, 58, 24 };

    const int aw = std::max (pw - 44, 0);
    const int hy = py + 18;
    const int hh = std::min (std::max (ph - 36, 0), 30);
    layout.header = { px + 22, hy, aw, hh };

    const int rem = std::max (ph - 36, 0) - hh;
    const int gap = std::min (rem, 10);
    layout.plotArea = { px + 22, hy + hh + gap + 2, aw, std::max (rem - gap - 4, 0) };

    const auto& area = layout.plotArea;
    const auto laneX = static_cast<float> (area.getX() + 12);
    const auto laneWidth = static_cast<float> (std::max (aw - 24, 0));
    const auto top = static_cast<float> (area.getY() + 10);
    const auto total = static_cast<float> (area.getHeight() - 20);
    // The lanes split what remains after an 8 unit gap. A plot 280 high gives total 260, so both
    // lanes are 126 high; the second takes the remainder, which makes the three parts add up to
    // total exactly.
    const float h1 = std::min ((total - 8.0f) * 0.5f, total);
    const float g2 = std::min (total - h1, 8.0f);
    layout.lanes[0] = { laneX, top, laneWidth, h1 };
    layout.lanes[1] = { laneX, top + h1 + g2, laneWidth, total - h1 - g2 };

    for (int lane = 0; lane < 2; ++lane)
    {
        const auto& r = layout.lanes[lane];
        // The trace is inset 22 units on both sides, which keeps it clear of the 18 unit label
        // column and the lane's frame.
        layout.traces[lane] = { laneX + 22.0f, r.getY() + 3.0f, std::max (laneWidth - 44.0f, 0.0f), std::max (r.getHeight() - 6.0f, 0.0f) };
    }
    return layout;
}

bool WaveformScopeComponent::isInsidePanel (juce::Point<int> position, int width, int height) noexcept
{
    return layoutFor (width, height).panel.contains (position);
}

void WaveformScopeComponent::setScaledBounds (int baseWidth, int baseHeight, float scale)
{
    displayScale = scale > 0.0f ? scale : 1.0f;
    scaledBaseWidth = baseWidth;
    scaledBaseHeight = baseHeight;
    const auto pixels = juce::Rectangle<float> ((float)baseWidth, (float)baseHeight) * displayScale;
    if (getBounds() == pixels.getSmallestIntegerContainer())
        resized();
    else
        setBounds (pixels.getSmallestIntegerContainer());
    repaint();
}

int WaveformScopeComponent::getBaseWidth() const noexcept
{
    return scaledBaseWidth >= 0 ? scaledBaseWidth : getWidth();
}

int WaveformScopeComponent::getBaseHeight() const noexcept
{
    return scaledBaseHeight >= 0 ? scaledBaseHeight : getHeight();
}

void WaveformScopeComponent::resized()
{
    const auto layout = layoutFor (getBaseWidth(), getBaseHeight());
    closeButton.setBounds (layout.closeButton);
    closeButton.setTransform (juce::AffineTransform::scale (displayScale));
    plot->setBounds ((layout.plotArea.toFloat() * displayScale).getSmallestIntegerContainer());
    // The whole plot is repainted with its new size; the next tick asks for whole trace areas.
    for (auto& t : ink)
    {
        t.valid = false;
        t.paintedBounds.clear();
    }
}

juce::Rectangle<int> WaveformScopeComponent::plotPixels (juce::Rectangle<float> baseArea) const
{
    return (baseArea * displayScale).getSmallestIntegerContainer() - plot->getPosition();
}

void WaveformScopeComponent::mouseDown (const juce::MouseEvent& event)
{
    const juce::Point<int> base (juce::roundToInt (event.position.x / displayScale), juce::roundToInt (event.position.y / displayScale));
    if (! isInsidePanel (base, getBaseWidth(), getBaseHeight()) && onClose)
        onClose();
}

void WaveformScopeComponent::visibilityChanged()
{
    if (isVisible())
        clock.start (timerIntervalMs);
    else
        clock.stop();
}

//==============================================================================
float WaveformScopeComponent::peakOf (const Window& left, const Window& right) noexcept
{
    float peak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));
    return peak;
}

float WaveformScopeComponent::nextGain (float gain, float peak) noexcept
{
    // The target gain brings the peak to full scale: a peak of 0.5 asks for 2. The 0.025 floor
    // limits the gain to 40, and at 0.0001 or below the target returns to 1, so near silence is
    // not blown up and nothing divides by zero.
    const float target = peak > 0.0001f ? 1.0f / std::max (peak, 0.025f) : 1.0f;
    // Each tick covers 18 percent of the remaining distance, so the scale glides instead of
    // jumping: from 1 towards 2 the first step gives 1.18. The speed therefore depends on the
    // timer interval.
    return gain + (target - gain) * 0.18f;
}

int WaveformScopeComponent::findTriggerStart (const Window& left, const Window& right, bool signalPresent) noexcept
{
    if (! signalPresent)
        return 0;

    // The trigger looks at the mean of both channels. Channels in exact opposite phase cancel to
    // zero and never trigger, in which case the fallback start is used.
    const auto mid = [&] (int i)
    { return (left[(size_t)i] + right[(size_t)i]) * 0.5f; };

    // Searching backwards finds the latest crossing in the searched range. Without one, start
    // keeps this initial value until the clamp below.
    int start = traceSize;
    for (int i = traceSize - 2; i >= 0; --i)
    {
        // Three neighbouring points must rise through zero, by more than a tiny step and to a
        // level above 0.001, so that noise around zero does not trigger. Means of -0.01, 0.002 and
        // 0.014 at i = 100 pass and give start 101, the first point that is not negative.
        const float m0 = mid (i), m1 = mid (i + 1), m2 = mid (i + 2);
        if (m0 < 0.0f && m1 >= 0.0f && m2 - m0 > 0.00002f && std::abs (m2) > 0.001f)
        {
            start = i + 1;
            break;
        }
    }
    // A start past windowSize - traceSize would read beyond the window.
    return juce::jlimit (0, windowSize - traceSize, start);
}

float WaveformScopeComponent::deflection (float sample, float gainToUse) noexcept
{
    // The gained sample is clipped to full scale first, so a trace reaches at most 46 percent of
    // its height from the centre. In an area 120 high that is 55.2 units, which leaves 4.8 for the
    // stroke.
    return 0.46f * juce::jlimit (-1.0f, 1.0f, gainToUse * sample);
}

bool WaveformScopeComponent::advance()
{
    // The windows are scratch space: a lapped copy is dropped before anything is taken from it.
    uint32_t count = 0; // not needed here: the traces themselves say whether anything moved
    auto copy = OutputAnalysis::ScopeCopy::lapped;
    for (int attempt = 0; attempt < 3 && copy == OutputAnalysis::ScopeCopy::lapped; ++attempt)
        copy = analysis.copyScopeWindow (windowLeft, windowRight, count);
    if (copy == OutputAnalysis::ScopeCopy::lapped)
        return false;

    const float peak = peakOf (windowLeft, windowRight);
    gain = nextGain (gain, peak);
    signalPresent = hasSignal (peak);
    triggerStart = findTriggerStart (windowLeft, windowRight, signalPresent);

    const auto first = windowLeft.begin() + triggerStart;
    const auto firstRight = windowRight.begin() + triggerStart;
    const bool tracesChanged = ! std::equal (traceLeft.begin(), traceLeft.end(), first) || ! std::equal (traceRight.begin(), traceRight.end(), firstRight);
    std::copy (first, first + traceSize, traceLeft.begin());
    std::copy (firstRight, firstRight + traceSize, traceRight.begin());

    // The gain keeps creeping towards its target; a thousandth of it moves no trace visibly.
    const bool gainChanged = std::abs (gain - paintedGain) > 0.001f * std::max (gain, paintedGain);
    if (hasPaintedPlot && ! tracesChanged && ! gainChanged && signalPresent == paintedSignal)
        return false;

    // With the status unchanged only the traces move: a frame repaints where they inked before
    // and where they ink now.
    const bool statusChanged = ! hasPaintedPlot || signalPresent != paintedSignal;
    hasPaintedPlot = true;
    paintedGain = gain;
    paintedSignal = signalPresent;
    const auto layout = layoutFor (getBaseWidth(), getBaseHeight());
    for (int lane = 0; lane < 2; ++lane)
        updateInk (lane, layout.traces[lane]);

    if (statusChanged)
    {
        for (auto& t : ink)
            t.paintedBounds = t.bandBounds;
        plot->repaint();
        return true;
    }

    for (const auto& area : inkRepaintAreas())
        plot->repaint (area);
    return true;
}

void WaveformScopeComponent::updateInk (int lane, juce::Rectangle<float> area)
{
    auto& t = ink[lane];
    t.valid = area.getWidth() > 1.0f && area.getHeight() > 1.0f;
    if (! t.valid)
    {
        t.bandBounds.clear();
        return;
    }

    // The columns drawTrace fills on a screen of one pixel a unit.
    t.area = area;
    t.gain = gain;
    t.columns = std::max (1, (int)std::ceil (area.getWidth() * displayScale));
    traceSpans (t.spans, &t.columnEnds, area, lane == 0 ? traceLeft : traceRight, gain, t.columns);

    const int bands = (t.columns + columnsPerBand - 1) / columnsPerBand;
    t.bandBounds.assign ((size_t)bands, {});
    const auto* spans = t.spans.begin();
    int begin = 0;
    for (int band = 0; band < bands; ++band)
    {
        const int end = t.columnEnds[(size_t)std::min ((band + 1) * columnsPerBand, t.columns) - 1];
        if (begin < end)
        {
            float left = spans[begin].getX(), top = spans[begin].getY();
            float right = spans[begin].getRight(), bottom = spans[begin].getBottom();
            for (int i = begin + 1; i < end; ++i)
            {
                left = std::min (left, spans[i].getX());
                top = std::min (top, spans[i].getY());
                right = std::max (right, spans[i].getRight());
                bottom = std::max (bottom, spans[i].getBottom());
            }
            t.bandBounds[(size_t)band] = juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom);
        }
        begin = end;
    }
}

juce::RectangleList<int> WaveformScopeComponent::inkRepaintAreas()
{
    // Another area costs a pass of the framework over it (its clear, its copy to the screen) and
    // a rectangle more in every clip test: neighbours join while that costs fewer pixels.
    constexpr int pixelsPerArea = 6000;
    const auto size = [] (juce::Rectangle<int> r)
    { return r.getWidth() * r.getHeight(); };

    juce::RectangleList<int> areas;
    for (auto& t : ink)
    {
        if (! t.valid)
            continue;
        // The pen reaches a pixel past the trace's area.
        const auto limit = plotPixels (t.area.expanded (2.0f));
        if (t.paintedBounds.size() != t.bandBounds.size())
        {
            areas.addWithoutMerging (limit);
        }
        else
        {
            juce::Rectangle<int> group;
            for (size_t band = 0; band < t.bandBounds.size(); ++band)
            {
                const auto both = t.paintedBounds[band].getUnion (t.bandBounds[band]);
                if (both.isEmpty())
                    continue;
                // A unit more: the ink on a screen of finer pixels reaches a little further.
                const auto pixels = plotPixels (both.expanded (1.0f)).getIntersection (limit);
                const auto joined = group.getUnion (pixels);
                if (group.isEmpty() || size (joined) <= size (group) + size (pixels) + pixelsPerArea)
                {
                    group = joined;
                    continue;
                }
                // The areas must not overlap (the framework would cut them into more): the
                // columns both reach are the group's, grown to this band's height there.
                auto rest = pixels;
                if (rest.getX() < group.getRight())
                {
                    group = group.getUnion (rest.withRight (std::min (rest.getRight(), group.getRight())));
                    rest.setLeft (group.getRight());
                }
                areas.addWithoutMerging (group);
                group = rest;
            }
            if (! group.isEmpty())
                areas.addWithoutMerging (group);
        }
        t.paintedBounds = t.bandBounds;
    }
    return areas;
}

//==============================================================================
void WaveformScopeComponent::paint (juce::Graphics& g)
{
    const auto layout = layoutFor (getBaseWidth(), getBaseHeight());
    const auto panel = layout.panel.toFloat();

    g.fillAll (juce::Colour (0x85000000u));
    // A frame of the meters beneath repaints small areas, mostly outside the panel. Asked once
    // the context is scaled, the framework would answer for the bounding box of all of them.
    if (! g.clipRegionIntersects ((panel * displayScale).getSmallestIntegerContainer().expanded (1)))
        return;
    g.addTransform (juce::AffineTransform::scale (displayScale));

    g.setColour (Style::colPanel);
    g.fillRoundedRectangle (panel, 8.0f);
    g.setColour (Style::colLine);
    g.drawRoundedRectangle (panel.getX() + 0.5f, panel.getY() + 0.5f, std::max (panel.getWidth() - 1.0f, 0.0f), std::max (panel.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);

    const auto header = layout.header.toFloat();
    const float px = panel.getX();
    const float dotCentreY = header.getY() + header.getHeight() / 2.0f;
    g.setColour (Style::colMaster);
    g.fillEllipse (px + 22.0f, dotCentreY - 3.0f, 6.0f, 6.0f);
    g.setColour (Style::withAlphaByte (Style::colMaster, 0x38));
    g.fillEllipse (px + 20.0f, dotCentreY - 5.0f, 10.0f, 10.0f);

    g.setColour (Style::colText);
    g.setFont (juce::Font (13.0f));
    g.drawText ("OUTPUT SCOPE",
                juce::Rectangle<float> (px + 38.0f, header.getY(), std::max (header.getWidth() - 16.0f, 0.0f), header.getHeight()).toNearestInt(),
                juce::Justification::centredLeft,
                false);
}

WaveformScopeComponent::PlotGeometry WaveformScopeComponent::plotGeometry (const Layout& layout) noexcept
{
    PlotGeometry geometry;
    for (int lane = 0; lane < 2; ++lane)
    {
        const auto& r = layout.lanes[lane];
        const float lw = r.getWidth();
        const float labelWidth = std::min (lw, 18.0f);
        geometry.laneLine[lane] = { r.getX(), (float)juce::roundToInt (r.getCentreY()), lw, 1.0f };
        geometry.label[lane] = juce::Rectangle<float> (r.getX(), r.getY(), labelWidth, r.getHeight()).toNearestInt();
        geometry.outline[lane] = juce::Rectangle<float> (r.getX() + labelWidth, r.getY(), lw - labelWidth, r.getHeight()).toNearestInt();
    }
    const auto area = layout.plotArea.toFloat();
    const auto& firstLane = layout.lanes[0];
    geometry.status = juce::Rectangle<float> (firstLane.getX(), area.getY() + 8.0f, firstLane.getWidth(), std::max (area.getHeight() - 16.0f, 0.0f)).toNearestInt();
    return geometry;
}

void WaveformScopeComponent::paintPlot (juce::Graphics& g, bool filledAlready, const PlotParts& parts) const
{
    const auto layout = layoutFor (getBaseWidth(), getBaseHeight());
    const auto area = layout.plotArea.toFloat();
    const auto geometry = plotGeometry (layout);

    // The plot component has filled its pixels with the panel's colour already. A frame that
    // repaints only inside the straight part (the traces) needs neither corners nor border.
    g.setColour (plotColour);
    if (filledAlready)
        ; // the plot component filled it, as whole pixels
    else if (area.reduced (5.0f).contains (g.getClipBounds().toFloat()))
    {
        g.fillRect (area);
    }
    else
    {
        g.fillRoundedRectangle (area, 5.0f);
        g.setColour (Style::colLine);
        g.drawRoundedRectangle (area.reduced (0.5f), 5.0f, 1.0f);
    }

    const juce::Colour laneColours[] = { Style::colMaster, Style::colDelay };
    const char* const laneLabels[] = { "L", "R" };
    const Trace* const traces[] = { &traceLeft, &traceRight };

    for (int lane = 0; lane < 2; ++lane)
    {
        if (layout.lanes[lane].getWidth() > 0.0f && parts.laneLine[lane])
        {
            g.setColour (Style::colLine);
            g.fillRect (geometry.laneLine[lane]);
        }

        if (parts.label[lane])
        {
            g.setColour (Style::colTextDim);
            g.setFont (juce::Font (10.0f));
            g.drawText (laneLabels[lane], geometry.label[lane], juce::Justification::centredLeft, false);
        }

        if (parts.outline[lane])
        {
            g.setColour (Style::withAlphaByte (laneColours[lane], 0x26));
            g.drawRect (geometry.outline[lane], 1);
        }

        drawTrace (g, layout.traces[lane], *traces[lane], gain, laneColours[lane]);
    }

    if (parts.status)
    {
        g.setColour (signalPresent ? Style::colTextDim : Style::colTextMute);
        g.setFont (juce::Font (10.0f));
        g.drawText (getStatusText(), geometry.status, juce::Justification::topRight, false);
    }
}

void WaveformScopeComponent::drawTrace (juce::Graphics& g, juce::Rectangle<float> r, const Trace& samples, float gainToUse, juce::Colour colour) const
{
    if (! (r.getWidth() > 1.0f && r.getHeight() > 1.0f))
        return;

    const float pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int columns = std::max (1, (int)std::ceil (r.getWidth() * pixelScale));
    g.setColour (Style::withAlphaByte (colour, 0xE6));

    // The spans of the last tick, when they are this trace's at this size and gain.
    for (int lane = 0; lane < 2; ++lane)
    {
        const auto& t = ink[lane];
        if (&samples == (lane == 0 ? &traceLeft : &traceRight) && t.valid && t.area == r && t.gain == gainToUse && t.columns == columns)
        {
            if (pixelsAreUnits)
                fillInPieces (g, t.spans, t.columnEnds, r, columns, pixelScale);
            else
                g.fillRectList (t.spans);
            return;
        }
    }
    g.fillRectList (traceColumns (r, samples, gainToUse, columns));
}

int WaveformScopeComponent::fillInPieces (juce::Graphics& g, const juce::RectangleList<float>& spans, const std::vector<int>& columnEnds, juce::Rectangle<float> r, int columns, float pixelScale)
{
    // The framework's table for a list of spans has a row of room for all of them per pixel row:
    // for a whole trace that is a megabyte, mostly untouched. Pieces of a few dozen columns fit
    // the caches.
    constexpr int columnsPerPiece = 32;
    const float columnWidth = r.getWidth() / static_cast<float> (columns);
    const auto* all = spans.begin();

    // A steep line's spans reach into the columns before their own: the leftmost ink of every
    // column from each on.
    std::vector<float> leftFrom ((size_t)columns + 1, r.getRight());
    for (int column = columns; --column >= 0;)
    {
        auto& left = leftFrom[(size_t)column];
        left = leftFrom[(size_t)column + 1];
        for (int i = column == 0 ? 0 : columnEnds[(size_t)column - 1]; i < columnEnds[(size_t)column]; ++i)
            left = std::min (left, all[i].getX());
    }

    juce::RectangleList<float> piece;
    piece.ensureStorageAllocated (4 * columnsPerPiece);
    int pieces = 0;
    int pieceBegin = 0, pieceColumns = 0;
    float pieceRight = r.getX();
    for (int column = 0; column < columns; ++column)
    {
        const int begin = column == 0 ? 0 : columnEnds[(size_t)column - 1];
        const int end = columnEnds[(size_t)column];
        for (int i = begin; i < end; ++i)
            pieceRight = std::max (pieceRight, all[i].getRight());
        ++pieceColumns;
        // The last piece too keeps a few dozen columns (a fill of one span takes another road).
        if (pieceColumns < columnsPerPiece || columns - (column + 1) < columnsPerPiece)
            continue;

        // The next column's left edge, as the spans were placed.
        const float edge = r.getX() + (float)(column + 1) * columnWidth;
        const float edgePixels = edge * pixelScale;
        if (pieceRight > edge || leftFrom[(size_t)column + 1] < edge || std::abs (edgePixels - std::round (edgePixels)) > 0.001f)
            continue;

        piece.clear();
        for (int i = pieceBegin; i < end; ++i)
            piece.addWithoutMerging (all[i]);
        if (! piece.isEmpty())
        {
            g.fillRectList (piece);
            ++pieces;
        }
        pieceBegin = end;
        pieceColumns = 0;
        pieceRight = edge;
    }

    piece.clear();
    for (int i = pieceBegin; i < spans.getNumRectangles(); ++i)
        piece.addWithoutMerging (all[i]);
    if (! piece.isEmpty())
    {
        g.fillRectList (piece);
        ++pieces;
    }
    return pieces;
}

juce::RectangleList<float> WaveformScopeComponent::traceColumns (juce::Rectangle<float> r, const Trace& samples, float gainToUse, int columns)
{
    juce::RectangleList<float> list;
    traceSpans (list, nullptr, r, samples, gainToUse, columns);
    return list;
}

void WaveformScopeComponent::traceSpans (juce::RectangleList<float>& list, std::vector<int>* columnEnds, juce::Rectangle<float> r, const Trace& samples, float gainToUse, int columns)
{
    list.clear();
    if (columnEnds != nullptr)
        columnEnds->clear();
    if (columns <= 0)
        return;
    list.ensureStorageAllocated (columns);

    const float centreY = r.getY() + r.getHeight() / 2.0f;
    // Each sample's height is asked for up to three times.
    std::array<float, traceSize> heights;
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = centreY - r.getHeight() * deflection (samples[i], gainToUse);
    const auto yAt = [&] (int i)
    { return heights[(size_t)i]; };
    // The line between the samples around a fractional sample position.
    const auto yBetween = [&] (double position)
    {
        const int i = std::min ((int)position, traceSize - 2);
        const auto t = (float)(position - i);
        return yAt (i) + (yAt (i + 1) - yAt (i)) * t;
    };

    const double samplesPerColumn = static_cast<double> (traceSize - 1) / static_cast<double> (columns);
    const float columnWidth = r.getWidth() / static_cast<float> (columns);
    const float sampleWidth = r.getWidth() / static_cast<float> (traceSize - 1);
    // Half the width of the pen the trace is drawn with, in the units of r.
    constexpr float halfPen = 0.7f;
    // Steeper than this many columns a column, a span would draw the line thinner than the pen.
    constexpr float steep = 1.5f;

    float left = yAt (0);
    int next = 1; // the first sample right of the column's left edge
    for (int column = 0; column < columns; ++column)
    {
        const double rightEdge = column + 1 == columns ? (double)(traceSize - 1) : (column + 1) * samplesPerColumn;
        const float right = column + 1 == columns ? yAt (traceSize - 1) : yBetween (rightEdge);
        float top = std::min (left, right), bottom = std::max (left, right);
        const int firstInside = next;
        for (; next < traceSize && (double)next < rightEdge; ++next)
        {
            const float y = yAt (next);
            top = std::min (top, y);
            bottom = std::max (bottom, y);
        }
        const float x = r.getX() + (float)column * columnWidth;
        const float rise = bottom - top;
        const bool straight = top >= std::min (left, right) - 0.01f && bottom <= std::max (left, right) + 0.01f;
        if (straight && rise > steep * columnWidth)
        {
            // A steep line is drawn row by row, as a span across it of the pen's width measured
            // along the row, so it keeps its width and its edges blend into the neighbours.
            const float halfAcross = halfPen * std::sqrt (1.0f + (columnWidth * columnWidth) / (rise * rise));
            // Where the line between the samples crosses the height y; it runs one way here.
            const auto crossing = [&] (float y)
            {
                float xa = x, ya = left;
                for (int i = firstInside; i <= next; ++i)
                {
                    const float xb = i < next ? r.getX() + (float)i * sampleWidth : x + columnWidth;
                    const float yb = i < next ? yAt (i) : right;
                    if ((y >= std::min (ya, yb) && y <= std::max (ya, yb)) || i == next)
                        return ya == yb ? xa : xa + (xb - xa) * juce::jlimit (0.0f, 1.0f, (y - ya) / (yb - ya));
                    xa = xb;
                    ya = yb;
                }
                return xa;
            };
            for (float rowTop = std::floor (top / columnWidth) * columnWidth; rowTop < bottom; rowTop += columnWidth)
            {
                const float from = std::max (top, rowTop), to = std::min (bottom, rowTop + columnWidth);
                const float across = crossing ((from + to) / 2.0f);
                const float leftEnd = std::max (r.getX(), across - halfAcross), rightEnd = std::min (r.getRight(), across + halfAcross);
                list.addWithoutMerging ({ leftEnd, from, rightEnd - leftEnd, to - from });
            }
        }
        else
        {
            // A sloping line's pen reaches further up and down than half its width; the edge is
            // put where the stroke's ramp of ink across the column is half full.
            const float slope = rise / columnWidth;
            const float reach = straight ? halfPen * std::sqrt (1.0f + slope * slope) - rise / 2.0f : halfPen;
            list.addWithoutMerging ({ x, top - reach, columnWidth, rise + 2.0f * reach });
        }
        left = right;
        if (columnEnds != nullptr)
            columnEnds->push_back (list.getNumRectangles());
    }
}

juce::Path WaveformScopeComponent::tracePath (juce::Rectangle<float> r, const Trace& samples, float gainToUse, int columns)
{
    const float centreY = r.getY() + r.getHeight() / 2.0f;
    const auto pointAt = [&] (int i)
    {
        return juce::Point<float> (r.getX() + r.getWidth() * static_cast<float> (i) / static_cast<float> (traceSize - 1),
                                   centreY - r.getHeight() * deflection (samples[(size_t)i], gainToUse));
    };

    juce::Path path;
    path.startNewSubPath (pointAt (0));
    if (2 * columns >= traceSize)
    {
        path.preallocateSpace (3 * traceSize + 4);
        for (int i = 1; i < traceSize; ++i)
            path.lineTo (pointAt (i));
        return path;
    }

    path.preallocateSpace (6 * columns + 8);
    // Sample i lies in pixel column i * columns / (traceSize - 1) of the trace area.
    const double columnOf = static_cast<double> (columns) / static_cast<double> (traceSize - 1);

    int i = 1;
    while (i < traceSize)
    {
        const int column = std::min ((int)(i * columnOf), columns - 1);
        // From the sample the path is at, which the column's first line starts from.
        int lowest = i - 1, highest = i - 1;
        int j = i;
        for (; j < traceSize && std::min ((int)(j * columnOf), columns - 1) == column; ++j)
        {
            if (samples[(size_t)j] < samples[(size_t)lowest])
                lowest = j;
            if (samples[(size_t)j] > samples[(size_t)highest])
                highest = j;
        }

        // A column the trace only passes through is drawn by the line to its last sample (the
        // samples between bend it by far less than a pixel); one that turns or jumps inside also
        // gets its lowest and highest sample, in the order they come.
        const int last = j - 1;
        const int first = std::min (lowest, highest), second = std::max (lowest, highest);
        if (first != i - 1 && first != last)
            path.lineTo (pointAt (first));
        if (second != first && second != i - 1 && second != last)
            path.lineTo (pointAt (second));
        path.lineTo (pointAt (last));
        i = j;
    }
    return path;
}
