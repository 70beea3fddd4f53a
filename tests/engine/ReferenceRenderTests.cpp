/*
 * Renders fixed patches through a fresh engine and compares the results with stored files in two
 * ways. The first test reduces a render to window levels and leading samples, each held to an
 * absolute tolerance; the second compares whole renders by their overall error and their largest
 * single error. A missing or malformed file fails an assertion, which ends that test before its
 * later patches run.
 */
#include "ReferenceRenders.h"

#include <gtest/gtest.h>

#include <cstdio>

// The golden and sound-budget checks of the processor tests, through the engine alone against the
// same files: the build with the scalar lane types (THUDMOR_SCALAR) has no plug-in code and
// must still give these sounds. The references are never rewritten from here.

using namespace EngineReference;

namespace
{
struct Case
{
    // Also the base name of the reference file, so renaming a case changes which file is read.
    const char* name;
    BassEngineParameters patch;
};

std::string goldenPath (const char* name) { return std::string (THUDMOR_GOLDEN_DIR) + "/" + name + ".txt"; }
std::string budgetPath (const char* name) { return std::string (THUDMOR_SOUND_BUDGET_DIR) + "/" + name + ".f32"; }
} // namespace

TEST (EngineReferenceRender, InitFullVoiceAndFullEffectsPatchesSoundAsRecorded)
{
    const Case cases[] = {
        { "init", EngineReference::initPatch() },
        { "full-voice", EngineReference::fullVoicePatch() },
        { "full-effects", EngineReference::fullEffectsPatch() },
    };
    for (const auto& c : cases)
    {
        const auto render = renderEngine (c.patch);
        const auto summary = summarise (render.left, render.right);
        Summary reference;
        ASSERT_TRUE (readSummary (goldenPath (c.name), reference)) << "no readable reference " << goldenPath (c.name);
        int64_t mismatches = 0;
        // A result starting "3 column 2" means the left peak of samples 1440 to 1919.
        const auto windows = firstDifference (summary.windows, reference.windows, mismatches);
        EXPECT_EQ (mismatches, 0) << c.name << ": 10 ms windows differ from the reference; first at " << windows;
        // The count restarts at zero in this call, so the window check has to come first.
        const auto samples = firstDifference (summary.samples, reference.samples, mismatches);
        EXPECT_EQ (mismatches, 0) << c.name << ": leading samples differ from the reference; first at " << samples;
    }
}

TEST (EngineReferenceRender, RendersStayWithinTheSoundBudgetOfTheExactMathsReference)
{
    const Case cases[] = {
        { "init", EngineReference::initPatch() },
        { "full-voice", EngineReference::fullVoicePatch() },
        { "full-effects", EngineReference::fullEffectsPatch() },
        { "resonant-warm", resonantWarmPatch() },
    };
    for (const auto& c : cases)
    {
        const auto render = renderEngine (c.patch);
        Stereo reference;
        ASSERT_TRUE (readBudgetRender (budgetPath (c.name), reference.left, reference.right)) << "no readable reference " << budgetPath (c.name);
        BudgetDifference difference;
        difference.add (render.left, reference.left);
        difference.add (render.right, reference.right);
        // Two silent renders would give minus infinity dB and pass the budget below.
        ASSERT_GT (difference.referenceSquares, 0.0) << c.name << ": the reference must not be silent";
        std::printf ("[ budget   ] %s: difference %.1f dB of the reference's RMS, largest sample difference %.2g\n", c.name, difference.differenceDb(), difference.largest);
        EXPECT_LE (difference.differenceDb(), budgetDb) << c.name;
        // A NaN in the render also yields minus infinity dB above; only this check, where it
        // counts as infinitely large, fails it.
        EXPECT_LE (difference.largest, largestSampleDifference) << c.name << ": sample " << difference.worstIndex << " of a channel moved";
    }
}
