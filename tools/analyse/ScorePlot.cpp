/*
 * Draws the meter's scores over a file's duration as one picture and writes it as a PNG.
 * writeScorePlot has drawScorePlot paint the image, then puts it in place through a temporary
 * file. The picture is a stack of strips, the overall score on top and one score row in each strip
 * below, sharing one left edge and width so that a moment has the same x in each. Painting order
 * matters, since later layers cover earlier ones: time grid, then bands, veils and score line
 * strip by strip, and last the bars for the worst and best stretch.
 */
#include "ScorePlot.h"

#include "displays/Meters.h"
#include "editor/ThudmorEditorStyle.h"

#include <cmath>

namespace ThudmorAnalyse
{
namespace
{
namespace Style = ThudmorEditorStyle;
using Meter = ClubTranslationMeterComponent;

constexpr int imageWidth = 1600;
constexpr int titleHeight = 80;
// Includes the 18 pixels above the strip where the stretch bars and their labels go, so the
// plotting area itself is 192 high.
constexpr int overallStripHeight = 210;
constexpr int rowStripHeight = 114;
constexpr int stripGap = 16;
constexpr int axisHeight = 44;
constexpr int labelWidth = 260;
constexpr int rightMargin = 36;
// Lower edges of the good and check bands. The legend in drawScorePlot spells the same limits out
// as text, so a change here needs one there, and both have to agree with the meter's own verdicts.
constexpr float goodFrom = 0.74f;
constexpr float checkFrom = 0.48f;

int imageHeight() noexcept
{
    // Must follow the layout in drawScorePlot, or the last strip and the time axis run off the
    // image. With five rows it is 80 + 210 + 5 * 130 + 16 + 44 = 1000.
    return titleHeight + overallStripHeight + OutputAnalysis::numScores * (rowStripHeight + stripGap) + stripGap + axisHeight;
}

// A round step for about eight to fourteen ticks over the duration.
double tickStep (double duration) noexcept
{
    static const double steps[] = { 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600 };
    // Takes the first step that gives at most 14 intervals: for 100 s, 5 would give 20, so 10 is
    // chosen. Beyond 14 hours even 3600 is too fine and the fallback of two hours applies.
    for (const double step : steps)
        if (duration / step <= 14.0)
            return step;
    return 7200.0;
}

juce::String tickLabel (double seconds, double step)
{
    // From one minute on labels read as minutes and seconds, 90 as "1:30". Ticks that late come
    // with steps of 5 s or more, so rounding to whole seconds loses nothing.
    if (step >= 60.0 || seconds >= 60.0)
    {
        const auto whole = static_cast<long long> (std::llround (seconds));
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }
    // The decimals follow the step, so neighbouring ticks never share a label: two for 0.05, one
    // for 0.5, none for 5.
    return juce::String (seconds, step < 0.1 ? 2 : (step < 1.0 ? 1 : 0)) + " s";
}

struct Strip
{
    juce::Rectangle<float> area; // the plotting area, 0 % at the bottom
    juce::String name;
    int row = -1; // -1: overall

    // Screen y grows downwards, so a higher score is subtracted from the bottom. Scores outside 0
    // to 1 are held at the edge and cannot leave the strip.
    float yFor (float score) const noexcept { return area.getBottom() - juce::jlimit (0.0f, 1.0f, score) * area.getHeight(); }
};

float scoreOf (const ClubReading& reading, int row) noexcept
{
    // A negative row stands for the overall score and must not reach the array index.
    return row < 0 ? reading.overall : reading.scores[(size_t)row];
}

void drawStrip (juce::Graphics& g, const Strip& strip, const FileReading& reading, double duration)
{
    const auto& a = strip.area;
    const auto xFor = [&] (juce::int64 sample)
    {
        // A sample rate or duration of zero puts everything at the left edge instead of dividing
        // by zero.
        const double seconds = reading.format.sampleRate > 0.0 ? static_cast<double> (sample) / reading.format.sampleRate : 0.0;
        return a.getX() + static_cast<float> (duration > 0.0 ? seconds / duration : 0.0) * a.getWidth();
    };

    // The verdict bands.
    const struct
    {
        float from, to;
        Meter::Verdict verdict;
    } bands[] = { { goodFrom, 1.0f, Meter::Verdict::good }, { checkFrom, goodFrom, Meter::Verdict::check }, { 0.0f, checkFrom, Meter::Verdict::risk } };
    // Neighbouring bands share their edge values, so they cover the strip without a gap. The fill
    // is faint enough for the time grid beneath to show through.
    for (const auto& band : bands)
    {
        g.setColour (Meter::verdictColour (band.verdict).withAlpha (0.16f));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (a.getX(), strip.yFor (band.to), a.getRight(), strip.yFor (band.from)));
    }

