// Seeds: model states written by the chunk manager as every version 1-7 reads, each for the
// whole read, a kit, an instrument and a pattern load. To keep them small, their project
// stream carries no steps (a stream newer than the pattern store reads as headers only); the
// programs hold a sample oscillator with its legacy attributes' stand-ins, values and paths.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "model/ZRKParameterHandler.h"
#include "model/ZRKProjectPreset.h"
#include "model/chunk/ZRKPresetChunkManager.h"

#include <cstring>

namespace {

std::uint32_t U32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::string Int32(std::uint32_t v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// The state with a project stream of headers only.
std::string Small(const std::string& state)
{
    using namespace Morvane::Kelto;
    const std::uint32_t n = U32(state, 2);
    const std::string project = state.substr(6, n);
    const std::size_t header = kProjectStreamHeaderBytes;
    const PatternStreamForm full = GetPatternStreamForm(kPatternStreamVersion);
    std::string small = project.substr(0, header);
    small[8] = static_cast<char>(kPatternStreamVersion + 1);
    for (int p = 0; p < kPatternCount; ++p)
        small += project.substr(header + p * full.PatternBytes(), GetPatternStreamForm(kPatternStreamVersion + 1).headerBytes);
    small += project.substr(header + full.BlockBytes());
    return state.substr(0, 2) + Int32(static_cast<std::uint32_t>(small.size())) + small + state.substr(6 + n);
}

// The state as an older version wrote it: before 6 without the path LISTs.
std::string AsVersion(std::string b, int version)
{
    if (version < 6)
    {
        const std::size_t at = 6 + U32(b, 2);
        const std::size_t rex = 8 + U32(b, at + 4);
        const std::size_t paths = 8 + U32(b, at + rex + 4);
        b.erase(at, rex + paths);
    }
    b[0] = static_cast<char>(version);
    return b;
}

} // namespace

static int WriteSeeds(int argc, char** argv)
{
    using namespace Morvane;
    std::filesystem::path folder;
    if (!Fuzz::SeedFolder(argc, argv, folder))
        return 2;
    Fuzz::InitialiseJuce();
    Kelto::ZRKParameterHandler handler(0, juce::File("/nonexistent/kelto-fuzz-seeds.prefs"));
    Kelto::ZRKPresetChunkManager model(&handler);
    model.GetProgramAt(2)->ResetToTemplate(2);
    model.GetProgramAt(5)->ResetToTemplate(4);
    model.SetRexPath(5, "/loops/a.rx2");
    Kelto::ZRKProgramPreset& program = *model.GetProgramAt(3);
    Kelto::SamplePathEntry entry;
    entry.path = "/samples/kick.wav";
    entry.found = 1;
    program.GetSamplePathList(program.GetSamplePathSelector())[58] = entry;
    handler.SetParameter(Kelto::ParamId{40}, 0.25f);
    handler.SetParameter(Kelto::ParamId{74}, 0.9f);

    juce::MemoryOutputStream out;
    if (!model.WriteChunk(out, nullptr))
        return 1;
    const std::string state = Small(Fuzz::ToStd(out));
    for (int version = 1; version <= 7; ++version)
    {
        const std::string bytes = AsVersion(state, version);
        // A seed the reader refuses would only ever test the refusal.
        Kelto::ZRKPresetChunkManager reader(&handler);
        juce::MemoryInputStream in(bytes.data(), bytes.size(), false);
        if (!reader.ReadChunk(in, nullptr))
        {
            std::fprintf(stderr, "the version-%d seed is refused\n", version);
            return 1;
        }
        // The target's first four bytes: the operation, then pads, banks and patterns.
        const char selectors[][4] = { { 0, 0, 0, 0 }, { 3, 0, 0, 0 }, { 2, 2, 9, 0 }, { 6, 1, 4, 2 } };
        for (const auto& selector : selectors)
            Fuzz::WriteBytes(folder / ("v" + std::to_string(version) + "-" + std::to_string(int(selector[0]))),
                             std::string(selector, 4) + bytes);
    }
    return 0;
}

KELTO_FUZZ_SEED_WRITER(model_state, WriteSeeds);
