// libFuzzer target: bytes as the host hands them to setStateInformation.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
void restore (ThudmorAudioProcessor& processor, const void* data, std::size_t size)
{
    const FuzzSupport::Picture before (processor);

    if (processor.getHostState().restoreStateInformation (data, static_cast<int> (size)))
        FuzzSupport::checkAccepted (processor);
    else if (! (FuzzSupport::Picture (processor) == before))
        FuzzSupport::fail ("a refused state changed the state");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzSupport::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& processor = *FuzzSupport::instance().processor;
    restore (processor, data, size);

    // Most mutations change the text's length; read the text once more with its length field
    // matching, so edits deep in the document are seen in full.
    if (size > 8 && size < (std::size_t{ 1 } << 30) && std::memcmp (data, "VC2!", 4) == 0)
    {
        std::vector<std::uint8_t> fixed (data, data + size);
        const auto length = static_cast<std::uint32_t> (size - 8);

        for (int i = 0; i < 4; ++i)
            fixed[4 + static_cast<std::size_t> (i)] = static_cast<std::uint8_t> (length >> (8 * i));

        restore (processor, fixed.data(), fixed.size());
    }

    return 0;
}
