// Random bytes as a previewed audio file: its reader through the basic formats, the texts
// the preview shows and the read of its first channel, bounded as the preview bounds it
// (here smaller, to keep runs quick).

#include "FuzzRegistry.h"
#include "editor/views/previews/SamplePreviewFile.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <fstream>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Morvane::Kelto;
    static juce::AudioFormatManager* formats = [] {
        auto* manager = new juce::AudioFormatManager();   // lives as long as the process
        manager->registerBasicFormats();
        return manager;
    }();
    if (size == 0)
        return 0;
    const char* extension = (data[0] & 1) != 0 ? "preview.aif" : "preview.wav";
    const std::filesystem::path path = Morvane::Fuzz::ScratchFolder() / extension;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const juce::File file = Morvane::Fuzz::ToFile(path);
    std::unique_ptr<juce::AudioFormatReader> reader = OpenPreviewReader(*formats, file);
    if (reader == nullptr)
        return 0;
    const SamplePreviewDetails details = DescribePreviewFile(file, *reader);
    if (details.duration.length() < 5 || !details.bitDepth.endsWith(" bits"))
        __builtin_trap();
    constexpr juce::int64 kBound = 1 << 16;
    const auto samples = ReadPreviewSamples(*reader, kBound);
    if (samples == nullptr || samples->getNumChannels() != 1 || samples->getNumSamples() > kBound)
        __builtin_trap();
    return 0;
}

KELTO_FUZZ_TARGET(sample_preview, TestOneInput);
