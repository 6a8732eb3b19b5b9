// Streams: opening, block requests, reading forward and in reverse, closing.

#include "sampleserver/SampleServer.h"
#include "sampleserver/StreamServer.h"

#include "LogCapture.h"
#include "SampleServerTestSupport.h"

#include "testing/AllocationWatch.h"
#include "testing/TestEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

namespace StreamingService {
namespace {

using Morvane::Testing::ScopedTempFolder;

// The piece length does not divide a block: 250 pieces make 32750 frames, so the next read takes
// 18 frames from block 0 and 113 from block 1. Playing in pieces of a divisor such as 128 would
// stop exercising reads that cross a boundary.
constexpr int kPiece = 131;

// The outcome of one Play call. Both channels start as zeros, so channel 1 stays zero for a mono
// sample if the reads leave it alone.
struct Played
{
    std::vector<float> channel[2];
    std::vector<std::int64_t> requestedAt; // positions of the reads that asked for a block
};

// Reads `frames` frames in pieces; `drain` lets the worker serve a requested block before
// playback reaches it.
// Reads before `rangeEnd` return 1, later ones 0.
Played Play(const std::function<std::int32_t(float*, float*, std::int32_t, std::uint8_t*)>& read, std::int64_t frames,
            const std::function<void()>& drain, std::int64_t rangeEnd = -1)
{
    // A negative rangeEnd stands for "the range covers all frames played", so a caller passes it
    // only when it reads on past the end.
    if (rangeEnd < 0)
        rangeEnd = frames;
    Played played;
    played.channel[0].resize(static_cast<std::size_t>(frames));
    played.channel[1].resize(static_cast<std::size_t>(frames));
    for (std::int64_t position = 0; position < frames; position += kPiece)
    {
        // The last piece is cut to what is left: 100000 frames are 763 whole pieces (99953 frames)
        // and a read of 47. Without the cut the read would write past the vectors.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kPiece, frames - position));
        std::uint8_t requested = 0;
        const std::int32_t result = read(played.channel[0].data() + position, played.channel[1].data() + position, n,
                                         &requested);
        // The expected result depends on where a read starts, not where it ends: a read that
        // begins one frame before rangeEnd and runs over it still returns 1. EXPECT is used
        // because googletest's ASSERT macros cannot leave a function that returns a value.
        EXPECT_EQ(result, position < rangeEnd ? 1 : 0) << "at " << position;
        if (requested != 0)
        {
            // The position noted is the start of the read that has just finished. The drain then
            // runs between that read and the next, which is the moment a punctual worker would
            // have served the block.
            played.requestedAt.push_back(position);
            drain();
        }
    }
    return played;
}

// Frame p of a range [start, end) as played forward or in reverse.
void ExpectRange(const Played& played, std::int64_t start, std::int64_t end, bool reverse, int channels, int seed)
{
    // Checks end - start frames of each channel asked for. An ASSERT in here leaves only this
    // helper, so the calling test goes on after a mismatch.
    for (std::int64_t p = 0; p < end - start; ++p)
    {
        // In reverse, position 0 is the last frame inside the range, as end is exclusive: for
        // 0..100, position 0 is frame 99 and position 99 is frame 0.
        const std::int64_t frame = reverse ? end - 1 - p : start + p;
        for (int c = 0; c < channels; ++c)
            ASSERT_EQ(played.channel[c][static_cast<std::size_t>(p)], Testing::CountingValue(frame, c, seed))
                << "channel " << c << " position " << p;
    }
}

// The end-to-end case: a real file through the process-wide server and its worker.
TEST(Streams, PlayARealFileForwardAndInReverse)
{
    const ScopedTempFolder folder("kelto-streams-e2e");
    constexpr std::int64_t kFrames = 10 * kBlockFrames;
    const auto path = Testing::WriteCountingWav(folder.Path(), "ten-blocks.wav", kFrames, 2, 5);
    Testing::RecordingListener listener; // outlives the worker
    // Declared after the folder and the listener, so it is destroyed before both: the server goes
    // while the sample's folder and the listener it reports to still exist.
    Testing::ServerScope server;
    const std::int32_t client = RegisterClient(&listener);

    struct Case
    {
        const char* name;
        SampleRange range;
    };
    // The four cases run one after another on the same server and client, so each also starts from
    // whatever the one before left behind.
    for (const Case& c : { Case { "forward", { 0, 0, 100 } }, Case { "reverse", { kModeReverse, 0, 100 } },
                           Case { "reverse from inside", { kModeReverse, 13, 87 } },
                           Case { "forward from inside", { 0, 13, 87 } } })
    {
        SCOPED_TRACE(c.name);
        AudioFileHeader header;
        std::FILE* file = Testing::OpenSample(path, header);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(header.frames, static_cast<std::uint32_t>(kFrames));
        EXPECT_EQ(header.channels, 2);
        EXPECT_EQ(header.sampleFormat, kSampleFormatInt16);
        // The listener's totals keep growing over the four cases, so each case waits for a count
        // above its own starting value. They must be taken before LoadSample, since the worker may
        // report as soon as the sample is queued.
        const int loads = listener.Total('L');
        const int frees = listener.Total('F');
        const std::uint16_t uid = LoadSample(client, file, c.range, header);
        ASSERT_NE(uid, kNoSampleUID);
        // Loading finishes on another thread. The record's frames are read and the stream opened
        // only after the report, so the playback below starts with the head in place.
        ASSERT_TRUE(Testing::WaitUntil([&] { return listener.Total('L') > loads; }));
        EXPECT_NE(listener.LastThread(), std::this_thread::get_id()) << "reported on the worker";

        const SampleObject* record = GetSampleInfo(uid);
        // The range was given to LoadSample in its own units; the exact frames to compare with
        // come from the record, so the test does not repeat the conversion or its rounding.
        const std::int64_t start = record->startFrame.load();
        const std::int64_t end = record->endFrame.load();
        const std::int32_t handle = OpenStream(client, uid);
        ASSERT_GE(handle, 0);
        // Opening posts a command that reads block 1 ahead. Waiting for it keeps the result
        // independent of how fast the worker thread gets to run.
        ASSERT_TRUE(Testing::WaitForQueue(*server, client));
        std::int32_t channels = 0;
        const Played played = Play(
            [&](float* out0, float* out1, std::int32_t n, std::uint8_t* requested) {
                return ReadStream(client, handle, out0, out1, n, 0, &channels, requested);
            },
            end - start, [&] { ASSERT_TRUE(Testing::WaitForQueue(*server, client)); });
        // The count was written through the pointer by the reads in the lambda, so this checks
        // that ReadStream reports the file's two channels.
        EXPECT_EQ(channels, 2);
        ExpectRange(played, start, end, c.range.mode == kModeReverse, 2, 5);

        // Left uninitialised on purpose of the check below: the zero found in it has to come from
        // the read. The two null pointers also show that a caller may leave out the channel count
        // and the request flag.
        float tail[kPiece];
        EXPECT_EQ(ReadStream(client, handle, tail, tail, kPiece, 0, nullptr, nullptr), 0) << "past the end";
        EXPECT_EQ(tail[0], 0.0f);
        // This closes the stream. It goes before FreeSampleBuffers so that the sample is not freed
        // under an open stream; that case has its own test, AWindowOfAFreedSampleIsSilent.
        SendStreamCommand3(client, handle);
        FreeSampleBuffers(client, uid);
        ASSERT_TRUE(Testing::WaitUntil([&] { return listener.Total('F') > frees; }));
    }
    // A pool with nothing taken counts kBlockCount - 1 free blocks, so this value after four
    // loads, streams and frees means that no head or pair block leaked.
    EXPECT_EQ(server->Pool().FreeCount(), BlockPool::kBlockCount - 1) << "every block came back";
    UnregisterClient(client);
}

// An offline render reads far faster than real time and never signals the worker, which
// looks at the queues only every 100 ms: a reader that finishes the client's commands before
// each read (and nothing else) still gets every frame of every block. A sample held whole
// posts nothing to finish: its streams never reach the worker.
TEST(Streams, FinishingTheCommandsBeforeEachReadPlaysEveryBlockInTime)
{
    const ScopedTempFolder folder("kelto-streams-offline");
    // Longer than a sample held whole: it streams.
    constexpr std::int64_t kFrames = (kMaxResidentBlocks + 1) * std::int64_t { kBlockFrames } + 1000;
    // Two blocks and 77 frames: a head and two more blocks per channel, few enough to be held
    // whole.
    constexpr std::int64_t kShortFrames = 2 * kBlockFrames + 77;
    const auto path = Testing::WriteCountingWav(folder.Path(), "long.wav", kFrames, 2, 9);
    const auto shortPath = Testing::WriteCountingWav(folder.Path(), "short.wav", kShortFrames, 2, 4);
    Testing::RecordingListener listener;
    Testing::ServerScope server;
    const std::int32_t client = RegisterClient(&listener);
    // The values just outside the client range on either side are refused instead of being used as
    // a queue index.
    EXPECT_FALSE(FinishStreamCommands(-1));
    EXPECT_FALSE(FinishStreamCommands(kMaxClientNb));

    std::uint16_t uids[2];
    for (int i = 0; i < 2; ++i)
    {
        AudioFileHeader header;
        std::FILE* file = Testing::OpenSample(i == 0 ? path : shortPath, header);
        ASSERT_NE(file, nullptr);
        uids[i] = LoadSample(client, file, SampleRange {}, header);
        ASSERT_NE(uids[i], kNoSampleUID);
    }
    // Both samples must be loaded before their resident flags mean anything; the flags then show
    // that one streams and the other is held in memory.
    ASSERT_TRUE(Testing::WaitUntil([&] { return listener.Total('L') == 2; }));
    EXPECT_EQ(GetSampleInfo(uids[0])->resident.load(), 0);
    EXPECT_EQ(GetSampleInfo(uids[1])->resident.load(), 1);
    // Later rounds open streams again after the closes of the round before, so a record or block
    // that did not come back properly would show up as wrong frames or a failed open.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        const std::int32_t handle = OpenStream(client, uids[0]);
        ASSERT_GE(handle, 0);
        // The drain is empty because the reader itself calls FinishStreamCommands before each
        // read. A block requested by one read is therefore in place before the next read can reach
        // it.
        const Played played = Play(
            [&](float* out0, float* out1, std::int32_t n, std::uint8_t* requested) {
                EXPECT_TRUE(FinishStreamCommands(client));
                return ReadStream(client, handle, out0, out1, n, 0, nullptr, requested);
            },
            kFrames, [] {});
        // The file has kMaxResidentBlocks + 2 blocks, the last one holding 1000 frames. Block 0 is
        // the head and block 1 is read at open, which leaves kMaxResidentBlocks to be asked for
        // during playback.
        EXPECT_EQ(played.requestedAt.size(), static_cast<std::size_t>(kMaxResidentBlocks))
            << "blocks 2 on asked for one ahead";
        ExpectRange(played, 0, kFrames, false, 2, 9);
        SendStreamCommand3(client, handle);
        // The close's own command goes through first.
        ASSERT_TRUE(FinishStreamCommands(client));

        const std::int32_t held = OpenStream(client, uids[1]);
        ASSERT_GE(held, 0);
        // Checked before any FinishStreamCommands call, which would empty the queue and hide a
        // posted command.
        EXPECT_TRUE(server->IsQueueDrained(client)) << "the open of a sample held whole posts nothing";
        // Plays kShortFrames - 1 frames, the length of the default range, which ends one frame
        // short of the file. FinishStreamCommands must still return true here, with nothing queued
        // for this stream.
        const Played whole = Play(
            [&](float* out0, float* out1, std::int32_t n, std::uint8_t* requested) {
                EXPECT_TRUE(FinishStreamCommands(client));
                return ReadStream(client, held, out0, out1, n, 0, nullptr, requested);
            },
            kShortFrames - 1, [] {});
        EXPECT_TRUE(whole.requestedAt.empty());
        ExpectRange(whole, 0, kShortFrames - 1, false, 2, 4);
        SendStreamCommand3(client, held);
        EXPECT_TRUE(server->IsQueueDrained(client)) << "nor does its close";
        // The low 16 bits of a handle are the stream record's index. The record is free right
        // after the close, with no wait, because no worker has to take part.
        EXPECT_EQ(server->Stream(held & 0xffff).free.load(), 1);
    }
    EXPECT_TRUE(FinishStreamCommands(client));
    EXPECT_TRUE(server->IsQueueDrained(client));
    for (const std::uint16_t uid : uids)
        FreeSampleBuffers(client, uid);
    ASSERT_TRUE(Testing::WaitUntil([&] { return listener.Total('F') == 2; }));
    // While loaded, the short sample held four blocks beyond its heads: blocks 1 and 2 of two
    // channels.
    EXPECT_EQ(server->ResidentBlocks(), 0) << "the freed sample gave its blocks back";
    UnregisterClient(client);
}

// A server whose passes the test runs. Every sample streams unless the test gives a budget
// for samples held whole.
class LocalStreamTest : public ::testing::Test
{
protected:
    // The default budget of 0 keeps even short samples streaming, so tests on this fixture can
    // rely on opens and closes going through the queue.
    explicit LocalStreamTest(int residentBudget = 0)
        : m_guard("test guard"), m_server(std::make_unique<StreamServer>(m_guard, residentBudget))
    {
    }

