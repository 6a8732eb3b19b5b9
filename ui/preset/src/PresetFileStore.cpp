// The preset files below a root: save with a read-back check, delete, and the scan.

#include "ui/preset/PresetData.h"
#include "PresetFileSupport.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/files/Utf8.h"
#include "base/presets/MorvanePreset.h"
#include "ui/skin/Timing.h"

#include <juce_core/juce_core.h>

#include <exception>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <system_error>

namespace Morvane::JuceMorvaneLib {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStoreLog = "preset";

// The saved record read back from the new file and compared with what was written.
bool ReadsBackEqual(const juce::File& written, const PresetData& saved, const std::string& path)
{
    std::string bytes;
    // The read is held to the limit SaveToFile applied to the bytes, so a correctly written file
    // cannot be refused here for its size.
    if (!PresetFiles::ReadFileBytes(written, bytes, kMaxPresetFileBytes))
    {
        MORVANE_LOG(kStoreLog, kLogError, "could not reopen preset after save for error checking: ", path);
        return false;
    }
    try
    {
        PresetData readBack;
        ReadPresetArchive(readBack, bytes);
        if (readBack == saved)
            return true;
    }
    catch (const std::exception& e)
    {
        MORVANE_LOG(kStoreLog, kLogError, "preset written unreadable: ", e.what());
    }
    // Reached both when the archive could not be parsed and when it parsed into a different
    // preset; either way the save counts as failed.
    MORVANE_LOG(kStoreLog, kLogError, "error while writing preset ", saved.mId.ToString());
    return false;
}

// Calls `visit` with each entry of the folder, in the order the file system lists them; a
// folder that cannot be listed, or stops listing, gives what it gave so far.
template <class Visit>
void ForEachEntry(const fs::path& folder, Visit visit)
{
    std::error_code error;
    // The error_code forms of the constructor and increment do not throw for file system errors.
    // The error is tested before each visit, so an entry is not used after listing has failed.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        visit(*it);
}

} // namespace

// Type and factory flag are not checked because neither goes into the path as text: the type is
// left out and the flag picks one of two fixed folder names.
bool CanNameFile(const PresetDataId& id)
{
    return MorvanePreset::IsSafePathComponent(std::string_view(id.mName)) &&
           MorvanePreset::IsSafePathComponent(std::string_view(id.mBank));
}

std::string QuotePath(const std::string& path)
{
    std::ostringstream quoted;
    // The path a"b&c comes out as "a&"b&&c", so the closing quote in a log line can be told from
    // one inside the path.
    quoted << std::quoted(path, '"', '&');
    return quoted.str();
}

bool ToLocalFile(const std::string& path, juce::File& file)
{
    std::error_code error;
    // lexically_normal works on the text alone: "/a/b/../c" becomes "/a/c" without looking at the
    // disk or following links.
    const fs::path absolute = fs::absolute(fs::path(path), error).lexically_normal();
    if (error || absolute.empty() || !IsValidUtf8(absolute.native()))
        return false;
    file = juce::File(juce::String::fromUTF8(absolute.c_str()));
    return true;
}

// A user preset "Warm" in bank "Pads" below "/presets" gives "/presets/User/Pads/Warm". The type
// is not part of the path, so two presets that differ only in type share one file. Nothing is
// checked here; callers run CanNameFile first.
std::string GetPresetFilePath(const std::string& root, const PresetDataId& id)
{
    return root + "/" + (id.mIsFactory ? "Factory" : "User") + "/" + id.mBank + "/" + id.mName;
}

// Refuses ids that cannot form a path, builds the archive in memory, then has it written and
// compared through ReadsBackEqual. Failures are logged and returned as false, including standard
// exceptions thrown while converting the path, archiving or writing.
bool PresetData::SaveToFile(const std::string& root) const
{
    if (mId.mName.empty() || mId.mBank.empty())
    {
        MORVANE_LOG(kStoreLog, kLogError, "can not save a preset that has no bank nor preset name : ", mId.ToString());
        return false;
    }
    if (!CanNameFile(mId))
    {
        MORVANE_LOG(kStoreLog, kLogError, "can not save a preset whose bank or name cannot name a file : ", mId.ToString());
        return false;
    }
    const std::string path = GetPresetFilePath(root, mId);
    try
    {
        juce::File file;
        if (!ToLocalFile(path, file))
        {
            MORVANE_LOG(kStoreLog, kLogError, "can not save a preset below this folder : ", QuotePath(root));
            return false;
        }
        std::error_code error;
        if (fs::exists(fs::symlink_status(fs::path(path), error)))
            MORVANE_LOG(kStoreLog, kLogError, "The file exist but will be erased ", QuotePath(path));

        // The whole archive is made before the target is touched, so a preset that fails to
        // serialize or is too large leaves an existing file as it was.
        const std::string bytes = WritePresetArchive(*this);
        if (bytes.size() > kMaxPresetFileBytes)
        {
            MORVANE_LOG(kStoreLog, kLogError, "preset too large to save (", bytes.size(), " bytes) : ", mId.ToString());
            return false;
        }
        // Set once the writer is called with a stream. If it is still false afterwards, writing
        // never began, which gets its own log line apart from a failed write or comparison.
        bool opened = false;
        const bool saved = PresetFiles::WriteFileAtomically(
            file,
            [&](juce::OutputStream& out) {
                opened = true;
                MORVANE_LOG(kStoreLog, kLogNotice, "save preset to file : ", path);
                return out.write(bytes.data(), bytes.size());
            },
            true, [&](const juce::File& written) { return ReadsBackEqual(written, *this, path); });
        if (!opened)
            MORVANE_LOG(kStoreLog, kLogError, "could not reopen preset for save for error checking permissions: ", path);
        return saved;
    }
    catch (const std::exception& e)
    {
        MORVANE_LOG(kStoreLog, kLogError, "could not save preset ", mId.ToString(), " : ", e.what());
    }
    return false;
}

