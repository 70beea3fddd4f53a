/*
 * Turns the command line into an AnalyseOptions. The parser walks the arguments once, left to
 * right, and stops at the first mistake with a line in error, so options may then be partly
 * filled. Relative names are resolved against the current working directory. Picture names are
 * worked out separately, since they depend on how many files there are.
 */
#include "AnalyseOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

// The default of 512 is also the initial value of blockSize in AnalyseOptions; the two must change
// together.
juce::String getAnalyseUsage()
{
    return "Usage: thudmor-analyse [options] FILE...\n"
           "Plays WAV or AIFF files (mono or stereo, 16/24/32-bit or float, any rate) through\n"
           "Thudmor's club translation meter and prints its reading at the end of each file,\n"
           "with the worst and the best stretch.\n"
           "  --block N       block size in samples the meter is fed with (default 512)\n"
           "  --json          print the readings as JSON instead of text\n"
           "  --plot OUT.png  draw the scores over time (several files: OUT-1.png, OUT-2.png, ...)\n"
           "  --help          show this text\n"
           "Exit status: 0 every file was read, 1 a file could not be read, 2 bad options.\n";
}

bool parseAnalyseArguments (const juce::StringArray& arguments, AnalyseOptions& options, juce::String& error)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    bool onlyFilesFollow = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Moves the loop's own index on, so the value is not parsed again as an option or a file.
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

        // A lone "-" counts as a file name, and so does everything after "--", which lets a file
        // called "-a.wav" be given.
        if (onlyFilesFollow || ! argument.startsWith ("-") || argument == "-")
        {
            // An empty name would resolve to the working directory itself.
            if (argument.isEmpty())
            {
                error = "an empty file name";
                return false;
            }
            options.files.add (cwd.getChildFile (argument));
        }
        else if (argument == "--")
        {
            onlyFilesFollow = true;
        }
        else if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
        }
        else if (argument == "--json")
        {
            options.json = true;
        }
        else if (argument == "--block")
        {
            if (! takeValue (value))
                return false;
            // Whole numbers only: "512k" or "5e2" are mistakes.
            const auto text = value.trim();
            const auto utf8 = text.toStdString();
            char* end = nullptr;
            errno = 0;
            const long number = std::strtol (utf8.c_str(), &end, 10);
            // For "512k" strtol stops at the k, so *end is not the terminator; errno catches
            // numbers too large for a long.
            if (text.isEmpty() || errno != 0 || end == nullptr || *end != '\0' || number < 1 || number > 65536)
            {
                error = "--block needs a whole number of samples from 1 to 65536, got \"" + value + "\"";
                return false;
            }
            options.blockSize = static_cast<int> (number);
        }
        else if (argument == "--plot")
        {
            if (! takeValue (value))
                return false;
            if (value.isEmpty())
            {
                error = "--plot needs a file name";
                return false;
            }
            options.plotFile = cwd.getChildFile (value);
        }
        else
        {
            error = "unknown option " + argument + " (try --help)";
            return false;
        }
    }

    // A request for help needs no file, but a bad option beside it still fails above.
    if (! options.showHelp && options.files.isEmpty())
    {
        error = "no audio file given";
        return false;
    }
    return true;
}

juce::File plotFileFor (const juce::File& plotFile, int index, int count)
{
    if (count <= 1)
        return plotFile;
    // OUT.png with index 1 of 3 becomes OUT-2.png in the same folder.
    return plotFile.getSiblingFile (plotFile.getFileNameWithoutExtension() + "-" + juce::String (index + 1) + plotFile.getFileExtension());
}
