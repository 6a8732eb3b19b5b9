// Opening the sample files of a program's path list at the project rate (through cache files
// beside them) and handing them to the sample server; releasing them again.

#include "model/chunk/ZRKPresetChunkManager.h"

#include "base/core/Log.h"
#include "model/ModelDialogInterface.h"
#include "model/ZRKParameterHandler.h"
#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"
#include "sampleserver/SampleServer.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace Morvane::Kelto {

namespace {

constexpr int kMaxPathBytes = 1023;
constexpr const char* kLoaderTitle = "AUDIO SAMPLES LOADER:";

void ReportSystemError(const char* what)
{
    std::fprintf(stderr, "===========================\n%s: %s\n===========================\n", what,
                 std::strerror(errno));
}

const char* CacheSuffix(float rate)
{
    if (rate == 44100.0f)
        return ".wav.44100";
    if (rate == 48000.0f)
        return ".wav.48000";
    if (rate == 88200.0f)
        return ".wav.88200";
    if (rate == 96000.0f)
        return ".wav.96000";
    return nullptr;
}

std::uint32_t ConvertedFrames(const StreamingService::AudioFileHeader& source, float rate)
{
    const double ratio = static_cast<double>(rate) / static_cast<double>(source.sampleRate);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(static_cast<double>(source.frames) * ratio));
}

// Writes the converted copy under a temporary name beside the cache and renames it; a
// failure leaves no file behind. The name is this conversion's own: instances (of this
// process or another) that open the same sample at once each convert it, and one must never
// write into or rename away the other's file.
bool BuildCache(std::FILE* source, const StreamingService::AudioFileHeader& header, const juce::File& cache, float rate)
{
    static std::atomic<std::uint32_t> s_conversions { 0 };
    const juce::File temporary = cache.getSiblingFile(cache.getFileName() + ".part-" + juce::String(::getpid()) + "-"
                                                      + juce::String(++s_conversions));
    std::FILE* target = StreamingService::OpenFileRetrying(temporary.getFullPathName().toRawUTF8(), "wb");
    if (target == nullptr)
    {
        ReportSystemError("write");
        return false;
    }
    StreamingService::AudioFileHeader written;
    bool ok = StreamingService::ReadResampled(source, header, target, &written, rate) == 0;
    ok = ok && std::fflush(target) == 0 && std::ferror(target) == 0;
    StreamingService::CloseFileCounted(target);
    ok = ok && temporary.moveFileTo(cache);
    if (!ok)
    {
        ReportSystemError("write");
        temporary.deleteFile();
    }
    return ok;
}

} // namespace

int ZRKPresetChunkManager::LoadSampleFile(const juce::String& path, std::FILE*& file,
                                          StreamingService::AudioFileHeader& header)
{
    file = nullptr;
    const bool show = Parameter(kShowMessagesParameter) != 0.0f;
    auto tell = [&](const juce::String& message) {
        if (show)
            ShowModelAlert(m_dialogs, AlertIcon::Warning, kLoaderTitle, message);
        else
            MORVANE_LOG("preset", kLogError, message.toStdString());
    };
    // Longer paths than the file layer takes are refused, never cut to another file's name.
    const bool fits = static_cast<int>(path.toUTF16().sizeInBytes()) <= kMaxPathBytes;
    std::FILE* source = fits ? StreamingService::OpenFileRetrying(path.toRawUTF8(), "rb") : nullptr;
    if (source == nullptr)
    {
        ReportSystemError("open input_file");
        tell("No file \"" + path + "\"");
        return -1;
    }
    StreamingService::AudioFileHeader sourceHeader;
    if (StreamingService::ReadAudioFileHeader(source, &sourceHeader) != 0)
    {
        tell("Unsupported sample format");
        StreamingService::CloseFileCounted(source);
        return -1;
    }
    const float rate = Parameter(kProjectRateParameter);
    if (rate == sourceHeader.sampleRate)
    {
        file = source;
        header = sourceHeader;
        return 0;
    }
    const char* suffix = CacheSuffix(rate);
    if (suffix == nullptr)
    {
        tell("Unsupported project sample rate (must be 44.1, 48, 88.2 or 96 KHz)");
        StreamingService::CloseFileCounted(source);
        return -1;
    }
    const juce::File original(path);
    const juce::File cache = original.getSiblingFile(original.getFileNameWithoutExtension() + suffix);
    const std::uint32_t frames = ConvertedFrames(sourceHeader, rate);
    auto openCache = [&](StreamingService::AudioFileHeader& cacheHeader) -> std::FILE* {
        std::FILE* opened = StreamingService::OpenFileRetrying(cache.getFullPathName().toRawUTF8(), "rb");
        if (opened == nullptr)
            return nullptr;
        // A cache of another rate or length (an interrupted or foreign file) is rebuilt.
        if (StreamingService::ReadAudioFileHeader(opened, &cacheHeader) != 0 || cacheHeader.sampleRate != rate
            || cacheHeader.frames != frames)
        {
            StreamingService::CloseFileCounted(opened);
            return nullptr;
        }
        return opened;
    };
    StreamingService::AudioFileHeader cacheHeader;
    std::FILE* converted = openCache(cacheHeader);
    if (converted == nullptr)
    {
        if (BuildCache(source, sourceHeader, cache, rate))
            converted = openCache(cacheHeader);
        if (converted == nullptr)
            ReportSystemError("read");
    }
    StreamingService::CloseFileCounted(source);
    if (converted == nullptr)
        return -1;
    file = converted;
    header = cacheHeader;
    return 0;
}

