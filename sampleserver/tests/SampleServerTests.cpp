// Sample objects, clients, the command queues and the worker's sample commands, on a server
// whose passes the test runs by hand (and a few on the process-wide server).

#include "sampleserver/SampleServer.h"
#include "sampleserver/StreamServer.h"

#include "LogCapture.h"
#include "SampleServerTestSupport.h"

#include "testing/TestEnvironment.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace StreamingService {
namespace {

using Morvane::Testing::ScopedTempFolder;
using Testing::RecordingListener;

// A server without a worker: the test runs the passes. Every sample streams (no budget for
// samples held whole), so that the pairs and commands of a stream show.
class LocalServerTest : public ::testing::Test
{
protected:
    // The zero passed as the second argument is the budget for samples held whole. With it every
    // loaded sample keeps only its head resident, which is why the block counts below can be
    // worked out from channel numbers alone.
    LocalServerTest() : m_guard("test guard"), m_server(std::make_unique<StreamServer>(m_guard, 0)) {}

    StreamServer& Server() { return *m_server; }

    // Loads a counting WAV through the file layer; kNoSampleUID when refused (file closed).
    std::uint16_t Load(const std::filesystem::path& path, const SampleRange& range = {}, std::int32_t client = 0)
    {
        // Ownership of the FILE follows the result: once LoadSample returns a uid the server
        // closes it, while after kNoSampleUID it is still the caller's. A refused load must
        // therefore close it here, or the open-file counts compared in these tests would drift.
        AudioFileHeader header;
        std::FILE* file = Testing::OpenSample(path, header);
        if (file == nullptr)
            return kNoSampleUID;
        const std::uint16_t uid = Server().LoadSample(client, file, range, header);
        if (uid == kNoSampleUID)
            CloseFileCounted(file);
        return uid;
    }

    void RunPasses(int count = 1)
    {
        // One pass takes at most one command from each queue, so the count bounds how far every
        // queue advances.
        for (int i = 0; i < count; ++i)
            Server().RunWorkerPass();
    }

    void Drain()
    {
        // No worker thread exists in this fixture, so the commands and the listener calls they
        // cause run on the test's own thread. When this returns their results can be read without
        // waiting.
        while (Server().HasWork())
            Server().RunWorkerPass();
    }

    // Turns a block pointer into its place in the pool. Index 0 is the silence block, so a result
    // above 0 means that a real block was assigned.
    int BlockIndex(const float* block) { return Server().Pool().IndexOf(block); }

    ScopedTempFolder m_folder { "kelto-sampleserver" };
    // Declared before m_server, which is constructed with a reference to it. Members are destroyed
    // in reverse order, so the server goes first and the guard outlives it.
    ZRK_CAGuard m_guard;
    std::unique_ptr<StreamServer> m_server;
};

TEST_F(LocalServerTest, StartsWithFreeRecordsAndAnUntouchedPool)
{
    // One block is missing from the free count because the silence block is taken from the start
    // and never handed out.
    EXPECT_EQ(Server().Pool().FreeCount(), BlockPool::kBlockCount - 1);
    EXPECT_EQ(BlockIndex(Server().Silence()), 0) << "block 0 is the silence block";
    // The last valid uid is checked, which shows that the set-up reached the end of the record
    // table.
    const SampleObject* record = Server().GetSampleInfo(kMaxSampleObjectNb - 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->free.load(), 1);
    EXPECT_EQ(record->uid, kMaxSampleObjectNb - 1);
    EXPECT_EQ(record->helperId.load(), -1);
    // Comparing head pointers does not read the block, so the page count at the end of this test
    // is not disturbed.
    EXPECT_EQ(record->head[0].load(), Server().Silence());
    EXPECT_EQ(record->head[1].load(), Server().Silence());
    EXPECT_EQ(record->mode.load(), 0);
    EXPECT_EQ(record->startFrame.load(), -1);
    EXPECT_EQ(record->endFrame.load(), -1);

    // The 400 MiB pool is zero pages nobody has touched yet.
    const auto bytes = static_cast<std::size_t>(BlockPool::kBlockCount) * BlockPool::kBlockBytes;
    // mincore fills one byte per page, so the vector needs bytes / page entries. The lowest bit of
    // each byte says whether that page is resident.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(bytes / page);
    ASSERT_EQ(mincore(const_cast<void*>(Server().Pool().Memory()), bytes, resident.data()), 0);
    // The count covers the whole pool, block 0 included. Any set-up that wrote zeros into the
    // blocks would make pages resident and fail here.
    EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char f) { return (f & 1) != 0; }), 0);
}

