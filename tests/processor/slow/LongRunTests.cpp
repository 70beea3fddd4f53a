/*
 * Checks that an instance which has played a bass line for ten minutes still sounds and costs the
 * same as a fresh one. A probe measures pitch and note onset before and after the run. In between,
 * one loop renders block by block and gathers peak, sum of squares and non-finite samples. For the
 * last minute a second instance with the same seed, patch and probe history runs in step with the
 * first, and the CPU time of both is summed per second of audio.
 */
#include "ProcessorRenderSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

// Ten minutes of audio through the heaviest patch, as a long session in a host would run it.

using namespace ThudmorTest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int minutes = 10;

// CPU time of the calling thread rather than wall-clock time, so spells in which the scheduler
// runs something else are not charged to the block being timed. Work done on other threads would
// not show up here.
double threadSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

// Sorts its own copy, so the caller's per-second order survives. For the 60 entries used here it
// returns index 30, the upper of the two middle values, and a few disturbed seconds hardly move
// it. The list must not be empty.
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

struct ProbeResult
{
    double frequencyHz = 0.0;
    int64_t onsetSamples = -1; // from the note-on to the first audible sample
};

// Silences everything with all-sound-off, plays a held A3 on a bare sine, and measures its
// pitch and how long after the note-on it is heard; then puts the patch back.
ProbeResult probeTuningAndTiming (ThudmorAudioProcessor& processor)
{
    // Normalised values in the order of getParameters(), which is also the order in which they are
    // put back below.
    std::vector<float> patchValues;
    for (auto* parameter : processor.getParameters())
        patchValues.push_back (parameter->getValue());

    applyPatch (processor, plainSinePatch());
    const int settle = static_cast<int> (0.5 * rate);
    // 24000 + 37 = 24037 is sample 485 of the block that starts at 23552, so the measured onset
    // also depends on the event's offset within its block.
    const int noteOnAt = settle + 37; // deliberately inside a block
    const int length = noteOnAt + static_cast<int> (0.6 * rate);
    const auto render = renderProcessor (processor, blockSize, length, [noteOnAt] (int64_t start, int n, juce::MidiBuffer& midi)
                                         {
                                             if (start == 0)
                                                 midi.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 0);
                                             if (noteOnAt >= start && noteOnAt < start + n)
                                                 midi.addEvent (juce::MidiMessage::noteOn (1, 57, static_cast<juce::uint8> (100)), static_cast<int> (noteOnAt - start)); });
    ProbeResult result;
    const auto onset = firstSampleAbove (render.left, 1.0e-3f, static_cast<size_t> (noteOnAt));
    // The search begins at the note-on, so anything left over from before is ignored and the
    // result is a delay; -1 stays the mark for a note that never rose above 0.001.
    result.onsetSamples = onset < 0 ? -1 : onset - noteOnAt;
    // Leaves out the first 0.2 s of the note, where the attack could disturb the reading. The 0.35
    // s measured after that end 0.55 s after the note-on, inside the 0.6 s that were rendered.
    const auto from = static_cast<size_t> (noteOnAt + static_cast<int> (0.2 * rate));
    result.frequencyHz = measureFrequencyHz (render.left.data() + from, static_cast<int> (0.35 * rate), rate);

    // The probe note never got a note-off. One more block with all-sound-off ends it before the
    // old patch returns, otherwise it would be held on into whatever is played next.
    juce::MidiBuffer release;
    release.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 0);
    juce::AudioBuffer<float> buffer (2, blockSize);
    processor.processBlock (buffer, release);

    const auto parameters = processor.getParameters();
    for (size_t i = 0; i < patchValues.size(); ++i)
        parameters[static_cast<int> (i)]->setValueNotifyingHost (patchValues[i]);
    return result;
}
} // namespace

