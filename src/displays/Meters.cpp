/*
 * Two displays of the output analysis: a pair of level bars, and a panel with a round gauge beside
 * five scored rows. In both, advance() does the work between frames: it reads the analysis, picks
 * a fast or a resting timer interval, compares the new values with those last painted and asks for
 * a repaint only when the picture would differ. Painting then draws the values already kept, so a
 * repaint asked for by the window shows the same state. For the score panel, one layout function
 * serves painting, mouse hits and the areas to repaint, so a change to it moves all three
 * together.
 */
#include "Meters.h"

#include "editor/ThudmorEditorStyle.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace Style = ThudmorEditorStyle;

//==============================================================================
VuMeterComponent::VuMeterComponent (ThudmorAudioProcessor& processor)
    : VuMeterComponent (processor.getOutputAnalysis())
{
}

VuMeterComponent::VuMeterComponent (const OutputAnalysis& analysisToRead)
    : analysis (analysisToRead)
{
    setTitle ("Output level");
    setDescription ("Left and right output level, -48 dB to +6 dB");
    // Neither the bars nor any child takes the mouse; clicks go to whatever lies beneath.
    setInterceptsMouseClicks (false, false);
    // It sits on the plain part of a panel and fills its own bounds with the panel's colour, so
    // the window need not paint the panel beneath each of its frames.
    setOpaque (true);
    // Starts at the fast pace; the first advance() that finds silence slows it down.
    startTimer (timerIntervalMs);
}

VuMeterComponent::~VuMeterComponent() = default;

// Turns a linear level into a fraction of the bar: 0 at -48 dB and below, 1 at +6 dB and above,
// even in decibels between. A level of 1.0 is 0 dB and gives 48 / 54, about 0.89; 0.5 is about -6
// dB and gives about 0.78.
float VuMeterComponent::targetForLevel (float level) noexcept
{
    // NaN fails the comparison and reads as silence.
    const float db = level > 0.0f ? std::max (20.0f * std::log10 (level), -48.0f) : -48.0f;
    return (std::min (db, 6.0f) + 48.0f) / 54.0f;
}

// Covers a fixed share of the remaining distance per call, one share upwards and another
// downwards. Elapsed time plays no part, so a change of the timer interval also changes how fast
// the bars move.
float VuMeterComponent::stepTowards (float displayed, float target) noexcept
{
    return displayed + (target - displayed) * (target > displayed ? riseCoefficient : fallCoefficient);
}

// Length in pixels of the lit part, kept within the bar. A width below zero counts as zero, so the
// limits passed to jlimit stay in order.
float VuMeterComponent::litLength (float displayed, float width) noexcept
{
    return juce::jlimit (0.0f, std::max (width, 0.0f), displayed * width);
}

// Moves both bars one step towards the current levels, and returns true when it asked for a
// repaint.
bool VuMeterComponent::advance()
{
    const float levels[] = { analysis.getVuLeft(), analysis.getVuRight() };
    bool silent = true;
    for (size_t bar = 0; bar < displayed.size(); ++bar)
    {
        const float target = targetForLevel (levels[bar]);
        displayed[bar] = stepTowards (displayed[bar], target);
        // Both conditions must hold for both bars: the level is at the bottom of the scale and the
        // bar has shrunk until it is no longer drawn. So a bar still falling after the sound stops
        // keeps the fast pace to its end.
        silent = silent && target <= 0.0f && ! drawsLitBar (litLength (displayed[bar], static_cast<float> (getWidth())));
    }

    // Dark and silent: look a few times a second only, until a sound comes.
    atRest = silent;
    const int interval = silent ? restIntervalMs : timerIntervalMs;
    // startTimer begins the interval afresh, so it is called only when the pace changes. A timer
    // that was stopped stays stopped when advance() is called directly.
    if (isTimerRunning() && getTimerInterval() != interval)
        startTimer (interval);

    // The level creeps towards its target for ever; only a change one can see is worth a frame.
    const auto width = static_cast<float> (getWidth());
    bool changed = false;
    for (size_t bar = 0; bar < displayed.size(); ++bar)
    {
        // Compared with what was painted, not with the previous step. Steps too small to see
        // therefore add up until together they reach 0.01 pixel, and a slow drift is not lost.
        const float before = litLength (painted[bar], width);
        const float now = litLength (displayed[bar], width);
        const bool drawnBefore = drawsLitBar (before), drawnNow = drawsLitBar (now);
        changed = changed || drawnBefore != drawnNow || (drawnNow && std::abs (now - before) >= 0.01f);
    }

    if (! changed)
        return false;

    // Set now rather than left to paint, so an advance() that comes before the frame does not
    // count the same change again.
    painted = displayed;
    repaint();
    return true;
}

