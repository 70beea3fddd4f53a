/*
 * Runs the delay and reverb classes without the engine and checks what must hold across their
 * life: bounded output at extreme settings, delay lines long enough for the longest times, and
 * correct state after prepare, reset or a change of rate. Small adapters give the six classes one
 * calling form, so most tests simply loop over them. Each test feeds noise or an impulse,
 * processes the buffer in place block by block, and compares the result with a reference instance,
 * a limit or an expected time. Input noise uses fixed seeds, which makes exact comparison between
 * two instances possible.
 */
#include "TimeEffectsTestSupport.h"
#include "effects/DiffusionDelay.h"
#include "effects/DubDelay.h"
#include "effects/HallReverb.h"
#include "effects/PlateReverb.h"
#include "effects/RoomDelay.h"
#include "effects/SlapDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace ThudmorDsp;
using namespace TimeEffectsTest;

namespace
{
// The raw controls a design reads: amount, then tempo and feedback for the delays or space and
// damp for the reverbs.
struct Controls
{
    // The values are passed on as they are, so limiting or replacing bad ones is left to the
    // effect.
    float amount, first, second;
    // Among the six designs only DUB is given the tempo in BPM.
    double bpm = 120.0;
};

// One delay or reverb behind a common face, so each check runs over all six designs.
struct Design
{
    // The functions share ownership of one effect, so copying a Design gives a second handle to
    // the same state, not a second effect. Independent instances come from separate calls to
    // allDesigns.
    std::string name;
    std::function<void (double)> prepare;
    std::function<void()> reset;
    std::function<double()> sampleRate;
    // The double is the engine's sample rate, which the delay adapters ignore; the last two
    // arguments are note start offsets and their count, which the reverb adapters ignore.
    std::function<void (float*, float*, int, double, const Controls&, const int*, int)> process;
};

template <typename Delay>
Design delayDesign (const std::string& name)
{
    auto d = std::make_shared<Delay>();
    Design design{ name,
                   [d] (double fs)
                   { d->prepare (fs); },
                   [d]
                   { d->reset(); },
                   [d]
                   { return d->getSampleRate(); },
                   {} };
    design.process = [d] (float* l, float* r, int n, double, const Controls& c, const int* offsets, int count)
    {
        // The process signatures differ, so the choice must be made at compile time: a plain if
        // would have to compile each call for each delay type. DUB takes BPM and note starts, DIFF
        // takes note starts alone, and SLAP takes neither.
        if constexpr (std::is_same_v<Delay, DubDelay>)
            d->process (l, r, n, c.amount, c.first, c.second, c.bpm, offsets, count);
        else if constexpr (std::is_same_v<Delay, DiffusionDelay>)
            d->process (l, r, n, c.amount, c.first, c.second, offsets, count);
        else
            d->process (l, r, n, c.amount, c.first, c.second);
    };
    return design;
}

// Takes a finished instance because the room needs its seed at construction, while the delays can
// be default-constructed.
template <typename Reverb>
Design reverbDesign (const std::string& name, std::shared_ptr<Reverb> d)
{
    return { name,
             [d] (double fs)
             { d->prepare (fs); },
             [d]
             { d->reset(); },
             [d]
             { return d->getSampleRate(); },
             [d] (float* l, float* r, int n, double engineRate, const Controls& c, const int*, int)
             { d->process (l, r, n, engineRate, c.amount, c.first, c.second); } };
}

// Fresh instances of every design (the room with a fixed seed).
std::vector<Design> allDesigns()
{
    // The order matters to the reset test, which pairs its settings with these entries by index.
    // The fixed room seed gives two calls the same reflections.
    return { delayDesign<DubDelay> ("DUB"),
             delayDesign<SlapDelay> ("SLAP"),
             delayDesign<DiffusionDelay> ("DIFF"),
             reverbDesign ("PLATE", std::make_shared<PlateReverb>()),
             reverbDesign ("ROOM", std::make_shared<RoomDelay> (0x600Du)),
             reverbDesign ("HALL", std::make_shared<HallReverb>()) };
}

// Processes the buffer in blocks with a note start at the beginning, inside and at the end of
// every block.
void run (Design& design, StereoBuffer& buffer, double engineRate, const Controls& controls, int blockSize)
{
    render (
        buffer,
        [&] (float* l, float* r, int n, int)
        {
            // For a block of 512 the starts are 0, 170 and 511. Blocks of one or two samples pass
            // only the first, since n / 3 would repeat offset 0.
            const int starts[] = { 0, n / 3, n - 1 };
            design.process (l, r, n, engineRate, controls, starts, n > 2 ? 3 : 1);
        },
        blockSize);
}

StereoBuffer loudThenSilent (double fs, double loudSeconds, double totalSeconds)
{
    StereoBuffer buffer (static_cast<size_t> (totalSeconds * fs));
    // The loud part must not be longer than the whole, because the copies below do not check the
    // buffer's end. Different noise seeds keep left and right unlike each other.
    const auto n = static_cast<size_t> (loudSeconds * fs);
    const auto l = noise (n, 21u), r = noise (n, 22u);
    std::copy (l.begin(), l.end(), buffer.left.begin());
    std::copy (r.begin(), r.end(), buffer.right.begin());
    return buffer;
}
} // namespace

