#pragma once

// Measures the rendered output for the displays: block RMS for the VU meter, a 4096-sample ring of
// the display tap for the scope, and the club translation scores. The scores come from one-pole
// low-passes at 120, 150, 300 and 700 Hz accumulated over a window (0.05 s until the first
// reading, then 0.25 s): low-band L/R correlation, mono loss of the 120-300 Hz band, crest factor
// of the mid, low-mid share and high-versus-sub content, each mapped to 0..1 and published
// through atomics with asymmetric smoothing. Written on the audio thread only; everything a
// display reads is an atomic, so a reader on another thread never races the writer.

#include "EngineTypes.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class OutputAnalysis
{
public:
    static constexpr int numScores = 5;
    static constexpr int numParameterFields = static_cast<int> (sizeof (BassEngineParameters) / sizeof (float));
    static constexpr int scopeRingSize = 4096;
    static constexpr int scopeRingMask = scopeRingSize - 1;

    OutputAnalysis() noexcept;

    // Sizes the windows for the rate and starts from waiting with zero VU levels.
    void prepare (double sampleRate) noexcept;

    // Drops the window and the published scores back to waiting; VU levels and scope stay.
    void reset() noexcept;

    // Called with every fresh parameter record: any field that differs exactly from the previous
    // record restarts the analysis, so the meter only ever describes a steady sound.
    void checkParameterChange (const BassEngineParameters& parameters) noexcept;

    // One rendered block. outRight null means a mono (or channel-less) bus: the left tap then
    // feeds both scope rings and R = L. outLeft null reads as silence. The sums of squares are
    // what the engine returned for the final left and right output.
    void processBlock (const float* outLeft,
                       const float* outRight,
                       const float* tapLeft,
                       const float* tapRight,
                       int numSamples,
                       float leftSumOfSquares,
                       float rightSumOfSquares) noexcept;

    // Display side. Scores are in the order of getScoreCaption; index outside 0..4 reads 0.
    float getClubScore (int index) const noexcept;
    float getClubOverall() const noexcept { return clubOverall.load(); }
    bool isClubSignalPresent() const noexcept { return clubSignalPresent.load(); }

    // Display only: relaxed, a stale value just delays the meter by a frame.
    float getVuLeft() const noexcept { return vuLeft.load (std::memory_order_relaxed); }
    float getVuRight() const noexcept { return vuRight.load (std::memory_order_relaxed); }

    // Index and count are published once per block, after its samples (release). The newest
    // sample sits at write index - 1 (mod 4096); the index is always the count mod 4096.
    int getScopeWriteIndex() const noexcept { return scopeWriteIndex.load (std::memory_order_acquire); }
    uint32_t getScopeSamplesWritten() const noexcept { return scopeSamplesWritten.load (std::memory_order_acquire); }
    float getScopeRingLeft (int slot) const noexcept { return scopeRingLeft[static_cast<std::size_t> (slot & scopeRingMask)].load (std::memory_order_relaxed); }
    float getScopeRingRight (int slot) const noexcept { return scopeRingRight[static_cast<std::size_t> (slot & scopeRingMask)].load (std::memory_order_relaxed); }

    enum class ScopeCopy
    {
        complete, // the window holds min(count, 4096) newest samples, zeros before them
        lapped    // the writer overwrote part of what was copied: drop this copy, keep the last
    };

    // Copies the newest min(count, 4096) samples into the last entries of the two windows,
    // oldest first, and zeroes the entries before them; count receives the sample count the copy
    // ends at. Safe against a concurrent processBlock: a copy the writer has lapped meanwhile is
    // reported, never passed off as a picture.
    ScopeCopy copyScopeWindow (std::array<float, scopeRingSize>& left,
                               std::array<float, scopeRingSize>& right,
                               uint32_t& count) const noexcept;

    // Row names as the meter shows them; '\n' separates the lines of two-line names.
    static const char* getScoreCaption (int index) noexcept;

    int getWindowSamples() const noexcept { return windowSamples; }
    int getFirstWindowSamples() const noexcept { return firstWindowSamples; }

    // How many windows have closed since construction, silent ones included; a caller that feeds
    // the blocks itself compares it across a block to follow every reading, not only the last.
    // Not an atomic: read it on the thread that calls processBlock.
    uint32_t getWindowsEvaluated() const noexcept { return windowsEvaluated; }

private:
    struct StereoState
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // True when the output block is all zeros and the band filters rest at zero.
    bool isSilentAtRest (const float* outLeft, const float* outRight, int numSamples) const noexcept;
    void clearWindow() noexcept;
    void publishWaiting() noexcept;
    void evaluateWindow() noexcept;

    std::array<float, numParameterFields> previousEngineParameters{};
    bool hasPreviousEngineParameters = false;

    double analysisSampleRate = 44100.0;
    std::array<float, 4> lowpassCoefficients{};
    StereoState lowpass120, lowpass150, lowpass300, lowpass700;

    float peak = 0.0f;
    float sumMonoSquares = 0.0f;
    float sumSubSquares = 0.0f;
    float sumBandStereoPower = 0.0f;
    float sumLowLeftSquares = 0.0f;
    float sumLowRightSquares = 0.0f;
    float sumLowCross = 0.0f;
    float sumBandMonoSquares = 0.0f;
    float sumHighSquares = 0.0f;
    int32_t windowCount = 0;
    int32_t windowSamples = 11025;
    int32_t firstWindowSamples = 2205;
    bool hasReading = false;
    uint32_t windowsEvaluated = 0;

    std::array<std::atomic<float>, numScores> clubScores;
    std::atomic<float> clubOverall{ 0.0f };
    std::atomic<bool> clubSignalPresent{ false };

    std::atomic<float> vuLeft{ 0.0f };
    std::atomic<float> vuRight{ 0.0f };

    // Relaxed atomics: a plain float store on x86, and a reader copying while the writer laps the
    // ring sees whole samples. scopeSamplesClaimed runs ahead of scopeSamplesWritten while a
    // block is being written, which is how a reader learns that it may have copied a lapped slot.
    std::array<std::atomic<float>, scopeRingSize> scopeRingLeft;
    std::array<std::atomic<float>, scopeRingSize> scopeRingRight;
    std::atomic<int32_t> scopeWriteIndex{ 0 };
    std::atomic<uint32_t> scopeSamplesWritten{ 0 };
    std::atomic<uint32_t> scopeSamplesClaimed{ 0 };
    // How many of the newest ring slots hold positive zeros in both rings, up to the ring size.
    int32_t scopeZeroRun = scopeRingSize; // the constructor fills both rings with zeros
};
