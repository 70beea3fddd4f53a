/*
 * Checks that the parameters a host sees, the sound a fresh instance starts on and the record
 * handed to the sound engine agree with tables written out by hand. One table fixes host order,
 * ranges, defaults and choice texts; another gives, for each position in the engine record, the
 * parameter it carries. Helpers set and read parameters in their own units and flatten the record
 * into floats, so tests can walk it by index. A new processor starts on the init patch, so tests
 * that need the defaults set them first. The patch is also compared with a bench copy and with a
 * Python source read as text.
 */
#include "Patches.h"
#include "processor/InitPatch.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <vector>

namespace
{
// One row of the layout in the parameter's own units. An interval of 0 means continuous and 1
// means whole steps; a skew below 1 stretches the low end. Empty `choices` stands for a float
// parameter, otherwise `end` is the number of texts minus one, as in osc_waveform with four texts
// and an end of 3.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    std::vector<const char*> choices;
};

// The row order is the order the host sees, so a new parameter needs its row at the same index as
// in the layout. The engine record has its own order: there delay_tempo comes before
// delay_feedback, here after it.
const std::vector<ExpectedParameter> expectedParameters = {
    { "osc_waveform", "Osc Waveform", 0, 3, 1, 1, 0, { "Sine", "Triangle", "Saw", "Square" } },
    { "osc_skew", "Osc Skew", -1, 1, 0, 1, 0, {} },
    { "osc_fold", "Osc Fold", 0, 1, 0, 1, 0, {} },
    { "osc_level", "Drive", 0, 1, 0, 1, 0.8f, {} },
    { "filter_cutoff", "Filter Cutoff", 20, 20000, 0, 0.25f, 800, {} },
    { "filter_reso", "Filter Reso", 0, 1, 0, 1, 0.1f, {} },
    { "filter_env_amount", "Filter Env Amount", 0, 1, 0, 1, 0.5f, {} },
    { "filter_type", "Filter Type", 0, 1, 1, 1, 0, { "WARM", "EDGE" } },
    { "env_attack", "Env Attack", 0.001f, 2, 0, 1, 0.005f, {} },
    { "env_decay", "Env Decay", 0.001f, 2, 0, 1, 0.3f, {} },
    { "env_decay_slope", "Amp Decay Slope", -1, 1, 0, 1, 0, {} },
    { "env_sustain", "Env Sustain", 0, 1, 0, 1, 0.7f, {} },
    { "env_release", "Env Release", 0.001f, 4, 0, 1, 0.2f, {} },
    { "filter_attack", "Filter Attack", 0.001f, 2, 0, 1, 0.005f, {} },
    { "filter_decay", "Filter Decay", 0.005f, 2, 0, 1, 0.2f, {} },
    { "filter_decay_slope", "Filter Decay Slope", -1, 1, 0, 1, 0, {} },
    { "filter_sustain", "Filter Sustain", 0, 1, 0, 1, 0, {} },
    { "filter_release", "Filter Release", 0.001f, 4, 0, 1, 0.1f, {} },
    { "saturation_amount", "Saturation", 0, 1, 0, 1, 0.2f, {} },
    { "master_volume", "Master Volume", 0, 1, 0, 1, 0.8f, {} },
    { "noise_level", "Noise Level", 0, 1, 0, 0.5f, 0, {} },
    { "noise_color", "Noise Color", 0, 1, 0, 1, 0.5f, {} },
    { "noise_decay", "Noise Decay", 0.005f, 2, 0, 0.25f, 0.2f, {} },
    { "sub_volume", "Sub Volume", 0, 1, 0, 1, 0, {} },
    { "sub_body", "Sub Body", 0, 1, 0, 1, 0, {} },
    { "sub_octave", "Sub Octave", -2, 1, 1, 1, -1, {} },
    { "danger_width", "Danger Width", 0, 1, 0, 1, 0, {} },
    { "width", "Width", 0, 1, 0, 1, 0, {} },
    { "glide", "Glide", 0, 0.5f, 0, 1, 0, {} },
    { "saturation_snarl", "Snarl", 0, 1, 0, 1, 0, {} },
    { "punch", "Punch", 0, 1, 0, 1, 0, {} },
    { "playground_knarz", "Knarz", 0, 100, 0, 1, 0, {} },
    { "playground_shudder", "Shudder", 0, 100, 0, 1, 0, {} },
    { "playground_drift", "Drift", 0, 100, 0, 1, 0, {} },
    { "playground_phantom", "Phantom", 0, 100, 0, 1, 0, {} },
    { "playground_fog", "Fog", 0, 100, 0, 1, 0, {} },
    { "playground_smear", "Smear", 0, 100, 0, 1, 0, {} },
    { "playground_wob", "Wob", 0, 100, 0, 1, 0, {} },
    { "playground_wob_frq", "Wob Frq", 0, 5, 1, 1, 1, { "1/4", "1/8", "1/16", "1/32", "1/8T", "1/16T" } },
    { "playground_wob_frq_mode", "Wob Frq Mode", 0, 1, 1, 1, 0, { "Sync", "Ms" } },
    { "playground_wob_frq_ms", "Wob Frq Ms", 10, 200, 0, 1, 100, {} },
    { "playground_wob_cutoff", "Wob Cutoff", 250, 8000, 0, 0.35f, 5200, {} },
    { "playground_speak", "Speak", 0, 100, 0, 1, 0, {} },
    { "playground_mouth", "Mouth", 0, 4, 1, 1, 0, { "A-E", "A-O", "O-U", "E-I", "A-I" } },
    { "delay_type", "Delay Type", 0, 2, 1, 1, 0, { "DUB", "SLAP", "DIFF" } },
    { "delay_feedback", "Delay Feedback", 0, 100, 0, 1, 35, {} },
    { "delay_tempo", "Delay Time", 0, 100, 0, 1, 1, {} },
    { "delay_amount", "Delay", 0, 100, 0, 1, 0, {} },
    { "reverb_type", "Reverb Type", 0, 2, 1, 1, 0, { "PLATE", "ROOM", "HALL" } },
    { "reverb_space", "Reverb Space", 0, 100, 0, 1, 0, {} },
    { "reverb_damp", "Reverb Damp", 0, 100, 0, 1, 0, {} },
    { "reverb_amount", "Reverb", 0, 100, 0, 1, 0, {} },
    { "filter_wet", "Filter Wet", 0, 1, 0, 1, 1, {} },
    { "filter_character", "Filter Character", 0, 1, 1, 1, 0, { "WARM", "EDGE" } },
};

