/*
 * Drives the processor hard, the way a host might, and looks for non-finite or overly loud
 * samples, heap allocations and locks inside the callback. In the two fuzz tests a HostSimulation
 * is prepared for each setup, runs block after block and gathers its findings, which expectClean
 * judges once at the end. The counters have tests of their own, because a counter that saw nothing
 * would let every run pass. The last test measures the pitch of a held note after each change of
 * rate. Random choices come from fixed seeds.
 */
#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ProcessorRenderSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <sstream>
#include <vector>

using namespace ThudmorTest;

namespace
{
// Together with the block sizes this makes 63 combinations, among them lengths that are not powers
// of two.
const double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
const int blockSizes[] = { 1, 2, 3, 17, 64, 511, 512, 4096, 8192 };

// The output stage keeps the signal near full scale; anything past this is a fault.
constexpr float outputLimit = 1.2f;

// What the audio thread did wrong anywhere in a run, with the first place each fault showed.
struct Findings
{
    // These count blocks, not samples: one block adds at most one to each, however many bad
    // samples it holds. A "first" text is written while its count is still 0.
    int64_t nonFiniteBlocks = 0, loudBlocks = 0, allocatingBlocks = 0, lockingBlocks = 0;
    std::string firstNonFinite, firstLoud, firstAllocation, firstLock;

    // The peak of all finite samples in the run, kept even when nothing is wrong.
    float loudest = 0.0f;
    std::string loudestWhere = "nowhere";
};

// prepare sets all of it; runBlock then updates the block size and moves the start along. The
// phase is a plain pointer, so its text must outlive the run, as a string literal does.
struct Place
{
    const char* phase;
    double sampleRate;
    int preparedSize;
    int blockSize;
    int64_t blockStart; // samples since this preparation
};

// The offset is counted from the start of the block: a block starting at 1024 with offset 7 is
// reported as sample 1031. Allocations and locks have no sample, so they use the block's start.
std::string describe (const Place& place, int64_t offset = 0)
{
    std::ostringstream text;
    text << place.phase << " at " << place.sampleRate << " Hz, prepared " << place.preparedSize << ", block of "
         << place.blockSize << ", sample " << (place.blockStart + offset) << " after prepareToPlay";
    return text.str();
}

// Sets every parameter to its minimum, maximum or a random value, as a host's automation might.
void fuzzParameters (ThudmorAudioProcessor& processor, std::mt19937& rng)
{
    // Values are set in the normalised 0 to 1 range, so no parameter's own range has to be known
    // here. Each of the three choices comes up about a third of the time.
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    for (auto* parameter : processor.getParameters())
    {
        const auto choice = rng() % 3;
        parameter->setValueNotifyingHost (choice == 0 ? 0.0f : choice == 1 ? 1.0f
                                                                           : anywhere (rng));
    }
}

// Now and then a panic controller on a random channel, on average every quarter second.
void maybeAddPanic (juce::MidiBuffer& midi, int numSamples, double sampleRate, std::mt19937& rng)
{
    // An empty block has no valid position, and the modulo further down would divide by zero.
    if (numSamples < 1)
        return;
    // A block of 512 at 48 kHz has a chance of 512 / 12000, about 4 %. Blocks longer than a
    // quarter second, such as 8192 at 22050 Hz, are capped at 1, and no block gets more than one
    // panic.
    const double chance = std::min (1.0, numSamples / (0.25 * sampleRate));
    if (std::uniform_real_distribution<double> (0.0, 1.0) (rng) >= chance)
        return;
    const int controller = (rng() % 2) == 0 ? 120 : 123;
    const int channel = 1 + static_cast<int> (rng() % 16);
    midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, 0), static_cast<int> (rng() % static_cast<unsigned> (numSamples)));
}

// Drives one processor through blocks the way a host does and records every fault.
class HostSimulation
{
public:
    explicit HostSimulation (uint32_t seed) : rng (seed)
    {
        processor.setFixedSeed (seed);
        buffer.setSize (2, 1, false, true, false);
    }

    // Must come before the first runBlock, which needs the line and a nonzero rate. The processor
    // itself is kept, so sound from the previous setup may still be running.
    void prepare (const char* phase, double rate, int preparedSize)
    {
        place = { phase, rate, preparedSize, 0, 0 };
        processor.prepareToPlay (rate, preparedSize);
        line = std::make_unique<BassLineMidi> (rate);
        // Carries the line on from the same moment in time: after 2 s it resumes at sample 88200
        // at 44.1 kHz, or 192000 at 96 kHz, rather than starting again.
        lineStart = static_cast<int64_t> (std::llround (elapsedSeconds * rate));
        firstBlockSincePrepare = true;
    }

