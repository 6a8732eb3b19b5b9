// A product preset bundle imported into the library. After each input no file that was
// there before has changed or gone, and nothing new lies outside the library; what the
// input imported is then unlisted and removed.

#include "FuzzRegistry.h"
#include "BundleSupport.h"

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace {

using Files = std::map<std::string, std::string>;

Files Snapshot(const std::filesystem::path& folder)
{
    Files files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane;
    static const juce::File library = Fuzz::PresetLibrary();
    static Fuzz::ProductBundles* state = new Fuzz::ProductBundles(); // lives as long as the process
    Kelto::ZRKPresetManager& catalogue = Fuzz::ProductCatalogue();
    const std::filesystem::path scratch = Fuzz::ScratchFolder();
    const Files before = Snapshot(scratch);
    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch))
        if (entry.is_directory())
            folders.insert(entry.path().string());
    std::set<juce::String> listed;
    for (MorvanePreset* preset : catalogue.GetPresets())
        listed.insert(preset->GetId());

    juce::MemoryInputStream in(data, size, false);
    state->manager.ImportBundle(in, "Fuzz", {}, 0);
    Fuzz::DeliverMessages();

    const Files after = Snapshot(scratch);
    const std::string root = library.getFullPathName().toStdString() + "/";
    for (const auto& [path, bytes] : before)
    {
        const auto found = after.find(path);
        if (found == after.end() || found->second != bytes)
            std::abort(); // an earlier file changed or went
    }
    for (const auto& [path, bytes] : after)
        if (before.count(path) == 0 && path.rfind(root, 0) != 0)
            std::abort(); // a new file outside the library

    for (MorvanePreset* preset : catalogue.GetPresets())
        if (listed.count(preset->GetId()) == 0)
            catalogue.RemovePreset(preset, false);
    for (const auto& [path, bytes] : after)
        if (before.count(path) == 0)
            std::filesystem::remove(path);
    // Folders the input made, deepest first.
    std::set<std::string, std::greater<>> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch))
        if (entry.is_directory() && folders.count(entry.path().string()) == 0)
            made.insert(entry.path().string());
    for (const std::string& folder : made)
        std::filesystem::remove_all(folder);
    Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_TARGET(product_bundle_import, TestOneInput);
