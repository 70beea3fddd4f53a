/*
 * Takes each rendered block through one path: the display tap goes into the scope ring, the output
 * through low-pass filters into running sums, and once enough samples have gathered the sums
 * become scores and the window starts afresh. A parameter change or a silent window drops the
 * scores to zero, after which a shorter first window applies again. The ring is guarded by two
 * counters: processBlock raises the claimed count before it writes and the written count after,
 * and copyScopeWindow compares them to detect that it was overtaken.
 */
#include "OutputAnalysis.h"

#include "dsp/DspCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Keeps roots, divisions and logarithms finite when a sum is zero. Its root, 1e-6, lies well below
// silenceRms, so digital silence still tests as silent.
constexpr float epsilon = 1e-12f;
constexpr float silenceRms = 3e-05f;
// Share of the gap to the new value covered per window. With 0.25 s windows a falling score has a
// time constant of about 1.3 s and a rising one about 6 s, so problems show sooner than
// improvements.
constexpr float fallingSmoothing = 0.18f;
constexpr float risingSmoothing = 0.04f;

float clampUnit (float x) noexcept
{
    return x > 1.0f ? 1.0f : (x < 0.0f ? 0.0f : x);
}

// At 44100 Hz, 0.25 s gives 11025 samples and 0.05 s gives 2205. The minimum of 1 also guarantees
// that a window being evaluated holds at least one sample.
int32_t windowLength (double seconds, double sampleRate) noexcept
{
    // An absurdly low rate would round a window to nothing and divide by zero on evaluation.
    return std::max (1, ThudmorDsp::roundToInt (seconds * sampleRate));
}
} // namespace

OutputAnalysis::OutputAnalysis() noexcept
{
    for (auto& score : clubScores)
        score.store (0.0f);
    // The atomics in these arrays have no initialisers of their own, and scopeZeroRun starts at
    // the full ring size on the strength of this fill.
    for (size_t i = 0; i < scopeRingLeft.size(); ++i)
    {
        scopeRingLeft[i].store (0.0f, std::memory_order_relaxed);
        scopeRingRight[i].store (0.0f, std::memory_order_relaxed);
    }
    prepare (44100.0);
}

void OutputAnalysis::prepare (double sampleRate) noexcept
{
    analysisSampleRate = ThudmorDsp::sanitiseSampleRate (sampleRate);

    // processBlock picks the coefficients by position, so this order must match its c120, c150,
    // c300 and c700.
    const float frequencies[] = { 120.0f, 150.0f, 300.0f, 700.0f };
    for (size_t i = 0; i < lowpassCoefficients.size(); ++i)
        lowpassCoefficients[i] = ThudmorDsp::onePoleCoefficientForFrequency (frequencies[i], analysisSampleRate);

    windowSamples = windowLength (0.25, analysisSampleRate);
    firstWindowSamples = windowLength (0.05, analysisSampleRate);

    // reset leaves the VU levels alone, hence the two stores after it. The scope ring and its
    // counters are not touched, so the scope's history carries on.
    reset();
    vuLeft.store (0.0f, std::memory_order_relaxed);
    vuRight.store (0.0f, std::memory_order_relaxed);
}

void OutputAnalysis::reset() noexcept
{
    // Clearing the filters as well keeps the tail of the old sound out of the next window.
    lowpass120 = lowpass150 = lowpass300 = lowpass700 = StereoState{};
    clearWindow();
    publishWaiting();
}

void OutputAnalysis::clearWindow() noexcept
{
    peak = 0.0f;
    sumMonoSquares = 0.0f;
    sumSubSquares = 0.0f;
    sumBandStereoPower = 0.0f;
    sumLowLeftSquares = 0.0f;
    sumLowRightSquares = 0.0f;
    sumLowCross = 0.0f;
    sumBandMonoSquares = 0.0f;
    sumHighSquares = 0.0f;
    windowCount = 0;
}

