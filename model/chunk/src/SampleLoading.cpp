// Opening the sample files of a program's path list at the project rate (through converted
// copies kept in the user's own cache folder, or in memory) and handing them to the sample
// server; releasing them again.

#include "model/chunk/ZRKPresetChunkManager.h"

#include "base/core/Log.h"
#include "engine/plumbing/KernelGlobals.h"
#include "model/ModelDialogInterface.h"
#include "engine/modules/ModuleSlotTable.h"
#include "model/ModuleRecordHeader.h"
#include "model/ZRKParameterHandler.h"
#include "model/chunk/SampleRateCache.h"
#include "sampleserver/AudioFile.h"
#include "sampleserver/FileLayer.h"
#include "sampleserver/SampleServer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace Morvane::Kelto {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxPathBytes = 1023;
constexpr const char* kLoaderTitle = "AUDIO SAMPLES LOADER:";
constexpr const char* kUnsupportedRateText = "Unsupported project sample rate (must be 44.1, 48, 88.2 or 96 KHz)";

void ReportSystemError(const char* what, int error = errno)
{
    std::fprintf(stderr, "===========================\n%s: %s\n===========================\n", what,
                 std::strerror(error));
}

// The engine runs at these rates with constants of their own; samples are converted to any
// of them. At any other rate it runs with the 44.1 kHz constants, which no converted sample
// would match.
bool IsEngineRate(float rate)
{
    return std::any_of(std::begin(kSampleRateTable), std::end(kSampleRateTable),
                       [rate](const SampleRateRow& row) { return static_cast<float>(row.rate) == rate; });
}

std::uint32_t ConvertedFrames(const StreamingService::AudioFileHeader& source, float rate)
{
    const double ratio = static_cast<double>(rate) / static_cast<double>(source.sampleRate);
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(static_cast<double>(source.frames) * ratio));
}

// The converted copy when it opens and holds what a conversion of the source gives (rate and
// length): an interrupted or foreign file does not count.
std::FILE* OpenConverted(const fs::path& copy, float rate, std::uint32_t frames, StreamingService::AudioFileHeader& header)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(copy, error)))
        return nullptr;
    std::FILE* opened = StreamingService::OpenFileRetrying(copy.c_str(), "rb");
    if (opened == nullptr)
        return nullptr;
    if (StreamingService::ReadAudioFileHeader(opened, &header) != 0 || header.sampleRate != rate || header.frames != frames)
    {
        StreamingService::CloseFileCounted(opened);
        return nullptr;
    }
    return opened;
}

// Makes the cache folder, only the user's to enter; the reason when it cannot be made.
std::error_code MakeCacheFolder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return error;
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
    return {};
}

// Writes the converted copy under a temporary name beside its place and renames it; a
// failure leaves no file behind and gives its reason. The name is this conversion's own:
// instances (of this process or another) that open the same sample at once each convert it,
// and one must never write into or rename away the other's file.
std::error_code BuildCache(std::FILE* source, const StreamingService::AudioFileHeader& header, const fs::path& cache,
                           float rate)
{
    static std::atomic<std::uint32_t> s_conversions { 0 };
    const fs::path temporary = cache.string() + ".part-" + std::to_string(::getpid()) + "-"
                               + std::to_string(++s_conversions);
    std::FILE* target = StreamingService::OpenFileRetrying(temporary.c_str(), "wb");
    if (target == nullptr)
        return { errno, std::generic_category() };
    StreamingService::AudioFileHeader written;
    std::error_code error;
    if (StreamingService::ReadResampled(source, header, target, &written, rate) != 0 || std::fflush(target) != 0
        || std::ferror(target) != 0)
        error = { errno != 0 ? errno : EIO, std::generic_category() };
    StreamingService::CloseFileCounted(target);
    if (!error)
        fs::rename(temporary, cache, error);
    if (error)
    {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    return error;
}

// The conversion into a file in memory, read from its start; null when it cannot be made.
std::FILE* ConvertInMemory(std::FILE* source, const StreamingService::AudioFileHeader& header, float rate,
                           StreamingService::AudioFileHeader& converted)
{
    std::FILE* memory = StreamingService::OpenMemoryFile();
    if (memory == nullptr)
        return nullptr;
    if (StreamingService::ReadResampled(source, header, memory, &converted, rate) != 0
        || !StreamingService::SeekFile(memory, 0))
    {
        StreamingService::CloseFileCounted(memory);
        return nullptr;
    }
    return memory;
}

} // namespace

void ZRKPresetChunkManager::ReportUnsupportedRate(float rate, bool show)
{
    // Once for each rate the project is set to: every sample of a kit would say it again.
    if (m_reportedRate == rate)
        return;
    m_reportedRate = rate;
    const juce::String hertz = juce::String(static_cast<double>(rate), 0) + " Hz";
    if (show && m_dialogs != nullptr)
        m_dialogs->ShowAlertMessage(AlertIcon::Warning, kLoaderTitle, kUnsupportedRateText);
    MORVANE_LOG("preset", kLogError, kLoaderTitle, " ", kUnsupportedRateText, ": the host plays at ",
                hertz.toStdString(), ", samples of other rates stay silent");
    std::fprintf(stderr, "Kelto: %s: the host plays at %s, samples of other rates stay silent\n",
                 kUnsupportedRateText, hertz.toRawUTF8());
}

