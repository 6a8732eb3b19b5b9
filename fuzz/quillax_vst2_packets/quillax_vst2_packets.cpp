// Host chunk records and MIDI packets into an instance over the recording guest (accepted,
// 12 parameters). The input, little-endian, is a list of items, each 1 byte of kind (% 2):
//   0 a chunk record: 1 byte id (0 the kit's, 1 the guest's, other: 4 bytes follow), 4 bytes
//     size field, 2 bytes capacity C, C bytes
//   1 a block: 1 byte packets (% 16) of 10 bytes each (timestamp 4, length 1, data 4,
//     immediate 1), 2 bytes length (% 2049)
// The guest must never be handed more bytes than the record holds, and never a packet as
// more than one event.

#include "FuzzRegistry.h"
#include "Vst2FuzzInput.h"

namespace {

using namespace Morvane;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Fuzzing;
using namespace Morvane::Quillax::Testing;
using namespace Morvane::Vst2;

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    RecordingLibrary& guest = Guest();
    RecordingGuest::Reset(guest.Script());
    GuestInstance rig(guest.Path(), 44100.0f, 2048);
    Check(rig.fakeHost != nullptr, "the recording guest is accepted");
    QuillaxHost::Instance& instance = *rig.instance;
    Input in(data, size);
    for (int items = 0; items < 32 && !in.Empty(); ++items)
    {
        guest.Clear();
        if (in.Number(1) % 2 == 0)
        {
            const auto choice = in.Number(1);
            const AAX_CTypeID id = choice == 0   ? kAAX_ParameterChunkID
                                   : choice == 1 ? kProductCode
                                                 : static_cast<AAX_CTypeID>(in.Number(4));
            const std::int32_t sizeField = in.Int32();
            const auto capacity = static_cast<std::int32_t>(in.Number(2));
            const std::vector<std::uint8_t> bytes = in.Bytes(static_cast<std::size_t>(capacity));
            QuillaxHost::ChunkRecord record(id, capacity);
            std::copy(bytes.begin(), bytes.end(), record.Data());
            record.Get()->fSize = sizeField;
            rig.parameters->SetChunk(id, record.Get());
            for (const Call& call : guest.Calls(CallKind::kDispatch))
                if (call.opcode == effSetChunk)
                    Check(call.value >= 0 && call.value <= capacity - 60, "the guest gets at most the record's bytes");
        }
        else
        {
            const auto packets = in.Number(1) % 16;
            for (std::uint64_t i = 0; i < packets; ++i)
            {
                AAX_CMidiPacket packet;
                packet.mTimestamp = static_cast<std::uint32_t>(in.Number(4));
                packet.mLength = static_cast<std::uint32_t>(in.Number(1));
                for (auto& byte : packet.mData)
                    byte = static_cast<std::uint8_t>(in.Number(1));
                packet.mIsImmediate = static_cast<AAX_CBoolean>(in.Number(1));
                instance.QueueMidi(packet);
            }
            const auto length = static_cast<std::int32_t>(in.Number(2) % (instance.MaxBlockLength() + 1));
            QuillaxHost::ProcessBlock({&instance}, length);
            std::uint64_t events = 0;
            for (const Call& call : guest.Calls(CallKind::kDispatch))
                if (call.opcode == effProcessEvents)
                {
                    Check(call.numEvents == 1, "one event per call");
                    Check(call.event.byteSize >= 0 && call.event.byteSize <= 4, "a packet's length is bounded");
                    ++events;
                }
            // A restored kit chunk may have switched the bypass on (a normalised value of a
            // half or more): the guest then gets nothing.
            double bypass = 0.0;
            rig.parameters->GetParameterNormalizedValue(kBypassParameterID, &bypass);
            Check(events == (bypass >= 0.5 ? 0 : packets), "one call per packet");
        }
    }
    return 0;
}

KELTO_FUZZ_TARGET(quillax_vst2_packets, TestOneInput);
