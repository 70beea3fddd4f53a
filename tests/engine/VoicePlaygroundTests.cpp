/*
 * Feeds synthetic sines and noise through the Speak, Knarz and Shudder stages and checks what
 * comes out, either bit for bit or by measuring levels and spectra. Each stage rewrites a left and
 * right sample in place and carries state from sample to sample, so a test builds a new stage for
 * each setting it compares and calls reset where it wants a note start. The shared checks cover
 * bypass at zero amount and agreement between the single-sample and run forms. The others pin down
 * one stage's behaviour each: formant positions, a peak bound, the random sequence, the modulation
 * rate and its depth.
 */
#include "ToneMeasure.h"
#include "voice/Knarz.h"
#include "voice/Shudder.h"
#include "voice/Speak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace ThudmorDsp;

namespace
{
using StageRun = std::function<void (float& left, float& right, float amount)>;

// Pairs a label for failure messages with a factory, so one loop can test stages whose process
// calls take different arguments.
struct StageCase
{
    const char* name;
    // Each call builds a new stage with its own state. The returned function keeps that stage
    // alive through a shared pointer, so copies of one StageRun advance the same stage while two
    // calls to make give independent ones.
    std::function<StageRun()> make;
};

// Fixes every argument except the amount. For Speak the constants are mouth 0, envelope 0.8 and
// the sample rate; for Shudder the first two are pitch 55 Hz and envelope 0.9. Knarz takes its
// level through setLevel rather than per sample, so the factory sets it once.
std::vector<StageCase> allStages()
{
    return {
        { "Speak", []
          {
              auto s = std::make_shared<Speak>();
              return StageRun ([s] (float& l, float& r, float a)
                               { s->process (l, r, a, 0.0f, 0.8f, 44100.0); });
          } },
        { "Knarz", []
          {
              auto k = std::make_shared<Knarz>();
              k->setLevel (1.0f);
              return StageRun ([k] (float& l, float& r, float a)
                               { k->process (l, r, a); });
          } },
        { "Shudder", []
          {
              auto s = std::make_shared<Shudder>();
              return StageRun ([s] (float& l, float& r, float a)
                               { s->process (l, r, a, 55.0f, 0.9f, 0.5f); });
          } },
    };
}

// The frequency of the strongest component between lo and hi Hz of x's slow level changes,
// from the rms of 1 ms windows.
double modulationFrequency (const std::vector<float>& x, double sampleRate, double lo, double hi)
{
    // Truncated to whole samples: 48 at 48 kHz, which is exactly 1 ms. The scan below treats the
    // level series as sampled at 1000 Hz, so a rate that is not a multiple of 1000 would shift the
    // result slightly; 44100 gives 44 samples and about 1002 windows per second.
    const int window = static_cast<int> (sampleRate / 1000.0);
    std::vector<float> level;
    for (size_t i = 0; i + static_cast<size_t> (window) <= x.size(); i += static_cast<size_t> (window))
        level.push_back (static_cast<float> (ToneMeasure::rms (x, i, i + static_cast<size_t> (window))));
    // The average level is far larger than its wobble, and its leakage could win the scan at the
    // low end, so it is removed first.
    double mean = 0.0;
    for (float v : level)
        mean += v;
    mean /= static_cast<double> (level.size());
    for (auto& v : level)
        v -= static_cast<float> (mean);

    // Coarse scan, then a fine one around the winner.
    double best = lo;
    // The second pass searches 0.1 Hz either side of the first winner in 0.002 Hz steps. For the 6
    // s signals used here the windowed peak is several tenths of a hertz wide, so 0.1 Hz steps
    // cannot jump over it.
    for (const double step : { 0.1, 0.002 })
    {
        const double from = step > 0.05 ? lo : best - 0.1, to = step > 0.05 ? hi : best + 0.1;
        // Reset for each pass, so the fine scan picks its own winner instead of having to beat the
        // coarse one.
        double bestAmplitude = -1.0;
        for (double f = from; f <= to; f += step)
        {
            const double a = ToneMeasure::amplitudeAt (level, f, 1000.0);
            if (a > bestAmplitude)
            {
                bestAmplitude = a;
                best = f;
            }
        }
    }
    return best;
}
} // namespace

