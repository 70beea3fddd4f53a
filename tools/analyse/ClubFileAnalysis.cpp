/*
 * Measures an audio file by feeding it through OutputAnalysis and noting the reading each time a
 * window closes. A reader is handed out only after its format and length have been checked; the
 * analysis then walks it from start to end, since its state carries over from block to block. The
 * resulting list of windows is all that the stretch search needs, so that part works without the
 * file.
 */
#include "ClubFileAnalysis.h"

#include "displays/Meters.h"

#include <algorithm>
#include <limits>

namespace ThudmorAnalyse
{
// Copies the values out, because the analysis goes on changing as more blocks are fed to it.
ClubReading ClubReading::of (const OutputAnalysis& analysis) noexcept
{
    ClubReading reading;
    reading.signalPresent = analysis.isClubSignalPresent();
    for (int row = 0; row < OutputAnalysis::numScores; ++row)
        reading.scores[(size_t)row] = analysis.getClubScore (row);
    reading.overall = analysis.getClubOverall();
    return reading;
}

std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::String& error)
{
    // Tested before existsAsFile, which is also false for a folder and would report it as missing.
    if (file.isDirectory())
    {
        error = "is a folder, not an audio file";
        return {};
    }
    if (! file.existsAsFile())
    {
        error = "no such file";
        return {};
    }

    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot open the file for reading";
        return {};
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
    {
        error = "not a WAV or AIFF file this program can read (16, 24 or 32-bit integer or float PCM)";
        return {};
    }

    // Each failed test only sets error and falls through to the empty return, which also closes
    // the file. The negated comparison rejects a NaN rate too. In the length test, 48000 samples
    // of 24-bit stereo need 48000 * 2 * 3 = 288000 bytes, so a smaller file is refused.
    if (reader->numChannels < 1 || reader->numChannels > 2)
        error = "has " + juce::String (reader->numChannels) + " channels; only mono and stereo are analysed";
    else if (! (reader->sampleRate > 0.0) || reader->sampleRate > 10.0e6)
        error = "has no usable sample rate (" + juce::String (reader->sampleRate) + " Hz)";
    else if (reader->lengthInSamples <= 0)
        error = "is empty: no samples";
    // The readers take the length from the header and read zeros past the end of a cut file,
    // which would pass for silence; the header alone is at least this much smaller than the data.
    else if (const auto dataBytes = reader->lengthInSamples * reader->numChannels * ((reader->bitsPerSample + 7) / 8); dataBytes > file.getSize())
        error = "is cut short: its header promises " + juce::String (reader->lengthInSamples) + " samples, more than the file holds";
    else
        return reader;

    return {};
}

bool analyseReader (juce::AudioFormatReader& reader, int blockSize, FileReading& result, juce::String& error)
{
    result = FileReading{};
    result.format.formatName = reader.getFormatName();
    result.format.sampleRate = reader.sampleRate;
    result.format.numChannels = static_cast<int> (reader.numChannels);
    result.format.bitsPerSample = static_cast<int> (reader.bitsPerSample);
    result.format.floatingPoint = reader.usesFloatingPointData;
    result.format.lengthInSamples = reader.lengthInSamples;
    // At least 1, because the chunk size divides by it and the inner loop advances by it.
    result.blockSize = std::max (1, blockSize);

    const int numChannels = result.format.numChannels;
    const juce::int64 length = result.format.lengthInSamples;
    const int block = result.blockSize;

    // Read in chunks of whole blocks, so every block but the last is full, as in a host.
    const int chunk = block * std::max (1, 65536 / block);
    // Reused for every chunk. A block of 1000 gives 65 blocks, 65000 samples; a block above 65536
    // gives a chunk of just that one block.
    juce::AudioBuffer<float> buffer (numChannels, chunk);

    // Large: the scope ring lives inside.
    auto analysis = std::make_unique<OutputAnalysis>();
    // The window sizes are asked for only after this call has passed on the sample rate.
    analysis->prepare (reader.sampleRate);
    result.firstWindowSamples = analysis->getFirstWindowSamples();
    // Only a reservation. It is capped at 1 << 20 entries so that a huge length in the header does
    // not claim memory up front; the vector can still grow past it.
    result.windows.reserve (static_cast<size_t> (std::min<juce::int64> (length / std::max (1, analysis->getWindowSamples()) + 2, 1 << 20)));

    // Lives outside the chunk loop because a window may span two chunks.
    juce::int64 windowStart = 0;
    for (juce::int64 chunkStart = 0; chunkStart < length; chunkStart += chunk)
    {
        const int chunkLength = static_cast<int> (std::min<juce::int64> (chunk, length - chunkStart));
        // On failure the windows gathered so far stay in result, while atEnd keeps its defaults.
        if (! reader.read (buffer.getArrayOfWritePointers(), numChannels, chunkStart, chunkLength))
        {
            error = "reading failed at sample " + juce::String (chunkStart);
            return false;
        }

        for (int offset = 0; offset < chunkLength; offset += block)
        {
            const int n = std::min (block, chunkLength - offset);
            const float* left = buffer.getReadPointer (0, offset);
            // A mono file plays as a mono bus: the analysis takes the right channel equal to the left.
            const float* right = numChannels > 1 ? buffer.getReadPointer (1, offset) : nullptr;

            const auto closedBefore = analysis->getWindowsEvaluated();
            analysis->processBlock (left, right, nullptr, nullptr, n, 0.0f, 0.0f);

            const juce::int64 blockEnd = chunkStart + offset + n;
            // A window is noted at the end of the block in which the count moved. With blocks of
            // 512, a change during the 24th block gives [0, 12288), and the next window starts at
            // 12288, so the windows follow each other without gaps.
            if (analysis->getWindowsEvaluated() != closedBefore)
            {
                result.windows.push_back ({ windowStart, blockEnd, ClubReading::of (*analysis) });
                windowStart = blockEnd;
            }
        }
    }

    // Samples after the last closed window have no entry in windows.
    result.atEnd = ClubReading::of (*analysis);
    return true;
}