    StreamServer& Server() { return *m_server; }

    // Only queues the load: the head is not in memory until the caller drains.
    // IsSilentUntilTheHeadIsIn depends on that gap, so this must not drain by itself.
    std::uint16_t Load(const std::filesystem::path& path, const SampleRange& range = {})
    {
        AudioFileHeader header;
        std::FILE* file = Testing::OpenSample(path, header);
        const std::uint16_t uid = Server().LoadSample(0, file, range, header);
        // A refused load leaves the file with the caller, which closes it here; after an accepted
        // load the server has it.
        if (uid == kNoSampleUID)
            CloseFileCounted(file);
        return uid;
    }

    // Plays the worker on the test's own thread until no queue has work. Tests choose when a block
    // arrives by calling this, and stage a late worker by not calling it.
    void Drain()
    {
        while (Server().HasWork())
            Server().RunWorkerPass();
    }

    // Sets an exact range in frames, as the worker's range command does.
    void SetFrames(std::uint16_t uid, std::uint8_t mode, std::int32_t start, std::int32_t end)
    {
        // The command goes through the main queue, not a client's, so it leaves the client queue
        // sizes that tests count alone. The Drain after it also runs whatever else was waiting,
        // such as a load.
        ASSERT_TRUE(Server().PushCommand(StreamServer::kMainQueue, { kCommandSetRange, 0, uid, mode, start, end }));
        Drain();
    }

    // Reads as client 0 without asking for the channel count. The order of the last two arguments
    // differs from ReadStream: here requested comes before restart, so a restart needs the flag
    // argument spelled out, null if unwanted.
    std::int32_t Read(std::int32_t handle, float* out0, float* out1, std::int32_t n, std::uint8_t* requested = nullptr,
                      std::int32_t restart = 0)
    {
        return Server().ReadStream(0, handle, out0, out1, n, restart, nullptr, requested);
    }

    // Opens a stream over start..end in the mode and plays it whole and `past` frames on.
    std::pair<std::int32_t, Played> PlayRange(std::uint16_t uid, std::uint8_t mode, std::int32_t start, std::int32_t end,
                                              std::int64_t past)
    {
        // The order matters: the range is set and applied before the stream opens, and the open is
        // drained before the first read, so that the block read ahead belongs to this range.
        SetFrames(uid, mode, start, end);
        const std::int32_t handle = Server().OpenStream(0, uid);
        Drain();
        const std::int64_t length = end - start;
        // Plays length + past frames but gives length as the range end, so reads that start at or
        // after it are expected to return 0.
        Played played = Play(
            [&](float* out0, float* out1, std::int32_t n, std::uint8_t* requested) {
                return Read(handle, out0, out1, n, requested);
            },
            length + past, [&] { Drain(); }, length);
        // The stream is still open when this returns, so callers can look at its record; they have
        // to close it with SendStreamCommand3.
        return { handle, std::move(played) };
    }