TEST (VoicePlayground, AtZeroThePairIsUntouchedAndNothingMoves)
{
    // Different seeds make the channels differ, so a stage that mixed or swapped them would fail.
    const auto left = ToneMeasure::noise (4000, 0.7f, 1u);
    const auto right = ToneMeasure::noise (4000, 0.7f, 2u);
    for (const auto& stage : allStages())
    {
        auto idle = stage.make();
        // Zero, a tiny positive amount and a negative one must all bypass the stage exactly, with
        // no rounding from a dry/wet mix.
        for (float amount : { 0.0f, 0.0001f, -0.5f })
            for (size_t i = 0; i < left.size(); ++i)
            {
                float l = left[i], r = right[i];
                idle (l, r, amount);
                ASSERT_EQ (l, left[i]) << stage.name << " amount " << amount;
                ASSERT_EQ (r, right[i]) << stage.name << " amount " << amount;
            }

        // After idling, the stage behaves exactly like a fresh one.
        auto fresh = stage.make();
        // By now the idle stage has seen 12000 samples, 4000 for each amount. Exact equality shows
        // that none of them moved its filters, phases or, for Knarz, its random sequence.
        for (size_t i = 0; i < left.size(); ++i)
        {
            float l1 = left[i], r1 = right[i], l2 = left[i], r2 = right[i];
            idle (l1, r1, 0.6f);
            fresh (l2, r2, 0.6f);
            ASSERT_EQ (l1, l2) << stage.name << " sample " << i;
            ASSERT_EQ (r1, r2) << stage.name << " sample " << i;
        }
    }
}

TEST (Speak, SettlesOnTheSecondVowelWhileLoudAndGlidesToTheFirstAsTheNoteFades)
{
    const double fs = 44100.0;
    const auto in = ToneMeasure::noise (static_cast<int> (fs * 3), 0.05f);
    Speak speak;
    speak.prepare (fs);
    std::vector<float> out (in.size());
    // The envelope holds at 1 until 1.5 s, falls in a straight line and reaches 0 at 2.0 s. The
    // three measurements below depend on these times: held covers 0.5 to 1.5 s, gliding 1.8 to 1.9
    // s, where the envelope goes from 0.4 to 0.2, and faded starts at 2.1 s.
    const size_t releaseAt = static_cast<size_t> (fs * 1.5);
    for (size_t i = 0; i < in.size(); ++i)
    {
        // Sustain 1 holds the envelope at 1, then the note is released and falls to 0.
        const float envelope = i < releaseAt ? 1.0f : std::fmax (0.0f, 1.0f - static_cast<float> (i - releaseAt) / static_cast<float> (fs * 0.5));
        float l = in[i], r = in[i];
        speak.process (l, r, 1.0f, 0.0f, envelope, fs); // mouth "A-E"
        out[i] = l;
    }

    // Spectrum of the output / input averaged over short segments; the strongest peak below and
    // above 1 kHz are the two formants.
    const auto formants = [&] (size_t from, size_t to)
    {
        struct Peak
        {
            double frequency = 0.0, level = -1.0;
        } low, high;
        for (double f = 250.0; f <= 3000.0; f += 25.0)
        {
            double level = 0.0;
            // Dividing by the input's own spectrum removes the random bumps of the noise, and the
            // small constant keeps the division finite. The ratios are summed without dividing by
            // their number, which is the same for each frequency in one call and so cannot move
            // the peak.
            for (size_t s = from; s + 2048 <= to; s += 2048)
                level += ToneMeasure::amplitudeAt (out, f, fs, s, s + 2048) / (ToneMeasure::amplitudeAt (in, f, fs, s, s + 2048) + 1e-9);
            auto& peak = f < 1000.0 ? low : high;
            if (level > peak.level)
                peak = { f, level };
        }
        return std::pair<double, double> (low.frequency, high.frequency);
    };

    const auto held = formants (static_cast<size_t> (fs * 0.5), releaseAt);
    EXPECT_NEAR (held.first, 400.0, 50.0) << "vowel E, first formant";
    EXPECT_NEAR (held.second, 2300.0, 150.0) << "vowel E, second formant";

    const auto faded = formants (releaseAt + static_cast<size_t> (fs * 0.6), in.size());
    EXPECT_NEAR (faded.first, 800.0, 75.0) << "vowel A, first formant";
    EXPECT_NEAR (faded.second, 1200.0, 100.0) << "vowel A, second formant";

    // A tenth of a second is 4410 samples, room for just two segments. The checks therefore only
    // ask that the first formant lies at least 50 Hz inside both end points.
    const auto gliding = formants (releaseAt + static_cast<size_t> (fs * 0.3), releaseAt + static_cast<size_t> (fs * 0.4));
    EXPECT_GT (gliding.first, held.first + 50.0) << "on its way from E to A";
    EXPECT_LT (gliding.first, faded.first - 50.0) << "on its way from E to A";
}

