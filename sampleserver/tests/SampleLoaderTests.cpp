// The background sample loader: whole samples at the target rate, slots emptied and
// replaced, dropped requests that still reach their listener, the cancel protocol, and the
// thread's life.

#include "sampleserver/SampleLoader.h"

#include "sampleserver/FileLayer.h"

#include "testing/AllocationWatch.h"
#include "testing/TestEnvironment.h"

#include "SampleServerTestSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace StreamingService {
namespace {

using Morvane::Testing::ScopedTempFolder;
using namespace std::chrono_literals;
using TestFiles::Bytes;

class FixedRate : public SampleLoaderRateSource
{
public:
    explicit FixedRate(float rate) : m_rate(rate) {}
    float GetTargetSampleRate() const override { return m_rate; }

private:
    float m_rate;
};

class CountingListener : public SampleLoaderListener
{
public:
    void OnSampleDone() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_done;
        m_changed.notify_all();
    }
    void OnLoadingCancelled() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_cancelled;
        m_changed.notify_all();
    }
    // Waits (generously) until the counts reach the given ones; false on timeout.
    bool WaitFor(int done, int cancelled = 0)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return m_done >= done && m_cancelled >= cancelled; });
    }
    int Done()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_done;
    }
    int Cancelled()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_cancelled;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_done = 0;
    int m_cancelled = 0;
};

// A file whose reads wait until the test opens the gate: the loader stays inside that load.
// It is opened through the file layer, so closing it keeps the layer's count right.
class GatedFile
{
public:
    explicit GatedFile(const std::filesystem::path& path) : m_inner(std::fopen(path.c_str(), "rb"))
    {
        m_counted = OpenFileRetrying(path.c_str(), "rb");
    }
    ~GatedFile()
    {
        Open();
        if (m_counted != nullptr)
            CloseFileCounted(m_counted);
    }

    SampleFile Take()
    {
        // The loader closes the cookie file through the file layer: hand the counted file's
        // place in the count over to it.
        std::fclose(std::exchange(m_counted, nullptr));
        cookie_io_functions_t functions {};
        functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
            auto* self = static_cast<GatedFile*>(cookie);
            {
                std::unique_lock<std::mutex> lock(self->m_mutex);
                self->m_reading = true;
                self->m_changed.notify_all();
                self->m_changed.wait(lock, [&] { return self->m_open; });
            }
            return static_cast<ssize_t>(std::fread(buffer, 1, size, self->m_inner));
        };
        functions.seek = [](void* cookie, off64_t* offset, int whence) -> int {
            auto* self = static_cast<GatedFile*>(cookie);
            if (fseeko(self->m_inner, *offset, whence) != 0)
                return -1;
            *offset = ftello(self->m_inner);
            return 0;
        };
        functions.close = [](void* cookie) -> int { return std::fclose(static_cast<GatedFile*>(cookie)->m_inner); };
        return SampleFile(fopencookie(this, "rb", functions));
    }
    bool WaitUntilReading()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return m_reading; });
    }
    void Open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::FILE* m_inner;
    std::FILE* m_counted;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reading = false;
    bool m_open = false;
};

// A request outside the grid is dropped and told on the loader thread at its next look, after
// whatever the loader was doing when it came: waiting for it shows that all of that is over
// (reported or not), with no guess at how long it takes.
bool PassLook(ZRKSampleLoader& loader)
{
    CountingListener fence;
    SampleFile none;
    return loader.Request(none, &fence, 16, 0, 0, 0) == ZRKSampleLoader::RequestOutcome::Dropped && fence.WaitFor(1);
}

// Frame i, channel c of the test files: distinct values exact in every format used.
float Value(std::int64_t i, int c)
{
    return static_cast<float>((i * 7 + c * 1000) % 20000 - 10000) / 16384.0f;
}

Bytes FloatData(std::int64_t frames, int channels)
{
    Bytes out;
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            TestFiles::Little(out, std::bit_cast<std::uint32_t>(Value(i, c)), 4);
    return out;
}

