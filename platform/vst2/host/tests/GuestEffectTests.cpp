// The host side over the recording guest's variants: which entry is taken, which records
// are refused (and left alone), where the callback's answers come from before and after a
// host object is attached, and reads bounded against what the guest answers.

#include "RecordingGuest.h"

#include "platform/System.h"
#include "platform/vst2/host/GuestEffect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Morvane::Vst2 {
namespace {

// Owns a loaded module for the length of a test. Declare it before any effect made from it: locals
// are destroyed in reverse order, so the effect goes before the module is freed.
class Library
{
public:
    explicit Library(const char* path) : module(Platform::LoadModule(path)) {}
    ~Library() { Platform::FreeModule(module); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    VSTPluginMainProc Entry() const
    {
        return FindEntry([this](const char* name) { return Platform::FindModuleSymbol(module, name); });
    }
    // Gives a reference to the guest's own script, so a test steers the guest by writing to it and
    // reads back what was recorded. The module must export kScriptEntry.
    RecordingGuest::Script& Script() const
    {
        auto proc = reinterpret_cast<RecordingGuest::ScriptProc>(Platform::FindModuleSymbol(module, RecordingGuest::kScriptEntry));
        return *proc();
    }

    void* module;
};

// Copies the recorded calls of one kind, in the order they were made. The counter can pass
// kMaxCalls, so the loop stops at the array's size.
std::vector<RecordingGuest::Call> Calls(const RecordingGuest::Script& script, RecordingGuest::CallKind kind)
{
    std::vector<RecordingGuest::Call> found;
    for (int i = 0; i < std::min(script.callCount.load(), RecordingGuest::kMaxCalls); ++i)
        if (script.calls[i].kind == kind)
            found.push_back(script.calls[i]);
    return found;
}

// Stands in for a host before one is attached. Its 2400 and 0 both differ from the Recorder's 77,
// so a result shows which of the two answered.
VstIntPtr EarlyAnswer(VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Recorder : IHostCallback
{
    VstIntPtr HostCallback(VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float) override
    {
        // Packs opcode and index into one number that stays unambiguous for indexes from 0 to 999:
        // opcode 7 with index 3 gives 7003.
        seen.push_back(opcode * 1000 + index);
        return 77;
    }
    std::vector<int> seen;
};

// Checks the choice of entry twice: through what real modules record when entered, and through a
// lookup that finds nothing.
TEST(GuestEffect, EntryNamesAreTriedInOrder)
{
    const Library full(RECORDING_GUEST_FULL);
    const Library mainOnly(RECORDING_GUEST_MAIN_ONLY);
    const Library noEntry(RECORDING_GUEST_NO_ENTRY);
    RecordingGuest::Reset(full.Script());
    RecordingGuest::Reset(mainOnly.Script());
    ASSERT_NE(full.module, nullptr);
    ASSERT_NE(mainOnly.module, nullptr);
    EXPECT_EQ(noEntry.Entry(), nullptr);

    for (const Library* library : {&full, &mainOnly})
    {
        auto created = GuestEffect::Create(library->Entry(), &EarlyAnswer);
        ASSERT_EQ(created.failure, GuestEffect::Failure::kNone);
        // Close runs while the module is still loaded, as effClose executes the guest's code.
        created.effect->Close();
    }
    const auto entries = Calls(full.Script(), RecordingGuest::CallKind::kEntry);
    // Exactly one entry call per module also shows that looking up the names does not run them.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].index, 0) << "both exported: entered through VSTPluginMain";
    const auto mainEntries = Calls(mainOnly.Script(), RecordingGuest::CallKind::kEntry);
    ASSERT_EQ(mainEntries.size(), 1u);
    EXPECT_EQ(mainEntries[0].index, 1) << "entered through main";

    std::vector<std::string> asked;
    // Answering null to each name makes FindEntry go through the whole list, which exposes both
    // its order and its end.
    EXPECT_EQ(FindEntry([&](const char* name) -> void* {
                  asked.push_back(name);
                  return nullptr;
              }),
              nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"VSTPluginMain", "main", "main_macho"}));
}

// Each row breaks one thing in an otherwise usable record and names the failure Create must report
// for it.
TEST(GuestEffect, RecordsThatCannotBeUsedAreRefusedAndLeftAlone)
{
    const Library full(RECORDING_GUEST_FULL);
    RecordingGuest::Script& script = full.Script();
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*arrange)(RecordingGuest::Script&);
        GuestEffect::Failure failure;
    };
    const Case cases[] = {
        {"null", [](RecordingGuest::Script& s) { s.entryGivesNull = true; }, GuestEffect::Failure::kNoEffect},
        {"throws", [](RecordingGuest::Script& s) { s.entryThrows = true; }, GuestEffect::Failure::kEntryThrew},
        {"magic", [](RecordingGuest::Script& s) { s.wrongMagic = true; }, GuestEffect::Failure::kWrongMagic},
        {"procedure", [](RecordingGuest::Script& s) { s.nullProcessReplacing = true; },
         GuestEffect::Failure::kMissingProcedure},
        {"negative outputs", [](RecordingGuest::Script& s) { s.numOutputs = -1; }, GuestEffect::Failure::kBadCounts},
        {"huge inputs", [](RecordingGuest::Script& s) { s.numInputs = 1 << 20; }, GuestEffect::Failure::kBadCounts},
        {"huge parameters", [](RecordingGuest::Script& s) { s.numParams = 1 << 30; }, GuestEffect::Failure::kBadCounts},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Reset comes before arrange, or the fault of the previous row would still be set and
        // could be the one reported.
        RecordingGuest::Reset(script);
        c.arrange(script);
        const auto created = GuestEffect::Create(full.Entry(), &EarlyAnswer);
        EXPECT_EQ(created.failure, c.failure);
        EXPECT_EQ(created.effect, nullptr);
        // This covers effClose too: a refused effect is not even told to close.
        EXPECT_TRUE(Calls(script, RecordingGuest::CallKind::kDispatch).empty()) << "nothing sent to a refused record";
    }
    RecordingGuest::Reset(script);
    script.wrongMagic = true;
    // The refused number is handed back for reporting. "Nope" packs to 0x4E6F7065, first letter in
    // the highest byte; the cast matches the unsigned field.
    EXPECT_EQ(GuestEffect::Create(full.Entry(), &EarlyAnswer).magic, static_cast<std::uint32_t>(FourCharCode("Nope")));
    // A null entry is not called and counts as one that returned no effect.
    EXPECT_EQ(GuestEffect::Create(nullptr, &EarlyAnswer).failure, GuestEffect::Failure::kNoEffect);
}

