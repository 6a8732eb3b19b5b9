// Host calls on one instance of Quillax_Parameters over a fake guest host, through the
// instance's binary face as our host makes them: parameter changes (any value), bypass
// words, chunk records whose size and capacity disagree, context records with any length
// and missing fields, and the editor's view calls. Nothing may escape, write past a record
// or a channel, or leave the restore flag raised.

#include "FuzzRegistry.h"
#include "QuillaxInstanceInput.h"
#include "QuillaxTestSupport.h"

#include "base/core/Resources.h"
#include "quillax/CWrapperGUI.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace {

using namespace Morvane;
using namespace Morvane::Quillax;
using namespace Morvane::Quillax::Fuzzing;
using namespace Morvane::Quillax::Testing;

// Turns a string of bytes into up to 64 calls on one instance and aborts when a rule is broken.
// The reader hands out the bytes in order: one for the guest's parameter count, then one per call
// for its kind, followed by that call's arguments. When the bytes run out, numbers read as zero,
// so a call cut short still runs. The instance, the fake guest and the editor last for the whole
// input, so each call meets the state the earlier ones left, and the next input starts with new
// ones.
class Input
{
public:
    // The bytes aren't copied, so they must outlive the reader.
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}
    bool Empty() const { return m_left == 0; }
    std::size_t Left() const { return m_left; }
    // The first byte is the lowest: 0x34 then 0x12 gives 0x1234. At the end of the input the
    // missing high bytes stay zero. At most 8 bytes may be asked for, or the shift would pass the
    // width of the value.
    std::uint64_t Number(int bytes)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes && m_left > 0; ++i, --m_left)
            value |= static_cast<std::uint64_t>(*m_data++) << (8 * i);
        return value;
    }
    // Copies the bit pattern instead of converting a number, so NaN, infinities and denormals
    // reach the calls too.
    double Double()
    {
        const std::uint64_t bits = Number(8);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Lowers count to what is left, so the caller must use the changed count and not the one it
    // asked for. The pointer leads into the input itself.
    const std::uint8_t* Take(std::size_t& count)
    {
        count = std::min(count, m_left);
        const std::uint8_t* taken = m_data;
        m_data += count;
        m_left -= count;
        return taken;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

// Only a choice of 2 or more uses up four further bytes.
AAX_CTypeID ChunkID(Input& in)
{
    switch (in.Number(1))
    {
    case 0: return kAAX_ParameterChunkID;
    case 1: return kProductCode;
    default: return static_cast<AAX_CTypeID>(in.Number(4));
    }
}

// Guest parameters are shifted by one to leave 0 for the bypass: 4 gives "3", and 24 wraps round
// to the same. The last two choices, "x" and the empty text, are no numbers at all.
std::string ParameterID(std::uint64_t choice)
{
    choice %= 20;
    if (choice == 0)
        return kBypassParameterID;
    if (choice == 18)
        return "x";
    if (choice == 19)
        return "";
    return std::to_string(choice - 1);
}

// Aborts in every build, unlike assert, so that the fuzzer records the input as a failure.
void Check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

static int Initialize(int*, char***)
{
    // The resource lookup sees a private folder: no "log.conf" of the build is loaded.
    std::string root = "/tmp/quillax-fuzz-XXXXXX";
    // Replaces the X's in the string itself, so root holds the real folder name from here on.
    if (::mkdtemp(root.data()) == nullptr)
        std::abort();
    CSingleton<Resources>::GetInstance()->BuildSearchFolders(root, root + "/Quillax.so");
    OwnComponent();
    return 0;
}

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    FakeInstance rig(static_cast<int>(in.Number(1) % 16), kMaxBlock);
    FakeGuestHost& fake = *rig.fake;
    QuillaxHost::Instance& instance = *rig.instance;
    // Fills every output channel for the full block. It reads mOutputs and mBufferLength without a
    // null test, so a block that reached the guest with either field missing would crash here.
    fake.onProcess = [](const Quillax_AlgorithmContext* context) {
        for (int channel = 0; channel < kOutputChannels; ++channel)
            std::fill_n(context->mOutputs[channel], *context->mBufferLength, 0.5f);
    };
    std::unique_ptr<QuillaxHost::Editor> editor;

    for (int calls = 0; calls < 64 && !in.Empty(); ++calls)
    {
        switch (static_cast<CallKind>(in.Number(1) % kCallKinds))
        {
        case kSetParameter:
        {
            const std::string id = ParameterID(in.Number(1));
            instance.SetParameter(id, in.Double());
            break;
        }
        case kBypassWord:
            instance.SetPortWord(kFieldBypass, static_cast<std::int32_t>(in.Number(4)));
            break;
        case kSetChunk:
        {
            const AAX_CTypeID id = ChunkID(in);
            const auto sizeField = static_cast<std::int32_t>(in.Number(4));
            std::size_t capacity = static_cast<std::size_t>(in.Number(2));
            // After this, capacity is the number of bytes really taken: a capacity of 300 with 20
            // bytes left makes a record of 20.
            const std::uint8_t* bytes = in.Take(capacity);
            QuillaxHost::ChunkRecord record(id, static_cast<std::int32_t>(capacity));
            std::memcpy(record.Data(), bytes, capacity);
            // Set on its own, after the copy, so the size the record claims can be negative or
            // larger than what it holds.
            record.Get()->fSize = sizeField;
            const AAX_BinaryEffectParameters& face = *rig.parameters->Binary();
            // The result is ignored because a refusal is a fair answer; the flag must be down
            // after a refusal as well.
            face.mCalls->SetChunk(face.mObject, id, record.Get());
            Check(!rig.parameters->IsRestoringChunk(), "the restore flag stays raised");
            break;
        }
        case kGetChunk:
        {
            const AAX_CTypeID id = ChunkID(in);
            const auto capacity = static_cast<std::int32_t>(in.Number(2));
            QuillaxHost::ChunkRecord record(id, capacity);
            const AAX_BinaryEffectParameters& face = *rig.parameters->Binary();
            if (face.mCalls->GetChunk(face.mObject, id, record.Get()) == AAX_SUCCESS)
                Check(record.Get()->fSize >= 0 && record.Get()->fSize <= capacity, "a chunk past its record");
            break;
        }
        case kChunkQueries:
        {
            const AAX_BinaryEffectParameters& face = *rig.parameters->Binary();
            std::int32_t count = 0;
            face.mCalls->GetNumberOfChunks(face.mObject, &count);
            AAX_CTypeID id = 0;
            // The cast makes 0xFF the index -1. A size is asked only for an id the instance has
            // just given out.
            if (face.mCalls->GetChunkIDFromIndex(face.mObject, static_cast<std::int8_t>(in.Number(1)), &id) == AAX_SUCCESS)
            {
                std::uint32_t chunkSize = 0;
                face.mCalls->GetChunkSize(face.mObject, id, &chunkSize);
            }
            break;
        }
        case kProcess:
        {
            // The remainder runs from 0 to 4097, so the length runs from -1 to 4096; a stored 513
            // means 512 frames.
            const auto length = static_cast<std::int32_t>(in.Number(2) % (kMaxBlock + 2)) - 1;
            const auto flags = static_cast<std::uint8_t>(in.Number(1));
            // The order here gives the flag bits their meaning: 0x10 clears the private data.
            const AAX_CFieldIndex fields[] = {kFieldBypass, kFieldAudioInputs, kFieldAudioOutputs, kFieldBufferLength,
                                              kFieldPrivateData};
            void* saved[5];
            for (int f = 0; f < 5; ++f)
            {
                // Kept so that the loop after the block can put it back; otherwise a field cleared
                // once would stay null for the rest of the input.
                saved[f] = instance.ContextField(fields[f]);
                if ((flags >> f) & 1)
                    instance.SetContextField(fields[f], nullptr);
            }
            fake.throwIn = (flags & 0x20) != 0 ? "Process" : "";
            QuillaxHost::ProcessBlock({&instance}, length);
            fake.throwIn.clear();
            for (int f = 0; f < 5; ++f)
                instance.SetContextField(fields[f], saved[f]);
            break;
        }
        case kView:
        {
            // Any view call makes the editor, so a close, a timer or a size can come before the
            // first open.
            if (editor == nullptr)
                editor = std::make_unique<QuillaxHost::Editor>(instance, CWrapperGUI::Create()->Binary());
            AAX_Point point{100.0f, 200.0f};
            switch (in.Number(1) % 4)
            {
            case 0: editor->OpenView(reinterpret_cast<void*>(0x1234)); break;
            case 1: editor->CloseView(); break;
            case 2: editor->Idle(); break;
            default: editor->ViewSize(point); break;
            }
            break;
        }
        case kGuestAutomates:
        {
            const auto count = fake.GetParameterCount();
            const auto index = static_cast<std::int32_t>(in.Number(1));
            const double value = in.Double();
            // The arguments are read before this test, so the calls behind stay in step. With no
            // parameters the remainder would divide by zero.
            if (count > 0)
                fake.Automate(index % count, value);
            break;
        }
        // Not reachable, as the remainder above is below kCallKinds; it completes the switch over
        // the enumeration.
        case kCallKinds:
            break;
        }
    }
    // The editor was built on the instance, so it goes before the rig does.
    editor.reset();
    return 0;
}

KELTO_FUZZ_TARGET(quillax_instance, TestOneInput, Initialize);