class SampleLoaderTest : public ::testing::Test
{
protected:
    std::filesystem::path WriteFloatWav(const std::string& name, std::int64_t frames, int channels, std::uint32_t rate)
    {
        TestFiles::WavFormat format;
        format.tag = 3;
        format.channels = static_cast<std::uint16_t>(channels);
        format.rate = rate;
        format.bytesPerSample = 4;
        const auto path = m_folder.Path() / name;
        Testing::WriteBytes(path, TestFiles::Wav(format, FloatData(frames, channels)));
        return path;
    }
    static SampleFile Open(const std::filesystem::path& path)
    {
        return SampleFile(OpenFileRetrying(path.c_str(), "rb"));
    }
    // Requests, checking that the loader took the file.
    static void Queue(ZRKSampleLoader& loader, SampleFile file, SampleLoaderListener* listener, int instrument,
                      int row = 0, int column = 0, int alternative = 0)
    {
        ASSERT_EQ(loader.Request(file, listener, static_cast<std::uint8_t>(instrument), static_cast<std::uint8_t>(row),
                                 static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(alternative)),
                  ZRKSampleLoader::RequestOutcome::Queued);
        ASSERT_EQ(file, nullptr);
    }

    ScopedTempFolder m_folder { "kelto-sample-loader" };
    FixedRate m_rate44 { 44100.0f };
};

TEST_F(SampleLoaderTest, SlotNumbersCoverTheGrid)
{
    EXPECT_EQ(ZRKSampleLoader::SlotIndex(0, 0, 0, 0), 0);
    EXPECT_EQ(ZRKSampleLoader::SlotIndex(1, 2, 3, 4), 216 + 72 + 18 + 4);
    EXPECT_EQ(ZRKSampleLoader::SlotIndex(15, 5, 5, 5), 3455);
    for (const auto& outside : { std::array<std::uint32_t, 4> { 16, 0, 0, 0 }, { 0, 6, 0, 0 }, { 0, 0, 6, 0 },
                                 { 0, 0, 0, 6 }, { 0, 0, 0, 0xFFFFFFFFu } })
        EXPECT_EQ(ZRKSampleLoader::SlotIndex(outside[0], outside[1], outside[2], outside[3]), -1);
}

TEST_F(SampleLoaderTest, LoadsWholeSamplesAtTheTargetRate)
{
    constexpr std::int64_t kFrames = 48000;
    const auto same = WriteFloatWav("same.wav", 3000, 2, 44100);
    const auto other = WriteFloatWav("other.wav", kFrames, 1, 48000);
    CountingListener listener;
    ZRKSampleLoader loader(m_rate44, 1ms);
    Queue(loader, Open(same), &listener, 2, 1, 2, 3);
    Queue(loader, Open(other), &listener, 15, 5, 5, 5);
    ASSERT_TRUE(listener.WaitFor(2));

    // A float file at the target rate: its values exactly, as floats.
    const LoadedSample* a = loader.Slot(ZRKSampleLoader::SlotIndex(2, 1, 2, 3));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->channels, 2);
    EXPECT_EQ(a->frames, 3000);
    EXPECT_EQ(a->rate, 44100.0f);
    for (std::int64_t i = 0; i < 3000; i += 101)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(a->data[c][i], Value(i, c)) << "frame " << i << " channel " << c;

    // 48 kHz at a 44.1 kHz kernel: floor(N x 0.91875) frames of the same signal.
    const LoadedSample* b = loader.Slot(ZRKSampleLoader::SlotIndex(15, 5, 5, 5));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->channels, 1);
    EXPECT_EQ(b->frames, kFrames * 147 / 160);
    EXPECT_EQ(b->rate, 44100.0f);
    EXPECT_EQ(b->data[1], nullptr);
    EXPECT_EQ(loader.Slot(0), nullptr);
    EXPECT_EQ(loader.Slot(-1), nullptr);
    EXPECT_EQ(loader.Slot(ZRKSampleLoader::kSlotCount), nullptr);
}

