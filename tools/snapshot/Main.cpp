/*
 * Runs one snapshot from command line to PNG: parse the arguments, load state and preset into a
 * processor, build the named component, paint it into an image and write that to a file. Failures
 * end in fail, which prints one line to stderr and gives exit status 1. Help and the component
 * list are answered before JUCE's GUI or the processor is started.
 */
#include "SnapshotOptions.h"
#include "SnapshotSubjects.h"

#include "processor/PluginProcessor.h"
#include "processor/SoundFromFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "thudmor-snapshot: " << message.toStdString() << std::endl;
    return 1;
}

bool writePng (const juce::Image& image, const juce::File& target, juce::String& error)
{
    if (target.isDirectory())
    {
        error = "output is a folder, not a file: " + target.getFullPathName();
        return false;
    }

    if (! target.getParentDirectory().isDirectory())
    {
        error = "output folder does not exist: " + target.getParentDirectory().getFullPathName();
        return false;
    }

    // Written beside the target and moved into place, so a failed run leaves no half picture.
    juce::TemporaryFile temporary (target);

    {
        // The inner block closes the stream before the temporary file is moved; a file still open
        // could hold unflushed data or block the move.
        juce::FileOutputStream stream (temporary.getFile());
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            error = "cannot write " + target.getFullPathName();
            return false;
        }
    }

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the picture into place: " + target.getFullPathName();
        return false;
    }

    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    SnapshotOptions options;
    juce::String error;

    if (! parseSnapshotArguments (arguments, options, error))
        return fail (error);

    if (options.showHelp || options.listSubjects)
    {
        if (options.showHelp)
            std::cout << getSnapshotUsage();
        else
            for (const auto& subject : ThudmorSnapshot::getSubjects())
                std::cout << subject.name << "\n";

        return 0;
    }

    // Declared before the processor and the component, so it is destroyed after both, on early
    // returns too.
    juce::ScopedJuceInitialiser_GUI gui;
    ThudmorAudioProcessor processor;

    if (! loadStateThenPreset (processor, options.stateFile, options.presetFile, error))
        return fail (error);

    // Not null: parseSnapshotArguments has already refused names that findSubject does not know.
    const auto* subject = ThudmorSnapshot::findSubject (options.subject);
    // Starts as the full scale, which is right for subjects built through create; createAtScale
    // overwrites it with the part its own layout did not take.
    float pictureScale = options.scale;
    auto component = subject->createAtScale != nullptr ? subject->createAtScale (processor, options.scale, pictureScale)
                                                       : subject->create (processor);

    if (component == nullptr || component->getWidth() <= 0 || component->getHeight() <= 0)
        return fail ("component " + options.subject + " has no size");

    // JUCE components start out invisible.
    component->setVisible (true);
    // Let anything the component posted to the message thread (timers aside) arrive first.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // The image is the component's size times pictureScale: the 184 x 54 "vu" stage at --scale 2
    // gives 368 x 108 pixels.
    const auto image = component->createComponentSnapshot (component->getLocalBounds(), true, pictureScale);
    component.reset();

    const auto target = options.outputFile != juce::File() ? options.outputFile : getDefaultSnapshotFile (options);

    if (! writePng (image, target, error))
        return fail (error);

    std::cout << "wrote " << image.getWidth() << " x " << image.getHeight() << " to " << target.getFullPathName() << std::endl;
    return 0;
}
