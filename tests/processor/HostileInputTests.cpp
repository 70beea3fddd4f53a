// Preset files and host states built to hang, crash or fool the reader. Each one must load
// nothing, be reported as the renderer reports a file it cannot use, leave the sound, the A/B
// slots and the preset link exactly as they were, and return at once.

#include "PresetTestSupport.h"
#include "presets/FactoryBank.h"
#include "presets/PresetManager.h"
#include "presets/StoredTreeReader.h"
#include "processor/PluginProcessor.h"
#include "processor/SoundFromFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace PresetTestSupport;

namespace
{
using ABSlot = HostState::ABSlot;

// The cutoff here is 1234 while the fixture leaves it at 4321, so a document that got through even
// in part would move a value the checks read.
const std::string someParams = "<PARAM id=\"filter_cutoff\" value=\"1234\"/><PARAM id=\"filter_reso\" value=\"0.3\"/>";

// A preset file with `beforeRoot` ahead of its root element and `inside` among its parameters.
std::string preset (const std::string& beforeRoot, const std::string& inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + beforeRoot + "<PARAMETERS>" + someParams + inside + "</PARAMETERS>\n";
}

// The same pieces in a whole host state: inside the live parameters, and in a slot.
std::string state (const std::string& beforeRoot, const std::string& inside)
{
    // `inside` lands in the live PARAMETERS alone: slot A gets just someParams, while slot B and
    // PRESET_STATE stay empty. The document names slot A as active and the fixture sits on slot B,
    // so restoring it would also show as a switched slot.
    return beforeRoot + "<THUDMOR_STATE activeABSlot=\"A\" bInitialized=\"1\"><PARAMETERS>" + someParams + inside + "</PARAMETERS><AB_SLOT_A><PARAMETERS>" + someParams + "</PARAMETERS></AB_SLOT_A><AB_SLOT_B/><PRESET_STATE/></THUDMOR_STATE>";
}

std::string repeated (const std::string& piece, int times)
{
    std::string text;
    text.reserve (piece.size() * static_cast<size_t> (times));
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The framework's XML-in-binary wrapping, with the text's own length.
juce::MemoryBlock wrapped (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The length counts the text alone, without the two ints before it or the zero byte after it.
    // A text of 13 bytes gives a block of 4 + 4 + 13 + 1 = 22.
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock stateOf (ThudmorAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// One row of the table. The texts are templates: they may still hold secretToken, and stateText
// has no binary wrapping yet. The name also becomes the gtest name, so it must stay unique after
// spaces and punctuation are dropped.
struct HostileInput
{
    const char* name;
    std::string presetText;
    std::string stateText;
};

// Where a document names the file it tries to read.
constexpr const char* secretToken = "@SECRET@";

const std::vector<HostileInput>& hostileInputs()
{
    static const std::vector<HostileInput> inputs = []
    {
        // The parameter entity f stands for the contents of the named file, and leak expands to f.
        // A parser that follows both would put the file's text into the attribute that uses leak:
        // the comments in the preset, the glide value in the state.
        const auto readsTheFile = std::string ("<!DOCTYPE PARAMETERS [<!ENTITY % f SYSTEM \"") + secretToken + "\"> <!ENTITY leak \"%f;\">]>";
        // Expanding this entity never ends: &a; becomes x&a;, then xx&a;, then xxx&a;, so
        // substitution without a limit runs until time or memory is gone.
        const std::string selfReference = "<!DOCTYPE PARAMETERS [<!ENTITY a \"x&a;\">]>";
        // All levels are opened and then closed, so the text is balanced and only its depth is
        // hostile. A level costs 7 bytes, 350,000 for 50,000 levels, but a reader that calls
        // itself once per level needs as many stack frames.
        const auto nested = [] (int levels)
        { return repeated ("<a>", levels) + repeated ("</a>", levels); };
        const auto inBoth = [] (const char* name, const std::string& beforeRoot, const std::string& inside)
        { return HostileInput{ name, preset (beforeRoot, inside), state (beforeRoot, inside) }; };

        // The empty processing instruction is split into two literals because two question marks
        // followed by a closing angle bracket form a trigraph, which a compiler that honours
        // trigraphs turns into a closing brace. In the invalid UTF-8, c0 b2 is an overlong
        // spelling of the digit 2 (0x32), ed a0 80 encodes the surrogate D800, and c3 opens a
        // two-byte character whose second byte never comes.
        return std::vector<HostileInput>{
            { "external entity reads a local file",
              preset (readsTheFile, "<METADATA comments=\"&leak;\"/>"),
              state (readsTheFile, "<PARAM id=\"glide\" value=\"&leak;\"/>") },
            inBoth ("self-referencing entity", selfReference, "<PARAM id=\"glide\" value=\"&a;\"/>"),
            inBoth ("document type declaration", "<!DOCTYPE PARAMETERS>", ""),
            inBoth ("entity that was never declared", "", "<PARAM id=\"glide\" value=\"&zero;\"/>"),
            { "empty processing instruction", "<PARAMETERS><?"
                                              "?>x</PARAMETERS>",
              "<THUDMOR_STATE><?"
              "?>x</THUDMOR_STATE>" },
            inBoth ("processing instruction", "", "<?php x?>"),
            inBoth ("declaration inside the document", "", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
            inBoth ("CDATA section", "", "<![CDATA[x]]>"),
            { "truncated UTF-8 at the end of an attribute", "<PARAMETERS><PARAM id=\"\xc3", "<THUDMOR_STATE><PARAMETERS><PARAM id=\"\xc3" },
            { "invalid UTF-8 in a text attribute",
              preset ("", "<METADATA comments=\"\xc0\xb2\"/>"),
              "<THUDMOR_STATE activeABSlot=\"\xed\xa0\x80\"/>" },
            inBoth ("50,000 nested elements", "", nested (50000)),
            inBoth ("10,000 nested elements", "", nested (10000)),
            inBoth ("duplicated attribute", "", "<PARAM id=\"delay_feedback\" value=\"30\" value=\"60\"/>"),
            inBoth ("element name with invalid UTF-8", "", "<X\xc0\xb2/>"),
            inBoth ("element the format does not have", "", "<EXTRA/>"),
            { "root element the format does not have",
              "<SOMETHING>" + someParams + "</SOMETHING>",
              "<SOMETHING><PARAMETERS>" + someParams + "</PARAMETERS></SOMETHING>" },
            inBoth ("attribute the format does not have", "", "<PARAM id=\"glide\" base64:value=\"AAAA\"/>"),
            inBoth ("text among the elements", "", "text"),
            inBoth ("trailing junk in a number", "", "<PARAM id=\"noise_decay\" value=\"1.841ide\"/>"),
            { "a second root element", preset ("", "") + "<PARAMETERS/>", state ("", "") + "<THUDMOR_STATE/>" },
            { "larger than any preset or state",
              preset ("", "<METADATA comments=\"" + std::string (5 << 20, 'x') + "\"/>"),
              state ("", repeated ("<PARAM id=\"glide\" value=\"0.1\"/>", 200000)) },
        };
    }();
    return inputs;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of HostileInput.
// Without it a failing row would be printed as the struct's raw bytes.
void PrintTo (const HostileInput& input, std::ostream* os)
{
    *os << input.name;
}

// Replaces the first token, which is enough because readsTheFile holds one; a text without it
// comes back unchanged. Taking the text by value keeps the token in the shared table.
std::string withSecret (std::string text, const juce::File& secret)
{
    const auto at = text.find (secretToken);
    return at == std::string::npos ? text : text.replace (at, std::string (secretToken).size(), secret.getFullPathName().toStdString());
}

template <typename Function>
double millisecondsOf (Function&& function)
{
    const auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// A bound against hangs, not a speed measurement: a refusal takes well under a millisecond.
constexpr double hangBoundMs = 100.0;

class HostileInputTest : public ::testing::TestWithParam<HostileInput>
{
protected:
    void SetUp() override
    {
        // A sound worth keeping: a preset linked and edited, slot B active and different from A.
        auto& presets = processor.getPresetManager();
        ASSERT_TRUE (presets.saveAs ("Keep"));
        presets.changeMetadataText ("Kim", "Dub", "mine");
        // Switch first, then move the cutoff: the 4321 then belongs to slot B, while slot A keeps
        // the sound from before.
        processor.getHostState().switchToABSlot (ABSlot::B);
        auto* cutoff = processor.getValueTreeState().getParameter ("filter_cutoff");
        // The setter takes a position from 0 to 1, so the plain value goes through the parameter's
        // range first. That range is skewed and the way back may round, hence the 0.01 tolerance
        // when it is read again.
        cutoff->setValueNotifyingHost (cutoff->convertTo0to1 (4321.0f));
        secret.replaceWithText ("SECRET-8d1f");
        // Taken last, when the sound is complete: an edit made after this line would look like
        // damage done by a hostile document.
        before = stateOf (processor);
    }

    // The byte comparison covers what a saved state holds; the checks after it name the slot,
    // link, dirty flag or cutoff that moved. `path` tells which of the three ways of loading was
    // at work.
    void expectNothingChanged (const char* path)
    {
        EXPECT_TRUE (stateOf (processor) == before) << path << ": the state changed";
        EXPECT_EQ (processor.getHostState().getActiveABSlot(), ABSlot::B) << path;
        EXPECT_EQ (processor.getPresetManager().getCurrentPresetFile(), home.getPresetRoot().getChildFile ("Keep.thudmor")) << path;
        EXPECT_TRUE (processor.getPresetManager().isDirty()) << path;
        EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue ("filter_cutoff")->load(), 4321.0f, 0.01f) << path;
    }

    // Members are built in this order and destroyed in reverse, so the home exists before the
    // processor and outlasts it. `secret` also takes its path from `home`.
    ScopedTemporaryHome home;
    ThudmorAudioProcessor processor;
    juce::File secret = home.getHome().getChildFile ("secret.txt");
    juce::MemoryBlock before;
};

// The three ways of loading run one after another on the same processor. Each has to leave the
// state as it was, so `before` stays the right reference for the next.
TEST_P (HostileInputTest, LoadsNothingReportsItAndKeepsTheWholeState)
{
    const auto& input = GetParam();

    // The preset file, through the preset manager as the top bar and the renderer load it.
    const auto presetText = withSecret (input.presetText, secret);
    const auto presetFile = home.getPresetRoot().getChildFile ("Hostile.thudmor");
    // Written as raw bytes with their count: going through a juce::String could alter the invalid
    // UTF-8 or the cut-off character before the reader sees it.
    presetFile.replaceWithData (presetText.data(), presetText.size());
    juce::String error;
    bool loaded = true;
    EXPECT_LT (millisecondsOf ([&]
                               { loaded = loadStateThenPreset (processor, {}, presetFile, error); }),
               hangBoundMs);
    EXPECT_FALSE (loaded);
    EXPECT_EQ (error, "not a readable preset: " + presetFile.getFullPathName());
    expectNothingChanged ("preset file");

    // The host state, as a host restores it and as the renderer reads a state file.
    const auto blob = wrapped (withSecret (input.stateText, secret));
    EXPECT_LT (millisecondsOf ([&]
                               { processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize())); }),
               hangBoundMs);
    expectNothingChanged ("host state");

    const auto stateFile = home.getHome().getChildFile ("hostile.state");
    stateFile.replaceWithData (blob.getData(), blob.getSize());
    // The message of the preset load is still in here; clearing it makes the next check see what
    // the state load wrote.
    error.clear();
    EXPECT_FALSE (loadStateThenPreset (processor, stateFile, {}, error));
    EXPECT_EQ (error, "not a Thudmor state: " + stateFile.getFullPathName());
    expectNothingChanged ("state file");

    EXPECT_FALSE (stateOf (processor).toString().contains ("SECRET-8d1f"));
}

// gtest allows letters, digits and underscores in these names, so each word gets a capital and
// other characters are dropped: "50,000 nested elements" becomes 50000NestedElements. c[-1] is
// read only once `name` is non-empty, so never before the start of the text.
INSTANTIATE_TEST_SUITE_P (Table,
                          HostileInputTest,
                          ::testing::ValuesIn (hostileInputs()),
                          [] (const ::testing::TestParamInfo<HostileInput>& info)
                          {
                              std::string name;
                              for (const auto* c = info.param.name; *c != 0; ++c)
                                  if (std::isalnum (static_cast<unsigned char> (*c)))
                                      name += (name.empty() || c[-1] == ' ') ? static_cast<char> (std::toupper (*c)) : *c;
                              return name;
                          });

// The table's documents without their hostile part are sound, so each refusal is the part's.
TEST (HostileInputTable, DocumentsAroundTheHostilePartsLoad)
{
    ScopedTemporaryHome home;
    ThudmorAudioProcessor processor;
    const auto file = writeTextFile (home.getPresetRoot().getChildFile ("Sound.thudmor"), preset ("", ""));
    EXPECT_TRUE (processor.getPresetManager().loadPreset (file));
    EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue ("filter_cutoff")->load(), 1234.0f, 0.01f);

    const auto blob = wrapped (state ("", ""));
    EXPECT_TRUE (processor.getHostState().restoreStateInformation (blob.getData(), static_cast<int> (blob.getSize())));
    EXPECT_NEAR (processor.getValueTreeState().getRawParameterValue ("filter_reso")->load(), 0.3f, 1.0e-6f);
}

// Odd documents the format allows load, and what the plug-in then saves reads back and saves
// the same again: nothing that was accepted may turn into a state the plug-in refuses later.
TEST (HostileInputTable, AcceptedOddDocumentsSaveStatesThatReadBack)
{
    const struct
    {
        const char* name;
        std::string inside;
    } cases[] = {
        // Found by the host-state fuzz target: the node kept no value, and a PARAM needs one.
        { "unknown id with a number beyond double range", "<PARAM id=\"filAer_cutoff\" value=\"1200.1e9990\"/>" },
        { "known id with a number beyond double range", "<PARAM id=\"glide\" value=\"-1e999\"/>" },
        { "unknown id", "<PARAM id=\"not_a_parameter\" value=\"3\"/>" },
        { "a parameter twice and a legacy id", "<PARAM id=\"glide\" value=\"0.2\"/><PARAM id=\"glide\" value=\"0.4\"/><PARAM id=\"darkness\" value=\"300\"/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new home and processor per case, so a value left by one document can't hide what the
        // next one does.
        ScopedTemporaryHome home;
        ThudmorAudioProcessor processor;
        // Save, restore, save again: the second block must equal the first byte for byte, so a
        // value that is dropped or altered on the way shows up as well as a refusal.
        const auto expectSavedStateReadsBack = [&processor] (const char* after)
        {
            const auto saved = stateOf (processor);
            EXPECT_TRUE (processor.getHostState().restoreStateInformation (saved.getData(), static_cast<int> (saved.getSize()))) << after;
            EXPECT_TRUE (stateOf (processor) == saved) << after << ": saving again changed the state";
        };

        const auto file = writeTextFile (home.getPresetRoot().getChildFile ("Odd.thudmor"), preset ("", c.inside));
        ASSERT_TRUE (processor.getPresetManager().loadPreset (file));
        expectSavedStateReadsBack ("preset file");

        for (const auto& text : { state ("", c.inside), "<PARAMETERS>" + c.inside + "</PARAMETERS>" })
        {
            const auto blob = wrapped (text);
            ASSERT_TRUE (processor.getHostState().restoreStateInformation (blob.getData(), static_cast<int> (blob.getSize())));
            expectSavedStateReadsBack (text.rfind ("<THUDMOR_STATE", 0) == 0 ? "state" : "bare legacy state");
        }
    }
}

//==============================================================================
// What the plug-in and its factory bank write reads back as the framework's reader reads it, so
// no valid preset or state loads differently for the strict reader.
TEST (StoredTreeReaderTest, EverythingThePluginWritesReadsAsTheFrameworkReadsIt)
{
    ScopedTemporaryHome home;
    ThudmorAudioProcessor processor;
    auto& presets = processor.getPresetManager();
    // The comments hold what a writer has to escape or encode: a line break, a tab, angle
    // brackets, both kinds of quote, a four-byte character and a control character. The entity at
    // the end is literal text and must come back as its five characters.
    presets.changeMetadataText ("K\xc3\xa4the", "Dub & Sub", juce::String::fromUTF8 ("two\nlines\t<angles> \"quotes\" 'apostrophes' \xf0\x9f\x8e\xb8 \x01 &amp;"));
    ASSERT_TRUE (presets.saveAs ("Bass/Written"));
    processor.getHostState().switchToABSlot (ABSlot::B);

    std::vector<std::pair<juce::String, juce::MemoryBlock>> presetTexts, states;
    for (int i = 0; i < FactoryBank::getNumPresets(); ++i)
        presetTexts.emplace_back (FactoryBank::getRelativePath (i), FactoryBank::getFileData (i));
    juce::MemoryBlock written;
    ASSERT_TRUE (presets.getCurrentPresetFile().loadFileAsData (written));
    presetTexts.emplace_back ("written by the plug-in", written);

    states.emplace_back ("with a preset, metadata and slot B", stateOf (processor));
    states.emplace_back ("of a fresh instance", stateOf (*std::make_unique<ThudmorAudioProcessor>()));
    juce::MemoryBlock legacy;
    ASSERT_TRUE (juce::File (THUDMOR_TEST_DATA_DIR).getChildFile ("legacy-parameters-state.bin").loadFileAsData (legacy));
    states.emplace_back ("legacy bare parameters", legacy);

    for (const auto& [name, bytes] : presetTexts)
    {
        const auto ours = StoredTreeReader::readPresetText (static_cast<const char*> (bytes.getData()), bytes.getSize());
        // JUCE's own parser and ValueTree::fromXml serve as the reference. isEquivalentTo compares
        // types, properties and children all the way down, with the children in order.
        const auto xml = juce::XmlDocument::parse (bytes.toString());
        ASSERT_NE (xml, nullptr) << name;
        EXPECT_TRUE (ours.isValid()) << name;
        EXPECT_TRUE (ours.isEquivalentTo (juce::ValueTree::fromXml (*xml))) << name;
    }

    for (const auto& [name, blob] : states)
    {
        const auto ours = StoredTreeReader::readHostStateBlob (blob.getData(), static_cast<int> (blob.getSize()));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
        ASSERT_NE (xml, nullptr) << name;
        EXPECT_TRUE (ours.isValid()) << name;
        EXPECT_TRUE (ours.isEquivalentTo (juce::ValueTree::fromXml (*xml))) << name;
    }

    // Both readers could agree on a wrong text, so the comments are also compared with what the
    // preset manager holds. states[0] is the block saved after the metadata was set.
    EXPECT_EQ (StoredTreeReader::readHostStateBlob (states[0].second.getData(), static_cast<int> (states[0].second.getSize()))
                   .getChildWithName ("PRESET_STATE")
                   .getChildWithName ("METADATA")
                   .getProperty ("comments")
                   .toString(),
               presets.getCurrentMetadata().comments);
}

// Hand-edited files may differ from the writer's layout in what XML allows and the format does
// not care about; those still read, and mean the same.
TEST (StoredTreeReaderTest, HandEditedLayoutsStillRead)
{
    // The spaces and the plus sign are part of the value in both layouts. The second one varies
    // the rest: byte order mark, single quotes, CRLF line ends, comments and character references,
    // where 105 is i and hexadecimal 6d is m, giving Kim.
    const auto expected = juce::ValueTree::fromXml (*juce::parseXML ("<PARAMETERS><PARAM id=\"filter_reso\" value=\" +0.25 \"/><METADATA creator=\"Kim\"/></PARAMETERS>"));
    const char* layouts[] = {
        "<PARAMETERS><PARAM id=\"filter_reso\" value=\" +0.25 \"/><METADATA creator=\"Kim\"/></PARAMETERS>",
        "\xef\xbb\xbf<?xml version='1.0' encoding='utf-8' standalone='yes'?>\r\n<!-- a note -->\r\n<PARAMETERS >\r\n\t<PARAM\r\n id = 'filter_reso'\tvalue=' +0.25 ' />"
        "<!-- -->\n<METADATA creator='K&#105;&#x6d;'></METADATA></PARAMETERS\n>\n<!-- end -->\n",
    };

    for (const auto* text : layouts)
    {
        const auto tree = StoredTreeReader::readPresetText (text, std::strlen (text));
        EXPECT_TRUE (tree.isEquivalentTo (expected)) << text;
    }

    const std::string bare = "<PARAMETERS/>";
    EXPECT_TRUE (StoredTreeReader::readPresetText (bare.data(), bare.size()).isValid()) << "a preset with no parameters is allowed";
    EXPECT_TRUE (StoredTreeReader::readHostStateText (bare.data(), bare.size()).isValid()) << "so is a bare legacy state";
}
} // namespace
