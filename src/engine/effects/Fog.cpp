/*
 * Adds filtered noise to a stereo pair that swells after a note start, fades later, and grows
 * thinner and wider with age. Each channel's noise passes a low and a high band, is scaled by slow
 * modulation, the note envelope and the amount, and then meets a high-pass that rises with age.
 * process does this for one sample; processRun cuts a run into stretches for processStretch, which
 * repeats the arithmetic in vector form on the same state. A formula changed in one must change in
 * the other, or the two paths part. prepare comes first, since it sets the coefficients and ends
 * in reset.
 */
#include "effects/Fog.h"

#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
// Cycles per second, as advancePhases multiplies them by the sample period: one turn takes about
// 31.4, 8.8 and 1.9 seconds.
constexpr float rates[3] = { 0.0318309f, 0.1131371f, 0.5142136f };
// Fractions of a cycle added for the right channel only, so both channels share one set of phases
// yet move differently.
constexpr float rightPhaseOffsets[3] = { 0.08435211f, 0.061577044f, 0.115562394f };
constexpr float noOffsets[3] = { 0.0f, 0.0f, 0.0f };

// phase + increment wrapped to [0, 1) as phase - floor (phase) would, with a short chain for the
// usual single wrap.
float advancePhase (float phase, float increment) noexcept
{
    // The increment must be 0 or more, since a sum below 0 is not wrapped. 0.9 + 0.2 takes the
    // short branch to 0.1; 0.5 + 2.0 needs floor and gives 0.5.
    phase += increment;
    if (phase >= 1.0f)
        phase = phase < 2.0f ? phase - 1.0f : phase - std::floor (phase);
    return phase;
}

float modulation (const float* phases, const float* offsets) noexcept
{
    // The weights add up to 1.38, so s / 1.38 stays within -1..1 and the result within 0.24..0.92;
    // the clamp is only a guard.
    const float s = FastMath::sin2Pi ((phases[0] + offsets[0])) + 0.3f * FastMath::sin2Pi ((phases[1] + offsets[1])) + 0.08f * FastMath::sin2Pi ((phases[2] + offsets[2]));
    return std::clamp (0.58f + 0.34f * s / 1.38f, 0.0f, 1.0f);
}
} // namespace

void Fog::prepare (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    inverseSampleRate = static_cast<float> (1.0 / sampleRate);
    riseCoefficient = onePoleCoefficientForTime (3.0f, sampleRate);
    fallCoefficient = onePoleCoefficientForTime (6.0f, sampleRate);
    ageRiseCoefficient = onePoleCoefficientForTime (2.2f, sampleRate);
    ageFallCoefficient = onePoleCoefficientForTime (0.35f, sampleRate);

    for (auto* f : { &leftLow, &leftHigh, &rightLow, &rightHigh, &leftThinning, &rightThinning })
        f->prepare (sampleRate);
    leftLow.setBandPass (430.0f, 0.95f);
    leftHigh.setBandPass (1080.0f, 1.5f);
    rightLow.setBandPass (470.0f, 1.02f);
    rightHigh.setBandPass (1240.0f, 1.55f);
    leftThinning.setHighPass (120.0f);
    rightThinning.setHighPass (120.0f);
    lowBands.takeDesigns (leftLow, rightLow);
    highBands.takeDesigns (leftHigh, rightHigh);
    thinning.takeDesigns (leftThinning, rightThinning);
    // Must come last: reset steps the phases with the new inverseSampleRate, and takeDesigns has
    // left the old filter history in place.
    reset();
}

// Copies the coefficients alone and leaves x1, x2, y1 and y2, so a redesign in the middle of a
// sound carries on from the running history.
void Fog::SectionPair::takeDesigns (const Biquad& left, const Biquad& right) noexcept
{
    const auto designs = pairOf (left, right);
    lanes.b0 = designs.b0;
    lanes.b1 = designs.b1;
    lanes.b2 = designs.b2;
    lanes.a1 = designs.a1;
    lanes.a2 = designs.a2;
}

void Fog::SectionPair::reset() noexcept { lanes.x1 = lanes.x2 = lanes.y1 = lanes.y2 = Double2::zero(); }

void Fog::SectionPair::process (float& left, float& right) noexcept
{
    // The filter runs in double precision, with the left channel in the first lane and the right
    // in the second.
    const Double2 y = lanes.process (Double2::of (left, right));
    left = static_cast<float> (y.first());
    right = static_cast<float> (y.second());
}