TEST (TimeEffects, ExtremeSettingsStayInsideTheLinesAtEveryRate)
{
    // The rows cover the low end, the high end, values below and above the range, and NaN. The
    // tempo goes from 0 to 500 BPM and is also tried as NaN.
    const Controls extremes[] = {
        { 100.0f, 0.0f, 0.0f, 10.0 },
        { 100.0f, 100.0f, 100.0f, 500.0 },
        { 100.0f, -50.0f, -50.0f, 0.0 },
        { 250.0f, 1000.0f, 1000.0f, std::nan ("") },
        { 100.0f, std::nanf (""), std::nanf (""), 120.0 },
    };
    for (const double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& controls : extremes)
            for (auto& design : allDesigns())
            {
                design.prepare (fs);
                auto buffer = loudThenSilent (fs, 0.3, 0.5);
                // The odd block size of 257 keeps block edges from lining up with power-of-two
                // lengths.
                run (design, buffer, fs, controls, 257);
                const std::string what = design.name + " at " + std::to_string (fs) + " Hz, controls " + std::to_string (controls.first);
                // Finiteness is asserted before the peaks are compared because std::max can pass
                // over a NaN in its second argument.
                ASSERT_TRUE (allFinite (buffer.left) && allFinite (buffer.right)) << what;
                // The bound is far above a normal level: it is meant to catch feedback that grows
                // without end, not to judge loudness.
                EXPECT_LT (std::max (peakAbs (buffer.left), peakAbs (buffer.right)), 20.0f) << what;
            }
}

TEST (TimeEffects, LongestDelayTimesFitTheirLinesAtEveryRate)
{
    for (const double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // Measures an echo by sending one impulse, subtracting the dry input and finding the
        // largest remaining sample. The process argument hides the different signatures of the
        // delays.
        const auto echoSeconds = [fs] (auto& delay, auto process, double expected)
        {
            delay.prepare (fs);
            // The impulse waits 50 ms so that a delay time still moving from its starting value
            // has time to settle.
            const auto settle = static_cast<size_t> (0.05 * fs);
            StereoBuffer buffer (settle + static_cast<size_t> ((expected + 0.1) * fs));
            buffer.left[settle] = 1.0f;
            // Processing overwrites the buffer, so the input must be copied first.
            const auto dry = buffer.left;
            render (buffer, [&] (float* l, float* r, int n, int)
                    { process (delay, l, r, n); });
            const auto wet = difference (buffer.left, dry);
            // The search starts 10 ms after the impulse to keep a remainder of the direct sound
            // from being taken for the echo.
            return static_cast<double> (indexOfPeak (wet, settle + static_cast<size_t> (0.01 * fs), wet.size()) - settle) / fs;
        };
        DubDelay dub;
        // A quarter note at 20 BPM lasts 60 / 20 = 3 s. The tolerance of 0.5 ms is 24 samples at
        // 48 kHz.
        EXPECT_NEAR (echoSeconds (
                         dub, [] (DubDelay& d, float* l, float* r, int n)
                         { d.process (l, r, n, 100.0f, 0.0f, 0.0f, 20.0, nullptr, 0); },
                         3.0),
                     3.0,
                     0.0005)
            << "DUB 1/4 at 20 BPM, " << fs << " Hz";
        SlapDelay slap;
        // The tolerance is five times that of DUB because modulation shifts the delay time around
        // 120 ms.
        EXPECT_NEAR (echoSeconds (
                         slap, [] (SlapDelay& d, float* l, float* r, int n)
                         { d.process (l, r, n, 100.0f, 100.0f, 100.0f); },
                         0.12),
                     0.12,
                     0.0025)
            << "SLAP 120 ms at full modulation, " << fs << " Hz";
    }
}

