#pragma once

#include <juce_core/juce_core.h>

struct SnapshotOptions
{
    juce::String subject;  // a name from the subject table
    float scale = 1.0f;    // pixels per base unit
    juce::File outputFile; // none: <subject>.png (or <subject>@<scale>x.png) in the current folder
    juce::File presetFile; // a .thudmor preset to load first
    juce::File stateFile;  // a host state blob to restore first (before the preset)
    bool listSubjects = false;
    bool showHelp = false;
};

juce::String getSnapshotUsage();

// Fills options from the command line (without the program name). On failure returns false
// and sets error to one line for the user.
bool parseSnapshotArguments (const juce::StringArray& arguments, SnapshotOptions& options, juce::String& error);

// The output file a run writes when --out is not given.
juce::File getDefaultSnapshotFile (const SnapshotOptions& options);
