// Seeds for the knob assignment target: tables the windows themselves wrote over the fixture
// program with its own connections: an empty table, a cable and a module parameter chosen,
// and a table whose record is one word short.

#include "FuzzRegistry.h"
#include "KnobAssignmentInput.h"

#include "editor/instrument/assign/ZRKParameterAssignSlide.h"

#include "FuzzInput.h"
#include "FuzzSupport.h"
#include "StoreGui.h"

#include "engine/graph/ConnectionManager.h"
#include "model/ZRKParameterHandler.h"

#include <map>

namespace {

using namespace Morvane;
using namespace Morvane::Kelto;

using Morvane::Fuzz::StoreGui;

// Writes one input in the order TestOneInput reads it, so a field added or resized here must
// change there too. A headerLength of 0 or more replaces the record's word 2, and -1 keeps the
// stored word.
std::string Seed(ZRKProgramPreset& program, StoreGui& gui, int knob, int destination, int listSlot,
                 std::uint32_t choice, int headerLength = -1)
{
    std::vector<std::uint8_t> out;
    Quillax::Fuzzing::Append(out, static_cast<std::uint64_t>(knob), 1);
    Quillax::Fuzzing::Append(out, static_cast<std::uint64_t>(destination), 1);
    Quillax::Fuzzing::Append(out, static_cast<std::uint64_t>(listSlot), 1);
    Quillax::Fuzzing::Append(out, choice, 4);
    const ConnectionManager& connections = program.GetConnectionManager();
    // One byte that the target reduces mod 81, so counts up to 80 come back unchanged.
    Quillax::Fuzzing::Append(out, static_cast<std::uint64_t>(connections.ConnectionCount()), 1);
    for (int c = 0; c < connections.ConnectionCount(); ++c)
    {
        const ConnectionRecord& r = connections.Connection(c);
        Quillax::Fuzzing::Append(out, r.word, 4);
        // Through an unsigned 16-bit type, so a negative amount is not sign-extended: -1 is passed
        // on as 0xFFFF.
        Quillax::Fuzzing::Append(out, static_cast<std::uint16_t>(r.amount), 2);
        Quillax::Fuzzing::Append(out, static_cast<std::uint16_t>(r.amount2), 2);
    }
    for (int d = 0; d < 4; ++d)
    {
        const float value = gui.values[ParamId::AssignKnob1Destination1Target + 4 * knob + d];
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Quillax::Fuzzing::Append(out, bits, 4);
    }
    int words = 0;
    const std::int16_t* record = program.GetRecord(kProgSpecSlot, &words);
    // The record keeps its full size in the input, and just the one word is swapped.
    for (int w = 0; w < words; ++w)
        Quillax::Fuzzing::Append(out, static_cast<std::uint16_t>(w == 2 && headerLength >= 0 ? headerLength : record[w]), 2);
    return { out.begin(), out.end() };
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Fuzz::InitialiseJuce();
    auto handler = std::make_unique<ZRKParameterHandler>(0);
    auto chunks = std::make_unique<ZRKPresetChunkManager>(handler.get());
    ZRKProgramPreset& program = *chunks->GetProgramAt(Fuzzing::kFuzzInstrument);
    program.ResetToDefaults(true);
    // The same reset and modules as in the target, so slots and item ids in the seeds mean the
    // same there.
    Fuzzing::PlaceFixtureModules(program);
    // Envelope 1 into an input of Filter 1 and Lfo 1 into the Output.
    program.AddConnection(1, 0, 10, 0, 16256, 0, 0);
    // This is the cable the first row picks below by CableItemId(14, 0, 10, 1), so the two must
    // stay in step.
    program.AddConnection(14, 0, 10, 1, 8000, 0, 0);
    program.AddConnection(22, 0, 20, 1, 4000, 0, 0);
    program.AddConnection(10, 0, 20, 0, 16256, 0, 0);
    StoreGui gui;

    // Written before a row has touched the program, so the assignment table still holds its
    // defaults, next to the connections added above.
    Fuzz::WriteBytes(folder / "empty", Seed(program, gui, 0, 0, 10, 7));
    {
        ZRKParameterAssignSlide row(&gui, chunks.get(), nullptr, Fuzzing::kFuzzInstrument, 1, 3);
        // Module ids are the slot plus one, since a ComboBox uses id 0 for no selection. The
        // module is picked before the parameter because its notification decides what the
        // parameter box offers.
        row.GetModuleBox().setSelectedId(14 + 1, juce::sendNotificationSync);
        row.GetParamBox().setSelectedId(KnobAssign::CableItemId(14, 0, 10, 1), juce::sendNotificationSync);
        // A second row on the same knob, program and interface, so the seeds below hold both
        // destinations, 3 and 0.
        ZRKParameterAssignSlide second(&gui, chunks.get(), nullptr, Fuzzing::kFuzzInstrument, 1, 0);
        second.GetModuleBox().setSelectedId(10 + 1, juce::sendNotificationSync);
        second.GetParamBox().setSelectedId(7, juce::sendNotificationSync);
        second.GetMinSlider().setValue(0.25, juce::sendNotificationSync);
    }
    // Bit 31 marks a cable; 14, 1 and 10 are the numbers of the cable picked above. The word is
    // 0x80A100E0, and the target strips the top bit to get item id 0x00A100E0.
    Fuzz::WriteBytes(folder / "cable_and_cutoff", Seed(program, gui, 1, 3, 14, 0x80000000u | (14 << 4) | (1 << 16) | (10 << 20)));
    // List slot 48 takes the target's sample group branch, and 363 goes into word 2 of the record.
    Fuzz::WriteBytes(folder / "short_record", Seed(program, gui, 1, 0, 48, 7, 363));
    Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_SEED_WRITER(knob_assignment, WriteSeeds);