TEST_F(LocalServerTest, RegistersAtMostFourClients)
{
    RecordingListener listeners[5];
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Server().RegisterClient(&listeners[c]), c);
    // The table has four slots. A fifth listener gets -1 and leaves the four registered ones as
    // they were.
    EXPECT_EQ(Server().RegisterClient(&listeners[4]), -1);
    EXPECT_EQ(Server().UnregisterClient(4), -1);
    EXPECT_EQ(Server().UnregisterClient(-1), -1);
    EXPECT_EQ(Server().UnregisterClient(2), 0);
    EXPECT_EQ(Server().UnregisterClient(2), 0) << "a free slot unregisters too";
    EXPECT_EQ(Server().RegisterClient(&listeners[4]), 2) << "the lowest free slot";
}

TEST_F(LocalServerTest, RefusesWhenNoObjectOrNoFileRecordIsFree)
{
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "a.wav", 100, 1);
    auto& objects = Server().Objects();
    // The free flags are cleared directly, so the table looks full without 2304 loads and without
    // any posted commands to drain.
    for (int i = 0; i < kMaxSampleObjectNb; ++i)
        objects.ObjectAt(static_cast<std::uint16_t>(i))->free.store(0);
    EXPECT_EQ(Load(path), kNoSampleUID);
    // The search returns the lowest free record, so 0 proves that the refused load left no file
    // record marked as taken.
    EXPECT_EQ(objects.FindFreeAudioHelper(), 0) << "no file record was taken";
    for (int i = 0; i < kMaxSampleObjectNb; ++i)
        objects.ObjectAt(static_cast<std::uint16_t>(i))->free.store(1);

    // The opposite shortage: objects are free but no file record is. The load must fail as a
    // whole, without keeping the object it would have used.
    for (int i = 0; i < kMaxAudioFileHelperNb; ++i)
        objects.GetAudioHelper(i)->free.store(0);
    EXPECT_EQ(Load(path), kNoSampleUID);
    EXPECT_EQ(objects.FindFreeSampleObject(), 0) << "no sample object was taken";
    for (int i = 0; i < kMaxAudioFileHelperNb; ++i)
        objects.GetAudioHelper(i)->free.store(1);
    EXPECT_FALSE(Server().HasWork()) << "nothing was posted";
}

TEST_F(LocalServerTest, TurnsPercentagesIntoFrames)
{
    struct Case
    {
        std::int32_t percent;
        std::uint32_t frames;
        std::int32_t frame;
    };
    // The result is a frame index, so 100% of 1001 frames is 1000 and a single frame gives 0.
    // Percentages outside 0 to 100 are clamped: -5 acts as 0 and 250 as 100. For 123458 frames the
    // expected value is 123456, not the last index 123457, so a change to the arithmetic's
    // rounding shows up here.
    for (const Case& c : { Case { 0, 1001, 0 }, Case { 100, 1001, 1000 }, Case { 50, 1001, 500 },
                           Case { 100, 123458, 123456 }, Case { -5, 1001, 0 }, Case { 250, 1001, 1000 },
                           Case { 100, 1, 0 } })
        EXPECT_EQ(StreamServer::PercentToFrame(c.percent, c.frames), c.frame) << c.percent << "% of " << c.frames;

    const auto path = Testing::WriteCountingWav(m_folder.Path(), "a.wav", 1001, 1);
    const std::uint16_t uid = Load(path, { 0, 0, 100 });
    ASSERT_NE(uid, kNoSampleUID);
    const SampleObject* record = Server().GetSampleInfo(uid);
    // The range is already in the record when LoadSample returns, before any pass has run. Only
    // the head waits for the worker.
    EXPECT_EQ(record->startFrame.load(), 0);
    EXPECT_EQ(record->endFrame.load(), 1000);
    EXPECT_EQ(record->free.load(), 0);
    EXPECT_GE(record->helperId.load(), 0);
    EXPECT_EQ(record->head[0].load(), Server().Silence()) << "silent until the worker loaded the head";

    // 80% of 1001 frames is frame 800 and 20% would be 200. The end is raised to the start, so
    // both are 800 and the length is zero instead of negative.
    const std::uint16_t crossed = Load(path, { 2, 80, 20 }); // end below start: an empty range at the start
    const SampleObject* second = Server().GetSampleInfo(crossed);
    EXPECT_EQ(second->mode.load(), 2);
    EXPECT_EQ(second->startFrame.load(), 800);
    EXPECT_EQ(second->endFrame.load(), 800);

    // A file of no frames has no range and is refused.
    const auto empty = m_folder.Path() / "empty.wav";
    Testing::WriteBytes(empty, TestFiles::Wav({}, {}));
    EXPECT_EQ(Load(empty), kNoSampleUID);
}

