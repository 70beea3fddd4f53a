#include "RenderOptions.h"

#include "processor/DemoBassLine.h"
#include "processor/PluginProcessor.h"
#include "processor/SoundFromFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "thudmor-render: " << message.toStdString() << std::endl;
    return 1;
}

// Adds the events of all tracks to the sequence, timed in seconds. When it returns false, error
// holds the text for the user.
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "MIDI file not found: " + file.getFullPathName();
        return false;
    }

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        error = "cannot read MIDI file " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
        return false;
    }

    juce::MidiFile midiFile;
    if (! midiFile.readFrom (stream))
    {
        error = "not a Standard MIDI File: " + file.getFullPathName();
        return false;
    }

    // This has to come before the tracks are merged: the conversion uses the tempo events of the
    // whole file, and the render loop reads time stamps as seconds.
    midiFile.convertTimestampTicksToSeconds();
    for (int track = 0; track < midiFile.getNumTracks(); ++track)
        sequence.addSequence (*midiFile.getTrack (track), 0.0);
    // The render loop walks the events once and stops at the first one that is too late, so tracks
    // merged out of order would delay or lose notes.
    sequence.sort();
    return true;
}

// What the meter showed at one moment.
struct MeterReading
{
    bool signalPresent = false;
    float scores[OutputAnalysis::numScores] = {};
    float overall = 0.0f;

    // Copies the values out, because the analysis keeps changing as further blocks are processed.
    static MeterReading of (const OutputAnalysis& analysis)
    {
        MeterReading reading;
        reading.signalPresent = analysis.isClubSignalPresent();
        for (int row = 0; row < OutputAnalysis::numScores; ++row)
            reading.scores[row] = analysis.getClubScore (row);
        reading.overall = analysis.getClubOverall();
        return reading;
    }
};

// One line per row of the score table.
void printAnalysis (const MeterReading& reading)
{
    std::cout << "club translation: " << (reading.signalPresent ? "signal present" : "no signal (waiting)") << "\n";
    for (int row = 0; row < OutputAnalysis::numScores; ++row)
    {
        // Captions may contain line breaks, which would split a row of the table.
        const auto caption = juce::String (OutputAnalysis::getScoreCaption (row)).replaceCharacter ('\n', ' ');
        std::cout << "  " << caption.paddedRight (' ', 40) << juce::String (reading.scores[row], 3) << "\n";
    }
    std::cout << "  " << juce::String ("OVERALL").paddedRight (' ', 40) << juce::String (reading.overall, 3) << std::endl;
}

// Checks the path alone: the target must not be a folder and its parent must exist. Missing write
// permission shows up later, when the file is opened.
bool checkWritableTarget (const juce::File& target, juce::String& error)
{
    if (target.isDirectory())
        error = "output is a folder, not a file: " + target.getFullPathName();
    else if (! target.getParentDirectory().isDirectory())
        error = "output folder does not exist: " + target.getParentDirectory().getFullPathName();
    else
        return true;

    return false;
}

// Where an offline render may end: the output below -100 dBFS for 100 ms, but never more than a
// minute past the processor's tail length (a delay at full feedback never dies away).
constexpr float quietLevel = 1.0e-5f;
constexpr double quietSecondsToEnd = 0.1;
constexpr double maximumExtraTailSeconds = 60.0;