    // One block. Nothing may allocate, not even the first block after prepareToPlay (which brings
    // a burst of MIDI) nor a block longer than the prepared size.
    void runBlock (int numSamples)
    {
        // Done before the counters are armed, so whatever setting a parameter costs is not charged
        // to the callback.
        fuzzParameters (processor, rng);

        // Storage is reused where it suffices and nothing is cleared, so the processor may be
        // handed old audio to overwrite.
        buffer.setSize (2, numSamples, false, false, true);
        midi.clear();
        // The line runs on across preparations, so it gets its own start plus the samples rendered
        // since prepare.
        line->addBlockEvents (lineStart + place.blockStart, numSamples, midi);
        maybeAddPanic (midi, numSamples, place.sampleRate, rng);
        // Forty on/off pairs, all at sample 0. The odd steps use i - 1 so that each note-off names
        // the note just started: step 2 starts note 38 and step 3 ends it.
        if (firstBlockSincePrepare)
            for (int i = 0; i < 80; ++i) // more MIDI than any later block brings
                midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, 36 + i % 24, static_cast<juce::uint8> (100))
                                          : juce::MidiMessage::noteOff (1, 36 + (i - 1) % 24),
                               0);

        // Set before rendering so that any fault below is described with this block's length.
        place.blockSize = numSamples;
        int64_t allocations = 0, locks = 0;
        {
            // Both counts are read inside this scope, before the texts below are built, since
            // building strings allocates.
            AllocationCounter allocationCounter;
            LockCounter lockCounter;
            processor.processBlock (buffer, midi);
            allocations = allocationCounter.getCount();
            locks = lockCounter.getCount();
        }

        // The increment runs only for a block with a fault, and the comparison sees the old count,
        // so the text is written for the first such block alone.
        if (allocations > 0 && findings.allocatingBlocks++ == 0)
            findings.firstAllocation = std::to_string (allocations) + " allocations, " + describe (place);
        if (locks > 0 && findings.lockingBlocks++ == 0)
            findings.firstLock = std::to_string (locks) + " locks, " + describe (place);

        // Has to run before blockStart moves on, because the reported sample is counted from it.
        checkOutput (numSamples);

        firstBlockSincePrepare = false;
        place.blockStart += numSamples;
        elapsedSeconds += numSamples / place.sampleRate;
    }

    Findings findings;

private:
    // Goes through both channels with one pair of flags, so a fault in left and right still counts
    // as one block.
    void checkOutput (int numSamples)
    {
        bool nonFinite = false, loud = false;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const float* samples = buffer.getReadPointer (channel);
            for (int i = 0; i < numSamples; ++i)
            {
                const float value = samples[i];
                // Skipped before the peak is updated: an infinity would become the loudest value
                // and hide the true finite peak.
                if (! std::isfinite (value))
                {
                    // The block count rises only after the loops, so the flag is needed as well to
                    // keep a second bad sample in the same block from replacing the first.
                    if (! nonFinite && findings.nonFiniteBlocks == 0)
                        findings.firstNonFinite = std::to_string (value) + " on channel " + std::to_string (channel) + ", " + describe (place, i);
                    nonFinite = true;
                    continue;
                }
                const float magnitude = std::abs (value);
                if (magnitude > findings.loudest)
                {
                    findings.loudest = magnitude;
                    findings.loudestWhere = "channel " + std::to_string (channel) + ", " + describe (place, i);
                }
                if (magnitude > outputLimit && ! loud)
                {
                    if (findings.loudBlocks == 0)
                        findings.firstLoud = std::to_string (value) + " on channel " + std::to_string (channel) + ", " + describe (place, i);
                    loud = true;
                }
            }
        }
        findings.nonFiniteBlocks += nonFinite ? 1 : 0;
        findings.loudBlocks += loud ? 1 : 0;
    }

    ThudmorAudioProcessor processor;
    std::mt19937 rng;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::unique_ptr<BassLineMidi> line;
    Place place{ "", 0.0, 0, 0, 0 };
    int64_t lineStart = 0;
    // Kept in seconds because the sample rate changes between preparations.
    double elapsedSeconds = 0.0;
    bool firstBlockSincePrepare = true;
};

