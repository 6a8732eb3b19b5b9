#include "content/ContentInstall.h"

#include "base/midi/MorvaneMidiManager.h"
#include "model/chunk/SampleRateCache.h"

#include <algorithm>
#include <cctype>

namespace Morvane::Kelto::Content {

namespace fs = std::filesystem;

namespace {

bool IsSample(const fs::path& file)
{
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".wav" || extension == ".aif" || extension == ".aiff";
}

// Makes every folder from root down to folder, refusing links and non-folders on the way.
bool MakeFolders(const fs::path& root, const fs::path& relative, std::string& error)
{
    fs::path at = root;
    std::error_code code;
    for (const fs::path& part : relative)
    {
        at /= part;
        const fs::file_status status = fs::symlink_status(at, code);
        if (fs::is_symlink(status))
        {
            error = "linked folder not followed: " + at.string();
            return false;
        }
        if (!fs::exists(status))
        {
            if (!fs::create_directory(at, code))
            {
                error = "cannot make " + at.string();
                return false;
            }
        }
        else if (!fs::is_directory(status))
        {
            error = "not a folder: " + at.string();
            return false;
        }
    }
    return true;
}

// The new file written beside a target before it is renamed over it.
fs::path TemporaryBeside(const fs::path& target)
{
    std::string name = ".";
    name += target.filename().string();
    name += ".installing";
    return target.parent_path() / name;
}

// Copies through a new file in the same folder renamed over the target.
bool ReplaceFile(const fs::path& source, const fs::path& target, std::string& error)
{
    const fs::path temporary = TemporaryBeside(target);
    std::error_code code;
    fs::remove(temporary, code);
    if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, code))
    {
        error = "cannot copy " + source.string() + ": " + code.message();
        return false;
    }
    if (fs::is_directory(fs::symlink_status(target, code)))
    {
        fs::remove(temporary, code);
        error = "a folder stands where a file goes: " + target.string();
        return false;
    }
    fs::rename(temporary, target, code);
    if (code)
    {
        fs::remove(temporary, code);
        error = "cannot replace " + target.string();
        return false;
    }
    return true;
}

int RemoveRateCaches(const fs::path& sample)
{
    int removed = 0;
    std::error_code code;
    const std::string name = sample.filename().string();
    for (fs::directory_iterator it(sample.parent_path(), code), end; !code && it != end; it.increment(code))
    {
        const fs::path& candidate = it->path();
        if (IsRateCacheOf(candidate.filename().string(), name) && !fs::is_directory(it->symlink_status(code))
            && fs::remove(candidate, code))
            ++removed;
    }
    return removed;
}

const fs::path kRoutingPresets = fs::path("Routing") / "presets.routing";

bool IsUserEffectPresets(const fs::path& relative)
{
    auto part = relative.begin();
    return part != relative.end() && *part == "Fx" && ++part != relative.end() && *part == "User";
}

void InstallTree(const fs::path& source, const fs::path& target, const fs::path& sampleCache, InstallReport& report)
{
    std::error_code code;
    if (!fs::is_directory(source, code))
    {
        report.errors.push_back("nothing built at " + source.string());
        return;
    }
    // The target itself may sit behind a link the user made; only what lies inside it is ours.
    fs::create_directories(target, code);
    if (!fs::is_directory(target, code))
    {
        report.errors.push_back("cannot make " + target.string());
        return;
    }
    std::string error;
    for (fs::recursive_directory_iterator it(source, code), end; !code && it != end; it.increment(code))
    {
        // Links in the build's folders point at build products (the plug-in for the AAX
        // adapter, test fixtures), not at content: they are not installed.
        if (it->is_symlink(code) || !it->is_regular_file(code))
            continue;
        // Lexically: resolving links here could name a place outside the target.
        const fs::path relative = it->path().lexically_relative(source);
        if (!MakeFolders(target, relative.parent_path(), error))
        {
            report.errors.push_back(error);
            continue;
        }
        const fs::path destination = target / relative;
        // The user's effect presets are never ours; the routing presets file holds the user's
        // presets beside the factory ones, so a fresh install only gives the first one.
        if (IsUserEffectPresets(relative))
            continue;
        std::error_code present;
        if (relative == kRoutingPresets && fs::exists(fs::symlink_status(destination, present)))
            continue;
        if (!ReplaceFile(it->path(), destination, error))
        {
            report.errors.push_back(error);
            continue;
        }
        ++report.filesWritten;
        if (IsSample(destination))
        {
            report.cachesRemoved += RemoveRateCaches(destination);
            if (!sampleCache.empty())
                report.cachesRemoved += RemoveSampleCaches(sampleCache, destination.string());
        }
    }
    if (code)
        report.errors.push_back("cannot read " + source.string() + ": " + code.message());
}

} // namespace

bool IsRateCacheOf(const std::string& candidate, const std::string& sample)
{
    if (candidate.size() <= sample.size() + 1 || candidate.compare(0, sample.size(), sample) != 0
        || candidate[sample.size()] != '.')
        return false;
    return std::all_of(candidate.begin() + static_cast<long>(sample.size()) + 1, candidate.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool WriteDefaultMidiPrefs(const fs::path& file)
{
    MorvaneMidiManager mapping;
    mapping.SetDefaultMapping();
    const fs::path temporary = TemporaryBeside(file);
    std::error_code code;
    if (!mapping.SaveMapping(juce::File(juce::String(temporary.string()))))
    {
        fs::remove(temporary, code); // one an earlier run left, never installed in its stead
        return false;
    }
    // Never over a file the user made meanwhile, nor through a link.
    if (fs::exists(fs::symlink_status(file, code)))
    {
        fs::remove(temporary, code);
        return false;
    }
    fs::rename(temporary, file, code);
    return !code;
}

InstallReport InstallContent(const fs::path& builtResources, const fs::path& builtLibrary,
                             const InstallTargets& targets)
{
    InstallReport report;
    InstallTree(builtResources, targets.resources, targets.sampleCache, report);
    InstallTree(builtLibrary, targets.library, targets.sampleCache, report);
    std::string error;
    for (const char* area : {"Factory", "User"})
        if (!MakeFolders(targets.library, area, error))
            report.errors.push_back(error);
    std::error_code code;
    if (!targets.midiPrefs.empty() && !fs::exists(fs::symlink_status(targets.midiPrefs, code)))
    {
        fs::create_directories(targets.midiPrefs.parent_path(), code);
        if (WriteDefaultMidiPrefs(targets.midiPrefs))
            report.midiPrefsWritten = true;
        else
            report.errors.push_back("cannot write " + targets.midiPrefs.string());
    }
    return report;
}

} // namespace Morvane::Kelto::Content