TEST_F(LocalServerTest, BadUidsAndFileRecordsAreLoggedAndChangeNothing)
{
    Morvane::Testing::LogCapture log({ "preset" }, Morvane::kLogError);
    // Each of the four calls logs exactly one line, and the lines are matched by position, so the
    // calls and the checks must stay in the same order. The first uid is one past the end, 2304;
    // the next is 2304 + 5 = 2309.
    EXPECT_EQ(Server().GetSampleInfo(kMaxSampleObjectNb), nullptr);
    Server().Objects().ReleaseSampleObject(kMaxSampleObjectNb + 5);
    Server().Objects().ReleaseAudioHelper(kMaxAudioFileHelperNb);
    // 0xfffe is the 65534 looked for in the last line. The call must also post nothing, which the
    // HasWork check at the end confirms.
    Server().SetSampleRange(0xfffe, {});
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("[ StreamingService::SampleObjectManager::GetSampleObject ] inSampleUID:2304 >= kMaxSampleObjectNb"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("SampleObjects.cpp:"), std::string::npos) << "located: file and line first";
    EXPECT_NE(lines[1].find("[ StreamingService::SampleObjectManager::ReleaseSampleObject ] inSampleUID:2309 >= kMaxSampleObjectNb"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("[ StreamingService::SampleObjectManager::ReleaseAudioHelper ] inHelperId:4608< (kMaxSampleObjectNb*2)"),
              std::string::npos)
        << lines[2];
    EXPECT_NE(lines[3].find("inSampleUID:65534"), std::string::npos);
    EXPECT_FALSE(Server().HasWork());
}

TEST_F(LocalServerTest, AFullQueueRefusesLoadsAndRollsThemBack)
{
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "a.wav", 100, 1);
    // No pass runs during this loop, so each load leaves one command in the main queue until it is
    // full. Objects are handed out lowest first, which makes the uid equal to i.
    for (int i = 0; i < StreamServer::kQueueCapacity; ++i)
        ASSERT_EQ(Load(path), i);
    const int openBefore = GetOpenFileCount();
    AudioFileHeader header;
    std::FILE* file = Testing::OpenSample(path, header);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Server().LoadSample(0, file, {}, header), kNoSampleUID) << "the 1153rd command is refused";
    EXPECT_EQ(Server().Objects().FindFreeSampleObject(), StreamServer::kQueueCapacity) << "object rolled back";
    EXPECT_EQ(Server().Objects().FindFreeAudioHelper(), StreamServer::kQueueCapacity) << "file record rolled back";
    // Exchanging a file takes a file record before its command can be posted, so the refusal has
    // to give that record back too. The free-record search still ending at the same index shows
    // that it did.
    EXPECT_EQ(Server().LoadSampleFile(0, 0, file, header), -1);
    EXPECT_EQ(Server().Objects().FindFreeAudioHelper(), StreamServer::kQueueCapacity);
    EXPECT_EQ(GetOpenFileCount(), openBefore + 1) << "the refused file stays the caller's, open";
    // A successful seek shows that the FILE is really usable after two refusals, not just still
    // counted as open.
    EXPECT_EQ(std::fseek(file, 0, SEEK_SET), 0);

    // A free request that does not fit waits and goes out with the next post.
    Server().FreeSampleBuffers(0, 3);
    EXPECT_FALSE(Server().IsQueueDrained(StreamServer::kMainQueue));
    // Two passes make two places in the queue: one for the waiting free and one for the load
    // posted next. The free was posted after sample 3's own load, so that load still runs before
    // it.
    RunPasses(2);
    // Samples 0 to 1151 are all still taken, as the free of sample 3 has not run yet. The next uid
    // is therefore the queue capacity itself.
    EXPECT_EQ(Server().LoadSample(0, file, {}, header), StreamServer::kQueueCapacity) << "room again";
    Drain();
    EXPECT_TRUE(Server().IsQueueDrained(StreamServer::kMainQueue));
    EXPECT_EQ(Server().GetSampleInfo(3)->free.load(), 1) << "the waiting free was executed";
}