void OutputAnalysis::publishWaiting() noexcept
{
    for (auto& score : clubScores)
        score.store (0.0f, std::memory_order_release);
    clubOverall.store (0.0f, std::memory_order_release);
    clubSignalPresent.store (false, std::memory_order_release);
    // Besides selecting the short first window, this makes the next scores go out unsmoothed
    // instead of creeping up from zero.
    hasReading = false;
}

void OutputAnalysis::checkParameterChange (const BassEngineParameters& parameters) noexcept
{
    std::array<float, numParameterFields> current;
    // Treats the record as a plain row of floats, so BassEngineParameters must hold nothing but
    // floats for the fields to compare properly.
    std::memcpy (current.data(), &parameters, sizeof (parameters));

    if (hasPreviousEngineParameters)
    {
        bool changed = false;
        // Compares as floats rather than bits, so 0.0 and -0.0 count as equal. The very first
        // record has nothing to differ from and is just stored.
        for (int i = 0; i < numParameterFields; ++i)
            changed = changed || current[(size_t)i] != previousEngineParameters[(size_t)i];

        if (changed)
            reset();
    }

    previousEngineParameters = current;
    hasPreviousEngineParameters = true;
}

namespace
{
// OR-ing the bits keeps the scans free of branches. A missing channel reads as zeros.
bool allZeroBits (const float* samples, int numSamples, uint32_t mask) noexcept
{
    if (samples == nullptr)
        return true;
    uint32_t bits = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        uint32_t b;
        std::memcpy (&b, samples + i, sizeof (b));
        bits |= b & mask;
    }
    return bits == 0;
}

bool allPositiveZero (const float* samples, int numSamples) noexcept { return allZeroBits (samples, numSamples, 0xffffffffu); }
} // namespace

bool OutputAnalysis::isSilentAtRest (const float* outLeft, const float* outRight, int numSamples) const noexcept
{
    // Filters still ringing from earlier sound would add to the sums even under a zero block, so
    // they must be at rest too. Written as a negated equality, the test also sends a NaN state to
    // the full path.
    for (const auto* state : { &lowpass120, &lowpass150, &lowpass300, &lowpass700 })
        if (! (state->left == 0.0f && state->right == 0.0f))
            return false;
    // Zero in either sign.
    return allZeroBits (outLeft, numSamples, 0x7fffffffu) && allZeroBits (outRight, numSamples, 0x7fffffffu);
}

