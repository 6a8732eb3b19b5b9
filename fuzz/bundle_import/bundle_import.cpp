// A preset bundle imported into the library; what it imported is removed again.

#include "PresetManagers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::PresetBrowser state(0);
    juce::MemoryInputStream in(data, size, false);
    state.browser.ImportBundle(in, "Imported");
    Morvane::Fuzz::PresetLibrary().getChildFile("User/Imported").deleteRecursively();
    return 0;
}