void ZRKPresetChunkManager::ReportConversionInMemory(const std::string& where, const std::error_code& reason)
{
    if (m_reportedMemoryConversions)
        return;
    m_reportedMemoryConversions = true;
    ReportSystemError("write", reason.value());
    MORVANE_LOG("preset", kLogWarning, "converted samples cannot be kept in ", where, " (", reason.message(),
                "): they are converted in memory each time they load");
}

int ZRKPresetChunkManager::LoadSampleFile(const juce::String& path, std::FILE*& file,
                                          StreamingService::AudioFileHeader& header)
{
    file = nullptr;
    const bool show = Parameter(ParamId::AlertsEnabled) != 0.0f;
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
    const float rate = Parameter(ParamId::SampleRate);
    if (rate == sourceHeader.sampleRate)
    {
        file = source;
        header = sourceHeader;
        return 0;
    }
    if (!IsEngineRate(rate))
    {
        ReportUnsupportedRate(rate, show);
        StreamingService::CloseFileCounted(source);
        return -1;
    }
    m_reportedRate = 0.0f;

    // The user's own cache folder first; where no copy can be kept there, in memory. Nothing
    // is ever read or written beside the source: a project may name any file.
    const std::uint32_t frames = ConvertedFrames(sourceHeader, rate);
    StreamingService::AudioFileHeader convertedHeader;
    std::FILE* converted = nullptr;
    const std::optional<fs::path> folder = GetSampleCacheFolder();
    const std::optional<SampleSourceVersion> version = ReadSampleSourceVersion(path.toStdString(), source);
    std::error_code reason = std::make_error_code(std::errc::no_such_file_or_directory);
    if (folder && version)
    {
        const fs::path cache = GetSampleCacheFile(*folder, *version, rate);
        converted = OpenConverted(cache, rate, frames, convertedHeader);
        if (converted == nullptr)
        {
            reason = MakeCacheFolder(*folder);
            if (!reason)
                reason = BuildCache(source, sourceHeader, cache, rate);
            if (!reason)
                converted = OpenConverted(cache, rate, frames, convertedHeader);
        }
    }
    if (converted == nullptr)
    {
        ReportConversionInMemory(folder ? folder->string() : std::string("the user's cache folder"), reason);
        converted = ConvertInMemory(source, sourceHeader, rate, convertedHeader);
    }
    StreamingService::CloseFileCounted(source);
    if (converted == nullptr)
    {
        ReportSystemError("read");
        tell("Unsupported sample format");
        return -1;
    }
    file = converted;
    header = convertedHeader;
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
        std::int16_t* record = preset->GetRecord(slot, nullptr);
        auto* bytes = reinterpret_cast<std::uint8_t*>(record);
        // A sample that is not loaded plays nothing: the id its record kept from the state
        // (another session's) may name another sample of this one.
        const auto silence = [bytes] {
            if (bytes != nullptr)
            {
                const std::int32_t none = StreamingService::kNoSampleUID;
                std::memcpy(bytes + kSampleUidByte, &none, 4);
            }
        };
        if (entry.found == 0)
        {
            silence();
            continue;
        }
        entry.path = entry.path.replaceCharacter('\\', '/');
        std::FILE* file = nullptr;
        StreamingService::AudioFileHeader header;
        // A file that fails (told by LoadSampleFile) silences its own layer only.
        const int loaded = LoadSampleFile(entry.path, file, header);
        if (loaded != 0)
        {
            silence();
            if (result == 0)
                result = loaded;
            continue;
        }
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
            silence();
            if (result == 0)
                result = -1;
            continue;
        }
        if (bytes != nullptr)
        {
            const std::int32_t id = uid;
            std::memcpy(bytes + kSampleUidByte, &id, 4);
        }
        entry.sampleId = static_cast<std::int16_t>(uid);
        entry.loaded = 1;
        if (handedOver != nullptr)
            ++*handedOver;
    }
    // A sample record the list does not name (its file skipped by the user) plays nothing
    // either.
    for (int slot = kFirstSampleSlot; slot < kFirstSampleSlot + kSampleRecordCount; ++slot)
    {
        if (active.count(slot) != 0)
            continue;
        int words = 0;
        auto* bytes = reinterpret_cast<std::uint8_t*>(preset->GetRecord(slot, &words));
        std::int32_t uid = StreamingService::kNoSampleUID;
        if (bytes == nullptr || words < 6 || !ModuleRecordHeader::IsUsed(bytes))
            continue;
        std::memcpy(&uid, bytes + kSampleUidByte, 4);
        if (uid != StreamingService::kNoSampleUID)
        {
            uid = StreamingService::kNoSampleUID;
            std::memcpy(bytes + kSampleUidByte, &uid, 4);
        }
    }
    // Marked loaded even after a failure: what was handed over is freed by the next release.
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