// The bound uses the louder of the two input channels, so one channel may exceed its own input as
// long as it stays under the shared limit.
TEST (Knarz, NeverRaisesThePeakBeyondItsGuard)
{
    const double fs = 44100.0;
    struct Signal
    {
        const char* name;
        std::vector<float> left, right;
    };
    const Signal signals[] = {
        { "quiet 55 Hz", ToneMeasure::sine (55.0, fs, 22050, 0.05f), ToneMeasure::sine (55.0, fs, 22050, 0.05f) },
        { "full-scale 55 Hz", ToneMeasure::sine (55.0, fs, 22050, 1.0f), ToneMeasure::sine (55.0, fs, 22050, 1.0f) },
        { "hot wide noise", ToneMeasure::noise (22050, 3.0f, 7u), ToneMeasure::noise (22050, 3.0f, 8u) },
        { "silence", std::vector<float> (22050, 0.0f), std::vector<float> (22050, 0.0f) },
    };
    for (float k : { 0.05f, 0.5f, 1.0f })
        for (const auto& s : signals)
        {
            Knarz knarz;
            knarz.setLevel (1.0f);
            bool changed = false;
            for (size_t i = 0; i < s.left.size(); ++i)
            {
                float l = s.left[i], r = s.right[i];
                knarz.process (l, r, k);
                const float peakIn = std::fmax (std::abs (s.left[i]), std::abs (s.right[i]));
                // At k = 1 a full-scale peak of 1 may reach 1.08 + 0.015 = 1.095, and silence may
                // reach 0.015. The relative margin of 1e-6 in the assertion allows for float
                // rounding.
                const float limit = (1.0f + 0.08f * k) * peakIn + 0.015f * k;
                ASSERT_LE (std::fmax (std::abs (l), std::abs (r)), limit * (1.0f + 1e-6f)) << s.name << " K " << k << " sample " << i;
                changed = changed || l != s.left[i];
            }
            // Tells silence apart by the first letter of its name. Another signal whose name
            // starts with "s" would also skip this check, which keeps a stage that does nothing
            // from passing the bound.
            if (s.name[0] != 's')
                EXPECT_TRUE (changed) << s.name << " K " << k;
        }
}

TEST (Knarz, RandomGeneratorRunsOnAcrossResets)
{
    const auto in = ToneMeasure::sine (55.0, 44100.0, 44100, 0.5f);
    // Sets the level on each run, so the runs being compared differ only in the state that Knarz
    // carries over.
    const auto run = [&in] (Knarz& k)
    {
        k.setLevel (0.8f);
        std::vector<float> out;
        for (float x : in)
        {
            float l = x, r = x;
            k.process (l, r, 0.7f);
            out.push_back (l);
        }
        return out;
    };
    Knarz a, b;
    const auto first = run (a);
    EXPECT_EQ (first, run (b)) << "every voice starts from the same seed";
    a.reset();
    EXPECT_NE (run (a), first) << "a new note continues the random sequence";
}

