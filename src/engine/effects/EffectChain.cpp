// The effect chain after the two voices. Each function below is called from a fixed place in
// BassEngine::processBlock or prepare:
//
//   prepareEffectChain        BassEngine::prepare, after the voices.
//   setUpEffectsForBlock      once per block before the samples: the Drift rate wander and the
//                             Smear update interval, each only when its parameter is on.
//   processMainPairEffects    every sample while a voice sounds, on the summed main pair:
//                             Drift -> Phantom -> Smear -> Fog.
//   renderSilentEffectTails   every sample while no voice sounds: the Drift, Smear and Fog tails
//                             (silentEffectTailsIdle tells when none would run)
//                             from a zero input (Phantom stops with the last voice).
//   notifyEffectsOfNoteStart  every voice start.
//   resetEffectsForAllSoundOff  all-sound-off, after the voices are stopped.
//   renderEffectChain         after the sample loop, on the scratch buffers: Wob, noise, the dry
//                             tap, delay, reverb, the enhanced sub, the limiter, keyTrackHighpass
//                             and the output conditioner; writes the host channels.
//
// The sub bypasses every effect and comes back, enhanced, just before the limiter, so the low
// end stays centred and dry whatever the effects do.

#include "BassEngine.h"

#include "effects/EffectTempo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{
// A percent parameter is processed only above this, as a fraction.
bool isOn (float percent) noexcept { return percent * 0.01f > 0.0001f; }

// Exactly +0.0f, bit for bit.
bool isPositiveZero (float x) noexcept { return x == 0.0f && ! std::signbit (x); }

// The block's return value: the sums of squares of what the host receives.
BassEngine::OutputSums outputSums (const float* left, const float* right, int numSamples) noexcept
{
    const auto sumOfSquares = [numSamples] (const float* p)
    {
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sum += static_cast<double> (p[i]) * static_cast<double> (p[i]);
        return static_cast<float> (sum);
    };
    BassEngine::OutputSums sums;
    if (left != nullptr)
        sums.left = sumOfSquares (left);
    sums.right = right != nullptr ? sumOfSquares (right) : sums.left;
    return sums;
}
} // namespace

void BassEngine::prepareEffectChain()
{
    if (! phantomSeeded || phantomSeed != instanceSeed)
    {
        phantom.seed (instanceSeed);
        phantomSeed = instanceSeed;
        phantomSeeded = true;
    }

    drift.prepare (sampleRate);
    phantom.prepare (sampleRate);
    smear.prepare (sampleRate);
    fog.prepare (sampleRate);
    wobFilter.prepare (sampleRate);
    subEnhancer.prepare (sampleRate);
    outputLimiter.prepare (sampleRate);
    outputConditioner.reset();
    prepareTimeEffects();
}

void BassEngine::setUpEffectsForBlock (const BassEngineParameters& parameters, int numSamples) noexcept
{
    // The block's parameters hold for all its samples: decide once which effects run.
    effectsOn = { isOn (parameters.playgroundDrift), isOn (parameters.playgroundPhantom), isOn (parameters.playgroundSmear), isOn (parameters.playgroundFog) };
    if (effectsOn.drift)
        drift.wanderRate (numSamples);
    driftDeferred = effectsOn.drift && ! effectsOn.phantom && ! effectsOn.smear && ! effectsOn.fog;
    driftIdleAtDeferStart = ! (drift.isPrimed() && drift.getLevel() > 1e-7f);
    soundedSinceDeferStart = false;
    deferredDriftFrom = 0;
    if (effectsOn.smear)
        smear.setUpdateInterval (numSamples);
}

void BassEngine::processMainPairEffects (float& left, float& right, const BassEngineParameters&, const EffectAmounts& amounts) noexcept
{
    if (effectsOn.drift && ! driftDeferred)
        drift.process (left, right, amounts.drift, sampleRate);
    if (effectsOn.phantom)
        phantom.process (left, right, amounts.phantom);
    if (effectsOn.smear)
        smear.processSmear (left, right, amounts.smear, sampleRate);
    if (effectsOn.fog)
        fog.processFog (left, right, amounts.fog, sampleRate, clockSeconds);
}

