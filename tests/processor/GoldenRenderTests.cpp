#include "ProcessorRenderSupport.h"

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
constexpr double goldenRate = ReferenceRender::rate;
constexpr int goldenLength = ReferenceRender::length;
constexpr int windowLength = 480; // 10 ms
constexpr int leadingSamples = 4096;
constexpr double tolerance = 1.0e-6;

struct Reference
{
    std::vector<std::array<double, 4>> windows; // left RMS, right RMS, left peak, right peak
    std::vector<std::array<double, 2>> samples;
};

Reference summarise (const StereoRender& render)
{
    Reference summary;
    for (size_t start = 0; start < render.left.size(); start += windowLength)
    {
        const size_t end = std::min (render.left.size(), start + windowLength);
        double sumLeft = 0.0, sumRight = 0.0, peakLeft = 0.0, peakRight = 0.0;
        for (size_t i = start; i < end; ++i)
        {
            sumLeft += static_cast<double> (render.left[i]) * render.left[i];
            sumRight += static_cast<double> (render.right[i]) * render.right[i];
            peakLeft = std::max (peakLeft, static_cast<double> (std::abs (render.left[i])));
            peakRight = std::max (peakRight, static_cast<double> (std::abs (render.right[i])));
        }
        const auto n = static_cast<double> (end - start);
        summary.windows.push_back ({ std::sqrt (sumLeft / n), std::sqrt (sumRight / n), peakLeft, peakRight });
    }
    for (size_t i = 0; i < std::min<size_t> (leadingSamples, render.left.size()); ++i)
        summary.samples.push_back ({ render.left[i], render.right[i] });
    return summary;
}

std::string referencePath (const std::string& name) { return std::string (THUDMOR_GOLDEN_DIR) + "/" + name + ".txt"; }

void writeReference (const std::string& name, const Reference& reference)
{
    std::ofstream out (referencePath (name));
    ASSERT_TRUE (out.good()) << "cannot write " << referencePath (name);
    out << "# Thudmor reference render '" << name << "': " << goldenRate << " Hz, blocks of " << ReferenceRender::blockSize << ", "
        << goldenLength << " samples, fixed seed, bass line at 120 bpm.\n"
        << "# Written by the golden render test with THUDMOR_PRINT_GOLDEN=1.\n";
    char line[160];
    out << "windows " << reference.windows.size() << " (left RMS, right RMS, left peak, right peak per " << windowLength << " samples)\n";
    for (const auto& w : reference.windows)
    {
        std::snprintf (line, sizeof (line), "%.9g %.9g %.9g %.9g\n", w[0], w[1], w[2], w[3]);
        out << line;
    }
    out << "samples " << reference.samples.size() << " (left, right)\n";
    for (const auto& s : reference.samples)
    {
        std::snprintf (line, sizeof (line), "%.9g %.9g\n", s[0], s[1]);
        out << line;
    }
}

bool readReference (const std::string& name, Reference& reference)
{
    std::ifstream in (referencePath (name));
    if (! in.good())
        return false;

    std::string line, word;
    size_t count = 0;
    const auto readHeader = [&] (const char* expected)
    {
        while (std::getline (in, line))
            if (! line.empty() && line[0] != '#')
                break;
        std::istringstream header (line);
        return static_cast<bool> (header >> word >> count) && word == expected;
    };

    if (! readHeader ("windows"))
        return false;
    reference.windows.resize (count);
    for (auto& w : reference.windows)
        if (! (in >> w[0] >> w[1] >> w[2] >> w[3]))
            return false;
    std::getline (in, line);

    if (! readHeader ("samples"))
        return false;
    reference.samples.resize (count);
    for (auto& s : reference.samples)
        if (! (in >> s[0] >> s[1]))
            return false;
    return true;
}

template <size_t N>
void expectClose (const std::vector<std::array<double, N>>& actual,
                  const std::vector<std::array<double, N>>& expected,
                  const char* what,
                  const std::string& name)
{
    ASSERT_EQ (actual.size(), expected.size()) << name << ": number of " << what;
    int64_t mismatches = 0;
    std::string first;
    for (size_t i = 0; i < actual.size(); ++i)
        for (size_t k = 0; k < N; ++k)
            if (! (std::abs (actual[i][k] - expected[i][k]) <= tolerance) && mismatches++ == 0)
                first = std::to_string (i) + " column " + std::to_string (k) + ": " + std::to_string (actual[i][k]) + " instead of " + std::to_string (expected[i][k]);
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
        for (const auto& w : summary.windows)
            loudest = std::max ({ loudest, w[2], w[3] });
        EXPECT_GT (loudest, 0.05) << c.name << ": the bass line must be heard";
        if (printFresh)
        {
            writeReference (c.name, summary);
            std::printf ("[ golden   ] wrote %s\n", referencePath (c.name).c_str());
            continue;
        }

        Reference reference;
        ASSERT_TRUE (readReference (c.name, reference))
            << "no readable reference " << referencePath (c.name) << "; run this test with THUDMOR_PRINT_GOLDEN=1 to write it";
        expectClose (summary.windows, reference.windows, "10 ms windows", c.name);
        expectClose (summary.samples, reference.samples, "leading samples", c.name);
    }
}