// The expected values fit a base of 6 + 0.04 * pitch, with the pitch held at 20 Hz or more, times
// 1 + 0.25 * amount squared. At 55 Hz the base is 8.2, and full amount makes it 10.25. At 440 Hz
// the product would be 23.6 * 1.25 = 29.5, so the cap of 24 applies.
TEST (Shudder, RateFollowsThePitchAndTheAmount)
{
    const double fs = 48000.0;
    struct Case
    {
        float frequency, amount;
        double expectedHz;
    };
    const Case cases[] = {
        { 55.0f, 0.05f, 8.2 * (1.0 + 0.25 * 0.0025) },
        { 55.0f, 1.0f, 10.25 },
        { 10.0f, 0.5f, 6.8 * 1.0625 }, // below 20 Hz the rate stops falling
        { 440.0f, 1.0f, 24.0 },        // and never exceeds 24 Hz
    };
    // At 48 kHz a 2000 Hz tone fits exactly two cycles into each 1 ms window, so the tone adds no
    // ripple of its own to the measured level.
    const auto in = ToneMeasure::sine (2000.0, fs, static_cast<int> (fs * 6), 0.5f);
    for (const auto& c : cases)
    {
        Shudder shudder;
        shudder.prepare (fs);
        std::vector<float> out;
        for (float x : in)
        {
            float l = x, r = x;
            shudder.process (l, r, c.amount, c.frequency, 0.5f, 0.5f);
            out.push_back (l);
        }
        // The scan range reaches past the 24 Hz cap, so a rate above the cap would show up as a
        // wrong peak.
        EXPECT_NEAR (modulationFrequency (out, fs, 4.0, 26.0), c.expectedHz, 0.05) << c.frequency << " Hz, amount " << c.amount;
    }
}

TEST (Shudder, ChopsHarderAtThePeakThanInTheSustainAndSparesTheLows)
{
    const double fs = 44100.0;
    // Level of what the stage changes, relative to the tone.
    const auto changeDb = [fs] (double toneHz, float envelope)
    {
        Shudder shudder;
        shudder.prepare (fs);
        const auto in = ToneMeasure::sine (toneHz, fs, static_cast<int> (fs * 2), 0.5f);
        std::vector<float> change;
        for (float x : in)
        {
            float l = x, r = x;
            shudder.process (l, r, 0.8f, 55.0f, envelope, 0.4f);
            // Subtracting the input leaves only what the stage added or removed, and this counts
            // phase shifts as well as level changes. A result of -20 dB means a change one tenth
            // the size of the tone.
            change.push_back (l - x);
        }
        // Leaves out the first 4410 samples, 0.1 s, so that the start-up of the filters does not
        // count.
        return ToneMeasure::toDb (ToneMeasure::rms (change, 4410) / ToneMeasure::rms (in, 4410));
    };
    EXPECT_GT (changeDb (2000.0, 1.0f), changeDb (2000.0, 0.4f) + 3.0) << "peak against sustain";
    EXPECT_GT (changeDb (2000.0, 0.4f), -20.0) << "still chops in the sustain";
    EXPECT_LT (changeDb (30.0, 1.0f), changeDb (2000.0, 1.0f) - 15.0) << "the lows pass almost unchanged";
}

