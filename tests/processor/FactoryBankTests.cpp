// The factory bank: written into the user's preset folder when the presets are first needed
// (never when an instance is only built) without ever touching a user's file; and every preset
// in it loads, sounds good on the club translation meter, leaves headroom, differs clearly from
// every other one, and together they reach every section of the instrument.

#include "PresetTestSupport.h"
#include "presets/FactoryBank.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using PresetTestSupport::ScopedTemporaryHome;

// Every file and folder below a folder with the files' bytes, to compare a tree before and after.
std::map<juce::String, std::string> snapshotTree (const juce::File& folder)
{
    // Keys are relative paths. Folders get an entry with empty bytes, so an added or removed empty
    // folder also shows up when two maps are compared. Times and permissions are not recorded.
    std::map<juce::String, std::string> tree;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        juce::MemoryBlock data;
        if (entry.getFile().existsAsFile())
            entry.getFile().loadFileAsData (data);
        // The lookup itself creates the entry, which is why it runs even when there is no data to
        // copy.
        auto& bytes = tree[entry.getFile().getRelativePathFrom (folder)];
        if (data.getSize() > 0)
            bytes.assign (static_cast<const char*> (data.getData()), data.getSize());
    }
    return tree;
}

// What makes an instance want its presets for the first time.
struct FirstUse
{
    const char* name;
    std::function<void (ThudmorAudioProcessor&)> use;
};

const std::vector<FirstUse>& firstUses()
{
    static const std::vector<FirstUse> uses = {
        { "the preset list", [] (ThudmorAudioProcessor& p)
          { p.getPresetManager().getPresetFiles(); } },
        { "a step to the next preset", [] (ThudmorAudioProcessor& p)
          { p.getPresetManager().stepPreset (1); } },
        { "a random preset", [] (ThudmorAudioProcessor& p)
          { p.getPresetManager().loadRandomPreset(); } },
    };
    return uses;
}

void useOnce (const FirstUse& use)
{
    ThudmorAudioProcessor processor;
    use.use (processor);
}

// Hosts build instances to scan them, and the build's LV2 helper and thudmor-render build
// them too: none of that may write into the user's folders. (That the editor on screen writes
// the bank is checked in a real window through the VST3 host, tests/hosts.)
TEST (FactoryBankInstall, BuildingAndPlayingAnInstanceWritesNothing)
{
    ScopedTemporaryHome home (true);
    {
        ThudmorAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, static_cast<juce::uint8> (100)), 0);
        processor.processBlock (buffer, midi);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        processor.getTailLengthSeconds();
        // The build's LV2 helper makes an editor, never shown, to ask whether it can be resized.
        std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded()).reset();
    }
    EXPECT_TRUE (snapshotTree (home.getHome()).empty());
}