TEST_F(LocalServerTest, APassRunsOneCommandPerQueueClientsFirst)
{
    RecordingListener listener;
    ASSERT_EQ(Server().RegisterClient(&listener), 0);
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "a.wav", 1000, 1);
    const std::uint16_t first = Load(path);
    Drain();
    const std::int32_t stream = Server().OpenStream(0, first);
    ASSERT_GE(stream, 0);
    Drain();
    // The low 16 bits of a stream handle are the index of its record. The block's index is noted
    // now because closing the stream gives the block back to the pool.
    const int pairB = BlockIndex(Server().Stream(stream & 0xffff).pairB[0].load());
    ASSERT_GT(pairB, 0);

    // Client 0: close the stream (its blocks go back, pair B's last, so first in the free
    // list), then nine commands of a code clients never send. Main: load a sample (takes
    // the first free block), then nine codes the main queue ignores.
    Server().SendStreamCommand3(0, stream);
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(Server().PushCommand(0, { 2, 0, 0, stream, 0, 0 }));
    const std::uint16_t second = Load(path);
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(Server().PushCommand(StreamServer::kMainQueue, { i % 2 == 0 ? 0 : 3, 0, 0, stream, 0, 0 }));
    // Ten commands wait in each queue, the close or the load first and nine ignored codes behind
    // it. One pass must bring both sizes down to nine.
    ASSERT_EQ(Server().QueueSize(0), 10u);
    ASSERT_EQ(Server().QueueSize(StreamServer::kMainQueue), 10u);

    RunPasses(1);
    EXPECT_EQ(Server().QueueSize(0), 9u);
    EXPECT_EQ(Server().QueueSize(StreamServer::kMainQueue), 9u);
    // If the main queue were served first, the load would have taken its block before the close
    // returned any, and the index would differ.
    EXPECT_EQ(BlockIndex(Server().GetSampleInfo(second)->head[0].load()), pairB)
        << "the close ran before the load and handed it pair B's block";
    Drain();
    EXPECT_EQ(listener.Calls(), (std::vector<RecordingListener::Call> { { 'L', first }, { 'L', second } }));

    // A main-queue code in a client queue is popped and ignored.
    ASSERT_TRUE(Server().PushCommand(1, { kCommandLoadHead, 0, 0, second, 0, 0 }));
    RunPasses(1);
    EXPECT_EQ(Server().QueueSize(1), 0u);
    EXPECT_EQ(listener.Calls().size(), 2u);
}

TEST_F(LocalServerTest, ListenersHearOnlyTheirOwnRequests)
{
    RecordingListener zero;
    RecordingListener one;
    ASSERT_EQ(Server().RegisterClient(&zero), 0);
    ASSERT_EQ(Server().RegisterClient(&one), 1);
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "a.wav", 1000, 2);
    // The sample is loaded for client 0 but freed by client 1. The notice goes to the client that
    // made the request, so the one that loaded the sample hears nothing about the free.
    const std::uint16_t uid = Load(path, {}, 0);
    Drain();
    const int freeBefore = Server().Pool().FreeCount();
    const int openBefore = GetOpenFileCount();
    Server().FreeSampleBuffers(1, uid);
    Drain();
    EXPECT_EQ(zero.Calls(), (std::vector<RecordingListener::Call> { { 'L', uid } }));
    EXPECT_EQ(one.Calls(), (std::vector<RecordingListener::Call> { { 'F', uid } }));
    EXPECT_EQ(Server().Pool().FreeCount(), freeBefore + 2) << "both head blocks returned";
    EXPECT_EQ(GetOpenFileCount(), openBefore - 1) << "its file closed";
    const SampleObject* record = Server().GetSampleInfo(uid);
    EXPECT_EQ(record->free.load(), 1);
    EXPECT_EQ(record->helperId.load(), -1);
    EXPECT_EQ(record->head[0].load(), Server().Silence());
}

TEST_F(LocalServerTest, SettingTheSameRangeTwiceReadsTheFileOnce)
{
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "a.wav", 50000, 1, 7);
    auto counter = std::make_shared<Testing::ReadCounter>();
    // This FILE is unbuffered, so each read reaches the counter. Header reads are counted as well,
    // which is why the checks below compare counts with each other and not with fixed numbers.
    std::FILE* file = Testing::OpenCountingFile(path, counter);
    AudioFileHeader header;
    ASSERT_EQ(ReadAudioFileHeader(file, &header), 0);
    const std::uint16_t uid = Server().LoadSample(0, file, {}, header);
    Drain();
    const int afterLoad = counter->reads.load();
    EXPECT_GT(afterLoad, 0);

    Server().SetSampleRange(uid, { 0, 10, 90 });
    Drain();
    const int afterFirst = counter->reads.load();
    EXPECT_GT(afterFirst, afterLoad);
    const float* head = Server().GetSampleInfo(uid)->head[0].load();
    // The head's first frame is the range's start, not the file's. Changing the start therefore
    // needs new file data, which is why the count rose.
    EXPECT_EQ(head[0], Testing::CountingValue(StreamServer::PercentToFrame(10, 50000), 0, 7)) << "head re-read from the new start";

    Server().SetSampleRange(uid, { 0, 10, 90 });
    Drain();
    // An unchanged range must cost no file access, and the range in the record must survive the
    // repeated call.
    EXPECT_EQ(counter->reads.load(), afterFirst);
    EXPECT_EQ(Server().GetSampleInfo(uid)->endFrame.load(), StreamServer::PercentToFrame(90, 50000));
}