void OutputAnalysis::processBlock (const float* outLeft,
                                   const float* outRight,
                                   const float* tapLeft,
                                   const float* tapRight,
                                   int numSamples,
                                   float leftSumOfSquares,
                                   float rightSumOfSquares) noexcept
{
    const bool hasRight = outRight != nullptr;
    const float* ringRightSource = hasRight ? tapRight : tapLeft;

    const float c120 = lowpassCoefficients[0];
    const float c150 = lowpassCoefficients[1];
    const float c300 = lowpassCoefficients[2];
    const float c700 = lowpassCoefficients[3];

    // Only this thread writes the counters, so relaxed loads of our own values are exact.
    int32_t writeIndex = scopeWriteIndex.load (std::memory_order_relaxed);
    // The count may wrap at 2^32; unsigned arithmetic keeps the differences between counters right
    // across the wrap.
    const uint32_t blockEndCount = scopeSamplesWritten.load (std::memory_order_relaxed) + static_cast<uint32_t> (std::max (numSamples, 0));
    if (numSamples > 0)
    {
        // Announce the slots about to be overwritten before touching any of them.
        scopeSamplesClaimed.store (blockEndCount, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
    }

    if (isSilentAtRest (outLeft, outRight, numSamples))
    {
        // Zeros into filters at zero: every low-pass stays at (positive) zero and every sum adds
        // positive zeros, so the block comes down to the scope ring and the sample count. A ring
        // that holds nothing but positive zeros keeps them when more of them arrive.
        const bool zeroTaps = allPositiveZero (tapLeft, numSamples) && allPositiveZero (ringRightSource, numSamples);
        if (zeroTaps && scopeZeroRun >= scopeRingSize)
        {
            // The index still has to advance, to stay equal to the count mod 4096: from 4000, a
            // block of 512 leads to 4512, which the mask turns into 416.
            writeIndex = (writeIndex + std::max (numSamples, 0)) & scopeRingMask;
        }
        else
        {
            // A silent output does not imply a silent tap, so the tap samples are stored as they
            // are.
            for (int i = 0; i < numSamples; ++i)
            {
                scopeRingLeft[(size_t)writeIndex].store (tapLeft != nullptr ? tapLeft[i] : 0.0f, std::memory_order_relaxed);
                scopeRingRight[(size_t)writeIndex].store (ringRightSource != nullptr ? ringRightSource[i] : 0.0f, std::memory_order_relaxed);
                writeIndex = (writeIndex + 1) & scopeRingMask;
            }
        }
        // Capped so that a long silence cannot overflow it. From zero, eight blocks of 512 zeros
        // reach 4096 and the ninth skips the writes.
        scopeZeroRun = zeroTaps ? std::min (scopeZeroRun + std::max (numSamples, 0), scopeRingSize) : 0;
        // The rest test lets negative zero through; this turns it into positive zero, as the
        // filter arithmetic would.
        for (auto* state : { &lowpass120, &lowpass150, &lowpass300, &lowpass700 })
            state->left = state->right = 0.0f;
        // Adding zero changes no value but turns a negative zero positive, as in the full loop.
        // The peak needs no step, since zeros cannot raise it.
        for (auto* sum : { &sumMonoSquares, &sumSubSquares, &sumBandStereoPower, &sumLowLeftSquares, &sumLowRightSquares, &sumLowCross, &sumBandMonoSquares, &sumHighSquares })
            *sum += 0.0f;
        windowCount += std::max (numSamples, 0);
    }
    else
    {
        // Ends the run without looking at the taps; if they were zero after all, the only cost is
        // some repeated writes later.
        scopeZeroRun = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            scopeRingLeft[(size_t)writeIndex].store (tapLeft != nullptr ? tapLeft[i] : 0.0f, std::memory_order_relaxed);
            scopeRingRight[(size_t)writeIndex].store (ringRightSource != nullptr ? ringRightSource[i] : 0.0f, std::memory_order_relaxed);
            writeIndex = (writeIndex + 1) & scopeRingMask;

            const float left = outLeft != nullptr ? outLeft[i] : 0.0f;
            const float right = hasRight ? outRight[i] : left;

            lowpass120.left += (left - lowpass120.left) * c120;
            lowpass120.right += (right - lowpass120.right) * c120;
            lowpass150.left += (left - lowpass150.left) * c150;
            lowpass150.right += (right - lowpass150.right) * c150;
            lowpass300.left += (left - lowpass300.left) * c300;
            lowpass300.right += (right - lowpass300.right) * c300;
            lowpass700.left += (left - lowpass700.left) * c700;
            lowpass700.right += (right - lowpass700.right) * c700;

            peak = std::max (peak, std::max (std::abs (left), std::abs (right)));

            const float mono = (left + right) * 0.5f;
            const float sub = (lowpass120.left + lowpass120.right) * 0.5f;
            const float mid300 = (lowpass300.left + lowpass300.right) * 0.5f;
            const float mid700 = (lowpass700.left + lowpass700.right) * 0.5f;
            // Subtracting the 120 Hz low-pass from the 300 Hz one leaves the band between them;
            // likewise, mono minus the 700 Hz low-pass leaves what lies above.
            const float band = mid300 - sub;
            const float high = mono - mid700;

            const float bandLeft = lowpass300.left - lowpass120.left;
            const float bandRight = lowpass300.right - lowpass120.right;

            sumMonoSquares += mono * mono;
            sumSubSquares += sub * sub;
            // Mean power of the two channels, the reference for the mono sum's power in
            // sumBandMonoSquares. Equal channels give the same figure in both, while opposite ones
            // cancel to zero in the mono sum.
            sumBandStereoPower += (bandLeft * bandLeft + bandRight * bandRight) * 0.5f;
            sumLowLeftSquares += lowpass150.left * lowpass150.left;
            sumLowRightSquares += lowpass150.right * lowpass150.right;
            // Positive where the low bands move together and negative where they oppose each
            // other, which gives the correlation its sign.
            sumLowCross += lowpass150.left * lowpass150.right;
            sumBandMonoSquares += band * band;
            sumHighSquares += high * high;
            ++windowCount;
        }
    }

    if (numSamples > 0)
    {
        // Release order makes the ring samples written above visible to a reader that sees the new
        // index or count.
        scopeWriteIndex.store (writeIndex, std::memory_order_release);
        scopeSamplesWritten.store (blockEndCount, std::memory_order_release);

        const float n = static_cast<float> (numSamples);
        vuLeft.store (std::sqrt (leftSumOfSquares / n), std::memory_order_relaxed);
        vuRight.store (std::sqrt (rightSumOfSquares / n), std::memory_order_relaxed);
    }
    else
    {
        vuLeft.store (0.0f, std::memory_order_relaxed);
        vuRight.store (0.0f, std::memory_order_relaxed);
    }

    const int32_t required = hasReading ? windowSamples : firstWindowSamples;
    // Windows close at block ends, so they can run over. With blocks of 512 at 44100 Hz, the first
    // closes at 2560 samples (2205 needed) and later ones at 11264 (11025 needed).
    if (windowCount < required)
        return;

    evaluateWindow();
}

