// The effect-parameters base and the GUI base through their binary faces, as a host reaches
// them: requests to the controller, packets, the kit's parameter chunk and the records it
// refuses, reference counts, and plug-in code that throws.

#include "platform/aax/AAX_CEffectGUI.h"
#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_Exports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace Morvane::Aax {
namespace {

// What the plug-in asked of its host, and the kit's reports.
struct HostRecord
{
    // One line per request in the order received, with values as std::to_string prints them: "set
    // level 0.750000".
    std::vector<std::string> requests;
    std::vector<std::pair<AAX_CFieldIndex, std::vector<unsigned char>>> packets;
    // When true, a set request is answered at once with an update to the effect, so the new value
    // is in place before the setter returns. When false, the request is only noted.
    bool answerSets = true;
    // Must be set before the first set request, because the controller callback calls through it.
    AAX_BinaryEffectParameters* effect = nullptr;
};

// Global because the log sink is a plain function that gets no context pointer to a fixture.
std::vector<std::string> gKitReports;

// The level is put before the text, so a test checks both in one string: errors start with "4 ",
// as in "4 exception in GetChunkSize".
void RecordKitReport(int level, std::string_view message)
{
    gKitReports.push_back(std::to_string(level) + " " + std::string(message));
}

const AAX_IControllerCalls kControllerCalls{
    [](void*, AAX_CSampleRate* rate) {
        *rate = 48000.0f;
        return AAX_SUCCESS;
    },
    [](void* host, AAX_CFieldIndex field, const void* data, std::uint32_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        // The bytes are copied, so a test can look at them after the callback has returned.
        static_cast<HostRecord*>(host)->packets.emplace_back(field, std::vector<unsigned char>(bytes, bytes + size));
        return AAX_SUCCESS;
    },
    [](void* host, AAX_CParamID id, double value) {
        auto& record = *static_cast<HostRecord*>(host);
        record.requests.push_back("set " + std::string(id) + " " + std::to_string(value));
        if (!record.answerSets)
            return AAX_SUCCESS;
        // Calls back into the effect while its setter is still running, through the binary face as
        // a host would.
        return record.effect->mCalls->UpdateParameterNormalizedValue(record.effect->mObject, id, value,
                                                                     AAX_eUpdateSource_Parameter);
    },
    [](void* host, AAX_CParamID id) {
        static_cast<HostRecord*>(host)->requests.push_back("touch " + std::string(id));
        return AAX_SUCCESS;
    },
    [](void* host, AAX_CParamID id) {
        static_cast<HostRecord*>(host)->requests.push_back("release " + std::string(id));
        return AAX_SUCCESS;
    },
};

// Two parameters; "level" has a packet on field 3 holding its value as a float.
class TestEffect : public AAX_CEffectParameters
{
public:
    AAX_Result EffectInit() override
    {
        if (throwInInit)
            throw std::runtime_error("init failed");
        // The packet handler below keeps this raw pointer, so the parameter must live as long as
        // the handler can be called.
        auto* level = new AAX_CParameter<float>("level", "Level", 0.5f, AAX_CLinearTaperDelegate<float>(),
                                                AAX_CNumberDisplayDelegate<float>(), true);
        // The order of adding sets the index: "level" is 0 and "mute" is 1, which the index lookup
        // and the request order after a restored chunk rely on.
        mParameterManager.AddParameter(level);
        mParameterManager.AddParameter(new AAX_CParameter<bool>("mute", "Mute", false, AAX_CBinaryTaperDelegate<bool>(),
                                                                AAX_CBinaryDisplayDelegate<bool>("off", "on")));
        mPacketDispatcher.RegisterPacket("level", 3, [level](AAX_CPacket& packet) {
            *packet.GetPtr<float>() = level->GetValue();
            return AAX_SUCCESS;
        });
        return AAX_SUCCESS;
    }
    AAX_Result GetChunkSize(AAX_CTypeID chunkID, std::uint32_t* size) const override
    {
        // Throws an int on purpose: it is no std::exception, so it exercises the catch-all
        // handler, which has no message to add.
        if (throwInChunks)
            throw 7;
        return AAX_CEffectParameters::GetChunkSize(chunkID, size);
    }