TEST_F(LocalServerTest, ExchangingTheFileAdaptsTheHeadToItsChannels)
{
    RecordingListener listener;
    ASSERT_EQ(Server().RegisterClient(&listener), 0);
    const auto stereo = Testing::WriteCountingWav(m_folder.Path(), "stereo.wav", 40000, 2);
    const auto mono = Testing::WriteCountingWav(m_folder.Path(), "mono.wav", 20000, 1, 11);
    const std::uint16_t uid = Load(stereo);
    Drain();
    const float* channel1 = Server().GetSampleInfo(uid)->head[1].load();
    ASSERT_NE(channel1, Server().Silence());
    const int freeBefore = Server().Pool().FreeCount();
    // Noted before the exchange, because the record will point to the new file record once the
    // command has run.
    const int oldHelper = Server().GetSampleInfo(uid)->helperId.load();

    AudioFileHeader header;
    std::FILE* file = Testing::OpenSample(mono, header);
    const std::int32_t newHelper = Server().LoadSampleFile(0, uid, file, header);
    ASSERT_GE(newHelper, 0);
    Drain();
    const SampleObject* record = Server().GetSampleInfo(uid);
    EXPECT_EQ(record->head[1].load(), Server().Silence());
    EXPECT_EQ(Server().Pool().FreeCount(), freeBefore + 1) << "channel 1's block went back";
    EXPECT_EQ(record->helperId.load(), newHelper);
    EXPECT_EQ(Server().Objects().GetAudioHelper(oldHelper)->free.load(), 1) << "the old file record is released";
    // The mono file is seeded with 11, so frame 5 holds 16 / 32768. The old file held 5 / 32768
    // there, so the two cannot be confused.
    EXPECT_EQ(record->head[0].load()[5], Testing::CountingValue(5, 0, 11)) << "the new file's head, from frame 0";
    // The old file had 20000 / 32768 at this frame. Zero shows that the part of the head beyond
    // the shorter file was cleared and does not keep the old sound.
    EXPECT_EQ(record->head[0].load()[20000], 0.0f) << "past the new file's end";
    EXPECT_TRUE(listener.Has('R', uid));

    // Back to stereo with no block to spare: channel 1 stays silent.
    std::vector<float*> taken;
    // Take returns null when the pool is empty, which ends the loop with every remaining block
    // held by the test.
    while (float* block = Server().Pool().Take())
        taken.push_back(block);
    file = Testing::OpenSample(stereo, header);
    ASSERT_GE(Server().LoadSampleFile(0, uid, file, header), 0);
    Drain();
    // Channel 0 already owns a block and is read anew although channel 1 gets none. This differs
    // from a first load, which reads nothing unless every channel got its block.
    EXPECT_EQ(record->head[1].load(), Server().Silence());
    EXPECT_EQ(record->head[0].load()[5], Testing::CountingValue(5, 0));
    for (float* block : taken)
        Server().Pool().Return(block);

    // A file for a sample that has none is closed, not kept.
    const int open = GetOpenFileCount();
    file = Testing::OpenSample(mono, header);
    // The call succeeds because it only takes a file record and posts the command. The worker then
    // finds that sample 77 has no file to exchange and closes the new one.
    ASSERT_GE(Server().LoadSampleFile(0, 77, file, header), 0);
    Drain();
    EXPECT_EQ(GetOpenFileCount(), open);
}

TEST_F(LocalServerTest, AnEmptyPoolLeavesTheHeadSilentButStillReports)
{
    RecordingListener listener;
    ASSERT_EQ(Server().RegisterClient(&listener), 0);
    std::vector<float*> taken;
    // Exactly one block is left, so a stereo sample gets a head for channel 0 and none for channel
    // 1.
    while (Server().Pool().FreeCount() > 1)
        taken.push_back(Server().Pool().Take());
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "stereo.wav", 100, 2);
    const std::uint16_t uid = Load(path);
    Drain();
    const SampleObject* record = Server().GetSampleInfo(uid);
    EXPECT_NE(record->head[0].load(), Server().Silence());
    // Frame 1 is tested because frame 0 of this file is zero anyway. Had the file been read, this
    // would be 1 / 32768.
    EXPECT_EQ(record->head[0].load()[1], 0.0f) << "no read when not every channel got a block";
    EXPECT_EQ(record->head[1].load(), Server().Silence());
    EXPECT_TRUE(listener.Has('L', uid));
    // Channel 1 still points to the shared silence block. Reading file data into it would make
    // every silent channel audible.
    EXPECT_EQ(Server().Silence()[1], 0.0f);
    for (float* block : taken)
        Server().Pool().Return(block);
}