// Follows the callback through its stages: inside the entry, after it without a host, with a host,
// detached again, and with no effect at all.
TEST(GuestEffect, CallbacksGetTheEarlyAnswersUntilAHostIsAttached)
{
    const Library full(RECORDING_GUEST_FULL);
    RecordingGuest::Script& script = full.Script();
    RecordingGuest::Reset(script);
    auto created = GuestEffect::Create(full.Entry(), &EarlyAnswer);
    ASSERT_NE(created.effect, nullptr);
    GuestEffect& guest = *created.effect;
    // The guest noted these two answers while its entry ran, before its record carried a user
    // pointer, so they came by way of gEntering.
    EXPECT_EQ(script.entryVersion, 2400);
    EXPECT_EQ(script.entryTime, 0);

    // Makes the guest call its host on demand, so the call takes the real path through the
    // record's user field.
    auto callHost = reinterpret_cast<RecordingGuest::CallHostProc>(Platform::FindModuleSymbol(full.module, RecordingGuest::kCallHostEntry));
    EXPECT_EQ(callHost(audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
    Recorder recorder;
    guest.Attach(&recorder);
    EXPECT_EQ(callHost(audioMasterGetTime, 3, 0, nullptr, 0.0f), 77);
    EXPECT_EQ(recorder.seen, (std::vector<int>{audioMasterGetTime * 1000 + 3}));
    // Detaching brings the early answers back. It also matters for lifetime: the recorder is
    // declared after the effect and so is destroyed first, and the guest must not keep a pointer
    // to it.
    guest.Attach(nullptr);
    EXPECT_EQ(callHost(audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);

    // A call that names no effect of ours still learns the interface's version.
    EXPECT_EQ(GuestEffect::Callback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), kVstVersion);
    // No entry is running, so gEntering is null and any opcode but the version gets 0.
    EXPECT_EQ(GuestEffect::Callback(nullptr, audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
    guest.Close();
    EXPECT_TRUE(guest.Closed());
}

TEST(GuestEffect, AnswersAreReadWithinBounds)
{
    const Library full(RECORDING_GUEST_FULL);
    RecordingGuest::Script& script = full.Script();
    RecordingGuest::Reset(script);
    auto created = GuestEffect::Create(full.Entry(), &EarlyAnswer);
    ASSERT_NE(created.effect, nullptr);
    GuestEffect& guest = *created.effect;

    EXPECT_EQ(guest.Text(effGetVendorString), "Morvane");
    // No zero is left in the vendor text, so the guest fills the whole buffer and Text has to stop
    // at the buffer's end.
    std::fill(std::begin(script.vendor), std::end(script.vendor), 'x');
    script.vendorBytes = 256;
    EXPECT_EQ(guest.Text(effGetVendorString), std::string(kEffectTextBytes, 'x')) << "an unterminated text is cut";

    EXPECT_EQ(guest.EditorRect()->right, 400);
    // The guest now supplies no rectangle, so the pointer EditorRect passed stays null and the
    // result is empty.
    script.hasRect = false;
    EXPECT_FALSE(guest.EditorRect().has_value());

    // What the guest answers (length, and whether it gives a pointer) beside what the view must
    // then say.
    struct ChunkCase
    {
        VstIntPtr length;
        bool pointer;
        bool valid;
        std::int64_t size;
    };
    // Against the limit of 2000 below: 1000 fits, 0 without a pointer is a valid empty chunk, -5
    // is negative, 10 lacks its data and 4096 is too long.
    for (const ChunkCase& c : {ChunkCase{1000, true, true, 1000}, ChunkCase{0, false, true, 0},
                               ChunkCase{-5, true, false, 0}, ChunkCase{10, false, false, 0},
                               ChunkCase{4096, true, false, 0}})
    {
        SCOPED_TRACE(c.length);
        script.chunkLength = c.length;
        script.chunkPointer = c.pointer;
        const GuestEffect::ChunkView chunk = guest.Chunk(false, 2000);
        EXPECT_EQ(chunk.valid, c.valid);
        // A refused chunk reports size 0, not the length the guest claimed.
        EXPECT_EQ(chunk.size, c.size);
        // The valid empty chunk has a null data pointer, so bytes are read only when the size is
        // positive.
        if (c.size > 0)
        {
            EXPECT_EQ(chunk.data[3], 21);
        }
    }
    guest.Close();
}

} // namespace
} // namespace Morvane::Vst2