bool BassEngine::silentEffectTailsIdle (const BassEngineParameters&) const noexcept
{
    if (driftDeferred)
        return driftIdleAtDeferStart && ! soundedSinceDeferStart;
    return ! (effectsOn.drift && drift.isPrimed() && drift.getLevel() > 1e-7f) && ! effectsOn.smear && ! effectsOn.fog;
}

void BassEngine::renderSilentEffectTails (float& left, float& right, const BassEngineParameters&, const EffectAmounts& amounts) noexcept
{
    left = 0.0f;
    right = 0.0f;
    if (effectsOn.drift && ! driftDeferred && drift.isPrimed() && drift.getLevel() > 1e-7f)
        drift.process (left, right, amounts.drift, sampleRate);
    if (effectsOn.smear)
        smear.processSmear (left, right, amounts.smear, sampleRate);
    if (effectsOn.fog)
        fog.processFog (left, right, amounts.fog, sampleRate, clockSeconds);

    // Lets the main pair reach exact silence once the tails have faded.
    if (std::abs (left) <= 1e-6f && std::abs (right) <= 1e-6f)
    {
        left = 0.0f;
        right = 0.0f;
    }
}

void BassEngine::processDeferredDrift (int from, int to) noexcept
{
    float* const left = mainLeftBuffer.data();
    float* const right = mainRightBuffer.data();
    for (int i = from; i < to;)
    {
        const auto n = static_cast<size_t> (i);
        if (soundingSamples[n] != 0)
        {
            int end = i + 1;
            while (end < to && soundingSamples[static_cast<size_t> (end)] != 0)
                ++end;
            drift.processRun (left + i, right + i, driftAmounts.data() + i, 0.0f, end - i, sampleRate);
            i = end;
            continue;
        }
        // A silent sample: the tail from a zero input, as renderSilentEffectTails runs it. With
        // no tail left nothing happens until the next sounding sample.
        if (! (drift.isPrimed() && drift.getLevel() > 1e-7f))
        {
            const auto* flags = soundingSamples.data();
            const void* next = std::memchr (flags + n, 1, static_cast<size_t> (to - i));
            i = next != nullptr ? static_cast<int> (static_cast<const unsigned char*> (next) - flags) : to;
            continue;
        }
        float l = 0.0f, r = 0.0f;
        drift.process (l, r, driftAmounts[n], sampleRate);
        if (std::abs (l) <= 1e-6f && std::abs (r) <= 1e-6f)
            l = r = 0.0f;
        left[n] = l;
        right[n] = r;
        ++i;
    }
}

void BassEngine::notifyEffectsOfNoteStart() noexcept { fog.noteStarted(); }

void BassEngine::resetEffectsForAllSoundOff() noexcept
{
    drift.reset();
    phantom.reset();
    wobFilter.reset();
    fog.reset();
    smear.reset();
    resetTimeEffectsForAllSoundOff();
}

