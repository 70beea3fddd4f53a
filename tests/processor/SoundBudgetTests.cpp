#include "ProcessorRenderSupport.h"
#include "ReferenceRenders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

// How far the sound may move when a cheaper approximation replaces an exact function: against
// whole renders of the exact-maths engine kept in tests/data/sound-budget, the difference must
// stay 80 dB under the reference's RMS and no sample may move by more than 1e-3. The references
// are the anchor and are never rewritten to follow the engine; THUDMOR_WRITE_SOUND_BUDGET=1
// writes them only where none exist yet (for a new patch). Renders are compared through the
// inverse of the output's soft clip (EngineReference::beforeSoftClip says why); the engine tests
// run the same check through the engine alone.

using namespace ThudmorTest;

namespace
{
std::string budgetPath (const std::string& name) { return std::string (THUDMOR_SOUND_BUDGET_DIR) + "/" + name + ".f32"; }

bool readRender (const std::string& name, StereoRender& render) { return EngineReference::readBudgetRender (budgetPath (name), render.left, render.right); }

// Little-endian 32-bit floats, left and right interleaved.
void writeRender (const std::string& name, const StereoRender& render)
{
    std::ofstream out (budgetPath (name), std::ios::binary);
    ASSERT_TRUE (out.good()) << "cannot write " << budgetPath (name);
    for (size_t i = 0; i < render.left.size(); ++i)
    {
        out.write (reinterpret_cast<const char*> (&render.left[i]), 4);
        out.write (reinterpret_cast<const char*> (&render.right[i]), 4);
    }
}

// The WARM ladder close to self-oscillation with a low cutoff and a strong envelope sweep: its
// feedback loop is where small errors in the stage saturation would grow.
Patch resonantWarmPatch()
{
    return { { "filter_type", 0.0f }, { "filter_reso", 0.97f }, { "filter_cutoff", 400.0f }, { "filter_env_amount", 0.7f } };
}
} // namespace

TEST (SoundBudget, RendersStayWithinEightyDecibelsOfTheExactMathsReference)
{
    const bool writeMissing = environmentSwitchIsOn ("THUDMOR_WRITE_SOUND_BUDGET");

    const struct
    {
        const char* name;
        Patch patch;
    } cases[] = {
        { "init", {} },
        { "full-voice", fullVoicePatch() },
        { "full-effects", fullEffectsPatch() },
        { "resonant-warm", resonantWarmPatch() },
    };

    for (const auto& c : cases)
    {
        const auto render = renderReferenceBassLine (c.patch);
        StereoRender reference;
        if (! readRender (c.name, reference))
        {
            ASSERT_TRUE (writeMissing) << "no readable reference " << budgetPath (c.name)
                                       << "; THUDMOR_WRITE_SOUND_BUDGET=1 writes a missing one from the engine as it is";
            writeRender (c.name, render);
            std::printf ("[ budget   ] wrote %s\n", budgetPath (c.name).c_str());
            continue;
        }

        ASSERT_EQ (render.left.size(), reference.left.size());
        ASSERT_EQ (render.right.size(), reference.right.size());
        EngineReference::BudgetDifference difference;
        difference.add (render.left, reference.left);
        difference.add (render.right, reference.right);

        ASSERT_GT (difference.referenceSquares, 0.0) << c.name << ": the reference must not be silent";
        const double differenceDb = difference.differenceDb();
        std::printf ("[ budget   ] %s: difference %.1f dB of the reference's RMS, largest sample difference %.2g\n", c.name, differenceDb, difference.largest);
        EXPECT_LE (differenceDb, EngineReference::budgetDb) << c.name << ": the difference is " << differenceDb << " dB of the reference's RMS";
        EXPECT_LE (difference.largest, EngineReference::largestSampleDifference) << c.name << ": sample " << difference.worstIndex << " of a channel moved by " << difference.largest;
    }
}
