/*
 * Parses a narrow subset of XML straight from bytes into juce::ValueTree, accepting the elements,
 * attributes and nesting that the constant rule tables list and refusing the rest. Each entry
 * function checks size, and for a host blob its header, then hands the text to a one-shot Reader
 * whose cursor moves forward through the caller's buffer. The file and blob functions end in the
 * text functions, so the same size limits and grammar apply on each route. Any failure gives an
 * invalid ValueTree for the whole document, so callers get no partly read state.
 */
#include "StoredTreeReader.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace
{
// The formats nest four deep (state, slot, parameters, parameter); the bounds only stop hostile
// documents early, far above anything the plug-in writes.
constexpr size_t maxDepth = 8;
// Counts start tags over the whole document, the root included: the 4096th is accepted and the
// next one refuses the document.
constexpr int maxElements = 4096;
// In bytes, which equal characters here because identifiers are ASCII.
constexpr size_t maxIdentifierLength = 128;

// The test an attribute value must pass in hasKind, applied after its entities and character
// references have been resolved.
enum class ValueKind
{
    text,
    number,     // decimal text, whole
    flag,       // "0" or "1", as the framework writes a boolean
    identifier, // a parameter ID: letters, digits and underscores
};

// The position of a rule in its element's table is also its bit in the `seen` mask of
// readAttributes.
struct AttributeRule
{
    const char* name;
    ValueKind kind;
    // A missing required attribute refuses the document; a missing optional one leaves the
    // property unset on the tree.
    bool required;
};

// ChildRule and ElementRule refer to each other, so the pointer needs this declaration first.
struct ElementRule;

struct ChildRule
{
    const ElementRule* element;
    // The limit holds per parent element, not per document: each slot may have its own PARAMETERS
    // child.
    int maxCount; // 0: any number
};

// The arrays have fixed capacity and the two counts say how many entries are filled. Entries past
// a count hold null pointers and must not be read. A rule with more than four children also needs
// a larger `childCounts` in readDocument.
struct ElementRule
{
    const char* name;
    std::array<AttributeRule, 5> attributes;
    size_t numAttributes;
    std::array<ChildRule, 4> children;
    size_t numChildren;
};

const ElementRule paramRule{ "PARAM", { { { "id", ValueKind::identifier, true }, { "value", ValueKind::number, true } } }, 2, {}, 0 };

const ElementRule metadataRule{ "METADATA",
                                { { { "created", ValueKind::text, false },
                                    { "updated", ValueKind::text, false },
                                    { "creator", ValueKind::text, false },
                                    { "style", ValueKind::text, false },
                                    { "comments", ValueKind::text, false } } },
                                5,
                                {},
                                0 };

// Two rules share the name PARAMETERS; the list of roots or the parent decides which applies. This
// one, for preset files, also takes one METADATA child, which may stand before, between or after
// the PARAM elements.
const ElementRule presetParametersRule{ "PARAMETERS", {}, 0, { { { &paramRule, 0 }, { &metadataRule, 1 } } }, 2 };
const ElementRule stateParametersRule{ "PARAMETERS", {}, 0, { { { &paramRule, 0 } } }, 1 };
// A slot may also be empty, since maxCount sets an upper limit and no child is required.
const ElementRule slotARule{ "AB_SLOT_A", {}, 0, { { { &stateParametersRule, 1 } } }, 1 };
const ElementRule slotBRule{ "AB_SLOT_B", {}, 0, { { { &stateParametersRule, 1 } } }, 1 };

const ElementRule presetStateRule{ "PRESET_STATE",
                                   { { { "relativePath", ValueKind::text, false },
                                       { "absolutePath", ValueKind::text, false },
                                       { "dirty", ValueKind::flag, false } } },
                                   3,
                                   { { { &metadataRule, 1 } } },
                                   1 };

// The deepest path starts here: THUDMOR_STATE, AB_SLOT_A, PARAMETERS, PARAM. The four kinds of
// child may come in any order, each at most once.
const ElementRule stateRule{ "THUDMOR_STATE",
                             { { { "activeABSlot", ValueKind::text, false }, { "bInitialized", ValueKind::flag, false } } },
                             2,
                             { { { &stateParametersRule, 1 }, { &slotARule, 1 }, { &slotBRule, 1 }, { &presetStateRule, 1 } } },
                             4 };

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

// ASCII names are enough because a name is useful only if it equals one from the rule tables or
// the XML declaration.
bool isNameStart (char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameChar (char c) noexcept
{
    return isNameStart (c) || isDigit (c) || c == '-' || c == '.';
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, and no control
// characters but tab and line ends (XML allows no others; the writer escapes them).
bool isValidText (const unsigned char* p, const unsigned char* end) noexcept
{
    while (p < end)
    {
        const auto lead = *p;

        if (lead < 0x80)
        {
            if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r')
                return false;

            ++p;
            continue;
        }

        size_t length = 0;
        uint32_t codePoint = 0;
        uint32_t minimum = 0;

        // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII
        // characters.
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            length = 2;
            codePoint = lead & 0x1fu;
            minimum = 0x80;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            codePoint = lead & 0x0fu;
            minimum = 0x800;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            // 0xf4 can still lead to values above 0x10ffff, so the upper bound is tested again
            // once the code point is complete.
            length = 4;
            codePoint = lead & 0x07u;
            minimum = 0x10000;
        }
        else
        {
            return false;
        }

        // Must come before the loop below, which would otherwise read past the end when the text
        // stops inside a sequence.
        if (static_cast<size_t> (end - p) < length)
            return false;

        for (size_t i = 1; i < length; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return false;

            // Each continuation byte adds six bits: for e2 82 ac the value goes 0x2, 0x82, 0x20ac.
            codePoint = (codePoint << 6) | (p[i] & 0x3fu);
        }

        // `minimum` catches overlong forms: e0 80 80 decodes to 0, below the 0x800 a three-byte
        // sequence must reach.
        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        p += length;
    }

    return true;
}

// Expects a code point already checked for range and surrogates, as readCharacterReference does.
// For example, 0xe9 becomes c3 a9.
void appendUtf8 (std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        out += static_cast<char> (codePoint);
    }
    else if (codePoint < 0x800)
    {
        out += static_cast<char> (0xc0 | (codePoint >> 6));
        out += static_cast<char> (0x80 | (codePoint & 0x3f));
    }
    else if (codePoint < 0x10000)
    {
        out += static_cast<char> (0xe0 | (codePoint >> 12));
        out += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (codePoint & 0x3f));
    }
    else
    {
        out += static_cast<char> (0xf0 | (codePoint >> 18));
        out += static_cast<char> (0x80 | ((codePoint >> 12) & 0x3f));
        out += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (codePoint & 0x3f));
    }
}