// The engine record's fields in declaration order, by the parameter each one carries.
const char* const engineFieldSources[] = {
    "osc_waveform", "osc_level", "osc_skew", "osc_fold", "filter_cutoff", "filter_reso", "filter_env_amount", "filter_wet", "filter_type", "env_attack", "env_decay", "env_decay_slope", "env_sustain", "env_release", "filter_attack", "filter_decay", "filter_decay_slope", "filter_sustain", "filter_release", "saturation_amount", "master_volume", "noise_level", "noise_color", "noise_decay", "sub_volume", "sub_body", "sub_octave", "danger_width", "width", "glide", "saturation_snarl", "punch", "playground_knarz", "playground_shudder", "playground_drift", "playground_phantom", "playground_fog", "playground_smear", "playground_wob", "playground_wob_frq", "playground_wob_frq_mode", "playground_wob_frq_ms", "playground_wob_cutoff", "playground_speak", "playground_mouth", "delay_type", "delay_tempo", "delay_feedback", "delay_amount", "reverb_space", "reverb_damp", "reverb_amount", "reverb_type"
};

using RecordValues = std::array<float, 53>;

RecordValues toValues (const BassEngineParameters& record)
{
    // 53 floats of 4 bytes make 212, so a field added or removed stops the build until
    // RecordValues and engineFieldSources are brought in line. Two swapped fields keep the size;
    // EachFieldCarriesItsOwnPlainValue is the test that notices those.
    static_assert (sizeof (RecordValues) == sizeof (BassEngineParameters), "the record is 53 floats");
    RecordValues values;
    std::memcpy (values.data(), &record, sizeof (record));
    return values;
}