// Draws the displayed values and records them as painted, since a repaint may also come from the
// window, when the bars have moved by less than advance() reports.
void VuMeterComponent::paint (juce::Graphics& g)
{
    // An opaque component must fill every pixel of its bounds; the gap between the bars and their
    // rounded corners would otherwise keep old pixels.
    g.fillAll (Style::colPanel);
    paintLevels (g, displayed[0], displayed[1]);
    painted = displayed;
}

// Two bars of equal height with 4 pixels between them: at a height of 20 each is 8 high, at 0 and
// at 12.
void VuMeterComponent::paintLevels (juce::Graphics& g, float left, float right) const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const float barHeight = (h - 4.0f) * 0.5f;
    const float tops[] = { 0.0f, barHeight + 4.0f };
    const float levels[] = { left, right };

    for (size_t bar = 0; bar < 2; ++bar)
    {
        const float y = tops[bar];
        g.setColour (juce::Colour (0x18FFFFFFu));
        g.fillRoundedRectangle (0.0f, y, w, barHeight, 2.0f);

        const float length = litLength (levels[bar], w);
        if (! drawsLitBar (length))
            continue;

        // The gradient ends at the lit length, not at the end of the bar, so the tip has the
        // brightest colour at any level.
        g.setGradientFill (juce::ColourGradient (Style::withAlphaByte (Style::colMaster, 0xE6), 0.0f, y, Style::colMaster.brighter (0.3f), length, y, false));
        g.fillRoundedRectangle (0.0f, y, length, barHeight, 2.0f);
    }
}

//==============================================================================
namespace
{
// What a row shows and explains. A line break in the name splits it over two lines and makes
// drawMeterRow choose the smaller font.
struct RowInfo
{
    const char* name;
    const char* tooltip;
};

// The order is the row number used everywhere here: entry i names the score that getClubScore (i)
// returns, and rowAt returns the same index. Moving an entry puts its text beside another score.
const std::array<RowInfo, ClubTranslationMeterComponent::numRows>& rowInfo()
{
    static const std::array<RowInfo, ClubTranslationMeterComponent::numRows> rows{ {
        { "SUB MONO STABILITY", "Checks whether the deepest bass stays centered. High scores mean the sub should keep its weight in mono; low scores mean the low end may weaken or shift on club systems." },
        { "PHASE CANCELLATION\nRISK", "Checks whether widened bass harmonics survive mono playback. High scores mean the upper bass stays solid in mono; low scores mean the tone may thin out or shift." },
        { "LOW-END DENSITY", "Checks whether the bass level is controlled instead of too spiky. High scores mean the low end is steady; low scores mean peaks may jump out, hit limiters, or feel uneven." },
        { "LOW-MID BUILDUP", "Checks for too much low-mid energy around 120-300 Hz. High scores mean the low mids are controlled; low scores mean the patch may sound boxy, cloudy, or cover the kick and body of the mix." },
        { "TRANSIENT AUDIBILITY\nON SMALL SPEAKERS", "Checks whether there is enough upper detail for small speakers. High scores mean the bass should still be heard on small playback; low scores mean it may be felt on big systems but disappear elsewhere." },
    } };
    return rows;
}

// Rounds position and size separately, so the right edge can differ by a pixel from the rounded
// sum: x 10.4 with width 20.4 ends at 30, not at 31.
juce::Rectangle<int> roundedRect (float x, float y, float w, float h)
{
    return { juce::roundToInt (x), juce::roundToInt (y), juce::roundToInt (w), juce::roundToInt (h) };
}
} // namespace

// Exact comparison of the raw values. It only spares work when nothing moved; whether a difference
// can be seen is for changedAreas to decide.
bool ClubTranslationMeterComponent::Reading::operator== (const Reading& other) const noexcept
{
    return scores == other.scores && overall == other.overall && signalPresent == other.signalPresent;
}

ClubTranslationMeterComponent::ClubTranslationMeterComponent (ThudmorAudioProcessor& processor)
    : ClubTranslationMeterComponent (processor.getOutputAnalysis())
{
}

