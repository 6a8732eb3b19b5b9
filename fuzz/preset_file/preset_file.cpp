// A preset file in the library: its header read, a load, a header rewrite, a user copy and
// a bundle record.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include <cstdlib>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const juce::File library = Morvane::Fuzz::PresetLibrary();
    static const juce::File file = library.getChildFile("User/Fuzz/Fuzz.dat");
    static const juce::File copies = library.getChildFile("User/Copies");
    Morvane::Fuzz::WriteBytes(file.getFullPathName().toStdString(), Morvane::Fuzz::AsText(data, size));

    Morvane::MorvanePreset preset(nullptr, file, Morvane::Fuzz::kTag);
    preset.ReadHeader();
    Morvane::Fuzz::PayloadChunk chunk;
    preset.Load(&chunk);

    // A header we rewrite reads back as it was written.
    if (preset.RewriteFileHeader())
    {
        Morvane::MorvanePreset reread(nullptr, file, Morvane::Fuzz::kTag);
        if (!reread.ReadHeader() || reread.GetId() != preset.GetId() || reread.GetName() != preset.GetName())
            std::abort();
    }

    const std::unique_ptr<Morvane::MorvanePreset> copy = preset.CreateUserCopy(&chunk, copies, "Copy");
    juce::MemoryOutputStream record;
    preset.WriteBundleRecord(record);
    copies.deleteRecursively();
    return 0;
}

KELTO_FUZZ_TARGET(preset_file, TestOneInput);
