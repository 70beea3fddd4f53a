#include "voice/WarmLadderFilter.h"

#include "dsp/DspCommon.h"
#include "dsp/FastMath.h"
#include "dsp/Lanes.h"

#include <cmath>

namespace ThudmorDsp
{
void WarmLadderFilter::prepare (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    prewarpScale = static_cast<float> (piDouble / (2.0 * sampleRate));
    highestCutoff = static_cast<float> (0.45 * sampleRate);
    clear();
    updateGain();
    k = 1.99f * resonance;
}

void WarmLadderFilter::clear() noexcept
{
    for (auto& s : stages)
        s = 0.0f;
    for (auto& e : stageErrors)
        e = 0.0f;
}

void WarmLadderFilter::setResonance (float newResonance) noexcept
{
    resonance = newResonance;
    k = 1.99f * resonance;
}

// The two passes are regrouped so that what does not wait for the input stage's saturation runs
// beside it: three four-lane saturations in a row instead of four where each waits for the last,
// with every value the one the passes compute one after the other. Between the saturations the
// states stay in one vector, so the chain is a few single-precision adds and a multiply.
//
// A stage moves by g × (a − b), which near a steady state falls below half a float step of the
// state: plain float sums would stall short of it. Each state therefore carries the rounding
// error of its last sum (hi + lo, the exact two-sum), and the sums keep what double ones would.
namespace
{
struct Stages
{
    Float4 hi, lo;
};

inline Stages accumulate (Stages s, Float4 step) noexcept
{
    // hi + lo is formed while the step is still being computed; only its last add waits for it.
    const Float4 held = s.hi + s.lo;
    const Float4 heldError = s.lo - (held - s.hi);
    const Float4 t = held + step;
    const Float4 taken = t - held;
    const Float4 lost = (held - (t - taken)) + (step - taken);
    return { t, heldError + lost };
}

// Each lane the one below it, lane 0 its own: what each stage is driven by.
inline Float4 fromBelow (Float4 x) noexcept { return shuffle<0, 0, 1, 2> (x, x); }
inline Float4 lastOf (Float4 x) noexcept { return shuffle<3, 3, 3, 3> (x, x); }
} // namespace

float WarmLadderFilter::processSample (float x) noexcept
{
    const Float4 in = Float4::broadcast (x);
    const Float4 gain = Float4::broadcast (g);
    const Float4 feedback = Float4::broadcast (k);
    const Stages s{ Float4::loadAligned (stages), Float4::loadAligned (stageErrors) };

    // First pass: the four stages, and the last three of them moved on (lane 0 adds 0).
    const Float4 first = FastMath::tanhModerate4 (s.hi);
    const Stages moved = accumulate (s, gain * (fromBelow (first) - first));

    // The first pass's input beside the second pass's last three stages, which do not need it.
    const Float4 input1 = in - feedback * lastOf (first);
    const Float4 second = FastMath::tanhModerate4 (withFirstOf (moved.hi, input1));
    const Stages firstStage = accumulate (moved, gain * (second - first));
    const Stages afterFirst{ withFirstOf (moved.hi, firstStage.hi), withFirstOf (moved.lo, firstStage.lo) };

    // The last stage's second pass waits only for this saturation, so the output is ready before
    // the third one (the same sums as in the full update below).
    const Stages early = accumulate (moved, gain * (fromBelow (second) - second));

    // The second pass's first stage and its input.
    const Float4 input2 = in - feedback * lastOf (second);
    const Float4 third = FastMath::tanhModerate4 (interleaveLow (afterFirst.hi, input2));

    // Second pass: lanes of the saturated states, and of what each stage is driven by.
    const Float4 saturated = withFirstOf (second, third);
    const Float4 drive = shuffle<1, 0, 1, 2> (third, second);
    const Stages out = accumulate (afterFirst, gain * (drive - saturated));
    out.hi.storeAligned (stages);
    out.lo.storeAligned (stageErrors);
    return lastOf (early.hi).first();
}

// Flattened: processSample inlined into the loop, its own code as it was.
__attribute__ ((flatten)) void WarmLadderFilter::processRun (const float* input, const float* cutoffs, float* output, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        setCutoff (cutoffs[i]);
        output[i] = processSample (input[i]);
    }
}
} // namespace ThudmorDsp
