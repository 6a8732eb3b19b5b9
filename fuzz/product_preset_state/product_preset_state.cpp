// The outer layers of the host state as the project filter manager reads them: a preset
// identity, then either an older model state or a whole preset file image. The plug-in's own
// dialogs are attached, with no editor open.

#include "FuzzRegistry.h"
#include "ProductPresets.h"

#include "model/preset/ZRKPresetFilterManager.h"
#include "plugin/EditorDialogs.h"

#include <cstdlib>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Kelto::ZRKPresetManager& catalogue = Morvane::Fuzz::ProductCatalogue();
    Morvane::Fuzz::DrainingModel model;
    static Morvane::Kelto::JuceModelDialogs dialogs([]() -> juce::Component* { return nullptr; });
    {
        Morvane::Kelto::ZRKPresetFilterManager manager;
        manager.InitWithPreset(&model, &catalogue, 0, nullptr);
        manager.SetDialogs(&dialogs);
        juce::MemoryInputStream in(data, size, false);
        const bool read = manager.ReadState(in);
        // A state refused leaves no current preset behind; one read is written back.
        if (!read && manager.GetCurrentProductPreset() != nullptr)
            std::abort();
        if (read)
        {
            juce::MemoryOutputStream out;
            manager.WriteState(out);
            if (out.getDataSize() == 0)
                std::abort();
        }
    }
    Morvane::Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_TARGET(product_preset_state, TestOneInput);
