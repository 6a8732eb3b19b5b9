// The metronome's click loader on arbitrary bytes: a file that is not AIFF, is cut short or
// announces more frames than it holds leaves the click silent; one that loads plays.

#include "FuzzRegistry.h"
#include "KitKernel.h"

#include "../support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

namespace {

Morvane::Kelto::Testing::KitKernel& TheKit()
{
    static auto* kit = new Morvane::Kelto::Testing::KitKernel();
    return *kit;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path path = Morvane::Fuzz::ScratchFolder() / "click.aif";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto& kit = TheKit();
    const bool loaded = kit.LoadClick(0, path.string());
    if (loaded != kit.HasClick(0))
        __builtin_trap();
    if (loaded)
    {
        // A loaded click plays to its end on a beat without reading past it.
        kit.parameters.values[3161] = 1.0f;
        kit.parameters.values[3015] = 1.0f;
        kit.player.playState = 1;
        kit.player.beat = {true, false};
        for (int b = 0; b < 4; ++b)
            kit.Block();
    }
    return 0;
}

KELTO_FUZZ_TARGET(click_file, TestOneInput);
