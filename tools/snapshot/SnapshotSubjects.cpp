#include "SnapshotSubjects.h"

#include "WidgetStages.h"

namespace ThudmorSnapshot
{
const std::vector<Subject>& getSubjects()
{
    static const std::vector<Subject> subjects {
        { "knobs", "knobs of every size, with and without their value", createKnobStage },
        { "tooltip", "a short and a wrapped tooltip", createTooltipStage },
        { "waveform-selector", "the oscillator's waveform icons", createWaveformSelectorStage },
        { "type-selectors", "the filter, delay and reverb type selectors", createTypeSelectorStage },
        { "envelopes", "the filter and amp envelope editors", createEnvelopeStage },
    };

    return subjects;
}

const Subject* findSubject (const juce::String& name)
{
    for (const auto& subject : getSubjects())
        if (subject.name == name)
            return &subject;

    return nullptr;
}
} // namespace ThudmorSnapshot
