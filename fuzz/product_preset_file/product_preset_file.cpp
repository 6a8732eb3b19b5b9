// A product preset file in the library: its header with the instrument elements read, a
// whole load, the three grains into another preset, and a header rewrite that reads back
// as it was written.

#include "FuzzRegistry.h"
#include "ProductPresets.h"

#include <cstdlib>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Morvane::Kelto::ZRKPreset;
    static const juce::File library = Morvane::Fuzz::PresetLibrary();
    static const juce::File file = library.getChildFile("Factory/Fuzz/Fuzz.dat");
    Morvane::Fuzz::WriteBytes(file.getFullPathName().toStdString(), Morvane::Fuzz::AsText(data, size));

    Morvane::Fuzz::DrainingModel model;
    ZRKPreset source(nullptr, file, ZRKPreset::kTagName);
    source.ReadHeader();
    source.Load(&model);

    ZRKPreset target(nullptr, juce::File(), ZRKPreset::kTagName);
    target.LoadKitFrom(&model, source);
    target.LoadInstrumentFrom(&model, source, static_cast<int>(size % 16), 15 - static_cast<int>(size % 16));
    target.LoadPatternsFrom(&model, source);

    if (source.RewriteFileHeader())
    {
        ZRKPreset reread(nullptr, file, ZRKPreset::kTagName);
        if (!reread.ReadHeader() || reread.GetId() != source.GetId())
            std::abort();
        for (int i = 0; i < ZRKPreset::kInstrumentCount; ++i)
            for (const auto& [key, value] : source.GetInstrumentAttributes(i))
                if (juce::XmlElement::isValidXmlName(key) && reread.GetInstrumentAttribute(i, key).isEmpty()
                    && value.isNotEmpty())
                    std::abort();
    }
    return 0;
}

KELTO_FUZZ_TARGET(product_preset_file, TestOneInput);
