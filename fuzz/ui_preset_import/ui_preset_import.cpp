// Arbitrary bytes imported as a bank bundle by the UI library's preset manager into a root
// that already holds a factory and a user preset: whatever the records name, nothing outside
// root/User changes, nothing below root/User lies outside a bank folder, and no exception
// leaves the import.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/preset/IPresetManager.h"

#include <cstdint>
#include <map>

namespace {

using namespace Morvane::JuceMorvaneLib;
namespace fs = std::filesystem;

// Every file and folder below the folder with its content, those below `skipped` left out.
std::map<std::string, std::string> Snapshot(const fs::path& folder, const fs::path& skipped)
{
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    {
        if (it->path() == skipped)
        {
            it.disable_recursion_pending();
            continue;
        }
        std::string content = "folder";
        if (it->is_regular_file(error))
        {
            std::ifstream in(it->path(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), {});
        }
        entries[it->path().string()] = std::move(content);
    }
    return entries;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path folder = Morvane::Fuzz::ScratchFolder() / "import";
    static const fs::path root = folder / "root";
    static const fs::path user = root / "User";
    static IPresetManager* const manager = [] {
        Morvane::Fuzz::InitialiseJuce();
        return new IPresetManager();   // lives as long as the process
    }();
    static const std::vector<PresetData> library = [] {
        PresetData factory;
        factory.mId = PresetDataId("Drums", "Kick", "Perc");
        factory.mId.mIsFactory = true;
        PresetData cached = factory;
        cached.mId = PresetDataId("Drums", "Snare", "Perc");
        for (const PresetData* preset : { &factory, &cached })
            if (!preset->SaveToFile(root.string()))
                std::abort();
        Morvane::Fuzz::WriteBytes(folder / "beside", "untouched");
        return std::vector { factory, cached };
    }();

    static const std::string snare = [] {
        std::ifstream in(user / "Drums" / "Snare", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();

    // What earlier runs imported goes.
    std::error_code error;
    std::vector<fs::path> imported;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(user, error))
        if (entry.path() != user / "Drums" && entry.path() != user / "Drums" / "Snare")
            imported.push_back(entry.path());
    for (const fs::path& path : imported)
        fs::remove_all(path, error);
    const fs::path bundle = folder / "bundle.zip";
    Morvane::Fuzz::WriteBytes(bundle, Morvane::Fuzz::AsText(data, size));
    const auto before = Snapshot(folder, user);
    manager->mPresetsRoot = root.string();
    manager->mPresetCache = library;

    manager->ImportPreset(bundle.string());
    if (Snapshot(folder, user) != before)
        __builtin_trap();
    // Below root/User: bank folders holding files only.
    for (const fs::directory_entry& bank : fs::directory_iterator(user, error))
    {
        if (!bank.is_directory())
            __builtin_trap();
        for (const fs::directory_entry& file : fs::directory_iterator(bank.path(), error))
            if (!file.is_regular_file())
                __builtin_trap();
    }
    std::ifstream in(user / "Drums" / "Snare", std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(in), {}) != snare)
        __builtin_trap();
    return 0;
}

KELTO_FUZZ_TARGET(ui_preset_import, TestOneInput);
