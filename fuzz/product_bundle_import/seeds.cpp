// Seeds: bundles written by the product's export, with samples of both kinds and an author
// image, and a legacy bundle.

#include "FuzzRegistry.h"
#include "BundleSupport.h"

// Prepares one catalogue preset and the pads of a model, then exports chosen sets of preset ids as
// bundles and builds one more bundle by hand. The attributes, the image and the sample paths must
// be in place before the first export, because the exports read the shared catalogue and model as
// they stand. The handmade bundle reuses the stored file of another listed preset as its data.
static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane;
    std::filesystem::path folder;
    if (!Fuzz::SeedFolder(argc, argv, folder))
        return 2;

    Fuzz::PresetLibrary();
    Kelto::ZRKPresetManager& catalogue = Fuzz::ProductCatalogue();
    Fuzz::ProductBundles state;
    for (MorvanePreset* preset : catalogue.GetPresets())
    {
        auto* product = dynamic_cast<Kelto::ZRKPreset*>(preset);
        // The catalogue hands out base pointers, and the instrument attributes set below need the
        // derived type; a failed cast gives null and is skipped.
        if (product == nullptr || product->GetId() != "F_deep")
            continue;
        product->SetInstrumentAttribute(1, "Generator", "Sample", false);
        product->SetInstrumentAttribute(4, "Generator", "Rex", false);
        Fuzz::WriteBytes((product->GetFolder().getFullPathName() + "/face.png").toStdString(), "png bytes");
        product->SetAttribute("PresetAuthorImage", "face.png", false);
    }
    const std::filesystem::path samples = Fuzz::ScratchFolder() / "samples";
    Fuzz::WriteBytes(samples / "kick.aif", std::string(64, 'k'));
    Fuzz::WriteBytes(samples / "slice.wav", std::string(32, 's'));
    const auto add = [&](int pad, int slot, const std::filesystem::path& path) {
        // The pad counts from 0 here, while GetProgramPreset counts from 1: pad 1 is programs[1],
        // which the model returns as program 2.
        Kelto::ZRKProgramPreset& program = *state.model.programs[static_cast<std::size_t>(pad)];
        Kelto::SamplePathEntry entry;
        entry.path = juce::String(path.string());
        entry.found = 1;
        // The entry goes into the list the program's selector picks at this moment, under the
        // given slot.
        program.GetSamplePathList(program.GetSamplePathSelector())[slot] = entry;
    };
    add(1, 58, samples / "kick.aif");
    add(4, 60, samples / "slice.wav");

    const auto write = [&](const char* name, const std::set<juce::String>& ids) {
        juce::MemoryOutputStream out;
        state.manager.ExportBundle(ids, out, {});
        Fuzz::WriteBytes(folder / name, Fuzz::ToStd(out));
    };
    write("deep.bundle", { "F_deep" });
    write("two.bundle", { "F_deep", "F_grid" });
    // An empty id set gives a bundle for which no preset was chosen.
    write("none.bundle", {});

    // A legacy bundle: version 0, no names, no samples markers, no end.
    juce::MemoryOutputStream legacy;
    legacy.writeString("FRW export");
    legacy.writeInt(0);
    legacy.writeInt(1);
    legacy.writeString("F_old");
    juce::MemoryBlock bytes;
    for (MorvanePreset* preset : catalogue.GetPresets())
        if (preset->GetId() == "F_grid")
            preset->GetFile().loadFileAsData(bytes);
    // The size goes before the data; were F_grid not listed, the block would stay empty and the
    // size would be 0.
    legacy.writeInt(static_cast<int>(bytes.getSize()));
    legacy.write(bytes.getData(), bytes.getSize());
    legacy.writeInt(0);
    legacy.writeInt(0);
    // This 2 matches the two bytes written after the name, so the two must change together.
    legacy.writeInt(2);
    legacy.writeString("Audio\\x.wav");
    legacy.write("xx", 2);
    Fuzz::WriteBytes(folder / "legacy.bundle", Fuzz::ToStd(legacy));
    return 0;
}

KELTO_FUZZ_SEED_WRITER(product_bundle_import, WriteSeeds);
