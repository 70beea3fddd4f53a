/*
 * Renders the same bass line through three patches, reduces each render to a summary of per-window
 * levels and leading samples, and then either stores that summary as text or checks it against the
 * stored one. The environment switch is read once and picks the path for the whole run. Writing
 * and reading share one path function, and the text layout written here has to stay readable by
 * EngineReference::readSummary.
 */
#include "ProcessorRenderSupport.h"
#include "ReferenceRenders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Fixed-seed renders compared with references in tests/data/golden: the RMS and peak of every
// 10 ms and the first samples exactly. An optimisation or refactor must keep them bit for bit.
// They are rewritten (THUDMOR_PRINT_GOLDEN=1) only for a change at the level of rounding that the
// sound-budget test (SoundBudgetTests.cpp) shows inaudible, and the commit says so; the
// sound-budget references themselves are never rewritten.

using namespace ThudmorTest;

namespace
{
using EngineReference::Summary;

constexpr double goldenRate = ReferenceRender::rate;
constexpr int goldenLength = ReferenceRender::length;

Summary summarise (const StereoRender& render) { return EngineReference::summarise (render.left, render.right); }

std::string referencePath (const std::string& name) { return std::string (THUDMOR_GOLDEN_DIR) + "/" + name + ".txt"; }

void writeReference (const std::string& name, const Summary& reference)
{
    std::ofstream out (referencePath (name));
    ASSERT_TRUE (out.good()) << "cannot write " << referencePath (name);
    out << "# Thudmor reference render '" << name << "': " << goldenRate << " Hz, blocks of " << ReferenceRender::blockSize << ", "
        << goldenLength << " samples, fixed seed, bass line at 120 bpm.\n"
        << "# Written by the golden render test with THUDMOR_PRINT_GOLDEN=1.\n";
    // Four numbers fit easily: "-1.23456789e-300" takes 16 characters, so a line needs at most 4 *
    // 16 + 3 spaces + newline + terminator = 69 bytes.
    char line[160];
    out << "windows " << reference.windows.size() << " (left RMS, right RMS, left peak, right peak per " << EngineReference::windowLength << " samples)\n";
    for (const auto& w : reference.windows)
    {
        std::snprintf (line, sizeof (line), "%.9g %.9g %.9g %.9g\n", w[0], w[1], w[2], w[3]);
        out << line;
    }
    out << "samples " << reference.samples.size() << " (left, right)\n";
    for (const auto& s : reference.samples)
    {
        // Nine significant digits are enough to bring a 32-bit float back exactly; with fewer,
        // neighbouring values could share one text.
        std::snprintf (line, sizeof (line), "%.9g %.9g\n", s[0], s[1]);
        out << line;
    }
}

template <size_t N>
void expectClose (const std::vector<std::array<double, N>>& actual,
                  const std::vector<std::array<double, N>>& expected,
                  const char* what,
                  const std::string& name)
{
    // Filled in by firstDifference through a reference. The check is non-fatal, so windows and
    // samples are both reported for a patch.
    int64_t mismatches = 0;
    const auto first = EngineReference::firstDifference (actual, expected, mismatches);
    EXPECT_EQ (mismatches, 0) << name << ": " << what << " differ from the reference; first at " << first;
}
} // namespace

TEST (GoldenRender, InitFullVoiceAndFullEffectsPatchesSoundAsRecorded)
{
    const bool printFresh = environmentSwitchIsOn ("THUDMOR_PRINT_GOLDEN");

    const struct
    {
        const char* name;
        Patch patch;
    } cases[] = {
        { "init", {} },
        { "full-voice", fullVoicePatch() },
        { "full-effects", fullEffectsPatch() },
    };

    for (const auto& c : cases)
    {
        const auto summary = summarise (renderReferenceBassLine (c.patch));
        double loudest = 0.0;
        // Entries 2 and 3 of a window are the left and right peaks; 0 and 1 are RMS values.
        // Without this check a silent render would agree with an equally silent reference.
        for (const auto& w : summary.windows)
            loudest = std::max ({ loudest, w[2], w[3] });
        EXPECT_GT (loudest, 0.05) << c.name << ": the bass line must be heard";
        if (printFresh)
        {
            writeReference (c.name, summary);
            std::printf ("[ golden   ] wrote %s\n", referencePath (c.name).c_str());
            // Comparing with the file just written would prove nothing.
            continue;
        }

        Summary reference;
        ASSERT_TRUE (EngineReference::readSummary (referencePath (c.name), reference))
            << "no readable reference " << referencePath (c.name) << "; run this test with THUDMOR_PRINT_GOLDEN=1 to write it";
        expectClose (summary.windows, reference.windows, "10 ms windows", c.name);
        expectClose (summary.samples, reference.samples, "leading samples", c.name);
    }
}