void OutputAnalysis::evaluateWindow() noexcept
{
    ++windowsEvaluated;
    const float k = 1.0f / static_cast<float> (windowCount);
    const float rmsMono = std::sqrt (sumMonoSquares * k + epsilon);

    // All-zero input gives 1e-6 here, below the threshold of 3e-05 (about -90 dB), so the meter
    // goes back to waiting instead of scoring noise.
    if (rmsMono <= silenceRms)
    {
        publishWaiting();
        clearWindow();
        return;
    }

    // Read before the flag is set, so that the first window after waiting is recognised below and
    // published without smoothing.
    const bool hadReading = hasReading;
    clubSignalPresent.store (true, std::memory_order_release);
    hasReading = true;

    // 1 for identical low bands, -1 for opposed ones. With no low content at all, epsilon makes it
    // 0 instead of dividing zero by zero.
    const float correlation = sumLowCross / std::sqrt (sumLowLeftSquares * sumLowRightSquares + epsilon);
    const float rmsSub = std::sqrt (sumSubSquares * k + epsilon);
    const float rmsBand = std::sqrt (sumBandMonoSquares * k + epsilon);
    // The ratio is one of powers, hence the factor 10. Equal channels give about 0 dB, and
    // cancellation drives it negative.
    const float monoLossDb = 10.0f * std::log10 (rmsBand * rmsBand / (sumBandStereoPower * k + epsilon));
    const float rmsHigh = std::sqrt (sumHighSquares * k + epsilon);
    const float crestDb = 20.0f * std::log10 ((peak + epsilon) / rmsMono);

    // Same order as the captions. The scores run from 1 down to 0 as follows: correlation from
    // 0.98 to 0.65, mono loss from -0.5 to -4 dB, crest from 8 to 14 dB, and band share of the
    // mono level from 0.2 to 0.75. The last reaches 1 once the high level is 0.18 of the sub
    // level. A correlation of 0.815 gives 1 - (0.185 - 0.02) / 0.33 = 0.5.
    const float raw[numScores] = {
        clampUnit (1.0f - ((1.0f - correlation) - 0.02f) / 0.33f),
        clampUnit (1.0f + (monoLossDb + 0.5f) / 3.5f),
        clampUnit (1.0f - (crestDb - 8.0f) / 6.0f),
        clampUnit (1.0f - (rmsBand / (rmsMono + epsilon) - 0.2f) / 0.55f),
        clampUnit (rmsHigh / (0.18f * rmsSub + epsilon)),
    };

    float sum = 0.0f;
    for (int i = 0; i < numScores; ++i)
    {
        auto& published = clubScores[(size_t)i];
        float value = raw[i];

        if (hadReading)
        {
            // The published score doubles as the smoothing memory. From 0.8 with a raw 0.3 it
            // falls to 0.71; from 0.3 with a raw 0.8 it rises only to 0.32.
            value = published.load (std::memory_order_relaxed);
            value += (raw[i] - value) * (raw[i] < value ? fallingSmoothing : risingSmoothing);
        }

        published.store (value, std::memory_order_release);
        sum += value;
    }
    clubOverall.store (sum / static_cast<float> (numScores), std::memory_order_release);

    clearWindow();
}