ClubTranslationMeterComponent::ClubTranslationMeterComponent (const OutputAnalysis& analysisToRead)
    : analysis (analysisToRead)
{
    setTitle ("Club translation meter");
    setDescription ("How the low end will translate to club systems, mono playback and small speakers");
    startTimer (timerIntervalMs);
}

ClubTranslationMeterComponent::~ClubTranslationMeterComponent() = default;

// Gathers the values into one reading, so that comparing and painting work on the same set.
ClubTranslationMeterComponent::Reading ClubTranslationMeterComponent::readFrom (const OutputAnalysis& analysis) noexcept
{
    Reading reading;
    for (int row = 0; row < numRows; ++row)
        reading.scores[(size_t)row] = analysis.getClubScore (row);
    reading.overall = analysis.getClubOverall();
    reading.signalPresent = analysis.isClubSignalPresent();
    return reading;
}

// Takes a new reading and asks for a repaint of the parts that look different; returns whether it
// asked for any.
bool ClubTranslationMeterComponent::advance()
{
    // Hidden (the editor's lower area collapsed): nothing to show, nothing to read. Asking the
    // window whether it is minimised would cost a round trip to the display server every tick.
    atRest = true;
    // isVisible tells only a component's own flag, so each parent is asked as well. When one is
    // hidden the timer interval is left as it was.
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    const auto reading = readFrom (analysis);
    atRest = ! reading.signalPresent;
    // Without a signal the reading waits for one; a few looks a second find it soon enough.
    const int interval = reading.signalPresent ? timerIntervalMs : restIntervalMs;
    if (isTimerRunning() && getTimerInterval() != interval)
        startTimer (interval);

    // Until the first paint there is nothing on screen to compare with, so the whole component is
    // asked for; that paint takes its own reading.
    if (! hasPainted)
    {
        repaint();
        return true;
    }
    if (reading == painted)
        return false;

    const auto areas = changedAreas (painted, reading, static_cast<float> (getWidth()), static_cast<float> (getHeight()));
    // Stored even if no area changed. Nothing is lost by that: a row's look follows from fixed
    // thresholds, not from the size of the last change. A score going from 0.61 to 0.70 keeps four
    // segments and the same verdict, so its row is not repainted.
    painted = reading;
    for (const auto& area : areas)
        repaint (area);
    return ! areas.isEmpty();
}

// Lists the areas whose look differs between two readings. The gauge is due on any change of the
// overall value, a row only when its segments or its verdict change.
juce::RectangleList<int> ClubTranslationMeterComponent::changedAreas (const Reading& before, const Reading& after, float width, float height)
{
    const auto geometry = geometryFor (width, height);
    juce::RectangleList<int> areas;
    if (before.overall != after.overall || before.signalPresent != after.signalPresent)
        areas.add (juce::Rectangle<float> (0.0f, 0.0f, std::min (width, geometry.gaugeWidth + 12.0f), height).getSmallestIntegerContainer());

    // Without a signal a row shows its name and WAIT, whatever its score.
    const auto looksOf = [] (const Reading& r, int row)
    {
        const float score = r.scores[(size_t)row];
        // The verdict is compared too, because its limits fall inside a segment: 0.45 and 0.50
        // both light three segments but differ in colour and word. No row with a signal can give
        // -1, so the signal coming or going marks every row.
        return r.signalPresent ? std::pair<int, int> (litSegments (score, true), (int)verdictFor (score)) : std::pair<int, int> (-1, -1);
    };
    for (int row = 0; row < numRows; ++row)
        if (looksOf (before, row) != looksOf (after, row))
            areas.add (geometry.rowBounds (row).expanded (1.0f).getSmallestIntegerContainer());
    return areas;
}

// The limits belong to the better verdict: exactly 0.74f is good. NaN fails both comparisons and
// reads as risk.
ClubTranslationMeterComponent::Verdict ClubTranslationMeterComponent::verdictFor (float score) noexcept
{
    if (score >= 0.74f)
        return Verdict::good;
    if (score >= 0.48f)
        return Verdict::check;
    return Verdict::risk;
}

juce::Colour ClubTranslationMeterComponent::verdictColour (Verdict verdict) noexcept
{
    switch (verdict)
    {
        case Verdict::good:
            return juce::Colour (0xFF58D2BAu);
        case Verdict::check:
            return juce::Colour (0xFFFFD23Fu);
        case Verdict::risk:
            break;
    }
    return juce::Colour (0xFFFF5D7Au);
}

