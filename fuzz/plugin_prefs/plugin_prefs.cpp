// "plugin.prefs": the 56 preferences a parameter value store reads when it is made, written
// back when it closes.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "model/ParameterValueStore.h"

#include <cmath>
#include <cstdlib>
#include <memory>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane::Kelto;
    static const std::filesystem::path path = Morvane::Fuzz::ScratchFolder() / "plugin.prefs";
    Morvane::Fuzz::WriteBytes(path, Morvane::Fuzz::AsText(data, size));
    const juce::File file = Morvane::Fuzz::ToFile(path);

    float read[kPreferenceCount];
    {
        auto store = std::make_unique<ParameterValueStore>();
        InitParameterValueStore(*store, 0, file);
        for (int i = 0; i < kPreferenceCount; ++i)
        {
            read[i] = GetParameterValue(*store, kFirstPreferenceId + i);
            if (!std::isfinite(read[i]))
                std::abort();   // whatever the file holds, every preference is a number
        }
        CloseParameterValueStore(*store);
    }
    // What closing wrote reads back the same.
    auto again = std::make_unique<ParameterValueStore>();
    InitParameterValueStore(*again, 0, file);
    for (int i = 0; i < kPreferenceCount; ++i)
        if (GetParameterValue(*again, kFirstPreferenceId + i) != read[i])
            std::abort();
    return 0;
}

KELTO_FUZZ_TARGET(plugin_prefs, TestOneInput);
