#include "ProcessorRenderSupport.h"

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
// writes them only where none exist yet (for a new patch).
//
// The output's soft clip is not joined to its straight part: it jumps from 0.95 to 0.9684, so
// a sample just under 0.95 in one render and just over in the other would differ by 0.018 however
// small the change upstream. Both renders are therefore compared through the inverse of that
// clip, which is exact (the clipped values, above 0.9684, never occur below the jump).

using namespace ThudmorTest;

namespace
{
constexpr int budgetLength = ReferenceRender::length;
constexpr double budgetDb = -80.0;
constexpr double largestSampleDifference = 1.0e-3;

std::string budgetPath (const std::string& name) { return std::string (THUDMOR_SOUND_BUDGET_DIR) + "/" + name + ".f32"; }

// Little-endian 32-bit floats, left and right interleaved.
bool readRender (const std::string& name, StereoRender& render)
{
    std::ifstream in (budgetPath (name), std::ios::binary);
    if (! in.good())
        return false;
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() != static_cast<size_t> (budgetLength) * 2 * sizeof (float))
        return false;
    render.left.resize (budgetLength);
    render.right.resize (budgetLength);
    for (size_t i = 0; i < static_cast<size_t> (budgetLength); ++i)
    {
        std::memcpy (&render.left[i], bytes.data() + 8 * i, 4);
        std::memcpy (&render.right[i], bytes.data() + 8 * i + 4, 4);
    }
    return true;
}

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

float beforeSoftClip (float y)
{
    const float magnitude = std::abs (y);
    if (! (magnitude > 0.96f))
        return y;
    // y = tanh (0.9 d) / tanh (0.9) for |d| > 0.95.
    return std::copysign (static_cast<float> (std::atanh (std::min (1.0, magnitude * std::tanh (0.9))) / 0.9), y);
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

        double referenceSquares = 0.0, differenceSquares = 0.0, largest = 0.0;
        int64_t worstIndex = -1;
        const auto compare = [&] (const std::vector<float>& actual, const std::vector<float>& expected)
        {
            ASSERT_EQ (actual.size(), expected.size());
            for (size_t i = 0; i < actual.size(); ++i)
            {
                const double d = static_cast<double> (beforeSoftClip (actual[i])) - beforeSoftClip (expected[i]);
                referenceSquares += static_cast<double> (expected[i]) * expected[i];
                differenceSquares += d * d;
                // NaN in the render must fail, so the comparison is written to be false for it.
                if (! (std::abs (d) <= largest))
                {
                    largest = std::isnan (d) ? HUGE_VAL : std::abs (d);
                    worstIndex = static_cast<int64_t> (i);
                }
            }
        };
        compare (render.left, reference.left);
        compare (render.right, reference.right);

        ASSERT_GT (referenceSquares, 0.0) << c.name << ": the reference must not be silent";
        const double differenceDb = differenceSquares > 0.0 ? 10.0 * std::log10 (differenceSquares / referenceSquares) : -HUGE_VAL;
        std::printf ("[ budget   ] %s: difference %.1f dB of the reference's RMS, largest sample difference %.2g\n", c.name, differenceDb, largest);
        EXPECT_LE (differenceDb, budgetDb) << c.name << ": the difference is " << differenceDb << " dB of the reference's RMS";
        EXPECT_LE (largest, largestSampleDifference) << c.name << ": sample " << worstIndex << " of a channel moved by " << largest;
    }
}
