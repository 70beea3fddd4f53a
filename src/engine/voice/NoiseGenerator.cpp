#include "voice/NoiseGenerator.h"

#include <algorithm>
#include <cmath>

namespace ThudmorDsp
{
void NoiseGenerator::prepare (double newSampleRate, uint32_t seed) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    state = 0.0f;
    random.setSeed (seed);
    setCutoff (preparedCutoff);
}

void NoiseGenerator::setCoefficient (float a) noexcept
{
    // A pole at 1 would divide by zero; only a non-positive cutoff can get there.
    coefficient = std::clamp (a, 0.0f, 0.99999f);
    gain = std::sqrt ((1.0f + coefficient) / (1.0f - coefficient));
}
} // namespace ThudmorDsp
