// The worker, a message thread loading and freeing samples, and two audio threads streaming
// others and playing samples held whole, all at once on the process-wide server.

#include "sampleserver/SampleServer.h"
#include "sampleserver/StreamServer.h"

#include "SampleServerTestSupport.h"

#include "testing/TestEnvironment.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace StreamingService {
namespace {

TEST(SampleServerStress, LoadingFreeingAndStreamingTogether)
{
    const Morvane::Testing::ScopedTempFolder folder("kelto-sampleserver-stress");
    // Longer than a sample held whole: these stream.
    constexpr std::int64_t kStreamFrames = (kMaxResidentBlocks + 1) * std::int64_t { kBlockFrames } + 5000;
    constexpr std::int64_t kHeldFrames = 2 * kBlockFrames + 300;
    // Declared first: the listeners outlive the server's worker.
    Testing::RecordingListener listeners[3];
    Testing::ServerScope server;
    const std::int32_t message = RegisterClient(&listeners[0]);
    const std::int32_t audio[2] = { RegisterClient(&listeners[1]), RegisterClient(&listeners[2]) };

    // The played samples are loaded first; the message thread never touches them.
    std::uint16_t streamed[2];
    std::uint16_t held[2];
    for (int a = 0; a < 2; ++a)
    {
        const SampleRange range { static_cast<std::uint8_t>(a == 1 ? kModeReverse : 0), 0, 100 };
        AudioFileHeader header;
        std::FILE* file = Testing::OpenSample(
            Testing::WriteCountingWav(folder.Path(), "stream" + std::to_string(a) + ".wav", kStreamFrames, 2, 100 * a),
            header);
        streamed[a] = LoadSample(audio[a], file, range, header);
        ASSERT_NE(streamed[a], kNoSampleUID);
        file = Testing::OpenSample(
            Testing::WriteCountingWav(folder.Path(), "held" + std::to_string(a) + ".wav", kHeldFrames, 2, 50 + a), header);
        held[a] = LoadSample(audio[a], file, range, header);
        ASSERT_NE(held[a], kNoSampleUID);
        ASSERT_TRUE(Testing::WaitUntil([&] { return listeners[a + 1].Has('L', held[a]); }));
        ASSERT_EQ(GetSampleInfo(streamed[a])->resident.load(), 0);
        ASSERT_EQ(GetSampleInfo(held[a])->resident.load(), 1);
    }
    const auto small = Testing::WriteCountingWav(folder.Path(), "small.wav", 3000, 1);
    const auto large = Testing::WriteCountingWav(folder.Path(), "large.wav", 40000, 2);

    std::atomic<bool> failed { false };
    // Plays the sample's range whole and checks every frame; false when a frame was wrong.
    const auto play = [&](int a, std::int32_t client, std::uint16_t uid, int seed) {
        const SampleObject* record = GetSampleInfo(uid);
        const std::int64_t start = record->startFrame.load();
        const std::int64_t end = record->endFrame.load();
        const bool reverse = a == 1;
        float out0[131];
        float out1[131];
        const std::int32_t handle = OpenStream(client, uid);
        if (handle < 0 || !Testing::WaitForQueue(*server, client))
            return false;
        bool right = true;
        for (std::int64_t position = 0; position < end - start; position += 131)
        {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(131, end - start - position));
            std::uint8_t requested = 0;
            ReadStream(client, handle, out0, out1, n, 0, nullptr, &requested);
            for (std::int32_t i = 0; i < n; ++i)
            {
                const std::int64_t frame = reverse ? end - 1 - position - i : start + position + i;
                right = right && out0[i] == Testing::CountingValue(frame, 0, seed) &&
                        out1[i] == Testing::CountingValue(frame, 1, seed);
            }
            // Playback paces itself on the worker, as real time would.
            if (requested != 0 && !Testing::WaitForQueue(*server, client))
                right = false;
        }
        SendStreamCommand3(client, handle);
        return right;
    };
    auto player = [&](int a) {
        for (int round = 0; round < 2 && !failed.load(); ++round)
            if (!play(a, audio[a], streamed[a], 100 * a) || !play(a, audio[a], held[a], 50 + a))
                failed.store(true);
    };
    std::thread players[2] = { std::thread(player, 0), std::thread(player, 1) };

    // The message thread: load, re-range and free samples nobody streams.
    std::vector<std::uint16_t> loaded;
    for (int i = 0; i < 300; ++i)
    {
        AudioFileHeader header;
        std::FILE* file = Testing::OpenSample(i % 3 == 0 ? large : small, header);
        ASSERT_NE(file, nullptr);
        const std::uint16_t uid = LoadSample(message, file, { static_cast<std::uint8_t>(i % 2 == 0 ? 0 : kModeReverse), 0, 100 }, header);
        if (uid == kNoSampleUID)
            CloseFileCounted(file);
        else
            loaded.push_back(uid);
        if (i % 5 == 0 && !loaded.empty())
            SetSampleRange(loaded.back(), { 0, 10, 60 });
        if (loaded.size() > 20)
        {
            FreeSampleBuffers(message, loaded.front());
            loaded.erase(loaded.begin());
        }
    }
    for (std::uint16_t uid : loaded)
        FreeSampleBuffers(message, uid);

    for (std::thread& t : players)
        t.join();
    EXPECT_FALSE(failed.load()) << "a stream played wrong frames";
    for (int a = 0; a < 2; ++a)
        ASSERT_TRUE(Testing::WaitForQueue(*server, audio[a]));
    ASSERT_TRUE(Testing::WaitForQueue(*server, StreamServer::kMainQueue));
    EXPECT_EQ(listeners[0].Total('L'), listeners[0].Total('F'));
    // Only the played samples' blocks are still out: the streamed ones' heads, the others'
    // three blocks a channel.
    EXPECT_EQ(server->Pool().FreeCount(), BlockPool::kBlockCount - 1 - 4 - 2 * 2 * 3);
    EXPECT_EQ(server->ResidentBlocks(), 2 * 2 * 2);
}

