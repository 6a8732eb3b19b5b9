#pragma once

// Doubles and fixtures of the product preset tests: a model that records what the presets and
// filter managers ask of it, raw preset files written byte by byte, and a library folder with
// the folder finder pointed into it (the preset library tests' fixture).

#include "PresetTestSupport.h"

#include "model/ZRKProgramPreset.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetChunkInterface.h"
#include "model/preset/ZRKPresetManager.h"

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {

using namespace Morvane::Testing;

// The model state the double writes and reads: a length and that many bytes.
inline std::string StateBytes(const std::string& payload)
{
    return Int32Bytes(static_cast<std::int32_t>(payload.size())) + payload;
}

inline std::string Zlib(const std::string& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), 9);
    out.resize(size);
    return out;
}

// A preset file as the container lays it out, from its header text and model state.
inline std::string PresetFileBytes(const std::string& headerXml, const std::string& payload)
{
    const std::string header = headerXml + std::string(1, '\0');
    return Text("XML") + Int32Bytes(static_cast<std::int32_t>(header.size())) + header + Text("DATA")
           + Int32Bytes(1) + Zlib(StateBytes(payload));
}

// Records every call of the model, in order, as one line each; the state it writes is
// `state`, and every read gives back the state's payload in the line.
class RecordingModel : public ZRKPresetChunkInterface
{
public:
    bool MatchesChunk(juce::InputStream&, MorvanePreset*) override { return false; }

    bool ReadChunk(juce::InputStream& stream, MorvanePreset* preset) override
    {
        // The file the preset names while the model reads: its folder anchors relative paths.
        readFile = preset != nullptr ? preset->GetFile() : juce::File();
        return Record("ReadChunk " + ReadPayload(stream));
    }

    bool WriteChunk(juce::OutputStream& stream, MorvanePreset*) override
    {
        const std::string bytes = StateBytes(state);
        stream.write(bytes.data(), bytes.size());
        return !failWrite;
    }

    void WritePitchReport(juce::OutputStream&, bool, PitchReportCounters&) override {}

    bool LoadInstrumentFromState(juce::InputStream& stream, int from, int to, ZRKPreset*, ZRKPreset*) override
    {
        return Record("LoadInstrument " + std::to_string(from) + " " + std::to_string(to) + " "
                      + ReadPayload(stream));
    }

    void ResetInstrument(int kind, int pad) override
    {
        calls.push_back("ResetInstrument " + std::to_string(kind) + " " + std::to_string(pad));
    }

    bool LoadKitFromState(juce::InputStream& stream, ZRKPreset*, ZRKPreset*) override
    {
        return Record("LoadKit " + ReadPayload(stream));
    }

    bool LoadPatternsFromState(juce::InputStream& stream) override
    {
        return Record("LoadPatterns " + ReadPayload(stream));
    }

    bool LoadBankFromState(juce::InputStream&, int, int) override { return true; }
    bool LoadPatternFromState(juce::InputStream&, int, int, int, int) override { return true; }

    ZRKProgramPreset* GetProgramPreset(int program) override
    {
        return program == 1 ? firstProgram.get() : nullptr;
    }

    int ReleaseSamplesForProgram(int program) override
    {
        calls.push_back("Release " + std::to_string(program));
        return 0;
    }

    bool AreAllPatternsEmpty() override { return patternsEmpty; }
    void ResetPatternBanks() override { calls.push_back("ResetBanks"); }

    // Pad 1's program holds a sample path.
    void GiveSamples()
    {
        firstProgram = std::make_unique<ZRKProgramPreset>();
        SamplePathEntry entry;
        entry.path = "Kick.wav";
        firstProgram->GetSamplePathList(firstProgram->GetSamplePathSelector())[0] = entry;
    }

    std::string state = "model";
    std::vector<std::string> calls;
    bool refuse = false;      // every load refuses its state
    bool failWrite = false;   // WriteChunk reports failure
    bool patternsEmpty = true;
    std::unique_ptr<ZRKProgramPreset> firstProgram;
    juce::File readFile;      // set by ReadChunk

private:
    bool Record(const std::string& call)
    {
        calls.push_back(call);
        return !refuse;
    }

    static std::string ReadPayload(juce::InputStream& stream)
    {
        const int size = stream.readInt();
        if (size <= 0 || size > (1 << 20))
            return {};
        std::string bytes(static_cast<size_t>(size), '\0');
        bytes.resize(static_cast<size_t>(std::max(0, stream.read(bytes.data(), size))));
        return bytes;
    }
};

// The library fixture with a product catalogue made over it on demand.
class ProductLibraryTest : public PresetLibraryTest
{
protected:
    void TearDown() override
    {
        PumpMessages();
        m_catalogue.reset();
        PresetLibraryTest::TearDown();
    }

    ZRKPresetManager& Catalogue()
    {
        if (m_catalogue == nullptr)
            m_catalogue = std::make_unique<ZRKPresetManager>(MorvaneFindFolder::GetInstance());
        return *m_catalogue;
    }

    // A new catalogue over the library as it is now.
    ZRKPresetManager& Rescanned()
    {
        m_catalogue.reset();
        return Catalogue();
    }

    // A product preset file written through ZRKPreset (attributes saved as given).
    juce::File WriteProductPreset(const std::string& kind, const juce::String& name, const juce::String& id,
                                  const std::vector<std::pair<juce::String, juce::String>>& attributes,
                                  const std::vector<std::tuple<int, juce::String, juce::String>>& instruments,
                                  const std::string& payload)
    {
        const juce::File file = LibraryFile(kind + "/" + name.toStdString() + "/" + name.toStdString() + ".dat");
        ZRKPreset preset(nullptr, file, ZRKPreset::kTagName);
        preset.SetId(id);
        preset.SetName(name);
        for (const auto& [key, value] : attributes)
            preset.SetAttribute(key, value, false);
        for (const auto& [instrument, key, value] : instruments)
            preset.SetInstrumentAttribute(instrument, key, value, false);
        RecordingModel model;
        model.state = payload;
        EXPECT_TRUE(preset.SaveAs(&model, file));
        return file;
    }

    // The listed preset of that id, as a product preset.
    ZRKPreset* Listed(const juce::String& id)
    {
        for (MorvanePreset* preset : Catalogue().GetPresets())
            if (preset->GetId() == id)
                return dynamic_cast<ZRKPreset*>(preset);
        return nullptr;
    }

    // Files of the folder finder's temporary folder.
    static std::set<std::string> TemporaryFiles()
    {
        return FilesUnder(MorvaneFindFolder::GetInstance()->GetTempFolder());
    }

    std::unique_ptr<ZRKPresetManager> m_catalogue;
};

} // namespace Morvane::Kelto::Testing