// Machine load changes over ten minutes, so the last minute is timed block by block against
// the first minute of a twin instance started at minute nine: both see the same conditions,
// and only a cost that grows with the instance's age (denormals, growing work) shows.
TEST (LongRun, TenMinutesOfTheFullEffectsPatchStayFiniteInTuneOnTimeAndAsFast)
{
    const auto makeInstance = []
    {
        auto processor = std::make_unique<ThudmorAudioProcessor>();
        processor->setFixedSeed (0x10A6u);
        applyPatch (*processor, fullEffectsPatch());
        processor->prepareToPlay (rate, blockSize);
        return processor;
    };
    auto processor = makeInstance();
    const auto before = probeTuningAndTiming (*processor);

    const BassLineMidi line (rate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto secondLength = static_cast<int64_t> (rate);
    // 10 * 60 * 48000 = 28,800,000 samples are exactly 56,250 blocks, and the last minute starts
    // at 25,920,000, exactly block 50,625. So the loop renders just the number of samples that the
    // RMS divides by, and the twin's own time starts at 0.
    const int64_t totalSamples = minutes * 60 * secondLength;
    const int64_t lastMinuteStart = totalSamples - 60 * secondLength;

    std::unique_ptr<ThudmorAudioProcessor> twin;
    juce::AudioBuffer<float> twinBuffer (2, blockSize);
    juce::MidiBuffer twinMidi;
    std::vector<double> twinFirstMinute (60, 0.0), lastMinute (60, 0.0);

    int64_t nonFinite = 0, firstNonFinite = -1;
    float peak = 0.0f;
    int64_t peakAt = 0;
    double heardSumOfSquares = 0.0;

    for (int64_t start = 0; start < totalSamples; start += blockSize)
    {
        midi.clear();
        line.addBlockEvents (start, blockSize, midi);

        if (start < lastMinuteStart)
        {
            processor->processBlock (buffer, midi);
        }
        else
        {
            if (twin == nullptr)
            {
                twin = makeInstance();
                // The first instance went through the same probe before its bass line. Creation
                // and probe both lie outside the timed calls, so they do not count towards the
                // twin's first second.
                probeTuningAndTiming (*twin);
            }
            const auto twinStart = start - lastMinuteStart;
            // A second holds 93.75 blocks, so a block that straddles a boundary is booked on the
            // second it starts in. That gives 93 or 94 blocks per entry, the same for both
            // instances.
            const auto second = static_cast<size_t> (twinStart / secondLength);
            twinMidi.clear();
            line.addBlockEvents (twinStart, blockSize, twinMidi);

            // Alternate which instance goes first so neither always finds the other's data in cache.
            const auto timeOld = [&]
            {
                const double cpuBefore = threadSeconds();
                processor->processBlock (buffer, midi);
                lastMinute[second] += threadSeconds() - cpuBefore;
            };
            const auto timeTwin = [&]
            {
                const double cpuBefore = threadSeconds();
                twin->processBlock (twinBuffer, twinMidi);
                twinFirstMinute[second] += threadSeconds() - cpuBefore;
            };
            if ((start / blockSize) % 2 == 0)
            {
                timeOld();
                timeTwin();
            }
            else
            {
                timeTwin();
                timeOld();
            }
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            const float* samples = buffer.getReadPointer (channel);
            for (int i = 0; i < blockSize; ++i)
            {
                // Bad samples are counted but kept out of the sum and the peak, because a single
                // NaN would turn the whole RMS into NaN and hide the other figures.
                if (! std::isfinite (samples[i]))
                {
                    if (nonFinite++ == 0)
                        firstNonFinite = start + i;
                    continue;
                }
                heardSumOfSquares += static_cast<double> (samples[i]) * samples[i];
                if (std::abs (samples[i]) > peak)
                {
                    peak = std::abs (samples[i]);
                    peakAt = start + i;
                }
            }
        }
    }

    const auto after = probeTuningAndTiming (*processor);

    // Each entry is the CPU time for about one second of audio, so a median of 0.02 is printed as
    // 2 %. A ratio of 1.2, the upper limit below, means the old instance needs a fifth more than
    // the twin.
    const double cpuRatio = median (lastMinute) / median (twinFirstMinute);
    const double rms = std::sqrt (heardSumOfSquares / (2.0 * static_cast<double> (totalSamples)));

    std::printf ("[ long run ] %d min at %g Hz: peak %.4f at %.3f s, RMS %.4f, CPU per second of audio %.3f %% (first minute, "
                 "twin instance) and %.3f %% (last), ratio %.3f\n",
                 minutes,
                 rate,
                 static_cast<double> (peak),
                 static_cast<double> (peakAt) / rate,
                 rms,
                 100.0 * median (twinFirstMinute),
                 100.0 * median (lastMinute),
                 cpuRatio);
    std::printf ("[ long run ] A3 before %.4f Hz, onset %lld samples; after %.4f Hz, onset %lld samples\n",
                 before.frequencyHz,
                 static_cast<long long> (before.onsetSamples),
                 after.frequencyHz,
                 static_cast<long long> (after.onsetSamples));

    EXPECT_EQ (nonFinite, 0) << "first non-finite sample at " << firstNonFinite;
    EXPECT_LE (peak, 1.2f) << "at sample " << peakAt;
    EXPECT_GT (rms, 0.01) << "the bass line must be heard";
    EXPECT_NEAR (cpuRatio, 1.0, 0.2) << "CPU of the last minute against the first (denormals or growing work)";

    // One cent at 220 Hz is about 0.127 Hz, so both probes must land between roughly 219.87 and
    // 220.13 Hz. The drift limit of 0.05 cents is far tighter, about 0.006 Hz.
    EXPECT_NEAR (centsBetween (before.frequencyHz, 220.0), 0.0, 1.0) << "A3 at the start measured " << before.frequencyHz << " Hz";
    EXPECT_NEAR (centsBetween (after.frequencyHz, 220.0), 0.0, 1.0) << "A3 after ten minutes measured " << after.frequencyHz << " Hz";
    EXPECT_NEAR (centsBetween (after.frequencyHz, before.frequencyHz), 0.0, 0.05) << "pitch drifted over the run";
    // Without this the next check would pass when neither probe heard its note, since -1 equals
    // -1.
    ASSERT_GE (before.onsetSamples, 0) << "the probe note must be heard";
    EXPECT_EQ (after.onsetSamples, before.onsetSamples) << "a note must start as late after its note-on as at the start";
}