TEST (FactoryBankInstall, TheFirstUseWritesTheWholeBankAndListsIt)
{
    for (const auto& use : firstUses())
    {
        SCOPED_TRACE (use.name);
        ScopedTemporaryHome home (true);
        ThudmorAudioProcessor processor;
        use.use (processor);
        const auto factory = home.getPresetRoot().getChildFile (FactoryBank::folderName);

        ASSERT_GE (FactoryBank::getNumPresets(), 40);
        for (int i = 0; i < FactoryBank::getNumPresets(); ++i)
        {
            juce::MemoryBlock written;
            ASSERT_TRUE (factory.getChildFile (FactoryBank::getRelativePath (i)).loadFileAsData (written)) << FactoryBank::getRelativePath (i);
            EXPECT_EQ (written, FactoryBank::getFileData (i)) << FactoryBank::getRelativePath (i);
        }

        EXPECT_EQ (processor.getPresetManager().getPresetFiles().size(), FactoryBank::getNumPresets());
        // Nothing of the write is left lying around.
        EXPECT_EQ (home.getPresetRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}

// A project saved elsewhere names a factory preset; on a machine where the bank was never
// written, restoring it writes the bank and finds the preset again.
TEST (FactoryBankInstall, AStateNamingAPresetWritesTheBankAndAdoptsIt)
{
    const auto presetPath = FactoryBank::getRelativePath (0);
    juce::MemoryBlock state;
    {
        ScopedTemporaryHome elsewhere (true);
        ThudmorAudioProcessor processor;
        processor.getPresetManager().getPresetFiles();
        ASSERT_TRUE (processor.getPresetManager().loadPreset (elsewhere.getPresetRoot().getChildFile (FactoryBank::folderName).getChildFile (presetPath)));
        processor.getStateInformation (state);
    }

    ScopedTemporaryHome home (true);
    ThudmorAudioProcessor processor;
    ASSERT_TRUE (snapshotTree (home.getHome()).empty());
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    const auto expected = home.getPresetRoot().getChildFile (FactoryBank::folderName).getChildFile (presetPath);
    EXPECT_TRUE (expected.existsAsFile());
    EXPECT_EQ (processor.getPresetManager().getCurrentPresetFile(), expected);
}

TEST (FactoryBankInstall, AnExistingFactoryFolderIsLeftExactlyAsItIs)
{
    ScopedTemporaryHome home (true);
    const auto userPreset = home.getPresetRoot().getChildFile ("Factory/Sub/My Bass.thudmor");
    ASSERT_TRUE (userPreset.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (userPreset.replaceWithText ("<PARAMETERS>\r\n  <PARAM id=\"sub_volume\" value=\"0.9\"/>\r\n</PARAMETERS>\r\n"));
    const auto before = snapshotTree (home.getPresetRoot());

    EXPECT_EQ (FactoryBank::installIfMissing (home.getPresetRoot()), FactoryBank::InstallResult::alreadyPresent);
    for (const auto& use : firstUses())
        useOnce (use);

    EXPECT_EQ (snapshotTree (home.getPresetRoot()), before);
}

TEST (FactoryBankInstall, DeletedPresetsStayDeletedUntilTheWholeFolderGoes)
{
    ScopedTemporaryHome home (true);
    const auto factory = home.getPresetRoot().getChildFile (FactoryBank::folderName);
    const auto deleted = factory.getChildFile (FactoryBank::getRelativePath (0));
    const auto& list = firstUses().front();

    useOnce (list);
    ASSERT_TRUE (deleted.deleteFile());
    useOnce (list);
    EXPECT_FALSE (deleted.exists());

    ASSERT_TRUE (factory.deleteRecursively());
    useOnce (list);
    EXPECT_TRUE (deleted.existsAsFile());
}

// Roots the bank cannot be written into: the outcome is reported, nothing is touched, and the
// plug-in still makes sound. (Permissions do not stop root, so blocking files stand in for them.)
TEST (FactoryBankInstall, AnUnwritableRootLeavesEverythingUntouchedAndThePluginWorking)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& root)> block;
        FactoryBank::InstallResult expected;
        bool needsUnprivilegedUser;
    };

    // The first two cases show that anything named Factory counts as present, even a plain file or
    // a link whose target was never created. The other two leave that name free but make creating
    // the folder impossible, so the result is failed.
    const std::vector<Case> cases = {
        { "a file named Factory", [] (const juce::File& root)
          { root.getChildFile ("Factory").replaceWithText ("mine"); },
          FactoryBank::InstallResult::alreadyPresent,
          false },
        { "a dangling link named Factory", [] (const juce::File& root)
          { root.getChildFile ("elsewhere").createSymbolicLink (root.getChildFile ("Factory"), true); },
          FactoryBank::InstallResult::alreadyPresent,
          false },
        { "a file where the preset root would be", [] (const juce::File& root)
          { root.deleteRecursively(); root.replaceWithText ("mine"); },
          FactoryBank::InstallResult::failed,
          false },
        { "a read-only root", [] (const juce::File& root)
          { root.setReadOnly (true); },
          FactoryBank::InstallResult::failed,
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.needsUnprivilegedUser && ::geteuid() == 0)
            continue;

        ScopedTemporaryHome home (true);
        const auto root = home.getPresetRoot();
        ASSERT_TRUE (root.createDirectory().wasOk());
        c.block (root);
        // The snapshot starts one level above the root because one case turns the root itself into
        // a file, and a listing below a file would show nothing.
        const auto parent = root.getParentDirectory();
        const auto before = snapshotTree (parent);

        EXPECT_EQ (FactoryBank::installIfMissing (root), c.expected);

        ThudmorAudioProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, static_cast<juce::uint8> (100)), 0);
        float peak = 0.0f;
        // midi.clear() runs after each block, so the note-on is sent once, in the first block.
        // Twenty blocks of 256 samples give about 107 ms at 48 kHz for the note to become audible.
        for (int block = 0; block < 20; ++block, midi.clear())
        {
            processor.processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 256));
        }
        EXPECT_GT (peak, 0.01f);

        // Compared after the direct install, the constructor and the audio have all run, so a
        // write by any of them would show.
        EXPECT_EQ (snapshotTree (parent), before);
        // Write permission has to return before the temporary home goes out of scope, since an
        // ordinary user cannot delete entries from a read-only folder.
        root.setReadOnly (false);
    }
}