TEST (Speak, EachMouthHoldsItsSecondVowelAndTheChoiceRoundsHalvesToEven)
{
    const double fs = 44100.0;
    const auto in = ToneMeasure::noise (static_cast<int> (fs), 0.02f, 3u);

    // Gain in dB at frequency f of a held note (envelope 1) through Speak at full amount.
    const auto heldResponse = [&] (float mouth)
    {
        Speak speak;
        speak.prepare (fs);
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            float l = in[i], r = in[i];
            speak.process (l, r, 1.0f, mouth, 1.0f, fs);
            out[i] = l;
        }
        // Captures out by value because it is local to heldResponse and the returned function
        // outlives that call; in belongs to the test and can stay a reference.
        return [&in, out, fs] (double f)
        {
            double sum = 0.0;
            // Starts at 0.3 s, after the stage has settled, and fits seven segments. Their ratios
            // are summed, not averaged, which adds the same 16.9 dB at each frequency and drops
            // out because only differences between gains are compared.
            for (size_t s = static_cast<size_t> (fs * 0.3); s + 4096 <= in.size(); s += 4096)
                sum += ToneMeasure::amplitudeAt (out, f, fs, s, s + 4096) / ToneMeasure::amplitudeAt (in, f, fs, s, s + 4096);
            return ToneMeasure::toDb (sum);
        };
    };

    struct Case
    {
        float mouth;
        const char* vowel;
        double f1, f2;
    };
    // The halves show the rounding rule: rounding up would turn 0.5 into mouth 1 (O) and 2.5 into
    // mouth 3 (I). Mouths 3 and 4 both end on I, so a held note cannot tell them apart.
    const Case cases[] = {
        { 0.0f, "E of A-E", 400.0, 2300.0 },
        { 0.5f, "E of A-E (0.5 rounds down to even)", 400.0, 2300.0 },
        { 1.0f, "O of A-O", 500.0, 900.0 },
        { 2.0f, "U of O-U", 350.0, 700.0 },
        { 2.5f, "U of O-U (2.5 rounds down to even)", 350.0, 700.0 },
        { 3.0f, "I of E-I", 300.0, 2800.0 },
        { 4.0f, "I of A-I", 300.0, 2800.0 },
        { -2.0f, "clamped to A-E", 400.0, 2300.0 },
        { 9.0f, "clamped to A-I", 300.0, 2800.0 },
    };
    // Holds both formants of each of the five vowels. Each case compares its own two with the
    // other eight, so landing on a wrong vowel fails; a new vowel needs its formants added here.
    const double allFormants[] = { 300.0, 350.0, 400.0, 500.0, 700.0, 800.0, 900.0, 1200.0, 2300.0, 2800.0 };
    for (const auto& c : cases)
    {
        const auto gainDb = heldResponse (c.mouth);
        for (double other : allFormants)
        {
            if (other == c.f1 || other == c.f2)
                continue;
            EXPECT_GT (gainDb (c.f1), gainDb (other) + 6.0) << "mouth " << c.mouth << ", " << c.vowel << ": first formant against " << other << " Hz";
            EXPECT_GT (gainDb (c.f2), gainDb (other) + 6.0) << "mouth " << c.mouth << ", " << c.vowel << ": second formant against " << other << " Hz";
        }
    }
}

