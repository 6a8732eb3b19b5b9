// Arbitrary bytes as what a project gives the studio's kind area of one instrument: the layer
// record (slot 1081, its mode byte and six sample slots), the bytes of the sample records the
// layers name, the program's sample-path list, the REX path and the physical panel's recorded
// value counts and attribute texts. SetInstrument for kinds 3 and 4, a layer switch and the
// physical panel's Refresh must neither crash nor read outside a record.
//
// Input: instrument (1 byte), selected layer (1), sound-designer flag (1), the layer record's
// body (1-byte count, then the bytes), a sample record's body (1-byte count, then the bytes,
// written into every layer's slot), paths (1-byte count, then per path a 2-byte slot and a 1-byte
// length), the REX path (1-byte length), the two counts (1 byte each) and the attribute texts
// (per key a 1-byte length).

#include "FuzzRegistry.h"
#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "StoreGui.h"
#include "editor/instrument/kinds/ZRKInstrumentPart.h"
#include "editor/instrument/physical/ZRKPhysicalPart.h"
#include "editor/shell/builder/KeltoUIBuilder.h"
#include "interface/ParameterIds.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

using Morvane::Fuzz::StoreGui;

struct Fixture
{
    ZRKParameterHandler handler { 0, juce::File("/nonexistent/kelto-fuzz.prefs") };
    ZRKPresetChunkManager model { &handler };
    ZRKPresetFilterManager filters;
    ZRKPreset preset { nullptr, juce::File(), "ZRKProject" };
    StoreGui gui;
    JuceMorvaneLib::DeclarativeUI::SmartComponent root { "Root" };
    KeltoUIBuilder builder { gui, &root };
    std::unique_ptr<ZRKInstrumentPart> area;

    Fixture()
    {
        filters.SetCurrentPresetPtr(&preset);
        area = std::make_unique<ZRKInstrumentPart>(&gui, &preset, &model, &filters, &builder);
        area->setSize(420, 405);
    }
};

Fixture& TheFixture()
{
    static Fixture* fixture = new Fixture(); // lives as long as the process
    return *fixture;
}

juce::String Text(Morvane::Quillax::Fuzzing::Input& in)
{
    // Attribute texts reach the panel as strings the XML reader decoded: valid UTF-8 only.
    auto bytes = in.Bytes(static_cast<std::size_t>(in.Number(1)));
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    if (!juce::CharPointer_UTF8::isValidString(text, static_cast<int>(bytes.size())))
        for (auto& byte : bytes)
            byte &= 0x7f;
    return juce::String::fromUTF8(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// The record's body (after its 8-byte header) from the bytes, as far as both reach.
void Overwrite(ZRKPresetChunkManager& model, int program, int slot, const std::vector<std::uint8_t>& bytes)
{
    constexpr std::size_t kHeader = 8;
    int words = 0;
    auto* record = reinterpret_cast<std::uint8_t*>(model.GetModuleData(program, slot, &words));
    const std::size_t room = 2 * static_cast<std::size_t>(std::max(words, 0));
    if (record != nullptr && room > kHeader && !bytes.empty())
        std::memcpy(record + kHeader, bytes.data(), std::min(bytes.size(), room - kHeader));
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::InitialiseJuce();
    Fixture& f = TheFixture();
    Morvane::Quillax::Fuzzing::Input in(data, size);
    const int instrument = static_cast<int>(in.Number(1) % 16);
    f.gui.values[ParamId::CurrentSampleSlot] = static_cast<float>(static_cast<std::int8_t>(in.Number(1)));
    f.gui.values[ParamId::AllSamples] = static_cast<float>(in.Number(1) & 1);

    ZRKProgramPreset& program = *f.model.GetProgramPreset(instrument + 1);
    program.ResetToDefaults(true);
    Overwrite(f.model, instrument + 1, 1081, in.Bytes(static_cast<std::size_t>(in.Number(1))));
    const auto sample = in.Bytes(static_cast<std::size_t>(in.Number(1)));
    for (int layer = 0; layer < ZRKInstrumentPart::kLayers; ++layer)
        Overwrite(f.model, instrument + 1, 57 + layer, sample);
    SamplePathList& paths = program.GetSamplePathList(program.GetSamplePathSelector());
    paths.clear();
    for (std::uint64_t n = in.Number(1); n > 0 && !in.Empty(); --n)
    {
        const int slot = static_cast<int>(in.Number(2));
        paths[slot].path = Text(in);
    }
    f.model.SetRexPath(instrument, Text(in));
    f.gui.values[ParamId::FirstParamValueCount1 + instrument] = static_cast<float>(in.Number(1) % 8);
    f.gui.values[ParamId::SecondParamValueCount1 + instrument] = static_cast<float>(in.Number(1) % 8);
    for (const char* key : { ZRKPhysicalPart::kFirstKey, ZRKPhysicalPart::kSecondKey })
        for (int k = 0; k < ZRKPhysicalPart::kValues; ++k)
            f.preset.SetInstrumentAttribute(instrument, juce::String(key) + "_" + juce::String(k), Text(in), false);

    f.area->SetInstrument(instrument, ZRKInstrumentPart::kSample);
    f.area->ShowLayer(static_cast<int>(f.gui.values[ParamId::CurrentSampleSlot]));
    f.area->SetInstrument(instrument, ZRKInstrumentPart::kRex);
    f.area->SetInstrument(instrument, ZRKInstrumentPart::kPhysical);
    f.area->GetPhysicalPart().Refresh();
    Morvane::Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_TARGET(studio_kinds, TestOneInput);
