// What thudmor-analyse costs on a long file: ten minutes of 24-bit stereo at 48 kHz, read in
// chunks and fed to the output analysis in blocks. Time is CPU per file; the counters give the
// speed against real time and how far the peak resident memory grew while analysing (it stays
// flat: the file is never held whole).

#include "ClubFileAnalysis.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdint>

namespace
{
constexpr double fileRate = 48000.0;
constexpr double fileSeconds = 600.0;

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A bass line of sorts: a 55 Hz sine whose right channel drifts in phase, with some noise on top,
// so the analysis runs its full path and the silence shortcut never applies.
juce::File writeLongFile()
{
    const auto file = juce::File::createTempFile (".wav");
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fileRate, 2, 24, {}, 0));
    stream.release();

    juce::AudioBuffer<float> buffer (2, 8192);
    uint32_t noise = 1;
    const auto length = static_cast<juce::int64> (fileSeconds * fileRate);
    for (juce::int64 start = 0; start < length; start += buffer.getNumSamples())
    {
        const int n = static_cast<int> (std::min<juce::int64> (buffer.getNumSamples(), length - start));
        for (int i = 0; i < n; ++i)
        {
            const double t = static_cast<double> (start + i) / fileRate;
            const double phase = 2.0 * juce::MathConstants<double>::pi * 55.0 * t;
            noise = noise * 1664525u + 1013904223u;
            const float hiss = static_cast<float> (static_cast<int32_t> (noise)) * (0.02f / 2147483648.0f);
            buffer.setSample (0, i, static_cast<float> (0.5 * std::sin (phase)) + hiss);
            buffer.setSample (1, i, static_cast<float> (0.5 * std::sin (phase + 0.8 * std::sin (0.1 * t))) - hiss);
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, n);
    }
    return file;
}

// Written once for all runs, removed when the program ends.
struct LongFile
{
    juce::File file = writeLongFile();
    ~LongFile() { file.deleteFile(); }
};

void BM_AnalyseTenMinuteStereoFile (benchmark::State& state)
{
    static const LongFile longFile;
    const auto& file = longFile.file;
    const int blockSize = static_cast<int> (state.range (0));
    const long residentBefore = peakResidentKilobytes();

    ThudmorAnalyse::FileReading reading;
    juce::String error;
    for (auto _ : state)
    {
        if (! ThudmorAnalyse::analyseAudioFile (file, blockSize, reading, error))
            state.SkipWithError (error.toRawUTF8());
        benchmark::DoNotOptimize (reading.atEnd.overall);
    }

    state.counters["x_realtime"] = benchmark::Counter (fileSeconds * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_growth_kB"] = static_cast<double> (peakResidentKilobytes() - residentBefore);
    state.counters["windows"] = static_cast<double> (reading.windows.size());
}
BENCHMARK (BM_AnalyseTenMinuteStereoFile)->Arg (512)->Arg (64)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