// The result is a view into the caller's characters, so it is valid only as long as they are;
// blank text gives an empty view.
std::string_view trimmed (std::string_view text) noexcept
{
    while (! text.empty() && isSpace (text.front()))
        text.remove_prefix (1);

    while (! text.empty() && isSpace (text.back()))
        text.remove_suffix (1);

    return text;
}

// An optional sign, digits with an optional fraction (at least one digit), an optional exponent.
bool isDecimalNumber (std::string_view text) noexcept
{
    // Blanks around a number are tolerated for this test only; readAttributes stores the value
    // with them.
    text = trimmed (text);
    size_t i = 0;
    // Moves the shared index past a run of digits and returns its length, which may be zero.
    const auto digitsFrom = [&text, &i]
    {
        const auto start = i;
        while (i < text.size() && isDigit (text[i]))
            ++i;
        return i - start;
    };

    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;

    auto mantissaDigits = digitsFrom();

    if (i < text.size() && text[i] == '.')
    {
        ++i;
        mantissaDigits += digitsFrom();
    }

    // Digits on either side of the point count together, so "5." and ".5" pass while "." and "-"
    // do not.
    if (mantissaDigits == 0)
        return false;

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;

        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;

        if (digitsFrom() == 0)
            return false;
    }

    // Anything left over refuses the text: "1.5x" stops at index 3 of 4. Words such as "nan" and
    // "inf" already failed for lack of digits.
    return i == text.size();
}

