#pragma once

// What the product bundle target and its seed program share: a model whose pads have
// sample-path lists, and a project filter manager over the product catalogue.

#include "ProductPresets.h"

#include "model/ZRKProgramPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <array>

namespace Morvane::Fuzz {

class PadsModel : public DrainingModel
{
public:
    PadsModel()
    {
        for (auto& program : programs)
            program = std::make_unique<Kelto::ZRKProgramPreset>();
    }
    Kelto::ZRKProgramPreset* GetProgramPreset(int program) override
    {
        return program >= 1 && program <= 16 ? programs[static_cast<std::size_t>(program - 1)].get() : nullptr;
    }
    std::array<std::unique_ptr<Kelto::ZRKProgramPreset>, 16> programs;
};

struct ProductBundles
{
    ProductBundles()
    {
        manager.InitWithPreset(&model, &ProductCatalogue(), 0, nullptr);
        DeliverMessages();
    }
    ~ProductBundles()
    {
        DeliverMessages();
    }
    PadsModel model;
    Kelto::ZRKPresetFilterManager manager;
};

} // namespace Morvane::Fuzz