BassEngine::OutputSums BassEngine::renderEffectChain (float* outLeft,
                                                      float* outRight,
                                                      float* dryLeft,
                                                      float* dryRight,
                                                      int numSamples,
                                                      int numChannels,
                                                      const BassEngineParameters& parameters,
                                                      double bpm,
                                                      bool silentInput) noexcept
{
    float* const mainLeft = mainLeftBuffer.data();
    float* const mainRight = mainRightBuffer.data();
    const double tempo = ThudmorDsp::effectTempo (bpm);

    ThudmorDsp::WobFilter::Settings wob;
    wob.amount = parameters.playgroundWob;
    wob.division = parameters.playgroundWobFrq;
    wob.mode = parameters.playgroundWobFrqMode;
    wob.milliseconds = parameters.playgroundWobFrqMs;
    wob.cutoff = parameters.playgroundWobCutoff;
    // Silent input: every scratch buffer holds +0 for the whole block.
    const bool wobResting = silentInput && wobFilter.skipZeros (numSamples, wob, tempo);
    if (! wobResting)
    {
        // Split where the velocity changed; the filter runs on unchanged across the splits.
        float velocity = blockStartVelocity;
        int from = 0;
        for (const auto& change : velocityChanges)
        {
            const int to = std::clamp (change.sampleOffset, from, numSamples);
            if (to > from)
                wobFilter.process (mainLeft + from, mainRight + from, to - from, wob, tempo, velocity);
            velocity = change.velocity;
            from = to;
        }
        if (numSamples > from)
            wobFilter.process (mainLeft + from, mainRight + from, numSamples - from, wob, tempo, velocity);
    }

    float* const left = numChannels > 0 ? outLeft : nullptr;
    float* const right = numChannels > 1 ? outRight : nullptr;
    const bool delayOn = isOn (parameters.delayAmount);
    const bool reverbOn = isOn (parameters.reverbAmount);

    // Silent input past idle time effects: when the sub enhancer, limiter and key-track
    // high-passes each sit at a fixed point of their constant input, every sample of the block
    // would come out the same, so each stage's one output stands for the whole block.
    float subOut = 0.0f, limitedLeft = 0.0f, limitedRight = 0.0f, steadyLeft = 0.0f, steadyRight = 0.0f;
    const bool steady = wobResting && ! delayOn && ! reverbOn && keyTrackChanges.empty() && subEnhancer.steadyOnZeros (subOut) && outputLimiter.steadyOn (0.0f + subOut, 0.0f + subOut, limitedLeft, limitedRight) && keyTrackHighpass[0].steadyOn (limitedLeft, steadyLeft) && keyTrackHighpass[1].steadyOn (limitedRight, steadyRight);
    if (steady)
    {
        for (float* p : { dryLeft, dryRight })
            if (p != nullptr)
                std::fill (p, p + numSamples, 0.0f);
        subEnhancer.skipZeros (numSamples);
        outputLimiter.skipSamples (numSamples);
        if (isPositiveZero (steadyLeft) && isPositiveZero (steadyRight) && outputConditioner.restsAtZero())
        {
            for (float* p : { left, right })
                if (p != nullptr)
                    std::fill (p, p + numSamples, 0.0f);
            return {};
        }
        if (left != nullptr)
            std::fill (left, left + numSamples, steadyLeft);
        if (right != nullptr)
            std::fill (right, right + numSamples, steadyRight);
        outputConditioner.process (0, left, numSamples);
        outputConditioner.process (1, right, numSamples);
        return outputSums (left, right, numSamples);
    }

    // Plain loops over whole buffers, which the compiler turns into vector code.
    const auto addInto = [numSamples] (float* to, const float* a, const float* b)
    {
        for (int i = 0; i < numSamples; ++i)
            to[i] = a[i] + b[i];
    };
    addInto (mainLeft, mainLeft, noiseLeftBuffer.data());
    addInto (mainRight, mainRight, noiseRightBuffer.data());
    if (dryLeft != nullptr)
        addInto (dryLeft, mainLeft, subBuffer.data());
    if (dryRight != nullptr)
        addInto (dryRight, mainRight, subBuffer.data());

    if (delayOn)
        processDelay (numSamples, parameters, tempo);
    if (reverbOn)
        processReverb (numSamples, parameters);

    subEnhancer.addTo (subBuffer.data(), mainLeft, mainRight, numSamples);

    // Limiter, key-track high-pass, conditioner and level sums in one pass: each is a chain of
    // dependent steps, and side by side their latencies overlap instead of adding up.
    const bool limiting = outputLimiter.isPrepared();
#if THUDMOR_FAST_MATH_SSE2
    if (left != nullptr && right != nullptr)
        return finishStereo (left, right, numSamples, limiting);
#endif
    double sumLeft = 0.0, sumRight = 0.0;
    // Local copies the compiler can keep in registers: the stores to the host channels could
    // otherwise alias the members and put a memory round trip into every step.
    auto highPassLeft = keyTrackHighpass[0];
    auto highPassRight = keyTrackHighpass[1];
    auto conditioner = outputConditioner;
    size_t nextChange = 0;
    constexpr int run = 64;
    float targets[run];
    for (int start = 0; start < numSamples; start += run)
    {
        const int end = std::min (numSamples, start + run);
        if (limiting)
            ThudmorDsp::OutputLimiter::computeTargets (mainLeft + start, mainRight + start, targets, end - start);
        for (int i = start; i < end; ++i)
        {
            if (nextChange < keyTrackChanges.size() && keyTrackChanges[nextChange].sampleOffset <= i)
            {
                keyTrackHighpass = { highPassLeft, highPassRight };
                while (nextChange < keyTrackChanges.size() && keyTrackChanges[nextChange].sampleOffset <= i)
                    applyKeyTrackChange (keyTrackChanges[nextChange++]);
                highPassLeft = keyTrackHighpass[0];
                highPassRight = keyTrackHighpass[1];
            }

            const auto n = static_cast<size_t> (i);
            float l = mainLeft[n];
            float r = mainRight[n];
            if (limiting)
                outputLimiter.processSample (l, r, targets[i - start]);
            l = highPassLeft.processSample (l);
            r = highPassRight.processSample (r);
            if (left != nullptr)
            {
                l = conditioner.processSample (0, l);
                left[i] = l;
                sumLeft += static_cast<double> (l) * static_cast<double> (l);
            }
            if (right != nullptr)
            {
                r = conditioner.processSample (1, r);
                right[i] = r;
                sumRight += static_cast<double> (r) * static_cast<double> (r);
            }
        }
    }
    keyTrackHighpass = { highPassLeft, highPassRight };
    outputConditioner = conditioner;

    while (nextChange < keyTrackChanges.size())
        applyKeyTrackChange (keyTrackChanges[nextChange++]);

    OutputSums sums;
    if (left != nullptr)
        sums.left = static_cast<float> (sumLeft);
    sums.right = right != nullptr ? static_cast<float> (sumRight) : sums.left;
    return sums;
}

