#include "voice/Speak.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
struct Vowel
{
    float f1, q1, f2, q2;
};

constexpr Vowel vowelA{ 800.0f, 8.0f, 1200.0f, 10.0f };
constexpr Vowel vowelE{ 400.0f, 9.0f, 2300.0f, 12.0f };
constexpr Vowel vowelI{ 300.0f, 10.0f, 2800.0f, 14.0f };
constexpr Vowel vowelO{ 500.0f, 8.0f, 900.0f, 10.0f };
constexpr Vowel vowelU{ 350.0f, 9.0f, 700.0f, 11.0f };

// Order of the mouth choices: "A-E", "A-O", "O-U", "E-I", "A-I".
constexpr Vowel mouths[5][2] = {
    { vowelA, vowelE }, { vowelA, vowelO }, { vowelO, vowelU }, { vowelE, vowelI }, { vowelA, vowelI }
};

struct PeakCoefficients
{
    float b0, b1, b2, a1, a2;
};

PeakCoefficients designPeak (float frequency, float q, float gainDb, float rate) noexcept
{
    const float a = FastMath::pow (10.0f, gainDb / 40.0f);
    float w = 2.0f * pi * std::fmin (frequency, 0.45f * rate);
    if (! (frequency >= 20.0f))
        w = 2.0f * pi * 20.0f;
    const float cosW = FastMath::cos (w / rate);
    const float alpha = FastMath::sin (w / rate) / (2.0f * std::fmax (q, 0.001f));
    const float n = 1.0f / std::fmax (1.0f + alpha / a, 0.000001f);
    const float b1 = -2.0f * cosW * n;
    return { (1.0f + alpha * a) * n, b1, (1.0f - alpha * a) * n, b1, (1.0f - alpha / a) * n };
}
} // namespace

void Speak::prepare (double sampleRate) noexcept
{
    cachedRate = -1.0;
    updateRate (sanitiseSampleRate (sampleRate));
    reset();
}

void Speak::updateRate (double sampleRate) noexcept
{
    cachedRate = sampleRate;
    c15ms = onePoleCoefficientForTime (0.015f, sampleRate);
    c3ms = onePoleCoefficientForTime (0.003f, sampleRate);
    c60ms = onePoleCoefficientForTime (0.060f, sampleRate);
    c2ms = onePoleCoefficientForTime (0.002f, sampleRate);
    c90ms = onePoleCoefficientForTime (0.090f, sampleRate);
    for (auto* sections : { dryHighpass, formantHighpass })
        for (int ch = 0; ch < 2; ++ch)
        {
            sections[ch].prepare (sampleRate);
            sections[ch].setHighPass (120.0f);
        }
    for (auto* sections : { firstFormant, secondFormant })
        for (int ch = 0; ch < 2; ++ch)
            sections[ch].prepare (sampleRate);
    cachedPosition = -1.0f;
    cachedMouth = -1;
}

void Speak::reset() noexcept
{
    cachedMouth = -1;
    cachedPosition = -1.0f;
    cachedGainDb = -1.0f;
    vowelPosition = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        firstFormant[ch].reset();
        secondFormant[ch].reset();
        dryHighpass[ch].reset();
        formantHighpass[ch].reset();
        dryFollower[ch] = formantFollower[ch] = 0.0f;
        formantGain[ch] = 1.0f;
    }
}

void Speak::design (int mouthIndex, float position, float gainDb) noexcept
{
    const Vowel& from = mouths[mouthIndex][0];
    const Vowel& to = mouths[mouthIndex][1];
    const auto mix = [position] (float a, float b)
    { return a + (b - a) * position; };
    const float rate = static_cast<float> (cachedRate);

    const auto p1 = designPeak (mix (from.f1, to.f1), mix (from.q1, to.q1), gainDb, rate);
    const auto p2 = designPeak (mix (from.f2, to.f2), mix (from.q2, to.q2), gainDb, rate);
    for (int ch = 0; ch < 2; ++ch)
    {
        firstFormant[ch].setCoefficients (p1.b0, p1.b1, p1.b2, p1.a1, p1.a2);
        secondFormant[ch].setCoefficients (p2.b0, p2.b1, p2.b2, p2.a1, p2.a2);
    }

    cachedPosition = position;
    cachedGainDb = gainDb;
    cachedMouth = mouthIndex;
}

void Speak::process (float& left, float& right, float amount, float mouth, float ampEnvelope, double sampleRate) noexcept
{
    const float p = std::clamp (amount, 0.0f, 1.0f);
    if (! (p > 0.0001f))
        return;

    const double rate = sanitiseSampleRate (sampleRate);
    if (std::abs (rate - cachedRate) > 0.001)
        updateRate (rate);

    const float envelope = ampEnvelope < 0.0f ? 0.0f : std::fmin (ampEnvelope, 1.0f);
    if (! (envelope == envelopeInput))
    {
        envelopeInput = envelope;
        envelopeTarget = FastMath::pow (envelope, 0.65f);
    }
    const float target = envelopeTarget;
    vowelPosition += (target - vowelPosition) * c15ms;

    const float gainDb = 12.0f + 12.0f * p;
    const float drive = 1.0f + 8.0f * p;

    const int mouthIndex = std::clamp (roundToInt (mouth), 0, 4);
    if (mouthIndex != cachedMouth || std::abs (vowelPosition - cachedPosition) > 0.001f || std::abs (gainDb - cachedGainDb) > 0.25f)
        design (mouthIndex, vowelPosition, gainDb);

    if (! (p == driveAmount))
    {
        driveAmount = p;
        driveNorm = FastMath::tanh (drive);
    }
    float* const channels[2] = { &left, &right };
    for (int ch = 0; ch < 2; ++ch)
    {
        const float x = *channels[ch];
        const float h = dryHighpass[ch].processSample (x);
        const float t = FastMath::tanh (drive * x) / driveNorm;
        const float f = formantHighpass[ch].processSample (secondFormant[ch].processSample (firstFormant[ch].processSample (t)));

        const float absH = std::abs (h);
        const float absF = std::abs (f);
        dryFollower[ch] += (absH > dryFollower[ch] ? c3ms : c60ms) * (absH - dryFollower[ch]);
        formantFollower[ch] += (absF > formantFollower[ch] ? c3ms : c60ms) * (absF - formantFollower[ch]);

        const float ratio = formantFollower[ch] / (dryFollower[ch] + 0.00001f);
        float targetGain = 1.0f;
        if (ratio > 2.2f)
        {
            const float u = ratio / 2.2f - 1.0f;
            targetGain = std::clamp (1.0f - 0.65f * u / (u + 2.0f), 0.35f, 1.0f);
        }
        formantGain[ch] += (targetGain - formantGain[ch]) * (targetGain < formantGain[ch] ? c2ms : c90ms);

        *channels[ch] = x + p * (f * formantGain[ch] - h);
    }
}
} // namespace ThudmorDsp
