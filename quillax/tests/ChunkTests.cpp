// The instance's chunks: the kit's parameter chunk and the guest's own after it, sizes,
// records that are too small or claim too much, the restore flag, and silence while a
// restore runs.

#include "QuillaxTestSupport.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace Morvane::Quillax::Testing {
namespace {

using QuillaxHost::Chunk;
using QuillaxHost::ChunkRecord;

std::vector<std::uint8_t> Bytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
    return bytes;
}

TEST(Chunks, TheGuestsChunkComesAfterTheKits)
{
    FakeInstance rig;
    std::int32_t count = 0;
    ASSERT_EQ(rig.parameters->GetNumberOfChunks(&count), AAX_SUCCESS);
    EXPECT_EQ(count, 2);
    AAX_CTypeID id = 0;
    ASSERT_EQ(rig.parameters->GetChunkIDFromIndex(0, &id), AAX_SUCCESS);
    EXPECT_EQ(id, kAAX_ParameterChunkID);
    ASSERT_EQ(rig.parameters->GetChunkIDFromIndex(1, &id), AAX_SUCCESS);
    EXPECT_EQ(id, kProductCode);
    EXPECT_EQ(rig.parameters->GetChunkIDFromIndex(2, &id), AAX_ERROR_INVALID_CHUNK_INDEX);
    EXPECT_EQ(rig.parameters->GetChunkIDFromIndex(-1, &id), AAX_ERROR_INVALID_CHUNK_INDEX);
}

TEST(Chunks, SizeIsTheGuestsLengthAndSixty)
{
    FakeInstance rig;
    std::uint32_t size = 99;
    ASSERT_EQ(rig.parameters->GetChunkSize(kProductCode, &size), AAX_SUCCESS);
    EXPECT_EQ(size, 60u);
    rig.fake->chunk = Bytes(1000);
    ASSERT_EQ(rig.parameters->GetChunkSize(kProductCode, &size), AAX_SUCCESS);
    EXPECT_EQ(size, 1060u);
    // Each size comes with the bytes of the same answer (a size, then the bytes into room for it).
    EXPECT_EQ(rig.journal->Calls("GetChunk"), (std::vector<std::string>{"GetChunk size 0", "GetChunk into 60",
                                                                        "GetChunk size 0", "GetChunk into 1060"}));

    // Without a guest host the size is written too: 0.
    FakeInstance alone(-1);
    size = 99;
    ASSERT_EQ(alone.parameters->GetChunkSize(kProductCode, &size), AAX_SUCCESS);
    EXPECT_EQ(size, 0u);
}

TEST(Chunks, SavedChunksRestoreAnotherInstance)
{
    Morvane::Testing::LogCapture lines({"parameters"}, kLogInfo);
    FakeInstance saved;
    saved.fake->chunk = Bytes(1000);
    ASSERT_EQ(saved.instance->SetParameter("3", 0.7), AAX_SUCCESS);
    lines.Clear();
    const std::vector<Chunk> chunks = saved.instance->SaveChunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].id, kAAX_ParameterChunkID);
    EXPECT_EQ(chunks[1].id, kProductCode);
    ASSERT_EQ(chunks[1].data.size(), 1060u);
    EXPECT_EQ(std::vector<std::uint8_t>(chunks[1].data.begin(), chunks[1].data.begin() + 1000), Bytes(1000));
    EXPECT_NE(lines.LineWith(LogTail("parameters", kLogInfo, "Quillax_Parameters::GetChunk IN 1299601995 size = 0")), "");
    EXPECT_NE(lines.LineWith(LogTail("parameters", kLogInfo, "Quillax_Parameters::GetChunk OUT 1299601995 size = 1060")),
              "");

    FakeInstance restored;
    restored.journal->Clear();
    lines.Clear();
    restored.instance->RestoreChunks(chunks);
    EXPECT_EQ(restored.fake->chunk, Bytes(1000));
    EXPECT_DOUBLE_EQ(restored.instance->Parameter("3").value, 0.7);
    EXPECT_EQ(restored.journal->Calls(),
              (std::vector<std::string>{"SetEditorParameter 3 0.7", "AddInputChangeForProcessing 3 0.7", "SetChunk 1060"}));
    EXPECT_NE(lines.LineWith(LogTail("parameters", kLogInfo, "Quillax_Parameters::SetChunk IN 1299601995 size = 1060")),
              "");
    EXPECT_NE(lines.LineWith(LogTail("parameters", kLogInfo, "Quillax_Parameters::SetChunk OUT 1299601995 size = 1060")),
              "");

    // Without a guest host the guest's chunk is empty and restores as nothing.
    FakeInstance alone(-1);
    const std::vector<Chunk> empty = alone.instance->SaveChunks();
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_TRUE(empty[1].data.empty());
    EXPECT_NO_THROW(alone.instance->RestoreChunks(empty));
}