    // What the meter showed while it had no reading: from the start to the first closed window
    // and after every silent one, merged into spans.
    std::vector<std::pair<juce::int64, juce::int64>> waiting;
    // The state on display between two windows: since which sample, and whether it had a reading.
    // It starts without one, so the time before the first window closes counts as waiting.
    juce::int64 shownFrom = 0;
    bool shownSignal = false;
    const auto addWaiting = [&waiting] (juce::int64 from, juce::int64 to)
    {
        if (to <= from)
            return;
        // Touching spans become one, so a long wait gets a single veil and label. Windows closing
        // at 1000 and 2000 without signal and at 3000 with one give 0 to 3000, not three pieces.
        if (! waiting.empty() && waiting.back().second == from)
            waiting.back().second = to;
        else
            waiting.emplace_back (from, to);
    };

    // Each reading holds from the moment its window closes until the next one closes.
    juce::Path line;
    bool lineOpen = false;
    float lastY = 0.0f;
    for (const auto& window : reading.windows)
    {
        const float x = xFor (window.endSample);
        // Still the state left by the previous window; it applies up to this window's end, so it
        // has to be used before it is updated below.
        if (! shownSignal)
            addWaiting (shownFrom, window.endSample);
        // Carries the old level across to this moment, which makes the line a staircase and not a
        // slope between readings.
        if (lineOpen)
            line.lineTo (x, lastY);

        lineOpen = window.reading.signalPresent;
        if (lineOpen)
        {
            lastY = strip.yFor (scoreOf (window.reading, strip.row));
            // After a wait the line starts anew, so the gap stays empty; otherwise this adds the
            // vertical step to the new level.
            if (! shownSignal)
                line.startNewSubPath (x, lastY);
            else
                line.lineTo (x, lastY);
        }
        shownFrom = window.endSample;
        shownSignal = window.reading.signalPresent;
    }
    const juce::int64 end = reading.format.lengthInSamples;
    // The last state holds to the end of the file. With no windows at all this veils the whole
    // strip.
    if (lineOpen)
        line.lineTo (xFor (end), lastY);
    else
        addWaiting (shownFrom, end);

    for (const auto& [from, to] : waiting)
    {
        // At least one pixel wide, so a very short wait in a long file still shows.
        const auto span = juce::Rectangle<float>::leftTopRightBottom (xFor (from), a.getY(), std::max (xFor (to), xFor (from) + 1.0f), a.getBottom());
        g.setColour (Style::colBg.withAlpha (0.78f));
        g.fillRect (span);
        // Narrower spans have no room for the word and get the veil alone.
        if (span.getWidth() > 80.0f)
        {
            g.setColour (Style::withAlphaByte (Style::colText, 0x73));
            g.setFont (juce::Font (12.0f));
            g.drawText ("WAITING", span.withTop (strip.yFor (checkFrom)), juce::Justification::centred, false); // clear of the band edges
        }
    }

