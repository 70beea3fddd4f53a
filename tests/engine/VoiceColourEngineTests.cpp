#include "EngineTestRig.h"
#include "ToneMeasure.h"
#include "voice/SallenKeyFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace EngineTest;

namespace
{
// A saw straight into the filter (no drive, unity master), sustain 1, nothing after the filter.
BassEngineParameters filterPatch (float filterType)
{
    auto p = plainPatch();
    p.filterWet = 1.0f;
    p.oscLevel = 0.0f;
    p.masterVolume = 1.0f;
    p.filterCutoff = 700.0f;
    p.filterReso = 0.4f;
    p.filterEnvAmount = 0.0f;
    p.filterType = filterType;
    return p;
}

// Runs a fresh filter of the given kind over in[from, to).
template <typename Filter>
std::vector<float> freshFilter (const std::vector<float>& in, size_t from, size_t to, float cutoff, float resonance)
{
    Filter f;
    f.prepare (44100.0);
    f.setResonance (resonance);
    std::vector<float> out;
    for (size_t i = from; i < to; ++i)
    {
        f.setCutoff (cutoff);
        out.push_back (f.processSample (in[i]));
    }
    return out;
}

void expectMatches (const std::vector<float>& engine, size_t from, const std::vector<float>& expected, const char* what)
{
    double worst = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::fmax (worst, std::abs (engine[from + i] - expected[i]));
    EXPECT_LT (worst, 1e-4) << what;
}
} // namespace

TEST (VoiceColour, SwitchingFilterTypeMidNoteRestartsTheNewFilterCleared)
{
    // EDGE, WARM, EDGE again, WARM again, switching on block boundaries while the note holds.
    constexpr int block = 256;
    const int64_t switches[] = { 0, 30 * block, 50 * block, 70 * block, 90 * block };
    const float types[] = { 1.0f, 0.0f, 1.0f, 0.0f };

    // The filter input, read through the bypass: same note, same oscillator, wet 0.
    Rig bypass (filterPatch (1.0f));
    bypass.parameters.filterWet = 0.0f;
    const auto input = bypass.render (switches[4], { noteOn (0, 33) }).dryLeft;

    Rig rig (filterPatch (1.0f));
    for (int stretch = 0; stretch < 4; ++stretch)
    {
        rig.parameters.filterType = types[stretch];
        const auto out = rig.render (switches[stretch + 1] - switches[stretch], stretch == 0 ? std::vector<TimedEvent>{ noteOn (0, 33) } : std::vector<TimedEvent>{}).dryLeft;
        EXPECT_EQ (rig.engine.getAppliedFilterType(), static_cast<int> (types[stretch]));
        if (stretch < 2)
            continue; // each filter has run before: now it must not resume from that old state

        const auto from = static_cast<size_t> (switches[stretch]), to = static_cast<size_t> (switches[stretch + 1]);
        const auto expected = types[stretch] > 0.5f ? freshFilter<ThudmorDsp::EdgeBiquadFilter> (input, from, to, 700.0f, 0.4f)
                                                    : freshFilter<ThudmorDsp::WarmLadderFilter> (input, from, to, 700.0f, 0.4f);
        expectMatches (out, 0, expected, types[stretch] > 0.5f ? "EDGE from a cleared state" : "WARM from a cleared state");
    }
}

TEST (VoiceColour, FullWidthAddsTheUnisonSideEighteenCentsWideOnlyToTheSide)
{
    const double fs = 44100.0;
    struct Case
    {
        float width, outerCents;
        double outerLevel; // per outer oscillator, at the side output
    };
    const Case cases[] = {
        { 1.0f, 18.0f, 0.32 * 0.67 },
        { 0.75f, 10.5f, 0.32 * (0.65 * 0.25 + 0.35 * 0.5) * 0.67 },
    };
    for (const auto& c : cases)
    {
        auto p = plainPatch();
        p.oscWaveform = 0.0f; // sine: one line per oscillator
        p.masterVolume = 1.0f;
        p.oscLevel = 0.0f;
        p.width = c.width;
        Rig rig (p);
        const auto out = rig.render (static_cast<int64_t> (fs * 2.5), { noteOn (0, 81) });
        std::vector<float> side (out.left.size()), mid (out.left.size());
        for (size_t i = 0; i < side.size(); ++i)
        {
            side[i] = 0.5f * (out.dryLeft[i] - out.dryRight[i]);
            mid[i] = 0.5f * (out.dryLeft[i] + out.dryRight[i]);
        }

        const size_t from = static_cast<size_t> (fs * 0.5);
        const double f = noteHz (81);
        const auto at = [&] (const std::vector<float>& x, double cents)
        { return ToneMeasure::amplitudeAt (x, f * std::exp2 (cents / 1200.0), fs, from); };
        for (double sign : { -1.0, 1.0 })
        {
            EXPECT_NEAR (at (side, sign * c.outerCents), c.outerLevel, 0.05 * c.outerLevel) << "outer, width " << c.width << " sign " << sign;
            EXPECT_NEAR (at (side, sign * c.outerCents / 2.0), c.outerLevel * 0.33 / 0.67, 0.05 * c.outerLevel) << "inner, width " << c.width;
            EXPECT_LT (at (mid, sign * c.outerCents), 0.002) << "the unison side cancels in mono, width " << c.width;
        }
    }
}

