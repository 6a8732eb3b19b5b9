/*
 * Turns a list of presets into one zip file and back. Export gives each preset its own text
 * archive under the entry name bank/name, builds the zip in memory and writes it in one go with a
 * check that reads the new file back. Import runs the other way: file to bytes, bytes to zip,
 * entry to preset, then a sort. Both directions apply the same size and count limits, so an
 * exported bundle stays within what import accepts. Export fails as a whole on the first preset it
 * must refuse, while import drops only the entries it cannot read.
 */
#include "ui/preset/PresetBundle.h"

#include "PresetFileSupport.h"
#include "ui/preset/PresetList.h"
#include "ui/preset/ZipFile.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace Morvane::JuceMorvaneLib {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBundleLog = "preset";

// The written bundle read back holds exactly the files made.
bool BundleReadsBack(const juce::File& written, const zip::ZipFile& made)
{
    // A zip that cannot be parsed throws; caught here, it becomes a failed check instead of an
    // exception passing through the file writer that called it.
    try
    {
        std::string bytes;
        if (!PresetFiles::ReadFileBytes(written, bytes, kMaxBundleBytes))
            return false;
        zip::ZipFile readBack;
        readBack.Read(bytes);
        return readBack.GetData() == made.GetData();
    }
    catch (const std::exception& e)
    {
        MORVANE_LOG(kBundleLog, kLogError, "bundle written unreadable: ", e.what());
    }
    return false;
}

} // namespace

bool ExportPresets(const std::string& path, const std::vector<PresetData>& presets)
{
    try
    {
        juce::File target;
        if (!ToLocalFile(path, target))
        {
            MORVANE_LOG(kBundleLog, kLogError, "can not export to ", QuotePath(path));
            return false;
        }
        std::error_code error;
        // symlink_status looks at the link itself, so a link whose target is gone counts as
        // existing too.
        if (fs::exists(fs::symlink_status(fs::path(path), error)))
            MORVANE_LOG(kBundleLog, kLogError, "This file is already existing, delete it before exporting: ", path);

        zip::ZipFile bundle;
        for (const PresetData& preset : presets)
        {
            const std::string entry = preset.mId.mBank + "/" + preset.mId.mName;
            // The entry name carries neither type nor factory flag, so a factory and a user preset
            // both called "Warm" in bank "Pads" meet at "Pads/Warm". The first in the list goes
            // in, later ones are skipped without failing the export.
            if (bundle.GetData().count(entry) != 0)
                continue;
            // Standard tools unpack entries as paths: only names a save would take go in.
            if (!CanNameFile(preset.mId))
            {
                MORVANE_LOG(kBundleLog, kLogError, "can not export a preset whose bank or name cannot name a file : ",
                            preset.mId.ToString());
                return false;
            }
            std::string archive = WritePresetArchive(preset);
            if (archive.size() > kMaxPresetFileBytes)
            {
                MORVANE_LOG(kBundleLog, kLogError, "preset too large to export : ", preset.mId.ToString());
                return false;
            }
            // Tested before adding, and after duplicates were skipped, so the bundle can hold
            // exactly kMaxBundlePresets entries and repeats do not count towards the limit.
            if (bundle.GetData().size() >= kMaxBundlePresets)
            {
                MORVANE_LOG(kBundleLog, kLogError, "can not export more than ", kMaxBundlePresets, " presets in one bundle");
                return false;
            }
            if (!bundle.AddFile(entry, std::move(archive)))
                return false;
        }
        const std::string bytes = bundle.Write();
        if (bytes.size() > kMaxBundleBytes)
        {
            MORVANE_LOG(kBundleLog, kLogError, "bundle too large to export (", bytes.size(), " bytes)");
            return false;
        }
        return PresetFiles::WriteFileAtomically(
            target, [&](juce::OutputStream& out) { return out.write(bytes.data(), bytes.size()); }, true,
            [&](const juce::File& written) { return BundleReadsBack(written, bundle); });
    }
    catch (const std::exception& e)
    {
        MORVANE_LOG(kBundleLog, kLogError, "could not export to ", QuotePath(path), " : ", e.what());
    }
    return false;
}

std::vector<PresetData> ReadPresetBundle(const std::string& path)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::path(path), error))
    {
        MORVANE_LOG(kBundleLog, kLogError, "can only import regular files : ", path);
        return {};
    }
    try
    {
        const auto size = fs::file_size(fs::path(path), error);
        juce::File file;
        std::string bytes;
        // The size on disk is tested first so that an oversized file is not read at all; the limit
        // is passed on to the read as well, in case the file grows in between.
        if (error || size > kMaxBundleBytes || !ToLocalFile(path, file) ||
            !PresetFiles::ReadFileBytes(file, bytes, kMaxBundleBytes))
        {
            MORVANE_LOG(kBundleLog, kLogError, "bundle unreadable or larger than ", kMaxBundleBytes, " bytes : ", path);
            return {};
        }
        zip::ZipFile bundle;
        bundle.Read(bytes);
        if (bundle.GetData().size() > kMaxBundlePresets)
        {
            MORVANE_LOG(kBundleLog, kLogError, "bundle of more than ", kMaxBundlePresets, " entries refused : ", path);
            return {};
        }
        std::vector<PresetData> presets;
        // Reserving by entry count comes after the count check, which bounds the memory a bundle
        // can ask for here.
        presets.reserve(bundle.GetData().size());
        for (const auto& [entry, content] : bundle.GetData())
        {
            try
            {
                // Thrown only to reach the catch just below, so an oversized entry is logged and
                // skipped like a damaged one and the loop goes on.
                if (content.size() > kMaxPresetFileBytes)
                    throw std::runtime_error("larger than a preset");
                PresetData preset;
                ReadPresetArchive(preset, content);
                // The preset keeps the bank and name stored in its archive; the entry name serves
                // only for the log.
                presets.push_back(std::move(preset));
            }
            catch (const std::exception& e)
            {
                MORVANE_LOG(kBundleLog, kLogError, "Invalid preset in bundle : ", entry, " (", e.what(), ")");
            }
        }
        SortPresetList(presets, false);
        return presets;
    }
    catch (const std::exception& e)
    {
        MORVANE_LOG(kBundleLog, kLogError, "could not import ", path, " : ", e.what());
    }
    catch (...)
    {
        MORVANE_LOG(kBundleLog, kLogError, "could not import ", path);
    }
    return {};
}

} // namespace Morvane::JuceMorvaneLib
