#pragma once

#include <juce_core/juce_core.h>

// Where presets and the documentation live on each platform.
namespace PresetLocations
{
// The user preset folder; it may not exist yet.
juce::File getUserPresetRoot();

// The first documentation folder that exists, or an empty File when there is none.
juce::File findDocumentationFolder();
} // namespace PresetLocations
