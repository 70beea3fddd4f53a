// The tail reported to hosts beyond the release: where the delay turns endless, where the cap
// holds, which amounts count as off, and the tempo the dub delay's repeats follow. (That the
// figures cover what a render rings is measured through the VST3 host, tests/hosts.)

#include "processor/PluginProcessor.h"
#include "processor/TailLength.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
ThudmorTail::Settings dub (float feedback, double bpm = 120.0)
{
    ThudmorTail::Settings s;
    s.envRelease = 0.5f;
    s.delayAmount = 100.0f;
    s.delayFeedback = feedback;
    s.bpm = bpm;
    return s;
}

TEST (TailLength, DelayAndReverbAddToTheReleaseUpToTheCap)
{
    using ThudmorTail::totalSeconds;
    auto hall = [] (float space, float amount)
    {
        ThudmorTail::Settings s;
        s.envRelease = 0.5f;
        s.reverbType = 2.0f;
        s.reverbSpace = space;
        s.reverbAmount = amount;
        return s;
    };

    // The loop gain 0.92 * fb^0.72 * 1.4 / tanh (1.4) reaches 1 at a feedback of 59.4 %.
    EXPECT_TRUE (std::isfinite (totalSeconds (dub (59.0f))));
    EXPECT_TRUE (std::isinf (totalSeconds (dub (59.5f))));
    EXPECT_TRUE (std::isinf (totalSeconds (dub (100.0f))));
    // Just under it the repeats take longer than the cap to fall 100 dB.
    EXPECT_EQ (totalSeconds (dub (59.0f)), ThudmorTail::maximumSeconds);

    // One echo without feedback: the eighth note at 120 bpm, then the chain settling.
    EXPECT_NEAR (totalSeconds (dub (0.0f)), 0.5 + 0.251 + 0.5, 1e-9);
    // Half the tempo, twice as long between repeats.
    EXPECT_NEAR (ThudmorTail::effectSeconds (dub (30.0f, 60.0)) - 0.5, 2.0 * (ThudmorTail::effectSeconds (dub (30.0f)) - 0.5), 0.1);

    // An amount the engine does not run counts as off, and the release alone is left.
    EXPECT_EQ (totalSeconds (hall (100.0f, 0.005f)), 0.5);
    EXPECT_GT (totalSeconds (hall (100.0f, 0.02f)), 60.0);
    EXPECT_GT (totalSeconds (hall (100.0f, 50.0f)), totalSeconds (hall (0.0f, 50.0f)));
}

TEST (TailLength, TheProcessorFollowsItsParametersAndTheLastTempo)
{
    ThudmorAudioProcessor processor;
    const double initTail = processor.getTailLengthSeconds();
    EXPECT_NEAR (initTail, 0.7823028, 1e-6);

    auto set = [&processor] (const char* id, float plain)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    };
    set ("delay_amount", 50.0f);
    set ("delay_feedback", 30.0f);
    const double at120 = processor.getTailLengthSeconds();
    EXPECT_GT (at120, initTail + 5.0);

    // Without a play head a block runs at 120 bpm, so nothing changes.
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.getTailLengthSeconds(), at120);

    set ("delay_feedback", 80.0f);
    EXPECT_TRUE (std::isinf (processor.getTailLengthSeconds()));
    set ("delay_amount", 0.0f);
    EXPECT_EQ (processor.getTailLengthSeconds(), initTail);
}
} // namespace