#if THUDMOR_FAST_MATH_SSE2
BassEngine::OutputSums BassEngine::finishStereo (float* left, float* right, int numSamples, bool limiting) noexcept
{
    // The loop above with the two channels in the lanes of one register from the limiter on:
    // each lane takes the scalar operations in their order, so the bits are the same.
    float* const mainLeft = mainLeftBuffer.data();
    float* const mainRight = mainRightBuffer.data();
    ThudmorDsp::BiquadPair highPass (keyTrackHighpass[0], keyTrackHighpass[1]);
    auto lanes = outputConditioner.loadLanes();
    __m128d sums = _mm_setzero_pd();
    size_t nextChange = 0;
    constexpr int run = 64;
    float targets[run];
    for (int start = 0; start < numSamples; start += run)
    {
        const int end = std::min (numSamples, start + run);
        if (limiting)
            ThudmorDsp::OutputLimiter::computeTargets (mainLeft + start, mainRight + start, targets, end - start);
        for (int i = start; i < end; ++i)
        {
            if (nextChange < keyTrackChanges.size() && keyTrackChanges[nextChange].sampleOffset <= i)
            {
                highPass.storeState (keyTrackHighpass[0], keyTrackHighpass[1]);
                while (nextChange < keyTrackChanges.size() && keyTrackChanges[nextChange].sampleOffset <= i)
                    applyKeyTrackChange (keyTrackChanges[nextChange++]);
                highPass = ThudmorDsp::BiquadPair (keyTrackHighpass[0], keyTrackHighpass[1]);
            }

            const auto n = static_cast<size_t> (i);
            float l = mainLeft[n];
            float r = mainRight[n];
            if (limiting)
                outputLimiter.processSample (l, r, targets[i - start]);
            const __m128 filtered = highPass.process (_mm_set_ps (0.0f, 0.0f, r, l));
            const __m128 out = ThudmorDsp::OutputConditioner::processLanes (lanes, filtered);
            left[i] = _mm_cvtss_f32 (out);
            right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
            const __m128d wide = _mm_cvtps_pd (out);
            sums = _mm_add_pd (sums, _mm_mul_pd (wide, wide));
        }
    }
    highPass.storeState (keyTrackHighpass[0], keyTrackHighpass[1]);
    outputConditioner.storeLanes (lanes);

    while (nextChange < keyTrackChanges.size())
        applyKeyTrackChange (keyTrackChanges[nextChange++]);

    OutputSums result;
    result.left = static_cast<float> (_mm_cvtsd_f64 (sums));
    result.right = static_cast<float> (_mm_cvtsd_f64 (_mm_unpackhi_pd (sums, sums)));
    return result;
}
#endif
