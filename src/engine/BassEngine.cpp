#include "BassEngine.h"

#include "DspCommon.h"

#include <algorithm>

BassEngine::BassEngine() = default;

void BassEngine::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = ThudmorDsp::sanitiseSampleRate (newSampleRate);
    lookAheadSamples = std::max (1, ThudmorDsp::roundToInt (0.0015 * sampleRate));
    scratchCapacity = std::max (4 * std::max (maximumBlockSize, 1), 8192);
}

BassEngine::OutputSums BassEngine::processBlock (float* outLeft,
                                                 float* outRight,
                                                 float* dryLeft,
                                                 float* dryRight,
                                                 int numSamples,
                                                 int numChannels,
                                                 const BassEngineParameters&,
                                                 const BassEngineMidiEvent*,
                                                 int,
                                                 double) noexcept
{
    if (numSamples < 1)
        return {};

    const auto clear = [numSamples] (float* p)
    {
        if (p != nullptr)
            std::fill (p, p + numSamples, 0.0f);
    };
    clear (numChannels > 0 ? outLeft : nullptr);
    clear (numChannels > 1 ? outRight : nullptr);
    clear (dryLeft);
    clear (dryRight);
    return {};
}