void Fog::reset() noexcept
{
    for (auto* f : { &lowBands, &highBands, &thinning })
        f->reset();
    // The generators go back to fixed starts, so the same calls after a reset draw the same noise.
    leftNoise.setSeed (leftGeneratorStart);
    rightNoise.setSeed (rightGeneratorStart);
    phases[0] = 0.0f;
    phases[1] = 0.31f;
    phases[2] = 0.67f;
    noteEnvelope = 0.0f;
    ageEnvelope = 0.0f;
    // Far enough back that at time 0 no note counts as recent: elapsed is 1000 seconds, so the
    // note envelope stays at 0.
    lastNoteStart = -1000.0;
    currentTime = 0.0;
    modulationEnd[0] = modulation (phases, noOffsets);
    modulationEnd[1] = modulation (phases, rightPhaseOffsets);
    modulationStep[0] = modulationStep[1] = 0.0f;
    // The phases run a segment ahead, one step per sample like the sound they shape.
    for (int n = 1; n < controlInterval; ++n)
        advancePhases (inverseSampleRate);
    // Marks the segment as used up, so the next sample that gets past the amount test takes the
    // last phase step and opens a new one, from the values stored above.
    modulationPosition = controlInterval;
    // The first sounding sample takes this to -1 and so designs the thinning filters at once.
    thinningCountdown = 0;
}

void Fog::advancePhases (float increment) noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        phases[i] = advancePhase (phases[i], rates[i] * increment);
    }
}

void Fog::startModulationSegment() noexcept
{
    // The phases already stand at the segment's end, so the curve is evaluated once per segment
    // and the samples between are interpolated.
    const float ends[2] = { modulation (phases, noOffsets), modulation (phases, rightPhaseOffsets) };
    for (int c = 0; c < 2; ++c)
    {
        // The step needs the previous end as its starting point, so it is worked out before
        // modulationEnd is replaced.
        modulationStep[c] = (ends[c] - modulationEnd[c]) * (1.0f / static_cast<float> (controlInterval));
        modulationEnd[c] = ends[c];
    }
    modulationPosition = 0;
}

