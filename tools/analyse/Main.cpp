/*
 * Runs audio files through analyseAudioFile and reports how the club translation meter read each
 * one, as text or as a JSON array. main turns the arguments into AnalyseOptions and hands them to
 * run, which analyses the files in order and, if asked, plots each before reporting it. Text goes
 * out file by file, while JSON entries are collected and printed together after the loop. A file
 * or plot that fails is reported on stderr and makes the exit code 1, but the files after it are
 * still analysed.
 */
#include "AnalyseOptions.h"
#include "ClubFileAnalysis.h"
#include "ScorePlot.h"

#include "displays/Meters.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
using namespace ThudmorAnalyse;
using Meter = ClubTranslationMeterComponent;

juce::String rowCaption (int row)
{
    // A caption can hold a line break, which would split a table line, so it becomes a space.
    return juce::String (OutputAnalysis::getScoreCaption (row)).replaceCharacter ('\n', ' ');
}

double secondsOf (juce::int64 samples, const FileReading& reading)
{
    // Needs a sample rate above zero; 88200 samples at 44100 Hz give 2.0.
    return static_cast<double> (samples) / reading.format.sampleRate;
}

juce::String describeFormat (const FileReading& reading)
{
    const auto& format = reading.format;
    // The format name is cut at its first space, so "WAV file" prints as "WAV"; a name without a
    // space stays whole.
    return format.formatName.upToFirstOccurrenceOf (" ", false, false) + ", " + juce::String (juce::roundToInt (format.sampleRate)) + " Hz, " + (format.numChannels == 1 ? "mono" : "stereo") + ", " + juce::String (format.bitsPerSample) + "-bit" + (format.floatingPoint ? " float" : "") + ", " + formatTime (reading.durationSeconds()) + " (" + juce::String (format.lengthInSamples) + " samples), block " + juce::String (reading.blockSize);
}

// The meter's five segments as text: lit ones '#', dark ones '-'.
juce::String segmentsText (float score, bool active)
{
    const int lit = Meter::litSegments (score, active);
    // Lit and dark characters add up to five, so the column keeps its width: three lit segments
    // give [###--].
    return "[" + juce::String::repeatedString ("#", lit) + juce::String::repeatedString ("-", 5 - lit) + "]";
}

juce::String describeStretch (const ClubStretch& stretch, const FileReading& reading)
{
    if (! stretch.found)
        return "none (no reading)";
    // A found stretch is judged as active, hence the fixed true. At 44100 Hz a stretch from sample
    // 441000 to 573300 prints as "0:10.00 for 0:03.00".
    return formatTime (secondsOf (stretch.startSample, reading)) + " for " + formatTime (secondsOf (stretch.endSample - stretch.startSample, reading)) + ", overall " + juce::String (stretch.meanOverall, 3) + " " + Meter::gaugeVerdict (stretch.meanOverall, true) + ", lowest " + rowCaption (stretch.weakestRow) + " " + juce::String (stretch.weakestScore, 3);
}

void printText (const juce::File& file, const FileReading& reading, const juce::File& plot)
{
    const auto& end = reading.atEnd;
    const bool active = end.signalPresent;

    std::cout << file.getFullPathName() << "\n"
              << "  " << describeFormat (reading) << "\n"
              << "club translation: " << (active ? "signal present" : "no signal (waiting)") << "\n";
    for (int row = 0; row < OutputAnalysis::numScores; ++row)
    {
        const float score = end.scores[(size_t)row];
        // Padding to 40 and 6 characters lines up the scores and segments; a longer caption would
        // push its own line to the right.
        std::cout << "  " << rowCaption (row).paddedRight (' ', 40) << juce::String (score, 3) << "  "
                  << Meter::rowVerdict (score, active).paddedRight (' ', 6) << segmentsText (score, active) << "\n";
    }
    std::cout << "  " << juce::String ("OVERALL").paddedRight (' ', 40) << juce::String (end.overall, 3) << "  "
              << Meter::gaugeCaption (active) << " " << Meter::gaugePercentage (end.overall) << " " << Meter::gaugeVerdict (end.overall, active) << "\n";

    if (reading.windows.empty())
        std::cout << "  the file ends before the first window (" << reading.firstWindowSamples << " samples) closes\n";
    std::cout << "  worst stretch: " << describeStretch (findWorstStretch (reading.windows), reading) << "\n"
              << "  best stretch:  " << describeStretch (findBestStretch (reading.windows), reading) << "\n";
    // An empty File means that no plot was asked for or that writing it failed, so a path printed
    // here belongs to a picture that was written.
    if (plot != juce::File())
        std::cout << "  plot: " << plot.getFullPathName() << "\n";
}

