// Seeds for the preset targets: presets written by MorvanePreset, as files and as streams.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

namespace {

// Turns a small table of ids, names and payloads into seeds in two forms. For each row a preset
// bound to its target file is built and saved there, then the same preset and chunk go to a memory
// stream with more data behind them. The payload travels in the chunk, not in the preset, so both
// calls are given it.
Morvane::MorvanePreset MakePreset(const juce::File& file, const char* id, const juce::String& name)
{
    Morvane::MorvanePreset preset(nullptr, file, Morvane::Fuzz::kTag);
    preset.SetId(id);
    preset.SetName(name);
    preset.SetAttribute("Style", "House", false);
    preset.SetAttribute("Fact_User", "User", false);
    preset.SetAttribute("Demo", "False", false);
    return preset;
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    std::filesystem::path folder;
    if (!Morvane::Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Morvane::Fuzz::InitialiseJuce();

    struct Seed
    {
        const char* file;
        const char* id;
        const char* name;
        std::string payload;
    };
    // The payload of the last row is 20000 + 3 = 20003 bytes; the escaped name mixes a two-byte
    // UTF-8 letter, XML special characters and a control character.
    const Seed seeds[] = {
        { "small.dat", "U_1700000000000", "Kick", "kick model" },
        { "empty.dat", "P_empty", "", "" },
        { "escaped.dat", "P_escaped", "S\xC3\xA9quence <\"&'> \x01", std::string(300, 'z') },
        { "long.dat", "P_long", "Long", std::string(20000, '\x7f') + "end" },
    };
    for (const Seed& seed : seeds)
    {
        const juce::File file = Morvane::Fuzz::ToFile(folder / seed.file);
        Morvane::MorvanePreset preset = MakePreset(file, seed.id, juce::String::fromUTF8(seed.name));
        Morvane::Fuzz::PayloadChunk chunk(seed.payload);
        preset.Save(&chunk, false);

        // The stream form, followed by what a state stream puts after it.
        juce::MemoryOutputStream stream;
        preset.SaveToStream(&chunk, stream);
        // Adds 4 bytes for the integer and 5 for the text with its closing null, so the preset
        // ends 9 bytes before the stream does.
        stream.writeInt(1);
        stream.writeString("tail");
        Morvane::Fuzz::WriteBytes(folder / (std::string(seed.file) + ".stream"), Morvane::Fuzz::ToStd(stream));
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(preset_stream, WriteSeeds);
