/*
 * Prepares and checks the material host tests exchange with a renderer: note lists timed in sample
 * frames go out as a Standard MIDI File, and WAV output comes back as one float vector per channel
 * for comparison, peak and finiteness checks. The MIDI writer and the sixteenth-note generator
 * share one fixed tempo, so frames and ticks convert the same way. The rest runs shell commands
 * with quoted arguments and ties a scratch folder to an object's lifetime. Failed reads, writes
 * and commands show up in return values, so callers have to check them.
 */
#include "HostTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace ThudmorHostTest
{
namespace
{
// Goes into the MIDI header as two bytes (512 is 02 00) and sets the tick length in writeMidiFile,
// so both stay in step.
constexpr int ticksPerQuarter = 512;
// Has to agree with the tempo event that writeMidiFile stores as raw bytes; changing one alone
// would shift every note in time.
constexpr double secondsPerQuarter = 0.5; // 120 BPM

// MIDI files are big-endian, so the top byte goes first: 300 becomes 00 00 01 2C. WAV fields run
// the other way, see le32.
void put32 (std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back (static_cast<uint8_t> (v >> shift));
}

// MIDI delta times hold seven bits per byte, most significant group first, with the top bit set on
// every byte but the last.
void putVariableLength (std::vector<uint8_t>& out, uint32_t v)
{
    // Five groups of seven bits cover a 32-bit value. They are collected lowest first and written
    // backwards: 300 gives 2C, then 82, and is stored as 82 2C.
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = static_cast<uint8_t> (v & 0x7f);
    while ((v >>= 7) != 0)
        bytes[n++] = static_cast<uint8_t> ((v & 0x7f) | 0x80);
    while (n > 0)
        out.push_back (bytes[--n]);
}

// The top byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted by
// 24 would not fit a signed int.
uint32_t le32 (const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t> (p[3]) << 24); }
uint16_t le16 (const uint8_t* p) { return static_cast<uint16_t> (p[0] | (p[1] << 8)); }
} // namespace

std::vector<NoteEvent> comparisonPhrase()
{
    // At 48 kHz a tick lasts 46.875 frames, so 375 frames are exactly 8 ticks and writeMidiFile
    // accepts every multiple.
    auto at = [] (int multiple)
    { return static_cast<int64_t> (375 * multiple); };
    return {
        { at (0), 0x90, 36, 100 }, // first sample of the first block
        { at (40), 0x80, 36, 0 },
        { at (48), 0x90, 43, 90 },
        { at (71), 0x90, 48, 127 }, // 26625: one sample after a block start, legato over 43
        { at (80), 0x80, 43, 64 },
        { at (110), 0x90, 48, 0 }, // note-off written as a note-on with velocity 0
        { at (120), 0x90, 31, 64 },
        { at (121), 0x80, 31, 0 },
        { at (185), 0x90, 41, 100 }, // 69375: last sample of a 256-sample block
        { at (230), 0x80, 41, 0 },
    };
}

std::vector<NoteEvent> benchmarkBassLine (double sampleRate, double seconds)
{
    static const uint8_t notes[] = { 36, 36, 48, 36, 43, 36, 39, 41 };
    const double step = secondsPerQuarter / 4.0;
    std::vector<NoteEvent> events;
    for (int i = 0; i * step < seconds; ++i)
    {
        // Multiplying by the index instead of adding up steps keeps rounding errors from growing
        // along the line.
        const double start = i * step;
        const auto note = notes[i % 8];
        events.push_back ({ static_cast<int64_t> (std::llround (start * sampleRate)), 0x90, note, 100 });
        // At 48 kHz a step is 6000 frames and the note-off comes 4800 after its note-on, before
        // the next note starts. The last note-off may fall after `seconds`.
        events.push_back ({ static_cast<int64_t> (std::llround ((start + 0.8 * step) * sampleRate)), 0x80, note, 0 });
    }
    return events;
}

bool writeMidiFile (const std::string& path, const std::vector<NoteEvent>& events, double sampleRate)
{
    const double framesPerTick = sampleRate * secondsPerQuarter / ticksPerQuarter;
    std::vector<uint8_t> track;
    // Tempo 500000 us per quarter.
    track.insert (track.end(), { 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20 });
    int64_t lastTick = 0;
    for (const auto& e : events)
    {
        const double ticks = static_cast<double> (e.frame) / framesPerTick;
        const auto tick = static_cast<int64_t> (std::llround (ticks));
        // Events must be sorted by frame, since a delta time cannot be negative; a negative first
        // frame fails here too. The tolerance only absorbs floating-point error. The output file
        // is not opened until every event has passed.
        if (std::abs (ticks - static_cast<double> (tick)) > 1e-9 || tick < lastTick)
            return false;
        putVariableLength (track, static_cast<uint32_t> (tick - lastTick));
        track.insert (track.end(), { e.status, e.note, e.velocity });
        lastTick = tick;
    }
    // The end-of-track event is required by the format and counts towards the track length written
    // below.
    track.insert (track.end(), { 0x00, 0xff, 0x2f, 0x00 });

    std::vector<uint8_t> file = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, ticksPerQuarter >> 8, ticksPerQuarter & 0xff, 'M', 'T', 'r', 'k' };
    put32 (file, static_cast<uint32_t> (track.size()));
    file.insert (file.end(), track.begin(), track.end());

    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (file.data()), static_cast<std::streamsize> (file.size()));
    return static_cast<bool> (out);
}

