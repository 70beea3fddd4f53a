/*
 * Redirects the process's home and XDG variables to a throwaway folder for the lifetime of one
 * object, supplies a silent processor whose parameter tree can be read and set in plain units, and
 * builds preset XML by hand. A test creates the home object first, so that folder lookups made
 * afterwards land inside it, then writes files under its preset root and compares parameter
 * values. The environment is shared by the whole process, so overlapping home objects have to be
 * destroyed in reverse order of creation. The XML root tag and the processor's state tree use the
 * same name, PARAMETERS.
 */
#pragma once

// Small fixtures for preset and host-state tests: a private home folder and a processor with
// just the parameters the preset code treats specially.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace juce
{
// Readable failure messages for the framework types the tests compare.
inline void PrintTo (const File& file, std::ostream* os) { *os << file.getFullPathName(); }
// The quotes make an empty string or stray spaces visible in a failure message.
inline void PrintTo (const String& text, std::ostream* os) { *os << '"' << text << '"'; }
inline void PrintTo (const StringArray& texts, std::ostream* os) { *os << "[" << texts.joinIntoString (", ") << "]"; }
inline void PrintTo (const Array<File>& files, std::ostream* os)
{
    for (const auto& file : files)
        *os << file.getFullPathName() << "; ";
}
} // namespace juce

namespace PresetTestSupport
{
// Points HOME and the XDG folders at a fresh temporary folder so no test touches the real ones.
// Unless asked for, the plug-in's factory bank stays out: an empty Factory folder in the preset
// root tells the processor the bank is there, so each test's preset folder holds what it wrote.
class ScopedTemporaryHome
{
public:
    explicit ScopedTemporaryHome (bool letThePluginWriteTheFactoryBank = false)
        : home (juce::File::createTempFile ("thudmor-home"))
    {
        // createTempFile only picks an unused name, so the folder has to be made here.
        home.createDirectory();
        // Resolved before any path is derived from it, so the variables and the getters below
        // agree on one spelling.
        home = home.getLinkedTarget();
        // The old values must be saved before the first setenv, or the destructor would restore
        // the temporary paths.
        remember ("HOME");
        remember ("XDG_DATA_HOME");
        remember ("XDG_DATA_DIRS");
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DATA_HOME", getDataHome().getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DATA_DIRS", home.getChildFile ("system-share").getFullPathName().toRawUTF8(), 1);

        // createDirectory also makes the missing parents, so this creates the preset root as well.
        // When the flag is true, neither folder exists yet.
        if (! letThePluginWriteTheFactoryBank)
            getPresetRoot().getChildFile ("Factory").createDirectory();
    }

    ~ScopedTemporaryHome()
    {
        for (auto& [name, value] : saved)
        {
            // A variable that was unset is removed again rather than left as an empty string,
            // which getenv would report as set.
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }

        home.deleteRecursively();
    }

    // A copy would restore the environment and delete the same folder a second time.
    ScopedTemporaryHome (const ScopedTemporaryHome&) = delete;
    ScopedTemporaryHome& operator= (const ScopedTemporaryHome&) = delete;

    const juce::File& getHome() const { return home; }
    juce::File getDataHome() const { return home.getChildFile ("data"); }
    juce::File getPresetRoot() const { return getDataHome().getChildFile ("Thudmor/Presets"); }

private:
    void remember (const std::string& name)
    {
        // The text is copied into a string because a later setenv may invalidate the pointer
        // getenv returns.
        const auto* value = std::getenv (name.c_str());
        saved.push_back ({ name, value != nullptr ? std::optional<std::string> (value) : std::nullopt });
    }

    juce::File home;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// A processor with the parameters the preset code names, one skewed range and one choice.
class SmallPresetProcessor : public juce::AudioProcessor
{
public:
    // createLayout is static, so it can run while the members are still being initialised. The
    // null argument means no undo manager.
    SmallPresetProcessor()
        : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          parameters (*this, nullptr, "PARAMETERS", createLayout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // The id doubles as the display name, and an interval of 0 leaves the range continuous. A
        // skew below 1 gives low values more of the normalised travel: a cutoff of 800 sits at
        // (780 / 19980) ^ 0.25, about 0.44, instead of 0.04.
        auto addFloat = [&layout] (const char* id, float start, float end, float skew, float defaultValue)
        {
            layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ id, 1 },
                                                                     id,
                                                                     juce::NormalisableRange<float> (start, end, 0.0f, skew),
                                                                     defaultValue));
        };
        auto addChoice = [&layout] (const char* id, juce::StringArray items, int defaultIndex)
        {
            layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ id, 1 }, id, items, defaultIndex));
        };

        addFloat ("filter_cutoff", 20.0f, 20000.0f, 0.25f, 800.0f);
        addFloat ("filter_reso", 0.0f, 1.0f, 1.0f, 0.1f);
        addChoice ("delay_type", { "DUB", "SLAP", "DIFF" }, 0);
        addFloat ("delay_feedback", 0.0f, 100.0f, 1.0f, 35.0f);
        addFloat ("delay_tempo", 0.0f, 100.0f, 1.0f, 1.0f);
        addFloat ("delay_amount", 0.0f, 100.0f, 1.0f, 0.0f);
        addChoice ("reverb_type", { "PLATE", "ROOM", "HALL" }, 0);
        addFloat ("reverb_space", 0.0f, 100.0f, 1.0f, 0.0f);
        addFloat ("reverb_damp", 0.0f, 100.0f, 1.0f, 0.0f);
        addFloat ("reverb_amount", 0.0f, 100.0f, 1.0f, 0.0f);
        return layout;
    }

    // Returns the plain value, not the 0 to 1 one; for a choice that is the item index. The id
    // must be one from createLayout, since the pointer is dereferenced unchecked.
    float getValue (const juce::String& id) const { return parameters.getRawParameterValue (id)->load(); }

    // Hosts work in 0 to 1, so the plain value is converted first: 35 for delay_feedback becomes
    // 0.35, and index 2 of the three delay types becomes 1.0. Values outside the range are clamped
    // by the conversion.
    void setValue (const juce::String& id, float plainValue)
    {
        auto* parameter = parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    const juce::String getName() const override { return "SmallPresetProcessor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
};

// Writes a preset file by hand, so tests control exactly what is on disk.
inline juce::File writeTextFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

// Both arguments are inserted verbatim, without escaping, so a test can also produce malformed or
// unexpected content.
inline juce::String presetXml (const juce::String& paramNodes, const juce::String& metadataNode = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMETERS>" + paramNodes + metadataNode + "</PARAMETERS>\n";
}

// The value is written in plain units with ten decimals, so 0.1 becomes 0.1000000000. Nothing
// checks the id or the range, which allows unknown parameters and out-of-range values.
inline juce::String paramNode (const juce::String& id, double value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + juce::String (value, 10) + "\"/>";
}
} // namespace PresetTestSupport
