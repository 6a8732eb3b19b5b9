// The preset browser's state stream: the current preset's id and stream form, then the
// filter columns.

#include "FuzzRegistry.h"
#include "PresetManagers.h"

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::PresetBrowser state(0);
    juce::MemoryInputStream in(data, size, false);
    state.browser.ReadState(in);
    // The columns read become filters: list what they select.
    juce::StringArray names;
    state.browser.GetNames(names);
    return 0;
}

KELTO_FUZZ_TARGET(preset_filter_state, TestOneInput);