    // The folder is declared first and so destroyed last, after the server that reads files in it.
    ScopedTempFolder m_folder { "kelto-streams" };
    // Must stay above m_server: members are built in order of declaration, and the server is
    // constructed with this guard and destroyed before it.
    ZRK_CAGuard m_guard;
    std::unique_ptr<StreamServer> m_server;
};

// A sample streamed or held whole: the reads below see the same frames either way.
class EitherStreamTest : public LocalStreamTest, public ::testing::WithParamInterface<int>
{
protected:
    EitherStreamTest() : LocalStreamTest(GetParam()) {}
};

// Runs each EitherStreamTest twice: with budget 0, where samples go through pairs and requests,
// and with the full budget, where samples of a few blocks sit in memory.
INSTANTIATE_TEST_SUITE_P(Budgets, EitherStreamTest, ::testing::Values(0, StreamServer::kResidentBlockLimit),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Parameter names become part of the test name, and googletest
                             // accepts only letters, digits and underscores there.
                             return info.param == 0 ? "Streamed" : "HeldWhole";
                         });

// Samples of a few blocks are read whole when they load, up to the server's budget.
class ResidentStreamTest : public LocalStreamTest
{
protected:
    ResidentStreamTest() : LocalStreamTest(StreamServer::kResidentBlockLimit) {}
};

TEST_F(LocalStreamTest, RequestsEachBlockOneAhead)
{
    // One frame more than the range needs, so that 0..100000 lies wholly inside the file.
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "long.wav", 100001, 2, 9);
    const std::uint16_t uid = Load(path);
    Drain();
    SetFrames(uid, 0, 0, 100000);
    const std::int32_t handle = Server().OpenStream(0, uid);
    // A handle is the sample UID in the high 16 bits and the record index in the low 16. The first
    // stream opened takes record 0, so only the UID remains.
    ASSERT_EQ(handle, uid << 16);
    Drain();
    const StreamRecord& stream = Server().Stream(0);
    // After the open has run, the next pair is pair B and already holds block 1. Checking the
    // first frame of channel 0 and the last frame of channel 1 covers both ends and both channels.
    EXPECT_EQ(stream.next[0].load(), stream.pairB[0].load());
    EXPECT_EQ(stream.next[0].load()[0], Testing::CountingValue(kBlockFrames, 0, 9)) << "block 1 read at open";
    EXPECT_EQ(stream.next[1].load()[kBlockFrames - 1], Testing::CountingValue(2 * kBlockFrames - 1, 1, 9));

    std::vector<float> filledWith;
    const Played played = Play(
        [&](float* out0, float* out1, std::int32_t n, std::uint8_t* requested) {
            return Read(handle, out0, out1, n, requested);
        },
        100000,
        [&] {
            // One request means one command. It is counted before the drain, which would empty the
            // queue.
            EXPECT_EQ(Server().QueueSize(0), 1u);
            Drain();
            // The crossing read has already swapped the pairs, so next is now the pair the worker
            // has just filled, and its first frame tells which block went there.
            filledWith.push_back(stream.next[0].load()[0]);
        });
    // Read 250 covers 32750..32880 and enters block 1, so it asks for block 2; read 500 covers
    // 65500..65630 and asks for block 3. Read 750 covers 98250..98380 and enters block 3, the last
    // one of a 100000-frame range, so nothing is left to ask for.
    EXPECT_EQ(played.requestedAt, (std::vector<std::int64_t> { 250 * kPiece, 500 * kPiece }))
        << "the reads crossing 32768 and 65536 ask; the one crossing 98304 does not";
    EXPECT_EQ(filledWith, (std::vector<float> { Testing::CountingValue(2 * kBlockFrames, 0, 9),
                                                Testing::CountingValue(3 * kBlockFrames, 0, 9) }))
        << "blocks 2 and 3 were read into the next pair";
    ExpectRange(played, 0, 100000, false, 2, 9);
}

TEST_F(LocalStreamTest, ACrossingReadTakesTheHeadThenPairB)
{
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "long.wav", 100000, 1, 2);
    const std::uint16_t uid = Load(path);
    Drain();
    const std::int32_t handle = Server().OpenStream(0, uid);
    Drain();
    std::vector<float> out0(kBlockFrames);
    // Filled with a value of its own so that a write to channel 1 of a mono sample would show.
    std::vector<float> out1(kPiece, 9.0f);
    std::uint8_t requested = 0;
    // Stops 68 frames short of the block end. The next read of 131 frames then has to be put
    // together from 68 head frames and the first 63 of block 1.
    ASSERT_EQ(Read(handle, out0.data(), out1.data(), 32700, &requested), 1);
    EXPECT_EQ(requested, 0);
    ASSERT_EQ(Read(handle, out0.data(), out1.data(), kPiece, &requested), 1);
    EXPECT_EQ(requested, 1);
    for (int i = 0; i < kPiece; ++i)
        ASSERT_EQ(out0[i], Testing::CountingValue(32700 + i, 0, 2)) << i;
    EXPECT_EQ(out1[0], 9.0f) << "a mono sample leaves channel 1 alone";
    const StreamRecord& stream = Server().Stream(handle & 0xffff);
    EXPECT_EQ(stream.current[0].load(), stream.pairB[0].load()) << "68 frames from the head, 63 from pair B";
    // The crossing swapped the pairs: pair B is now played and pair A is free to take block 2,
    // which the single queued command asks for.
    EXPECT_EQ(stream.next[0].load(), stream.pairA[0].load());
    EXPECT_EQ(Server().QueueSize(0), 1u);
    Drain();
    EXPECT_EQ(stream.pairA[0].load()[0], Testing::CountingValue(2 * kBlockFrames, 0, 2)) << "block 2 into pair A";

    // A restart plays the head again and asks for nothing.
    requested = 0;
    ASSERT_EQ(Read(handle, out0.data(), out1.data(), kPiece, &requested, 1), 1);
    EXPECT_EQ(requested, 0);
    EXPECT_EQ(out0[0], Testing::CountingValue(0, 0, 2));
    EXPECT_EQ(out0[kPiece - 1], Testing::CountingValue(kPiece - 1, 0, 2));
    EXPECT_EQ(Server().QueueSize(0), 0u);
    // The position counts frames from the start of the range, so after the restart it is 131 and
    // not the 32831 reached before plus 131.
    EXPECT_EQ(stream.position.load(), kPiece);
}

