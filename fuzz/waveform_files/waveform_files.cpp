// Random bytes as the waveform viewer's files: written as ".wav", ".aif" and ".ogg", each
// opened through the viewer's readers, and a reader made is read at the start, inside, across
// the end and past it, as the thumbnail's levels are.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/widgets/WaveformViewer.h"

#include <cstdint>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = [] {
        Morvane::Fuzz::InitialiseJuce();
        return true;
    }();
    (void)initialised;
    for (const char* name : { "input.wav", "input.aif", "input.ogg" })
    {
        const auto path = Morvane::Fuzz::ScratchFolder() / name;
        Morvane::Fuzz::WriteBytes(path, Morvane::Fuzz::AsText(data, size));
        std::unique_ptr<juce::AudioFormatReader> reader =
            Morvane::JuceMorvaneLib::CreateWaveformReader(Morvane::Fuzz::ToFile(path));
        if (reader == nullptr)
            continue;
        const juce::int64 length = reader->lengthInSamples;
        juce::Range<float> levels[2];
        const int channels = static_cast<int>(std::min(2u, reader->numChannels));
        for (const juce::int64 first : { juce::int64 { 0 }, length / 2, length - 100, length, length + 5000 })
            reader->readMaxLevels(first, 4096, levels, channels);
    }
    return 0;
}

KELTO_FUZZ_TARGET(waveform_files, TestOneInput);