TEST_F(SampleLoaderTest, ConvertedSampleKeepsItsPitch)
{
    // A 480 Hz sine at 48 kHz is still 480 Hz at 44.1 kHz: 91.875 frames per period.
    constexpr int kFrames = 48000;
    TestFiles::WavFormat format;
    format.channels = 1;
    format.rate = 48000;
    std::vector<std::int16_t> sine(kFrames);
    for (int i = 0; i < kFrames; ++i)
        sine[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(16000.0 * std::sin(2.0 * M_PI * 480.0 * i / 48000.0));
    const auto path = m_folder.Path() / "sine.wav";
    Testing::WriteBytes(path, TestFiles::Wav(format, TestFiles::Samples16(sine)));

    auto file = Open(path);
    const std::unique_ptr<LoadedSample> loaded = ReadWholeSample(file.get(), 44100.0f);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->frames, 44100);
    int crossings = 0;
    for (int i = 1000; i < 44100 - 1000; ++i)
        crossings += loaded->data[0][i - 1] < 0.0f && loaded->data[0][i] >= 0.0f;
    EXPECT_NEAR(crossings, 480.0 * 42100 / 44100, 1.0);
    float peak = 0.0f;
    for (int i = 1000; i < 44100 - 1000; ++i)
        peak = std::max(peak, std::fabs(loaded->data[0][i]));
    EXPECT_NEAR(peak, 16000.0f / 32768.0f, 0.01f);
}

TEST_F(SampleLoaderTest, UnreadableRequestsLeaveTheSlotEmptyAndStillReport)
{
    const auto good = WriteFloatWav("good.wav", 100, 1, 44100);
    const auto text = m_folder.Path() / "notes.txt";
    Testing::WriteBytes(text, Bytes(200, 'x'));
    CountingListener listener;
    const int openBefore = GetOpenFileCount();
    ZRKSampleLoader loader(m_rate44, 1ms);
    const int slot = ZRKSampleLoader::SlotIndex(3, 0, 0, 0);

    struct Case
    {
        const char* name;
        std::function<SampleFile()> file;
    };
    const Case cases[] = {
        { "no file: the slot is emptied", [] { return SampleFile(); } },
        { "not a sample file", [&] { return Open(text); } },
    };
    int expected = 0;
    for (const Case& c : cases)
    {
        Queue(loader, Open(good), &listener, 3);
        ASSERT_TRUE(listener.WaitFor(++expected));
        ASSERT_NE(loader.Slot(slot), nullptr) << c.name;
        Queue(loader, c.file(), &listener, 3);
        ASSERT_TRUE(listener.WaitFor(++expected));
        EXPECT_EQ(loader.Slot(slot), nullptr) << c.name;
    }
    // A target rate that is no rate: nothing is loaded.
    FixedRate broken(0.0f);
    ZRKSampleLoader second(broken, 1ms);
    Queue(second, Open(good), &listener, 3);
    ASSERT_TRUE(listener.WaitFor(++expected));
    EXPECT_EQ(second.Slot(slot), nullptr);
    EXPECT_EQ(GetOpenFileCount(), openBefore) << "the loader closes every file it takes";
}

TEST_F(SampleLoaderTest, DroppedRequestsStillReachTheirListener)
{
    const auto path = WriteFloatWav("held.wav", 100, 1, 44100);
    CountingListener listener;
    CountingListener other;
    ZRKSampleLoader loader(m_rate44, 1ms);
    GatedFile gate(path);
    Queue(loader, gate.Take(), &listener, 0);
    ASSERT_TRUE(gate.WaitUntilReading());

    // The loader holds the first request; the ring takes 3455 more and drops the next.
    for (std::uint32_t i = 0; i < ZRKSampleLoader::kWaitingCapacity; ++i)
        Queue(loader, SampleFile(), &listener, 1);
    EXPECT_EQ(loader.WaitingCount(), ZRKSampleLoader::kWaitingCapacity);
    SampleFile extra = Open(path);
    EXPECT_EQ(loader.Request(extra, &other, 1, 0, 0, 0), ZRKSampleLoader::RequestOutcome::Dropped);
    EXPECT_EQ(extra, nullptr) << "the loader closes a dropped request's file";
    // Slots outside the grid count as dropped too.
    SampleFile outside = Open(path);
    EXPECT_EQ(loader.Request(outside, &other, 16, 0, 0, 0), ZRKSampleLoader::RequestOutcome::Dropped);
    EXPECT_EQ(loader.Request(outside, &other, 0, 6, 0, 0), ZRKSampleLoader::RequestOutcome::Dropped);
    EXPECT_EQ(loader.Request(outside, &other, 0, 0, 9, 0), ZRKSampleLoader::RequestOutcome::Dropped);

    gate.Open();
    ASSERT_TRUE(other.WaitFor(4));
    ASSERT_TRUE(listener.WaitFor(1 + static_cast<int>(ZRKSampleLoader::kWaitingCapacity)));
    EXPECT_NE(loader.Slot(ZRKSampleLoader::SlotIndex(0, 0, 0, 0)), nullptr);
}

