#pragma once

// Sample files for the sample bank's tests: 32-bit float WAV files written with the sample
// server's writer, opened as the loader takes them, and a listener that waits for the loader.

#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"
#include "sampleserver/SampleLoader.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace Morvane::Kelto::Testing {

// Mono when `right` is empty. False when the file cannot be written.
inline bool WriteFloatWav(const std::filesystem::path& path, const std::vector<float>& left,
                          const std::vector<float>& right, float rate)
{
    const bool stereo = !right.empty();
    StreamingService::AudioFileHeader header;
    header.sampleRate = rate;
    header.frames = static_cast<std::uint32_t>(left.size());
    header.fileType = StreamingService::kFileTypeWav;
    header.sampleFormat = StreamingService::kSampleFormatFloat32;
    header.channels = stereo ? 2 : 1;
    header.bytesPerSample = 4;
    header.dataOffset = StreamingService::AudioFileHelper::kWavHeaderBytes;
    std::FILE* out = StreamingService::OpenFileRetrying(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    std::uint8_t head[StreamingService::AudioFileHelper::kWavHeaderBytes];
    bool ok = StreamingService::AudioFileHelper::FillAifHeader(header, head) == 0 &&
              std::fwrite(head, 1, sizeof head, out) == sizeof head;
    std::vector<std::uint8_t> bytes(left.size() * 8);
    ok = ok && StreamingService::AudioFileHelper(out, header)
                       .WriteFrames(left.data(), stereo ? right.data() : nullptr, bytes.data(),
                                    static_cast<std::int32_t>(left.size()), 0) == 0;
    StreamingService::CloseFileCounted(out);
    return ok;
}

inline StreamingService::SampleFile OpenSampleFile(const std::filesystem::path& path)
{
    return StreamingService::SampleFile(StreamingService::OpenFileRetrying(path.c_str(), "rb"));
}

// The loader reports a request done before it leaves it: until then the part still counts
// as being loaded (and plays nothing). Waits until it sleeps; false on timeout.
inline bool WaitUntilLoaderIdle(const StreamingService::ZRKSampleLoader& loader)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (loader.CurrentInstrument() != StreamingService::ZRKSampleLoader::kNoInstrument)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class LoadWaiter : public StreamingService::SampleLoaderListener
{
public:
    void OnSampleDone() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_done;
        m_changed.notify_all();
    }
    void OnLoadingCancelled() override {}
    // Until `count` loads were handled (generously); false on timeout.
    bool WaitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_done >= count; });
    }
    int Done()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_done;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_done = 0;
};

} // namespace Morvane::Kelto::Testing
