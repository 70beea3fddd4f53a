#pragma once

#include "ClubFileAnalysis.h"

#include <juce_graphics/juce_graphics.h>

namespace ThudmorAnalyse
{
// The scores through the file: the overall value and the five rows in strips of 0..100 % over
// time, each on the meter's verdict bands; stretches without a reading are veiled.
juce::Image drawScorePlot (const FileReading& reading, const juce::String& title);

bool writeScorePlot (const FileReading& reading, const juce::String& title, const juce::File& target, juce::String& error);

// m:ss.ss, the way times are printed everywhere in this program.
juce::String formatTime (double seconds);
} // namespace ThudmorAnalyse