TEST_F(SampleLoaderTest, CancelWhileLoadingDropsTheWaitingRequests)
{
    const auto path = WriteFloatWav("held.wav", 100, 1, 44100);
    CountingListener listener;
    CountingListener other;
    ZRKSampleLoader loader(m_rate44, 1ms);
    GatedFile gate(path);
    Queue(loader, gate.Take(), &listener, 4);
    ASSERT_TRUE(gate.WaitUntilReading());
    EXPECT_EQ(loader.CurrentInstrument(), 4);
    for (int i = 0; i < 10; ++i)
        Queue(loader, Open(path), &listener, 5, 0, 0, i % 6);
    loader.Cancel();
    gate.Open();
    ASSERT_TRUE(listener.WaitFor(10, 1));
    // The request in hand reports nothing: exactly ten, then the cancel.
    ASSERT_TRUE(PassLook(loader));
    EXPECT_EQ(listener.Done(), 10);
    EXPECT_EQ(listener.Cancelled(), 1);
    EXPECT_EQ(loader.Slot(ZRKSampleLoader::SlotIndex(5, 0, 0, 0)), nullptr) << "dropped requests load nothing";

    // The cancel is over: the next batch loads and reports as usual.
    Queue(loader, Open(path), &other, 5);
    ASSERT_TRUE(other.WaitFor(1));
    EXPECT_NE(loader.Slot(ZRKSampleLoader::SlotIndex(5, 0, 0, 0)), nullptr);
    EXPECT_EQ(other.Cancelled(), 0);
}

// The loader wakes every pause to look for requests; a look that finds none keeps no
// instrument in hand, so the audio thread never silences the part it loaded last.
TEST_F(SampleLoaderTest, AnIdleLoaderNamesNoInstrumentBetweenItsLooks)
{
    const auto path = WriteFloatWav("a.wav", 100, 1, 44100);
    CountingListener listener;
    ZRKSampleLoader loader(m_rate44, 1ms);
    Queue(loader, Open(path), &listener, 4);
    ASSERT_TRUE(listener.WaitFor(1));
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (loader.CurrentInstrument() != ZRKSampleLoader::kNoInstrument && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);

    // Some hundred looks at nothing, watched all the while: each dropped request is told at a
    // look, so two of them in turn span at least one look that found nothing to load.
    int named = 0;
    CountingListener looks;
    for (int look = 1; look <= 200; ++look)
    {
        SampleFile none;
        ASSERT_EQ(loader.Request(none, &looks, 16, 0, 0, 0), ZRKSampleLoader::RequestOutcome::Dropped);
        const auto bound = std::chrono::steady_clock::now() + 20s;
        while (looks.Done() < look && std::chrono::steady_clock::now() < bound)
            named += loader.CurrentInstrument() != ZRKSampleLoader::kNoInstrument;
        ASSERT_EQ(looks.Done(), look);
    }
    EXPECT_EQ(named, 0);
}