TEST_P(EitherStreamTest, ReversePlaysEveryFrameOfTheRangeBackwards)
{
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "long.wav", 140000, 2, 4);
    const std::uint16_t uid = Load(path);
    Drain();
    struct Case
    {
        std::int32_t start;
        // Lengths chosen by what is left over after whole blocks: 65536 and 98304 leave nothing,
        // 100000 leaves 1696, and 8500 never fills one block.
        std::int32_t end;
    };
    // Whole blocks, a remainder, a start inside the file, a range shorter than a block.
    for (const Case& c : { Case { 0, 2 * kBlockFrames }, Case { 0, 100000 }, Case { 1000, 101000 },
                           Case { 7, 3 * kBlockFrames + 7 }, Case { 500, 9000 } })
    {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        const std::int64_t length = c.end - c.start;
        // Plays one piece beyond the range. For 1000..101000 the file does have a frame 999 next
        // in line, but in reverse the reads are expected to give zeros once the start has been
        // played.
        const auto [handle, played] = PlayRange(uid, kModeReverse, c.start, c.end, kPiece);
        ExpectRange(played, c.start, c.end, true, 2, 4);
        for (std::int64_t p = length; p < length + kPiece; ++p)
            ASSERT_EQ(played.channel[0][static_cast<std::size_t>(p)], 0.0f) << "zeros past the range end";
        if (length % kBlockFrames == 0)
        {
            // A whole last block is read from its index 32767 on.
            std::vector<float> out(kBlockFrames);
            // Restarts and takes a whole block at once; the null second buffer shows that a stereo
            // stream can be read for channel 0 alone.
            ASSERT_EQ(Read(handle, out.data(), nullptr, kBlockFrames, nullptr, 1), 1);
            Drain();
            // Moves on a block at a time until only the last block is left. For two blocks the
            // read above was enough and the loop does not run; for three it runs once.
            while (Server().Stream(handle & 0xffff).position.load() < length - kBlockFrames)
                ASSERT_EQ(Read(handle, out.data(), nullptr, kBlockFrames), 1);
            Drain();
            ASSERT_EQ(Read(handle, out.data(), nullptr, 1), 1);
            // A reversed block holds its frames in file order and is read from the top index down.
            // The first frame played of the last block is thus index 32767, which is file frame
            // start + 32767.
            EXPECT_EQ(out[0], Server().Stream(handle & 0xffff).current[0].load()[kBlockFrames - 1]);
            EXPECT_EQ(out[0], Testing::CountingValue(c.start + kBlockFrames - 1, 0, 4));
        }
        Server().SendStreamCommand3(0, handle);
        Drain();
    }
}

// A voice reads on past its range end. Frames beyond the end are the file's own (a sample's
// range ends one frame short of its file, and the voices play the file whole) or zeros,
// never a frame of another place: the pair a read crosses into past the range's last block
// holds an earlier block.
TEST_P(EitherStreamTest, ForwardReadsPastTheRangeEndNeverGiveAnotherBlock)
{
    // The extra 1000 frames matter for the range ending at 98304: the test plays 262 frames on, up
    // to frame 98565, and the file's 99304 frames still give each a value to compare with.
    constexpr std::int64_t kFileFrames = 3 * kBlockFrames + 1000;
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "long.wav", kFileFrames, 2, 8);
    const std::uint16_t uid = Load(path);
    Drain();
    struct Case
    {
        const char* name;
        std::int32_t start;
        std::int32_t end;
    };
    // The reads of 131 frames cross each end: 917..1047, 64321..64451 of the range, and
    // 98250..98380, where the last crosses into a block past the range too.
    for (const Case& c : { Case { "inside the head", 0, 1000 }, Case { "inside a later block", 1234, 2 * kBlockFrames + 99 },
                           Case { "short of a block end", 0, 3 * kBlockFrames - 4 },
                           Case { "at a block end", 0, 3 * kBlockFrames } })
    {
        SCOPED_TRACE(c.name);
        const std::int64_t length = c.end - c.start;
        const auto [handle, played] = PlayRange(uid, 0, c.start, c.end, 2 * kPiece);
        ExpectRange(played, c.start, c.end, false, 2, 8);
        for (std::int64_t p = length; p < length + 2 * kPiece; ++p)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float v = played.channel[ch][static_cast<std::size_t>(p)];
                // Both outcomes are allowed because the end can fall inside a block already in
                // memory, where the file's next frames are at hand, or at its edge, where there is
                // nothing to give. For the range 0..1000, position 1000 may be frame 1000 or zero.
                ASSERT_TRUE(v == 0.0f || v == Testing::CountingValue(c.start + p, ch, 8))
                    << "channel " << ch << " at " << p << ", " << p - length << " past the end: " << v;
            }
        Server().SendStreamCommand3(0, handle);
        Drain();
    }
}

TEST_F(LocalStreamTest, AReusedBlockReadsAsSilenceUntilTheWorkerFillsIt)
{
    // Blocks other streams wrote and gave back.
    BlockPool& pool = Server().Pool();
    std::vector<float*> used;
    for (int i = 0; i < 8; ++i)
    {
        // Eight dirty blocks cover the six that the stereo stream below needs: two heads and two
        // pairs of two channels.
        used.push_back(pool.Take());
        std::fill(used.back(), used.back() + kBlockFrames, 7.0f);
    }
    for (float* block : used)
        pool.Return(block);

    const auto path = Testing::WriteCountingWav(m_folder.Path(), "long.wav", 4 * kBlockFrames, 2, 3);
    const std::uint16_t uid = Load(path);
    Drain();
    const std::int32_t handle = Server().OpenStream(0, uid);
    Drain();
    // Block 2 is asked for when the read enters block 1; a late worker has not read it yet.
    std::vector<float> out0(2 * kBlockFrames + kPiece);
    std::vector<float> out1(out0.size());
    // No drain between these three reads. The second enters block 1 and asks for block 2; the
    // third enters the pair meant for block 2 while the request still waits. It must return 1 and
    // give zeros, not the 7.0 left in the blocks.
    ASSERT_EQ(Read(handle, out0.data(), out1.data(), kBlockFrames), 1);
    ASSERT_EQ(Read(handle, out0.data() + kBlockFrames, out1.data() + kBlockFrames, kBlockFrames), 1);
    ASSERT_EQ(Read(handle, out0.data() + 2 * kBlockFrames, out1.data() + 2 * kBlockFrames, kPiece), 1);
    for (std::int64_t p = 0; p < 2 * kBlockFrames; ++p)
        ASSERT_EQ(out1[static_cast<std::size_t>(p)], Testing::CountingValue(p, 1, 3)) << p;
    for (std::int64_t p = 2 * kBlockFrames; p < 2 * kBlockFrames + kPiece; ++p)
    {
        ASSERT_EQ(out0[static_cast<std::size_t>(p)], 0.0f) << p;
        ASSERT_EQ(out1[static_cast<std::size_t>(p)], 0.0f) << p;
    }
    Server().SendStreamCommand3(0, handle);
    Drain();
}

