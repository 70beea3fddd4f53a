// libFuzzer target: bytes as a preset file, loaded as the top bar loads one.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

// Overwrites one file in the preset root with the input and loads it through the manager of the
// shared processor. An accepted preset goes on to checkAccepted; a refused one must leave the
// processor's picture equal to the one taken before the load.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = *FuzzSupport::instance().processor;
    auto& presets = processor.getPresetManager();
    const auto file = presets.getPresetRoot().getChildFile ("Fuzz.thudmor");

    if (! file.replaceWithData (data, size))
        FuzzSupport::fail ("could not write the input file");

    const FuzzSupport::Picture before (processor);

    if (presets.loadPreset (file))
        FuzzSupport::checkAccepted (processor);
    else if (! (FuzzSupport::Picture (processor) == before))
        FuzzSupport::fail ("a refused preset changed the state");

    return 0;
}