//==============================================================================
// The sound of the bank, rendered the way `thudmor-render PHRASE --preset FILE --seed 1 --analyse`
// renders it, so the figures here are the ones in presets/README.md.

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr float goodOverall = 0.74f;
constexpr int maxClippedSamples = 4;
// Headroom a factory sound leaves: -1 dBFS sample peak, -0.5 dBTP between the samples.
constexpr float maxSamplePeak = 0.89125094f;
constexpr float maxTruePeak = 0.94406088f;

// Folders audition in their register (the same table as tools/factory/generate.py).
juce::String phraseFor (const juce::String& relativePath)
{
    // The trailing slash makes this match the folder and not a longer name that begins the same
    // way. Any folder not named here gets the low phrase.
    if (relativePath.startsWith ("Pluck/"))
        return "mid.mid";
    if (relativePath.startsWith ("Keys and Leads/"))
        return "high.mid";
    return "low.mid";
}

juce::MidiMessageSequence readPhrase (const juce::String& name)
{
    // If the file cannot be opened or parsed, the result is an empty sequence rather than an
    // error, and the render then plays no notes.
    juce::FileInputStream stream (juce::File (THUDMOR_PHRASE_DIR).getChildFile (name));
    juce::MidiFile file;
    juce::MidiMessageSequence sequence;
    if (stream.openedOk() && file.readFrom (stream))
    {
        // Timestamps must be in seconds because renderPreset multiplies them by the sample rate.
        file.convertTimestampTicksToSeconds();
        for (int track = 0; track < file.getNumTracks(); ++track)
            sequence.addSequence (*file.getTrack (track), 0.0);
        // Tracks are merged one after another, while renderPreset stops at the first event beyond
        // the current block. It therefore relies on the whole sequence being in time order.
        sequence.sort();
    }
    return sequence;
}

// The benchmark's bass line (sixteenths at 120 bpm, held for 80 % of a step) at full velocity,
// for eight seconds: a player hitting harder than the audition phrase does.
juce::MidiMessageSequence benchBassLine()
{
    const int notes[] = { 36, 36, 48, 36, 43, 36, 39, 41 };
    juce::MidiMessageSequence sequence;
    for (int step = 0; step < 64; ++step)
    {
        const int note = notes[step % 8];
        sequence.addEvent (juce::MidiMessage::noteOn (1, note, static_cast<juce::uint8> (127)).withTimeStamp (step * 0.125));
        sequence.addEvent (juce::MidiMessage::noteOff (1, note).withTimeStamp ((step + 0.8) * 0.125));
    }
    sequence.sort();
    return sequence;
}

// The largest magnitude between the samples too: four times oversampled with a Hann-windowed
// sinc of 32 taps, as a true-peak meter reads it.
float truePeak (const std::vector<float>& x)
{
    constexpr int halfTaps = 16;
    float peak = 0.0f;
    double taps[3][2 * halfTaps];
    for (int phase = 1; phase <= 3; ++phase)
        for (int k = 0; k < 2 * halfTaps; ++k)
        {
            const double u = k - halfTaps + phase / 4.0; // from sample i + 16 - k to the point i + phase / 4
            const double pi = juce::MathConstants<double>::pi;
            taps[phase - 1][k] = std::sin (pi * u) / (pi * u) * 0.5 * (1.0 + std::cos (pi * u / halfTaps));
        }
    const auto n = static_cast<int> (x.size());
    for (int i = 0; i < n; ++i)
    {
        peak = std::max (peak, std::abs (x[static_cast<size_t> (i)]));
        if (i < halfTaps - 1 || i + halfTaps >= n)
            continue;
        // Between sample i and i + 1, from samples i - 15 .. i + 16.
        for (const auto& phaseTaps : taps)
        {
            double y = 0.0;
            for (int k = 0; k < 2 * halfTaps; ++k)
                y += phaseTaps[k] * x[static_cast<size_t> (i + halfTaps - k)];
            peak = std::max (peak, static_cast<float> (std::abs (y)));
        }
    }
    return peak;
}