TEST (TimeEffects, ResetSoundsLikeAFreshPrepare)
{
    // Controls whose delay time equals the one prepare starts from, so no ramp differs.
    const Controls settings[] = {
        { 80.0f, 1.0f, 70.0f },  // DUB: 1/8 at 120 BPM = 250 ms
        { 80.0f, 50.0f, 60.0f }, // SLAP: 75 ms
        { 80.0f, 40.0f, 60.0f }, // DIFF: time scale 1.067
        { 80.0f, 80.0f, 30.0f },
        { 80.0f, 80.0f, 30.0f },
        { 80.0f, 80.0f, 30.0f },
    };
    const double fs = 48000.0;
    auto used = allDesigns();
    auto fresh = allDesigns();
    for (size_t k = 0; k < used.size(); ++k)
    {
        used[k].prepare (fs);
        fresh[k].prepare (fs);
        // The noise stops only 0.1 s before the end, so tails are still in the lines when reset is
        // called.
        auto dirty = loudThenSilent (fs, 0.4, 0.5);
        run (used[k], dirty, fs, settings[k], 512);
        used[k].reset();

        auto probeUsed = loudThenSilent (fs, 0.05, 0.6);
        // Both instances need the same input, and the first run overwrites its buffer.
        auto probeFresh = probeUsed;
        run (used[k], probeUsed, fs, settings[k], 512);
        run (fresh[k], probeFresh, fs, settings[k], 512);
        // A difference below 1e-5, or -100 dB relative to full scale, is accepted, so reset need
        // not match a fresh instance bit for bit.
        EXPECT_LT (peakAbs (difference (probeUsed.left, probeFresh.left)), 1e-5f) << used[k].name;
        EXPECT_LT (peakAbs (difference (probeUsed.right, probeFresh.right)), 1e-5f) << used[k].name;
    }
}

TEST (TimeEffects, NonPositiveRateMeans44100)
{
    for (const double bad : { 0.0, -48000.0 })
    {
        auto designs = allDesigns();
        auto reference = allDesigns();
        for (size_t k = 0; k < designs.size(); ++k)
        {
            designs[k].prepare (bad);
            reference[k].prepare (44100.0);
            EXPECT_EQ (designs[k].sampleRate(), 44100.0) << designs[k].name;
            auto a = loudThenSilent (44100.0, 0.05, 0.3);
            auto b = a;
            // The bad rate is also passed as the engine rate. A reverb that took it for a move
            // away from 44100 would prepare again during playback and lose its tail, and the exact
            // comparison below would fail.
            run (designs[k], a, bad, { 100.0f, 60.0f, 40.0f }, 512);
            run (reference[k], b, 44100.0, { 100.0f, 60.0f, 40.0f }, 512);
            EXPECT_EQ (peakAbs (difference (a.left, b.left)), 0.0f) << designs[k].name << " prepared at " << bad;
        }
    }
}

TEST (TimeEffects, ReverbsRePrepareWhenTheEngineRateMoves)
{
    const double fs = 48000.0;
    const Controls controls{ 100.0f, 80.0f, 20.0f };
    for (auto& design : allDesigns())
    {
        // The delays are skipped because their process calls receive no engine rate and so cannot
        // follow it.
        if (design.name == "DUB" || design.name == "SLAP" || design.name == "DIFF")
            continue;

        // Never prepared: the first block prepares it at the engine's rate.
        auto unprepared = loudThenSilent (fs, 0.05, 0.5);
        auto reference = unprepared;
        run (design, unprepared, fs, controls, 512);
        EXPECT_EQ (design.sampleRate(), fs) << design.name;
        // A second set supplies an untouched instance of the same design, prepared explicitly to
        // serve as the reference.
        auto prepared = allDesigns();
        for (auto& other : prepared)
            if (other.name == design.name)
            {
                other.prepare (fs);
                run (other, reference, fs, controls, 512);
            }
        EXPECT_EQ (peakAbs (difference (unprepared.left, reference.left)), 0.0f) << design.name;

        // Within 1 Hz the tail rings on; further away the state is cleared for the new rate.
        StereoBuffer silence (static_cast<size_t> (0.1 * fs));
        // A rate of 48000.9 is close enough to be ignored, so the reported rate must stay at
        // exactly 48000. The tail has already had 0.45 s without input and must still be audible.
        run (design, silence, fs + 0.9, controls, 512);
        EXPECT_EQ (design.sampleRate(), fs) << design.name;
        EXPECT_GT (peakAbs (silence.left), 1e-4f) << design.name << " should still ring";

        StereoBuffer cleared (4096);
        run (design, cleared, 44100.0, controls, 512);
        EXPECT_EQ (design.sampleRate(), 44100.0) << design.name;
        // With silent input, a single nonzero sample would mean that something survived from the
        // old rate.
        EXPECT_EQ (peakAbs (cleared.left), 0.0f) << design.name << " should start empty at the new rate";
    }
}