OutputAnalysis::ScopeCopy OutputAnalysis::copyScopeWindow (std::array<float, scopeRingSize>& left,
                                                           std::array<float, scopeRingSize>& right,
                                                           uint32_t& count) const noexcept
{
    // The index is the count mod 4096 (both start at 0 and 2^32 is a multiple of the ring), so
    // one load gives a consistent pair.
    const uint32_t written = scopeSamplesWritten.load (std::memory_order_acquire);
    const uint32_t valid = std::min<uint32_t> (written, static_cast<uint32_t> (scopeRingSize));
    const auto n = static_cast<int> (valid);
    const auto writeIndex = static_cast<int> (written & static_cast<uint32_t> (scopeRingMask));
    const int firstEntry = scopeRingSize - n;

    std::fill (left.begin(), left.begin() + firstEntry, 0.0f);
    std::fill (right.begin(), right.begin() + firstEntry, 0.0f);
    for (int k = 0; k < n; ++k)
    {
        // The mask also wraps negative positions. With 5000 samples written, the index is 904 and
        // the copy starts at (904 - 4096) & 4095 = 904, the oldest slot. With 1000 written, slots
        // 0 to 999 land in entries 3096 to 4095.
        const auto slot = static_cast<size_t> ((writeIndex - n + k) & scopeRingMask);
        left[(size_t)(firstEntry + k)] = scopeRingLeft[slot].load (std::memory_order_relaxed);
        right[(size_t)(firstEntry + k)] = scopeRingRight[slot].load (std::memory_order_relaxed);
    }

    // Pairs with the writer's release fence: if any slot we read was already rewritten, the claim
    // that announced it is visible now. The oldest copied sample is overwritten by the writer's
    // sample number written - n + 4096.
    std::atomic_thread_fence (std::memory_order_acquire);
    const uint32_t claimed = scopeSamplesClaimed.load (std::memory_order_relaxed);
    count = written;
    // Slots outside the copy may be overwritten harmlessly: with 1000 valid samples the writer may
    // be 3096 ahead, with a full ring not even one. The unsigned difference holds across a wrap of
    // the count.
    return claimed - written > static_cast<uint32_t> (scopeRingSize) - valid ? ScopeCopy::lapped : ScopeCopy::complete;
}

float OutputAnalysis::getClubScore (int index) const noexcept
{
    if (index < 0 || index >= numScores)
        return 0.0f;
    return clubScores[(size_t)index].load();
}

const char* OutputAnalysis::getScoreCaption (int index) noexcept
{
    // Positions must match the raw scores in evaluateWindow. The strings are static, so the
    // returned pointer stays valid, and an index out of range gives an empty string rather than
    // null.
    static const char* const captions[numScores] = {
        "SUB MONO STABILITY",
        "PHASE CANCELLATION\nRISK",
        "LOW-END DENSITY",
        "LOW-MID BUILDUP",
        "TRANSIENT AUDIBILITY\nON SMALL SPEAKERS",
    };
    return index >= 0 && index < numScores ? captions[index] : "";
}