// Must be a power of two for fft. At 48 kHz it gives bins about 11.7 Hz apart.
constexpr int spectrumSize = 4096;
// Three bands make an octave, so the top edge lies at 25 x 2^(28/3), about 16.1 kHz.
constexpr int numBands = 28; // third octaves from 25 Hz

struct PresetSound
{
    float scores[5] = {};
    float overall = 0.0f;
    bool signalPresent = false;
    int clippedSamples = 0;
    float samplePeak = 0.0f, truePeak = 0.0f; // of the whole render, both channels
    std::vector<double> bandLevelsDb;         // of the mid signal while the phrase plays, total power 0 dB
};

// In-place radix-2 transform, so the size must be a power of two. The result is not scaled, which
// does not matter to bandLevels because it divides by the total power.
void fft (std::vector<std::complex<double>>& x)
{
    const auto n = x.size();
    // Puts the samples into bit-reversed order by counting j upwards from its top bit. For n = 8,
    // j runs 0, 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j exchanges a pair once instead of
    // undoing it later.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    // Joins neighbouring transforms of half the length into one of the full length, doubling until
    // one spans all the data.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi / static_cast<double> (length));
        for (size_t i = 0; i < n; i += length)
        {
            std::complex<double> wn (1.0);
            for (size_t k = 0; k < length / 2; ++k, wn *= w)
            {
                // Both inputs are read before either output is written, because the outputs
                // replace them in the same two places.
                const auto even = x[i + k], odd = x[i + k + length / 2] * wn;
                x[i + k] = even + odd;
                x[i + k + length / 2] = even - odd;
            }
        }
    }
}

// Adds up the power of consecutive, non-overlapping frames per third-octave band. A remainder
// shorter than a frame is left out: 10000 samples give two frames and 1808 unused samples.
std::vector<double> bandLevels (const std::vector<float>& mid)
{
    // The tiny starting power keeps the logarithm finite for a band without energy and the total
    // above zero for silent or empty input.
    std::vector<double> power (numBands, 1e-20);
    std::vector<std::complex<double>> frame (spectrumSize);
    for (size_t start = 0; start + spectrumSize <= mid.size(); start += spectrumSize)
    {
        for (int i = 0; i < spectrumSize; ++i)
        {
            // Fading each frame in and out keeps a strong bass note from leaking across the
            // spectrum into the high bands.
            const auto hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / spectrumSize);
            frame[static_cast<size_t> (i)] = mid[start + static_cast<size_t> (i)] * hann;
        }
        fft (frame);
        for (int bin = 1; bin < spectrumSize / 2; ++bin)
        {
            const auto hz = bin * sampleRate / spectrumSize;
            // Bin 5 is 58.6 Hz: 3 x log2(58.6 / 25) is 3.69, so it goes to band 3. Bin 2 at 23.4
            // Hz gives -0.28, which floor turns into -1 and the range check drops; plain
            // truncation would have put it in band 0.
            const auto band = static_cast<int> (std::floor (3.0 * std::log2 (hz / 25.0)));
            if (band >= 0 && band < numBands)
                power[static_cast<size_t> (band)] += std::norm (frame[static_cast<size_t> (bin)]);
        }
    }

    double total = 0.0;
    for (auto p : power)
        total += p;
    std::vector<double> levels;
    // Levels are relative to the total, so a preset that is merely louder keeps practically the
    // same spectrum.
    for (auto p : power)
        levels.push_back (10.0 * std::log10 (p / total));
    return levels;
}