// Numbers in JSON keep six decimals: more than the text shows, as much as a float holds.
juce::String jsonNumber (double value)
{
    // JSON has no notation for NaN or infinity, so either becomes null and the output still
    // parses.
    return std::isfinite (value) ? juce::String (value, 6) : juce::String ("null");
}

juce::String jsonString (const juce::String& text)
{
    // escapeString leaves out the surrounding quotes. It matters for Windows paths too, whose
    // backslashes must be doubled.
    return "\"" + juce::JSON::escapeString (text) + "\"";
}

juce::String jsonStretch (const ClubStretch& stretch, const FileReading& reading)
{
    if (! stretch.found)
        return "null";
    // Position and length appear in seconds for reading and in samples for exact use; the end is
    // startSample plus the length.
    return "{ \"start_seconds\": " + jsonNumber (secondsOf (stretch.startSample, reading)) + ", \"length_seconds\": " + jsonNumber (secondsOf (stretch.endSample - stretch.startSample, reading)) + ", \"start_sample\": " + juce::String (stretch.startSample) + ", \"length_samples\": " + juce::String (stretch.endSample - stretch.startSample) + ", \"overall\": " + jsonNumber (stretch.meanOverall) + ", \"verdict\": " + jsonString (Meter::gaugeVerdict (stretch.meanOverall, true)) + ", \"lowest\": { \"row\": " + juce::String (stretch.weakestRow) + ", \"name\": " + jsonString (rowCaption (stretch.weakestRow)) + ", \"score\": " + jsonNumber (stretch.weakestScore) + " } }";
}

juce::String jsonReading (const juce::File& file, const FileReading& reading, const juce::File& plot)
{
    const auto& format = reading.format;
    const auto& end = reading.atEnd;
    const bool active = end.signalPresent;

    juce::String rows;
    for (int row = 0; row < OutputAnalysis::numScores; ++row)
    {
        const float score = end.scores[(size_t)row];
        // The separator goes before each row but the first, so no comma trails the last one, which
        // JSON forbids.
        rows << (row == 0 ? "" : ",\n") << "      { \"name\": " << jsonString (rowCaption (row)) << ", \"score\": " << jsonNumber (score)
             << ", \"verdict\": " << jsonString (Meter::rowVerdict (score, active)) << ", \"segments\": " << Meter::litSegments (score, active) << " }";
    }

    juce::String out;
    // The entry is built without a final line break or comma, because run joins the entries and
    // adds the separators.
    out << "  {\n"
        << "    \"file\": " << jsonString (file.getFullPathName()) << ",\n"
        << "    \"format\": " << jsonString (format.formatName.upToFirstOccurrenceOf (" ", false, false)) << ", \"sample_rate\": " << (format.sampleRate == std::floor (format.sampleRate) ? juce::String (static_cast<juce::int64> (format.sampleRate)) : jsonNumber (format.sampleRate))
        << ", \"channels\": " << format.numChannels << ", \"bits\": " << format.bitsPerSample << ", \"float\": " << (format.floatingPoint ? "true" : "false") << ",\n"
        << "    \"samples\": " << juce::String (format.lengthInSamples) << ", \"seconds\": " << jsonNumber (reading.durationSeconds()) << ", \"block\": " << reading.blockSize << ",\n"
        << "    \"signal_present\": " << (active ? "true" : "false") << ", \"caption\": " << jsonString (Meter::gaugeCaption (active))
        << ", \"percentage\": " << jsonString (Meter::gaugePercentage (end.overall)) << ", \"verdict\": " << jsonString (Meter::gaugeVerdict (end.overall, active)) << ",\n"
        << "    \"overall\": " << jsonNumber (end.overall) << ",\n"
        << "    \"rows\": [\n"
        << rows << "\n    ],\n"
        << "    \"windows\": " << static_cast<int> (reading.windows.size()) << ", \"first_window_samples\": " << reading.firstWindowSamples << ",\n"
        << "    \"worst_stretch\": " << jsonStretch (findWorstStretch (reading.windows), reading) << ",\n"
        << "    \"best_stretch\": " << jsonStretch (findBestStretch (reading.windows), reading);
    // The plot key is optional and comes last, so it brings its own leading comma and the entry is
    // valid with or without it.
    if (plot != juce::File())
        out << ",\n    \"plot\": " << jsonString (plot.getFullPathName());
    out << "\n  }";
    return out;
}