// A worker that serves every command the moment it is posted: the block a crossing read
// leaves must be handed back only once the read is done with it, and the worker must fill
// the pair the read left, never the one it entered.
TEST(SampleServerStress, AWorkerServingAtOnceNeverWritesWhatAReadStillCopies)
{
    const Morvane::Testing::ScopedTempFolder folder("kelto-sampleserver-crossing");
    constexpr std::int64_t kFrames = 6 * kBlockFrames;
    ZRK_CAGuard guard("crossing guard");
    StreamServer server(guard, 0); // the sample streams
    AudioFileHeader header;
    std::FILE* file =
        Testing::OpenSample(Testing::WriteCountingWav(folder.Path(), "long.wav", kFrames, 2, 21), header);
    const std::uint16_t uid = server.LoadSample(0, file, {}, header);
    ASSERT_NE(uid, kNoSampleUID);
    while (server.HasWork())
        server.RunWorkerPass();

    std::atomic<bool> stop { false };
    std::thread worker([&] {
        while (!stop.load(std::memory_order_acquire))
            if (server.HasWork())
                server.RunWorkerPass();
    });
    const auto waitDrained = [&] {
        while (!server.IsQueueDrained(0))
            std::this_thread::yield();
    };
    bool wrong = false;
    constexpr int kPieces[] = { 131, 32, 1000, 4096 };
    for (int round = 0; round < 4 && !wrong; ++round)
    {
        const std::int32_t handle = server.OpenStream(0, uid);
        ASSERT_GE(handle, 0);
        waitDrained();
        std::vector<float> out0(4096);
        std::vector<float> out1(4096);
        const int piece = kPieces[round];
        for (std::int64_t position = 0; position < kFrames && !wrong; position += piece)
        {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(piece, kFrames - position));
            std::uint8_t requested = 0;
            server.ReadStream(0, handle, out0.data(), out1.data(), n, 0, nullptr, &requested);
            for (std::int32_t i = 0; i < n; ++i)
                wrong = wrong || out0[static_cast<std::size_t>(i)] != Testing::CountingValue(position + i, 0, 21) ||
                        out1[static_cast<std::size_t>(i)] != Testing::CountingValue(position + i, 1, 21);
            // Playback paces itself on the worker, as real time would.
            if (requested != 0)
                waitDrained();
        }
        server.SendStreamCommand3(0, handle);
        waitDrained();
    }

    // A sliding window read in place mostly: what it is shown stays the block's while the
    // worker fills the other pair.
    for (int round = 0; round < 2 && !wrong; ++round)
    {
        const std::int32_t handle = server.OpenStream(0, uid);
        ASSERT_GE(handle, 0);
        waitDrained();
        constexpr int kWindow = 131;
        std::vector<float> buffer[2] = { std::vector<float>(kWindow), std::vector<float>(kWindow) };
        int kept = 0;
        std::int64_t position = 0; // the stream's, past the window's last frame
        for (int step = 0; position + kWindow < kFrames && !wrong; ++step)
        {
            const float* view[2];
            std::uint8_t requested = 0;
            server.ReadStreamWindow(0, handle, kept, kWindow - kept, 0, buffer[0].data(), buffer[1].data(), view,
                                    nullptr, &requested);
            position += kWindow - kept;
            for (int i = 0; i < kWindow; ++i)
                wrong = wrong || view[0][i] != Testing::CountingValue(position - kWindow + i, 0, 21) ||
                        view[1][i] != Testing::CountingValue(position - kWindow + i, 1, 21);
            if (requested != 0)
                waitDrained();
            const int consumed = 1 + (step * 37 + round * 11) % 128;
            kept = kWindow - consumed;
            if (view[0] == buffer[0].data())
                for (std::vector<float>& channel : buffer)
                    std::memmove(channel.data(), channel.data() + consumed, static_cast<std::size_t>(kept) * sizeof(float));
        }
        server.SendStreamCommand3(0, handle);
        waitDrained();
    }
    stop.store(true, std::memory_order_release);
    worker.join();
    EXPECT_FALSE(wrong) << "a read played frames the worker overwrote";
}

// Instances made at once on two threads register their clients at once: each gets a client
// of its own (two audio threads on one client's queue would both produce into it).
TEST(SampleServerStress, ClientsRegisteredAtOnceEachGetTheirOwn)
{
    Testing::RecordingListener listeners[2];
    Testing::ServerScope server;
    constexpr int kRounds = 20000;
    std::int32_t clients[2] = { -1, -1 };
    int shared = 0;
    int refused = 0;
    // The two meet by spinning, so that they leave each meeting as nearly together as can be.
    std::atomic<int> arrivals { 0 };
    auto meet = [&](int& meetings) {
        meetings += 2;
        arrivals.fetch_add(1);
        while (arrivals.load() < meetings)
        {
        }
    };
    auto instance = [&](int t) {
        int meetings = 0;
        for (int round = 0; round < kRounds; ++round)
        {
            meet(meetings);
            clients[t] = RegisterClient(&listeners[t]);
            meet(meetings);
            if (t == 0)
            {
                if (clients[0] < 0 || clients[1] < 0)
                    ++refused;
                else if (clients[0] == clients[1])
                    ++shared;
            }
            UnregisterClient(clients[t]);
        }
    };
    std::thread other(instance, 1);
    instance(0);
    other.join();
    EXPECT_EQ(shared, 0) << "rounds in which both got one client";
    EXPECT_EQ(refused, 0);
}

} // namespace
} // namespace StreamingService