int render (const RenderOptions& options)
{
    juce::MidiMessageSequence sequence;
    juce::String error;

    if (options.midiFile == juce::File())
        sequence = ThudmorDemo::makeDemoBassLine();
    else if (! readMidiFile (options.midiFile, sequence, error))
        return fail (error);

    const auto& target = options.outputFile;
    if (! checkWritableTarget (target, error))
        return fail (error);
    if (options.saveStateFile != juce::File() && ! checkWritableTarget (options.saveStateFile, error))
        return fail (error);

    ThudmorAudioProcessor processor;
    // A render only reads presets and states: a state naming a preset must not put the factory
    // bank into the user's folder.
    processor.getPresetManager().setFirstUseFunction ({});
    if (options.hasSeed)
        processor.setFixedSeed (options.seed);

    if (! loadStateThenPreset (processor, options.stateFile, options.presetFile, error))
        return fail (error);

    // Taken before rendering, written only once the WAV is in place.
    juce::MemoryBlock stateToSave;
    if (options.saveStateFile != juce::File())
        processor.getStateInformation (stateToSave);

    const int numChannels = 2;
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (0, numChannels, options.sampleRate, options.blockSize);
    processor.prepareToPlay (options.sampleRate, options.blockSize);

    const double playSeconds = options.lengthSeconds >= 0.0 ? options.lengthSeconds : std::max (0.0, sequence.getEndTime());
    const auto playEndSample = static_cast<juce::int64> (std::llround (playSeconds * options.sampleRate));

    // The release part of the processor's tail is a lower bound: unless --tail fixes the length,
    // keep going until the output has stayed below -100 dBFS for 100 ms, for at most a minute
    // more. (The whole tail the processor reports to hosts takes each delay and reverb at its
    // slowest, so it runs on for long after a quiet render has died away.)
    const bool fixedTail = options.tailSeconds >= 0.0;
    const double tailSeconds = fixedTail ? options.tailSeconds : ThudmorTail::releaseSeconds (processor.getTailSettings());
    const auto minimumSamples = static_cast<juce::int64> (std::ceil ((playSeconds + tailSeconds) * options.sampleRate));
    const auto maximumSamples = fixedTail ? minimumSamples : minimumSamples + static_cast<juce::int64> (std::ceil (maximumExtraTailSeconds * options.sampleRate));
    const auto quietSamplesToEnd = static_cast<juce::int64> (std::llround (quietSecondsToEnd * options.sampleRate));
    juce::int64 quietRun = 0;
    juce::int64 totalSamples = 0;

    // Written next to the target and moved into place only when complete.
    juce::TemporaryFile temporary (target);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return fail ("cannot write " + target.getFullPathName());

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), options.sampleRate, static_cast<unsigned int> (numChannels), options.floatSamples ? 32 : 24, {}, 0));
        if (writer == nullptr)
            return fail ("cannot create a WAV writer for " + target.getFullPathName());
        stream.release(); // the writer owns it now
    }

    juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    // Taken when the played part ends: once the tail has died away the meter is back to waiting,
    // and a reading of the tail alone says little about the sound.
    std::optional<MeterReading> reading;

    for (juce::int64 blockStart = 0; blockStart < maximumSamples && totalSamples == blockStart; blockStart += options.blockSize)
    {
        const int numSamples = static_cast<int> (std::min<juce::int64> (options.blockSize, maximumSamples - blockStart));
        const auto blockEnd = blockStart + numSamples;

        midi.clear();
        while (nextEvent < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            const auto position = static_cast<juce::int64> (std::llround (message.getTimeStamp() * options.sampleRate));
            if (position >= blockEnd || position > playEndSample)
                break;
            midi.addEvent (message, static_cast<int> (std::max<juce::int64> (0, position - blockStart)));
            ++nextEvent;
        }

        if (! reading.has_value() && blockEnd > playEndSample)
            reading = MeterReading::of (processor.getOutputAnalysis());

        // Notes still held when the played length ends are released so the tail can ring out.
        if (blockStart <= playEndSample && playEndSample < blockEnd)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), static_cast<int> (playEndSample - blockStart));

        buffer.setSize (numChannels, numSamples, false, false, true);
        processor.processBlock (buffer, midi);

        // The frames of this block that belong to the render: all of them, unless the output
        // has died away by one of them.
        int framesToWrite = numSamples;
        for (int i = 0; i < numSamples; ++i)
        {
            float loudest = 0.0f;
            for (int channel = 0; channel < numChannels; ++channel)
                loudest = std::max (loudest, std::abs (buffer.getSample (channel, i)));
            quietRun = loudest < quietLevel ? quietRun + 1 : 0;

            if (! fixedTail && blockStart + i + 1 >= minimumSamples && quietRun >= quietSamplesToEnd)
            {
                framesToWrite = i + 1;
                break;
            }
        }

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);
            for (int i = 0; i < framesToWrite; ++i)
            {
                peak = std::max (peak, std::abs (samples[i]));
                sumOfSquares += static_cast<double> (samples[i]) * samples[i];
            }
        }

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, framesToWrite))
            return fail ("writing failed: " + target.getFullPathName());
        totalSamples += framesToWrite;
    }

    writer.reset();

    std::unique_ptr<juce::TemporaryFile> stateTemporary;
    if (options.saveStateFile != juce::File())
    {
        stateTemporary = std::make_unique<juce::TemporaryFile> (options.saveStateFile);
        if (! stateTemporary->getFile().replaceWithData (stateToSave.getData(), stateToSave.getSize()))
            return fail ("cannot write state file " + options.saveStateFile.getFullPathName());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot move the finished WAV into place: " + target.getFullPathName());
    if (stateTemporary != nullptr && ! stateTemporary->overwriteTargetFileWithTemporary())
        return fail ("cannot move the state file into place: " + options.saveStateFile.getFullPathName());

    const auto count = static_cast<double> (std::max<juce::int64> (1, totalSamples * numChannels));
    const auto rms = std::sqrt (sumOfSquares / count);
    const auto toDb = [] (double gain)
    { return gain > 0.0 ? juce::String (20.0 * std::log10 (gain), 1) + " dBFS" : juce::String ("-inf dBFS"); };

    std::cout << "peak " << juce::String (peak, 6) << " (" << toDb (peak) << "), "
              << "RMS " << juce::String (rms, 6) << " (" << toDb (rms) << ")\n"
              << "wrote " << totalSamples << " samples at " << options.sampleRate << " Hz to "
              << target.getFullPathName() << std::endl;

    if (options.saveStateFile != juce::File())
        std::cout << "wrote state to " << options.saveStateFile.getFullPathName() << std::endl;
    if (options.analyse)
        printAnalysis (reading.value_or (MeterReading::of (processor.getOutputAnalysis())));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;
    // Starts at 1 to skip the program name.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    juce::String error;
    if (! parseRenderArguments (arguments, options, error))
        return fail (error);

    // Help needs neither JUCE's message system nor a processor, so it is answered before either is
    // set up.
    if (options.showHelp)
    {
        std::cout << getRenderUsage();
        return 0;
    }

    // Must outlive the processor: render creates and destroys its processor while this object
    // keeps JUCE running, and JUCE shuts down when main returns.
    juce::ScopedJuceInitialiser_GUI juce;
    return render (options);
}
