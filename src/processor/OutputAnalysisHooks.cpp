#include "PluginProcessor.h"

#include <algorithm>

// Measurements of the rendered output for the displays.

void ThudmorAudioProcessor::resetOutputAnalysis()
{
    outputAnalysis.prepare (sampleRate);
}

void ThudmorAudioProcessor::onEngineParametersCollected (const BassEngineParameters& engineParameters)
{
    outputAnalysis.checkParameterChange (engineParameters);
}

void ThudmorAudioProcessor::analyseOutput (const EngineOutputs& outputs, int numSamples, BassEngine::OutputSums sums) noexcept
{
    // A mono bus has no right pointer; the analysis then reads the left channel for both sides.
    // A block longer than the taps was silent and left them unfilled.
    const bool tapsFit = scopeTapLeft.size() >= static_cast<size_t> (std::max (numSamples, 0));
    outputAnalysis.processBlock (outputs.left,
                                 outputs.right,
                                 tapsFit ? scopeTapLeft.data() : nullptr,
                                 tapsFit ? scopeTapRight.data() : nullptr,
                                 numSamples,
                                 sums.left,
                                 sums.right);
}
