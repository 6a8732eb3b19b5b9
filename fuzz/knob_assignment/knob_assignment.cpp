// Knob assignment tables and connection tables from projects: an arbitrary slot-56 record and
// connection table of a program, shown by a window row (LoadAssignment for each destination),
// its parameter list filled for a module (FillParamList), a target chosen (SelectTarget), every
// offered item picked and the connections-changed notice delivered. Nothing may be read or
// written past the record or the table.

#include "FuzzRegistry.h"
#include "KnobAssignmentInput.h"

#include "editor/instrument/assign/ZRKParameterAssignSlide.h"

#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "base/messages/TQGuiInterface.h"
#include "model/ZRKParameterHandler.h"

#include <cstring>
#include <map>
#include <memory>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

// Parameters held in a table, writes stored; messages delivered at once.
class StoreGui : public TQGuiInterface
{
public:
    // Delivers in registration order before returning. The message belongs to this call, so a
    // listener may use the pointer only until it returns. The loop walks the live vector, so a
    // listener must not register or unregister for the same kind while it runs.
    void SendGuiMessage(int kind, std::unique_ptr<TQGuiMessage> message, bool) override
    {
        for (TQGuiMessageListener* listener : m_listeners[kind])
            listener->OnGuiMessage(kind, message.get());
    }
    void AddGuiMessageListener(int kind, TQGuiMessageListener* listener) override { m_listeners[kind].push_back(listener); }
    void RemoveGuiMessageListener(int kind, TQGuiMessageListener* listener) override { std::erase(m_listeners[kind], listener); }
    void SetParameterValue(ParamId id, float value, int) override { m_values[id] = value; }
    // An id that was not set reads as 0, and the contains test keeps the read from adding an
    // entry.
    float GetParameterValue(ParamId id) override { return m_values.contains(id) ? m_values[id] : 0.0f; }

private:
    std::map<int, float> m_values;
    std::map<int, std::vector<TQGuiMessageListener*>> m_listeners;
};

struct Model
{
    Model()
    {
        Fuzz::InitialiseJuce();
    }
    // The handler comes first because the chunk manager is built from its pointer, and members are
    // destroyed in reverse order.
    std::unique_ptr<ZRKParameterHandler> handler = std::make_unique<ZRKParameterHandler>(0);
    std::unique_ptr<ZRKPresetChunkManager> chunks = std::make_unique<ZRKPresetChunkManager>(handler.get());
};

// Built on the first call and kept for the process, so each input gets the same program and must
// reset it first.
Model& TheModel()
{
    static Model* model = new Model();
    return *model;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Model& model = TheModel();
    ZRKProgramPreset& program = *model.chunks->GetProgramAt(Fuzzing::kFuzzInstrument);
    program.ResetToDefaults(true);
    Fuzzing::PlaceFixtureModules(program);

    Quillax::Fuzzing::Input input(data, size);
    // The remainders fold any byte into range: 7 gives knob 1, and 57 gives list slot 1.
    const int knob = static_cast<int>(input.Number(1) % 6);
    const int destination = static_cast<int>(input.Number(1) % 4);
    const int listSlot = static_cast<int>(input.Number(1) % 56);
    const std::int32_t choice = input.Int32();
    // At most 80 records. The loop below writes straight into the program's storage, so this
    // remainder is its only bound.
    const int count = static_cast<int>(input.Number(1) % 81);
    ConnectionRecord* storage = program.GetConnectionStorage();
    for (int c = 0; c < count; ++c)
    {
        storage[c].word = static_cast<ConnectionWord>(input.Number(4));
        storage[c].amount = static_cast<std::int16_t>(input.Number(2));
        storage[c].amount2 = static_cast<std::int16_t>(input.Number(2));
    }
    program.GetConnectionManager().AttachConnections(storage, count);

    StoreGui gui;
    for (int d = 0; d < 4; ++d)
    {
        const auto bits = static_cast<std::uint32_t>(input.Number(4));
        float value = 0.0f;
        // Copies the bit pattern, so NaN, infinities and out-of-range values reach the row as
        // targets too.
        std::memcpy(&value, &bits, sizeof value);
        // Four consecutive parameters a knob: knob 2, destination 3 lies 11 past the first.
        gui.SetParameterValue(ParamId::AssignKnob1Destination1Target + 4 * knob + d, value, 0);
    }
    int words = 0;
    std::int16_t* record = program.GetRecord(kProgSpecSlot, &words);
    const auto bytes = input.Bytes(static_cast<std::size_t>(2 * words));
    // Copies just the bytes obtained, so a short input changes the start of the record and the
    // rest keeps its default.
    if (record != nullptr && !bytes.empty())
        std::memcpy(record, bytes.data(), bytes.size());

    ZRKParameterAssignSlide row(&gui, model.chunks.get(), nullptr, Fuzzing::kFuzzInstrument, knob, destination);
    for (int d = 0; d < 4; ++d)
        row.LoadAssignment(Fuzzing::kFuzzInstrument, knob, d);
    // The loop above leaves the row on destination 3, so the chosen one is loaded again before the
    // list and target steps.
    row.LoadAssignment(Fuzzing::kFuzzInstrument, knob, destination);
    // Slot 50, for example, becomes the first sample group plus 3.
    row.FillParamList(listSlot < 47 ? listSlot : kFirstSampleZoneGroupSlot + listSlot - 47);
    // The unsigned cast makes the shift yield 0 or 1: 0x80000007 means a cable with item id 7.
    const bool cable = (static_cast<std::uint32_t>(choice) >> 31) != 0;
    row.SelectTarget(choice & 0x7FFFFFFF, cable);
    juce::ComboBox& parameters = row.GetParamBox();
    // Each pick notifies before setSelectedId returns and may change the list, so the item count
    // is read again on every pass.
    for (int i = 0; i < parameters.getNumItems(); ++i)
        parameters.setSelectedId(parameters.getItemId(i), juce::sendNotificationSync);
    gui.SendGuiMessage(ToInt(Morvane::GuiMessageKind::ConnectionsChanged), std::make_unique<TQGuiMessage>(), true);
    row.GetModuleBox().setSelectedId(KnobAssign::kNoneId, juce::sendNotificationSync);
    // Runs while the row and the interface still exist, so pending messages do not outlive what
    // they refer to.
    Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_TARGET(knob_assignment, TestOneInput);
