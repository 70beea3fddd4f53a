#pragma once

// Helpers shared by the host tests: the note lists they play, a Standard MIDI File writer for
// the console renderer, a WAV reader for its output and sample comparison.

#include <cstdint>
#include <string>
#include <vector>

namespace ThudmorHostTest
{
struct NoteEvent
{
    int64_t frame = 0;
    uint8_t status = 0x90; // 0x90 note-on, 0x80 note-off; a 0x90 with velocity 0 is a note-off too
    uint8_t note = 0;
    uint8_t velocity = 0;
};

/** Interleaved-free audio: one vector per channel. */
struct Audio
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;

    int64_t numFrames() const { return channels.empty() ? 0 : static_cast<int64_t> (channels[0].size()); }
};

/** The phrase the comparison tests play at 48 kHz: notes at block starts, one sample after a
    block start and on the last sample of a 256-sample block, a legato overlap and a note-off
    sent as a zero-velocity note-on. Every frame is a whole multiple of 375 so that its time in
    the MIDI file (512 ticks per quarter at 120 BPM) converts to samples without rounding. */
std::vector<NoteEvent> comparisonPhrase();

/** 120 BPM sixteenths of 36 36 48 36 43 36 39 41, velocity 100, 80 % gate, for `seconds`. */
std::vector<NoteEvent> benchmarkBassLine (double sampleRate, double seconds);

/** Writes a format-0 file at 120 BPM with 512 ticks per quarter; frames must fall on whole ticks
    at this rate. Returns false when a frame does not, or the file cannot be written. */
bool writeMidiFile (const std::string& path, const std::vector<NoteEvent>& events, double sampleRate);

/** Reads 16/24/32-bit PCM or 32-bit float WAV files. Returns false on anything else. */
bool readWavFile (const std::string& path, Audio& audio, std::string& error);

struct Difference
{
    double maxAbs = 0.0;
    int channel = -1;
    int64_t frame = -1;
};

/** The largest sample difference over the frames both hold. */
Difference compare (const Audio& a, const Audio& b);

double peak (const Audio& audio);
bool allFinite (const Audio& audio);

/** Runs a command line through the shell and returns its exit status (-1 if it did not run). */
int runCommand (const std::string& commandLine);

std::string shellQuote (const std::string& text);

/** A fresh empty folder under the system temporary folder, removed with the object. */
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const std::string& path() const { return folder; }
    std::string file (const std::string& name) const { return folder + "/" + name; }

private:
    std::string folder;
};
} // namespace ThudmorHostTest
