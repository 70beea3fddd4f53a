/*
 * Turns the renderer's command line into a RenderOptions, or into one error line for the user.
 * parseRenderArguments walks the arguments once, left to right; an option that needs a value takes
 * the next argument, and numbers go through parseNumber, directly or by way of parseInRange.
 * Options set earlier in the line stay set when a later argument fails, so the result is meant for
 * use only when the parse returns true.
 */
#include "RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
// Whole-string numbers only: "48k" or "12abc" are mistakes, not 48 or 12.
bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    // strtod converts nothing from an empty string and leaves end on the terminator, which the
    // test below would accept as a full parse, so blank text has to be turned away here.
    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it on success, so a leftover code would
    // make a good number fail.
    errno = 0;
    value = std::strtod (utf8.c_str(), &end);
    // "48k" stops at the k, so end is not on the terminator; "1e999" overflows and sets errno;
    // "inf" converts completely and is caught only by isfinite.
    return errno == 0 && end != nullptr && *end == '\0' && std::isfinite (value);
}

bool parseInRange (const juce::String& option, const juce::String& text, double minimum, double maximum, double& value, juce::String& error)
{
    if (! parseNumber (text, value))
    {
        error = option + " needs a number, got \"" + text + "\"";
        return false;
    }

    // Zero is refused even when minimum is 0, as it is for --length: 0 fails the first test, 0.5
    // passes all three. The bounds themselves are accepted.
    if (value <= 0.0 || value < minimum || value > maximum)
    {
        error = option + " must be a positive number from " + juce::String (minimum) + " to " + juce::String (maximum) + ", got " + text;
        return false;
    }

    return true;
}
} // namespace

juce::String getRenderUsage()
{
    // The defaults quoted here are plain text, repeated from RenderOptions and
    // parseRenderArguments, so they have to be changed together.
    return "Usage: thudmor-render [options] [file.mid]\n"
           "Renders a Standard MIDI File (or a built-in demo bass line) through Thudmor to a WAV.\n"
           "  --midi FILE     MIDI file to play (same as giving it without an option)\n"
           "  --out FILE      WAV to write (default: thudmor-render.wav)\n"
           "  --rate HZ       sample rate (default 48000)\n"
           "  --block N       block size in samples (default 512)\n"
           "  --length S      seconds to play before the tail (default: length of the MIDI)\n"
           "  --tail S        seconds of tail after that (default: the plug-in's tail, then on\n"
           "                  until the output has stayed below -100 dBFS for 100 ms)\n"
           "  --seed N        fixed random seed, so renders repeat exactly\n"
           "  --state FILE    restore a saved plug-in state before rendering\n"
           "  --preset FILE   load a .thudmor preset before rendering (after --state)\n"
           "  --save-state FILE  write the plug-in state after loading\n"
           "  --float         write 32-bit float samples instead of 24-bit\n"
           "  --analyse       print the club translation reading as the played part ends\n"
           "  --help          show this text\n";
}

bool parseRenderArguments (const juce::StringArray& arguments, RenderOptions& options, juce::String& error)
{
    options.outputFile = juce::File::getCurrentWorkingDirectory().getChildFile ("thudmor-render.wav");

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Moves the loop index onto the value, so the loop does not read it again as an option: in
        // "--tail -1" the -1 is taken here and refused by the range test, not reported as an
        // unknown option.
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

        juce::String value;
        double number = 0.0;

        if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
        }
        else if (argument == "--float")
        {
            options.floatSamples = true;
        }
        else if (argument == "--analyse")
        {
            options.analyse = true;
        }
        else if (argument == "--midi")
        {
            if (! takeValue (value))
                return false;
            options.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (argument == "--out")
        {
            if (! takeValue (value))
                return false;
            options.outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (argument == "--preset" || argument == "--state" || argument == "--save-state")
        {
            if (! takeValue (value))
                return false;
            auto& file = argument == "--preset" ? options.presetFile : (argument == "--state" ? options.stateFile : options.saveStateFile);
            file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else if (argument == "--rate")
        {
            if (! takeValue (value) || ! parseInRange (argument, value, 1000.0, 768000.0, number, error))
                return false;
            options.sampleRate = number;
        }
        else if (argument == "--block")
        {
            if (! takeValue (value) || ! parseInRange (argument, value, 1.0, 65536.0, number, error))
                return false;
            // parseInRange lets fractions through: 512.5 is in range and is stopped here, before
            // the cast would cut it to 512.
            if (number != std::floor (number))
            {
                error = argument + " needs a whole number, got " + value;
                return false;
            }
            options.blockSize = static_cast<int> (number);
        }
        else if (argument == "--length")
        {
            if (! takeValue (value) || ! parseInRange (argument, value, 0.0, 3600.0, number, error))
                return false;
            options.lengthSeconds = number;
        }
        else if (argument == "--tail")
        {
            if (! takeValue (value))
                return false;
            // Checked apart from parseInRange because 0 is a valid tail. Negative input is
            // refused, which keeps the default of -1 free to mean that no tail was given.
            if (! parseNumber (value, number) || number < 0.0 || number > 3600.0)
            {
                error = argument + " needs a number of seconds from 0 to 3600, got \"" + value + "\"";
                return false;
            }
            options.tailSeconds = number;
        }
        else if (argument == "--seed")
        {
            if (! takeValue (value))
                return false;
            // A double holds whole numbers up to 4294967295 exactly, so the cast to uint32_t loses
            // nothing.
            if (! parseNumber (value, number) || number < 0.0 || number > 4294967295.0 || number != std::floor (number))
            {
                error = argument + " needs a whole number from 0 to 4294967295, got \"" + value + "\"";
                return false;
            }
            // Seed 0 is valid, so a flag records that a seed was given.
            options.hasSeed = true;
            options.seed = static_cast<uint32_t> (number);
        }
        else if (argument.startsWith ("-"))
        {
            error = "unknown option " + argument + " (try --help)";
            return false;
        }
        else if (options.midiFile == juce::File())
        {
            options.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (argument);
        }
        else
        {
            error = "only one MIDI file can be rendered, got a second: " + argument;
            return false;
        }
    }

    return true;
}