// Throws instead of returning null, so a mistyped id fails the test with that id in the message.
// The reference belongs to the processor and is valid only as long as it lives.
juce::RangedAudioParameter& parameterOf (ThudmorAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *parameter;
}

// Takes the value in the parameter's own unit and converts it to the 0 to 1 position the setter
// expects: sub_octave at 1 becomes (1 + 2) / 3 = 1.
void setPlain (ThudmorAudioProcessor& processor, const char* id, float plainValue)
{
    auto& parameter = parameterOf (processor, id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
}

// Reads the plain value, not the 0 to 1 position. The id has to be one from the layout, because
// the returned pointer is dereferenced directly.
float plainOf (ThudmorAudioProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue (id)->load();
}

// Needed because a new processor holds the init patch: filter_cutoff would read about 850 instead
// of its default 800. getDefaultValue is already a 0 to 1 position, so it needs no conversion.
void setAllToDefaults (ThudmorAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

// Relative tolerance for values that pass through a skewed normalised range.
::testing::AssertionResult nearlyEqual (float actual, float expected)
{
    // Relative above 1 and a flat 0.00001 below it: an expected 20000 may be off by 0.2, while an
    // expected 0.3 or 0 still gets 0.00001. A NaN fails, since the comparison is false for it.
    const float tolerance = 1.0e-5f * std::max (1.0f, std::abs (expected));
    if (std::abs (actual - expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " differs from " << expected;
}
} // namespace

TEST (ParameterLayout, HostSeesTheTableInOrder)
{
    ThudmorAudioProcessor processor;
    setAllToDefaults (processor);
    const auto& hostParameters = processor.getParameters();

    ASSERT_EQ (hostParameters.size(), static_cast<int> (expectedParameters.size()));

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (hostParameters[static_cast<int> (i)]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_TRUE (parameter->getLabel().isEmpty());
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.start);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.interval, expected.interval);
        EXPECT_FLOAT_EQ (range.skew, expected.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // The parameter keeps its default as a 0 to 1 position, so it is turned back into the
        // plain unit before it is compared with the table.
        EXPECT_TRUE (nearlyEqual (range.convertFrom0to1 (parameter->getDefaultValue()), expected.defaultValue));
        EXPECT_TRUE (nearlyEqual (plainOf (processor, expected.id), expected.defaultValue));

        // The kind is checked both ways. sub_octave moves in whole steps but has no texts, so it
        // has to be a float parameter and must not turn into a choice.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
        if (expected.choices.empty())
        {
            EXPECT_EQ (choice, nullptr);
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
        }
        else
        {
            ASSERT_NE (choice, nullptr);
            juce::StringArray expectedChoices;
            for (const auto* text : expected.choices)
                expectedChoices.add (text);
            EXPECT_EQ (choice->choices, expectedChoices);
        }
    }
}

TEST (ParameterLayout, SkewedRangesGiveTheLowEndMoreTravel)
{
    ThudmorAudioProcessor processor;
    // The expected values follow start + (end - start) * position^(1 / skew). A skew of 0.25 gives
    // an exponent of 4, so noise_decay at half travel is 0.005 + 1.995 * 0.0625 = 0.1296875. The
    // two ends don't depend on the skew.
    const struct
    {
        const char* id;
        float normalised, expectedPlain;
    } cases[] = {
        { "filter_cutoff", 0.5f, 20.0f + 19980.0f * std::pow (0.5f, 4.0f) },
        { "filter_cutoff", 0.0f, 20.0f },
        { "filter_cutoff", 1.0f, 20000.0f },
        { "playground_wob_cutoff", 0.5f, 250.0f + 7750.0f * std::pow (0.5f, 1.0f / 0.35f) },
        { "noise_decay", 0.5f, 0.005f + 1.995f * std::pow (0.5f, 4.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.normalised));
        EXPECT_TRUE (nearlyEqual (parameterOf (processor, c.id).convertFrom0to1 (c.normalised), c.expectedPlain));
    }
    // A number worked out by hand, 20 + 19980 * 0.0625, so this check doesn't lean on the formula
    // used in the table above.
    EXPECT_NEAR (parameterOf (processor, "filter_cutoff").convertFrom0to1 (0.5f), 1268.75f, 0.01f);
}

TEST (ParameterLayout, SubOctaveSnapsToWholeOctaves)
{
    ThudmorAudioProcessor processor;
    auto& subOctave = parameterOf (processor, "sub_octave");

    // The position maps to -2 + 3 * position and is then rounded to a whole octave. 0.1 gives -1.7
    // and snaps to -2, 0.2 gives -1.4 and snaps to -1; the steps change at 1/6, 1/2 and 5/6, and
    // the cases sit on either side of those points.
    const struct
    {
        float normalised, expectedOctave;
    } cases[] = { { 0.0f, -2.0f }, { 0.1f, -2.0f }, { 0.2f, -1.0f }, { 0.45f, -1.0f }, { 0.6f, 0.0f }, { 0.75f, 0.0f }, { 0.9f, 1.0f }, { 1.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("normalised " + juce::String (c.normalised));
        subOctave.setValueNotifyingHost (c.normalised);
        EXPECT_EQ (plainOf (processor, "sub_octave"), c.expectedOctave);
        EXPECT_EQ (subOctave.getCurrentValueAsText(), juce::String (static_cast<int> (c.expectedOctave)));
    }
}

TEST (InitPatch, FreshInstanceStartsOnIt)
{
    // The first 42 rows mirror the patch entries in their order, because the loop below compares
    // them by index. Rows for parameters outside the patch must therefore stay at the end.
    const struct
    {
        const char* id;
        float value;
    } expected[] = {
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
        { "filter_sustain", 0 },
        { "master_volume", 0.7762656f },
        { "osc_level", 0.30709377f },
        { "osc_waveform", 2 },
        { "saturation_amount", 0.44335938f },
        { "noise_color", 0 },
        { "noise_decay", 1.8412732f },
        { "noise_level", 0 },
        { "danger_width", 0.48928124f },
        { "width", 0 },
        { "sub_volume", 0.2909375f },
        { "glide", 0 },
        { "punch", 0 },
        { "saturation_snarl", 0 },
        { "playground_drift", 19.006252f },
        { "playground_knarz", 0 },
        { "playground_shudder", 40.631252f },
        { "delay_type", 0 },
        { "delay_tempo", 1 },
        { "delay_feedback", 35 },
        { "delay_amount", 0 },
        { "reverb_type", 0 },
        { "reverb_space", 0 },
        { "reverb_damp", 0 },
        { "reverb_amount", 0 },
        { "playground_fog", 0 },
        { "playground_mouth", 0 },
        { "playground_phantom", 0 },
        { "playground_smear", 0 },
        { "playground_speak", 0 },
        { "playground_wob", 0 },
        { "playground_wob_frq", 1 },
        // Not in the patch: these keep their defaults.
        { "sub_octave", -1 },
        { "filter_character", 0 },
        { "filter_wet", 1 },
        { "osc_skew", 0 },
        { "playground_wob_cutoff", 5200 },
        { "playground_wob_frq_ms", 100 },
    };

    const auto& entries = ThudmorInitPatch::getEntries();
    // The exact count also keeps the index loop inside `expected`, which has 48 rows, and an entry
    // added to the patch fails here first.
    ASSERT_EQ (entries.size(), 42u);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_STREQ (entries[i].parameterId, expected[i].id) << "order of entry " << i;
        // Compared exactly, as the entry is a stored float. Values read from the processor have
        // been through a range and get nearlyEqual instead.
        EXPECT_EQ (entries[i].value, expected[i].value) << expected[i].id;
    }

    ThudmorAudioProcessor fresh;
    for (const auto& e : expected)
        EXPECT_TRUE (nearlyEqual (plainOf (fresh, e.id), e.value)) << e.id;

    EXPECT_EQ (parameterOf (fresh, "osc_waveform").getCurrentValueAsText(), "Saw");
    EXPECT_EQ (parameterOf (fresh, "playground_wob_frq").getCurrentValueAsText(), "1/8");
    EXPECT_EQ (parameterOf (fresh, "filter_character").getCurrentValueAsText(), "WARM");
}

// The engine benchmarks (engine-only, so without the processor) and the factory bank's generator
// (Python) keep their own copies of the init patch; they must be this one.
TEST (InitPatch, BenchCopyIsTheSamePatch)
{
    std::map<std::string, float> patch;
    for (const auto& entry : ThudmorInitPatch::getEntries())
        patch[entry.parameterId] = entry.value;

    const auto bench = toValues (ThudmorPatches::initPatch());
    // Goes by record position and looks the id up in the patch. 42 of the 53 fields are found
    // there; the other 11, such as osc_skew and sub_octave, must hold the default from the layout
    // table. Both comparisons are exact, since no value here passes through a range.
    for (size_t field = 0; field < bench.size(); ++field)
    {
        const std::string id = engineFieldSources[field];
        SCOPED_TRACE (id);
        if (const auto found = patch.find (id); found != patch.end())
        {
            EXPECT_EQ (bench[field], found->second);
        }
        else
        {
            const auto parameter = std::find_if (expectedParameters.begin(), expectedParameters.end(), [&id] (const auto& p)
                                                 { return id == p.id; });
            ASSERT_NE (parameter, expectedParameters.end());
            EXPECT_EQ (bench[field], parameter->defaultValue) << "a parameter outside the patch stays at its default";
        }
    }
}

TEST (InitPatch, FactoryGeneratorCopiesThePatchAndTheLayout)
{
    const auto source = juce::File (THUDMOR_FACTORY_PARAMS).loadFileAsString().toStdString();
    ASSERT_FALSE (source.empty()) << THUDMOR_FACTORY_PARAMS;

    // Returns the text from `opening` up to, but not including, the first `closing` after it, or
    // an empty string if either is missing. The block must not contain the closing text itself: a
    // brace inside INIT_PATCH would end it early.
    const auto blockAfter = [&source] (const std::string& opening, const std::string& closing)
    {
        const auto start = source.find (opening);
        const auto end = source.find (closing, start);
        return start == std::string::npos || end == std::string::npos ? std::string() : source.substr (start, end - start);
    };
    const auto number = [] (const std::string& text)
    { return std::strtof (text.c_str(), nullptr); };

    // INIT_PATCH = { "id": value, ... }
    std::map<std::string, float> generatorPatch;
    const auto patchBlock = blockAfter ("INIT_PATCH = {", "}");
    // Captures the id and a number in plain decimal notation, so "osc_waveform": 2 yields
    // osc_waveform and 2. An exponent is not part of the pattern: 1e-3 would be read as 1.
    const std::regex patchEntry ("\"(\\w+)\":\\s*(-?[0-9.]+)");
    // The iterator keeps pointing into the string and the regex, so both have to be named objects
    // that outlive the loop.
    for (std::sregex_iterator it (patchBlock.begin(), patchBlock.end(), patchEntry), end; it != end; ++it)
        generatorPatch[(*it)[1]] = number ((*it)[2]);

    ASSERT_EQ (generatorPatch.size(), ThudmorInitPatch::getEntries().size());
    for (const auto& entry : ThudmorInitPatch::getEntries())
    {
        SCOPED_TRACE (entry.parameterId);
        // Checked before the lookup because operator[] would insert a missing id with 0, and
        // several entries of the patch really are 0.
        ASSERT_EQ (generatorPatch.count (entry.parameterId), 1u);
        EXPECT_EQ (generatorPatch[entry.parameterId], entry.value);
    }

    // PARAMETERS = [ ("id", minimum, maximum, default, is_choice), ... ] in layout order.
    ThudmorAudioProcessor processor;
    const auto& layout = processor.getParameters();
    const auto parametersBlock = blockAfter ("PARAMETERS = [", "]\n");
    // The spacing is fixed: one space after each comma inside the tuple. A tuple written
    // differently is skipped, so the next one is compared with the wrong parameter or the count
    // after the loop comes out short.
    const std::regex parameterEntry ("\\(\"(\\w+)\", (-?[0-9.]+), (-?[0-9.]+), (-?[0-9.]+), (True|False)\\)");
    int index = 0;
    for (std::sregex_iterator it (parametersBlock.begin(), parametersBlock.end(), parameterEntry), end; it != end; ++it, ++index)
    {
        ASSERT_LT (index, layout.size());
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (layout[index]);
        ASSERT_NE (parameter, nullptr);
        SCOPED_TRACE (parameter->getParameterID());
        EXPECT_EQ (juce::String ((*it)[1].str()), parameter->getParameterID());
        EXPECT_EQ (number ((*it)[2]), parameter->getNormalisableRange().start);
        EXPECT_EQ (number ((*it)[3]), parameter->getNormalisableRange().end);
        EXPECT_TRUE (nearlyEqual (parameter->convertFrom0to1 (parameter->getDefaultValue()), number ((*it)[4])));

        // The generator's "choice" is any parameter in whole steps (sub_octave among them).
        EXPECT_EQ ((*it)[5] == "True", parameter->getNormalisableRange().interval == 1.0f);

        // CHOICES = { "id": ["text", ...], ... }, the texts of every choice parameter.
        const auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
        // A stepped parameter without texts, sub_octave, has no entry to look up in CHOICES and
        // stops here.
        if (choice == nullptr)
            continue;
        // Built for each id, with the quotes included so that only the whole id matches. The list
        // is captured up to the first closing bracket, so no choice text may contain one.
        const std::regex choicesEntry ("\"" + (*it)[1].str() + "\": \\[([^\\]]*)\\]");
        const auto choicesBlock = blockAfter ("CHOICES = {", "}");
        std::smatch texts;
        ASSERT_TRUE (std::regex_search (choicesBlock, texts, choicesEntry));
        juce::StringArray generatorTexts;
        const std::regex text ("\"([^\"]*)\"");
        const auto list = texts[1].str();
        for (std::sregex_iterator t (list.begin(), list.end(), text), tEnd; t != tEnd; ++t)
            generatorTexts.add ((*t)[1].str());
        EXPECT_EQ (generatorTexts, choice->choices);
    }
    // Catches a generator table that is too short, including one where nothing matched and the
    // loop never ran.
    EXPECT_EQ (index, layout.size());
}

TEST (InitPatch, ResetsParametersOutsideThePatchToDefaults)
{
    ThudmorAudioProcessor processor;
    // The values are chosen away from where they must end. The first three parameters are not in
    // the patch and must fall back to -1, 0 and 0; osc_waveform is in it and must go from 3 to the
    // patch's 2.
    setPlain (processor, "sub_octave", 1.0f);
    setPlain (processor, "osc_fold", 0.7f);
    setPlain (processor, "filter_character", 1.0f);
    setPlain (processor, "osc_waveform", 3.0f);

    ThudmorInitPatch::apply (processor.getValueTreeState());

    EXPECT_EQ (plainOf (processor, "sub_octave"), -1.0f);
    EXPECT_EQ (plainOf (processor, "osc_fold"), 0.0f);
    EXPECT_EQ (plainOf (processor, "filter_character"), 0.0f);
    EXPECT_EQ (plainOf (processor, "osc_waveform"), 2.0f);
}

TEST (EngineParameters, DefaultsGiveTheInitialRecordExceptThreeFields)
{
    ThudmorAudioProcessor processor;
    setAllToDefaults (processor);

    BassEngineParameters expected;
    // These are the parameter defaults from the layout table. The other fields are compared with
    // what a newly built record holds on its own.
    expected.filterEnvAmount = 0.5f;
    expected.delayTempo = 1.0f;
    expected.delayFeedback = 35.0f;

    const auto actual = toValues (processor.collectEngineParameters());
    const auto wanted = toValues (expected);
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_TRUE (nearlyEqual (actual[i], wanted[i])) << "field " << i << " from " << engineFieldSources[i];
}

TEST (EngineParameters, EachFieldCarriesItsOwnPlainValue)
{
    ThudmorAudioProcessor processor;

    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (0.0f);
    const auto atMinimum = toValues (processor.collectEngineParameters());

    // With everything at minimum, one parameter at a time goes to its maximum and the whole record
    // is read again. Just its own field may move, which exposes swapped fields, two fields fed by
    // one parameter and values passed on as a 0 to 1 position: playground_wob_frq has six choices
    // and must arrive as 5.
    for (size_t field = 0; field < atMinimum.size(); ++field)
    {
        const auto* id = engineFieldSources[field];
        SCOPED_TRACE (id);
        auto& parameter = parameterOf (processor, id);
        const auto& range = parameter.getNormalisableRange();
        EXPECT_EQ (atMinimum[field], range.start);

        // The maximum arrives in the parameter's own unit, so choices give count - 1.
        parameter.setValueNotifyingHost (1.0f);
        const auto record = toValues (processor.collectEngineParameters());
        for (size_t other = 0; other < record.size(); ++other)
        {
            if (other == field)
                EXPECT_TRUE (nearlyEqual (record[other], range.end));
            else
                EXPECT_EQ (record[other], atMinimum[other]) << "field " << other << " moved with " << id;
        }
        // Back to the minimum, or the next round would find this field moved and blame the wrong
        // parameter.
        parameter.setValueNotifyingHost (0.0f);
    }
}

TEST (EngineParameters, EdgeValuesArriveUnchanged)
{
    ThudmorAudioProcessor processor;
    setAllToDefaults (processor);

    setPlain (processor, "playground_wob_frq", 5.0f);
    setPlain (processor, "playground_mouth", 4.0f);
    setPlain (processor, "sub_octave", -2.0f);
    setPlain (processor, "filter_cutoff", 20000.0f);
    setPlain (processor, "delay_feedback", 87.5f);

    auto record = processor.collectEngineParameters();
    EXPECT_EQ (record.playgroundWobFrq, 5.0f);
    EXPECT_EQ (parameterOf (processor, "playground_wob_frq").getCurrentValueAsText(), "1/16T");
    EXPECT_EQ (record.playgroundMouth, 4.0f);
    EXPECT_EQ (record.subOctave, -2.0f);
    EXPECT_EQ (record.filterCutoff, 20000.0f);
    EXPECT_TRUE (nearlyEqual (record.delayFeedback, 87.5f));

    // filter_character has no place in engineFieldSources, although filter_type, with the same two
    // texts, does. Comparing the whole record before and after the change shows that no field
    // picks it up.
    const auto before = toValues (record);
    setPlain (processor, "filter_character", 1.0f);
    EXPECT_EQ (toValues (processor.collectEngineParameters()), before) << "filter_character must not reach the engine";
}
