// MIDI packets into the VST3 conversion, with the controller tables mapped or not. The input,
// little-endian: 1 byte flags (bit 0 tables mapped, 1 an event list, 2 a program-change
// parameter), 1 byte steps, then packets of 10 bytes each (timestamp 4, length 1, data 4,
// immediate 1). Events never pass the list's room, and every value goes to a mapped id.

#include "FuzzRegistry.h"
#include "FuzzInput.h"

#include "quillax/vst3/CHandleMidi.h"

#include "platform/vst3host/EventList.h"
#include "platform/vst3host/ParameterChanges.h"

#include <set>

namespace {

using namespace Morvane;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Fuzzing;

} // namespace

// Turns the input into a set of MIDI tables and a packet list, hands both to PushInputMidiEvents
// once, then drains the places where results can land: the event list, the parameter changes, the
// transfer to the processor and the controller update ring. The set of mapped ids is filled
// alongside the tables and is what the results are checked against. All of it is local, so one
// input leaves nothing here for the next.
static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const auto flags = in.Number(1);
    // The byte gives -8 to 247, so zero and negative step counts are tried too; 18 gives 10.
    const auto steps = static_cast<std::int32_t>(in.Number(1)) - 8;
    MidiTables tables;
    std::set<std::int32_t> mapped;
    if (flags & 1)
    {
        tables.hasControllerMap = true;
        // The strides leave gaps, so mapped and unmapped controllers meet in one run. The id
        // depends on the entry alone: entry 7 is 1007 on channel 0 and on channel 3.
        for (int channel = 0; channel < kMidiChannels; channel += 3)
            for (int entry = 0; entry < kControllerEntries; entry += 7)
            {
                tables.controllers[static_cast<std::size_t>(channel)][static_cast<std::size_t>(entry)] = 1000 + entry;
                mapped.insert(1000 + entry);
            }
    }
    if (flags & 4)
    {
        tables.programChangeParameter.fill(77);
        tables.programChangeSteps.fill(steps);
        mapped.insert(77);
    }
    // Room for 16 events against as many as 256 packets, so a long input can ask for more than
    // fits.
    Vst3::EventList events(16);
    Vst3::ParameterChanges changes;
    changes.Prepare(8);
    Vst3::ParameterChangeTransfer toProcessor;
    toProcessor.SetMaxChanges(8);
    ControllerUpdateRing updates;
    CHandleMidi::Targets targets;
    targets.tables = &tables;
    targets.events = (flags & 2) ? &events : nullptr;
    targets.changes = &changes;
    targets.toProcessor = &toProcessor;
    targets.controllerUpdates = &updates;

    std::vector<Aax::AAX_CMidiPacket> packets;
    // Emptiness is tested per packet and not per field, so a tail shorter than 10 bytes still
    // makes a packet.
    while (!in.Empty() && packets.size() < 256)
    {
        Aax::AAX_CMidiPacket packet;
        packet.mTimestamp = static_cast<std::uint32_t>(in.Number(4));
        packet.mLength = static_cast<std::uint32_t>(in.Number(1));
        for (auto& byte : packet.mData)
            byte = static_cast<std::uint8_t>(in.Number(1));
        packet.mIsImmediate = static_cast<Aax::AAX_CBoolean>(in.Number(1));
        packets.push_back(packet);
    }
    // The stream points into the vector's storage, so it is made only once the last packet is in;
    // a later push_back could move the data.
    Aax::AAX_CMidiStream stream{static_cast<std::uint32_t>(packets.size()), packets.data()};
    // The node's own pointer is the stream, which the first call simply casts back; the other two
    // are stubs.
    static const Aax::AAX_IMIDINodeCalls calls = {
        [](void* node) { return static_cast<Aax::AAX_CMidiStream*>(node); },
        [](void*, const Aax::AAX_CMidiPacket*) { return Aax::AAX_Result{0}; },
        [](void*) { return static_cast<Aax::AAX_ITransport*>(nullptr); },
    };
    Aax::AAX_IMIDINode node{&calls, &stream};
    CHandleMidi::PushInputMidiEvents(&node, targets);

    Check(events.getEventCount() <= events.Capacity(), "events within the list's room");
    for (Vst3::Sb::int32 q = 0; q < changes.getParameterCount(); ++q)
    {
        auto* queue = changes.getParameterData(q);
        // With neither table flag set the set is empty, and then a single queue is enough to fail.
        Check(mapped.count(static_cast<std::int32_t>(queue->getParameterId())) == 1, "points only for mapped ids");
        Check(queue->getPointCount() <= Vst3::ParameterValueQueue::kPoints, "a queue keeps its room");
        for (Vst3::Sb::int32 p = 0; p < queue->getPointCount(); ++p)
        {
            Vst3::Sb::int32 offset = 0;
            double value = 0.0;
            queue->getPoint(p, offset, value);
            Check(value >= 0.0 && value <= 1.0, "values are normalised");
        }
    }
    ControllerUpdateRing::Update update;
    while (updates.Pop(update))
        Check(mapped.count(update.id) == 1 && update.value >= 0.0 && update.value <= 1.0, "updates for mapped ids");
    Vst3::ParameterChangeTransfer::Change change;
    while (toProcessor.GetNextChange(change))
        Check(change.id == 77 && change.value >= 0.0 && change.value <= 1.0, "program changes in range");
    return 0;
}

KELTO_FUZZ_TARGET(quillax_vst3_midi, TestOneInput);