// Pages of the block that are resident.
long ResidentPages(const float* block)
{
    // mincore only accepts a page-aligned address, so a block must start on a page boundary. The
    // -1 returned on failure equals neither 0 nor a full block's page count, so a failed call
    // cannot pass a check.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(BlockPool::kBlockBytes / page);
    if (mincore(const_cast<float*>(block), BlockPool::kBlockBytes, resident.data()) != 0)
        return -1;
    return std::count_if(resident.begin(), resident.end(), [](unsigned char f) { return (f & 1) != 0; });
}

long PagesPerBlock()
{
    return static_cast<long>(BlockPool::kBlockBytes / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
}

bool IsZero(const float* block)
{
    // This reads the whole block and so may touch its pages. Check residency before calling it,
    // not after.
    return std::all_of(block, block + kBlockFrames, [](float x) { return x == 0.0f; });
}

// Takes `count` blocks and writes every frame of them.
std::vector<float*> TakeWritten(BlockPool& pool, int count, float value)
{
    // Writing every frame is what makes all the pages resident. The non-zero value also lets a
    // later zero check tell a cleared block from a stale one.
    std::vector<float*> blocks;
    for (int i = 0; i < count; ++i)
    {
        blocks.push_back(pool.Take());
        std::fill(blocks.back(), blocks.back() + kBlockFrames, value);
    }
    return blocks;
}

TEST_F(LocalServerTest, ReturnedBlocksKeepTheirPagesAndComeBackZeroed)
{
    BlockPool& pool = Server().Pool();
    const int free = pool.FreeCount();
    const std::vector<float*> blocks = TakeWritten(pool, 3, 7.0f);
    for (float* block : blocks)
        pool.Return(block);
    EXPECT_EQ(pool.FreeCount(), free);
    // Only free blocks that were used count as resident. The rest of the free list has never been
    // touched and is left out.
    EXPECT_EQ(pool.ResidentFreeCount(), 3);
    for (const float* block : blocks)
        EXPECT_EQ(ResidentPages(block), PagesPerBlock()) << "no page went back on return";

    // The most recently returned block comes first, cleared.
    for (int i = 2; i >= 0; --i)
    {
        float* block = pool.Take();
        ASSERT_EQ(block, blocks[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(IsZero(block)) << "block " << i;
    }
    EXPECT_EQ(pool.ResidentFreeCount(), 0);
    for (float* block : blocks)
        pool.Return(block);
    // Listing a block twice would let two later takes hand the same memory to two owners. Both
    // counts must stay as they were.
    pool.Return(blocks[0]); // twice: listed once
    EXPECT_EQ(pool.FreeCount(), free);
    EXPECT_EQ(pool.ResidentFreeCount(), 3);
}

TEST_F(LocalServerTest, TrimGivesBackTheOldestFreeBlocksBeyondTheKeptOnes)
{
    BlockPool& pool = Server().Pool();
    constexpr int kOver = 10;
    const int free = pool.FreeCount();
    const std::vector<float*> blocks = TakeWritten(pool, BlockPool::kKeptResident + kOver, 5.0f);
    float* inUse = pool.Take(); // a taken block is never trimmed
    std::fill(inUse, inUse + kBlockFrames, 3.0f);
    for (float* block : blocks)
        pool.Return(block);

    // There are kKeptResident + 10 used blocks in the free list, so 10 are over the limit and Trim
    // returns that number.
    EXPECT_EQ(pool.Trim(), kOver);
    EXPECT_EQ(pool.ResidentFreeCount(), BlockPool::kKeptResident);
    EXPECT_EQ(pool.FreeCount(), free - 1);
    // Blocks were returned in index order, so 0 to 9 are the oldest and lose their pages, while
    // those from 10 on keep them all.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(ResidentPages(blocks[i]), i < kOver ? 0 : PagesPerBlock()) << "block " << i;
    // The last frame is checked to show that giving pages back stayed within the trimmed blocks
    // and did not reach one in use.
    EXPECT_EQ(inUse[kBlockFrames - 1], 3.0f);
    EXPECT_EQ(pool.Trim(), 0) << "nothing above the kept ones";

    // Kept and trimmed blocks alike come back zeroed, the kept ones first.
    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
        // The free list stays last in, first out after a trim. Resident blocks are thus reused
        // before those whose pages must be faulted in again.
        float* block = pool.Take();
        EXPECT_EQ(block, blocks[blocks.size() - 1 - i]);
        EXPECT_TRUE(IsZero(block)) << "take " << i;
    }
    for (float* block : blocks)
        pool.Return(block);
    pool.Return(inUse);
}

TEST(SampleServerPool, TheWorkerTrimsOnlyAfterAnIdleLook)
{
    ZRK_CAGuard guard("trim guard");
    StreamServer server(guard);
    BlockPool& pool = server.Pool();
    const std::vector<float*> blocks = TakeWritten(pool, 2 * BlockPool::kKeptResident, 1.0f);
    for (float* block : blocks)
        pool.Return(block);
    // Watched through the pages (the pool's counts are the worker's while it runs): the
    // blocks returned first give theirs back.
    server.StartWorker();
    // blocks.front() is the oldest of twice the kept number, so it is among the first to be
    // trimmed.
    EXPECT_TRUE(Testing::WaitUntil([&] { return ResidentPages(blocks.front()) == 0; }));
    // The worker must have ended before the pool's count is read, since the pool belongs to it
    // while it runs. Stopping also lets a trim in progress finish.
    server.StopWorker();
    EXPECT_EQ(pool.ResidentFreeCount(), BlockPool::kKeptResident);
}

// ---- the process-wide server ----

TEST(SampleServer, CallsWithoutAServerFail)
{
    // The checks below only mean something if no earlier test left a process-wide server behind.
    ASSERT_EQ(GetServer(), nullptr);
    RecordingListener listener;
    EXPECT_EQ(RegisterClient(&listener), -1);
    EXPECT_EQ(UnregisterClient(0), -1);
    EXPECT_EQ(LoadSample(0, stdin, {}, AudioFileHeader {}), kNoSampleUID);
    EXPECT_EQ(LoadSampleFile(0, 0, stdin, AudioFileHeader {}), -1);
    EXPECT_EQ(GetSampleInfo(0), nullptr);
    EXPECT_EQ(OpenStream(0, 0), -1);
    // Filled with ones so that a zero afterwards proves that ReadStream cleared the buffer even
    // though it failed. A caller that ignores the -1 then plays silence, not leftover data.
    float out[4] = { 1, 1, 1, 1 };
    EXPECT_EQ(ReadStream(0, 0, out, nullptr, 4, 0, nullptr, nullptr), -1);
    EXPECT_EQ(out[3], 0.0f);
    // These calls return nothing to check. The test is that they, and destroying a server that
    // does not exist, simply come back.
    SetSampleRange(0, {});
    FreeSampleBuffers(0, 0);
    SendStreamCommand3(0, 0);
    DestroyServer();
}

TEST(SampleServer, LoadsOnItsWorkerAndReportsThere)
{
    const ScopedTempFolder folder("kelto-sampleserver-global");
    RecordingListener listener; // outlives the worker
    Testing::ServerScope server;
    CreateServer(); // a second call does nothing
    ASSERT_EQ(GetServer(), &*server);
    const std::int32_t client = RegisterClient(&listener);
    ASSERT_EQ(client, 0);
    const auto path = Testing::WriteCountingWav(folder.Path(), "a.wav", 40000, 2, 3);
    AudioFileHeader header;
    std::FILE* file = Testing::OpenSample(path, header);
    const std::uint16_t uid = LoadSample(client, file, {}, header);
    ASSERT_NE(uid, kNoSampleUID);
    ASSERT_TRUE(Testing::WaitUntil([&] { return listener.Has('L', uid); }));
    EXPECT_NE(listener.LastThread(), std::this_thread::get_id());
    const float* head = GetSampleInfo(uid)->head[1].load();
    // With seed 3, frame 32767 counts to 32770, which wraps at 30000 to 2770. Channel 1 is
    // negated, so the expected value is -2770 / 32768.
    EXPECT_EQ(head[32767], Testing::CountingValue(32767, 1, 3));
    FreeSampleBuffers(client, uid);
    ASSERT_TRUE(Testing::WaitUntil([&] { return listener.Has('F', uid); }));
    EXPECT_EQ(UnregisterClient(client), 0);
}

TEST(SampleServer, UnregisterWaitsForARunningListenerCall)
{
    const ScopedTempFolder folder("kelto-sampleserver-unregister");
    struct SlowListener : RecordingListener
    {
        std::atomic<bool> inside { false };
        std::atomic<bool> finished { false };
        void OnSampleHeadLoaded(std::uint16_t uid) override
        {
            // The first flag is set on entry and the second only after the sleep and the
            // recording. The 100 ms between them is the window in which the test unregisters.
            inside.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            RecordingListener::OnSampleHeadLoaded(uid);
            finished.store(true);
        }
    } listener;
    Testing::ServerScope server;
    const std::int32_t client = RegisterClient(&listener);
    AudioFileHeader header;
    std::FILE* file = Testing::OpenSample(Testing::WriteCountingWav(folder.Path(), "a.wav", 10, 1), header);
    ASSERT_NE(LoadSample(client, file, {}, header), kNoSampleUID);
    // Without this wait the client could be unregistered before the worker made the call, and the
    // test would not exercise the overlap.
    ASSERT_TRUE(Testing::WaitUntil([&] { return listener.inside.load(); }));
    EXPECT_EQ(UnregisterClient(client), 0);
    // A client may destroy its listener right after unregistering, so no call may still be running
    // in it by then.
    EXPECT_TRUE(listener.finished.load()) << "the call ended before UnregisterClient returned";
}

// Holds the process-wide server's worker at the start of its looks while set.
std::atomic<bool> g_holdWorker { false };
// Counts the looks that were actually held, so the test can tell that the worker is stuck inside
// HoldWorker and has not merely been asked to stop there.
std::atomic<int> g_heldLooks { 0 };

void HoldWorker()
{
    if (!g_holdWorker.load())
        return;
    ++g_heldLooks;
    while (g_holdWorker.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A worker held past the bound: DestroyServer returns within it with one warning and keeps the
// server for the worker, which ends by itself once let go; a server made afterwards works, and
// stopping a worker that is not held waits for its end and logs nothing.
TEST(SampleServer, AWorkerHeldPastItsBoundIsLeftToEndByItself)
{
    Morvane::Testing::LogCapture log({ "internal" }, Morvane::kLogWarning);
    CreateServer();
    // This pointer is used after DestroyServer, which works only because a server whose worker
    // missed the bound is kept alive. After an ordinary stop it would dangle.
    StreamServer* held = GetServer();
    ASSERT_NE(held, nullptr);
    g_heldLooks = 0;
    g_holdWorker = true;
    StreamServer::SetWorkerObserver(&HoldWorker);
    // An idle worker may be sleeping. Waking it makes it start a look and so reach the observer.
    held->WakeWorker();
    ASSERT_TRUE(Testing::WaitUntil([] { return g_heldLooks.load() > 0; }));

    const auto started = std::chrono::steady_clock::now();
    DestroyServer();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(StreamServer::kStopWaitMilliseconds));
    // Slack for a loaded machine under the sanitizers.
    EXPECT_LT(waited, std::chrono::milliseconds(StreamServer::kStopWaitMilliseconds + 2000));
    // The process-wide pointer is cleared although the old object still exists, so that a new
    // server can be created beside it.
    EXPECT_EQ(GetServer(), nullptr);
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_NE(log.LineWith("The sample server's worker did not stop within 1000 ms: left to end by itself"), "");
    EXPECT_TRUE(held->IsWorkerRunning());
    // The flag is what releases the worker. Removing the observer alone would not, since the
    // worker is already inside the function's loop.
    g_holdWorker = false;
    StreamServer::SetWorkerObserver(nullptr);
    // Kept, so still there to ask.
    EXPECT_TRUE(Testing::WaitUntil([held] { return !held->IsWorkerRunning(); }));

    {
        // The inner block ends the second server's life before the final log count, so an unwanted
        // warning from its ordinary stop would be caught too.
        const ScopedTempFolder folder("kelto-sampleserver-after-kept");
        RecordingListener listener;
        Testing::ServerScope server;
        ASSERT_NE(GetServer(), nullptr);
        const std::int32_t client = RegisterClient(&listener);
        AudioFileHeader header;
        std::FILE* file = Testing::OpenSample(Testing::WriteCountingWav(folder.Path(), "a.wav", 10, 1), header);
        const std::uint16_t uid = LoadSample(client, file, {}, header);
        ASSERT_NE(uid, kNoSampleUID);
        EXPECT_TRUE(Testing::WaitUntil([&] { return listener.Has('L', uid); }));
        EXPECT_EQ(UnregisterClient(client), 0);
    }
    ZRK_CAGuard guard("stop guard");
    StreamServer own(guard);
    own.StartWorker();
    // StopWorker returns true when the worker ended within the bound, in contrast to the held one
    // above.
    EXPECT_TRUE(own.StopWorker());
    EXPECT_FALSE(own.IsWorkerRunning());
    EXPECT_EQ(log.Count(), 1u) << "only the held worker was logged";
}

} // namespace
} // namespace StreamingService