    // Band edges and the scale.
    g.setColour (Style::withAlphaByte (Style::colText, 0x1C));
    for (const float edge : { checkFrom, goodFrom })
        g.drawHorizontalLine (juce::roundToInt (strip.yFor (edge)), a.getX(), a.getRight());
    g.setColour (Style::colTextDim);
    g.setFont (juce::Font (11.0f));
    for (const float value : { 0.0f, checkFrom, goodFrom, 1.0f })
    {
        const auto y = strip.yFor (value);
        // Each figure is centred on its level and ends 6 pixels left of the plotting area.
        g.drawText (juce::String (juce::roundToInt (value * 100.0f)) + "%", juce::Rectangle<float> (a.getX() - 46.0f, y - 7.0f, 40.0f, 14.0f), juce::Justification::centredRight, false);
    }

    g.setColour (Style::colText);
    // Drawn after bands and veils so that neither dims it. Butt ends stop the line exactly where a
    // reading begins or ends.
    g.strokePath (line, juce::PathStrokeType (strip.row < 0 ? 2.5f : 2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (Style::withAlphaByte (Style::colText, 0x26));
    g.drawRect (a, 1.0f);
}

// A bar over the overall strip for the worst or the best stretch, labelled with its start. The
// label keeps clear of the one already drawn (taken) and returns its own place.
juce::Rectangle<float> drawStretch (juce::Graphics& g, const Strip& strip, const FileReading& reading, double duration, const ClubStretch& stretch, const juce::String& label, juce::Rectangle<float> taken)
{
    // The empty rectangle overlaps nothing, so a label drawn afterwards can take its preferred
    // place.
    if (! stretch.found || duration <= 0.0)
        return {};
    const auto& a = strip.area;
    const auto xFor = [&] (juce::int64 sample)
    { return a.getX() + static_cast<float> (static_cast<double> (sample) / reading.format.sampleRate / duration) * a.getWidth(); };

    const float x0 = xFor (stretch.startSample);
    // At least two pixels wide, or a short stretch in a long file would vanish.
    const float x1 = std::max (xFor (stretch.endSample), x0 + 2.0f);
    // With the strip's top at 98 the bar covers 84 to 88 and the label 70 to 83, below the summary
    // and legend, which end at 64.
    const float y = a.getY() - 14.0f;

    g.setColour (Meter::verdictColour (Meter::verdictFor (stretch.meanOverall)));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (x0, y, x1, y + 4.0f));

    g.setFont (juce::Font (11.0f));
    const auto text = label + " " + formatTime (static_cast<double> (stretch.startSample) / reading.format.sampleRate);
    const float textWidth = g.getCurrentFont().getStringWidthFloat (text) + 6.0f;
    // At the bar's start; else ending at its end; else beside the other label.
    juce::Rectangle<float> place (x0, y - 14.0f, textWidth, 13.0f);
    if (place.getRight() > a.getRight() || place.intersects (taken))
        place.setX (std::max (a.getX(), x1 - textWidth));
    // Right of the other label if the text fits before the strip's edge, with 8 pixels between;
    // otherwise left of it, but not beyond the strip's left edge.
    if (place.intersects (taken))
        place.setX (taken.getRight() + 8.0f <= a.getRight() - textWidth ? taken.getRight() + 8.0f : std::max (a.getX(), taken.getX() - 8.0f - textWidth));
    g.drawText (text, place, juce::Justification::centredLeft, false);
    return place;
}
} // namespace

juce::String formatTime (double seconds)
{
    // Rounds to hundredths before splitting, so the carry reaches the minutes: 59.996 gives 6000
    // and prints "1:00.00", not "0:60.00". Negative times count as zero, and minutes run on past
    // 59.
    const auto centiseconds = std::llround (std::max (0.0, seconds) * 100.0);
    const auto minutes = centiseconds / 6000;
    const auto rest = centiseconds % 6000;
    return juce::String (minutes) + ":" + juce::String (rest / 100).paddedLeft ('0', 2) + "." + juce::String (rest % 100).paddedLeft ('0', 2);
}

juce::Image drawScorePlot (const FileReading& reading, const juce::String& title)
{
    juce::Image image (juce::Image::RGB, imageWidth, imageHeight(), true);
    juce::Graphics g (image);
    g.fillAll (Style::colBg);

    const double duration = reading.durationSeconds();
    const auto& atEnd = reading.atEnd;

    g.setColour (Style::colText);
    g.setFont (juce::Font (24.0f, juce::Font::bold));
    // The separator holds bytes outside ASCII, which a juce::String made from a plain literal does
    // not accept, hence fromUTF8. A title too long for the line ends in an ellipsis.
    g.drawText (title + juce::String::fromUTF8 ("  \xe2\x80\x94  ") + formatTime (duration), juce::Rectangle<int> (24, 12, imageWidth - 48, 30), juce::Justification::centredLeft, true);

    g.setColour (Style::colTextDim);
    g.setFont (juce::Font (14.0f));
    const auto& format = reading.format;
    const juce::String summary = "Club translation over time   " + juce::String (juce::roundToInt (format.sampleRate)) + " Hz, " + (format.numChannels == 1 ? "mono" : "stereo") + ", block " + juce::String (reading.blockSize) + "   at the end: " + Meter::gaugePercentage (atEnd.overall) + " " + Meter::gaugeVerdict (atEnd.overall, atEnd.signalPresent);
    g.drawText (summary, juce::Rectangle<int> (24, 44, imageWidth - 48, 20), juce::Justification::centredLeft, true);

    // Legend, top right: the meter's verdict bands and the veil of waiting.
    {
        const struct
        {
            const char* text;
            juce::Colour colour;
        } keys[] = { { "GOOD 74-100%", Meter::verdictColour (Meter::Verdict::good) },
                     { "CHECK 48-74%", Meter::verdictColour (Meter::Verdict::check) },
                     { "RISK 0-48%", Meter::verdictColour (Meter::Verdict::risk) },
                     { "WAITING (no reading)", Style::colTextMute } };
        g.setFont (juce::Font (13.0f));
        float x = static_cast<float> (imageWidth - rightMargin);
        // Laid out from the right margin leftwards, last key first, so the legend ends flush
        // whatever the text widths and still reads in the order of the array.
        for (int k = 3; k >= 0; --k)
        {
            const float textWidth = g.getCurrentFont().getStringWidthFloat (keys[k].text) + 4.0f;
            x -= textWidth;
            g.setColour (Style::colTextDim);
            g.drawText (keys[k].text, juce::Rectangle<float> (x, 44.0f, textWidth, 20.0f), juce::Justification::centredLeft, false);
            x -= 18.0f;
            g.setColour (keys[k].colour);
            g.fillRect (juce::Rectangle<float> (x, 48.0f, 12.0f, 12.0f));
            x -= 20.0f;
        }
    }

    const float plotX = static_cast<float> (labelWidth);
    const float plotWidth = static_cast<float> (imageWidth - labelWidth - rightMargin);
    // These 18 pixels for the stretch bars are taken off the overall strip's height below, which
    // keeps the total in step with imageHeight.
    float top = static_cast<float> (titleHeight) + 18.0f;

    std::vector<Strip> strips;
    strips.push_back ({ { plotX, top, plotWidth, static_cast<float> (overallStripHeight - 18) }, "OVERALL", -1 });
    top += static_cast<float> (overallStripHeight - 18 + stripGap);
    for (int row = 0; row < OutputAnalysis::numScores; ++row)
    {
        // The caption keeps its line break here, as the label is drawn on up to two lines.
        strips.push_back ({ { plotX, top, plotWidth, static_cast<float> (rowStripHeight) }, OutputAnalysis::getScoreCaption (row), row });
        top += static_cast<float> (rowStripHeight + stripGap);
    }

    // Time grid under everything.
    const double step = tickStep (duration);
    const float gridTop = strips.front().area.getY();
    const float gridBottom = strips.back().area.getBottom();
    g.setFont (juce::Font (12.0f));
    // The small tolerance saves a tick at the very end: for 0.3 s the step is 0.05, and 6 * 0.05
    // comes out slightly above 0.3. Without a duration there are no ticks and no division by it.
    for (int tick = 0; duration > 0.0 && tick * step <= duration + 1e-9; ++tick)
    {
        const double t = tick * step;
        const float x = plotX + static_cast<float> (t / duration) * plotWidth;
        g.setColour (Style::withAlphaByte (Style::colText, 0x12));
        g.drawVerticalLine (juce::roundToInt (x), gridTop, gridBottom);
        g.setColour (Style::colTextDim);
        g.drawText (tickLabel (t, step), juce::Rectangle<float> (x - 40.0f, gridBottom + 6.0f, 80.0f, 16.0f), juce::Justification::centred, false);
    }

    for (const auto& strip : strips)
    {
        drawStrip (g, strip, reading, duration);

        // The name, and the verdict the meter shows for this row at the end.
        const float score = scoreOf (atEnd, strip.row);
        // Starts at 24 and is 180 wide, ending 56 pixels before the plot, clear of the percent
        // figures that begin 46 pixels before it. The name fills the upper half, the verdict the
        // lower.
        const auto labelArea = juce::Rectangle<float> (24.0f, strip.area.getY(), plotX - 24.0f - 56.0f, strip.area.getHeight());
        g.setColour (Style::withAlphaByte (Style::colText, 0xBF));
        g.setFont (juce::Font (strip.row < 0 ? 15.0f : 13.0f, juce::Font::bold));
        g.drawFittedText (strip.name, labelArea.withTrimmedBottom (labelArea.getHeight() * 0.5f).toNearestInt(), juce::Justification::bottomLeft, 2);
        const auto verdict = strip.row < 0 ? Meter::gaugeVerdict (score, atEnd.signalPresent) : Meter::rowVerdict (score, atEnd.signalPresent);
        // Without a signal at the end the score carries no verdict, so the text is grey and not in
        // a verdict colour.
        g.setColour (atEnd.signalPresent ? Meter::verdictColour (Meter::verdictFor (score)) : Style::withAlphaByte (Style::colText, 0x59));
        g.setFont (juce::Font (12.0f));
        g.drawText ("end: " + juce::String (juce::roundToInt (score * 100.0f)) + "%  " + verdict,
                    labelArea.withTrimmedTop (labelArea.getHeight() * 0.5f + 4.0f).withHeight (16.0f),
                    juce::Justification::topLeft,
                    false);
    }

    const auto worst = findWorstStretch (reading.windows);
    const auto best = findBestStretch (reading.windows);
    // When one stretch is both, as with a single one in the file, two bars would lie on top of
    // each other, so one bar gets a joint label.
    if (worst.startSample == best.startSample && worst.endSample == best.endSample)
    {
        drawStretch (g, strips.front(), reading, duration, worst, "worst and best", {});
    }
    else
    {
        // The worst label is placed first and its rectangle passed on, so that the best label can
        // move out of its way.
        const auto worstLabel = drawStretch (g, strips.front(), reading, duration, worst, "worst", {});
        drawStretch (g, strips.front(), reading, duration, best, "best", worstLabel);
    }

    return image;
}

bool writeScorePlot (const FileReading& reading, const juce::String& title, const juce::File& target, juce::String& error)
{
    if (target.isDirectory())
    {
        error = "plot target is a folder: " + target.getFullPathName();
        return false;
    }

    const auto image = drawScorePlot (reading, title);
    // Sits beside the target and is deleted on leaving this function, so a failed write leaves an
    // earlier picture untouched.
    juce::TemporaryFile temporary (target);
    {
        // The inner block closes the stream before the move below; Windows does not let an open
        // file be moved.
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;
        // The opening is tested first, so the encoder never runs on a stream that failed to open.
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            error = "cannot write the plot " + target.getFullPathName();
            return false;
        }
    }
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the plot into place: " + target.getFullPathName();
        return false;
    }
    return true;
}
} // namespace ThudmorAnalyse
