// The model state of a default and of a full project (every pattern with steps and motion,
// a song, mixed instrument kinds, six sample files a pad, changed values): written, read
// and saved and restored through both zlib layers of the host chunk (the preset image with
// the state inside, and the chunk around it), beside zlib level 9 alone over the same state,
// the measure the write and the read are held to.

#include "model/chunk/ZRKPresetChunkManager.h"

#include "model/ZRKParameterHandler.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace Morvane::Kelto;

// Measures how fast one model state moves through its stored forms, for an empty and a filled
// model. Shared builds both Models once, outside the timed loops; each keeps the bytes its state
// was written to, and a benchmark picks one by its argument. Bytes counts throughput by the size
// of that raw state, even where compressed data is moved, so the figures compare directly. The
// reads and restores load a model's own state back into the instance that the other benchmarks
// share.
constexpr int kChunkMarker = 4;

class Model
{
public:
    explicit Model(bool full)
    {
        // mkdtemp replaces the six X in place, so it needs a writable string; the name is kept
        // only once the folder exists.
        std::string pattern = (std::filesystem::temp_directory_path() / "kelto-chunk-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_folder = pattern;
        m_parameters = std::make_unique<ZRKParameterHandler>(0, juce::File(juce::String(m_folder + "/p.prefs")));
        m_parameters->SetFilterManager(&m_manager);
        m_preset = std::make_unique<ZRKPreset>(nullptr, juce::File(juce::String(m_folder + "/song/song.dat")),
                                               "ZRKProject");
        m_manager.SetCurrentPresetPtr(m_preset.get());
        model = std::make_unique<ZRKPresetChunkManager>(m_parameters.get());
        if (full)
            Fill();
        // Written after Fill so that the block holds the finished model. The stream trims the
        // block to the bytes written when it is destroyed at the end of the constructor, which
        // makes getSize the true state size.
        juce::MemoryOutputStream out(state, false);
        model->WriteChunk(out, m_preset.get());
    }

    ~Model()
    {
        m_parameters->SetFilterManager(nullptr);
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the program.
        std::filesystem::remove_all(m_folder, ignored);
    }

    ZRKPreset* Preset() { return m_preset.get(); }

    std::unique_ptr<ZRKPresetChunkManager> model;
    juce::MemoryBlock state;

private:
    void Fill()
    {
        ZRKPatternRecallInfoReader& patterns = model->GetPatternInfoReader();
        for (int bank = 0; bank < kPatternBanks; ++bank)
            for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
                for (int track = 0; track < kPatternTracks; ++track)
                    for (int step = 0; step < kPatternSteps; step += 2)
                    {
                        // Steps advance by two, so step % 4 is 0 or 2. Track 7 at step 6 gets
                        // position 134, first field argument 1 and value index 2.
                        patterns.SetStepTrigAndPosition(bank, pattern, step, track, 100, 128 + step);
                        patterns.SetStepField(track % 6, bank, pattern, track, step, step % 4, 0.5f);
                    }
        Song song;
        song.SetFromPatternList({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });
        patterns.SetSong(song);
        // An ofstream creates no folders, so this one must exist before the sample files are
        // opened.
        std::filesystem::create_directories(m_folder + "/samples");
        for (int pad = 0; pad < kModelPadCount; ++pad)
        {
            ZRKProgramPreset& program = *model->GetProgramAt(pad);
            program.ResetToTemplate(1 + pad % 3);
            program.SetInstrumentNumber(pad + 1);
            SamplePathList& list = program.GetSamplePathList(program.GetSamplePathSelector());
            for (int layer = 0; layer < 6; ++layer)
            {
                const std::string path =
                    m_folder + "/samples/pad" + std::to_string(pad) + "-layer" + std::to_string(layer) + ".wav";
                // One byte is enough: the file only has to exist, so that a read finds the path
                // and need not locate it.
                std::ofstream(path) << "x";
                SamplePathEntry entry;
                entry.path = juce::String(path);
                entry.found = 1;
                // Six consecutive slots a pad, so no two pads share one: pad 2, layer 3 takes the
                // first slot plus 15.
                list[kFirstSampleSlot + 6 * pad + layer] = entry;
            }
        }
        for (int id = 39; id < kHostParameterCount; id += 7)
            m_parameters->SetParameter(ParamId{id}, 0.25f);
    }

    std::string m_folder;
    // Declared before the handler and the preset, so it is destroyed after both and the handler's
    // pointer to it stays valid.
    ZRKPresetFilterManager m_manager;
    std::unique_ptr<ZRKParameterHandler> m_parameters;
    std::unique_ptr<ZRKPreset> m_preset;
};

// The first call builds both models, whichever is asked for; they live until the program exits,
// when their folders are removed.
Model& Shared(bool full)
{
    static Model empty(false);
    static Model filled(true);
    return full ? filled : empty;
}

void Bytes(benchmark::State& state, const Model& model)
{
    // Call this after the timed loop, when the iteration count is final.
    state.counters["state_MB"] = static_cast<double>(model.state.getSize()) / (1024.0 * 1024.0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(model.state.getSize()));
}

void BM_WriteChunk(benchmark::State& state)
{
    Model& model = Shared(state.range(0) != 0);
    // Sized in advance, with room to spare, so that buffer growth is not timed; reset rewinds the
    // stream for the next pass.
    juce::MemoryOutputStream out(model.state.getSize() + 4096);
    for (auto _ : state)
    {
        out.reset();
        if (!model.model->WriteChunk(out, model.Preset()))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(out.getPosition());
    }
    Bytes(state, model);
}

void BM_ReadChunk(benchmark::State& state)
{
    Model& model = Shared(state.range(0) != 0);
    for (auto _ : state)
    {
        juce::MemoryInputStream in(model.state, false);
        if (!model.model->ReadChunk(in, model.Preset()))
            state.SkipWithError("read failed");
    }
    Bytes(state, model);
}

// The yardstick: zlib level 9 over the same state.
void BM_Zlib9(benchmark::State& state)
{
    Model& model = Shared(state.range(0) != 0);
    juce::MemoryOutputStream out(model.state.getSize() + 4096);
    for (auto _ : state)
    {
        out.reset();
        {
            // The inner scope matters: the compressor writes its last bytes when destroyed, so the
            // position is complete only after it.
            juce::GZIPCompressorOutputStream zip(out, 9);
            zip.write(model.state.getData(), model.state.getSize());
        }
        benchmark::DoNotOptimize(out.getPosition());
    }
    Bytes(state, model);
}

// The host chunk: the preset's name, the marker and its image (the state at zlib level 9
// inside), all at zlib level 9.
juce::MemoryBlock Save(Model& model)
{
    juce::MemoryOutputStream image;
    model.Preset()->SaveToStream(model.model.get(), image);
    juce::MemoryOutputStream chunk;
    {
        juce::GZIPCompressorOutputStream zip(chunk, 9);
        // The restore reads name, marker and image in this same order, so both places must change
        // together.
        zip.writeString(model.Preset()->GetId());
        zip.writeShort(kChunkMarker);
        zip.write(image.getData(), image.getDataSize());
    }
    return chunk.getMemoryBlock();
}

void BM_SaveBothLayers(benchmark::State& state)
{
    Model& model = Shared(state.range(0) != 0);
    std::size_t size = 0;
    for (auto _ : state)
        size = Save(model).getSize();
    state.counters["chunk_kB"] = static_cast<double>(size) / 1024.0;
    Bytes(state, model);
}

void BM_RestoreBothLayers(benchmark::State& state)
{
    Model& model = Shared(state.range(0) != 0);
    // Saved once before the loop, so only inflating and loading are timed.
    const juce::MemoryBlock chunk = Save(model);
    for (auto _ : state)
    {
        juce::MemoryInputStream compressed(chunk, false);
        juce::GZIPDecompressorInputStream in(compressed);
        const juce::String name = in.readString();
        // The marker is tested first, so a mismatch stops the load before it touches the model.
        if (in.readShort() != kChunkMarker || !model.Preset()->LoadFromStream(model.model.get(), in))
            state.SkipWithError("restore failed");
        benchmark::DoNotOptimize(name);
    }
    Bytes(state, model);
}

BENCHMARK(BM_WriteChunk)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadChunk)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib9)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBothLayers)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreBothLayers)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