juce::String ClubTranslationMeterComponent::gaugeCaption (bool signalPresent)
{
    return signalPresent ? "CLUB READY" : "NO SIGNAL";
}

// Rounded for display only, while the verdict uses the exact value: 0.736 shows 74% and still
// reads CHECK LOW END.
juce::String ClubTranslationMeterComponent::gaugePercentage (float overall)
{
    return juce::String (juce::roundToInt (overall * 100.0f)) + "%";
}

juce::String ClubTranslationMeterComponent::gaugeVerdict (float overall, bool signalPresent)
{
    if (! signalPresent)
        return "WAITING";

    switch (verdictFor (overall))
    {
        case Verdict::good:
            return "GOOD";
        case Verdict::check:
            return "CHECK LOW END";
        case Verdict::risk:
            break;
    }
    return "MONO RISK";
}

// Shorter words than the gauge's, since they share a row with its name and segments. Without a
// signal the score is ignored.
juce::String ClubTranslationMeterComponent::rowVerdict (float score, bool active)
{
    if (! active)
        return "WAIT";

    switch (verdictFor (score))
    {
        case Verdict::good:
            return "GOOD";
        case Verdict::check:
            return "CHECK";
        case Verdict::risk:
            break;
    }
    return "RISK";
}

// Rounds up, so any score above zero lights at least one of the five segments: 0.01 gives one,
// 0.41 gives three. Scores above 1 stay at five.
int ClubTranslationMeterComponent::litSegments (float score, bool active) noexcept
{
    if (! active || ! (score > 0.0f)) // NaN lights nothing
        return 0;
    return juce::jlimit (0, 5, static_cast<int> (std::ceil (score * 5.0f)));
}

// Limited at the top so the arc never runs past its track. The lower end is not limited here;
// paintGauge draws no arc for a negative value.
float ClubTranslationMeterComponent::valueArcEndAngle (float overall) noexcept
{
    return arcStartAngle + arcSweep * std::min (overall, 1.0f);
}

// An index outside the rows, such as the -1 of rowAt, gives an empty text. The strings are built
// once, on the first call with a valid index.
juce::String ClubTranslationMeterComponent::tooltipForMeterIndex (int index)
{
    if (index < 0 || index >= numRows)
        return {};

    static const std::array<juce::String, numRows> tooltips = []
    {
        std::array<juce::String, numRows> texts;
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i] = rowInfo()[i].tooltip;
        return texts;
    }();
    return tooltips[(size_t)index];
}

// Rows 0 to 2 fill the left panel, rows 3 and 4 the first two slots of the right one, each 14
// pixels in from the panel's sides. Row 4 is thus slot 1 on the right.
juce::Rectangle<float> ClubTranslationMeterComponent::Geometry::rowBounds (int row) const noexcept
{
    const bool left = row < 3;
    const auto& panel = left ? leftPanel : rightPanel;
    const auto slot = static_cast<size_t> (left ? row : row - 3);
    return { panel.getX() + 14.0f, slotTops[slot], std::max (panel.getWidth() - 28.0f, 0.0f), slotHeights[slot] };
}

// Shares out the width from left to right: up to 150 for the gauge, a gap of 14, then two equal
// panels with 14 between them. At 800 by 128 the gauge is centred at 75, 64, the panels are 311
// wide at 164 and 489, and the slots are 40 high at 4, 44 and 84.
ClubTranslationMeterComponent::Geometry ClubTranslationMeterComponent::geometryFor (float width, float height) noexcept
{
    Geometry geometry;
    const float W = width, H = height;

    const float g = std::min (W, 150.0f);
    geometry.gaugeWidth = std::max (g - 12.0f, 0.0f);
    geometry.centreX = geometry.gaugeWidth / 2.0f + 6.0f;
    geometry.centreY = std::max (H - 12.0f, 0.0f) / 2.0f + 6.0f;
    geometry.radius = std::min (std::max (H - 12.0f, 0.0f), geometry.gaugeWidth) * 0.43f;

    const float gap = std::min (W - g, 14.0f);
    const float P = W - g - gap;
    // Goes below zero when less than 14 pixels are left for the panels, which is why rowBounds and
    // rowAt limit the row width at zero.
    const float hw = (P - 14.0f) * 0.5f;
    const float x1 = g + gap;
    const float w1 = std::min (P, hw);
    const float x2 = x1 + w1 + std::min (P - w1, 14.0f);
    const float w2 = std::min (P - w1 - std::min (P - w1, 14.0f), hw);
    geometry.leftPanel = { x1, 0.0f, w1, H };
    geometry.rightPanel = { x2, 0.0f, w2, H };

    const float U = std::max (H - 8.0f, 0.0f);
    const float q = U / 3.0f;
    const float h1 = std::min (U, q);
    const float h2 = std::min (U - h1, q);
    const float h3 = std::min (U - h1 - h2, q);
    geometry.slotHeights = { h1, h2, h3 };
    geometry.slotTops = { 4.0f, 4.0f + h1, 4.0f + h1 + h2 };
    return geometry;
}

