// Random key picture names, one a line: each name parsed as the keyboard reads it, then the
// names made into files of a picture folder that the keyboard scans. Only a skin error
// (CException) or the standard conversion errors may leave; nothing crashes.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/widgets/Keyboard.h"

#include "base/core/Exception.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t kMaxNames = 32;
constexpr std::size_t kMaxNameBytes = 200;

template <class Body>
void Expecting(Body&& body)
{
    try
    {
        body();
    }
    catch (const Morvane::CException&)
    {
    }
    catch (const std::invalid_argument&)
    {
    }
    catch (const std::out_of_range&)
    {
    }
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Morvane::JuceMorvaneLib::Keyboard;
    const std::string text(Morvane::Fuzz::AsText(data, size));
    const auto folder = Morvane::Fuzz::ScratchFolder() / "kb";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    std::size_t start = 0;
    for (std::size_t count = 0; start <= text.size() && count < kMaxNames; ++count)
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(start, std::min(end - start, kMaxNameBytes));
        start = end + 1;
        bool isUp = false;
        bool skipped = false;
        int x = 0;
        Expecting([&] { (void)Keyboard::ParseKeyPictureName(name, isUp, x, skipped); });
        // A file name: no folder separators, no NUL, not "." or "..".
        if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\0", 2)) != std::string::npos)
            continue;
        Morvane::Fuzz::WriteBytes(folder / name, "x");
    }
    Expecting([&] { (void)Keyboard::ScanImageFolder(folder.string(), "kb", 3, 36); });
    return 0;
}

KELTO_FUZZ_TARGET(keyboard_pictures, TestOneInput);
