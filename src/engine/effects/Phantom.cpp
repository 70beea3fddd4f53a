/*
 * Adds a faint, wavering echo of the input to both channels. The mono sum goes into a delay line,
 * and a read head about 85 ms behind follows a target moved by two slow sines and occasional
 * random jumps; what it reads is band-passed, shaped by a slow tremolo and added louder on the
 * right. process does this one sample at a time, while processRun hands stretches of audible
 * samples to processStretch, which repeats the same steps in passes. Both share all state, so a
 * change to one must be made in the other.
 */
#include "effects/Phantom.h"

#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
namespace
{
// In Hz: one cycle takes about 14.1 s at this rate and 7.6 s at the next.
constexpr float firstRate = 0.0707107f;
constexpr float secondRate = 0.131421f;

// phase + increment wrapped to [0, 1) as phase - floor (phase) would, with a short chain for the
// usual single wrap.
float advancePhase (float phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase = phase < 2.0f ? phase - 1.0f : phase - std::floor (phase);
    return phase;
}
} // namespace

void Phantom::seed (uint32_t instanceSeed) noexcept
{
    // The same seed gives the same sequence of draws, so adding or reordering draws changes how
    // every instance sounds. A draw of 0.5 gives 9 cents, a readSpeed of 1.0052. Call this before
    // prepare or reset, because drawPhases builds leadPhases from the increments of that moment.
    random.setSeed (instanceSeed ^ seedTag);
    detuneCents = 7.0f + 4.0f * random.nextUnipolar();
    thirdRate = 0.04f + 0.04f * random.nextUnipolar();
    readSpeed = std::exp2 (detuneCents / 1200.0f);
    updateIncrements();
}

void Phantom::updateIncrements() noexcept
{
    const float fs = static_cast<float> (std::max (sampleRate, 1.0));
    increments[0] = firstRate / fs;
    increments[1] = secondRate / fs;
    increments[2] = thirdRate / fs;
}

void Phantom::prepare (double newSampleRate)
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    updateIncrements();
    // 150 ms, or 7200 samples at 48 kHz. The floor of 8 keeps capacity above the 4 at which
    // process gives up.
    capacity = std::max (roundToInt (0.15 * sampleRate), 8);
    line.prepare (capacity);
    centre = 520.0f + 80.0f * random.nextUnipolar();
    bandPass.prepare (sampleRate);
    bandPass.setBandPass (centre, 2.5f);
    drawPhases();
    readPosition = 0.0f;
    jump = 0.0f;
    jumpCountdown = 0;
    primed = false;
}

// The band's centre and the random sequence are kept, so each reset starts the sines at newly
// drawn phases.
void Phantom::reset() noexcept
{
    line.clear();
    readPosition = 0.0f;
    bandPass.reset();
    jump = 0.0f;
    jumpCountdown = 0;
    drawPhases();
    primed = false;
}

void Phantom::drawPhases() noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        phases[i] = random.nextUnipolar();
        sinesEnd[i] = FastMath::sin2Pi (phases[i]);
        sinesStep[i] = 0.0f;
        // The same steps one at a time, a segment ahead.
        leadPhases[i] = phases[i];
        for (int n = 1; n < controlInterval; ++n)
            leadPhases[i] = advancePhase (leadPhases[i], increments[i]);
    }
    // Marks the segment as used up, so the next sample starts a new one. Its lead phase has then
    // moved one step more and lies exactly controlInterval steps past the phase drawn here.
    modulationPosition = controlInterval;
}

void Phantom::startModulationSegment() noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        const float end = FastMath::sin2Pi (leadPhases[i]);
        sinesStep[i] = (end - sinesEnd[i]) * (1.0f / static_cast<float> (controlInterval));
        sinesEnd[i] = end;
    }
    modulationPosition = 0;
}

float Phantom::wrap (float position) const noexcept
{
    const float size = static_cast<float> (line.getSize());
    // Within one turn either side of the buffer start (the usual case) fmod returns the position
    // unchanged.
    if (! (position > -size && position < size))
        position = std::fmod (position, size);
    if (position < 0.0f)
        position += size;
    // A tiny negative position plus size can round to size itself, one past the end, hence the 0.
    // With a size of 7200, -1.5 gives 7198.5 and 7300 gives 100.
    return position >= size ? 0.0f : position;
}