// `level`, when given, replaces the preset's Master Volume.
PresetSound renderPreset (const juce::File& presetFile, const juce::MidiMessageSequence& sequence, std::optional<float> level = {})
{
    PresetSound sound;
    ThudmorAudioProcessor processor;
    processor.setFixedSeed (1);
    if (! processor.getPresetManager().loadPreset (presetFile))
        return sound;
    if (level.has_value())
    {
        auto* volume = processor.getValueTreeState().getParameter ("master_volume");
        volume->setValueNotifyingHost (volume->convertTo0to1 (*level));
    }

    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto playEnd = static_cast<juce::int64> (std::llround (sequence.getEndTime() * sampleRate));
    const auto total = static_cast<juce::int64> (std::ceil ((sequence.getEndTime() + ThudmorTail::releaseSeconds (processor.getTailSettings())) * sampleRate));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> mid, channels[2];
    bool haveReading = false;
    int nextEvent = 0;

    for (juce::int64 blockStart = 0; blockStart < total; blockStart += blockSize)
    {
        const int n = static_cast<int> (std::min<juce::int64> (blockSize, total - blockStart));
        const auto blockEnd = blockStart + n;
        midi.clear();
        for (; nextEvent < sequence.getNumEvents(); ++nextEvent)
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            const auto position = static_cast<juce::int64> (std::llround (message.getTimeStamp() * sampleRate));
            if (position >= blockEnd || position > playEnd)
                break;
            midi.addEvent (message, static_cast<int> (std::max<juce::int64> (0, position - blockStart)));
        }

        if (! haveReading && blockEnd > playEnd)
        {
            const auto& analysis = processor.getOutputAnalysis();
            for (int row = 0; row < 5; ++row)
                sound.scores[row] = analysis.getClubScore (row);
            sound.overall = analysis.getClubOverall();
            sound.signalPresent = analysis.isClubSignalPresent();
            haveReading = true;
        }
        if (blockStart <= playEnd && playEnd < blockEnd)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), static_cast<int> (playEnd - blockStart));

        buffer.setSize (2, n, false, false, true);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            const auto left = buffer.getSample (0, i), right = buffer.getSample (1, i);
            sound.clippedSamples += (std::abs (left) >= 0.999f) + (std::abs (right) >= 0.999f);
            channels[0].push_back (left);
            channels[1].push_back (right);
            if (blockStart + i < playEnd)
                mid.push_back (0.5f * (left + right));
        }
    }

    sound.bandLevelsDb = bandLevels (mid);
    for (const auto& channel : channels)
    {
        sound.samplePeak = std::max (sound.samplePeak, channel.empty() ? 0.0f : std::abs (*std::max_element (channel.begin(), channel.end(), [] (float a, float b)
                                                                                                             { return std::abs (a) < std::abs (b); })));
        sound.truePeak = std::max (sound.truePeak, truePeak (channel));
    }
    return sound;
}

// The bank as the plug-in writes it, rendered once for all tests below.
class FactoryBankSound : public testing::Test
{
protected:
    struct Preset
    {
        juce::String relativePath;
        juce::ValueTree state;
        PresetSound sound;    // the audition phrase
        PresetSound bassLine; // the benchmark's bass line at full velocity
    };

    // GoogleTest runs this once before the first test of the suite, so the tests share one
    // installed bank. Only the files are parsed here; the sound fields keep their defaults until
    // renderAll.
    static void SetUpTestSuite()
    {
        home = std::make_unique<ScopedTemporaryHome> (true);
        ASSERT_TRUE (home->getPresetRoot().createDirectory().wasOk());
        ASSERT_EQ (FactoryBank::installIfMissing (home->getPresetRoot()), FactoryBank::InstallResult::written);
        const auto factory = home->getPresetRoot().getChildFile (FactoryBank::folderName);

        for (int i = 0; i < FactoryBank::getNumPresets(); ++i)
        {
            Preset preset;
            preset.relativePath = FactoryBank::getRelativePath (i);
            const auto file = factory.getChildFile (preset.relativePath);
            if (auto xml = juce::parseXML (file))
                preset.state = juce::ValueTree::fromXml (*xml);
            presets.push_back (std::move (preset));
        }
    }

    // Rendering the bank takes a while, so only the tests that listen to it do.
    static void renderAll()
    {
        const auto factory = home->getPresetRoot().getChildFile (FactoryBank::folderName);
        if (rendered)
            return;
        rendered = true;
        const auto line = benchBassLine();
        for (auto& preset : presets)
        {
            const auto file = factory.getChildFile (preset.relativePath);
            preset.sound = renderPreset (file, readPhrase (phraseFor (preset.relativePath)));
            preset.bassLine = renderPreset (file, line);
        }
    }

    static void TearDownTestSuite()
    {
        presets.clear();
        rendered = false;
        home.reset();
    }

    static float valueOf (const Preset& preset, const char* id)
    {
        // A missing parameter reads as -1. That is below the thresholds for an effect in use, and
        // as a type it is a value none of the expected sets contains.
        return static_cast<float> (preset.state.getChildWithProperty ("id", id).getProperty ("value", -1.0));
    }

    static inline std::unique_ptr<ScopedTemporaryHome> home;
    static inline std::vector<Preset> presets;
    static inline bool rendered = false;
};