    // Static, so a test can set them without reaching into an object. They hold for every
    // TestEffect, and SetUp resets them so that one test can't affect the next.
    static inline bool throwInInit = false;
    static inline bool throwInChunks = false;
};

class KitEffect : public ::testing::Test
{
protected:
    // The order matters: the sink is in place before the effect exists, and host.effect is set
    // before Initialize, during which the effect may already call the controller.
    void SetUp() override
    {
        gKitReports.clear();
        AAX_SetKitLogSink(&RecordKitReport);
        TestEffect::throwInInit = false;
        TestEffect::throwInChunks = false;
        effect = new TestEffect;
        face = effect->Binary();
        host.effect = face;
        ASSERT_EQ(face->mCalls->Initialize(face->mObject, &controller), AAX_SUCCESS);
    }
    void TearDown() override
    {
        // A test that releases the effect itself sets `face` to null to prevent a second release
        // here. The sink is removed last, so that reports from the final release are still
        // recorded.
        if (face != nullptr)
            face->mCalls->Release(face->mObject);
        AAX_SetKitLogSink(nullptr);
    }

    // Saves the effect as a host does: ask for the size, offer a record of that capacity, then
    // keep the fSize bytes that GetChunk says it wrote.
    std::vector<unsigned char> ChunkBytes()
    {
        std::uint32_t size = 0;
        EXPECT_EQ(face->mCalls->GetChunkSize(face->mObject, kAAX_ParameterChunkID, &size), AAX_SUCCESS);
        // 64-bit words give the record 8-byte alignment, which a vector of bytes would not promise
        // by its type. Adding 7 rounds up: 41 bytes need 48 / 8 = 6 words.
        std::vector<std::uint64_t> words((sizeof(AAX_SPlugInChunk) + size + 7) / 8);
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(words.data());
        chunk->fCapacity = static_cast<std::int32_t>(size);
        EXPECT_EQ(face->mCalls->GetChunk(face->mObject, kAAX_ParameterChunkID, chunk), AAX_SUCCESS);
        return {AAX_ChunkData(chunk), AAX_ChunkData(chunk) + chunk->fSize};
    }

    // `size` and `capacity` are separate from the real bytes, so a test can hand over a record
    // whose fields don't match its content. fChunkID stays 0, since SetChunk gets the ID as its
    // own argument.
    AAX_Result SetChunk(const std::vector<unsigned char>& bytes, std::int32_t size, std::int32_t capacity)
    {
        std::vector<std::uint64_t> words((sizeof(AAX_SPlugInChunk) + std::max<std::size_t>(bytes.size(), 1) + 7) / 8);
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(words.data());
        std::memcpy(AAX_ChunkData(chunk), bytes.data(), bytes.size());
        chunk->fSize = size;
        chunk->fCapacity = capacity;
        return face->mCalls->SetChunk(face->mObject, kAAX_ParameterChunkID, chunk);
    }