void Phantom::process (float& left, float& right, float amount) noexcept
{
    const float a = std::clamp (amount, 0.0f, 1.0f);
    if (capacity <= 4 || ! line.isPrepared() || ! (a > stageOnThreshold))
        return;

    const float fs = static_cast<float> (std::max (sampleRate, 1.0));
    const float room = static_cast<float> (capacity - 4);
    // At 48 kHz the nominal delay is 4080 samples and the wander 1200. With a jump of up to 864 on
    // top, the target stays between 2016 and 6144 samples back, inside the 7200 of the line.
    const float nominal = 0.085f * fs < 16.0f ? 16.0f : std::min (0.085f * fs, room);
    const float wander = std::min (room - nominal, 0.025f * fs);

    for (int i = 0; i < 3; ++i)
    {
        phases[i] = advancePhase (phases[i], increments[i]);
        leadPhases[i] = advancePhase (leadPhases[i], increments[i]);
    }
    if (modulationPosition == controlInterval)
        startModulationSegment();
    ++modulationPosition;
    // Counts back from the segment's end: the first sample lies one step past the previous end,
    // and the last, where back is 0, lands exactly on the new end.
    const float back = static_cast<float> (controlInterval - modulationPosition);
    const float s1 = sinesEnd[0] - back * sinesStep[0];
    const float s2 = sinesEnd[1] - back * sinesStep[1];
    const float s3 = sinesEnd[2] - back * sinesStep[2];

    if (jumpCountdown > 0)
        --jumpCountdown;
    // Close to the threshold the interpolated sines could decide otherwise than the exact
    // ones, and a jump a sample early or late moves the ghost audibly.
    const float product = std::abs (s1 * s2);
    if (jumpCountdown == 0 && (std::abs (product - 0.035f) < 1.0e-5f ? std::abs (FastMath::sin2Pi (phases[0]) * FastMath::sin2Pi (phases[1])) < 0.035f : product < 0.035f))
    {
        // Draws happen only when a jump fires, first the offset and then the wait. With u = 0.75
        // and u2 = 0.5 at 48 kHz the jump is 432 samples and the next can come after 93600, or
        // 1.95 s.
        const float u = random.nextUnipolar();
        const float u2 = random.nextUnipolar();
        jump = fs * (2.0f * u - 1.0f) * 0.018f;
        jumpCountdown = roundToInt (fs * (2.2f * u2 + 0.85f));
    }

    const float mono = (left + right) * 0.5f;
    if (! primed)
    {
        // A full line of the current sample: the first reads give no stale or silent stretch.
        line.clear();
        for (int i = 0; i < line.getSize(); ++i)
            line.write (mono);
        readPosition = wrap (-nominal);
        primed = true;
    }

    line.write (mono);
    const float delayed = line.readAt (readPosition);
    const float band = bandPass.processSample (delayed);
    // Swings between 0.42 and 1 as s3 goes from -1 to 1, so the echo never fades out fully.
    const float tremolo = (0.5f * s3 + 0.5f) * 0.58f + 0.42f;
    const float wet = a * tremolo * band * 0.95f;
    left += 0.82f * wet;
    right += 1.18f * wet;

    const float size = static_cast<float> (line.getSize());
    const float target = wrap (static_cast<float> (line.getWriteIndex()) - nominal - wander * s1 * s2 - jump);
    float error = target - readPosition;
    // Takes the shorter way round the buffer. With a size of 7200, a target of 10 and a head at
    // 7190 the error is -7180, which becomes 20.
    while (error > 0.5f * size)
        error -= size;
    while (error <= -0.5f * size)
        error += size;
    // Only a small share of the error is corrected per sample, so the head glides to a new target
    // over thousands of samples instead of clicking.
    readPosition = wrap (readPosition + readSpeed + 0.00012f * error);
}

void Phantom::processRun (float* left, float* right, const float* amounts, int numSamples) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        // A silent amount leaves the sample and every state as they are (the clamp to [0, 1]
        // passes the test exactly when the amount does); the first sample after a reset fills
        // the line and takes the per-sample steps.
        const bool on = amounts[i] > stageOnThreshold;
        if (! on || ! primed || capacity <= 4 || ! line.isPrepared())
        {
            if (on)
                process (left[i], right[i], amounts[i]);
            ++i;
            continue;
        }
        // The local arrays of processStretch hold maxStretch samples, so longer runs are cut up.
        const int limit = std::min (maxStretch, numSamples - i);
        int n = 1;
        while (n < limit && amounts[i + n] > stageOnThreshold)
            ++n;
        processStretch (left + i, right + i, amounts + i, n);
        i += n;
    }
}

