#pragma once

// What the canvas shows of a program, as text for comparing two of them: each box's slot and
// place, then each of the program's connections and whether a cable shows it.

#include "editor/instrument/canvas/GraphEditorPanel.h"
#include "editor/instrument/views/ModuleViews.h"
#include "engine/modules/ConnectionWord.h"
#include "engine/modules/ModuleSlotTable.h"
#include "model/ZRKProgramPreset.h"

#include <string>

namespace Morvane::Kelto::Testing {

inline std::string CanvasPicture(GraphEditorPanel& canvas, ZRKProgramPreset& program)
{
    std::string picture;
    for (int slot = 0; slot < kPathSlotCount; ++slot)
        if (ModuleComponent* box = canvas.FindModuleView(slot))
            picture += std::to_string(slot) + "@" + box->getPosition().toString().toStdString() + " ";
    const ConnectionManager& connections = program.GetConnectionManager();
    for (int c = 0; c < connections.ConnectionCount(); ++c)
    {
        const std::uint32_t key = ConnectionKeyOf(connections.Connection(c).word);
        picture += "cable " + std::to_string(key) + (canvas.FindConnector(key) != nullptr ? " shown " : " hidden ");
    }
    return picture;
}

} // namespace Morvane::Kelto::Testing
