#pragma once

#include <juce_core/juce_core.h>

struct AnalyseOptions
{
    juce::Array<juce::File> files;
    int blockSize = 512;
    bool json = false;
    juce::File plotFile; // none: no picture
    bool showHelp = false;
};

juce::String getAnalyseUsage();

// Fills options from the command line (without the program name). On failure returns false and
// sets error to one line for the user.
bool parseAnalyseArguments (const juce::StringArray& arguments, AnalyseOptions& options, juce::String& error);

// Where the picture of file number index (0-based) of count goes: the --plot name itself for a
// single file, otherwise that name with "-1", "-2", ... before its extension.
juce::File plotFileFor (const juce::File& plotFile, int index, int count);
