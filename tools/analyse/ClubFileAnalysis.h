#pragma once

// The club translation reading of an audio file: the file is read in chunks and handed to the
// plug-in's own output analysis block by block, as if the plug-in had played it, and every
// window the analysis closes is kept so the reading can be followed through the file.

#include "processor/OutputAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <vector>

namespace ThudmorAnalyse
{
// What the meter shows at one moment.
struct ClubReading
{
    bool signalPresent = false;
    std::array<float, OutputAnalysis::numScores> scores{};
    float overall = 0.0f;

    static ClubReading of (const OutputAnalysis& analysis) noexcept;
};

// One closed window: the samples it measured, [start, end), and the reading it left.
struct ClubWindow
{
    juce::int64 startSample = 0;
    juce::int64 endSample = 0;
    ClubReading reading;
};

// A run of consecutive windows with signal whose overall score has the same verdict.
struct ClubStretch
{
    bool found = false;
    juce::int64 startSample = 0;
    juce::int64 endSample = 0;
    float meanOverall = 0.0f;
    int weakestRow = 0; // the row with the lowest mean score over the stretch
    float weakestScore = 0.0f;
};

struct FileFormatInfo
{
    juce::String formatName;
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::int64 lengthInSamples = 0;
};

struct FileReading
{
    FileFormatInfo format;
    int blockSize = 512;
    int firstWindowSamples = 0;
    std::vector<ClubWindow> windows;
    ClubReading atEnd; // after the last block, as the meter would show it then

    double durationSeconds() const noexcept { return format.sampleRate > 0.0 ? static_cast<double> (format.lengthInSamples) / format.sampleRate : 0.0; }
};

// Opens a WAV or AIFF file. Returns null with a one-line reason when the file cannot be read,
// is empty or cut short, has no sample rate or more than two channels.
std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::String& error);

// Feeds the whole file through a fresh analysis in blocks of blockSize samples. Memory stays the
// same whatever the file's length, apart from one small entry per closed window (four a second).
bool analyseReader (juce::AudioFormatReader& reader, int blockSize, FileReading& result, juce::String& error);

bool analyseAudioFile (const juce::File& file, int blockSize, FileReading& result, juce::String& error);

// The worst stretch: among the runs of the lowest overall verdict the file reaches, the one with
// the lowest mean overall (the longer one on a tie). The best one likewise from the top.
ClubStretch findWorstStretch (const std::vector<ClubWindow>& windows);
ClubStretch findBestStretch (const std::vector<ClubWindow>& windows);
} // namespace ThudmorAnalyse
