#include "PluginProcessor.h"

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
    outputAnalysis.processBlock (outputs.left,
                                 outputs.right,
                                 scopeTapLeft.data(),
                                 scopeTapRight.data(),
                                 numSamples,
                                 sums.left,
                                 sums.right);
}