void expectClean (const Findings& findings)
{
    EXPECT_EQ (findings.nonFiniteBlocks, 0) << "first: " << findings.firstNonFinite;
    EXPECT_EQ (findings.loudBlocks, 0) << "blocks above " << outputLimit << "; first: " << findings.firstLoud;
    EXPECT_EQ (findings.allocatingBlocks, 0) << "blocks that allocated; first: " << findings.firstAllocation;
    EXPECT_EQ (findings.lockingBlocks, 0) << "blocks that took a lock; first: " << findings.firstLock;
    // Printed on success too, which shows how close the run came to the limit.
    std::printf ("[ output   ] largest magnitude %.6f at %s\n", static_cast<double> (findings.loudest), findings.loudestWhere.c_str());
}
} // namespace

namespace
{
void* volatile heapEscape = nullptr; // keeps the optimiser from eliding an allocation and its free
}

TEST (AudioThreadWatch, AllocationCounterSeesEveryAllocationFunction)
{
    // The sizes and alignments meet each function's own rules: 64 is a power of two and a multiple
    // of the pointer size, and 128 is a multiple of 64.
    const struct
    {
        const char* name;
        std::function<void()> allocate;
    } cases[] = {
        { "malloc", []
          { heapEscape = std::malloc (24); std::free (heapEscape); } },
        { "calloc", []
          { heapEscape = std::calloc (3, 8); std::free (heapEscape); } },
        { "realloc", []
          { heapEscape = std::realloc (nullptr, 40); std::free (heapEscape); } },
        { "posix_memalign", []
          { void* p = nullptr; if (posix_memalign (&p, 64, 128) == 0) heapEscape = p; std::free (p); } },
        { "aligned_alloc", []
          { heapEscape = std::aligned_alloc (64, 128); std::free (heapEscape); } },
        { "operator new", []
          { auto* p = new int (3); heapEscape = p; delete p; } },
        { "std::vector", []
          { std::vector<float> v (16); heapEscape = v.data(); } },
    };

    for (const auto& c : cases)
    {
        AllocationCounter counter;
        c.allocate();
        // At least one rather than exactly one, since a call such as operator new may reach the
        // heap through another counted function.
        EXPECT_GE (counter.getCount(), 1) << c.name << " was not seen";
    }

    std::free (std::malloc (8));
    AllocationCounter afterwards;
    EXPECT_EQ (afterwards.getCount(), 0) << "allocations before arming do not count";
}

TEST (AudioThreadWatch, LockCounterSeesLocksTakenWhileArmed)
{
    // Declared outside the table because the cases capture them by reference. A single thread uses
    // them, so try_lock finds the mutex free.
    std::mutex mutex;
    std::shared_mutex sharedMutex;
    juce::CriticalSection criticalSection;

    const struct
    {
        const char* name;
        std::function<void()> takeLock;
    } cases[] = {
        { "std::mutex", [&]
          { const std::lock_guard<std::mutex> lock (mutex); } },
        { "std::mutex try_lock", [&]
          { if (mutex.try_lock()) mutex.unlock(); } },
        { "std::shared_mutex shared", [&]
          { const std::shared_lock<std::shared_mutex> lock (sharedMutex); } },
        { "std::shared_mutex exclusive", [&]
          { const std::unique_lock<std::shared_mutex> lock (sharedMutex); } },
        { "juce::CriticalSection", [&]
          { const juce::ScopedLock lock (criticalSection); } },
    };

    for (const auto& c : cases)
    {
        LockCounter counter;
        c.takeLock();
        EXPECT_GE (counter.getCount(), 1) << c.name << " was not seen";
    }

    {
        // With counters nested, the single lock must show as exactly 1 in both; the matching
        // unlock adds nothing.
        LockCounter outer;
        {
            LockCounter inner;
            mutex.lock();
            mutex.unlock();
            EXPECT_EQ (inner.getCount(), 1);
        }
        EXPECT_EQ (outer.getCount(), 1) << "an inner counter must not hide locks from the outer one";
    }
    // Taken while no counter is alive, so the next one must start from zero.
    mutex.lock();
    mutex.unlock();
    LockCounter afterwards;
    EXPECT_EQ (afterwards.getCount(), 0) << "locks before arming do not count";
}

