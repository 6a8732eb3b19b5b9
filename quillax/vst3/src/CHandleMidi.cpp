/*
 * Turns the MIDI packets of one audio block into what a VST3 guest understands. Notes and
 * polyphonic pressure become events; controllers, pitch bend, channel pressure and program changes
 * become normalised parameter values, found through tables built beforehand for each channel.
 * Parameter values travel two ways, to the processor for this block and through a ring to the edit
 * controller, which is updated later on another thread. Nothing is kept between packets: the
 * caller supplies the destinations anew for each block, and a null destination is skipped.
 */
#include "quillax/vst3/CHandleMidi.h"

#include "QuillaxLog.h"

#include <cstring>

namespace Morvane::Quillax {

using namespace Vst3;

namespace {

constexpr const char* kMidi = "midi";

// A data byte as the value nearest byte / 127: a guest turning it back into a byte gets the
// same byte whether it rounds or truncates (multiplying by 1/127 lands below it for some).
float ByteToFloat(std::uint8_t byte)
{
    return static_cast<float>(byte) / 127.0f;
}

double ByteToDouble(std::uint8_t byte)
{
    return byte / 127.0;
}

// Sends one value to both halves of the guest: a point at its sample offset for the processor, and
// a plain value for the edit controller. If the processor's list yields no queue, the controller
// is still told.
void AddPoint(const CHandleMidi::Targets& targets, std::int32_t id, double value, Sb::int32 offset, bool logged)
{
    if (targets.changes != nullptr)
    {
        Sb::int32 index = 0;
        const SbVst::ParamID parameter = static_cast<SbVst::ParamID>(id);
        if (SbVst::IParamValueQueue* queue = targets.changes->addParameterData(parameter, index))
        {
            if (logged)
                Log(kMidi, kLogDebug, "CHandleMidi::PushInputMidiEvents kController AddPoint index ", index, " - value ",
                    value, " timestamp ", offset);
            Sb::int32 point = 0;
            queue->addPoint(offset, value, point);
        }
    }
    if (targets.controllerUpdates != nullptr)
        targets.controllerUpdates->Push(id, value);
}

// Null means that the guest has no controller mapping whatsoever, which differs from a table whose
// entry is kNoParameter. The channel comes from the status byte's low four bits, so it is 0 to 15
// and fits the table.
const std::array<std::int32_t, kControllerEntries>* ChannelTable(const CHandleMidi::Targets& targets, int channel)
{
    if (targets.tables == nullptr || !targets.tables->hasControllerMap)
        return nullptr;
    return &targets.tables->controllers[static_cast<std::size_t>(channel)];
}

} // namespace

// Packets are handled in buffer order, so a note-off that follows a note-on of the same time stamp
// also follows it in the guest's event list.
void CHandleMidi::PushInputMidiEvents(Aax::AAX_IMIDINode* node, const Targets& targets)
{
    if (node == nullptr)
        return;
    const Aax::AAX_CMidiStream* stream = node->GetNodeBuffer();
    if (stream == nullptr || stream->mBuffer == nullptr)
        return;
    for (std::uint32_t i = 0; i < stream->mBufferSize; ++i)
        PushPacket(stream->mBuffer[i], targets);
}

// Decodes one packet by its status byte: the high four bits choose the message, the low four the
// channel. A message the guest has no use for ends without touching the targets.
void CHandleMidi::PushPacket(const Aax::AAX_CMidiPacket& packet, const Targets& targets)
{
    if (packet.mLength == 0)
        return;
    const std::uint8_t status = packet.mData[0];
    const int kind = status & 0xF0;
    const int channel = status & 0x0F;
    // Data bytes past the packet's length read as 0; every data byte is 7 bits.
    const std::uint8_t data1 = packet.mLength > 1 ? packet.mData[1] & 0x7F : 0;
    const std::uint8_t data2 = packet.mLength > 2 ? packet.mData[2] & 0x7F : 0;
    // The time stamp is unsigned and the guest's offset is signed. A value such as 0x80000000
    // would turn negative, which the loader places at the start of the block; held at 0x7FFFFFFF
    // it lands at the end.
    const auto offset = static_cast<Sb::int32>(packet.mTimestamp > 0x7FFFFFFFu ? 0x7FFFFFFFu : packet.mTimestamp);

    SbVst::Event event;
    // Event holds a union, and each case fills only its own member. Zeroing the whole record keeps
    // stack bytes from reaching the guest.
    std::memset(&event, 0, sizeof event);
    event.busIndex = 0;
    event.sampleOffset = offset;
    event.ppqPosition = 0;
    event.flags = packet.mIsImmediate != 0 ? SbVst::Event::kIsLive : 0;

    switch (kind)
    {
        case 0x80:
        case 0x90:
            if (kind == 0x80)
            {
                Log(kMidi, kLogDebug, "CHandleMidi::PushInputMidiEvents kNoteOff - pitch:", static_cast<int>(data1));
                event.type = SbVst::Event::kNoteOffEvent;
                event.noteOff.channel = static_cast<Sb::int16>(channel);
                event.noteOff.pitch = data1;
                event.noteOff.velocity = ByteToFloat(data2);
                // With -1 no note id is given, and the guest pairs note-on and note-off by channel
                // and pitch.
                event.noteOff.noteId = -1;
            }
            else
            {
                Log(kMidi, kLogDebug, "CHandleMidi::PushInputMidiEvents kNoteOn - pitch:", static_cast<int>(data1));
                event.type = SbVst::Event::kNoteOnEvent;
                event.noteOn.channel = static_cast<Sb::int16>(channel);
                event.noteOn.pitch = data1;
                event.noteOn.tuning = 0.0f;
                event.noteOn.velocity = ByteToFloat(data2);
                event.noteOn.length = 0;
                event.noteOn.noteId = -1;
            }
            // Without an event input the guest takes no notes.
            if (targets.events != nullptr)
                targets.events->addEvent(event);
            return;
        case 0xA0:
            Log(kMidi, kLogDebug, "CHandleMidi::PushInputMidiEvents kPolyPressure");
            event.type = SbVst::Event::kPolyPressureEvent;
            event.polyPressure.channel = static_cast<Sb::int16>(channel);
            event.polyPressure.pitch = data1;
            event.polyPressure.pressure = ByteToFloat(data2);
            event.polyPressure.noteId = -1;
            if (targets.events != nullptr)
                targets.events->addEvent(event);
            return;
        case 0xB0:
        {
            const auto* table = ChannelTable(targets, channel);
            if (table == nullptr)
            {
                Log(kMidi, kLogDebug, "CHandleMidi::PushInputMidiEvents Input Controller Event - channel empty");
                return;
            }
            // data1 is at most 127, so a controller message cannot reach the entries 128 and 129
            // that stand for channel pressure and pitch bend.
            const std::int32_t id = (*table)[data1];
            if (id == kNoParameter)
            {
                Log(kMidi, kLogDebug, "CHandleMidi::PushInputMidiEvents Param not define");
                return;
            }
            AddPoint(targets, id, ByteToDouble(data2), offset, true);
            return;
        }
        case 0xE0:
        {
            Log(kMidi, kLogDebug, "CHandleMidi::PushInputMidiEvents kPitchBendStatus");
            const auto* table = ChannelTable(targets, channel);
            if (table == nullptr || (*table)[kPitchBendEntry] == kNoParameter)
                return;
            // The low seven bits arrive first. The centre position, data2 = 64 and data1 = 0,
            // gives 8192 / 16383, about 0.50003; both bytes at 127 give 16383 / 16383 = 1.
            AddPoint(targets, (*table)[kPitchBendEntry], (data2 * 128.0 + data1) / 16383.0, offset, false);
            return;
        }
        case 0xD0:
        {
            Log(kMidi, kLogDebug, "CHandleMidi::PushInputMidiEvents kAfterTouchStatus");
            const auto* table = ChannelTable(targets, channel);
            if (table == nullptr || (*table)[kChannelAftertouchEntry] == kNoParameter)
                return;
            // Channel pressure has a single data byte, so the value is data1 here and not data2.
            AddPoint(targets, (*table)[kChannelAftertouchEntry], ByteToDouble(data1), offset, false);
            return;
        }
        case 0xC0:
        {
            Log(kMidi, kLogDebug, "CHandleMidi::PushInputMidiEvents kProgramChangeStatus");
            if (targets.tables == nullptr)
                return;
            // Program changes have a table of their own and do not need the controller mapping, so
            // hasControllerMap is not consulted.
            const std::int32_t id = targets.tables->programChangeParameter[static_cast<std::size_t>(channel)];
            const std::int32_t steps = targets.tables->programChangeSteps[static_cast<std::size_t>(channel)];
            // A step count of n means n + 1 states, so program n is still valid. The test for
            // steps <= 0 also protects the division below.
            if (id == kNoParameter || steps <= 0 || data1 > steps)
                return;
            // Program 3 of a parameter with 15 steps becomes 3 / 15 = 0.2.
            const double value = static_cast<double>(data1) / steps;
            // Goes into the loader's MIDI ring and not into the block's list. The loader empties
            // that ring into the list at the start of Process, so the change still takes effect in
            // this block.
            if (targets.toProcessor != nullptr)
                targets.toProcessor->AddChange(static_cast<SbVst::ParamID>(id), value, offset);
            if (targets.controllerUpdates != nullptr)
                targets.controllerUpdates->Push(id, value);
            return;
        }
        // System messages (0xF0 and up) and packets that begin with a data byte are dropped.
        default:
            return;
    }
}

} // namespace Morvane::Quillax
