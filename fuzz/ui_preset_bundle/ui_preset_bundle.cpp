// Arbitrary bytes read as a bank bundle of the UI library's presets: the reader gives the
// presets it could read, or none, and lets no exception out.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/preset/PresetBundle.h"

#include <cstdint>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path path = Morvane::Fuzz::ScratchFolder() / "bundle.zip";
    Morvane::Fuzz::WriteBytes(path, Morvane::Fuzz::AsText(data, size));
    const auto presets = Morvane::JuceMorvaneLib::ReadPresetBundle(path.string());
    if (presets.size() > size)
        __builtin_trap();
    return 0;
}

KELTO_FUZZ_TARGET(ui_preset_bundle, TestOneInput);
