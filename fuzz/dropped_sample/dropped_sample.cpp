// Random bytes as a file dropped on a pad: the format check a dropped sample passes first,
// and the length probe that sizes the pad's amp envelope to its longest sample.

#include "FuzzRegistry.h"
#include "events/ZRKUIEventManager.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <fstream>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path path = Morvane::Fuzz::ScratchFolder() / "dropped.wav";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const juce::File file = Morvane::Fuzz::ToFile(path);
    const bool supported = Morvane::Kelto::ZRKUIEventManager::IsSupportedSampleFile(file);
    const int milliseconds = Morvane::Kelto::ZRKUIEventManager::ProbeSampleLengthMs(file);
    // The probe reads what the check accepts, and only that.
    if (supported != (milliseconds >= 0))
        __builtin_trap();
    return 0;
}

KELTO_FUZZ_TARGET(dropped_sample, TestOneInput);