// The pool clears a reused stream block only as far as a worker wrote into it: whatever a
// stream wrote (forward blocks, a reverse remainder), the next stream on its blocks reads
// zeros wherever its own worker has not written.
TEST_F(LocalStreamTest, ReusedStreamBlocksNeverShowTheSamplesOfTheStreamBefore)
{
    const auto longPath = Testing::WriteCountingWav(m_folder.Path(), "long.wav", 4 * kBlockFrames, 2, 3);
    const auto shortPath = Testing::WriteCountingWav(m_folder.Path(), "short.wav", 1000, 2, 6);
    const std::uint16_t forward = Load(longPath);
    const std::uint16_t reverse = Load(longPath);
    const std::uint16_t drum = Load(shortPath);
    Drain();
    // A range of 33268 frames in reverse: its first block is frames 500..33267, and the remainder,
    // frames 0..499, goes into pair B. The pair is thus only partly written, unlike in the forward
    // case.
    SetFrames(reverse, kModeReverse, 0, kBlockFrames + 500);
    // Extends the range to the file's full 1000 frames; the default one would end at 999.
    SetFrames(drum, 0, 0, 1000);

    std::vector<float> out0(kBlockFrames);
    std::vector<float> out1(kBlockFrames);
    const auto close = [&](std::int32_t handle) {
        Server().SendStreamCommand3(0, handle);
        Drain();
    };
    // Each writer leaves the four pair blocks at the front of the free list.
    struct Writer
    {
        const char* name;
        std::function<void()> run;
    };
    const Writer writers[] = {
        { "forward through blocks 1 and 2",
          [&] {
              const std::int32_t handle = Server().OpenStream(0, forward);
              Drain();
              ASSERT_EQ(Read(handle, out0.data(), out1.data(), kBlockFrames), 1);
              // The 131 frames enter block 1 and ask for block 2, and the drain puts it into pair
              // A. With block 1 in pair B since the open, all four pair blocks are then written to
              // their last frame.
              ASSERT_EQ(Read(handle, out0.data(), out1.data(), kPiece), 1);
              Drain();
              const StreamRecord& stream = Server().Stream(handle & 0xffff);
              ASSERT_EQ(stream.pairA[1].load()[kBlockFrames - 1], Testing::CountingValue(3 * kBlockFrames - 1, 1, 3));
              close(handle);
          } },
        { "reverse with a remainder of 500",
          [&] {
              const std::int32_t handle = Server().OpenStream(0, reverse);
              Drain();
              // Two reads play the range; the second ends in the remainder, read into pair B.
              for (int i = 0; i < 2; ++i)
                  ASSERT_EQ(Read(handle, out0.data(), out1.data(), kBlockFrames / 2 + 250), 1);
              EXPECT_EQ(out0[kBlockFrames / 2 + 249], Testing::CountingValue(0, 0, 3)) << "frame 0 played last";
              close(handle);
          } },
    };
    struct Reader
    {
        const char* name;
        std::function<void()> run;
    };
    const auto expectZeros = [&](std::size_t from, std::size_t to) {
        for (std::size_t p = from; p < to; ++p)
        {
            ASSERT_EQ(out0[p], 0.0f) << "channel 0 at " << p;
            ASSERT_EQ(out1[p], 0.0f) << "channel 1 at " << p;
        }
    };
    const Reader readers[] = {
        { "a short sample's read crossing into pair B",
          [&] {
              const std::int32_t handle = Server().OpenStream(0, drum);
              Drain();
              // Reading 999 frames first leaves one frame of the range. The next read starts on
              // it, so it still returns 1, and being a full block long it takes 31769 frames from
              // the head and 999 from pair B.
              ASSERT_EQ(Read(handle, out0.data(), out1.data(), 999), 1);
              ASSERT_EQ(Read(handle, out0.data(), out1.data(), kBlockFrames), 1);
              EXPECT_EQ(out1[0], Testing::CountingValue(999, 1, 6));
              // The last 999 frames come from pair B, which nothing wrote.
              expectZeros(1, kBlockFrames);
              close(handle);
          } },
        { "a long sample entering pair A before the worker filled it",
          [&] {
              const std::int32_t handle = Server().OpenStream(0, forward);
              Drain();
              // Two whole blocks without a drain: the first comes from the head, the second from
              // pair B and asks for block 2. The read after that enters pair A too early and has
              // to find zeros.
              ASSERT_EQ(Read(handle, out0.data(), out1.data(), kBlockFrames), 1);
              ASSERT_EQ(Read(handle, out0.data(), out1.data(), kBlockFrames), 1);
              EXPECT_EQ(out0[0], Testing::CountingValue(kBlockFrames, 0, 3)) << "pair B read at open";
              ASSERT_EQ(Read(handle, out0.data(), out1.data(), kPiece), 1);
              expectZeros(0, kPiece);
              close(handle);
          } },
    };
    // The writer runs again before each reader, because a reader takes the dirty blocks and
    // changes what they hold. All four combinations are needed, since the writers differ in how
    // much of pair B they fill.
    for (const Writer& writer : writers)
        for (const Reader& reader : readers)
        {
            SCOPED_TRACE(testing::Message() << "after " << writer.name << ", " << reader.name);
            writer.run();
            reader.run();
        }
    // The six are the heads of three stereo samples; the pair blocks of all closed streams are
    // back.
    EXPECT_EQ(Server().Pool().FreeCount(), BlockPool::kBlockCount - 1 - 6) << "only the heads are out";
}

// A reader's sliding window of 131 frames, as the sample voices keep one: each step takes
// `consumed` frames off its front. Read through ReadStreamWindow it must see exactly what a
// window filled by ReadStream and slid by copying sees.
TEST_P(EitherStreamTest, AWindowReadInPlaceSeesTheFramesACopiedOneSees)
{
    constexpr int kWindow = 131;
    struct Case
    {
        const char* name;
        std::int64_t frames;
        int channels;
        std::uint8_t mode;
        std::int32_t start; // exact range, frames
        std::int32_t end;
    };
    const Case cases[] = {
        { "stereo over blocks", 3 * kBlockFrames + 777, 2, 0, 0, 3 * kBlockFrames + 777 },
        { "mono over blocks", 2 * kBlockFrames + 5, 1, 0, 0, 2 * kBlockFrames + 5 },
        { "a range inside the file", 3 * kBlockFrames, 2, 0, 1234, 2 * kBlockFrames + 99 },
        { "a range of whole blocks", 3 * kBlockFrames, 2, 0, 0, 2 * kBlockFrames },
        { "shorter than a block", 20000, 2, 0, 0, 20000 },
        { "reverse", 2 * kBlockFrames + 500, 2, kModeReverse, 0, 2 * kBlockFrames + 500 },
    };
    // A fixed seed, so a failure repeats at the same step.
    std::uint32_t random = 12345;
    const auto next = [&random](std::uint32_t range) {
        random = random * 1664525u + 1013904223u;
        // The low bits of a generator with a power-of-two modulus repeat after short cycles, so
        // the result is taken from the higher ones.
        return (random >> 8) % range;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto path = Testing::WriteCountingWav(m_folder.Path(), "window.wav", c.frames, c.channels, 6);
        const std::uint16_t uid = Load(path);
        Drain();
        SetFrames(uid, c.mode, c.start, c.end);
        // Two streams of one sample, read in step with the same counts and restarts. Any
        // difference between the windows comes from the way of reading alone.
        const std::int32_t copied = Server().OpenStream(0, uid);
        const std::int32_t inPlace = Server().OpenStream(0, uid);
        Drain();
        // Both windows start alike, with a frame held that the stream never gave.
        std::vector<float> copy[2] = { std::vector<float>(kWindow, 9.0f), std::vector<float>(kWindow, 9.0f) };
        std::vector<float> buffer[2] = { std::vector<float>(kWindow, 9.0f), std::vector<float>(kWindow, 9.0f) };
        int kept = 1;
        int servedInPlace = 0;
        int steps = 0;
        // Runs 400 frames past the range so that windows across the end, and wholly beyond it, are
        // compared too.
        for (std::int64_t played = 0; played < c.end - c.start + 400; ++steps)
        {
            // The first step starts the streams; after that about one step in 300 restarts, which
            // brings windows whose held frames do not lie before the new ones in the sample.
            const std::int32_t restart = steps == 0 || next(300) == 0 ? 1 : 0;
            std::uint8_t requested = 0;
            const std::int32_t expected = Server().ReadStream(0, copied, copy[0].data() + kept, copy[1].data() + kept,
                                                              kWindow - kept, restart, nullptr, &requested);
            const float* view[2];
            std::int32_t channels = 0;
            // Takes the number of frames held and the number of new ones, which add up to the
            // window. The server points view either into the stream's block or at the caller's
            // buffers, when it had to put the window together there.
            const std::int32_t result = Server().ReadStreamWindow(0, inPlace, kept, kWindow - kept, restart,
                                                                  buffer[0].data(), buffer[1].data(), view, &channels,
                                                                  &requested);
            ASSERT_EQ(result, expected) << "step " << steps;
            EXPECT_EQ(channels, c.channels);
            servedInPlace += view[0] != buffer[0].data() ? 1 : 0;
            // Compares the whole window, held frames included, since in place those come from the
            // block and not from anything the caller kept. For mono only channel 0 is defined.
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ(std::memcmp(view[ch], copy[ch].data(), kWindow * sizeof(float)), 0)
                    << "channel " << ch << " step " << steps << " kept " << kept;
            // One drain serves both streams, which cross a block boundary on the same step.
            if (requested != 0)
                Drain();
            // Gives 0 to 128, so between 3 and 131 frames are kept. With 0 consumed the next step
            // asks both ways of reading for no new frames at all.
            const int consumed = static_cast<int>(next(129));
            played = restart == 1 ? consumed : played + consumed;
            kept = kWindow - consumed;
            for (int ch = 0; ch < 2; ++ch)
            {
                std::memmove(copy[ch].data(), copy[ch].data() + consumed, static_cast<std::size_t>(kept) * sizeof(float));
                // Buffers are slid only if the last window was built in them, because then the
                // next call expects the kept frames at their front. After a read in place they
                // hold older frames, and the kept ones are found in the block.
                if (view[0] == buffer[0].data())
                    std::memmove(buffer[ch].data(), buffer[ch].data() + consumed,
                                 static_cast<std::size_t>(kept) * sizeof(float));
            }
        }
        // A reversed sample lies in its blocks in file order, so a window in playing order cannot
        // be pointed at and has to be copied every time.
        if (c.mode == kModeReverse)
            EXPECT_EQ(servedInPlace, 0);
        else
            EXPECT_GT(servedInPlace, steps * 9 / 10) << "most reads stay inside a block";
        Server().SendStreamCommand3(0, copied);
        Server().SendStreamCommand3(0, inPlace);
        // The next case writes window.wav again, so the sample reading it is freed, and the drain
        // carries that out, before the file changes.
        Server().FreeSampleBuffers(0, uid);
        Drain();
    }
}

