// The cost of the undo images beside the bare zlib work they contain, on the same bytes: a
// memory-block action over the whole pattern area (construction, undo, redo) and an
// instrument load action (construction, undo). The target: each at most 1.5 times its zlib
// work (level 1 for the pattern area, level 9 for the instrument's images).

#include "RecordingUIEvents.h"

#include "model/ZRKParameterHandler.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/undo/ZRKLoadInstrumentAction.h"
#include "model/undo/ZRKMemoryBlockAction.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace {

using namespace Morvane::Kelto;
using Bytes = std::vector<std::uint8_t>;

// Steps and motion on every other step of every track, as a worked-on project has.
void Fill(ZRKPatternRecallInfoReader& patterns)
{
    for (int bank = 0; bank < kPatternBanks; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            for (int track = 0; track < kPatternTracks; ++track)
                for (int step = 0; step < kPatternSteps; step += 2)
                {
                    patterns.SetStepTrigAndPosition(bank, pattern, step, track, 100, 128 + step);
                    patterns.SetStepField(track + 10, bank, pattern, track, step, step % 4, 0.5f);
                }
}

// The bare zlib stream (default window) through a 64 KiB output buffer, as a stream writer
// feeds it. zlib's one-call compress2 is several times slower on the pattern area, so it would
// flatter the actions.
Bytes Deflate(const void* data, std::size_t size, int level)
{
    Bytes out;
    z_stream stream {};
    deflateInit(&stream, level);
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = static_cast<uInt>(size);
    std::uint8_t buffer[65536];
    int result = Z_OK;
    do
    {
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        result = deflate(&stream, stream.avail_in > 0 ? Z_NO_FLUSH : Z_FINISH);
        out.insert(out.end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
    } while (result == Z_OK);
    deflateEnd(&stream);
    return out;
}

void Inflate(const Bytes& image, std::uint8_t* target, std::size_t size)
{
    uLongf length = static_cast<uLongf>(size);
    uncompress(target, &length, image.data(), static_cast<uLong>(image.size()));
}

struct PatternArea
{
    PatternArea()
    {
        Fill(store);
        area = store.GetRecordingBanks();
        image = Deflate(area, kPatternStoreBytes, kPatternImageLevel);
    }
    ZRKPatternRecallInfoReader store;
    std::uint8_t* area;
    Bytes image;
};

PatternArea& Patterns()
{
    static PatternArea patterns;
    return patterns;
}

void BM_PatternAreaZlibDeflate(benchmark::State& state)
{
    PatternArea& p = Patterns();
    for (auto _ : state)
        benchmark::DoNotOptimize(Deflate(p.area, kPatternStoreBytes, kPatternImageLevel));
}
BENCHMARK(BM_PatternAreaZlibDeflate)->Unit(benchmark::kMillisecond);

void BM_PatternAreaZlibInflate(benchmark::State& state)
{
    PatternArea& p = Patterns();
    for (auto _ : state)
        Inflate(p.image, p.area, kPatternStoreBytes);
}
BENCHMARK(BM_PatternAreaZlibInflate)->Unit(benchmark::kMillisecond);

// Contains one deflate.
void BM_MemoryBlockActionConstruction(benchmark::State& state)
{
    PatternArea& p = Patterns();
    for (auto _ : state)
        ZRKMemoryBlockAction action(nullptr, p.area, kPatternStoreBytes, p.area, kPatternStoreBytes, "Erase", true);
}
BENCHMARK(BM_MemoryBlockActionConstruction)->Unit(benchmark::kMillisecond);

// Contains one deflate and one inflate.
void BM_MemoryBlockActionUndo(benchmark::State& state)
{
    PatternArea& p = Patterns();
    ZRKMemoryBlockAction action(nullptr, p.area, kPatternStoreBytes, p.area, kPatternStoreBytes, "Erase", true);
    for (auto _ : state)
        action.undo();
}
BENCHMARK(BM_MemoryBlockActionUndo)->Unit(benchmark::kMillisecond);

// Contains one inflate.
void BM_MemoryBlockActionRedo(benchmark::State& state)
{
    PatternArea& p = Patterns();
    ZRKMemoryBlockAction action(nullptr, p.area, kPatternStoreBytes, p.area, kPatternStoreBytes, "Erase", true);
    action.undo();
    for (auto _ : state)
        action.perform();
}
BENCHMARK(BM_MemoryBlockActionRedo)->Unit(benchmark::kMillisecond);

// An instrument load into pad 3 of a model whose pads hold sampled programs.
struct Instrument
{
    Instrument()
    {
        for (int pad = 0; pad < kModelPadCount; ++pad)
        {
            ZRKProgramPreset& program = *model.GetProgramAt(pad);
            program.ResetToTemplate(3);
            SamplePathEntry entry;
            entry.path = "/samples/kit/pad" + juce::String(pad) + ".wav";
            program.GetSamplePathList(program.GetSamplePathSelector())[kFirstSampleSlot] = entry;
        }
        // The bytes the images hold.
        images.resize(kParameterValueImageBytes);
        CopyParameterValueImage(handler.GetStore(), images.data());
        juce::MemoryOutputStream program;
        model.GetProgramPreset(4)->WriteToStream(program);
        juce::MemoryOutputStream paths;
        model.WriteSamplePathChunks(paths, nullptr);
        parts = { images,
                  Bytes(static_cast<const std::uint8_t*>(program.getData()),
                        static_cast<const std::uint8_t*>(program.getData()) + program.getDataSize()),
                  Bytes(static_cast<const std::uint8_t*>(paths.getData()),
                        static_cast<const std::uint8_t*>(paths.getData()) + paths.getDataSize()) };
        for (const Bytes& part : parts)
            deflated.push_back(Deflate(part.data(), part.size(), kLoadImageLevel));
    }
    juce::File prefs = juce::File::createTempFile(".prefs");
    ZRKParameterHandler handler { 0, prefs };
    ZRKPresetChunkManager model { &handler };
    Testing::RecordingUIEvents owner { &model, &handler, nullptr };
    Bytes images;
    std::vector<Bytes> parts;
    std::vector<Bytes> deflated;
};

Instrument& Pads()
{
    static Instrument instrument;
    return instrument;
}

// What construction contains: the three images at level 9.
void BM_InstrumentImagesZlibDeflate(benchmark::State& state)
{
    Instrument& i = Pads();
    for (auto _ : state)
        for (const Bytes& part : i.parts)
            benchmark::DoNotOptimize(Deflate(part.data(), part.size(), kLoadImageLevel));
}
BENCHMARK(BM_InstrumentImagesZlibDeflate)->Unit(benchmark::kMicrosecond);

// What undo contains besides: the three images inflated.
void BM_InstrumentImagesZlibInflate(benchmark::State& state)
{
    Instrument& i = Pads();
    Bytes target(kProgramStreamMaxBytes + 65536);
    for (auto _ : state)
        for (const Bytes& image : i.deflated)
            Inflate(image, target.data(), target.size());
}
BENCHMARK(BM_InstrumentImagesZlibInflate)->Unit(benchmark::kMicrosecond);

void BM_InstrumentActionConstruction(benchmark::State& state)
{
    Instrument& i = Pads();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZRKLoadInstrumentAction<1>::Create(&i.owner, 3));
}
BENCHMARK(BM_InstrumentActionConstruction)->Unit(benchmark::kMicrosecond);

// Takes the "after" images and restores the "before" ones; the redo between undos is not
// counted.
void BM_InstrumentActionUndo(benchmark::State& state)
{
    Instrument& i = Pads();
    auto action = ZRKLoadInstrumentAction<1>::Create(&i.owner, 3);
    for (auto _ : state)
    {
        action->undo();
        state.PauseTiming();
        action->perform();
        i.owner.calls.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InstrumentActionUndo)->Unit(benchmark::kMicrosecond);

} // namespace
