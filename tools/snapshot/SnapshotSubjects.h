#pragma once

// What thudmor-snapshot can draw: named factories, each building one component (already sized,
// in base units) on a live processor. New subjects are one entry in SnapshotSubjects.cpp.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class ThudmorAudioProcessor;

namespace ThudmorSnapshot
{
struct Subject
{
    juce::String name;
    juce::String description;
    // The component is destroyed before the processor.
    std::function<std::unique_ptr<juce::Component> (ThudmorAudioProcessor&)> create;
    // Instead of create, for subjects that lay themselves out for the scale (the editor, sized
    // as its window would be). They take what part of the scale they can and leave the rest in
    // pictureScale, the scale the picture is then taken at.
    std::function<std::unique_ptr<juce::Component> (ThudmorAudioProcessor&, float scale, float& pictureScale)> createAtScale = {};
};

// In the order the usage text lists them.
const std::vector<Subject>& getSubjects();
const Subject* findSubject (const juce::String& name);
} // namespace ThudmorSnapshot