// A voice's window read in place leaves the frames it holds in the stream's block, not in
// its buffers, which still hold what the last copying read left there. When the sample is
// freed under the voice, its window reads as silence, held frames included.
TEST_P(EitherStreamTest, AWindowOfAFreedSampleIsSilent)
{
    constexpr int kWindow = 131;
    constexpr int kConsumed = 128;
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "long.wav", 3 * kBlockFrames, 2, 7);
    // Stops once inside the head and once inside block 1, which begins at 32768, as the held
    // frames lie in a different kind of block in each.
    for (const std::int64_t playedTo : { std::int64_t { 20000 }, std::int64_t { 40000 } })
    {
        SCOPED_TRACE(testing::Message() << "freed at " << playedTo);
        const std::uint16_t uid = Load(path);
        Drain();
        const std::int32_t handle = Server().OpenStream(0, uid);
        Drain();
        std::vector<float> buffer[2] = { std::vector<float>(kWindow, 9.0f), std::vector<float>(kWindow, 9.0f) };
        const float* view[2] = {};
        std::uint8_t requested = 0;
        const auto read = [&](std::int32_t back, std::int32_t restart) {
            return Server().ReadStreamWindow(0, handle, back, kWindow - back, restart, buffer[0].data(),
                                             buffer[1].data(), view, nullptr, &requested);
        };
        // One frame held and 130 new ones with a restart. The held frame is the 9.0 from the
        // buffer, which no block contains, so this window cannot be served in place.
        ASSERT_EQ(read(1, 1), 1);
        ASSERT_EQ(view[0], buffer[0].data()) << "the first read copies";
        while (Server().Stream(handle & 0xffff).position.load() < playedTo)
        {
            // Each step holds 131 - 128 = 3 frames and reads 128 new ones, as a voice does that
            // uses up 128 frames at a time.
            ASSERT_EQ(read(kWindow - kConsumed, 0), 1);
            if (requested != 0)
                Drain();
        }
        ASSERT_NE(view[0], buffer[0].data()) << "the last reads were served in place";

        Server().FreeSampleBuffers(0, uid);
        Drain();
        // The stream is still open, but its sample is gone: the read fails with -1, and the view
        // must lead back to the caller's own buffers instead of a returned block. All 131 frames
        // are zeros, so neither the 3 held frames nor old buffer contents sound.
        EXPECT_EQ(read(kWindow - kConsumed, 0), -1);
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ(view[ch], buffer[ch].data());
            for (int i = 0; i < kWindow; ++i)
                ASSERT_EQ(view[ch][i], 0.0f) << "channel " << ch << " frame " << i;
        }
        // Freeing the sample does not close the stream, so its record is given back here.
        Server().SendStreamCommand3(0, handle);
        Drain();
    }
}

TEST_F(LocalStreamTest, ShortSamplesPlayFromTheHeadAlone)
{
    // The default range ends one frame short of the file, at 32768, so the range is exactly the
    // head block and there is no block 1 to fetch.
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "short.wav", kBlockFrames + 1, 1);
    auto counter = std::make_shared<Testing::ReadCounter>();
    std::FILE* file = Testing::OpenCountingFile(path, counter);
    AudioFileHeader header;
    ASSERT_EQ(ReadAudioFileHeader(file, &header), 0);
    const std::uint16_t uid = Server().LoadSample(0, file, {}, header);
    Drain();
    ASSERT_EQ(Server().GetSampleInfo(uid)->endFrame.load(), kBlockFrames);
    // Taken after the load has read the head, so any increase after the open would be a read
    // ahead.
    const int reads = counter->reads.load();
    const std::int32_t handle = Server().OpenStream(0, uid);
    Drain();
    EXPECT_EQ(counter->reads.load(), reads) << "nothing read ahead";
    const Played played = Play(
        [&](float* out0, float* out1, std::int32_t n, std::uint8_t* requested) {
            return Read(handle, out0, out1, n, requested);
        },
        kBlockFrames, [] {});
    EXPECT_TRUE(played.requestedAt.empty());
    ExpectRange(played, 0, kBlockFrames, false, 1, 0);
}

TEST_F(LocalStreamTest, IsSilentUntilTheHeadIsIn)
{
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "a.wav", 1000, 2, 1);
    const std::uint16_t uid = Load(path);
    const std::int32_t handle = Server().OpenStream(0, uid);
    ASSERT_GE(handle, 0);
    float out0[kPiece];
    float out1[kPiece];
    std::int32_t channels = 0;
    // The head has not been read, yet the result is 1 and the channel count is known from the
    // record: to a voice this is a playing stream that happens to be silent.
    EXPECT_EQ(Server().ReadStream(0, handle, out0, out1, kPiece, 0, &channels, nullptr), 1);
    EXPECT_EQ(channels, 2);
    EXPECT_TRUE(std::all_of(std::begin(out0), std::end(out0), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(std::begin(out1), std::end(out1), [](float v) { return v == 0.0f; }));
    Drain();
    EXPECT_EQ(Server().ReadStream(0, handle, out0, out1, kPiece, 0, &channels, nullptr), 1);
    // The silent read moved the position on all the same. Once the head arrives, playback
    // continues at frame 131 and does not start from 0, so a late load costs the beginning but not
    // the timing.
    EXPECT_EQ(out0[0], Testing::CountingValue(kPiece, 0, 1));
}

TEST_F(LocalStreamTest, BadHandlesAndEmptySamplesReadZeros)
{
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "a.wav", 1000, 2);
    const std::uint16_t uid = Load(path);
    Drain();
    const std::int32_t good = Server().OpenStream(0, uid);
    // Opening succeeds even though nothing is loaded under this UID; it is the reads that report
    // it, as the last case below shows.
    const std::int32_t empty = Server().OpenStream(0, 500); // a free sample: no file
    Drain();
    struct Case
    {
        const char* name;
        std::int32_t client;
        std::int32_t handle;
        std::int32_t n;
    };
    // Each row breaks one thing and leaves the rest valid. The record and UID rows use the first
    // value past their limits, and the too-long read exceeds a block by one frame.
    const Case cases[] = {
        { "handle -1", 0, -1, kPiece },
        { "record 1024", 0, (uid << 16) | kMaxStreamNb, kPiece },
        { "UID 2304", 0, kMaxSampleObjectNb << 16, kPiece },
        { "a free record", 0, (uid << 16) | 900, kPiece },
        { "client 4", 4, good, kPiece },
        { "more than a block", 0, good, kBlockFrames + 1 },
        { "a sample without a file", 0, empty, kPiece },
    };
    std::vector<float> out0(kBlockFrames + 1);
    std::vector<float> out1(kBlockFrames + 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Filled with a non-zero value, so the counts below prove that a failed read still clears
        // all n frames of both channels; a caller that ignores the result mixes silence.
        std::fill(out0.begin(), out0.end(), 3.0f);
        std::fill(out1.begin(), out1.end(), 3.0f);
        EXPECT_EQ(Server().ReadStream(c.client, c.handle, out0.data(), out1.data(), c.n, 0, nullptr, nullptr), -1);
        EXPECT_EQ(std::count(out0.begin(), out0.begin() + c.n, 0.0f), c.n);
        EXPECT_EQ(std::count(out1.begin(), out1.begin() + c.n, 0.0f), c.n);
    }
    EXPECT_EQ(Server().OpenStream(0, kNoSampleUID), -1);
    EXPECT_EQ(Server().OpenStream(5, uid), -1);

    // Closing the stream of an empty sample returns no block; the other returns its four.
    const int free = Server().Pool().FreeCount();
    Server().SendStreamCommand3(0, empty);
    Drain();
    EXPECT_EQ(Server().Pool().FreeCount(), free);
    Server().SendStreamCommand3(0, good);
    Drain();
    // Four blocks are the two pairs of a stereo stream. The heads are not among them, since they
    // belong to the sample, which stays loaded.
    EXPECT_EQ(Server().Pool().FreeCount(), free + 4);
    EXPECT_EQ(Server().Stream(good & 0xffff).free.load(), 1);
}

