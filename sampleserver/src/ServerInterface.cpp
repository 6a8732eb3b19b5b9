#include "sampleserver/SampleServer.h"
#include "sampleserver/StreamServer.h"

#include "base/core/Log.h"
#include "base/core/Singleton.h"

#include <atomic>
#include <memory>
#include <new>
#include <vector>

namespace StreamingService {

namespace {

std::atomic<StreamServer*> g_server { nullptr };
// A server whose worker did not stop is kept for it, never destroyed.
std::atomic<bool> g_serverKept { false };

// Built when the library is loaded. They are freed when it is unloaded (or the process
// ends) only if no server is left: a worker still waiting at exit never meets a destroyed
// lock, and a plug-in library unloaded after its last instance leaves nothing behind.
struct ServerLocks
{
    ZRK_CAMutex* creation = new ZRK_CAMutex("StreamServer Creation Mutex");
    ZRK_CAGuard* worker = new ZRK_CAGuard("StreamServer Guard");
    ~ServerLocks()
    {
        if (g_server.load() != nullptr || g_serverKept.load())
            return;
        delete worker;
        delete creation;
    }
};
ServerLocks g_locks;
ZRK_CAMutex& g_creationMutex = *g_locks.creation;
ZRK_CAGuard& g_workerGuard = *g_locks.worker;

// The server, owned under the creation lock (and left alone by static destructors, as the
// locks above); calls read it through g_server.
std::unique_ptr<StreamServer>& ServerOwner()
{
    return Morvane::ProcessWideOwner<StreamServer>();
}

StreamServer* Server()
{
    return g_server.load(std::memory_order_acquire);
}

// Holds the creation mutex for a scope.
class CreationLock
{
public:
    CreationLock() : m_took(g_creationMutex.Lock()) {}
    ~CreationLock()
    {
        if (m_took)
            g_creationMutex.Unlock();
    }
    CreationLock(const CreationLock&) = delete;
    CreationLock& operator=(const CreationLock&) = delete;

private:
    bool m_took;
};

} // namespace

StreamServer* GetServer()
{
    return Server();
}

void CreateServer()
{
    try
    {
        CreationLock lock;
        if (Server() != nullptr)
            return;
        ServerOwner() = std::make_unique<StreamServer>(g_workerGuard);
        g_server.store(ServerOwner().get(), std::memory_order_release);
        ServerOwner()->StartWorker();
    }
    catch (const std::exception& error)
    {
        // No memory for the pool or no thread: the server stays absent and every call fails.
        auto* log = Morvane::CSingleton<Morvane::CLog>::GetInstance();
        log->LogArgs("preset", Morvane::kLogError, "sample server not created: ", error.what());
        g_server.store(nullptr, std::memory_order_release);
        ServerOwner().reset();
    }
}

void DestroyServer()
{
    try
    {
        CreationLock lock;
        g_server.store(nullptr, std::memory_order_release);
        if (ServerOwner() != nullptr && !ServerOwner()->StopWorker())
        {
            // Held in a file read: the worker is left to end by itself on the server, which it
            // uses to its end, and on the worker lock (both never freed from here on).
            auto* log = Morvane::CSingleton<Morvane::CLog>::GetInstance();
            log->LogArgs("internal", Morvane::kLogWarning, "The sample server's worker did not stop within ",
                         StreamServer::kStopWaitMilliseconds, " ms: left to end by itself");
            g_serverKept.store(true);
            static auto* kept = new std::vector<std::unique_ptr<StreamServer>>;
            kept->push_back(std::move(ServerOwner()));
            return;
        }
        ServerOwner().reset();
    }
    catch (const ZRK_CAException&)
    {
    }
}

std::int32_t RegisterClient(SampleServerListener* listener)
{
    StreamServer* server = Server();
    return server != nullptr ? server->RegisterClient(listener) : -1;
}

std::int32_t UnregisterClient(std::int32_t client)
{
    StreamServer* server = Server();
    return server != nullptr ? server->UnregisterClient(client) : -1;
}

std::uint16_t LoadSample(std::int32_t client, std::FILE* file, const SampleRange& range, const AudioFileHeader& header)
{
    StreamServer* server = Server();
    return server != nullptr ? server->LoadSample(client, file, range, header) : kNoSampleUID;
}

std::int32_t LoadSampleFile(std::int32_t client, std::uint16_t uid, std::FILE* file, const AudioFileHeader& header)
{
    StreamServer* server = Server();
    return server != nullptr ? server->LoadSampleFile(client, uid, file, header) : -1;
}

void SetSampleRange(std::uint16_t uid, const SampleRange& range)
{
    if (StreamServer* server = Server())
        server->SetSampleRange(uid, range);
}

void FreeSampleBuffers(std::int32_t client, std::uint16_t uid)
{
    if (StreamServer* server = Server())
        server->FreeSampleBuffers(client, uid);
}

const SampleObject* GetSampleInfo(std::uint16_t uid)
{
    StreamServer* server = Server();
    return server != nullptr ? server->GetSampleInfo(uid) : nullptr;
}

std::int32_t OpenStream(std::int32_t client, std::uint16_t uid)
{
    StreamServer* server = Server();
    return server != nullptr ? server->OpenStream(client, uid) : -1;
}

std::int32_t ReadStream(std::int32_t client, std::int32_t handle, float* out0, float* out1, std::int32_t n,
                        std::int32_t restart, std::int32_t* channels, std::uint8_t* blockRequested)
{
    if (StreamServer* server = Server())
        return server->ReadStream(client, handle, out0, out1, n, restart, channels, blockRequested);
    for (std::int32_t i = 0; i < n; ++i)
    {
        if (out0 != nullptr)
            out0[i] = 0.0f;
        if (out1 != nullptr)
            out1[i] = 0.0f;
    }
    return -1;
}

std::int32_t ReadStreamWindow(std::int32_t client, std::int32_t handle, std::int32_t back, std::int32_t n,
                              std::int32_t restart, float* out0, float* out1, const float** view,
                              std::int32_t* channels, std::uint8_t* blockRequested)
{
    if (StreamServer* server = Server())
        return server->ReadStreamWindow(client, handle, back, n, restart, out0, out1, view, channels, blockRequested);
    view[0] = out0;
    view[1] = out1;
    const std::int32_t skip = back > 0 ? back : 0;
    return ReadStream(client, handle, out0 != nullptr ? out0 + skip : nullptr, out1 != nullptr ? out1 + skip : nullptr,
                      n, restart, channels, blockRequested);
}

void SendStreamCommand3(std::int32_t client, std::int32_t handle)
{
    if (StreamServer* server = Server())
        server->SendStreamCommand3(client, handle);
}

bool FinishStreamCommands(std::int32_t client, std::chrono::milliseconds limit)
{
    StreamServer* server = Server();
    return server != nullptr && server->FinishStreamCommands(client, limit);
}

} // namespace StreamingService