// The same state saves the same bytes: a restored instance saves what it was given, at once,
// after blocks and idle calls, and after the same chunks were given twice; and a save never
// shows what the host's record held before (a host need not clear it).
TEST(Chunks, AStateRestoredSavesWhatItWasGiven)
{
    FakeInstance saved;
    saved.fake->chunk = Bytes(1000);
    ASSERT_EQ(saved.instance->SetParameter("3", 0.7), AAX_SUCCESS);
    const std::vector<Chunk> given = saved.instance->SaveChunks();
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(saved.instance->SaveChunks(), given) << "a second save";

    struct Case
    {
        const char* name;
        int restores;
        int idleBlocks;
    };
    for (const Case& c : {Case{"at once", 1, 0}, Case{"after idle", 1, 50}, Case{"restored twice", 2, 0}})
    {
        SCOPED_TRACE(c.name);
        FakeInstance restored;
        for (int i = 0; i < c.restores; ++i)
            restored.instance->RestoreChunks(given);
        for (int block = 0; block < c.idleBlocks; ++block)
            QuillaxHost::ProcessBlock({restored.instance.get()}, 64);
        EXPECT_EQ(restored.instance->SaveChunks(), given);
    }

    // Into a record full of another save's leftovers, through the size's snapshot and without it.
    for (const bool announced : {true, false})
    {
        SCOPED_TRACE(announced ? "size asked first" : "bytes asked at once");
        std::uint32_t size = 0;
        if (announced)
        {
            ASSERT_EQ(saved.parameters->GetChunkSize(kProductCode, &size), AAX_SUCCESS);
        }
        const auto capacity = static_cast<std::int32_t>(given[1].data.size());
        ChunkRecord record(kProductCode, capacity);
        std::memset(record.Data(), 0xAB, static_cast<std::size_t>(capacity));
        ASSERT_EQ(saved.parameters->GetChunk(kProductCode, record.Get()), AAX_SUCCESS);
        ASSERT_EQ(record.Get()->fSize, capacity);
        EXPECT_EQ(std::vector<std::uint8_t>(record.Data(), record.Data() + capacity), given[1].data);
    }
}