void Fog::process (float& left, float& right, float amount, double rate, double time) noexcept
{
    // Re-preparing also resets, which clears the note time and the envelopes, so currentTime is
    // set only afterwards.
    if (rate > 0.0 && std::abs (rate - sampleRate) > 1.0)
        prepare (rate);

    currentTime = time;
    const float a = std::clamp (amount, 0.0f, 1.0f);
    // Written as a negated test so that a NaN amount also leaves here. The phases and the noise
    // stand still while the amount is off.
    if (! (a > 1e-6f))
    {
        noteEnvelope = 0.0f;
        ageEnvelope = 0.0f;
        return;
    }

    const double elapsed = time - lastNoteStart;
    // The envelope heads for 1 during the first 1.5 seconds after a note start and for 0 after
    // that, whether or not the note is still held.
    if (elapsed <= 1.5)
        noteEnvelope += (1.0f - noteEnvelope) * riseCoefficient;
    else
        noteEnvelope += (0.0f - noteEnvelope) * fallCoefficient;

    // The target starts to climb at 1.25 seconds and is full at 5.25; at 3.25 seconds it is 0.5. A
    // new note drops it to 0, and the fall has its own coefficient.
    const float ageTarget = elapsed > 1.25 ? std::clamp (static_cast<float> ((elapsed - 1.25) * 0.25), 0.0f, 1.0f) : 0.0f;
    ageEnvelope += (ageTarget - ageEnvelope) * (ageTarget > ageEnvelope ? ageRiseCoefficient : ageFallCoefficient);

    // A rate within 1 Hz of the prepared one does not re-prepare, so its own period is worked out
    // here.
    advancePhases (rate == sampleRate && rate >= 1.0 ? inverseSampleRate : static_cast<float> (1.0 / std::max (rate, 1.0)));
    if (modulationPosition == controlInterval)
        startModulationSegment();
    ++modulationPosition;

    // Below this level no noise is drawn and the filters rest, but the modulation above has
    // already moved on.
    if (noteEnvelope <= 1e-6f)
        return;

    // Grows faster than the amount: 0.5 gives about 0.656 and 1 gives 2.25, so the full gain is
    // 0.0405.
    const float scaledAmount = a * (1.0f + 1.25f * a * a);
    const float gain = noteEnvelope * scaledAmount * 0.018f;

    // Each generator gives its low band value first and its high band value second; processStretch
    // must draw in the same order to get the same noise.
    const float n1 = leftNoise.nextBipolar();
    const float n3 = leftNoise.nextBipolar();
    const float n2 = rightNoise.nextBipolar();
    const float n4 = rightNoise.nextBipolar();
    // Steps left to the segment's end: the first sample lies one step past the old end, the last
    // exactly on the new one.
    const float back = static_cast<float> (controlInterval - modulationPosition);
    const float modL = modulationEnd[0] - back * modulationStep[0];
    const float modR = modulationEnd[1] - back * modulationStep[1];
    float lowL = n1, lowR = n2, highL = n3, highR = n4;
    lowBands.process (lowL, lowR);
    highBands.process (highL, highR);
    const float xL = (lowL + 0.25f * highL) * modL * gain;
    const float xR = (lowR + 0.25f * highR) * modR * gain;

    // Thinning needs age, and it deepens as the note fades: at age 1 it is 0.35 with the envelope
    // at 1, 0.675 at 0.5, and nears 1 as the envelope nears 0.
    const float e = std::clamp (((1.0f - std::min (noteEnvelope, 1.0f)) * 0.65f + 0.35f) * ageEnvelope, 0.0f, 1.0f);
    if (--thinningCountdown < 0)
    {
        // The cutoff goes from 120 Hz at e = 0 to 2600 Hz at e = 1, with the right channel 7%
        // higher. It is renewed once per controlInterval sounding samples.
        const float f = 120.0f + 2480.0f * FastMath::pow (e, 1.45f);
        leftThinning.setHighPass (f);
        rightThinning.setHighPass (1.07f * f);
        thinning.takeDesigns (leftThinning, rightThinning);
        thinningCountdown = controlInterval - 1;
    }
    float highPassedL = xL, highPassedR = xR;
    thinning.process (highPassedL, highPassedR);
    // Blends from the unfiltered noise at e = 0 to the high-passed noise at e = 1.
    const float thinL = xL + (highPassedL - xL) * e;
    const float thinR = xR + (highPassedR - xR) * e;

    // At e = 0 the channels come back as they were; at e = 1 the mid falls to 0.88 and the side
    // rises to 1.38, which widens the noise.
    const float mid = (1.0f - 0.12f * e) * (thinL + thinR) * 0.5f;
    const float side = (1.0f + 0.38f * e) * (thinL - thinR) * 0.5f;
    left += mid + side;
    right += mid - side;
}

// `time` is the caller's clock: it comes in at the first sample and goes out at the one after the
// last, so back-to-back runs join up.
void Fog::processRun (float* left, float* right, const float* amounts, int numSamples, double rate, double& time) noexcept
{
    const double step = 1.0 / rate;
    // A rate that re-prepares takes the per-sample steps.
    if (rate > 0.0 && std::abs (rate - sampleRate) > 1.0)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            process (left[i], right[i], amounts[i], rate, time);
            time += step;
        }
        return;
    }
    const float increment = rate == sampleRate && rate >= 1.0 ? inverseSampleRate : static_cast<float> (1.0 / std::max (rate, 1.0));
    // processStretch works in fixed arrays, so longer runs are cut at maxStretch samples.
    for (int i = 0; i < numSamples; i += maxStretch)
        processStretch (left + i, right + i, amounts + i, std::min (maxStretch, numSamples - i), increment, time, step);
}

