// A preset bundle imported into the library; what it imported is removed again.

#include "FuzzRegistry.h"
#include "PresetManagers.h"

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::PresetBrowser state(0);
    juce::MemoryInputStream in(data, size, false);
    state.browser.ImportBundle(in, "Imported");
    Morvane::Fuzz::PresetLibrary().getChildFile("User/Imported").deleteRecursively();
    return 0;
}

KELTO_FUZZ_TARGET(bundle_import, TestOneInput);
