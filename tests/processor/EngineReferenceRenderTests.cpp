/*
 * Runs four patches through two paths, each patch written once as processor parameters and once as
 * a ready engine record. For each pair it first compares the parameter records float by float,
 * then renders both and compares the left and right channels sample by sample. A mismatch in a
 * record does not stop the test, so the renders are still compared.
 */
#include "ProcessorRenderSupport.h"
#include "ReferenceRenders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <iterator>

// The engine tests check the golden and sound-budget files through the engine alone (the scalar
// build has no plug-in code); this proves that their render is the processor's, bit for bit.

using namespace ThudmorTest;

TEST (EngineReferenceRender, EngineAloneGivesTheProcessorsRenderBitForBit)
{
    const struct
    {
        const char* name;
        Patch processorPatch;
        BassEngineParameters enginePatch;
    } cases[] = {
        { "init", {}, EngineReference::initPatch() },
        { "full-voice", fullVoicePatch(), EngineReference::fullVoicePatch() },
        { "full-effects", fullEffectsPatch(), EngineReference::fullEffectsPatch() },
        { "resonant-warm", { { "filter_type", 0.0f }, { "filter_reso", 0.97f }, { "filter_cutoff", 400.0f }, { "filter_env_amount", 0.7f } }, EngineReference::resonantWarmPatch() },
    };
    // Both sides keep their own render constants; if one drifted, the renders would differ for
    // reasons unrelated to the engine, so the build stops instead.
    static_assert (EngineReference::rate == ThudmorTest::ReferenceRender::rate && EngineReference::blockSize == ThudmorTest::ReferenceRender::blockSize && EngineReference::length == ThudmorTest::ReferenceRender::length && EngineReference::seed == ThudmorTest::ReferenceRender::seed);

    for (const auto& c : cases)
    {
        {
            // The records first: a field that differs names itself, where a render only differs.
            ThudmorAudioProcessor fresh;
            applyPatch (fresh, c.processorPatch);
            const auto collected = fresh.collectEngineParameters();
            // The record is viewed as a plain float array, so its size must divide evenly or the
            // copies below would overrun the arrays.
            static_assert (sizeof (BassEngineParameters) % sizeof (float) == 0);
            float fromProcessor[sizeof (BassEngineParameters) / sizeof (float)], fromEngine[std::size (fromProcessor)];
            std::memcpy (fromProcessor, &collected, sizeof (collected));
            std::memcpy (fromEngine, &c.enginePatch, sizeof (c.enginePatch));
            // Index k counts floats from the start of the record: k = 3 is the one at byte 12.
            for (size_t k = 0; k < std::size (fromProcessor); ++k)
                EXPECT_EQ (fromProcessor[k], fromEngine[k]) << c.name << ": field " << k << " of BassEngineParameters, " << std::setprecision (9) << fromProcessor[k] << " in the processor";
        }
        const auto processor = renderReferenceBassLine (c.processorPatch);
        const auto engine = EngineReference::renderEngine (c.enginePatch);
        // Fatal, because firstDifferent takes its bound from the first vector only and would read
        // past a shorter second one.
        ASSERT_EQ (processor.left.size(), engine.left.size()) << c.name;
        ASSERT_EQ (processor.right.size(), engine.right.size()) << c.name;
        const auto firstDifferent = [] (const std::vector<float>& a, const std::vector<float>& b)
        {
            // Compares bytes, not values: 0.0f and -0.0f count as different, while NaNs with
            // identical bits match.
            for (size_t i = 0; i < a.size(); ++i)
                if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
                    return static_cast<int64_t> (i);
            return int64_t{ -1 };
        };
        EXPECT_EQ (firstDifferent (processor.left, engine.left), -1) << c.name << ": left";
        EXPECT_EQ (firstDifferent (processor.right, engine.right), -1) << c.name << ": right";
    }
}
