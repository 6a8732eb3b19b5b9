// An instance's life over the recording guest, whose every answer comes from the input
// (Vst2GuestScript.h): texts without their zero, counts out of range, records without an
// effect, rectangles and chunks that are not there, MIDI output that lies about its count;
// and host calls on the instance. Nothing may escape, read past a buffer or write past a
// channel, and the outputs the guest does not have stay silent.

#include "FuzzRegistry.h"
#include "Vst2FuzzInput.h"
#include "Vst2GuestScript.h"

#include "quillax/CWrapperGUI.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace Morvane;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Fuzzing;
using namespace Morvane::Quillax::Testing;
using namespace Morvane::Vst2;

// Runs one instance over a guest whose answers are read from the front of the input; the rest of
// the input is up to 32 host calls. The script must be complete before the instance is built,
// because building it already questions the guest. The guest library is loaded once per process
// and shared by all inputs, so its state is reset at the start, and its count of live effects is
// checked and cleared at the end. The fields are read in the order the seed writer puts them down.
void Script(Input& in, RecordingGuest::Script& script)
{
    const char* vendors[] = {"Morvane", "MORVANE", "Morvane "};
    const auto vendor = in.Number(1);
    if (vendor < 3)
    {
        std::snprintf(script.vendor, sizeof script.vendor, "%s", vendors[vendor]);
        // Counts the closing zero: "Morvane" has 7 letters and gives 8 bytes.
        script.vendorBytes = static_cast<int>(std::strlen(vendors[vendor]) + 1);
    }
    else
    {
        const std::vector<std::uint8_t> bytes = in.Bytes(256);
        // The 'x' goes in first so that places the copy doesn't reach hold no zero. The text is
        // given as 256 bytes with no terminator added.
        std::fill(std::begin(script.vendor), std::end(script.vendor), 'x');
        std::copy(bytes.begin(), bytes.end(), script.vendor);
        script.vendorBytes = 256;
    }
    const auto id = in.Number(1);
    script.uniqueID = id == 0 ? FourCharCode("MvZK") : id == 1 ? 0 : in.Int32();
    script.vendorVersion = static_cast<VstIntPtr>(in.Number(4));
    const auto parameters = in.Number(1);
    // Two byte values stand for counts out of the ordinary, -1 and 1048576; the others stay below
    // 40, so 253 gives 13.
    script.numParams = parameters == 255 ? -1 : parameters == 254 ? (1 << 20) : static_cast<VstInt32>(parameters % 40);
    script.numPrograms = static_cast<VstInt32>(in.Number(1) % 5);
    script.numInputs = static_cast<VstInt32>(in.Number(1) % 6);
    script.numOutputs = static_cast<VstInt32>(in.Number(1) % 41);
    const double value = in.Double();
    // The clamp keeps the value within the range of a float, where the conversion is defined; an
    // infinity becomes 1e30 or -1e30. NaN is handled apart and stays NaN.
    script.parameterValue = std::isnan(value) ? std::nanf("") : static_cast<float>(std::clamp(value, -1e30, 1e30));
    const auto failures = in.Number(1);
    script.entryGivesNull = (failures & 1) != 0;
    script.entryThrows = (failures & 2) != 0;
    script.wrongMagic = (failures & 4) != 0;
    script.nullProcessReplacing = (failures & 8) != 0;
    // This bit and the next take something away when set, so a failure byte of zero means a guest
    // with nothing wrong.
    script.hasRect = (failures & 16) == 0;
    script.chunkPointer = (failures & 32) == 0;
    script.rect.top = static_cast<VstInt16>(in.Number(2));
    script.rect.left = static_cast<VstInt16>(in.Number(2));
    script.rect.bottom = static_cast<VstInt16>(in.Number(2));
    script.rect.right = static_cast<VstInt16>(in.Number(2));
    // Both branches use two bytes. The negative one subtracts one more, so a stored 0 gives -1 and
    // the length can't come out as zero.
    script.chunkLength = (failures & 64) != 0 ? -static_cast<VstIntPtr>(in.Number(2)) - 1
                                              : static_cast<VstIntPtr>(in.Number(2) % (RecordingGuest::kMaxChunkBytes + 1));
    script.midiOutCount = static_cast<int>(in.Number(1) % (RecordingGuest::kMaxMidiOut + 1));
    // Independent of midiOutCount, so the block can claim more events than it carries, or a
    // negative number.
    script.midiOutNumEvents = in.Int32();
    for (int i = 0; i < script.midiOutCount; ++i)
    {
        const std::vector<std::uint8_t> bytes = in.Bytes(sizeof(VstMidiEvent));
        // Cleared first, so that bytes the copy doesn't cover are zero and not left from an
        // earlier script.
        std::memset(&script.midiOut[i], 0, sizeof(VstMidiEvent));
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::uint8_t*>(&script.midiOut[i]));
    }
}

