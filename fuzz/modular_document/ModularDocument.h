#pragma once

// The modular editor's document over a real model and the product catalogue of the fuzz
// library, shared by the target and its seed program.

#include "FuzzSupport.h"
#include "ProductPresets.h"
#include "StoreGui.h"

#include "editor/instrument/canvas/GraphEditorPanel.h"
#include "interface/ParameterIds.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <memory>

namespace Morvane::Fuzz {

struct ModularDocument
{
    ModularDocument()
    {
        gui.values[Kelto::ParamId::PadType1] = 1.0f;
        document.setSize(878, 649);
        document.SetInstrument(0);
    }

    Kelto::ZRKParameterHandler handler{0, juce::File("/nonexistent/kelto-fuzz.prefs")};
    Kelto::ZRKPresetChunkManager model{&handler};
    StoreGui gui;
    Kelto::GraphDocumentComponent document{&gui, &model, &ProductCatalogue(), nullptr, nullptr, false};
};

inline std::string ProgramBytes(Kelto::ZRKProgramPreset& program)
{
    juce::MemoryOutputStream out;
    program.WriteToStream(out);
    return ToStd(out);
}

} // namespace Morvane::Fuzz
