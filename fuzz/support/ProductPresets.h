#pragma once

// The product's presets under fuzzing: a model that drains whatever state it is handed, and
// the product catalogue over the fuzz preset library (made once).

#include "FuzzSupport.h"

#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetChunkInterface.h"
#include "model/preset/ZRKPresetManager.h"

namespace Morvane::Fuzz {

// Reads every stream it is given to its end in small steps and accepts it; writes a fixed
// state of a length and its bytes, then as many new patterns' stored bytes as asked (spliced
// in compressed, as the model writes them). Compressed data is inflated as far as the model's
// header rule or that length allows, the new pattern's run recognised as the model's is.
class DrainingModel : public Kelto::ZRKPresetChunkInterface
{
public:
    explicit DrainingModel(std::string state = "fuzz model", int newPatterns = 0)
        : m_state(std::move(state)), m_newPatterns(newPatterns)
    {
    }

    // A model state's header, or the length this model writes before its state.
    std::size_t DataHeaderBytes() const override { return Kelto::ZRKPresetChunkManager::kModelStateHeaderBytes; }
    juce::int64 MaxDataBytes(std::span<const std::uint8_t> header) const override
    {
        std::int32_t size = 0;
        std::memcpy(&size, header.data(), sizeof size);
        return std::max(Kelto::ZRKPresetChunkManager::MaxStateBytes(header), 4 + std::max<juce::int64>(size, 0));
    }

    bool MatchesChunk(juce::InputStream& stream, MorvanePreset*) override { return Drain(stream); }
    bool ReadChunk(juce::InputStream& stream, MorvanePreset*) override { return Drain(stream); }
    bool WriteChunk(juce::OutputStream& stream, MorvanePreset*) override
    {
        const PresetFiles::DeflateSegment& run = Kelto::ZRKPatternRecallInfoReader::DefaultPatternSegment();
        stream.writeInt(static_cast<int>(m_state.size() + static_cast<std::size_t>(m_newPatterns) * run.inflated.size()));
        bool ok = stream.write(m_state.data(), m_state.size());
        auto* zlib = dynamic_cast<PresetFiles::ZlibOutputStream*>(&stream);
        for (int i = 0; i < m_newPatterns; ++i)
            ok = ok && (zlib != nullptr ? zlib->WriteSegment(run) : stream.write(run.inflated.data(), run.inflated.size()));
        return ok;
    }
    const PresetFiles::DeflateSegment* KnownDeflateSegment() const override
    {
        return &Kelto::ZRKPatternRecallInfoReader::DefaultPatternSegment();
    }
    void WritePitchReport(juce::OutputStream&, bool, PitchReportCounters&) override {}
    bool LoadInstrumentFromState(juce::InputStream& stream, int, int, Kelto::ZRKPreset*, Kelto::ZRKPreset*) override
    {
        return Drain(stream);
    }
    void ResetInstrument(int, int) override {}
    bool LoadKitFromState(juce::InputStream& stream, Kelto::ZRKPreset*, Kelto::ZRKPreset*) override
    {
        return Drain(stream);
    }
    bool LoadPatternsFromState(juce::InputStream& stream) override { return Drain(stream); }
    bool LoadBankFromState(juce::InputStream& stream, int, int) override { return Drain(stream); }
    bool LoadPatternFromState(juce::InputStream& stream, int, int, int, int) override { return Drain(stream); }
    Kelto::ZRKProgramPreset* GetProgramPreset(int) override { return nullptr; }
    int ReleaseSamplesForProgram(int) override { return 0; }
    bool AreAllPatternsEmpty() override { return true; }
    void ResetPatternBanks() override {}

    juce::int64 drained = 0;

private:
    bool Drain(juce::InputStream& stream)
    {
        char block[4096];
        for (int got = 0; (got = stream.read(block, sizeof block)) > 0;)
            drained += got;
        return true;
    }

    std::string m_state;
    int m_newPatterns = 0;
};

// The product catalogue over the fuzz library, with product presets of its own in it.
inline Kelto::ZRKPresetManager& ProductCatalogue()
{
    static Kelto::ZRKPresetManager* catalogue = [] {
        const juce::File library = PresetLibrary();
        DrainingModel model("listed model");
        for (const char* name : { "Deep", "Grid" })
        {
            const juce::String text(name);
            Kelto::ZRKPreset preset(nullptr, library.getChildFile("Factory").getChildFile(text).getChildFile(text + ".dat"),
                                    Kelto::ZRKPreset::kTagName);
            preset.SetId("F_" + text.toLowerCase());
            preset.SetName(text);
            preset.SetAttribute("KeltoByGenreVersion", "HJB", false);
            preset.SetInstrumentAttribute(0, "Drum", "Clap", false);
            preset.SetInstrumentAttribute(3, "Drum_name", text + " Tom", false);
            preset.SaveAs(&model, preset.GetFile());
        }
        // Lives as long as the process, like the plug-in's.
        return new Kelto::ZRKPresetManager(MorvaneFindFolder::GetInstance());
    }();
    return *catalogue;
}

} // namespace Morvane::Fuzz