bool hasKind (std::string_view text, ValueKind kind) noexcept
{
    switch (kind)
    {
        case ValueKind::text:
            return true;
        case ValueKind::number:
            return isDecimalNumber (text);
        case ValueKind::flag:
            // An exact comparison without trimming, so " 1" and "true" are refused.
            return text == "0" || text == "1";
        case ValueKind::identifier:
            if (text.empty() || text.size() > maxIdentifierLength)
                return false;

            for (const auto c : text)
                if (! (isDigit (c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
                    return false;

            return true;
    }

    return false;
}

// Holds pointers into the caller's buffer, not a copy, so the buffer must outlive the reader. The
// cursor is not rewound, so one Reader reads one document.
class Reader
{
public:
    Reader (const char* text, size_t numBytes) : pos (text), end (text + numBytes) {}

    // Walks the document with an explicit stack of open elements instead of recursion. `roots`
    // lists the rules the outermost element may match.
    juce::ValueTree readDocument (std::initializer_list<const ElementRule*> roots)
    {
        // The whole input is checked before parsing, so the code below can work byte by byte and
        // copy non-ASCII bytes into values without checking them again.
        if (! isValidText (reinterpret_cast<const unsigned char*> (pos), reinterpret_cast<const unsigned char*> (end)))
            return {};

        // A UTF-8 byte order mark is optional, so the result is ignored.
        skip ("\xef\xbb\xbf");

        // The length test keeps pos[5] inside the buffer. The blank after "<?xml" is required so
        // that a longer name starting the same way is not taken for the declaration.
        if (lookingAt ("<?xml") && end - pos > 5 && isSpace (pos[5]) && ! readDeclaration())
            return {};

        if (! skipSpaceAndComments())
            return {};

        // A ValueTree is a handle to a shared node, so children appended through `tree` here also
        // appear under `root`. `childCounts` runs parallel to the children of `rule`.
        struct Open
        {
            const ElementRule* rule;
            juce::ValueTree tree;
            std::array<int, 4> childCounts;
        };

        std::vector<Open> open;
        open.reserve (maxDepth);
        juce::ValueTree root;
        int numElements = 0;

        // The stack is empty until the root has been read, hence the test at the end. A
        // self-closing root leaves it empty and ends the loop after one pass.
        do
        {
            if (! open.empty() && ! skipSpaceAndComments())
                return {};

            if (! open.empty() && skip ("</"))
            {
                // skip matches a prefix, so "</PARAMETERS>" would get past the name PARAM here,
                // but the ">" test below then refuses it.
                if (! skip (open.back().rule->name))
                    return {};

                skipSpace();

                if (! skip (">"))
                    return {};

                open.pop_back();
                // In a do-while loop this goes to the condition, so closing the root ends the
                // loop.
                continue;
            }

            // A start tag: the root, or a child its parent may have.
            const ElementRule* rule = nullptr;
            size_t childIndex = 0;

            if (! skip ("<"))
                return {};

            // Empty when no name starts here; an empty name matches no rule and is refused below.
            const auto name = readName();

            if (open.empty())
            {
                for (const auto* candidate : roots)
                    if (name == candidate->name)
                        rule = candidate;
            }
            else
            {
                const auto& parent = *open.back().rule;

                for (size_t i = 0; i < parent.numChildren && rule == nullptr; ++i)
                    if (name == parent.children[i].element->name)
                    {
                        rule = parent.children[i].element;
                        childIndex = i;
                    }
            }

            if (rule == nullptr || ++numElements > maxElements)
                return {};

            juce::ValueTree tree (rule->name);
            bool hasContent = false;

            if (! readAttributes (*rule, tree, hasContent))
                return {};

            if (open.empty())
            {
                root = tree;
            }
            else
            {
                auto& parent = open.back();
                const auto maxCount = parent.rule->children[childIndex].maxCount;

                // The count goes up only for limited children. A second METADATA brings it to 2,
                // above its limit of 1, and refuses the document.
                if (maxCount > 0 && ++parent.childCounts[childIndex] > maxCount)
                    return {};

                // Attached before its own children are read, which works because the handle pushed
                // below refers to the same node.
                parent.tree.appendChild (tree, nullptr);
            }

            if (hasContent)
            {
                // The present rules do not nest this deep; the test keeps the bound if they grow,
                // and keeps the stack within its reserved size.
                if (open.size() >= maxDepth)
                    return {};

                open.push_back ({ rule, tree, {} });
            }
        } while (! open.empty());

        // Nothing but comments and blanks after the root.
        if (! skipSpaceAndComments() || pos != end)
            return {};

        return root;
    }

private:
    bool lookingAt (std::string_view text) const noexcept
    {
        return static_cast<size_t> (end - pos) >= text.size() && std::string_view (pos, text.size()) == text;
    }

    // Moves the cursor only on a full match, so callers can try several alternatives from the same
    // position.
    bool skip (std::string_view text) noexcept
    {
        if (! lookingAt (text))
            return false;

        pos += text.size();
        return true;
    }

    // Returns whether there was any blank, which the attribute loops use to insist on a separator
    // before each name.
    bool skipSpace() noexcept
    {
        const auto* start = pos;

        while (pos < end && isSpace (*pos))
            ++pos;

        return pos != start;
    }

    // Comments may sit between elements; "--" may not appear inside one.
    bool skipSpaceAndComments() noexcept
    {
        for (;;)
        {
            skipSpace();

            if (! skip ("<!--"))
                return true;

            const auto rest = std::string_view (pos, static_cast<size_t> (end - pos));
            const auto dashes = rest.find ("--");

            // The first "--" must be the one that closes the comment: "<!-- a -- b -->" is
            // refused, as is a comment with no end.
            if (dashes == std::string_view::npos || dashes + 2 >= rest.size() || rest[dashes + 2] != '>')
                return false;

            pos += dashes + 3;
        }
    }

    // The name is a view into the input. When no valid first character is found it is empty and
    // the cursor stays put.
    std::string_view readName() noexcept
    {
        const auto* start = pos;

        if (pos < end && isNameStart (*pos))
            while (pos < end && isNameChar (*pos))
                ++pos;

        return { start, static_cast<size_t> (pos - start) };
    }

    // A quoted value with its references resolved: the five predefined entities and numeric
    // character references, nothing else.
    bool readQuoted (std::string& value)
    {
        if (pos == end || (*pos != '"' && *pos != '\''))
            return false;

        // The value ends at the same kind of quote that opened it, so the other kind may appear
        // inside unescaped.
        const auto quote = *pos++;
        value.clear();

        while (pos < end && *pos != quote)
        {
            if (*pos == '<')
                return false;

            if (*pos != '&')
            {
                value += *pos++;
                continue;
            }

            ++pos;
            static constexpr std::pair<std::string_view, char> entities[] = { { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' } };
            bool resolved = false;

            // `resolved` limits each "&" to one entity. Without it "&amp;lt;" would match "amp;"
            // and then "lt;" in the same pass and give "&<" instead of the text "&lt;".
            for (const auto& [entity, character] : entities)
                if (! resolved && skip (entity))
                {
                    value += character;
                    resolved = true;
                }

            if (! resolved && ! readCharacterReference (value))
                return false;
        }

        if (pos == end)
            return false;

        ++pos;
        return true;
    }

    // Starts just after the "&". For "&#xe9;" the digits give 14 * 16 + 9 = 233, which is appended
    // as c3 a9.
    bool readCharacterReference (std::string& value)
    {
        if (! skip ("#"))
            return false;

        const auto hex = skip ("x");
        uint32_t codePoint = 0;
        size_t digits = 0;

        for (; pos < end && *pos != ';'; ++pos, ++digits)
        {
            const auto c = *pos;
            uint32_t digit = 0;

            if (isDigit (c))
                digit = static_cast<uint32_t> (c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = static_cast<uint32_t> (c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = static_cast<uint32_t> (c - 'A' + 10);
            else
                return false;

            codePoint = codePoint * (hex ? 16u : 10u) + digit;

            // Tested after each digit, not at the end, so a long run of digits cannot overflow the
            // 32-bit value.
            if (codePoint > 0x10ffff)
                return false;
        }

        // The loop also stops at the end of the input, so the semicolon must be confirmed; "&#;"
        // fails for having no digits.
        if (! skip (";") || digits == 0 || codePoint == 0 || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        appendUtf8 (value, codePoint);
        return true;
    }

    // Version 1.0, UTF-8 if an encoding is named, and nothing else.
    bool readDeclaration()
    {
        // Steps over "<?xml", which the caller has already matched.
        pos += 5;
        bool seen[3] = {};
        std::string value;

        for (;;)
        {
            const auto separated = skipSpace();

            // A declaration is complete only if it named a version.
            if (skip ("?>"))
                return seen[0];

            const auto name = readName();
            const auto index = name == "version" ? 0 : name == "encoding" ? 1
                                                   : name == "standalone" ? 2
                                                                          : -1;

            // Refuses unknown and repeated names, a missing blank before a name, and anything
            // ahead of the version. The order matters: `index` must be known to be non-negative
            // before it indexes `seen`.
            if (! separated || index < 0 || seen[index] || (index > 0 && ! seen[0]))
                return false;

            seen[index] = true;
            skipSpace();

            if (! skip ("="))
                return false;

            skipSpace();

            if (! readQuoted (value))
                return false;

            const auto text = juce::String (value);
            const auto fits = index == 0   ? text == "1.0"
                              : index == 1 ? text.equalsIgnoreCase ("UTF-8")
                                           : (text == "yes" || text == "no");

            if (! fits)
                return false;
        }
    }

    // The attributes of a start tag, up to its end; `hasContent` tells ">" from "/>".
    bool readAttributes (const ElementRule& rule, juce::ValueTree& tree, bool& hasContent)
    {
        hasContent = false;
        uint32_t seen = 0;
        std::string value;

        for (;;)
        {
            const auto separated = skipSpace();

            if (skip ("/>"))
                break;

            if (skip (">"))
            {
                hasContent = true;
                break;
            }

            const auto name = readName();
            size_t index = 0;

            while (index < rule.numAttributes && name != rule.attributes[index].name)
                ++index;

            // A repeated attribute refuses the document rather than letting one value win. Unknown
            // names leave `index` at numAttributes and are caught before the shift.
            if (! separated || index == rule.numAttributes || (seen & (1u << index)) != 0)
                return false;

            seen |= 1u << index;
            skipSpace();

            if (! skip ("="))
                return false;

            skipSpace();

            if (! readQuoted (value) || ! hasKind (value, rule.attributes[index].kind))
                return false;

            // Values are stored as strings, numbers and flags included, so readers of the tree
            // convert them. fromUTF8 is needed because values may hold non-ASCII text.
            tree.setProperty (rule.attributes[index].name, juce::String::fromUTF8 (value.data(), static_cast<int> (value.size())), nullptr);
        }

        for (size_t i = 0; i < rule.numAttributes; ++i)
            if (rule.attributes[i].required && (seen & (1u << i)) == 0)
                return false;

        return true;
    }

    // The cursor stays at or before `end`, so `end - pos` is the number of unread bytes.
    const char* pos;
    const char* end;
};
} // namespace

namespace StoredTreeReader
{
// Accepts a PARAMETERS root with optional METADATA. A text of exactly the limit is still read.
juce::ValueTree readPresetText (const char* text, size_t numBytes)
{
    if (text == nullptr || numBytes > maxPresetFileBytes)
        return {};

    return Reader (text, numBytes).readDocument ({ &presetParametersRule });
}

juce::ValueTree readPresetFile (const juce::File& file)
{
    std::error_code error;

    // Checked before opening, so a folder, pipe or device is turned away without a read that might
    // block. The error code overload reports a failed lookup as false instead of throwing.
    if (! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error) || file.getSize() > static_cast<juce::int64> (maxPresetFileBytes))
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    // Read one byte past the limit, in case the file grew since its size was taken.
    juce::MemoryBlock bytes;
    // A file that has grown past the limit yields one byte too many, so readPresetText refuses it
    // instead of parsing a cut-off text.
    in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (maxPresetFileBytes + 1));
    return readPresetText (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

juce::ValueTree readHostStateText (const char* text, size_t numBytes)
{
    if (text == nullptr || numBytes > maxHostStateBytes)
        return {};

    // Accepts either the full state or a bare PARAMETERS element; in both, PARAMETERS may not hold
    // METADATA.
    return Reader (text, numBytes).readDocument ({ &stateRule, &stateParametersRule });
}

// Expects a little-endian magic number at byte 0, the text length at byte 4 and the text from byte
// 8.
juce::ValueTree readHostStateBlob (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    // The size test comes before the magic number is read, so both header fields lie inside the
    // block and at least one byte of text follows.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    // A stored length above the int range turns negative here and is refused below along with
    // zero.
    const auto storedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (storedLength <= 0)
        return {};

    // The text ends at its stored length or at the terminating zero, as the framework reads it.
    const auto* text = static_cast<const char*> (data) + 8;
    // The smaller length wins, so a wrong header cannot extend the read: 108 bytes with a stored
    // length of 200 leave 100 bytes of text.
    const auto available = static_cast<size_t> (juce::jmin (sizeInBytes - 8, storedLength));
    const auto length = std::string_view (text, available).find ('\0');
    return readHostStateText (text, length == std::string_view::npos ? available : length);
}
} // namespace StoredTreeReader
