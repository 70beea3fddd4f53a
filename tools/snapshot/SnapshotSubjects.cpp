/*
 * Holds the table of drawable subjects, which the argument parser, the usage text and main all
 * read. Each entry ties a command-line name and description to one factory.
 */
#include "SnapshotSubjects.h"

#include "DisplayStages.h"
#include "EditorStage.h"
#include "TopBarStages.h"
#include "WidgetStages.h"

namespace ThudmorSnapshot
{
const std::vector<Subject>& getSubjects()
{
    // Built once, on the first call, and constant from then on, so pointers from findSubject stay
    // valid while the program runs. An entry fills one of two factories: the fourth field is
    // create, and entries with nullptr there give createAtScale in the fifth. main calls
    // createAtScale when it is set, and create otherwise.
    static const std::vector<Subject> subjects{
        { "knobs", "knobs of every size, with and without their value", createKnobStage },
        { "tooltip", "a short and a wrapped tooltip", createTooltipStage },
        { "waveform-selector", "the oscillator's waveform icons", createWaveformSelectorStage },
        { "type-selectors", "the filter, delay and reverb type selectors", createTypeSelectorStage },
        { "envelopes", "the filter and amp envelope editors", createEnvelopeStage },
        { "vu", "the output level meter, after the demo bass line", createVuMeterStage },
        { "club-meter", "the club translation meter, after the demo bass line", createClubMeterStage },
        { "scope", "the output scope over a playing note of the demo bass line", createScopeStage },
        { "editor", "the whole editor window, club meter open", nullptr, createExpandedEditor },
        { "editor-collapsed", "the whole editor window, club meter closed", nullptr, createCollapsedEditor },
        { "editor-playing", "the whole editor after the demo bass line, the meters reading", nullptr, createPlayingEditor },
        { "editor-scope", "the whole editor with the scope open over a playing note", nullptr, createEditorWithScope },
        { "topbar", "the top bar with the current preset's name", createTopBarStage },
        { "metadata-dialog", "the editor with the preset information dialog open", nullptr, createMetadataDialogStage },
        { "delete-dialog", "the editor asking before it deletes the current preset (needs --preset)", nullptr, createDeleteDialogStage },
        { "preset-menu", "the preset menu's items, a folder highlighted", createPresetMenuStage },
    };

    return subjects;
}

const Subject* findSubject (const juce::String& name)
{
    // Exact, case-sensitive match; the first entry wins, so names have to be unique. An unknown
    // name gives nullptr.
    for (const auto& subject : getSubjects())
        if (subject.name == name)
            return &subject;

    return nullptr;
}
} // namespace ThudmorSnapshot