TEST_F (FactoryBankSound, EveryPresetLoadsWithItsMetadataAndEveryParameter)
{
    ThudmorAudioProcessor processor;
    const auto& parameters = processor.getParameters();

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.relativePath);
        ASSERT_TRUE (preset.state.isValid());
        const auto metadata = preset.state.getChildWithName ("METADATA");
        EXPECT_EQ (metadata.getProperty ("creator").toString(), "Thudmor");
        EXPECT_GT (metadata.getProperty ("comments").toString().length(), 40);
        for (auto* parameter : parameters)
        {
            const auto& id = dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID;
            // Goes through the parameters of the live processor, so adding one to the plug-in
            // fails here until the presets store it as well.
            EXPECT_TRUE (preset.state.getChildWithProperty ("id", id).hasProperty ("value")) << id;
        }
    }
}

TEST_F (FactoryBankSound, EveryPresetIsGoodOnTheMeterAndDoesNotClip)
{
    renderAll();
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.relativePath);
        EXPECT_TRUE (preset.sound.signalPresent);
        EXPECT_GE (preset.sound.overall, goodOverall);
        EXPECT_LE (preset.sound.clippedSamples, maxClippedSamples);
    }
}

// A factory sound leaves headroom for what follows it in a mix, and for a player who hits
// harder than the audition phrase does.
TEST_F (FactoryBankSound, EveryPresetPeaksAtLeastOneDecibelBelowFullScale)
{
    // The meter sees what the samples miss: a quarter of the rate, sampled 45 degrees off its peaks.
    std::vector<float> offPeak (4800);
    for (size_t i = 0; i < offPeak.size(); ++i)
        offPeak[i] = static_cast<float> (std::sin (juce::MathConstants<double>::halfPi * static_cast<double> (i) + 0.25 * juce::MathConstants<double>::pi));
    EXPECT_NEAR (truePeak (offPeak), 1.0f, 0.01f);

    renderAll();
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.relativePath);
        for (const auto* sound : { &preset.sound, &preset.bassLine })
        {
            SCOPED_TRACE (sound == &preset.sound ? "audition phrase" : "bass line at velocity 127");
            EXPECT_LE (sound->samplePeak, maxSamplePeak) << juce::Decibels::gainToDecibels (sound->samplePeak) << " dBFS";
            EXPECT_LE (sound->truePeak, maxTruePeak) << juce::Decibels::gainToDecibels (sound->truePeak) << " dBTP";
        }
    }
}

TEST_F (FactoryBankSound, NoPresetIsANearCopyOfAnother)
{
    renderAll();
    ThudmorAudioProcessor processor;
    auto& tree = processor.getValueTreeState();

    // Starting b after a visits each pair once and never compares a preset with itself; 40 presets
    // make 780 pairs.
    for (size_t a = 0; a < presets.size(); ++a)
        for (size_t b = a + 1; b < presets.size(); ++b)
        {
            SCOPED_TRACE (presets[a].relativePath + " / " + presets[b].relativePath);

            // Distance of the two patches with every parameter on its own 0..1 range.
            double parameterDistance = 0.0;
            for (auto* parameter : processor.getParameters())
            {
                const auto& id = dynamic_cast<juce::AudioProcessorParameterWithID&> (*parameter).paramID;
                auto* ranged = tree.getParameter (id);
                // Normalising first keeps a wide range, such as a frequency in Hz, from
                // outweighing the others. One parameter moved by a third of its range passes the
                // limit of 0.3, as do nine moved by 0.11 each.
                const auto difference = ranged->convertTo0to1 (valueOf (presets[a], id.toRawUTF8())) - ranged->convertTo0to1 (valueOf (presets[b], id.toRawUTF8()));
                parameterDistance += difference * difference;
            }
            EXPECT_GE (std::sqrt (parameterDistance), 0.3);

            double spectralDistance = 0.0;
            for (int band = 0; band < numBands; ++band)
            {
                const auto difference = presets[a].sound.bandLevelsDb[static_cast<size_t> (band)] - presets[b].sound.bandLevelsDb[static_cast<size_t> (band)];
                spectralDistance += difference * difference;
            }
            // This is the RMS difference over the bands in dB. If a single band differed, it would
            // need about 5.3 dB to reach 1, since the square root of 28 is 5.29.
            EXPECT_GE (std::sqrt (spectralDistance / numBands), 1.0);
        }
}

