// Seeds: product preset files written by ZRKPreset, with instrument elements, an old header
// version and raw data.

#include "FuzzRegistry.h"
#include "ProductPresets.h"

// Writes three presets through their own stream form and puts two older files together byte by
// byte. Each of the three pairs a preset, which holds the id and attributes, with a draining model
// that is passed along for the data. The handmade files share one layout: a tagged header with its
// length, then a tagged data part, and they differ only in the version digit.
static int WriteSeeds(int argc, char** argv)
{
    using Morvane::Kelto::ZRKPreset;
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::InitialiseJuce();

    const auto write = [&](const char* name, ZRKPreset& preset, Morvane::Fuzz::DrainingModel& model) {
        juce::MemoryOutputStream out;
        preset.SaveToStream(&model, out);
        Morvane::Fuzz::WriteBytes(folder / name, Morvane::Fuzz::ToStd(out));
    };

    Morvane::Fuzz::DrainingModel model("kit model state");
    ZRKPreset kit(nullptr, juce::File(), ZRKPreset::kTagName);
    kit.SetId("F_kit");
    kit.SetName("Kit");
    kit.SetAttribute("KeltoByGenreVersion", "HJB", false);
    for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
    {
        // Even indices get Clap and odd ones Ride, while the names count from 1: index 0 is Clap
        // with the name Pad 1.
        kit.SetInstrumentAttribute(i, "Drum", i % 2 == 0 ? "Clap" : "Ride", false);
        kit.SetInstrumentAttribute(i, "Drum_name", "Pad " + juce::String(i + 1), false);
        kit.SetInstrumentAttribute(i, "Generator", "Sample", false);
    }
    write("kit.dat", kit, model);

    ZRKPreset empty(nullptr, juce::File(), ZRKPreset::kTagName);
    empty.SetId("U_1");
    Morvane::Fuzz::DrainingModel none("");
    write("empty.dat", empty, none);

    // Data that ends in new patterns, spliced in as their run compressed once.
    Morvane::Fuzz::DrainingModel patterns("state before two new patterns", 2);
    ZRKPreset project(nullptr, juce::File(), ZRKPreset::kTagName);
    project.SetId("U_2");
    write("new-patterns.dat", project, patterns);

    // A version-1 header whose categories are numbers, and a version-5 one with the old flag.
    const std::string old = "<ZRKProject><PresetId ids=\"O\" name=\"Old\" version=\"1\"/>"
                            "<PresetAttributes FrwPreset=\"True\"/>"
                            "<Instrument2Attributes Drum=\"14\"/><Instrument16Attributes Drum=\"1\"/></ZRKProject>";
    // The null is added as a character, since a string built from a plain literal stops at the
    // first null.
    std::string bytes = std::string("XML") + '\0';
    // The length counts the closing null too: the text has 171 characters, so n is 172.
    const std::uint32_t n = static_cast<std::uint32_t>(old.size() + 1);
    // Lowest byte first, whatever the byte order of the machine: 172 becomes AC 00 00 00.
    for (int b = 0; b < 4; ++b)
        bytes += static_cast<char>((n >> (8 * b)) & 0xff);
    // The explicit length 4 keeps the four zero bytes, which would otherwise give an empty string.
    bytes += old + '\0' + std::string("DATA") + '\0' + std::string("\0\0\0\0", 4) + "raw state";
    Morvane::Fuzz::WriteBytes(folder / "old.dat", bytes);
    std::string five = bytes;
    // Both texts are 11 characters long, so the header length stored in front stays right. If the
    // search text were no longer in the header, replace would throw.
    five.replace(five.find("version=\"1\""), 11, "version=\"5\"");
    Morvane::Fuzz::WriteBytes(folder / "five.dat", five);
    return 0;
}

KELTO_FUZZ_SEED_WRITER(product_preset_file, WriteSeeds);