// A guest whose chunk changes while a save runs (a restore its message thread is still
// applying): the save answers the size and the bytes of one answer of the guest. Asked with
// room for a size it has outgrown, the guest is asked again with room for the new one.
TEST(Chunks, ASaveAnswersSizeAndBytesFromOneAnswerOfTheGuest)
{
    FakeInstance rig;
    rig.fake->chunk = Bytes(1000);
    int answers = 0;
    rig.fake->onGetChunk = [&] {
        // The chunk grows between the question for its size and the copy.
        if (++answers == 2)
            rig.fake->chunk = Bytes(1500);
    };
    std::uint32_t size = 0;
    ASSERT_EQ(rig.parameters->GetChunkSize(kProductCode, &size), AAX_SUCCESS);
    EXPECT_EQ(size, 1560u);
    EXPECT_EQ(rig.journal->Calls("GetChunk"),
              (std::vector<std::string>{"GetChunk size 0", "GetChunk into 1060", "GetChunk into 1560"}));

    // The host's record has room for the size it was told; the guest has moved on since.
    rig.fake->chunk = Bytes(2000);
    ChunkRecord record(kProductCode, static_cast<std::int32_t>(size));
    rig.journal->Clear();
    ASSERT_EQ(rig.parameters->GetChunk(kProductCode, record.Get()), AAX_SUCCESS);
    EXPECT_EQ(record.Get()->fSize, 1560);
    EXPECT_EQ(std::vector<std::uint8_t>(AAX_ChunkData(record.Get()), AAX_ChunkData(record.Get()) + 1500), Bytes(1500));
    EXPECT_TRUE(rig.journal->Calls("GetChunk").empty());

    // The snapshot answers one GetChunk; the next one asks the guest, which no longer fits.
    ASSERT_EQ(rig.parameters->GetChunk(kProductCode, record.Get()), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    EXPECT_EQ(rig.journal->Calls("GetChunk"), std::vector<std::string>{"GetChunk into 1560"});

    // A restore between size and bytes drops the snapshot: the save answers the restored chunk.
    rig.fake->onGetChunk = {};
    ASSERT_EQ(rig.parameters->GetChunkSize(kProductCode, &size), AAX_SUCCESS);
    ASSERT_EQ(rig.instance->RestoreChunk({kProductCode, Bytes(100)}), AAX_SUCCESS);
    ASSERT_EQ(rig.parameters->GetChunk(kProductCode, record.Get()), AAX_SUCCESS);
    EXPECT_EQ(record.Get()->fSize, 100);
    EXPECT_EQ(std::vector<std::uint8_t>(AAX_ChunkData(record.Get()), AAX_ChunkData(record.Get()) + 40), Bytes(40));
}

TEST(Chunks, GetChunkFillsOnlyWhatFitsTheRecord)
{
    struct Case
    {
        std::int32_t capacity;
        AAX_Result result;
        std::int32_t size;
    };
    const Case cases[] = {
        {1060, AAX_SUCCESS, 1060},
        {4000, AAX_SUCCESS, 1060},
        {1059, AAX_ERROR_INCORRECT_CHUNK_SIZE, 0},  // the guest's bytes fit, its size does not
        {999, AAX_ERROR_INCORRECT_CHUNK_SIZE, 0},
        {0, AAX_ERROR_INCORRECT_CHUNK_SIZE, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.capacity);
        FakeInstance rig;
        rig.fake->chunk = Bytes(1000);
        rig.journal->Clear();
        ChunkRecord record(kProductCode, c.capacity);
        AAX_SPlugInChunk* chunk = record.Get();
        std::memcpy(chunk->fName, "untouched", 10);
        chunk->fVersion = 3;
        EXPECT_EQ(rig.parameters->GetChunk(kProductCode, chunk), c.result);
        EXPECT_EQ(chunk->fSize, c.size);
        EXPECT_EQ(chunk->fVersion, 3);
        EXPECT_STREQ(chunk->fName, "untouched");
        EXPECT_EQ(rig.journal->Calls(), std::vector<std::string>{"GetChunk into " + std::to_string(c.capacity)});
    }
}

TEST(Chunks, SetChunkRefusesSizesPastTheRecordAndAlwaysLowersTheFlag)
{
    struct Case
    {
        const char* name;
        AAX_CTypeID id;
        std::int32_t size;
        std::int32_t capacity;
        AAX_Result result;
        std::vector<std::string> guestCalls;
    };
    const Case cases[] = {
        {"the guest's chunk", kProductCode, 100, 100, AAX_SUCCESS, {"SetChunk 100"}},
        {"a size of 60: an empty guest chunk", kProductCode, 60, 60, AAX_SUCCESS, {"SetChunk 60"}},
        {"a size below 60 reaches the fake host", kProductCode, 59, 59, AAX_SUCCESS, {"SetChunk 59"}},
        {"a size past the capacity", kProductCode, 101, 100, AAX_ERROR_INCORRECT_CHUNK_SIZE, {}},
        {"a negative size", kProductCode, -1, 100, AAX_ERROR_INCORRECT_CHUNK_SIZE, {}},
        {"another id", Aax::AAX_FourCharCode("abcd"), 10, 10, AAX_ERROR_INVALID_CHUNK_ID, {}},
        {"a malformed parameter chunk", kAAX_ParameterChunkID, 10, 10, AAX_ERROR_MALFORMED_CHUNK, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeInstance rig;
        rig.fake->chunk = Bytes(5);
        bool raisedInside = false;
        rig.fake->onSetChunk = [&] { raisedInside = rig.parameters->IsRestoringChunk(); };
        rig.journal->Clear();
        ChunkRecord record(c.id, c.capacity);
        record.Get()->fSize = c.size;
        EXPECT_EQ(rig.parameters->SetChunk(c.id, record.Get()), c.result);
        EXPECT_EQ(rig.journal->Calls(), c.guestCalls);
        EXPECT_EQ(raisedInside, !c.guestCalls.empty());
        EXPECT_FALSE(rig.parameters->IsRestoringChunk());
        if (c.result != AAX_SUCCESS)
        {
            EXPECT_EQ(rig.fake->chunk, Bytes(5));
        }
    }
    FakeInstance alone(-1);
    ChunkRecord record(kProductCode, 100);
    EXPECT_EQ(alone.parameters->SetChunk(kProductCode, record.Get()), AAX_SUCCESS);
    EXPECT_FALSE(alone.parameters->IsRestoringChunk());
}

TEST(Chunks, WhileARestoreRunsTheOutputsAreSilentAndTheGuestIsNotCalled)
{
    FakeInstance rig;
    rig.fake->onProcess = [](const Quillax_AlgorithmContext* context) {
        for (int channel = 0; channel < kOutputChannels; ++channel)
            std::fill_n(context->mOutputs[channel], *context->mBufferLength, 1.0f);
    };
    rig.instance->SetOutputPrefill(0.5f);
    rig.fake->onSetChunk = [&] { QuillaxHost::ProcessBlock({rig.instance.get()}, 128); };
    ASSERT_EQ(rig.instance->RestoreChunk({kProductCode, Bytes(80)}), AAX_SUCCESS);
    EXPECT_EQ(rig.journal->processCalls.load(), 0);
    for (int channel = 0; channel < kOutputChannels; ++channel)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ(rig.instance->Output(channel)[i], 0.0f) << channel << ' ' << i;

    QuillaxHost::ProcessBlock({rig.instance.get()}, 128);
    EXPECT_EQ(rig.journal->processCalls.load(), 1);
    EXPECT_EQ(rig.instance->Output(33)[127], 1.0f);
}

// A callback that never leaves the guest holds a restore up for a second at most.
TEST(Chunks, ARestoreGoesOnAfterWaitingASecondForTheCallback)
{
    Morvane::Testing::LogCapture lines({"parameters"}, kLogWarning);
    FakeInstance rig;
    {
        const Quillax_Parameters::ProcessScope stuck(*rig.parameters);
        ASSERT_NE(stuck.Entered(), nullptr);
        ASSERT_EQ(rig.instance->RestoreChunk({kProductCode, Bytes(80)}), AAX_SUCCESS);
    }
    EXPECT_EQ(rig.fake->chunk, Bytes(20));
    EXPECT_NE(lines.LineWith("the audio callback is still in the guest after 1000 ms: restoring anyway"), "");
}

// However the callback left the guest host, a restore after it goes straight on.
TEST(Chunks, ARestoreAfterTheCallbackLeftDoesNotWait)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeInstance&)> arrange;
    };
    const Case cases[] = {
        {"blocks the guest played", {}},
        {"blocks the guest threw in",
         [](FakeInstance& rig) { rig.fake->onProcess = [](const Quillax_AlgorithmContext*) { throw 42; }; }},
        {"contexts refused without a length",
         [](FakeInstance& rig) { rig.instance->SetContextField(kFieldBufferLength, nullptr); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Morvane::Testing::LogCapture lines({"parameters"}, kLogWarning);
        FakeInstance rig;
        if (c.arrange)
            c.arrange(rig);
        for (int block = 0; block < 3; ++block)
            QuillaxHost::ProcessBlock({rig.instance.get()}, 64);
        ASSERT_EQ(rig.instance->RestoreChunk({kProductCode, Bytes(80)}), AAX_SUCCESS);
        EXPECT_EQ(rig.fake->chunk, Bytes(20));
        EXPECT_EQ(lines.LineWith("the audio callback is still in the guest"), "");
    }
}

} // namespace
} // namespace Morvane::Quillax::Testing