TEST_F (FactoryBankSound, TogetherThePresetsUseEverySection)
{
    std::set<int> filterTypes, delayTypes, reverbTypes, wobModes, waveforms;
    std::set<juce::String> playground;
    const char* playgroundIds[] = { "playground_knarz", "playground_shudder", "playground_drift", "playground_phantom", "playground_fog", "playground_smear", "playground_wob", "playground_speak" };

    for (const auto& preset : presets)
    {
        filterTypes.insert (static_cast<int> (valueOf (preset, "filter_type")));
        waveforms.insert (static_cast<int> (valueOf (preset, "osc_waveform")));
        // A type counts only when its effect is turned up, so a preset that stores a delay type
        // with the delay off does not cover it. Filter type and waveform have no such condition.
        if (valueOf (preset, "delay_amount") > 0.0001f)
            delayTypes.insert (static_cast<int> (valueOf (preset, "delay_type")));
        if (valueOf (preset, "reverb_amount") > 0.0001f)
            reverbTypes.insert (static_cast<int> (valueOf (preset, "reverb_type")));
        if (valueOf (preset, "playground_wob") > 0.0001f)
            wobModes.insert (static_cast<int> (valueOf (preset, "playground_wob_frq_mode")));
        for (const auto* id : playgroundIds)
            if (valueOf (preset, id) > 0.0001f)
                playground.insert (id);
    }

    // Exact equality works both ways: an option no preset uses fails, and so does a stored value
    // outside the expected choices.
    EXPECT_EQ (filterTypes, (std::set<int>{ 0, 1 }));
    EXPECT_EQ (waveforms, (std::set<int>{ 0, 1, 2, 3 }));
    EXPECT_EQ (delayTypes, (std::set<int>{ 0, 1, 2 }));
    EXPECT_EQ (reverbTypes, (std::set<int>{ 0, 1, 2 }));
    EXPECT_EQ (wobModes, (std::set<int>{ 0, 1 }));
    EXPECT_EQ (playground.size(), std::size (playgroundIds));
}

// Prints the table of presets/README.md: `thudmor_tests --gtest_filter=FactoryBankSound.*Table*
// --gtest_also_run_disabled_tests`.
TEST_F (FactoryBankSound, DISABLED_PrintTheScoreTable)
{
    renderAll();
    for (const auto& preset : presets)
    {
        auto line = "| " + preset.relativePath.upToLastOccurrenceOf ("/", false, false) + " | " + preset.relativePath.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false) + " |";
        for (auto score : preset.sound.scores)
            line << " " << juce::String (score, 2) << " |";
        line << " **" << juce::String (preset.sound.overall, 3) << "** |";
        std::cout << line << std::endl;
    }
}

// The loudest Master Volume of each preset (0.7 down, in steps of 0.025) that leaves the
// headroom above and still reads GOOD; tools/factory/generate.py --fit-levels runs it and keeps
// the result in tools/factory/levels.py.
TEST_F (FactoryBankSound, DISABLED_FitTheLevels)
{
    const auto factory = home->getPresetRoot().getChildFile (FactoryBank::folderName);
    const auto line = benchBassLine();
    for (const auto& preset : presets)
    {
        const auto file = factory.getChildFile (preset.relativePath);
        const auto phrase = readPhrase (phraseFor (preset.relativePath));
        float level = 0.7f;
        bool fits = false;
        for (;;)
        {
            const auto sound = renderPreset (file, phrase, level);
            const auto hard = renderPreset (file, line, level);
            const auto over = std::max ({ sound.samplePeak / maxSamplePeak, sound.truePeak / maxTruePeak, hard.samplePeak / maxSamplePeak, hard.truePeak / maxTruePeak });
            fits = over <= 1.0f && sound.overall >= goodOverall;
            if (fits || level <= 0.05f)
                break;
            // Most of the path after the volume is linear below full scale: jump close, then step.
            const auto guess = std::floor (level / std::max (over, 1.0f) * 40.0f) / 40.0f;
            level = std::round (std::max (0.05f, std::min (level - 0.025f, guess)) * 40.0f) / 40.0f;
        }
        std::cout << (fits ? "LEVEL " : "NO FIT ") << level << " " << preset.relativePath.upToLastOccurrenceOf (".", false, false) << std::endl;
    }
}
} // namespace