    HostRecord host;
    // Ties the callbacks to this fixture's record. The effect is released in TearDown, before the
    // record and the controller are destroyed.
    AAX_IController controller{&kControllerCalls, &host};
    // The same object as `face`, kept for calls a plug-in makes on itself. It owns no reference of
    // its own, so it dangles once the last one is released.
    TestEffect* effect = nullptr;
    AAX_BinaryEffectParameters* face = nullptr;
};

TEST_F(KitEffect, RequestsGoToTheControllerAndChangedPacketsAreDispatched)
{
    // Initialising posts every packet once.
    ASSERT_EQ(host.packets.size(), 1u);
    EXPECT_EQ(host.packets[0].first, 3);
    float posted = 0.0f;
    // Copied out, because reading the bytes through a float pointer would break the aliasing
    // rules. 0.5 and 0.75 are exact in a float, so plain equality works.
    std::memcpy(&posted, host.packets[0].second.data(), sizeof posted);
    EXPECT_EQ(posted, 0.5f);

    // Drops the packet from initialisation, so the counts below concern the changes only.
    host.packets.clear();
    ASSERT_EQ(effect->SetParameterNormalizedValue("level", 0.75), AAX_SUCCESS);
    ASSERT_EQ(effect->SetParameterNormalizedValue("mute", 1.0), AAX_SUCCESS);
    ASSERT_EQ(effect->TouchParameter("level"), AAX_SUCCESS);
    ASSERT_EQ(effect->ReleaseParameter("level"), AAX_SUCCESS);
    // An unknown identifier fails before the controller is asked, which is why the list below has
    // four requests and none for "none".
    EXPECT_EQ(effect->SetParameterNormalizedValue("none", 0.5), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_EQ(host.requests, (std::vector<std::string>{"set level 0.750000", "set mute 1.000000", "touch level",
                                                       "release level"}));
    ASSERT_EQ(host.packets.size(), 1u);  // "mute" has no packet
    std::memcpy(&posted, host.packets[0].second.data(), sizeof posted);
    EXPECT_EQ(posted, 0.75f);
    // The update has already sent the changed packet, so this call finds nothing left to send.
    EXPECT_EQ(face->mCalls->GenerateCoefficients(face->mObject), AAX_SUCCESS);
    EXPECT_EQ(host.packets.size(), 1u) << "nothing changed since";

    AAX_CSampleRate rate = 0.0f;
    EXPECT_TRUE(effect->GetSampleRate(&rate));
    EXPECT_EQ(rate, 48000.0f);
}

TEST_F(KitEffect, TheHostsReadsAndUpdates)
{
    std::int32_t count = 0;
    ASSERT_EQ(face->mCalls->GetNumberOfParameters(face->mObject, &count), AAX_SUCCESS);
    EXPECT_EQ(count, 2);
    char text[8];
    ASSERT_EQ(face->mCalls->GetParameterIDFromIndex(face->mObject, 1, text, sizeof text), AAX_SUCCESS);
    EXPECT_STREQ(text, "mute");
    // One past the last index, with two parameters.
    EXPECT_EQ(face->mCalls->GetParameterIDFromIndex(face->mObject, 2, text, sizeof text), AAX_ERROR_INVALID_ARGUMENT);
    // Texts are cut to the host's buffer and always end.
    ASSERT_EQ(face->mCalls->GetParameterName(face->mObject, "level", text, 4), AAX_SUCCESS);
    EXPECT_STREQ(text, "Lev");
    // Here 32 limits the formatting and 8 the buffer; "0.50" fits both.
    ASSERT_EQ(face->mCalls->GetParameterValueString(face->mObject, "level", 0.5, 32, text, sizeof text), AAX_SUCCESS);
    EXPECT_STREQ(text, "0.50");
    EXPECT_EQ(face->mCalls->GetParameterName(face->mObject, "level", text, 0), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(face->mCalls->GetParameterName(face->mObject, nullptr, text, 8), AAX_ERROR_INVALID_PARAMETER_ID);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(face->mCalls->UpdateParameterNormalizedValue(face->mObject, "level", nan, 0), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(face->mCalls->UpdateParameterNormalizedValue(face->mObject, "gain", 0.5, 0), AAX_ERROR_INVALID_PARAMETER_ID);
    // Only the two refused updates are logged. The bad index, the zero capacity and the null
    // identifier above are answered by their result codes alone.
    EXPECT_EQ(gKitReports, (std::vector<std::string>{"3 update of 'level' to a value that is not a number refused",
                                                     "3 update of an unknown parameter 'gain' refused"}));
    double value = 0.0;
    ASSERT_EQ(face->mCalls->GetParameterNormalizedValue(face->mObject, "level", &value), AAX_SUCCESS);
    // Still the default: neither refused update has touched the value.
    EXPECT_EQ(value, 0.5);
}

TEST_F(KitEffect, ParameterChunkRoundTrip)
{
    effect->SetParameterNormalizedValue("level", 0.125);
    effect->SetParameterNormalizedValue("mute", 1.0);
    const std::vector<unsigned char> saved = ChunkBytes();

    // Moves both values away from the saved ones, so the checks below can pass only if the chunk
    // is really applied.
    effect->SetParameterNormalizedValue("level", 0.9);
    effect->SetParameterNormalizedValue("mute", 0.0);
    host.requests.clear();
    ASSERT_EQ(SetChunk(saved, static_cast<std::int32_t>(saved.size()), static_cast<std::int32_t>(saved.size())),
              AAX_SUCCESS);
    // Restoring goes through the controller as set requests, in the order of the records, rather
    // than straight into the parameters.
    EXPECT_EQ(host.requests, (std::vector<std::string>{"set level 0.125000", "set mute 1.000000"}));
    double value = 0.0;
    effect->GetParameterNormalizedValue("level", &value);
    EXPECT_EQ(value, 0.125);

    // 128 zeroed bytes for the record. The copy stops at 64 data bytes, and the assertion below
    // makes sure that nothing was cut off: this chunk has 37.
    std::vector<std::uint64_t> words(16);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(words.data());
    std::memcpy(AAX_ChunkData(chunk), saved.data(), std::min<std::size_t>(saved.size(), 64));
    // CompareActiveChunk has no separate ID argument, so the ID must be in the record itself.
    chunk->fChunkID = kAAX_ParameterChunkID;
    chunk->fSize = static_cast<std::int32_t>(saved.size());
    chunk->fCapacity = static_cast<std::int32_t>(saved.size());
    AAX_CBoolean equal = 0;
    ASSERT_LE(saved.size(), 64u);
    ASSERT_EQ(face->mCalls->CompareActiveChunk(face->mObject, chunk, &equal), AAX_SUCCESS);
    EXPECT_EQ(equal, 1);
    // One changed value is enough to make the saved chunk differ.
    effect->SetParameterNormalizedValue("level", 0.2);
    ASSERT_EQ(face->mCalls->CompareActiveChunk(face->mObject, chunk, &equal), AAX_SUCCESS);
    EXPECT_EQ(equal, 0);
}

TEST_F(KitEffect, RecordsThatClaimMoreThanTheyHoldAreRefused)
{
    const std::vector<unsigned char> saved = ChunkBytes();
    const auto size = static_cast<std::int32_t>(saved.size());
    // fSize claims one byte more than fCapacity allows.
    EXPECT_EQ(SetChunk(saved, size, size - 1), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    EXPECT_EQ(SetChunk(saved, -1, size), AAX_ERROR_INCORRECT_CHUNK_SIZE);

    // A record too small for the chunk is left empty.
    std::vector<std::uint64_t> words(16, ~0ull);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(words.data());
    chunk->fCapacity = size - 1;
    EXPECT_EQ(face->mCalls->GetChunk(face->mObject, kAAX_ParameterChunkID, chunk), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    EXPECT_EQ(chunk->fSize, 0);
    // The capacity is still one byte short, but the unknown ID decides the result.
    EXPECT_EQ(face->mCalls->GetChunk(face->mObject, AAX_FourCharCode("abcd"), chunk), AAX_ERROR_INVALID_CHUNK_ID);
    // Four calls were refused and three lines are expected, so one refusal is told by its result
    // code alone.
    EXPECT_EQ(gKitReports.size(), 3u);
}

// The kit's own chunk as the host hands it back: every count and length bounded by the bytes.
TEST_F(KitEffect, MalformedParameterChunks)
{
    // Builds one record by hand. The length is stored low byte first, so 256 becomes 0, 1; this
    // lets a test write a length beyond the 255 allowed.
    const auto record = [](std::string id, double value) {
        std::vector<unsigned char> bytes{static_cast<unsigned char>(id.size()), static_cast<unsigned char>(id.size() >> 8)};
        bytes.insert(bytes.end(), id.begin(), id.end());
        unsigned char raw[8];
        std::memcpy(raw, &value, 8);
        bytes.insert(bytes.end(), raw, raw + 8);
        return bytes;
    };
    // `count` is independent of the records passed, so a case can claim more than it holds.
    const auto chunk = [](std::uint32_t version, std::uint32_t count, std::vector<std::vector<unsigned char>> records) {
        std::vector<unsigned char> bytes;
        for (const std::uint32_t word : {version, count})
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<unsigned char>(word >> (8 * i)));
        for (const auto& r : records)
            bytes.insert(bytes.end(), r.begin(), r.end());
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        AAX_Result result;
        // Each case starts at 0.5, so 0.1 means the record was applied and 0.5 that it was skipped
        // or the chunk refused.
        double level;  // after
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One byte over the limit, with all its bytes present, so the length itself is the reason for
    // refusal.
    std::vector<unsigned char> longId = record(std::string(256, 'x'), 0.1);
    std::vector<unsigned char> trailing = chunk(1, 1, {record("level", 0.1)});
    trailing.push_back(0);
    // The cut record shows how the checks follow each other. Its 14 remaining bytes pass the count
    // check, as 14 / 11 = 1; after the length 12 are left, but "level" and its value need 13. The
    // zero-byte case gives the string's length, 6, because the constructor would otherwise stop at
    // the zero.
    const Case cases[] = {
        {"well formed", chunk(1, 1, {record("level", 0.1)}), AAX_SUCCESS, 0.1},
        {"an unknown parameter is skipped", chunk(1, 2, {record("gain", 0.3), record("level", 0.1)}), AAX_SUCCESS, 0.1},
        {"a value that is not a number is skipped", chunk(1, 1, {record("level", nan)}), AAX_SUCCESS, 0.5},
        {"shorter than its header", {1, 0, 0}, AAX_ERROR_MALFORMED_CHUNK, 0.5},
        {"another version", chunk(2, 0, {}), AAX_ERROR_MALFORMED_CHUNK, 0.5},
        {"more records than bytes", chunk(1, 1000000, {record("level", 0.1)}), AAX_ERROR_MALFORMED_CHUNK, 0.5},
        {"a record cut short", [&] { auto b = chunk(1, 1, {record("level", 0.1)}); b.resize(b.size() - 1); return b; }(),
         AAX_ERROR_MALFORMED_CHUNK, 0.5},
        {"an empty identifier", chunk(1, 1, {record("", 0.1)}), AAX_ERROR_MALFORMED_CHUNK, 0.5},
        {"an identifier longer than 255 bytes", chunk(1, 1, {longId}), AAX_ERROR_MALFORMED_CHUNK, 0.5},
        {"a zero byte in an identifier", chunk(1, 1, {record(std::string("lev\0el", 6), 0.1)}), AAX_ERROR_MALFORMED_CHUNK,
         0.5},
        {"bytes after the last record", trailing, AAX_ERROR_MALFORMED_CHUNK, 0.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The level is reset before the reports are cleared, so only what SetChunk logs is
        // counted.
        effect->SetParameterNormalizedValue("level", 0.5);
        gKitReports.clear();
        const auto size = static_cast<std::int32_t>(c.bytes.size());
        EXPECT_EQ(SetChunk(c.bytes, size, size), c.result);
        double level = 0.0;
        effect->GetParameterNormalizedValue("level", &level);
        EXPECT_DOUBLE_EQ(level, c.level);
        // Skipped records are expected to be reported too, with one line each, although the chunk
        // as a whole succeeds.
        if (std::string(c.name) != "well formed")
        {
            EXPECT_EQ(gKitReports.size(), 1u);
        }
    }
}

TEST_F(KitEffect, WhatThePlugInThrowsStaysInThePlugIn)
{
    TestEffect::throwInChunks = true;
    std::uint32_t size = 0;
    EXPECT_EQ(face->mCalls->GetChunkSize(face->mObject, kAAX_ParameterChunkID, &size), AAX_ERROR_PLUGIN_EXCEPTION);
    EXPECT_EQ(gKitReports, std::vector<std::string>{"4 exception in GetChunkSize"});

    // Read when EffectInit runs, so the fixture's effect, already initialised, is not affected.
    TestEffect::throwInInit = true;
    auto* failing = new TestEffect;
    AAX_BinaryEffectParameters* failingFace = failing->Binary();
    EXPECT_EQ(failingFace->mCalls->Initialize(failingFace->mObject, nullptr), AAX_ERROR_PLUGIN_EXCEPTION);
    EXPECT_EQ(gKitReports.back(), "4 exception in Initialize: init failed");
    // A failed Initialize doesn't free the object; its creator still holds a reference and must
    // release it.
    failingFace->mCalls->Release(failingFace->mObject);
}

// Records when the view is created and deleted, and can throw from the deletion to test the
// teardown.
class TestGUI : public AAX_CEffectGUI
{
public:
    void CreateViewContainer() override
    {
        // Needs the container to be set already when the hook is called, as it is dereferenced
        // without a check.
        calls.push_back("create " + std::to_string(GetViewContainer()->GetType()));
    }
    void DeleteViewContainer() override
    {
        // Noted before the throw, so a deletion that fails still shows in the list.
        calls.push_back("delete");
        if (throwOnDelete)
            throw std::runtime_error("view stuck");
    }
    // Shared by all TestGUI objects, so a test that compares it must clear it first.
    static inline std::vector<std::string> calls;
    bool throwOnDelete = false;
};

// A view container that reports an X11 window, recorded as "create 4", has no native view and
// accepts any size.
const AAX_IViewContainerCalls kViewCalls{[](void*) { return std::int32_t{AAX_eViewContainer_Type_X11Window}; },
                                         [](void*) -> void* { return nullptr; },
                                         [](void*, const AAX_Point*) { return AAX_SUCCESS; }};

TEST_F(KitEffect, GUIHoldsTheEffectAndItsViewContainer)
{
    // Taken after SetUp, so the fixture's effect is already counted.
    const std::int64_t alive = AAX_CACFUnknown::LiveObjects();
    TestGUI::calls.clear();
    auto* gui = new TestGUI;
    AAX_BinaryEffectGUI* guiFace = gui->Binary();
    ASSERT_EQ(guiFace->mCalls->Initialize(guiFace->mObject, &controller, face), AAX_SUCCESS);
    EXPECT_EQ(gui->GetEffectParameters(), effect);
    EXPECT_EQ(AAX_CEffectGUI::FromBinary(guiFace), gui);
    // A GUI face passed off as an effect face must be recognised and give null, not a wrongly
    // typed object.
    EXPECT_EQ(AAX_CEffectParameters::FromBinary(reinterpret_cast<AAX_BinaryEffectParameters*>(guiFace)), nullptr);

    AAX_IViewContainer first{&kViewCalls, nullptr};
    AAX_IViewContainer second{&kViewCalls, nullptr};
    ASSERT_EQ(guiFace->mCalls->SetViewContainer(guiFace->mObject, &first), AAX_SUCCESS);
    // Replacing a container deletes the old view before creating the new one, which gives the
    // "delete", "create 4" in the middle of the list.
    ASSERT_EQ(guiFace->mCalls->SetViewContainer(guiFace->mObject, &second), AAX_SUCCESS);
    gui->throwOnDelete = true;
    EXPECT_EQ(guiFace->mCalls->SetViewContainer(guiFace->mObject, nullptr), AAX_ERROR_PLUGIN_EXCEPTION);
    EXPECT_EQ(gui->GetViewContainer(), nullptr) << "the container is gone whatever the plug-in does";
    EXPECT_EQ(TestGUI::calls, (std::vector<std::string>{"create 4", "delete", "create 4", "delete"}));

    // The GUI holds a reference to the effect: releasing the effect first keeps it alive.
    face->mCalls->Release(face->mObject);
    // The fixture's reference is gone, so TearDown must not release it again.
    face = nullptr;
    // The GUI is the one object added; the effect lives on through the GUI's reference.
    EXPECT_EQ(AAX_CACFUnknown::LiveObjects(), alive + 1);
    gui->throwOnDelete = false;
    guiFace->mCalls->Release(guiFace->mObject);
    // Releasing the GUI also drops the last reference to the effect. Since `alive` counted the
    // effect but not the GUI, the total ends one below it.
    EXPECT_EQ(AAX_CACFUnknown::LiveObjects(), alive - 1);
}

TEST_F(KitEffect, AFinalReleaseThatThrowsStillFreesTheObject)
{
    const std::int64_t alive = AAX_CACFUnknown::LiveObjects();
    auto* gui = new TestGUI;
    AAX_BinaryEffectGUI* guiFace = gui->Binary();
    AAX_IViewContainer container{&kViewCalls, nullptr};
    // With a container still set, the final release has a view to delete, and that deletion
    // throws.
    guiFace->mCalls->SetViewContainer(guiFace->mObject, &container);
    gui->throwOnDelete = true;
    gKitReports.clear();
    // The count must reach 0 and the object must be gone even though its teardown threw.
    EXPECT_EQ(guiFace->mCalls->Release(guiFace->mObject), 0u);
    EXPECT_EQ(AAX_CACFUnknown::LiveObjects(), alive);
    EXPECT_EQ(gKitReports, std::vector<std::string>{"4 exception in the final release: view stuck"});
}

} // namespace
} // namespace Morvane::Aax