TEST (VoiceColour, EveryStageStartsEachNoteFromItsInitialState)
{
    // Two identical notes from silence must sound identical when every stage is cleared at the
    // note start; Knarz is left out because its random sequence runs on by design.
    auto p = plainPatch();
    p.filterWet = 1.0f;
    p.filterType = 1.0f;
    p.filterReso = 0.45f;
    p.filterEnvAmount = 0.5f;
    p.saturationAmount = 0.5f;
    p.saturationSnarl = 0.5f;
    p.width = 1.0f;
    p.dangerWidth = 1.0f;
    p.playgroundSpeak = 100.0f;
    p.playgroundShudder = 100.0f;
    p.envSustain = 0.6f;
    p.envRelease = 0.05f;
    Rig rig (p);
    const int64_t gap = 44100;
    const auto out = rig.render (2 * gap, { noteOn (0, 40), noteOff (20000, 40), noteOn (gap, 40), noteOff (gap + 20000, 40) });
    const float loudness = peak (out.dryLeft, 0, static_cast<size_t> (gap));
    ASSERT_GT (loudness, 0.05f);
    ASSERT_TRUE (allZero (out.dryLeft, static_cast<size_t> (gap - 1000), static_cast<size_t> (gap))) << "first note finished";
    for (size_t i = 0; i < static_cast<size_t> (gap); ++i)
    {
        ASSERT_EQ (out.dryLeft[i], out.dryLeft[i + static_cast<size_t> (gap)]) << "sample " << i;
        ASSERT_EQ (out.dryRight[i], out.dryRight[i + static_cast<size_t> (gap)]) << "sample " << i;
    }

    // With Knarz on, the second note growls differently but still starts from a cleared ring
    // and filters, so it stays as loud.
    rig.parameters.playgroundKnarz = 100.0f;
    const auto growl = rig.render (2 * gap, { noteOn (rig.position, 40), noteOff (rig.position + 20000, 40), noteOn (rig.position + gap, 40), noteOff (rig.position + gap + 20000, 40) });
    EXPECT_NE (std::vector<float> (growl.dryLeft.begin(), growl.dryLeft.begin() + gap), std::vector<float> (growl.dryLeft.begin() + gap, growl.dryLeft.end()));
    EXPECT_NEAR (ToneMeasure::rms (growl.dryLeft, 0, static_cast<size_t> (gap)), ToneMeasure::rms (growl.dryLeft, static_cast<size_t> (gap)), 0.2 * ToneMeasure::rms (growl.dryLeft, 0, static_cast<size_t> (gap)));
}

TEST (VoiceColour, PlaygroundStagesBelowTheThresholdLeaveTheVoiceBitIdentical)
{
    auto base = plainPatch();
    base.width = 0.7f;
    base.dangerWidth = 0.5f;
    Rig reference (base);
    const auto expected = reference.render (8000, { noteOn (0, 45) });

    float BassEngineParameters::*const stages[] = { &BassEngineParameters::playgroundSpeak, &BassEngineParameters::playgroundKnarz, &BassEngineParameters::playgroundShudder };
    for (auto stage : stages)
    {
        auto p = base;
        p.*stage = 0.005f; // x 0.01 is at the threshold
        Rig rig (p);
        const auto out = rig.render (8000, { noteOn (0, 45) });
        EXPECT_EQ (out.left, expected.left);
        EXPECT_EQ (out.right, expected.right);

        p.*stage = 50.0f;
        Rig on (p);
        EXPECT_NE (on.render (8000, { noteOn (0, 45) }).left, expected.left) << "the stage runs above the threshold";
    }
}
