// Random parameter changes through the translation, the stored texts and the texts of
// proposed values, over a program whose macro-knob, sample-zone and REX records are the
// fuzzer's bytes. Nothing may read outside a record, crash or throw.

#include "FuzzRegistry.h"
#include "DisplayFuzzInput.h"
#include "FuzzInput.h"

#include "dsp/DspModules.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "engine/product/ParameterTranslation.h"
#include "engine/product/SampleEditorListener.h"
#include "events/display/ValueDisplayState.h"
#include "model/ZRKParameterHandler.h"
#include "model/ZRKProgramPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Morvane::Kelto;
using Morvane::Quillax::Fuzzing::Input;

namespace {

// Gives the display state a valid edit sink whose edits go nowhere, so a run needs no real sample
// editor.
class DiscardingEditor : public SampleEditorListener
{
public:
    void SetSampleInstrumentItemValue(int, const SampleInstrumentItem&, int, ModuleFieldValue&) override {}
};

// Holds the model, the parameter values and the display state for all runs, with copies of the
// values and the three records taken at construction. Restore writes those copies back in place,
// which spares building a model for each input.
struct Fixture
{
    Fixture()
    {
        RegisterDspModules();
        state.SetModelLink(&model, &handler);
        state.SetModelEditSink(&editor);
        std::memcpy(values.data(), handler.GetStore().values, sizeof(float) * values.size());
        for (int k = 0; k < 3; ++k)
        {
            int words = 0;
            const std::int16_t* record = Program().GetRecord(DisplayFuzz::kRecordSlots[k], &words);
            // GetRecord counts 16-bit words, so a record spans 2 * words bytes.
            originals[k].assign(reinterpret_cast<const std::uint8_t*>(record),
                                reinterpret_cast<const std::uint8_t*>(record) + 2 * words);
        }
    }

    ZRKProgramPreset& Program() { return *model.GetProgramPreset(1); }

    // Every run starts from the same model and values.
    void Restore()
    {
        std::memcpy(handler.GetStore().values, values.data(), sizeof(float) * values.size());
        state.StoreValue(ParamId::SelectedInstrument, 0.0f, 13);
        for (int k = 0; k < 3; ++k)
        {
            int words = 0;
            auto* record = reinterpret_cast<std::uint8_t*>(Program().GetRecord(DisplayFuzz::kRecordSlots[k], &words));
            // Copies back as many bytes as were saved at construction, so a record must not have
            // become shorter since then.
            std::memcpy(record, originals[k].data(), originals[k].size());
        }
    }

    // The order matters: the model takes the handler's address and the state the kernel's, and
    // members are built from top to bottom and destroyed in reverse.
    ZRKParameterHandler handler{0, juce::File("/nonexistent/kelto-fuzz.prefs")};
    ZRKPresetChunkManager model{&handler};
    ZRKKernelGlobals kernel;
    ValueDisplayState state{&kernel};
    DiscardingEditor editor;
    // Parentheses make this a vector of that many floats; braces would make the count an element.
    // Its size also sets how much is copied from and to the handler's store.
    std::vector<float> values = std::vector<float>(kParameterValueSlotCount);
    std::vector<std::uint8_t> originals[3];
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

} // namespace

// Builds the fixture before the first input, so that no input is charged with the setup.
static int Initialize(int*, char***)
{
    TheFixture();
    return 0;
}

// Restores the fixture, lays the input's three records over the program's, then takes six-byte
// pairs until the input is used up. Pairs act in order, so a parameter set by one is in place for
// the changes translated after it.
static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fixture& f = TheFixture();
    f.Restore();
    Input in(data, size);
    for (int k = 0; k < 3; ++k)
    {
        const std::vector<std::uint8_t> bytes = in.Bytes(static_cast<std::size_t>(in.Number(2)));
        int words = 0;
        auto* record = reinterpret_cast<std::uint8_t*>(f.Program().GetRecord(DisplayFuzz::kRecordSlots[k], &words));
        // The record's place is as long as its length says; the bytes fill at most that.
        const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(2 * words));
        // An empty vector may hand memcpy a null pointer, hence the test. A short input replaces
        // only the front of the record; the rest keeps its restored bytes.
        if (n > 0)
            std::memcpy(record, bytes.data(), n);
    }
    while (!in.Empty())
    {
        const auto id = static_cast<std::uint16_t>(in.Number(2));
        const auto bits = static_cast<std::uint32_t>(in.Number(4));
        float value = 0.0f;
        // The bits are taken as they come, so NaN, infinities and values far outside 0 to 1 reach
        // the translation too.
        std::memcpy(&value, &bits, sizeof(value));
        if ((id & DisplayFuzz::kSetParameterBit) != 0)
        {
            // For example, id 0x8666 has the top bit set and sets parameter 0x0666, which is 1638.
            f.handler.SetParameter(ParamId{id & 0x7FFF}, value);
            continue;
        }
        ModuleParamWrites writes;
        // The loop below stops at the first entry that is not valid, so the list has to be reset
        // before the translation fills it.
        ResetModuleParamWrites(writes);
        int entry = 0;
        float display = 0.0f;
        int unit = 0;
        MapParameterToModuleWrites(f.state, ParameterChange{ParamId{id}, value}, writes, entry, display, unit);
        for (const ModuleParamWrite& w : writes)
        {
            if (!w.IsValid())
                break;
            Morvane::Quillax::Fuzzing::Check(w.program <= 16 && w.slot < 1305, "entry outside the model");
        }
        // The display value and unit from the translation are stored first, so the stored text is
        // made from them; the second text is made from the raw value instead.
        f.state.StoreValue(ParamId{id}, display, unit);
        f.state.GetParameterText(ParamId{id});
        f.state.GetTextForValue(ParamId{id}, value);
    }
    return 0;
}

KELTO_FUZZ_TARGET(display_translation, TestOneInput, Initialize);
