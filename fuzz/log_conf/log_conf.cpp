// "log.conf" parsing (applying it would redirect standard output into whatever file the
// input names, so only the parse is fuzzed).

#include "FuzzRegistry.h"
#include "base/core/Log.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::size_t echoed = 0;
    const Morvane::LogSettings settings = Morvane::ParseLogConfig(in, [&](std::string_view text) { echoed += text.size(); });
    for (const auto& [category, level] : settings.categories)
        if (category.empty() || level < Morvane::kLogDebug || level > Morvane::kLogAssert)
            std::abort();
    if (settings.outputFileName.find_first_of("\r\n") != std::string::npos)
        std::abort();
    return 0;
}

KELTO_FUZZ_TARGET(log_conf, TestOneInput);
