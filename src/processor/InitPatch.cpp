/*
 * Holds a table of parameter IDs with values in each parameter's own units and applies it over the
 * defaults. Setting the defaults first means that parameters absent from the table also end at a
 * known value, whatever the sound was before.
 */
#include "InitPatch.h"

namespace ThudmorInitPatch
{
// The size is part of the type: a 43rd row does not compile, while a missing row leaves an entry
// with a null ID at the end. The table is built on the first call and lives until the program
// ends, so callers may keep the reference.
const std::array<Entry, 42>& getEntries() noexcept
{
    static const std::array<Entry, 42> entries{ {
        { "env_attack", 0.0048105936f },
        { "env_decay", 0.45273516f },
        { "env_release", 0.7823028f },
        { "env_sustain", 0.41125f },
        { "filter_attack", 0.004999997f },
        { "filter_cutoff", 850.0541f },
        { "filter_decay", 0.20927724f },
        { "filter_env_amount", 0.4273838f },
        { "filter_release", 0.48109215f },
        { "filter_reso", 0.27071485f },
        { "filter_sustain", 0.0f },
        { "master_volume", 0.7762656f },
        { "osc_level", 0.30709377f },
        { "osc_waveform", 2.0f },
        { "saturation_amount", 0.44335938f },
        { "noise_color", 0.0f },
        { "noise_decay", 1.8412732f },
        { "noise_level", 0.0f },
        { "danger_width", 0.48928124f },
        { "width", 0.0f },
        { "sub_volume", 0.2909375f },
        { "glide", 0.0f },
        { "punch", 0.0f },
        { "saturation_snarl", 0.0f },
        { "playground_drift", 19.006252f },
        { "playground_knarz", 0.0f },
        { "playground_shudder", 40.631252f },
        { "delay_type", 0.0f },
        { "delay_tempo", 1.0f },
        { "delay_feedback", 35.0f },
        { "delay_amount", 0.0f },
        { "reverb_type", 0.0f },
        { "reverb_space", 0.0f },
        { "reverb_damp", 0.0f },
        { "reverb_amount", 0.0f },
        { "playground_fog", 0.0f },
        { "playground_mouth", 0.0f },
        { "playground_phantom", 0.0f },
        { "playground_smear", 0.0f },
        { "playground_speak", 0.0f },
        { "playground_wob", 0.0f },
        { "playground_wob_frq", 1.0f },
    } };
    return entries;
}

void apply (juce::AudioProcessorValueTreeState& tree)
{
    for (auto* parameter : tree.processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    // Table values such as 850.0541 for filter_cutoff are unscaled, while the setter expects 0 to
    // 1, hence the conversion. The defaults above already come normalised.
    for (const auto& entry : getEntries())
        if (auto* parameter = tree.getParameter (entry.parameterId))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (entry.value));
}
} // namespace ThudmorInitPatch
