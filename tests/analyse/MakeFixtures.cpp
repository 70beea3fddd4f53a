// Writes the small audio files the thudmor-analyse tests read, into the folder given as the only
// argument. Each signal is one whose club reading follows from the analysis' formulas directly.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <memory>

namespace
{
using Signal = std::function<void (juce::int64 sample, double rate, float& left, float& right)>;

// Pulls the signal block by block through whichever format is passed in. A length of 0 skips the
// loop and still returns true, leaving a file with a header and no samples. The writer completes
// the header when it is destroyed on return.
bool write (const juce::File& file, juce::AudioFormat& format, double rate, int channels, int bits, juce::int64 length, const Signal& signal)
{
    // An output stream on an existing file starts at its end, so without this a second run would
    // append to the old fixture.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer now owns the stream and deletes it. Releasing only after the null check matters,
    // because a failed createWriterFor leaves ownership here.
    stream.release();

    juce::AudioBuffer<float> buffer (channels, 4096);
    for (juce::int64 start = 0; start < length; start += buffer.getNumSamples())
    {
        // The last block is usually short: 96000 samples are 23 blocks of 4096 and one of 1792.
        const int n = static_cast<int> (std::min<juce::int64> (buffer.getNumSamples(), length - start));
        for (int i = 0; i < n; ++i)
        {
            float left = 0.0f, right = 0.0f;
            // The signal gets the position in the whole file, not in the block, so the phase runs
            // on across block edges.
            signal (start + i, rate, left, right);
            buffer.setSample (0, i, left);
            if (channels > 1)
                buffer.setSample (1, i, right);
            for (int c = 2; c < channels; ++c)
                buffer.setSample (c, i, left);
        }
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }
    return true;
}

// Builds a stereo file in memory and then replaces the target in one go. The stream's writeInt and
// writeShort are little-endian, as RIFF requires.
bool writeInt32Wav (const juce::File& file, double rate, juce::int64 length, const Signal& signal)
{
    juce::MemoryOutputStream out;
    // Two channels of 4 bytes: 96000 samples give 768000 bytes. The header's size fields are 32
    // bits wide, which bounds the length.
    const auto dataBytes = static_cast<uint32_t> (length * 2 * 4);
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data chunk's header make 36.
    out.writeInt (static_cast<int> (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // integer PCM
    out.writeShort (2);
    out.writeInt (static_cast<int> (rate));
    out.writeInt (static_cast<int> (rate) * 8);
    out.writeShort (8);
    out.writeShort (32);
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));
    for (juce::int64 s = 0; s < length; ++s)
    {
        float left = 0.0f, right = 0.0f;
        signal (s, rate, left, right);
        // Scaled in double because a float would round 2147483647 up to 2147483648, which
        // overflows an int at full scale. A peak of 0.5 becomes 1073741824.
        out.writeInt (static_cast<int> (std::lround (static_cast<double> (left) * 2147483647.0)));
        out.writeInt (static_cast<int> (std::lround (static_cast<double> (right) * 2147483647.0)));
    }
    return file.replaceWithData (out.getData(), out.getDataSize());
}

float sine (juce::int64 sample, double rate, double frequency, double phase = 0.0)
{
    // The phase comes from the sample index each time, so no rounding error builds up. At 48000 Hz
    // a 60 Hz sine repeats every 800 samples.
    return static_cast<float> (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * static_cast<double> (sample) / rate + phase));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: thudmor_analyse_fixtures FOLDER" << std::endl;
        return 2;
    }
    // An absolute argument is taken as it is; a relative one is resolved against the working
    // directory.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
        return 1;

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    const Signal centred = [] (juce::int64 s, double rate, float& l, float& r)
    { l = r = sine (s, rate, 60.0); };
    const Signal inverted = [] (juce::int64 s, double rate, float& l, float& r)
    { l = sine (s, rate, 60.0); r = -l; };
    const Signal silence = [] (juce::int64, double, float& l, float& r)
    { l = r = 0.0f; };
    // Centred for 2 s, then the right channel a quarter period late (low-band correlation 0) for
    // 2 s, then centred again.
    const Signal wideMiddle = [] (juce::int64 s, double rate, float& l, float& r)
    {
        l = sine (s, rate, 60.0);
        const double t = static_cast<double> (s) / rate;
        // At 48000 Hz this covers samples 96000 to 191999. The right channel jumps at both edges:
        // at 2 s the left is at 0 while the right starts at -0.5.
        r = t >= 2.0 && t < 4.0 ? sine (s, rate, 60.0, -0.5 * juce::MathConstants<double>::pi) : l;
    };

    // Holds plain pointers to the formats and signals above, which must outlive the table. Length
    // counts samples per channel, so 288000 at 48000 Hz is 6 s.
    struct Fixture
    {
        const char* name;
        juce::AudioFormat* format;
        double rate;
        int channels, bits;
        juce::int64 length;
        const Signal* signal;
    };
    const Fixture fixtures[] = {
        { "sine60-wav16.wav", &wav, 48000.0, 2, 16, 96000, &centred },
        { "sine60-wav24.wav", &wav, 48000.0, 2, 24, 96000, &centred },
        { "sine60-float.wav", &wav, 44100.0, 2, 32, 88200, &centred }, // 32-bit WAV from the framework is float
        { "sine60-aiff24.aiff", &aiff, 96000.0, 2, 24, 192000, &centred },
        { "sine60-mono.wav", &wav, 48000.0, 1, 24, 96000, &centred },
        { "sine60-inverted.wav", &wav, 48000.0, 2, 24, 96000, &inverted },
        { "silence.wav", &wav, 48000.0, 2, 16, 48000, &silence },
        { "short.wav", &wav, 48000.0, 2, 24, 2399, &centred },        // one sample short of the first window
        { "first-window.wav", &wav, 48000.0, 2, 24, 2400, &centred }, // exactly the first window
        { "wide-middle.wav", &wav, 48000.0, 2, 24, 288000, &wideMiddle },
        { "three-channels.wav", &wav, 48000.0, 3, 16, 4800, &centred },
        { "empty.wav", &wav, 48000.0, 2, 16, 0, &silence },
    };

    for (const auto& fixture : fixtures)
    {
        const auto file = folder.getChildFile (fixture.name);
        if (! write (file, *fixture.format, fixture.rate, fixture.channels, fixture.bits, fixture.length, *fixture.signal))
        {
            std::cerr << "cannot write " << file.getFullPathName() << std::endl;
            return 1;
        }
    }

    // The framework writes 32-bit WAV as float only; integer samples of that size get a file of
    // their own, written by hand.
    if (! writeInt32Wav (folder.getChildFile ("sine60-int32.wav"), 48000.0, 96000, centred))
    {
        std::cerr << "cannot write the 32-bit integer WAV" << std::endl;
        return 1;
    }
    return 0;
}
