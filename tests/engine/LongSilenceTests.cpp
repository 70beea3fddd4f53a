// Long silences after a note: once the tails have faded the output is exact zeros.

#include "EngineTestRig.h"
#include "dsp/FlushDenormals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using namespace EngineTest;

// The processor flushes denormals while it renders; without flushing the DC blocker's state
// sticks at the smallest denormal instead of reaching zero.
using ThudmorDsp::FlushDenormals;

bool isPositiveZero (float x)
{
    unsigned int bits = 0;
    std::memcpy (&bits, &x, sizeof (x));
    return bits == 0u;
}

size_t firstNotPositiveZero (const std::vector<float>& v, size_t from)
{
    for (size_t i = from; i < v.size(); ++i)
        if (! isPositiveZero (v[i]))
            return i;
    return v.size();
}

struct SilenceCase
{
    const char* name;
    BassEngineParameters patch;
};

std::vector<SilenceCase> silenceCases()
{
    auto delayed = plainPatch();
    delayed.delayAmount = 100.0f;
    auto coloured = plainPatch();
    coloured.filterWet = 1.0f;
    coloured.saturationAmount = 0.8f;
    coloured.subOctave = -1.0f;
    return { { "plain", plainPatch() }, { "delay", delayed }, { "filter, saturation and sub", coloured } };
}

TEST (LongSilence, SettlesToExactZerosAfterANote)
{
    const FlushDenormals flush;
    for (const auto& c : silenceCases())
        for (const int blockSize : { 256, 77 })
        {
            SCOPED_TRACE (std::string (c.name) + ", block " + std::to_string (blockSize));
            Rig rig (c.patch, 48000.0);
            rig.render (24000, { noteOn (0, 36), noteOff (12000, 36) }, blockSize);
            const auto silence = rig.render (30 * 48000, {}, blockSize);
            const size_t lastSecond = silence.left.size() - 48000;
            for (const auto* channel : { &silence.left, &silence.right, &silence.dryLeft, &silence.dryRight })
                EXPECT_EQ (firstNotPositiveZero (*channel, lastSecond), channel->size()) << "the last second of 30 s silence holds a sample that is not +0";
            EXPECT_EQ (rig.lastSums.left, 0.0f);
            EXPECT_EQ (rig.lastSums.right, 0.0f);
        }
}

} // namespace