TEST_F(SampleLoaderTest, CancelWhileAsleepTakesTheFirstWithoutLoadingIt)
{
    const auto path = WriteFloatWav("a.wav", 100, 1, 44100);
    CountingListener listener;
    // A long pause: the loader is asleep while the batch and the cancel arrive.
    ZRKSampleLoader loader(m_rate44, 1000ms);
    EXPECT_EQ(loader.CurrentInstrument(), ZRKSampleLoader::kNoInstrument);
    for (int i = 0; i < 10; ++i)
        Queue(loader, Open(path), &listener, 7, 0, i % 6, 0);
    loader.Cancel();
    ASSERT_TRUE(listener.WaitFor(9, 1));
    ASSERT_TRUE(PassLook(loader));
    EXPECT_EQ(listener.Done(), 9);
    EXPECT_EQ(listener.Cancelled(), 1);
    EXPECT_EQ(loader.Slot(ZRKSampleLoader::SlotIndex(7, 0, 0, 0)), nullptr);
}

// A cancel covers the requests queued before it, never those that come after: a job that
// cancels the running one and then queues its own (the next load) keeps its samples, and a
// cancel that finds nothing to drop is over.
TEST_F(SampleLoaderTest, ACancelLeavesTheRequestsQueuedAfterIt)
{
    const auto path = WriteFloatWav("a.wav", 100, 1, 44100);
    struct Case
    {
        const char* name;
        int before; // requests of the cancelled batch, queued before the cancel
        int after;  // requests of the next batch
    };
    const Case cases[] = {
        { "the cancelled batch and the next one both waiting", 4, 3 },
        { "nothing waiting at the cancel", 0, 3 },
        { "a batch of one cancelled", 1, 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CountingListener cancelled;
        CountingListener next;
        // Asleep for long: the whole sequence is queued before the loader looks.
        ZRKSampleLoader loader(m_rate44, 500ms);
        for (int i = 0; i < c.before; ++i)
            Queue(loader, Open(path), &cancelled, 8, 0, 0, i);
        loader.Cancel();
        for (int i = 0; i < c.after; ++i)
            Queue(loader, Open(path), &next, 9, 0, 0, i);

        ASSERT_TRUE(next.WaitFor(c.after));
        if (c.before > 0)
        {
            // The first of the batch was in hand and reports nothing.
            ASSERT_TRUE(cancelled.WaitFor(c.before - 1, 1));
        }
        ASSERT_TRUE(PassLook(loader));
        EXPECT_EQ(next.Done(), c.after);
        EXPECT_EQ(next.Cancelled(), 0);
        for (int i = 0; i < c.after; ++i)
            EXPECT_NE(loader.Slot(ZRKSampleLoader::SlotIndex(9, 0, 0, static_cast<std::uint32_t>(i))), nullptr) << i;
        EXPECT_EQ(cancelled.Done(), std::max(c.before - 1, 0));
        EXPECT_EQ(cancelled.Cancelled(), c.before > 0 ? 1 : 0);
        for (int i = 0; i < c.before; ++i)
            EXPECT_EQ(loader.Slot(ZRKSampleLoader::SlotIndex(8, 0, 0, static_cast<std::uint32_t>(i))), nullptr) << i;
    }
}

// A cancel whose batch is all loaded finds nothing to drop: a batch queued long after it
// loads as usual.
TEST_F(SampleLoaderTest, ACancelAfterItsBatchEndedLeavesTheNextBatch)
{
    const auto path = WriteFloatWav("a.wav", 100, 1, 44100);
    CountingListener first;
    CountingListener next;
    ZRKSampleLoader loader(m_rate44, 1ms);
    Queue(loader, Open(path), &first, 10);
    ASSERT_TRUE(first.WaitFor(1));
    loader.Cancel();
    // Some looks at nothing pass before the next batch comes.
    for (int look = 0; look < 4; ++look)
        ASSERT_TRUE(PassLook(loader));

    Queue(loader, Open(path), &next, 11);
    Queue(loader, Open(path), &next, 11, 0, 0, 1);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (next.Done() + next.Cancelled() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(PassLook(loader));
    EXPECT_EQ(next.Done(), 2);
    EXPECT_EQ(next.Cancelled(), 0);
    EXPECT_NE(loader.Slot(ZRKSampleLoader::SlotIndex(11, 0, 0, 0)), nullptr);
    EXPECT_NE(loader.Slot(ZRKSampleLoader::SlotIndex(11, 0, 0, 1)), nullptr);
    EXPECT_EQ(first.Cancelled(), 0);
}

TEST_F(SampleLoaderTest, DestructorStopsTheThreadAndClosesQueuedFiles)
{
    const auto path = WriteFloatWav("a.wav", 100, 1, 44100);
    CountingListener listener;
    // A dropped request is told on the loader thread as soon as it runs, which may be before
    // the destructor: its listener is not the one checked below.
    CountingListener droppedListener;
    const int openBefore = GetOpenFileCount();
    const auto start = std::chrono::steady_clock::now();
    {
        // Asleep for a minute: the destructor must not wait for the pause to end.
        ZRKSampleLoader loader(m_rate44, std::chrono::minutes(1));
        for (int i = 0; i < 5; ++i)
            Queue(loader, Open(path), &listener, 1, 0, 0, i);
        SampleFile dropped = Open(path);
        EXPECT_EQ(loader.Request(dropped, &droppedListener, 99, 0, 0, 0), ZRKSampleLoader::RequestOutcome::Dropped);
        EXPECT_EQ(loader.CurrentInstrument(), ZRKSampleLoader::kNoInstrument);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(GetOpenFileCount(), openBefore);
    EXPECT_EQ(listener.Done(), 0) << "a loader being destroyed tells nobody";
}

// A thread held in a file read past the bound (a mount that no longer answers): Stop returns
// within it, and from then on the thread calls neither the listener nor the rate source, which
// go at once (the address checker says so if not); let go, it ends by itself without loading.
// A thread not held is waited for.
TEST_F(SampleLoaderTest, StopLeavesAThreadHeldInAReadToEndByItself)
{
    const auto path = WriteFloatWav("a.wav", 100, 1, 44100);
    GatedFile gated(path);
    auto rate = std::make_unique<FixedRate>(44100.0f);
    auto listener = std::make_unique<CountingListener>();
    ZRKSampleLoader loader(*rate);
    Queue(loader, gated.Take(), listener.get(), 1);
    ASSERT_TRUE(gated.WaitUntilReading());

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(loader.Stop());
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, ZRKSampleLoader::kStopWait);
    // Slack for a loaded machine under the sanitizers.
    EXPECT_LT(waited, ZRKSampleLoader::kStopWait + 2s);
    EXPECT_TRUE(loader.IsThreadRunning());
    listener.reset();
    rate.reset();
    gated.Open();
    EXPECT_TRUE(Testing::WaitUntil([&] { return !loader.IsThreadRunning(); }));
    EXPECT_FALSE(loader.Stop()) << "the same answer when asked again";
    EXPECT_EQ(loader.Slot(ZRKSampleLoader::SlotIndex(1, 0, 0, 0)), nullptr);

    ZRKSampleLoader idle(m_rate44);
    EXPECT_TRUE(idle.Stop());
    EXPECT_FALSE(idle.IsThreadRunning());
}

TEST_F(SampleLoaderTest, AudioSideCallsAllocateNothing)
{
    const auto path = WriteFloatWav("a.wav", 100, 1, 44100);
    CountingListener listener;
    ZRKSampleLoader loader(m_rate44, std::chrono::minutes(1));
    SampleFile file = Open(path);
    SampleFile dropped = Open(path);
    Morvane::Testing::AllocationWatch watch;
    loader.BeginBlock();
    const LoadedSample* slot = loader.Slot(17);
    loader.EndBlock();
    const auto queued = loader.Request(file, &listener, 1, 2, 3, 4);
    const auto refusedSlot = loader.Request(dropped, &listener, 1, 2, 3, 40);
    loader.Cancel();
    const std::uint8_t instrument = loader.CurrentInstrument();
    EXPECT_EQ(watch.Stop(), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(queued, ZRKSampleLoader::RequestOutcome::Queued);
    EXPECT_EQ(refusedSlot, ZRKSampleLoader::RequestOutcome::Dropped);
    EXPECT_EQ(instrument, ZRKSampleLoader::kNoInstrument);
}

} // namespace
} // namespace StreamingService
