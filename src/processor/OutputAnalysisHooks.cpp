#include "PluginProcessor.h"

// Measurements of the rendered output for the displays.

void ThudmorAudioProcessor::resetOutputAnalysis()
{
}

void ThudmorAudioProcessor::onEngineParametersCollected (const BassEngineParameters&)
{
}

void ThudmorAudioProcessor::analyseOutput (int, int, BassEngine::OutputSums) noexcept
{
}