// On failure `error` is set and `audio` is left as it was; on success `error` is not touched.
bool readWavFile (const std::string& path, Audio& audio, std::string& error)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = "not a RIFF/WAVE file: " + path;
        return false;
    }

    int format = 0, numChannels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    for (size_t pos = 12; pos + 8 <= bytes.size();)
    {
        const auto* chunk = bytes.data() + pos;
        const size_t size = le32 (chunk + 4);
        // A chunk may claim more bytes than the file holds; clamping keeps the reads inside the
        // buffer and still yields the samples that are there.
        const size_t available = std::min (size, bytes.size() - pos - 8);
        if (std::memcmp (chunk, "fmt ", 4) == 0 && available >= 16)
        {
            format = le16 (chunk + 8);
            numChannels = le16 (chunk + 10);
            rate = le32 (chunk + 12);
            bits = le16 (chunk + 22);
            if (format == 0xfffe && available >= 26)
                format = le16 (chunk + 32); // the sub-format GUID starts with the plain format tag
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            dataSize = available;
        }
        // Chunks are padded to an even length that the size field leaves out: a size of 5 moves on
        // by 14 bytes.
        pos += 8 + size + (size & 1);
    }

    // Checked after the whole walk, so the order of the format and data chunks does not matter.
    const bool isFloat = format == 3 && bits == 32;
    const bool isPcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    if (data == nullptr || numChannels < 1 || ! (isFloat || isPcm))
    {
        error = "unsupported WAV layout in " + path + " (format " + std::to_string (format) + ", " + std::to_string (bits) + " bits)";
        return false;
    }

    const int bytesPerSample = bits / 8;
    // Integer division drops an incomplete frame at the end.
    const size_t frames = dataSize / static_cast<size_t> (bytesPerSample * numChannels);
    audio.sampleRate = rate;
    audio.channels.assign (static_cast<size_t> (numChannels), std::vector<float> (frames));
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* p = data + (f * static_cast<size_t> (numChannels) + static_cast<size_t> (c)) * static_cast<size_t> (bytesPerSample);
            // Integer samples are divided by their negative full scale, so they land in -1 to just
            // under 1. The 24-bit case puts its bytes in the upper part of a 32-bit word and
            // shifts back by 8 to extend the sign: FF FF FF becomes -1, not 16777215.
            float v = 0.0f;
            if (isFloat)
                std::memcpy (&v, p, 4);
            else if (bits == 16)
                v = static_cast<float> (static_cast<int16_t> (le16 (p))) / 32768.0f;
            else if (bits == 24)
                v = static_cast<float> (static_cast<int32_t> ((p[0] << 8) | (p[1] << 16) | (static_cast<uint32_t> (p[2]) << 24)) >> 8) / 8388608.0f;
            else
                v = static_cast<float> (static_cast<double> (static_cast<int32_t> (le32 (p))) / 2147483648.0);
            audio.channels[static_cast<size_t> (c)][f] = v;
        }
    return true;
}

// Channel and frame keep their -1 defaults when nothing differs, and the first of several equal
// maxima is reported. Lengths and channel counts are not compared, so callers check those
// separately.
Difference compare (const Audio& a, const Audio& b)
{
    Difference d;
    const auto channels = std::min (a.channels.size(), b.channels.size());
    const auto frames = std::min (a.numFrames(), b.numFrames());
    for (size_t c = 0; c < channels; ++c)
        for (int64_t f = 0; f < frames; ++f)
        {
            const double diff = std::abs (static_cast<double> (a.channels[c][static_cast<size_t> (f)]) - b.channels[c][static_cast<size_t> (f)]);
            // A NaN compares false with everything and would slip past the first test, so it is
            // looked for explicitly, reported as infinity and ends the search.
            if (diff > d.maxAbs || std::isnan (diff))
            {
                d = { std::isnan (diff) ? INFINITY : diff, static_cast<int> (c), f };
                if (std::isnan (diff))
                    return d;
            }
        }
    return d;
}

// A NaN sample does not raise the result, because std::max keeps its first argument when the
// comparison is false; allFinite is the check that finds it.
double peak (const Audio& audio)
{
    double p = 0.0;
    for (const auto& ch : audio.channels)
        for (float s : ch)
            p = std::max (p, static_cast<double> (std::abs (s)));
    return p;
}

bool allFinite (const Audio& audio)
{
    for (const auto& ch : audio.channels)
        for (float s : ch)
            if (! std::isfinite (s))
                return false;
    return true;
}

int runCommand (const std::string& commandLine)
{
    const int status = std::system (commandLine.c_str());
    // A shell ended by a signal has no exit status and also gives -1.
    if (status == -1 || ! WIFEXITED (status))
        return -1;
    return WEXITSTATUS (status);
}

// Inside single quotes the shell takes everything literally except the quote itself, which has to
// close, be escaped and reopen: it's becomes 'it'\''s'.
std::string shellQuote (const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return quoted + "'";
}

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "thudmor-host-XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the folder. If it fails, the path stays empty
    // and the destructor removes nothing.
    if (mkdtemp (pattern.data()) != nullptr)
        folder = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    if (! folder.empty())
    {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }
}
} // namespace ThudmorHostTest
