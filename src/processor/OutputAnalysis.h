#pragma once

// Measures the rendered output for the displays: block RMS for the VU meter, a 4096-sample ring of
// the display tap for the scope, and the club translation scores. The scores come from one-pole
// low-passes at 120, 150, 300 and 700 Hz accumulated over a window (0.05 s until the first
// reading, then 0.25 s): low-band L/R correlation, mono loss of the 120-300 Hz band, crest factor
// of the mid, low-mid share and high-versus-sub content, each mapped to 0..1 and published
// through atomics with asymmetric smoothing. Written on the audio thread only; read lock-free.

#include "EngineTypes.h"

#include <array>
#include <atomic>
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

    // Plain values: a stale read only delays the meter by a frame.
    float getVuLeft() const noexcept { return vuLeft; }
    float getVuRight() const noexcept { return vuRight; }

    // Load the index and count first (acquire), then read the rings; the newest sample sits at
    // write index - 1 (mod 4096).
    int getScopeWriteIndex() const noexcept { return scopeWriteIndex.load (std::memory_order_acquire); }
    uint32_t getScopeSamplesWritten() const noexcept { return scopeSamplesWritten.load (std::memory_order_acquire); }
    const float* getScopeRingLeft() const noexcept { return scopeRingLeft.data(); }
    const float* getScopeRingRight() const noexcept { return scopeRingRight.data(); }

    // Row names as the meter shows them; '\n' separates the lines of two-line names.
    static const char* getScoreCaption (int index) noexcept;

    int getWindowSamples() const noexcept { return windowSamples; }
    int getFirstWindowSamples() const noexcept { return firstWindowSamples; }

private:
    struct StereoState
    {
        float left = 0.0f;
        float right = 0.0f;
    };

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

    std::array<std::atomic<float>, numScores> clubScores;
    std::atomic<float> clubOverall{ 0.0f };
    std::atomic<bool> clubSignalPresent{ false };

    float vuLeft = 0.0f;
    float vuRight = 0.0f;

    std::array<float, scopeRingSize> scopeRingLeft{};
    std::array<float, scopeRingSize> scopeRingRight{};
    std::atomic<int32_t> scopeWriteIndex{ 0 };
    std::atomic<uint32_t> scopeSamplesWritten{ 0 };
};