TEST (VoicePlayground, RunFormsGiveTheSingleSampleBitsOverAnyRun)
{
    // Held, ramping and gated amounts (below the threshold the stage must skip the sample), an
    // envelope that moves every sample or holds, runs of 1 to 150 samples that cross the run
    // forms' internal chunks at every offset, and a note start between two runs.
    const size_t length = 12000;
    const auto left = ToneMeasure::noise (length, 0.7f, 3u);
    const auto right = ToneMeasure::noise (length, 0.5f, 4u);
    std::vector<float> amounts (length), envelopes (length);
    for (size_t i = 0; i < length; ++i)
    {
        const float t = static_cast<float> (i) / static_cast<float> (length);
        // Constant at 0.6, then a ramp from 0.25 to just under 0.5, then blocks of 97 samples of
        // which every third is 0. As 97 is not a multiple of the run lengths' step of 7, the gates
        // open and close at varying places inside runs.
        amounts[i] = i < 3000 ? 0.6f : i < 6000        ? t
                                   : (i / 97) % 3 == 0 ? 0.0f
                                                       : 0.8f;
        // Held in two stretches (a sustain, and above the top of the range), moving elsewhere.
        const bool sustained = (i >= 1500 && i < 2500) || (i >= 6500 && i < 8000);
        const bool above = i >= 10000 && i < 10500;
        envelopes[i] = sustained ? 0.8f : above ? 1.5f
                                                : 0.5f + 0.5f * std::sin (0.003f * static_cast<float> (i));
    }

    struct Case
    {
        const char* name;
        // The flag selects one of two separate instances of the same stage, so the two forms never
        // share state and can be called alternately.
        std::function<void (const float* a, const float* e, float* l, float* r, int n, bool byRun)> run;
        // A note start between two runs, on both.
        std::function<void()> restart;
    };
    // Shudder's pitch holds, glides (a new value every sample) and jumps.
    std::vector<float> frequencies (length);
    for (size_t i = 0; i < length; ++i)
        frequencies[i] = i < 4000 ? 55.0f : i < 5000 ? 55.0f + 0.1f * static_cast<float> (i - 4000)
                                        : i < 9000   ? 155.0f
                                                     : 41.2f;
    Speak speakRun, speakSample;
    Knarz knarzRun, knarzSample;
    Shudder shudderRun, shudderSample;
    knarzRun.setLevel (0.9f);
    knarzSample.setLevel (0.9f);
    const Case cases[] = {
        { "Speak", [&] (const float* a, const float* e, float* l, float* r, int n, bool byRun)
          {
              if (byRun)
                  speakRun.processRun (l, r, a, e, n, 2.0f, 48000.0);
              else
                  for (int i = 0; i < n; ++i)
                      speakSample.process (l[i], r[i], a[i], 2.0f, e[i], 48000.0); },
          [&]
          {
              speakRun.reset();
              speakSample.reset();
          } },
        { "Knarz", [&] (const float* a, const float*, float* l, float* r, int n, bool byRun)
          {
              if (byRun)
                  knarzRun.processRun (l, r, a, n);
              else
                  for (int i = 0; i < n; ++i)
                      knarzSample.process (l[i], r[i], a[i]); },
          [&]
          {
              for (auto* k : { &knarzRun, &knarzSample })
              {
                  k->reset();
                  k->setLevel (0.7f);
              }
          } },
        { "Shudder", [&] (const float* a, const float* e, float* l, float* r, int n, bool byRun)
          {
              // Recovers the position in the signal from the amounts pointer, so the callback must
              // be given a pointer into amounts itself and not into a copy.
              const float* f = frequencies.data() + (a - amounts.data());
              if (byRun)
                  shudderRun.processRun (l, r, a, f, e, n, 0.4f);
              else
                  for (int i = 0; i < n; ++i)
                      shudderSample.process (l[i], r[i], a[i], f[i], e[i], 0.4f); },
          [&]
          {
              shudderRun.reset();
              shudderSample.reset();
          } },
    };
    for (const auto& c : cases)
    {
        auto runLeft = left, runRight = right, sampleLeft = left, sampleRight = right;
        size_t start = 0;
        bool restarted = false;
        // Run lengths go 1, 8, 15 and so on up to 155, then wrap to 12, 19 and onwards, so
        // successive passes use different lengths. The last run is cut to what remains.
        for (int n = 1; start < length; n = n % 150 + 7)
        {
            // Restarts once, at the first run boundary from sample 7000 on, and before either form
            // processes that run, so both see the note start at the same sample. State kept by
            // only one form's reset would show up as a mismatch afterwards.
            if (! restarted && start >= 7000)
            {
                c.restart();
                restarted = true;
            }
            const int count = static_cast<int> (std::min (static_cast<size_t> (n), length - start));
            c.run (amounts.data() + start, envelopes.data() + start, runLeft.data() + start, runRight.data() + start, count, true);
            c.run (amounts.data() + start, envelopes.data() + start, sampleLeft.data() + start, sampleRight.data() + start, count, false);
            start += static_cast<size_t> (count);
        }
        for (size_t i = 0; i < length; ++i)
            ASSERT_TRUE (runLeft[i] == sampleLeft[i] && runRight[i] == sampleRight[i]) << c.name << " sample " << i;
        // Sample 1000 lies in the stretch with amount 0.6. Without this check two forms that both
        // left the signal alone would pass.
        EXPECT_NE (runLeft[1000], left[1000]) << c.name << " must act";
    }
}