// The row under a point, or -1 in the gauge, the margins and the empty third slot on the right. It
// uses the same 14 pixel inset as rowBounds.
int ClubTranslationMeterComponent::rowAt (juce::Point<int> position, float width, float height) noexcept
{
    const auto geometry = geometryFor (width, height);
    const auto x = static_cast<float> (position.x);
    const auto y = static_cast<float> (position.y);
    const float t1 = 4.0f + geometry.slotHeights[0];
    const float t2 = t1 + geometry.slotHeights[1];
    const float t3 = t2 + geometry.slotHeights[2];

    const auto insideRows = [x] (const juce::Rectangle<float>& panel)
    {
        const float left = panel.getX() + 14.0f;
        return left <= x && x < left + std::max (panel.getWidth() - 28.0f, 0.0f);
    };

    if (insideRows (geometry.leftPanel))
    {
        // Each range includes its top and excludes its bottom, so a point on a border belongs to
        // one row: with slots 40 high, y 44 is row 1, not row 0.
        if (4.0f <= y && y < t1)
            return 0;
        if (t1 <= y && y < t2)
            return 1;
        if (t2 <= y && y < t3)
            return 2;
    }
    else if (insideRows (geometry.rightPanel))
    {
        if (4.0f <= y && y < t1)
            return 3;
        if (t1 <= y && y < t2)
            return 4;
    }
    return -1;
}

void ClubTranslationMeterComponent::mouseMove (const juce::MouseEvent& event)
{
    hoverIndex = rowAt (event.getPosition(), static_cast<float> (getWidth()), static_cast<float> (getHeight()));
}

void ClubTranslationMeterComponent::mouseExit (const juce::MouseEvent&)
{
    // The index for which tooltipForMeterIndex returns an empty text.
    hoverIndex = -1;
}

void ClubTranslationMeterComponent::paint (juce::Graphics& g)
{
    // Only the first paint reads the analysis. Later ones draw the reading advance() kept; a fresh
    // one here could make the repainted part disagree with the rest of the picture.
    if (! hasPainted)
        painted = readFrom (analysis);
    hasPainted = true;
    paintReading (g, painted);
}

void ClubTranslationMeterComponent::paintReading (juce::Graphics& g, const Reading& reading) const
{
    const auto W = static_cast<float> (getWidth());
    const auto H = static_cast<float> (getHeight());
    const auto geometry = geometryFor (W, H);
    const bool signal = reading.signalPresent;

    // A frame usually repaints the gauge alone: what lies outside the clip is not built at all.
    if (g.clipRegionIntersects (juce::Rectangle<float> (0.0f, 0.0f, geometry.gaugeWidth + 12.0f, H).getSmallestIntegerContainer()))
        paintGauge (g, geometry, reading);

    // The panels are drawn before the rows, which lie on top of them; a repaint of one row needs
    // its background again too.
    for (const auto* panel : { &geometry.leftPanel, &geometry.rightPanel })
    {
        g.setColour (Style::withAlphaByte (Style::colPanel2, 0x59));
        g.fillRoundedRectangle (*panel, 3.0f);
    }

    for (int row = 0; row < numRows; ++row)
    {
        const auto bounds = geometry.rowBounds (row);
        if (g.clipRegionIntersects (bounds.expanded (1.0f).getSmallestIntegerContainer()))
            drawMeterRow (g, bounds, rowInfo()[(size_t)row].name, reading.scores[(size_t)row], signal);
    }
}