bool analyseAudioFile (const juce::File& file, int blockSize, FileReading& result, juce::String& error)
{
    auto reader = openAudioFile (file, error);
    return reader != nullptr && analyseReader (*reader, blockSize, result, error);
}

namespace
{
using Meter = ClubTranslationMeterComponent;

// Lower is worse.
int verdictRank (float score) noexcept
{
    switch (Meter::verdictFor (score))
    {
        case Meter::Verdict::risk:
            return 0;
        case Meter::Verdict::check:
            return 1;
        case Meter::Verdict::good:
            break;
    }
    return 2;
}

// Walks the windows once, cutting them into runs and keeping the best candidate so far. A window
// without signal ends a run, even if the verdict is the same on both sides. With no signal
// anywhere, found stays false.
ClubStretch findStretch (const std::vector<ClubWindow>& windows, bool worst)
{
    ClubStretch chosen;
    int chosenRank = 0;
    size_t chosenWindows = 0;

    for (size_t first = 0; first < windows.size();)
    {
        if (! windows[first].reading.signalPresent)
        {
            ++first;
            continue;
        }

        const int rank = verdictRank (windows[first].reading.overall);
        size_t end = first;
        double overallSum = 0.0;
        std::array<double, OutputAnalysis::numScores> rowSums{};
        // The first window always matches its own rank, so count is at least 1 for the divisions
        // below and first moves on.
        while (end < windows.size() && windows[end].reading.signalPresent && verdictRank (windows[end].reading.overall) == rank)
        {
            overallSum += windows[end].reading.overall;
            for (size_t row = 0; row < rowSums.size(); ++row)
                rowSums[row] += windows[end].reading.scores[row];
            ++end;
        }

        const size_t count = end - first;
        const auto mean = static_cast<float> (overallSum / static_cast<double> (count));

        bool better = ! chosen.found;
        if (! better)
        {
            // Both differences are positive when the new run wins. Looking for the worst, a chosen
            // rank of 1 against a new rank of 0 gives 1. The mean decides only between equal
            // ranks, then the number of windows; on a full tie the earlier run stays.
            const int rankOrder = worst ? chosenRank - rank : rank - chosenRank;
            const float meanOrder = worst ? chosen.meanOverall - mean : mean - chosen.meanOverall;
            better = rankOrder > 0 || (rankOrder == 0 && (meanOrder > 0.0f || (meanOrder == 0.0f && count > chosenWindows)));
        }

        if (better)
        {
            chosen.found = true;
            chosen.startSample = windows[first].startSample;
            chosen.endSample = windows[end - 1].endSample;
            chosen.meanOverall = mean;
            // All rows share the same count, so the smallest sum is also the smallest mean. The
            // lower row wins a tie.
            const auto weakest = std::min_element (rowSums.begin(), rowSums.end());
            chosen.weakestRow = static_cast<int> (weakest - rowSums.begin());
            chosen.weakestScore = static_cast<float> (*weakest / static_cast<double> (count));
            chosenRank = rank;
            chosenWindows = count;
        }

        first = end;
    }

    return chosen;
}
} // namespace

ClubStretch findWorstStretch (const std::vector<ClubWindow>& windows) { return findStretch (windows, true); }
ClubStretch findBestStretch (const std::vector<ClubWindow>& windows) { return findStretch (windows, false); }
} // namespace ThudmorAnalyse
