// Project files written before new patterns were spliced into the compressed data as a run
// compressed once (fixtures/, written by that build from the recipes below) read into the
// same model as the recipe builds today; files written now read back the same, and a plain
// zlib reader, as any earlier build has, inflates them to the very state bytes.

#include "model/chunk/ZRKPresetChunkManager.h"

#include "base/files/MorvanePresetFiles.h"
#include "model/ZRKParameterHandler.h"
#include "model/preset/ZRKPreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace Morvane::Kelto {
namespace {

namespace fs = std::filesystem;

// Room for a whole state (about 38.5 MB uncompressed) from the start: a block a memory stream
// grows itself goes up a megabyte at a time, each step a copy of all written so far.
juce::MemoryBlock StateRoom()
{
    juce::MemoryBlock block;
    block.ensureSize(std::size_t{48} << 20);
    return block;
}

// A model of its own with a project preset, as an instance has.
class Model
{
public:
    explicit Model(const fs::path& folder)
        : m_parameters(0, juce::File(juce::String((folder / "p.prefs").string()))),
          m_preset(nullptr, juce::File(juce::String((folder / "song" / "song.dat").string())), "ZRKProject")
    {
        m_parameters.SetFilterManager(&m_manager);
        m_manager.SetCurrentPresetPtr(&m_preset);
        model = std::make_unique<ZRKPresetChunkManager>(&m_parameters);
    }
    ~Model()
    {
        model.reset();
        m_parameters.SetFilterManager(nullptr);
    }

    // The model state, uncompressed.
    juce::MemoryBlock State()
    {
        juce::MemoryBlock state = StateRoom();
        juce::MemoryOutputStream out(state, false);
        EXPECT_TRUE(model->WriteChunk(out, &m_preset));
        out.flush();
        return state;
    }
    // The project file's bytes.
    juce::MemoryBlock File()
    {
        juce::MemoryBlock file;
        juce::MemoryOutputStream out(file, false);
        EXPECT_TRUE(m_preset.SaveToStream(model.get(), out));
        out.flush();
        return file;
    }
    bool Load(const juce::MemoryBlock& file)
    {
        juce::MemoryInputStream in(file, false);
        return m_preset.LoadFromStream(model.get(), in);
    }

    std::unique_ptr<ZRKPresetChunkManager> model;

private:
    ZRKPresetFilterManager m_manager;
    ZRKParameterHandler m_parameters;
    ZRKPreset m_preset;
};

struct Recipe
{
    const char* file;
    std::function<void(ZRKPatternRecallInfoReader&)> fill;
};

// A recipe shows as its fixture's name (gtest would print the object's bytes).
void PrintTo(const Recipe& recipe, std::ostream* out)
{
    *out << recipe.file;
}

const Recipe kRecipes[] = {
    { "new-patterns.dat", [](ZRKPatternRecallInfoReader&) {} },
    // Patterns that differ from a new one in a few bytes, among new ones: the first, one in
    // the middle with a lane value, the last with a header byte.
    { "few-bytes.dat",
      [](ZRKPatternRecallInfoReader& patterns) {
          patterns.SetStepTrigAndPosition(0, 0, 0, 0, 100, 128);
          patterns.SetStepField(1, 2, 7, 5, 33, 2, 0.25f);
          patterns.SetPatternLength(3, 15, 12);
      } },
    // Every pattern written.
    { "every-pattern.dat",
      [](ZRKPatternRecallInfoReader& patterns) {
          for (int bank = 0; bank < kPatternBanks; ++bank)
              for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
                  for (int track = 0; track < kPatternTracks; track += 5)
                  {
                      patterns.SetStepTrigAndPosition(bank, pattern, (bank + pattern + track) % kPatternSteps, track,
                                                      1 + (pattern * 7 + track) % 127, 128 + track);
                      patterns.SetStepField(track % 6, bank, pattern, track, pattern % kPatternSteps, track % 4,
                                            0.125f * static_cast<float>(bank + 1));
                  }
      } },
};

fs::path FixtureFolder()
{
    return fs::path(KELTO_SOURCE_DIR) / "model" / "chunk" / "tests" / "fixtures";
}

juce::MemoryBlock ReadFixture(const char* name)
{
    juce::MemoryBlock bytes;
    juce::File(juce::String((FixtureFolder() / name).string())).loadFileAsData(bytes);
    return bytes;
}

// The data block of a project file inflated by JUCE's own zlib reader, which knows nothing of
// spliced runs: what an earlier build reads.
juce::MemoryBlock InflatedByPlainZlib(const juce::MemoryBlock& file)
{
    juce::MemoryInputStream in(file, false);
    EXPECT_EQ(PresetFiles::ReadMarker(in), "XML");
    std::int32_t header = 0;
    EXPECT_TRUE(PresetFiles::ReadInt32(in, header));
    in.skipNextBytes(header);
    EXPECT_EQ(PresetFiles::ReadMarker(in), "DATA");
    std::int32_t flags = 0;
    EXPECT_TRUE(PresetFiles::ReadInt32(in, flags));
    juce::GZIPDecompressorInputStream zlib(in);
    juce::MemoryBlock state = StateRoom();
    juce::MemoryOutputStream out(state, false);
    out.writeFromInputStream(zlib, -1);
    out.flush();
    EXPECT_TRUE(zlib.isExhausted());
    return state;
}

class StoredStateCompatibilityTest : public ::testing::TestWithParam<Recipe>
{
protected:
    Morvane::Testing::ScopedTempFolder m_folder { "kelto-state-compat" };
};

// Set KELTO_WRITE_STATE_FIXTURES to a folder to write the fixtures there from this build.
TEST_P(StoredStateCompatibilityTest, EarlierFilesReadAsTheRecipeAndNewFilesReadEverywhere)
{
    const Recipe& recipe = GetParam();
    Model made(m_folder.Path() / "made");
    recipe.fill(made.model->GetPatternInfoReader());
    const juce::MemoryBlock state = made.State();
    const juce::MemoryBlock file = made.File();
    if (const char* folder = std::getenv("KELTO_WRITE_STATE_FIXTURES"))
    {
        ASSERT_TRUE(juce::File(juce::String((fs::path(folder) / recipe.file).string())).replaceWithData(file.getData(), file.getSize()));
        GTEST_SKIP() << "fixture written";
    }

    // A file of the earlier build reads into the recipe's model.
    const juce::MemoryBlock earlier = ReadFixture(recipe.file);
    ASSERT_GT(earlier.getSize(), 0u) << recipe.file;
    Model fromEarlier(m_folder.Path() / "earlier");
    ASSERT_TRUE(fromEarlier.Load(earlier));
    EXPECT_TRUE(fromEarlier.State() == state) << recipe.file;
    // Its data block inflates to the state this build writes: the recipe made the same state.
    EXPECT_TRUE(InflatedByPlainZlib(earlier) == state) << recipe.file;

    // A file of this build: any zlib reader gives the state, and it reads back the same.
    EXPECT_TRUE(InflatedByPlainZlib(file) == state) << recipe.file;
    Model fromNew(m_folder.Path() / "new");
    ASSERT_TRUE(fromNew.Load(file));
    EXPECT_TRUE(fromNew.State() == state) << recipe.file;
}

INSTANTIATE_TEST_SUITE_P(Recipes, StoredStateCompatibilityTest, ::testing::ValuesIn(kRecipes),
                         [](const ::testing::TestParamInfo<Recipe>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace Morvane::Kelto