TEST_F(LocalStreamTest, OpensAtMost1024Streams)
{
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "a.wav", 100, 1);
    const std::uint16_t uid = Load(path);
    Drain();
    // Records are handed out in order, so the handle's low half equals i. Spreading the opens over
    // four clients puts 256 commands in each queue, as nothing is drained in between.
    for (int i = 0; i < kMaxStreamNb; ++i)
        ASSERT_EQ(Server().OpenStream(i % 4, uid), i | (uid << 16));
    EXPECT_EQ(Server().OpenStream(0, uid), -1);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(Server().QueueSize(q), kMaxStreamNb / 4u) << "the refused open posted nothing";
}

TEST_F(LocalStreamTest, AFullClientQueueRefusesOpensAndKeepsCloses)
{
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "a.wav", 100, 1);
    const std::uint16_t uid = Load(path);
    Drain();
    const std::int32_t handle = Server().OpenStream(0, uid);
    Drain();
    // Fills client 0's queue to the last place, so that both the open and the close below find no
    // room.
    for (int i = 0; i < StreamServer::kQueueCapacity; ++i)
        ASSERT_TRUE(Server().PushCommand(0, { 2, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(Server().OpenStream(0, uid), -1);
    EXPECT_EQ(Server().Stream(1).free.load(), 1) << "the refused open gave its record back";

    // A close cannot be refused as an open can, or the record would stay taken. With the queue
    // full it is held back on the caller's side and counts as pending work.
    Server().SendStreamCommand3(0, handle);
    EXPECT_FALSE(Server().IsQueueDrained(0));
    Drain();
    // The drain ran what was in the queue, but the close was not in it yet.
    EXPECT_EQ(Server().Stream(0).free.load(), 0) << "still waiting on the audio side";
    float out[4];
    // Any values read here are beside the point: the call gives the client a chance to post the
    // close it held back, for which the queue now has room.
    Server().ReadStream(0, handle, out, out, 4, 0, nullptr, nullptr); // the next call sends it
    Drain();
    EXPECT_EQ(Server().Stream(0).free.load(), 1);
    EXPECT_TRUE(Server().IsQueueDrained(0));
}

TEST_F(LocalStreamTest, AudioThreadCallsDoNotAllocate)
{
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "long.wav", 3 * kBlockFrames, 2);
    const std::uint16_t uid = Load(path);
    Drain();
    std::vector<float> out0(kBlockFrames);
    std::vector<float> out1(kBlockFrames);
    std::uint8_t requested = 0;
    std::int32_t channels = 0;

    // The watch starts after the load and the vectors, which may allocate. From here to Stop,
    // opening, reading, requesting and closing must not, and no worker pass runs in between.
    Morvane::Testing::AllocationWatch watch;
    const std::int32_t handle = Server().OpenStream(1, uid);
    // Leaves 10 frames of the head, so the next read of 131 crosses into block 1 and posts a
    // request.
    Server().ReadStream(1, handle, out0.data(), out1.data(), kBlockFrames - 10, 0, &channels, &requested);
    Server().ReadStream(1, handle, out0.data(), out1.data(), 131, 0, &channels, &requested); // posts a request
    Server().ReadStream(1, handle, out0.data(), out1.data(), 131, 1, &channels, &requested);
    const float* view[2];
    // After the restart the position is 131, so 10 held and 121 new frames fit inside the head,
    // and the position becomes 252.
    Server().ReadStreamWindow(1, handle, 10, 121, 0, out0.data(), out1.data(), view, &channels, &requested);
    // 252 + 32700 runs past 32768, so this window crosses a boundary, which covers the copying
    // path and a second request. Held and new frames make 32768, just the size of the buffers.
    Server().ReadStreamWindow(1, handle, 68, 32700, 0, out0.data(), out1.data(), view, &channels, &requested);
    Server().SendStreamCommand3(1, handle);
    EXPECT_EQ(watch.Stop(), 0);
    EXPECT_EQ(requested, 1);
    // The open, the two requests and the close.
    EXPECT_EQ(Server().QueueSize(1), 4u);
}

TEST_F(ResidentStreamTest, ASampleOfAFewBlocksIsReadOnceAndPlaysFromMemory)
{
    constexpr std::int64_t kFrames = 3 * kBlockFrames + 500;
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "drum.wav", kFrames, 2, 5);
    auto counter = std::make_shared<Testing::ReadCounter>();
    std::FILE* file = Testing::OpenCountingFile(path, counter);
    AudioFileHeader header;
    ASSERT_EQ(ReadAudioFileHeader(file, &header), 0);
    const std::uint16_t uid = Server().LoadSample(0, file, {}, header);
    ASSERT_NE(uid, kNoSampleUID);
    Drain();
    const SampleObject& record = *Server().GetSampleInfo(uid);
    EXPECT_EQ(record.resident.load(), 1);
    // The range ends at 3 * 32768 + 499, which takes four blocks. The head is counted apart,
    // leaving three tail blocks per channel.
    EXPECT_EQ(record.tailBlocks.load(), 3);
    EXPECT_EQ(Server().ResidentBlocks(), 6) << "blocks 1 to 3 of both channels";
    const int freeAfterLoad = Server().Pool().FreeCount();

    struct Case
    {
        const char* name;
        std::uint8_t mode;
        std::int32_t start;
        std::int32_t end;
    };
    for (const Case& c : { Case { "whole, forward", 0, 0, static_cast<std::int32_t>(kFrames - 1) },
                           Case { "whole, in reverse", kModeReverse, 0, static_cast<std::int32_t>(kFrames - 1) },
                           Case { "inside, forward", 0, 1000, 2 * kBlockFrames + 99 },
                           Case { "inside, in reverse", kModeReverse, 7, 2 * kBlockFrames + 7 } })
    {
        SCOPED_TRACE(c.name);
        SetFrames(uid, c.mode, c.start, c.end);
        EXPECT_EQ(record.resident.load(), 1) << "read again for the new range";
        // Counted after SetFrames, which may read the file again for the new range; from here on
        // the streams must leave it alone.
        const int reads = counter->reads.load();
        for (int round = 0; round < 3; ++round)
        {
            const std::int32_t handle = Server().OpenStream(0, uid);
            ASSERT_GE(handle, 0);
            EXPECT_FALSE(Server().HasWork()) << "the open asks nothing of the worker";
            const Played played = Play(
                [&](float* out0, float* out1, std::int32_t n, std::uint8_t* requested) {
                    return Read(handle, out0, out1, n, requested);
                },
                c.end - c.start, [] {});
            EXPECT_TRUE(played.requestedAt.empty());
            ExpectRange(played, c.start, c.end, c.mode == kModeReverse, 2, 5);
            Server().SendStreamCommand3(0, handle);
            EXPECT_FALSE(Server().HasWork()) << "nor the close";
            EXPECT_EQ(Server().Stream(handle & 0xffff).free.load(), 1) << "the record is free at once";
        }
        EXPECT_EQ(counter->reads.load(), reads) << "played from memory, the file untouched";
        // The same count is expected for the shorter ranges, although 1000..65635 spans two blocks
        // and the whole sample four: the sample keeps the blocks it took at load, and closed
        // streams change nothing.
        EXPECT_EQ(Server().Pool().FreeCount(), freeAfterLoad) << "no stream took a block";
    }

    Server().FreeSampleBuffers(0, uid);
    Drain();
    EXPECT_EQ(Server().ResidentBlocks(), 0);
    EXPECT_EQ(Server().Pool().FreeCount(), BlockPool::kBlockCount - 1) << "head and tail went back";
}

