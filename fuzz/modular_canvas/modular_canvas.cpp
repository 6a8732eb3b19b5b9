// Arbitrary bytes as the "PGM ZRK" stream of instrument 0's program, shown on the modular
// editor's canvas: positions anywhere, connections to any slot, counts at and past the
// limits, and the 24 stored assignment targets pointing at every connection index there
// may be. The instrument switch, a rebuild and a paint of the canvas must neither crash nor
// read outside a record.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "StoreGui.h"
#include "editor/instrument/canvas/GraphEditorPanel.h"
#include "interface/ParameterIds.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <map>
#include <memory>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

using Morvane::Fuzz::StoreGui;

struct Fixture
{
    ZRKParameterHandler handler{0, juce::File("/nonexistent/kelto-fuzz.prefs")};
    ZRKPresetChunkManager model{&handler};
};

Fixture& TheFixture()
{
    static Fixture* fixture = new Fixture();   // lives as long as the process
    return *fixture;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::InitialiseJuce();
    Fixture& f = TheFixture();
    ZRKProgramPreset& program = *f.model.GetProgramAt(0);
    juce::MemoryInputStream in(data, size, false);
    if (program.LoadFromStream(&in) != 0)
        program.ResetToDefaults(true);

    StoreGui gui;
    gui.values[ParamId::PadType1] = 1.0f;
    for (int e = 0; e < 24; ++e)
        gui.values[5308 + e] = static_cast<float>(e % 2 == 0 ? 5227 + 4 * e : 100 + e);
    {
        GraphDocumentComponent document(&gui, &f.model, nullptr, nullptr, nullptr, false);
        document.setSize(878, 649);
        document.SetInstrument(0);
        document.GetCanvas().RebuildFromProgram();
        juce::Image image(juce::Image::ARGB, 878, 649, true);
        juce::Graphics g(image);
        document.paintEntireComponent(g, false);
    }
    Morvane::Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_TARGET(modular_canvas, TestOneInput);
