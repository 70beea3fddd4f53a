/*
 * Turns plain parameter values into the short texts shown under the editor's knobs. A value is
 * freed of NaN, scaled to the displayed unit, rounded through one clamped helper, then given a
 * unit or used as an index into a fixed label list. Values are rounded before the OFF and MAX
 * tests of the percentage-like texts, so the word shown agrees with the number it replaces.
 */
#include "editor/ThudmorEditorStyle.h"

#include <cmath>

namespace ThudmorEditorStyle
{
namespace
{
// Far inside int's range, so rounding an infinite or huge product cannot overflow.
constexpr float roundLimit = 1.0e9f;

// Only NaN is replaced. Infinities pass through and are caught later by a clamp, such as the one
// in roundNearest.
float finiteOrZero (float value) noexcept
{
    return std::isnan (value) ? 0.0f : value;
}

// Nearest integer, halves to even (the framework's roundToInt) on a clamped single-precision value.
int roundNearest (float value) noexcept
{
    return juce::roundToInt (juce::jlimit (-roundLimit, roundLimit, finiteOrZero (value)));
}

juce::String label (const juce::StringArray& labels, int index)
{
    // An index outside the list shows the nearest end: 9 gives the last label, -1 the first.
    return labels[juce::jlimit (0, labels.size() - 1, index)];
}

const juce::StringArray& noteDivisionLabels()
{
    static const juce::StringArray labels{ "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T" };
    return labels;
}

const juce::StringArray& mouthLabels()
{
    static const juce::StringArray labels{ "A-E", "A-O", "O-U", "E-I", "A-I" };
    return labels;
}

juce::String offMaxOr (float value, const char* unit)
{
    // Rounding comes first, so 0.4 reads OFF and 99.6 reads MAX.
    const auto n = roundNearest (value);

    if (n <= 0)
        return "OFF";

    if (n >= 100)
        return "MAX";

    return juce::String (n) + unit;
}
} // namespace

juce::String formatPct (float value)
{
    const float percent = finiteOrZero (value) * 100.0f;
    return juce::String (roundNearest (percent)) + "%";
}

juce::String formatGlide (float value)
{
    value = finiteOrZero (value);

    if (value < 0.001f)
        return "OFF";

    const float ms = value * 1000.0f;
    return juce::String (roundNearest (ms)) + "ms";
}

juce::String formatHz (float value)
{
    // Clamped here because the "k" branch does not go through roundNearest; 1500 gives "1.5k".
    value = juce::jlimit (-roundLimit, roundLimit, finiteOrZero (value));

    if (value >= 1000.0f)
        return juce::String (static_cast<double> (value) / 1000.0, 1) + "k";

    return juce::String (roundNearest (value)) + " Hz";
}

juce::String formatMs (float value)
{
    const float ms = finiteOrZero (value) * 1000.0f;
    return juce::String (roundNearest (ms)) + "ms";
}

juce::String formatDangerWidth (float value)
{
    const float percent = finiteOrZero (value) * 100.0f;
    const auto n = roundNearest (percent);
    return n <= 0 ? juce::String ("OFF") : juce::String (n) + "%";
}

juce::String formatPlaygroundAmount (float value)
{
    return offMaxOr (value, "");
}

juce::String formatWobFrequency (float value)
{
    return label (noteDivisionLabels(), roundNearest (value));
}

juce::String formatMouthChoice (float value)
{
    return label (mouthLabels(), roundNearest (value));
}

juce::String formatDelayTempo (float value)
{
    value = finiteOrZero (value);

    // The engine's rule: up to 5 picks a division directly, larger values read on a 0..5 scale.
    const float index = value <= 5.0f ? value : value * 0.05f;
    // 60 becomes 3 and shows 1/32, while 5 is used as it stands and shows 1/16T.
    return label (noteDivisionLabels(), roundNearest (index));
}

juce::String formatDelayPercent (float value)
{
    return offMaxOr (value, "%");
}

juce::String formatDelaySlapTime (float value)
{
    const float t = finiteOrZero (value) * 0.01f;
    // Maps 0..100 onto 30..120 ms and holds the ends: 50 gives t = 0.5 and so 75 ms.
    const float ms = t < 0.0f ? 30.0f : 30.0f + 90.0f * std::min (t, 1.0f);
    return juce::String (roundNearest (ms)) + "ms";
}

juce::String formatWobFrequencyMs (float value)
{
    return juce::String (roundNearest (value)) + "ms";
}
} // namespace ThudmorEditorStyle
