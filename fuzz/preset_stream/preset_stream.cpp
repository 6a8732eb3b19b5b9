// A preset's stream form (header and data), as the preset browser's state and the host
// chunk carry it.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include <cstdlib>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::InitialiseJuce();
    juce::MemoryInputStream in(data, size, false);
    Morvane::Fuzz::PayloadChunk chunk;
    Morvane::MorvanePreset preset(nullptr, juce::File(), Morvane::Fuzz::kTag);
    preset.LoadFromStream(&chunk, in);
    if (in.getPosition() < 0 || static_cast<std::size_t>(in.getPosition()) > size)
        std::abort();
    return 0;
}

KELTO_FUZZ_TARGET(preset_stream, TestOneInput);