// Here the number is the name itself, without a shift: 3 gives "3", 25 wraps to "5" and 19 is the
// bypass.
std::string ParameterID(std::uint64_t choice)
{
    choice %= 20;
    return choice == 19 ? std::string(kBypassParameterID) : std::to_string(choice);
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    RecordingLibrary& guest = Guest();
    // Comes before Script, since the shared guest still holds what the previous input left.
    RecordingGuest::Reset(guest.Script());
    Input in(data, size);
    Script(in, guest.Script());
    const VstInt32 guestOutputs = guest.Script().numOutputs;
    // A record the host cannot use is left alone, never closed.
    const bool usableRecord = !guest.Script().wrongMagic && !guest.Script().nullProcessReplacing &&
                              guest.Script().numParams >= 0 && guest.Script().numParams <= kMaxEffectParameters;

    // Blocks up to 2048 frames: past the 1024 the guest is first told, not slower than needed.
    auto rig = std::make_unique<GuestInstance>(guest.Path(), 44100.0f, 2048);
    QuillaxHost::Instance& instance = *rig->instance;
    std::unique_ptr<QuillaxHost::Editor> editor;
    // NaN equals nothing, not even itself, so a channel that nobody writes fails the comparison
    // with 0.0f after the block.
    instance.SetOutputPrefill(std::nanf(""));

    for (int calls = 0; calls < 32 && !in.Empty(); ++calls)
    {
        switch (static_cast<GuestCall>(in.Number(1) % kCallKinds))
        {
        case kProcess:
        {
            // From 0 up to and including the longest block: with 2048 frames, a stored 2049 wraps
            // to 0.
            const auto length = static_cast<std::int32_t>(in.Number(2) % (instance.MaxBlockLength() + 1));
            const auto packets = in.Number(1) % 8;
            for (std::uint64_t i = 0; i < packets; ++i)
            {
                AAX_CMidiPacket packet;
                packet.mTimestamp = static_cast<std::uint32_t>(in.Number(4));
                // Anything from 0 to 255, so a packet can claim far more bytes than its data
                // holds.
                packet.mLength = static_cast<std::uint32_t>(in.Number(1));
                for (auto& byte : packet.mData)
                    byte = static_cast<std::uint8_t>(in.Number(1));
                packet.mIsImmediate = static_cast<AAX_CBoolean>(in.Number(1));
                // Queued ahead of ProcessBlock, so the packets are waiting when the block runs.
                instance.QueueMidi(packet);
            }
            const auto rate = in.Number(1);
            float value = 0.0f;
            // Only rates above 2 bring their own four bytes, and these can form zero, a negative
            // rate or NaN.
            if (rate > 2)
            {
                const auto bits = static_cast<std::uint32_t>(in.Number(4));
                std::memcpy(&value, &bits, sizeof value);
            }
            instance.SetSampleRate(rate == 0 ? 44100.0f : rate == 1 ? 48000.0f : rate == 2 ? 96000.0f : value);
            instance.Transport().playing = in.Number(1) % 2 == 1;
            instance.Transport().ticks = static_cast<std::int64_t>(in.Number(8));
            QuillaxHost::ProcessBlock({&instance}, length);
            instance.TakeMidiOutput();
            // Looks at the last frame, so an empty block is left out, and so is an instance that
            // did not accept the guest. With 2 guest outputs the check starts at channel 2; a
            // guest with kOutputChannels or more leaves nothing to check.
            if (rig->fakeHost != nullptr && length > 0)
                for (int channel = std::max(guestOutputs, 0); channel < kOutputChannels; ++channel)
                    Check(instance.Output(channel)[length - 1] == 0.0f, "an output the guest does not have is silent");
            break;
        }
        case kSetParameter:
        {
            const std::string id = ParameterID(in.Number(1));
            instance.SetParameter(id, in.Double());
            break;
        }
        case kAutomate:
        {
            const std::int32_t index = in.Int32();
            const auto bits = static_cast<std::uint32_t>(in.Number(4));
            float value = 0.0f;
            std::memcpy(&value, &bits, sizeof value);
            // The arguments are read even when there is no host to call, which keeps the later
            // calls in step. The index goes through unchanged, negative or huge.
            if (rig->fakeHost != nullptr)
                guest.CallHost(audioMasterAutomate, index, 0, nullptr, value);
            break;
        }
        case kSaveChunks:
            // Only HostError counts as a refusal; another exception type leaves this function and
            // fails the run.
            try
            {
                instance.SaveChunks();
            }
            catch (const QuillaxHost::HostError&)
            {
                // A guest chunk that cannot be read is refused.
            }
            break;
        case kRestoreChunk:
        {
            const std::int32_t sizeField = in.Int32();
            const auto capacity = static_cast<std::int32_t>(in.Number(2));
            const std::vector<std::uint8_t> bytes = in.Bytes(static_cast<std::size_t>(capacity));
            QuillaxHost::ChunkRecord record(kProductCode, capacity);
            std::copy(bytes.begin(), bytes.end(), record.Data());
            // Set last and apart from the capacity, so the claim and the real size can disagree.
            record.Get()->fSize = sizeField;
            rig->parameters->SetChunk(kProductCode, record.Get());
            Check(!rig->parameters->IsRestoringChunk(), "the restore flag is lowered");
            break;
        }
        case kView:
            switch (in.Number(1) % 4)
            {
            case 0:
                // Each open makes a new editor. It is built before the assignment destroys the old
                // one, so on a second open two exist for a moment.
                editor = std::make_unique<QuillaxHost::Editor>(instance, CWrapperGUI::Create()->Binary());
                // A plain number in the place of a window handle; nothing may read through it.
                editor->OpenView(reinterpret_cast<void*>(0x2a00017));
                break;
            case 1:
                // Without an editor a timer or size call does nothing; unlike an open, it doesn't
                // make one.
                if (editor)
                    editor->Idle();
                break;
            case 2: editor.reset(); break;
            default:
                if (editor)
                {
                    AAX_Point point;
                    editor->ViewSize(point);
                }
                break;
            }
            break;
        case kSizeWindow:
        {
            const std::int32_t width = in.Int32();
            const std::int32_t height = in.Int32();
            // Width travels as the index and height as the value. The guest may ask for this with
            // no editor open.
            if (rig->fakeHost != nullptr)
                guest.CallHost(audioMasterSizeWindow, width, height);
            break;
        }
        default: break;
        }
    }
    // First the editor, then the instance it was built on. The count of live effects means
    // something only after both are gone.
    editor.reset();
    rig.reset();
    Check(!usableRecord || guest.Script().liveEffects.load() == 0, "every effect the host took is closed");
    // A record the host left alone can still be counted here, and that must not carry over into
    // the next input.
    guest.Script().liveEffects.store(0);
    return 0;
}

KELTO_FUZZ_TARGET(quillax_vst2_guest, TestOneInput);
