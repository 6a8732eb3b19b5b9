#pragma once

// Shared set-up of the sample server tests: files on disk and in memory, a FILE that counts
// its reads, a listener that records its calls, and waits for the worker.

#include "sampleserver/FileLayer.h"
#include "sampleserver/SampleServer.h"
#include "sampleserver/StreamServer.h"

#include "AudioFileBytes.h"

#include "testing/ThreadWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace StreamingService::Testing {

using TestFiles::Bytes;

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The bytes as a read-only in-memory FILE; the buffer lives as long as the object.
class MemoryFile
{
public:
    explicit MemoryFile(Bytes bytes) : m_bytes(std::move(bytes))
    {
        if (m_bytes.empty())
            m_bytes.push_back(0); // fmemopen refuses an empty buffer; callers pass real files
        m_file = fmemopen(m_bytes.data(), m_bytes.size(), "rb");
    }
    ~MemoryFile()
    {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::FILE* Get() const { return m_file; }
    // Hands the FILE over (the server closes what it is given).
    std::FILE* Release() { return std::exchange(m_file, nullptr); }

private:
    Bytes m_bytes;
    std::FILE* m_file = nullptr;
};

// A FILE over a real file that counts the read calls reaching it. The count outlives the
// FILE (the server closes it).
struct ReadCounter
{
    std::atomic<int> reads { 0 };
};

inline std::FILE* OpenCountingFile(const std::filesystem::path& path, std::shared_ptr<ReadCounter> counter)
{
    struct Cookie
    {
        std::FILE* file;
        std::shared_ptr<ReadCounter> counter;
    };
    std::FILE* inner = std::fopen(path.c_str(), "rb");
    if (inner == nullptr)
        return nullptr;
    cookie_io_functions_t functions {};
    functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* c = static_cast<Cookie*>(cookie);
        c->counter->reads.fetch_add(1);
        return static_cast<ssize_t>(std::fread(buffer, 1, size, c->file));
    };
    functions.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        auto* c = static_cast<Cookie*>(cookie);
        if (fseeko(c->file, *offset, whence) != 0)
            return -1;
        *offset = ftello(c->file);
        return 0;
    };
    functions.close = [](void* cookie) -> int {
        auto* c = static_cast<Cookie*>(cookie);
        const int result = std::fclose(c->file);
        delete c;
        return result;
    };
    auto* cookie = new Cookie { inner, std::move(counter) };
    std::FILE* file = fopencookie(cookie, "rb", functions);
    if (file == nullptr)
        functions.close(cookie);
    else
        std::setvbuf(file, nullptr, _IONBF, 0); // every fread reaches the counter
    return file;
}

// Opens a sample file through the file layer and reads its header; null when either fails.
inline std::FILE* OpenSample(const std::filesystem::path& path, AudioFileHeader& header)
{
    std::FILE* file = OpenFileRetrying(path.c_str(), "rb");
    if (file != nullptr && ReadAudioFileHeader(file, &header) != 0)
    {
        CloseFileCounted(file);
        return nullptr;
    }
    return file;
}

class RecordingListener : public SampleServerListener
{
public:
    struct Call
    {
        char kind; // 'L' head loaded, 'R' file replaced, 'F' buffers freed
        std::uint16_t uid;
        bool operator==(const Call&) const = default;
    };

    void OnSampleHeadLoaded(std::uint16_t uid) override { Record('L', uid); }
    void OnSampleFileReplaced(std::uint16_t uid) override { Record('R', uid); }
    void OnSampleBuffersFreed(std::uint16_t uid) override { Record('F', uid); }

    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    int Count(char kind, std::uint16_t uid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), Call { kind, uid }));
    }

    bool Has(char kind, std::uint16_t uid) { return Count(kind, uid) > 0; }

    int Total(char kind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(
            std::count_if(m_calls.begin(), m_calls.end(), [kind](const Call& call) { return call.kind == kind; }));
    }

    std::thread::id LastThread()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastThread;
    }

private:
    void Record(char kind, std::uint16_t uid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({ kind, uid });
        m_lastThread = std::this_thread::get_id();
    }

    std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::thread::id m_lastThread;
};

using Morvane::Testing::WaitUntil;

// Waits until the worker has executed everything posted into the queue.
inline bool WaitForQueue(StreamServer& server, int queue)
{
    server.WakeWorker();
    return WaitUntil([&] { return server.IsQueueDrained(queue); });
}

// The process-wide server for one test.
class ServerScope
{
public:
    ServerScope()
    {
        CreateServer();
        m_server = GetServer();
    }
    ~ServerScope() { DestroyServer(); }
    ServerScope(const ServerScope&) = delete;
    ServerScope& operator=(const ServerScope&) = delete;

    StreamServer& operator*() const { return *m_server; }
    StreamServer* operator->() const { return m_server; }

private:
    StreamServer* m_server = nullptr;
};

// Interleaved 16-bit stereo where every frame is distinct: channel 0 counts up from
// `seed`, channel 1 counts down.
inline Bytes CountingStereo16(std::int64_t frames, int seed = 0)
{
    Bytes out;
    out.reserve(static_cast<std::size_t>(frames) * 4);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        TestFiles::Little(out, static_cast<std::uint16_t>(static_cast<std::int16_t>((i + seed) % 30000)), 2);
        TestFiles::Little(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(-((i + seed) % 30000))), 2);
    }
    return out;
}

inline float CountingValue(std::int64_t frame, int channel, int seed = 0)
{
    const auto v = static_cast<float>((frame + seed) % 30000) / 32768.0f;
    return channel == 0 ? v : -v;
}

// Interleaved 16-bit counting data of one or two channels (see CountingValue).
inline Bytes Counting16(std::int64_t frames, int channels, int seed = 0)
{
    if (channels == 2)
        return CountingStereo16(frames, seed);
    Bytes out;
    out.reserve(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i)
        TestFiles::Little(out, static_cast<std::uint16_t>(static_cast<std::int16_t>((i + seed) % 30000)), 2);
    return out;
}

// Writes a 16-bit WAV of counting data and returns its path.
inline std::filesystem::path WriteCountingWav(const std::filesystem::path& folder, const std::string& name,
                                              std::int64_t frames, int channels, int seed = 0)
{
    const auto path = folder / name;
    TestFiles::WavFormat format;
    format.channels = static_cast<std::uint16_t>(channels);
    WriteBytes(path, TestFiles::Wav(format, Counting16(frames, channels, seed)));
    return path;
}

} // namespace StreamingService::Testing
