/*
 * Checks the editor's value-to-text functions against a table of inputs and exact strings, and two
 * colour values against their packed ARGB numbers. Each table row holds a function pointer, an
 * input and the text it must give; googletest turns the rows into separate tests that share one
 * body, so a failing row doesn't stop the others from running. The rows cover ordinary values, the
 * edges where the text changes form, out-of-range values, NaN and the infinities. A new formatter
 * needs only new rows, as long as it takes one float and returns a juce::String.
 */
#include "editor/ThudmorEditorStyle.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace
{
using Formatter = juce::String (*) (float);

// Rows are filled by position, and the first and last fields have the same type, so swapping those
// two would still compile.
struct FormatterCase
{
    // Used only in failure output. Nothing ties it to the function pointer beside it, so the two
    // must be kept in step by hand.
    const char* name;
    Formatter format;
    float value;
    // Points at a string literal, which lives for the whole program, so copies of the row stay
    // valid.
    const char* expected;
};

// googletest finds this by argument-dependent lookup, so it must stay in the same namespace as
// FormatterCase. Without it a failing row would be printed as raw bytes.
std::ostream& operator<< (std::ostream& os, const FormatterCase& c)
{
    return os << c.name << "(" << c.value << ")";
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

using namespace ThudmorEditorStyle;

// Ties show the rounding: 0.125 gives 12.5 and reads "12%", while 0.135 gives 13.5 and reads
// "14%". Some limits apply before rounding: 999.6 is still below 1000, so it reads "1000 Hz", not
// "1.0k". Slap time maps 0..100 onto 30..120 ms, so 38.8889 gives 30 + 0.9 × 38.8889, about 65.
// The tempo rows jump back just above 5: 6 × 0.05 = 0.3 picks the first division again, and 50 ×
// 0.05 = 2.5 ties down to "1/16".
const FormatterCase formatterCases[] = {
    // Rounding is to even on the single-precision product.
    { "formatPct", formatPct, 0.125f, "12%" },
    { "formatPct", formatPct, 0.135f, "14%" },
    { "formatPct", formatPct, 1.0f, "100%" },
    { "formatPct", formatPct, -0.5f, "-50%" },
    { "formatGlide", formatGlide, 0.0009f, "OFF" },
    { "formatGlide", formatGlide, 0.001f, "1ms" },
    { "formatGlide", formatGlide, 0.25f, "250ms" },
    { "formatHz", formatHz, 999.6f, "1000 Hz" },
    { "formatHz", formatHz, 1000.0f, "1.0k" },
    { "formatHz", formatHz, 1500.0f, "1.5k" },
    { "formatHz", formatHz, 20000.0f, "20.0k" },
    { "formatHz", formatHz, 20.0f, "20 Hz" },
    { "formatMs", formatMs, 0.0025f, "2ms" },
    { "formatMs", formatMs, 5.0f, "5000ms" },
    { "formatDangerWidth", formatDangerWidth, 0.004f, "OFF" },
    { "formatDangerWidth", formatDangerWidth, 0.006f, "1%" },
    { "formatDangerWidth", formatDangerWidth, -1.0f, "OFF" },
    { "formatPlaygroundAmount", formatPlaygroundAmount, 0.4f, "OFF" },
    { "formatPlaygroundAmount", formatPlaygroundAmount, 99.6f, "MAX" },
    { "formatPlaygroundAmount", formatPlaygroundAmount, 55.0f, "55" },
    { "formatPlaygroundAmount", formatPlaygroundAmount, 0.5f, "OFF" },
    { "formatPlaygroundAmount", formatPlaygroundAmount, 1.5f, "2" },
    { "formatWobFrequency", formatWobFrequency, 0.0f, "1/4" },
    { "formatWobFrequency", formatWobFrequency, 4.0f, "1/8T" },
    { "formatWobFrequency", formatWobFrequency, 5.0f, "1/16T" },
    { "formatWobFrequency", formatWobFrequency, 2.5f, "1/16" },
    { "formatWobFrequency", formatWobFrequency, -3.0f, "1/4" },
    { "formatWobFrequency", formatWobFrequency, 40.0f, "1/16T" },
    { "formatMouthChoice", formatMouthChoice, 0.0f, "A-E" },
    { "formatMouthChoice", formatMouthChoice, 2.0f, "O-U" },
    { "formatMouthChoice", formatMouthChoice, 4.0f, "A-I" },
    { "formatMouthChoice", formatMouthChoice, 9.0f, "A-I" },
    { "formatMouthChoice", formatMouthChoice, -1.0f, "A-E" },
    // Up to 5 picks the division; above it the value is read × 0.05.
    { "formatDelayTempo", formatDelayTempo, 1.0f, "1/8" },
    { "formatDelayTempo", formatDelayTempo, 5.0f, "1/16T" },
    { "formatDelayTempo", formatDelayTempo, 6.0f, "1/4" },
    { "formatDelayTempo", formatDelayTempo, 50.0f, "1/16" },
    { "formatDelayTempo", formatDelayTempo, 100.0f, "1/16T" },
    { "formatDelayTempo", formatDelayTempo, -2.0f, "1/4" },
    { "formatDelayPercent", formatDelayPercent, 0.4f, "OFF" },
    { "formatDelayPercent", formatDelayPercent, 35.0f, "35%" },
    { "formatDelayPercent", formatDelayPercent, 99.5f, "MAX" },
    { "formatDelaySlapTime", formatDelaySlapTime, 38.8889f, "65ms" },
    { "formatDelaySlapTime", formatDelaySlapTime, 0.0f, "30ms" },
    { "formatDelaySlapTime", formatDelaySlapTime, 100.0f, "120ms" },
    { "formatDelaySlapTime", formatDelaySlapTime, -5.0f, "30ms" },
    { "formatDelaySlapTime", formatDelaySlapTime, 150.0f, "120ms" },
    { "formatWobFrequencyMs", formatWobFrequencyMs, 250.4f, "250ms" },
    { "formatWobFrequencyMs", formatWobFrequencyMs, 12.5f, "12ms" },

    // Values no parameter should ever hold: NaN reads as 0 (not the range's bottom, as the
    // header says), infinities as a billion or the last label.
    { "formatPct", formatPct, nan, "0%" },
    { "formatPct", formatPct, inf, "1000000000%" },
    { "formatPct", formatPct, -inf, "-1000000000%" },
    { "formatGlide", formatGlide, nan, "OFF" },
    { "formatGlide", formatGlide, -inf, "OFF" },
    { "formatGlide", formatGlide, inf, "1000000000ms" },
    { "formatHz", formatHz, nan, "0 Hz" },
    { "formatHz", formatHz, inf, "1000000.0k" },
    { "formatHz", formatHz, -inf, "-1000000000 Hz" },
    { "formatMs", formatMs, nan, "0ms" },
    { "formatMs", formatMs, 3.0e7f, "1000000000ms" },
    { "formatDangerWidth", formatDangerWidth, nan, "OFF" },
    { "formatDangerWidth", formatDangerWidth, inf, "1000000000%" },
    { "formatPlaygroundAmount", formatPlaygroundAmount, nan, "OFF" },
    { "formatPlaygroundAmount", formatPlaygroundAmount, inf, "MAX" },
    { "formatPlaygroundAmount", formatPlaygroundAmount, -inf, "OFF" },
    { "formatWobFrequency", formatWobFrequency, nan, "1/4" },
    { "formatWobFrequency", formatWobFrequency, inf, "1/16T" },
    { "formatWobFrequency", formatWobFrequency, -inf, "1/4" },
    { "formatMouthChoice", formatMouthChoice, nan, "A-E" },
    { "formatMouthChoice", formatMouthChoice, inf, "A-I" },
    { "formatDelayTempo", formatDelayTempo, nan, "1/4" },
    { "formatDelayTempo", formatDelayTempo, inf, "1/16T" },
    { "formatDelayTempo", formatDelayTempo, -inf, "1/4" },
    { "formatDelayPercent", formatDelayPercent, nan, "OFF" },
    { "formatDelayPercent", formatDelayPercent, inf, "MAX" },
    { "formatDelaySlapTime", formatDelaySlapTime, nan, "30ms" },
    { "formatDelaySlapTime", formatDelaySlapTime, inf, "120ms" },
    { "formatDelaySlapTime", formatDelaySlapTime, -inf, "30ms" },
    { "formatWobFrequencyMs", formatWobFrequencyMs, nan, "0ms" },
    { "formatWobFrequencyMs", formatWobFrequencyMs, -inf, "-1000000000ms" },
};

class FormatterTable : public testing::TestWithParam<FormatterCase>
{
};

TEST_P (FormatterTable, GivesTheTabledText)
{
    const auto& c = GetParam();
    // Converting to std::string makes this compare the characters with the literal, not two
    // pointers.
    EXPECT_EQ (c.format (c.value).toStdString(), c.expected);
}

// The rows are numbered by position in the test names, so inserting one in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P (EditorStyle, FormatterTable, testing::ValuesIn (formatterCases));

TEST (EditorStyle, AlphaByteKeepsTheColour)
{
    // The alpha is a byte from 0 to 255, not a fraction: 0x40 becomes the top byte and 00D4FF
    // stays below it.
    EXPECT_EQ (withAlphaByte (colFilter, 0x40).getARGB(), 0x4000D4FFu);
    // White at alpha 15 of 255, about 6 percent opaque.
    EXPECT_EQ (colLine.getARGB(), 0x0FFFFFFFu);
}
} // namespace