// Every rate and block size in turn on one instance, each cell a fresh prepareToPlay while the
// line and the tails of the previous cell still sound, every parameter fuzzed every block.
TEST (Robustness, EveryRateAndBlockSizeUnderAutomationFuzz)
{
    // One host for the whole matrix, so each cell inherits the processor state the cell before it
    // left.
    HostSimulation host (0x5eed1234u);

    for (const double rate : sampleRates)
    {
        for (const int blockSize : blockSizes)
        {
            host.prepare ("matrix", rate, blockSize);
            // Covers at least 0.1 s: 44.1 kHz with 512 samples needs 8.6 blocks, so 9. Large
            // blocks would need only one, as with 8192 at 22050 Hz, and are raised to 4 so that
            // blocks after the first are tested too.
            const int numBlocks = std::max (4, static_cast<int> (std::ceil (0.1 * rate / blockSize)));
            for (int block = 0; block < numBlocks; ++block)
                host.runBlock (blockSize);
        }
    }

    expectClean (host.findings);
}

// Hosts vary the block length up to the prepared size, and some exceed it once.
TEST (Robustness, RandomBlockSizesAndOneBlockAboveThePreparedSize)
{
    HostSimulation host (0xb10c5u);
    // Separate from the host's generator, so the block lengths do not shift when the number of
    // parameters or random draws changes.
    std::mt19937 sizes (77u);
    constexpr int preparedSize = 512;

    for (const double rate : { 44100.0, 96000.0, 22050.0, 192000.0 })
    {
        host.prepare ("random sizes", rate, preparedSize);
        // The modulo gives 0 to 512 inclusive, so empty blocks and full ones both occur.
        for (int block = 0; block < 300; ++block)
            host.runBlock (static_cast<int> (sizes() % (preparedSize + 1)));

        // 1025 samples: two whole prepared lengths and a single sample left over.
        host.runBlock (2 * preparedSize + 1);

        // Ordinary blocks follow, so damage left behind by the long one has time to show.
        for (int block = 0; block < 100; ++block)
            host.runBlock (static_cast<int> (sizes() % (preparedSize + 1)));
    }

    expectClean (host.findings);
}

// One instance re-prepared at each rate while its last note still sounds, so a stage that kept
// the previous rate would show as a wrong pitch.
TEST (Robustness, HeldA3IsInTuneAtEveryRateAfterEachMidStreamPrepare)
{
    // The rates jump up and down instead of rising, so each preparation follows a clearly
    // different rate.
    const struct
    {
        double sampleRate;
        int blockSize;
    } cases[] = { { 22050.0, 1 }, { 192000.0, 3 }, { 44100.0, 17 }, { 176400.0, 4096 }, { 48000.0, 512 }, { 88200.0, 64 }, { 96000.0, 511 } };

    ThudmorAudioProcessor processor;
    processor.setFixedSeed (7u);
    // Applied once, before the first preparation, so the patch also has to survive every later
    // prepareToPlay.
    applyPatch (processor, plainSinePatch());

    for (const auto& c : cases)
    {
        processor.prepareToPlay (c.sampleRate, c.blockSize);

        const int numSamples = static_cast<int> (0.6 * c.sampleRate);
        // The note starts with the render's first sample and gets no note-off, so it is still held
        // when the next row prepares the processor.
        const auto render = renderProcessor (processor, c.blockSize, numSamples, [] (int64_t start, int, juce::MidiBuffer& midi)
                                             {
                                                 if (start == 0)
                                                     midi.addEvent (juce::MidiMessage::noteOn (1, 57, static_cast<juce::uint8> (100)), 0); });

        // A steady stretch well after the attack, any hand-over fade and every smoother.
        const auto from = static_cast<size_t> (0.2 * c.sampleRate);
        // The window runs from 0.2 s to 0.55 s and so stays inside the 0.6 s rendered: at 44.1 kHz
        // it ends at sample 24255 of 26460.
        const int length = static_cast<int> (0.35 * c.sampleRate);
        const double hz = measureFrequencyHz (render.left.data() + from, length, c.sampleRate);
        // Note 57 is an octave below A440, and one cent there is about 0.13 Hz. An oscillator
        // still stepping for 192 kHz while played at 44.1 kHz would sound near 50 Hz, far outside
        // the tolerance.
        EXPECT_NEAR (centsBetween (hz, 220.0), 0.0, 1.0) << "A3 measured " << hz << " Hz at " << c.sampleRate << " Hz, block " << c.blockSize;
    }
}