// What does not fit streams as before: a range of more blocks than a sample held whole may
// have, a sample loaded once the budget is spent, a range made longer than the sample holds.
TEST_F(ResidentStreamTest, WhatDoesNotFitInMemoryStreams)
{
    // Two frames more than the limit, because the default range drops one: it ends at
    // kMaxResidentBlocks * 32768 + 1, a single frame into a block too many.
    const auto longPath = Testing::WriteCountingWav(m_folder.Path(), "long.wav",
                                                    std::int64_t { kMaxResidentBlocks } * kBlockFrames + 2, 2, 3);
    const auto shortPath = Testing::WriteCountingWav(m_folder.Path(), "short.wav", 2 * kBlockFrames, 1, 8);
    // Plays the range through the worker; the blocks the reads asked for.
    const auto stream = [&](std::uint16_t uid, std::int64_t end) {
        const std::int32_t handle = Server().OpenStream(0, uid);
        EXPECT_TRUE(Server().HasWork()) << "the open went to the worker";
        Drain();
        const Played played = Play(
            [&](float* out0, float* out1, std::int32_t n, std::uint8_t* requested) {
                return Read(handle, out0, out1, n, requested);
            },
            end, [&] { Drain(); });
        ExpectRange(played, 0, end, false, 2, 3);
        Server().SendStreamCommand3(0, handle);
        Drain();
        return played.requestedAt.size();
    };

    const std::uint16_t longer = Load(longPath);
    Drain();
    const std::int64_t longEnd = Server().GetSampleInfo(longer)->endFrame.load();
    EXPECT_EQ(longEnd, std::int64_t { kMaxResidentBlocks } * kBlockFrames + 1);
    EXPECT_EQ(Server().GetSampleInfo(longer)->resident.load(), 0) << "one frame more than it may hold";
    // The range spans kMaxResidentBlocks + 1 blocks; the head and block 1 are there after the
    // open, so one request fewer than the limit remains.
    EXPECT_EQ(stream(longer, longEnd), static_cast<std::size_t>(kMaxResidentBlocks - 1));

    // Cut to what fits, it is held whole; made longer again, it streams, and its streams open
    // before the change keep playing what it holds.
    SetFrames(longer, 0, 0, 2 * kBlockFrames);
    EXPECT_EQ(Server().GetSampleInfo(longer)->resident.load(), 1);
    const std::int32_t held = Server().OpenStream(0, longer);
    EXPECT_FALSE(Server().HasWork());
    // The sample changes to streaming while a stream opened on the held blocks is still in use, so
    // those blocks must not go back to the pool yet.
    SetFrames(longer, 0, 0, static_cast<std::int32_t>(longEnd));
    EXPECT_EQ(Server().GetSampleInfo(longer)->resident.load(), 0);
    std::vector<float> out0(kBlockFrames);
    std::vector<float> out1(kBlockFrames);
    ASSERT_EQ(Read(held, out0.data(), out1.data(), kBlockFrames), 1);
    ASSERT_EQ(Read(held, out0.data(), out1.data(), kBlockFrames), 1);
    EXPECT_EQ(out0[kBlockFrames - 1], Testing::CountingValue(2 * kBlockFrames - 1, 0, 3));
    // Still returns 1, since the position lies inside the range, which is long again; only the
    // frames are missing from what this stream can reach.
    ASSERT_EQ(Read(held, out0.data(), out1.data(), kBlockFrames), 1);
    EXPECT_TRUE(std::all_of(out0.begin(), out0.end(), [](float v) { return v == 0.0f; }))
        << "past the blocks it holds: silence, never another sample's";
    Server().SendStreamCommand3(0, held);
    EXPECT_EQ(stream(longer, longEnd), static_cast<std::size_t>(kMaxResidentBlocks - 1));

    // A budget of one block: one mono sample of two blocks fits, the next does not.
    ZRK_CAGuard guard("small budget");
    // A mono sample of 65536 frames needs its head and one tail block, and only the tail counts
    // against the budget, so exactly one such sample fits.
    StreamServer small(guard, 1);
    const auto load = [&](const std::filesystem::path& path) {
        AudioFileHeader header;
        std::FILE* file = Testing::OpenSample(path, header);
        const std::uint16_t uid = small.LoadSample(0, file, {}, header);
        while (small.HasWork())
            small.RunWorkerPass();
        return uid;
    };
    const std::uint16_t first = load(shortPath);
    const std::uint16_t second = load(shortPath);
    EXPECT_EQ(small.GetSampleInfo(first)->resident.load(), 1);
    EXPECT_EQ(small.GetSampleInfo(second)->resident.load(), 0) << "the budget is spent";
    EXPECT_EQ(small.ResidentBlocks(), 1);
    const std::int32_t handle = small.OpenStream(0, second);
    EXPECT_TRUE(small.HasWork());
    // Closed and freed before any pass has run, so the loop below works through the open, the
    // close and the free in one go.
    small.SendStreamCommand3(0, handle);
    small.FreeSampleBuffers(0, first);
    while (small.HasWork())
        small.RunWorkerPass();
    EXPECT_EQ(small.ResidentBlocks(), 0);
    // A third load of the same file is held whole, which shows that freeing the first sample
    // returned its share of the budget, not just its blocks.
    EXPECT_EQ(small.GetSampleInfo(load(shortPath))->resident.load(), 1) << "room again";
}

// A file that shrinks (or breaks) under a sample that streams: the frames it no longer has
// play as silence, never what lies past its end, and the log says so once.
TEST_F(LocalStreamTest, AFileThatShrinksWhileItStreamsGivesSilenceAndALogLine)
{
    Morvane::Testing::LogCapture log({ "preset" }, Morvane::kLogError);
    // Longer than a sample held whole, so that it streams from the file.
    constexpr std::int64_t kFrames = (kMaxResidentBlocks + 4) * std::int64_t { kBlockFrames };
    const auto path = Testing::WriteCountingWav(m_folder.Path(), "shrinking.wav", kFrames, 2, 6);
    const std::uint16_t uid = Load(path);
    Drain();
    const std::int32_t handle = Server().OpenStream(0, uid);
    Drain();
    // The file now ends two blocks past the head: 44 header bytes and 4 bytes a frame.
    constexpr std::int64_t kLeft = (kMaxResidentBlocks + 2) * std::int64_t { kBlockFrames } + 1000;
    // Cut after the load and the open, so the header, the head and block 1 are already read. A
    // frame takes 4 bytes: two channels of 16-bit samples.
    std::filesystem::resize_file(path, 44 + kLeft * 4);
    const Played played = Play(
        [&](float* out0, float* out1, std::int32_t n, std::uint8_t* requested) {
            return Read(handle, out0, out1, n, requested);
        },
        kFrames - 1, [&] { Drain(); });
    // Block kMaxResidentBlocks + 2 is the one cut short: its first 1000 frames must still play,
    // and the rest of it and the block after are zeros. Play also expects 1 from those reads, so
    // the loss does not end the stream.
    ExpectRange(played, 0, kLeft, false, 2, 6);
    for (std::int64_t p = kLeft; p < kFrames - 1; ++p)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(played.channel[c][static_cast<std::size_t>(p)], 0.0f) << "channel " << c << " at " << p;
    // Two blocks come up short, one in part and one altogether, but the log must hold a single
    // line for the sample.
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_NE(log.Lines().front().find("its header promised"), std::string::npos) << log.Lines().front();
    Server().SendStreamCommand3(0, handle);
    Drain();
}

} // namespace
} // namespace StreamingService