int ZRKPresetChunkManager::LoadSamplesForProgram(int program, int* handedOver)
{
    if (handedOver != nullptr)
        *handedOver = 0;
    ZRKProgramPreset* preset = GetProgramPreset(program);
    if (preset == nullptr)
        return -1;
    SamplePathList& active = preset->GetSamplePathList(preset->GetSamplePathSelector());
    int result = 0;
    for (auto& [slot, entry] : active)
    {
        if (entry.found == 0)
            continue;
        entry.path = entry.path.replaceCharacter('\\', '/');
        std::FILE* file = nullptr;
        StreamingService::AudioFileHeader header;
        result = LoadSampleFile(entry.path, file, header);
        if (result != 0)
            break;
        std::int16_t* record = preset->GetRecord(slot, nullptr);
        auto* bytes = reinterpret_cast<std::uint8_t*>(record);
        StreamingService::SampleRange range;
        float start = 0.0f;
        float end = 100.0f;
        if (bytes != nullptr)
        {
            range.mode = bytes[17];
            std::memcpy(&start, bytes + 40, 4);
            std::memcpy(&end, bytes + 44, 4);
        }
        range.startPercent = static_cast<std::int32_t>(start);
        range.endPercent = static_cast<std::int32_t>(end);
        const std::uint16_t uid = StreamingService::LoadSample(m_sampleServerClient, file, range, header);
        if (uid == StreamingService::kNoSampleUID)
        {
            StreamingService::CloseFileCounted(file);
            result = -1;
            break;
        }
        if (bytes != nullptr)
        {
            const std::int32_t id = uid;
            std::memcpy(bytes + 8, &id, 4);
        }
        entry.sampleId = static_cast<std::int16_t>(uid);
        entry.loaded = 1;
        if (handedOver != nullptr)
            ++*handedOver;
    }
    // Marked loaded even after a stop: what was handed over is freed by the next release.
    preset->SetSamplesLoaded(true);
    return result;
}

int ZRKPresetChunkManager::ReleaseSamplesForProgram(int program)
{
    ZRKProgramPreset* preset = GetProgramPreset(program);
    if (preset == nullptr)
        return 0;
    SamplePathList& inactive = preset->GetSamplePathList(1 - preset->GetSamplePathSelector());
    for (auto& [slot, entry] : inactive)
        if (entry.loaded != 0)
            StreamingService::FreeSampleBuffers(m_sampleServerClient, static_cast<std::uint16_t>(entry.sampleId));
    inactive.clear();
    preset->SetSamplesLoaded(false);
    return 0;
}

} // namespace Morvane::Kelto
