/*
 * Reads the snapshot tool's command line into SnapshotOptions and works out the default output
 * name. parseSnapshotArguments first walks all the arguments, then checks the component name
 * against the subject table, a check that help and list requests skip. The usage text draws on the
 * same table, so a new subject appears there and is accepted here without a change to this code.
 */
#include "SnapshotOptions.h"

#include "SnapshotSubjects.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
// The usage text and the --scale error repeat these limits as plain text, so they have to change
// together.
constexpr float minimumScale = 0.25f;
constexpr float maximumScale = 4.0f;

bool parseScale (const juce::String& text, float& scale)
{
    const auto utf8 = text.trim().toStdString();

    // Without this, strtod would stop at once on the terminator of an empty string and the test
    // below would take that for a complete number.
    if (utf8.empty())
        return false;

    char* end = nullptr;
    errno = 0;
    const double value = std::strtod (utf8.c_str(), &end);

    if (errno != 0 || end == nullptr || *end != '\0' || ! std::isfinite (value))
        return false;

    scale = static_cast<float> (value);
    // The range is tested on the float that is kept, and both limits are exact in float, so 0.25
    // and 4 pass. scale is already overwritten when this returns false.
    return scale >= minimumScale && scale <= maximumScale;
}
} // namespace

juce::String getSnapshotUsage()
{
    juce::String usage ("Usage: thudmor-snapshot [options] COMPONENT\n"
                        "Paints part of Thudmor's user interface into a PNG, without a display.\n"
                        "  --scale S       pixels per unit, 0.25 to 4 (default 1)\n"
                        "  --out FILE      PNG to write (default: COMPONENT.png, or COMPONENT@Sx.png)\n"
                        "  --state FILE    restore a saved plug-in state first\n"
                        "  --preset FILE   load a .thudmor preset first (after --state)\n"
                        "  --list          list the components\n"
                        "  --help          show this text\n"
                        "Components:\n");

    // The padding sets the description column. "waveform-selector" has 17 characters and gets one
    // space; a name of 18 or more would run into its description.
    for (const auto& subject : ThudmorSnapshot::getSubjects())
        usage << "  " << subject.name.paddedRight (' ', 18) << subject.description << "\n";

    return usage;
}

bool parseSnapshotArguments (const juce::StringArray& arguments, SnapshotOptions& options, juce::String& error)
{
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Advancing the loop index here keeps the value from being read again as an option or a
        // component name.
        const auto takeValue = [&] (juce::String& value)
        {
            if (i + 1 >= arguments.size())
            {
                error = argument + " needs a value";
                return false;
            }

            value = arguments[++i];
            return true;
        };

        const auto takeFile = [&] (juce::File& file)
        {
            juce::String path;

            if (! takeValue (path))
                return false;

            // Only the test trims; the path itself is used as typed, spaces included.
            if (path.trim().isEmpty())
            {
                error = argument + " needs a file name";
                return false;
            }

            file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            return true;
        };

        if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
        }
        else if (argument == "--list")
        {
            options.listSubjects = true;
        }
        else if (argument == "--scale")
        {
            juce::String text;

            if (! takeValue (text))
                return false;

            if (! parseScale (text, options.scale))
            {
                error = "--scale needs a number from 0.25 to 4, got \"" + text + "\"";
                return false;
            }
        }
        else if (argument == "--out")
        {
            if (! takeFile (options.outputFile))
                return false;
        }
        else if (argument == "--preset")
        {
            if (! takeFile (options.presetFile))
                return false;
        }
        else if (argument == "--state")
        {
            if (! takeFile (options.stateFile))
                return false;
        }
        else if (argument.startsWith ("-"))
        {
            error = "unknown option " + argument + " (see --help)";
            return false;
        }
        else if (options.subject.isNotEmpty())
        {
            error = "one component at a time (got " + options.subject + " and " + argument + ")";
            return false;
        }
        else
        {
            options.subject = argument;
        }
    }

    // Tested after the loop, so a bad option is still an error next to --help, but a component
    // name is not required.
    if (options.showHelp || options.listSubjects)
        return true;

    if (options.subject.isEmpty())
    {
        error = "no component named (try --list)";
        return false;
    }

    if (ThudmorSnapshot::findSubject (options.subject) == nullptr)
    {
        error = "unknown component \"" + options.subject + "\" (try --list)";
        return false;
    }

    return true;
}

juce::File getDefaultSnapshotFile (const SnapshotOptions& options)
{
    auto name = options.subject;

    if (options.scale != 1.0f)
        name << "@" << juce::String (options.scale) << "x";

    return juce::File::getCurrentWorkingDirectory().getChildFile (name + ".png");
}