// Builds the path by the same rules as SaveToFile, so it deletes the file that a preset with this
// bank, name and factory flag was saved to. The file's content is not compared with this preset.
bool PresetData::DeleteFile(const std::string& root) const
{
    if (mId.mName.empty() || mId.mBank.empty())
    {
        MORVANE_LOG(kStoreLog, kLogError, "can not delete a preset that has no bank nor preset name : ", mId.ToString());
        return false;
    }
    if (!CanNameFile(mId))
    {
        MORVANE_LOG(kStoreLog, kLogError, "can not delete a preset whose bank or name cannot name a file : ",
                    mId.ToString());
        return false;
    }
    const std::string path = GetPresetFilePath(root, mId);
    std::error_code error;
    // The status of the link itself, not its target: a link is removed as a link, and one that
    // points nowhere can still be deleted.
    const fs::file_status status = fs::symlink_status(fs::path(path), error);
    if (!fs::exists(status))
    {
        MORVANE_LOG(kStoreLog, kLogError, "The file does not exist : ", mId.ToString());
        return false;
    }
    // Needed because fs::remove also deletes an empty folder.
    if (fs::is_directory(status))
    {
        MORVANE_LOG(kStoreLog, kLogError, "a folder stands where the preset's file should be : ", QuotePath(path));
        return false;
    }
    // remove returns false without setting an error when the file has vanished since the status
    // was taken, so both the result and the error are tested.
    if (!fs::remove(fs::path(path), error) || error)
    {
        MORVANE_LOG(kStoreLog, kLogError, "could not delete ", QuotePath(path), " : ", error.message());
        return false;
    }
    MORVANE_LOG(kStoreLog, kLogError, "File deleted : ", QuotePath(path));
    return true;
}

// Adds to the list and keeps what it already holds. A root that is not a folder adds nothing. The
// new presets come in file system order, so a caller that needs them sorted must sort afterwards.
void LoadPresetFiles(const std::string& root, std::vector<PresetData>& presets)
{
    const CTiming timer("[Preset] Loading time");
    std::error_code error;
    const fs::path rootPath(root);
    if (!fs::is_directory(rootPath, error))
        return;

    // Any first-level folder (the flag inside each file says factory or user), its bank
    // folders, their files; nothing deeper, nothing lying higher up.
    std::vector<fs::path> kinds;
    // Folders are collected first and listed afterwards, one level at a time, which keeps the
    // depth at exactly root, kind, bank, file. The error_code form answers false for an entry that
    // cannot be examined, so it is passed over.
    ForEachEntry(rootPath, [&](const fs::directory_entry& entry) {
        std::error_code ignored;
        if (entry.is_directory(ignored))
            kinds.push_back(entry.path());
    });
    std::vector<fs::path> banks;
    for (const fs::path& kind : kinds)
        ForEachEntry(kind, [&](const fs::directory_entry& entry) {
            std::error_code ignored;
            if (entry.is_directory(ignored))
                banks.push_back(entry.path());
        });
    std::vector<fs::path> files;
    for (const fs::path& bank : banks)
        ForEachEntry(bank, [&](const fs::directory_entry& entry) {
            std::error_code ignored;
            // Temporary files left behind by an interrupted atomic write lie beside the presets
            // and would otherwise show up as presets of their own.
            if (entry.is_regular_file(ignored) && !PresetFiles::IsAtomicWriteLeftover(entry.path().filename().native()))
                files.push_back(entry.path());
        });
    // One allocation for the largest possible result: 5 presets in the list and 20 files found
    // reserve room for 25. Files that fail to load leave some of it unused.
    if (presets.capacity() < presets.size() + files.size())
        presets.reserve(presets.size() + files.size());

    for (const fs::path& path : files)
    {
        const std::string name = path.filename().native();
        const std::string bank = path.parent_path().filename().native();
        try
        {
            std::string bytes;
            std::error_code sizeError;
            const auto size = fs::file_size(path, sizeError);
            juce::File file;
            // Goes to the catch below, so one bad file is logged and the scan carries on with the
            // next.
            if (sizeError || size > kMaxPresetFileBytes || !ToLocalFile(path.native(), file) ||
                !PresetFiles::ReadFileBytes(file, bytes, kMaxPresetFileBytes))
                throw std::runtime_error("unreadable or larger than a preset");
            PresetData preset;
            ReadPresetArchive(preset, bytes);
            // The path decides bank and name over what the archive says, so a file renamed or
            // copied to another bank folder appears under its new place. Type and factory flag
            // stay as stored.
            preset.mId.mName = name;
            preset.mId.mBank = bank;
            MORVANE_LOG(kStoreLog, kLogInfo, "+ preset ", name, " in bank ", bank, " from file ", path.native());
            presets.push_back(std::move(preset));
        }
        catch (const std::exception& e)
        {
            MORVANE_LOG(kStoreLog, kLogError, "Invalid preset : could not read data ", bank, " ", name, " (", e.what(), ")");
        }
    }
}

} // namespace Morvane::JuceMorvaneLib