void ClubTranslationMeterComponent::paintGauge (juce::Graphics& g, const Geometry& geometry, const Reading& reading) const
{
    const float cx = geometry.centreX, cy = geometry.centreY, r = geometry.radius;
    const bool signal = reading.signalPresent;
    const float overall = reading.overall;
    const auto gw = juce::roundToInt (geometry.gaugeWidth);

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, arcStartAngle, arcEndAngle, true);
    g.setColour (juce::Colour (0x14FFFFFFu));
    g.strokePath (track, juce::PathStrokeType (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // A negative or NaN value fails this test and leaves the bare track. Without a signal the arc
    // is still drawn, in a muted colour.
    if (overall >= 0.0f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, r, r, 0.0f, arcStartAngle, valueArcEndAngle (overall), true);
        g.setColour (signal ? verdictColour (verdictFor (overall)) : Style::withAlphaByte (Style::colText, 0x59));
        g.strokePath (value, juce::PathStrokeType (5.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    g.setColour (signal ? Style::colText : Style::withAlphaByte (Style::colText, 0x73));
    g.setFont (juce::Font (12.5f));
    // The three texts are stacked around the centre without overlapping: with the centre at 64
    // they cover 26 to 42, 42 to 87 and 89 to 103.
    g.drawText (gaugeCaption (signal), juce::Rectangle<int> (6, juce::roundToInt (cy - 38.0f), gw, 16), juce::Justification::centred, false);

    g.setColour (signal ? Style::colText : Style::withAlphaByte (Style::colText, 0x80));
    g.setFont (juce::Font (42.0f));
    g.drawText (gaugePercentage (overall), juce::Rectangle<int> (6, juce::roundToInt (cy - 22.0f), gw, 45), juce::Justification::centred, false);

    g.setColour (signal ? verdictColour (verdictFor (overall)) : Style::withAlphaByte (Style::colText, 0x59));
    g.setFont (juce::Font (11.0f));
    g.drawText (gaugeVerdict (overall, signal), juce::Rectangle<int> (6, juce::roundToInt (cy + 25.0f), gw, 14), juce::Justification::centred, false);
}

// Divides a row into the name (up to 210 pixels), the five segments and, at the right, the verdict
// (up to 76). The segments get what is left, so they are the first to shrink in a narrow row.
void ClubTranslationMeterComponent::drawMeterRow (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& name, float score, bool active) const
{
    const float ih = std::max (r.getHeight() - 2.0f, 0.0f);
    g.setColour (Style::colLine);
    g.drawLine (r.getX(), r.getY() + 1.0f + ih, r.getX() + std::max (r.getWidth(), 0.0f), r.getY() + 1.0f + ih, 1.0f);

    const float nw = std::min (r.getWidth(), 210.0f);
    g.setColour (Style::withAlphaByte (Style::colText, 0xBF));
    g.setFont (juce::Font (name.containsChar ('\n') ? 11.0f : 11.5f));
    g.drawFittedText (name, roundedRect (r.getX(), r.getY() + 1.0f, nw, ih), juce::Justification::centredLeft, 2);

    const float rest = r.getWidth() - nw;
    const float vw = std::min (rest, 76.0f);

    const int lit = litSegments (score, active);
    // Takes off 8 pixels of margin and four gaps of 3, then divides by five. In a row 400 wide
    // that is (190 - 76 - 8 - 12) / 5 = 18.8 per segment, and the last ends 4 pixels before the
    // verdict.
    const float sw = (std::max (rest - vw - 8.0f, 0.0f) - 12.0f) / 5.0f;
    // Centres the 6 pixel high segments in the row: at a height of 40 they run from 17 to 23.
    const float segmentTop = r.getY() + 8.0f + std::max (ih - 14.0f, 0.0f) * 0.5f - 3.0f;
    const auto verdict = verdictFor (score);
    for (int i = 0; i < 5; ++i)
    {
        g.setColour (i < lit ? verdictColour (verdict) : Style::withAlphaByte (Style::colTextMute, 0x8C));
        // In a narrow row the computed width can be negative; it is drawn as zero.
        g.fillRect (juce::Rectangle<float> (r.getX() + nw + 4.0f + (sw + 3.0f) * (float)i, segmentTop, std::max (sw, 0.0f), 6.0f));
    }

    g.setColour (active ? verdictColour (verdict) : Style::withAlphaByte (Style::colText, 0x59));
    g.setFont (juce::Font (11.0f));
    g.drawText (rowVerdict (score, active), roundedRect (r.getX() + r.getWidth() - vw, r.getY() + 1.0f, vw, ih), juce::Justification::centredRight, false);
}