void Fog::processStretch (float* left, float* right, const float* amounts, int n, float increment, double& time, double step) noexcept
{
    // The noise and its control depend only on the amounts and the time, never on the input:
    // the control and the draws in turn, for the samples that sound (`where`), then each
    // filter pair over those, the mixes four at a time. Pairs are kept interleaved (left,
    // right), as the filter pairs take them.
    constexpr int room = 2 * maxStretch + 8;
    // The 8 spare floats cover the padding: a full stretch rounded up by at most 3 samples, plus 2
    // floats more, stays within 2 * maxStretch + 8.
    alignas (16) float gains[room];
    alignas (16) float modulations[room];
    alignas (16) float thinAmounts[maxStretch + 4];
    alignas (16) float lowNoise[room];
    alignas (16) float highNoise[room];
    int where[maxStretch];
    int redesignAt[maxStretch];
    float redesignFrequency[maxStretch];
    int count = 0, redesigns = 0;
    alignas (16) float lanePhases[4] = { phases[0], phases[1], phases[2], 0.0f };
    Float4 phaseLanes = Float4::loadAligned (lanePhases);
    const Float4 steps = Float4::of (rates[0] * increment, rates[1] * increment, rates[2] * increment, 0.0f);
    const Float4 one = Float4::broadcast (1.0f);
    // The state the loop moves, in locals (the modulation segments keep theirs in the object).
    float note = noteEnvelope, age = ageEnvelope;
    int countdown = thinningCountdown;
    Random leftDraws = leftNoise, rightDraws = rightNoise;
    double t = currentTime;
    for (int k = 0; k < n; ++k)
    {
        // The clock moves before either `continue`, so samples that add no noise still take their
        // time.
        t = time;
        time += step;
        const float a = std::clamp (amounts[k], 0.0f, 1.0f);
        if (! (a > 1e-6f))
        {
            note = 0.0f;
            age = 0.0f;
            continue;
        }

        const double elapsed = t - lastNoteStart;
        if (elapsed <= 1.5)
            note += (1.0f - note) * riseCoefficient;
        else
            note += (0.0f - note) * fallCoefficient;

        const float ageTarget = elapsed > 1.25 ? std::clamp (static_cast<float> ((elapsed - 1.25) * 0.25), 0.0f, 1.0f) : 0.0f;
        age += (ageTarget - age) * (ageTarget > age ? ageRiseCoefficient : ageFallCoefficient);

        // advancePhases in one register: each step is below 0.52, so a phase in [0, 1) steps
        // into [0, 1.52) and only its x - 1 branch ever applies.
        const Float4 stepped = phaseLanes + steps;
        // The comparison masks the 1, so only lanes that reached 1 lose it. The fourth lane has a
        // step of 0 and stays at 0.
        phaseLanes = stepped - bitAnd (greaterEqual (stepped, one), one);
        if (modulationPosition == controlInterval)
        {
            // startModulationSegment reads the member phases, so the register has to be written
            // back first.
            phaseLanes.storeAligned (lanePhases);
            std::copy (lanePhases, lanePhases + 3, phases);
            startModulationSegment();
        }
        ++modulationPosition;

        if (note <= 1e-6f)
            continue;

        const float scaledAmount = a * (1.0f + 1.25f * a * a);
        const int c = 2 * count;
        gains[c] = gains[c + 1] = note * scaledAmount * 0.018f;
        lowNoise[c] = leftDraws.nextBipolar();
        highNoise[c] = leftDraws.nextBipolar();
        lowNoise[c + 1] = rightDraws.nextBipolar();
        highNoise[c + 1] = rightDraws.nextBipolar();
        const float back = static_cast<float> (controlInterval - modulationPosition);
        modulations[c] = modulationEnd[0] - back * modulationStep[0];
        modulations[c + 1] = modulationEnd[1] - back * modulationStep[1];
        const float e = std::clamp (((1.0f - std::min (note, 1.0f)) * 0.65f + 0.35f) * age, 0.0f, 1.0f);
        thinAmounts[count] = e;
        if (--countdown < 0)
        {
            // Redesigns are marked by position among the sounding samples, not in the block,
            // because the filters below see only the packed ones.
            redesignAt[redesigns] = count;
            redesignFrequency[redesigns++] = 120.0f + 2480.0f * FastMath::pow (e, 1.45f);
            countdown = controlInterval - 1;
        }
        where[count++] = k;
    }
    noteEnvelope = note;
    ageEnvelope = age;
    thinningCountdown = countdown;
    leftNoise = leftDraws;
    rightNoise = rightDraws;
    currentTime = t;
    // Saved before the early return, since the phases move even when no sample sounds.
    phaseLanes.storeAligned (lanePhases);
    std::copy (lanePhases, lanePhases + 3, phases);
    if (count == 0)
        return;
    // Rounds up to whole groups of four: a count of 5 becomes 8, and floats 10 to 17 are cleared
    // below. The last filter load reads two floats past the packed data, which is why the clearing
    // goes 2 further.
    const int padded = (count + 3) & ~3;
    for (int j = 2 * count; j < 2 * padded + 2; ++j)
        gains[j] = modulations[j] = lowNoise[j] = highNoise[j] = 0.0f;
    for (int j = count; j < padded; ++j)
        thinAmounts[j] = 0.0f;

    // The low and the high band pair, two independent chains side by side, each pair widened
    // and narrowed as two lanes at once (as SectionPair::process does it one at a time).
    BiquadSection<Double2> low = lowBands.lanes, high = highBands.lanes;
    alignas (16) float lowOut[room];
    alignas (16) float highOut[room];
    for (int j = 0; j < 2 * count; j += 2)
    {
        narrow (low.process (widenLow (Float4::load (lowNoise + j)))).store (lowOut + j);
        narrow (high.process (widenLow (Float4::load (highNoise + j)))).store (highOut + j);
    }
    lowBands.lanes = low;
    highBands.lanes = high;
    alignas (16) float x[room];
    for (int j = 0; j < 2 * padded; j += 4)
        ((Float4::loadAligned (lowOut + j) + Float4::broadcast (0.25f) * Float4::loadAligned (highOut + j)) * Float4::loadAligned (modulations + j) * Float4::loadAligned (gains + j)).storeAligned (x + j);

    // The thinning pair, designed anew where the samples did.
    alignas (16) float highPassed[room];
    BiquadSection<Double2> thin = thinning.lanes;
    // Filters up to the next redesign, installs it and goes on. Samples before the first one use
    // the design left by the previous stretch.
    for (int j = 0, r = 0; j < count;)
    {
        if (r < redesigns && redesignAt[r] == j)
        {
            const float f = redesignFrequency[r++];
            leftThinning.setHighPass (f);
            rightThinning.setHighPass (1.07f * f);
            // The running history goes back into the member first, as takeDesigns replaces only
            // the coefficients; otherwise the next line but one would fetch the history from the
            // stretch's start.
            thinning.lanes = thin;
            thinning.takeDesigns (leftThinning, rightThinning);
            thin = thinning.lanes;
        }
        for (const int end = r < redesigns ? redesignAt[r] : count; j < end; ++j)
            narrow (thin.process (widenLow (Float4::load (x + 2 * j)))).store (highPassed + 2 * j);
    }
    thinning.lanes = thin;
    for (int j = 2 * count; j < 2 * padded; ++j)
        highPassed[j] = 0.0f;

    alignas (16) float addLeft[maxStretch + 4];
    alignas (16) float addRight[maxStretch + 4];
    for (int j = 0; j < padded; j += 4)
    {
        const Float4 e = Float4::loadAligned (thinAmounts + j);
        const Float4 x01 = Float4::loadAligned (x + 2 * j), x23 = Float4::loadAligned (x + 2 * j + 4);
        const Float4 h01 = Float4::loadAligned (highPassed + 2 * j), h23 = Float4::loadAligned (highPassed + 2 * j + 4);
        // Splits the interleaved pairs: L0 R0 L1 R1 and L2 R2 L3 R3 become L0 L1 L2 L3 and R0 R1
        // R2 R3.
        const Float4 xL = shuffle<0, 2, 0, 2> (x01, x23), xR = shuffle<1, 3, 1, 3> (x01, x23);
        const Float4 thinL = xL + (shuffle<0, 2, 0, 2> (h01, h23) - xL) * e;
        const Float4 thinR = xR + (shuffle<1, 3, 1, 3> (h01, h23) - xR) * e;
        const Float4 half = Float4::broadcast (0.5f);
        const Float4 mid = (Float4::broadcast (1.0f) - Float4::broadcast (0.12f) * e) * (thinL + thinR) * half;
        const Float4 side = (Float4::broadcast (1.0f) + Float4::broadcast (0.38f) * e) * (thinL - thinR) * half;
        (mid + side).storeAligned (addLeft + j);
        (mid - side).storeAligned (addRight + j);
    }
    // Puts the packed results back at their samples: with where = 3, 4, 7 the third sum goes to
    // sample 7. Stopping at count leaves the padding lanes out.
    for (int j = 0; j < count; ++j)
    {
        left[where[j]] += addLeft[j];
        right[where[j]] += addRight[j];
    }
}
} // namespace ThudmorDsp
