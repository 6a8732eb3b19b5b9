// A firmware update file as the update reads it. Input: one byte n, then n bytes of the file
// name (without its extension), then the file's bytes. The name's build number, the header
// line and the image are read from the bytes and, written to a file of that name, from the
// file; both readings must agree, and an image found must be one the update may send.

#include "FuzzRegistry.h"
#include "events/ControllerUpdateFile.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace Morvane::Kelto;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t nameLength = std::min<std::size_t>(data[0], size - 1);
    const std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    const std::uint8_t* bytes = data + 1 + nameLength;
    const std::size_t count = size - 1 - nameLength;

    const auto build = ParseUpdateBuildNumber(name);
    if (build)
        Require(name.rfind(std::string(kUpdateFilePrefix), 0) == 0);

    const auto start = FindUpdateImage(bytes, count);
    if (start)
    {
        Require(*start <= kMaxUpdateHeaderBytes + 1 && *start < count);
        Require(count - *start >= 1 && count - *start <= kMaxUpdateImageBytes);
        Require(std::memcmp(bytes, kUpdateHeaderMark.data(), kUpdateHeaderMark.size()) == 0);
    }

    const auto path = Morvane::Fuzz::ScratchFolder() / "update.ktu";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    }
    const auto image = ReadUpdateImage(juce::File(path.string()));
    Require(image.has_value() == start.has_value());
    if (image)
        Require(image->size() == count - *start && std::memcmp(image->data(), bytes + *start, image->size()) == 0);
    return 0;
}

KELTO_FUZZ_TARGET(controller_update_file, TestOneInput);