void Phantom::processStretch (float* left, float* right, const float* amounts, int n) noexcept
{
    const float fs = static_cast<float> (std::max (sampleRate, 1.0));
    const float room = static_cast<float> (capacity - 4);
    const float nominal = 0.085f * fs < 16.0f ? 16.0f : std::min (0.085f * fs, room);
    const float wander = std::min (room - nominal, 0.025f * fs);
    const float size = static_cast<float> (line.getSize());
    const int lineSize = line.getSize();

    // The modulation, the jumps and the head follow only the phases and draws: in turn first,
    // with the phases and their leads stepped in two registers (each step is far below one,
    // so a phase in [0, 1) steps into [0, 2) and only its x - 1 branch ever applies).
    alignas (16) float a[maxStretch + 3];
    alignas (16) float s3[maxStretch + 3];
    alignas (16) float band[maxStretch + 3];
    float positions[maxStretch];
    alignas (16) float lanes[4] = { phases[0], phases[1], phases[2], 0.0f };
    Float4 phaseLanes = Float4::loadAligned (lanes);
    alignas (16) float leadLanes[4] = { leadPhases[0], leadPhases[1], leadPhases[2], 0.0f };
    Float4 leadPhaseLanes = Float4::loadAligned (leadLanes);
    const Float4 steps = Float4::of (increments[0], increments[1], increments[2], 0.0f);
    const Float4 one = Float4::broadcast (1.0f);
    // startModulationSegment and the exact jump test read the member arrays, so the registers must
    // be written back before either runs. Later steps continue from the registers.
    const auto storePhases = [&]
    {
        phaseLanes.storeAligned (lanes);
        leadPhaseLanes.storeAligned (leadLanes);
        std::copy (lanes, lanes + 3, phases);
        std::copy (leadLanes, leadLanes + 3, leadPhases);
    };
    float position = readPosition;
    int writeIndex = line.getWriteIndex();
    for (int k = 0; k < n; ++k)
    {
        a[k] = std::clamp (amounts[k], 0.0f, 1.0f);
        const Float4 stepped = phaseLanes + steps;
        phaseLanes = stepped - bitAnd (greaterEqual (stepped, one), one);
        const Float4 leadStepped = leadPhaseLanes + steps;
        leadPhaseLanes = leadStepped - bitAnd (greaterEqual (leadStepped, one), one);
        if (modulationPosition == controlInterval)
        {
            storePhases();
            startModulationSegment();
        }
        ++modulationPosition;
        const float back = static_cast<float> (controlInterval - modulationPosition);
        const float s1 = sinesEnd[0] - back * sinesStep[0];
        const float s2 = sinesEnd[1] - back * sinesStep[1];
        s3[k] = sinesEnd[2] - back * sinesStep[2];

        if (jumpCountdown > 0)
            --jumpCountdown;
        const float product = std::abs (s1 * s2);
        if (jumpCountdown == 0)
        {
            bool jumps = product < 0.035f;
            if (std::abs (product - 0.035f) < 1.0e-5f)
            {
                storePhases();
                jumps = std::abs (FastMath::sin2Pi (phases[0]) * FastMath::sin2Pi (phases[1])) < 0.035f;
            }
            if (jumps)
            {
                const float u = random.nextUnipolar();
                const float u2 = random.nextUnipolar();
                jump = fs * (2.0f * u - 1.0f) * 0.018f;
                jumpCountdown = roundToInt (fs * (2.2f * u2 + 0.85f));
            }
        }

        positions[k] = position;
        // The line is written only in the next pass, so its write index is predicted here. It
        // moves before the target is taken, as process computes the target after its write.
        if (++writeIndex >= lineSize)
            writeIndex = 0;
        const float target = wrap (static_cast<float> (writeIndex) - nominal - wander * s1 * s2 - jump);
        float error = target - position;
        while (error > 0.5f * size)
            error -= size;
        while (error <= -0.5f * size)
            error += size;
        position = wrap (position + readSpeed + 0.00012f * error);
    }
    storePhases();
    readPosition = position;

    // The line and the band-pass in turn.
    for (int k = 0; k < n; ++k)
    {
        // Write and read must alternate as in process, so that no read finds a sample from later
        // in the stretch. left and right are still dry here.
        line.write ((left[k] + right[k]) * 0.5f);
        const float p = positions[k];
        band[k] = bandPass.processSample (p >= 0.0f && p < size ? line.readInRange (p) : line.readAt (p));
    }

    // The tremolo and the pan four at a time.
    const int whole = n & ~3;
    for (int k = 0; k < whole; k += 4)
    {
        const Float4 tremolo = (Float4::broadcast (0.5f) * Float4::loadAligned (s3 + k) + Float4::broadcast (0.5f)) * Float4::broadcast (0.58f) + Float4::broadcast (0.42f);
        const Float4 wet = Float4::loadAligned (a + k) * tremolo * Float4::loadAligned (band + k) * Float4::broadcast (0.95f);
        (Float4::load (left + k) + Float4::broadcast (0.82f) * wet).store (left + k);
        (Float4::load (right + k) + Float4::broadcast (1.18f) * wet).store (right + k);
    }
    for (int k = whole; k < n; ++k)
    {
        const float tremolo = (0.5f * s3[k] + 0.5f) * 0.58f + 0.42f;
        const float wet = a[k] * tremolo * band[k] * 0.95f;
        left[k] += 0.82f * wet;
        right[k] += 1.18f * wet;
    }
}
} // namespace ThudmorDsp