bool checkPlotTarget (const juce::File& target, juce::String& error)
{
    // On failure error holds the message; on success it is left untouched. A missing parent folder
    // is refused, not created.
    if (target.isDirectory())
        error = "plot target is a folder, not a file: " + target.getFullPathName();
    else if (! target.getParentDirectory().isDirectory())
        error = "plot folder does not exist: " + target.getParentDirectory().getFullPathName();
    else
        return true;
    return false;
}

int run (const AnalyseOptions& options)
{
    const int count = options.files.size();
    const bool plotting = options.plotFile != juce::File();

    // Checked before any file is read, so a long analysis never ends in a picture that cannot be written.
    if (plotting)
    {
        juce::String error;
        // Only the first file's target is tested here, named with the same count as in the loop;
        // writeScorePlot tests each target again for being a folder.
        if (! checkPlotTarget (plotFileFor (options.plotFile, 0, count), error))
        {
            std::cerr << "thudmor-analyse: " << error << std::endl;
            return 1;
        }
    }

    bool allRead = true;
    juce::StringArray jsonEntries;

    for (int index = 0; index < count; ++index)
    {
        const auto& file = options.files.getReference (index);
        // Fresh for each file, so no windows or scores carry over from the one before.
        FileReading reading;
        juce::String error;

        juce::File plot;
        bool ok = analyseAudioFile (file, options.blockSize, reading, error);
        if (ok && plotting)
        {
            plot = plotFileFor (options.plotFile, index, count);
            // A failed plot does not cost the analysis: ok stays true and the reading is still
            // reported, but plot is emptied so the report names no picture, and the exit code
            // becomes 1.
            if (! writeScorePlot (reading, file.getFileName(), plot, error))
            {
                plot = juce::File();
                allRead = false;
                std::cerr << "thudmor-analyse: " << error << std::endl;
            }
        }

        if (! ok)
        {
            allRead = false;
            std::cerr << "thudmor-analyse: " << file.getFullPathName() << ": " << error << std::endl;
            // A failed file gets an entry with its error, so the array keeps one entry per input
            // file, in the order given.
            if (options.json)
                jsonEntries.add ("  { \"file\": " + jsonString (file.getFullPathName()) + ", \"error\": " + jsonString (error) + " }");
            continue;
        }

        if (options.json)
        {
            jsonEntries.add (jsonReading (file, reading, plot));
        }
        else
        {
            if (index > 0)
                std::cout << "\n";
            printText (file, reading, plot);
        }
    }

    // Printed only now because the brackets must enclose all entries; a single file also comes as
    // an array of one.
    if (options.json)
        std::cout << "[\n"
                  << jsonEntries.joinIntoString (",\n") << "\n]\n";
    std::cout << std::flush;
    return allRead ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    // Starts at 1 to skip the program name. Reading the arguments as UTF-8 keeps accented file
    // names intact.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    AnalyseOptions options;
    juce::String error;
    if (! parseAnalyseArguments (arguments, options, error))
    {
        std::cerr << "thudmor-analyse: " << error << "\n\n"
                  << getAnalyseUsage();
        // Wrong arguments exit with 2, so a script can tell them from a failed file or plot, which
        // exits with 1.
        return 2;
    }

    if (options.showHelp)
    {
        std::cout << getAnalyseUsage();
        return 0;
    }

    // Fonts for the picture.
    juce::ScopedJuceInitialiser_GUI juce;
    // The initialiser above lives until run has returned, so JUCE stays up for all the drawing.
    return run (options);
}
