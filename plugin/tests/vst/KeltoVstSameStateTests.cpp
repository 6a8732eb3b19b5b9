// The same state saves the same bytes through the built Kelto_vst: a new instance saved at
// once (its start project maybe still on its way to the kernel), in this process and in
// another; and a restored instance saves what it was given, at once, after idle time and
// after the same chunk was given twice.

#include "InstalledContent.h"

#include "kelto-host/PluginHost.h"
#include "platform/vst2/AEffect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace Morvane::Kelto::Testing;
using Morvane::KeltoHost::PluginHost;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE(file.loadFileAsData(block)) << file.getFullPathName();
    const auto* data = static_cast<const std::uint8_t*>(block.getData());
    return Bytes(data, data + block.getSize());
}

// A host's idle time: the editor's idle calls and blocks, for about `seconds`.
void Idle(PluginHost& host, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        host.Dispatch(Morvane::Vst2::effEditIdle);
        host.ProcessBlock(host.BlockSize());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(KeltoVstSameStateTest, OneStateSavesTheSameBytesAcrossInstancesProcessesAndRestores)
{
    InstallContent();
    // Saved at once, before anything waits for the start project.
    Bytes fresh;
    {
        PluginHost host(KELTO_VST_LIBRARY);
        fresh = host.GetChunk();
        ASSERT_FALSE(fresh.empty());
        EXPECT_EQ(host.GetChunk(), fresh) << "a second save of the same instance";
    }
    {
        PluginHost host(KELTO_VST_LIBRARY);
        host.Start(44100.0, 512);
        EXPECT_EQ(host.GetChunk(), fresh) << "another instance, playing";
    }
    const juce::File chunkFile = juce::File::createTempFile(".bin");
    const ProgramRun run = RunProgram({ KELTO_HOST_PROGRAM, "render", KELTO_VST_LIBRARY, "--seconds", "0.01", "--out",
                                        "/dev/null", "--chunk-out", chunkFile.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(ReadBytes(chunkFile), fresh) << "another process";
    chunkFile.deleteFile();

    // Restored: saved at once and after idle time.
    struct Case
    {
        const char* name;
        int restores;
        double idleSeconds;
    };
    for (const Case& c : { Case { "at once", 1, 0.0 }, Case { "after idle", 1, 3.0 } })
    {
        PluginHost host(KELTO_VST_LIBRARY);
        host.Start(44100.0, 512);
        for (int i = 0; i < c.restores; ++i)
            host.SetChunk(fresh);
        EXPECT_EQ(host.GetChunk(), fresh) << c.name;
        Idle(host, c.idleSeconds);
        EXPECT_EQ(host.GetChunk(), fresh) << c.name << ", saved again";
    }
}

// The second load takes the sample server's ids before the first load's are freed: the
// save must not show which ids the samples got.
TEST(KeltoVstSameStateTest, AChunkGivenTwiceSavesWhatItWasGiven)
{
    InstallContent();
    Bytes fresh;
    {
        PluginHost host(KELTO_VST_LIBRARY);
        fresh = host.GetChunk();
    }
    PluginHost host(KELTO_VST_LIBRARY);
    host.Start(44100.0, 512);
    host.SetChunk(fresh);
    host.SetChunk(fresh);
    EXPECT_EQ(host.GetChunk(), fresh);
}

} // namespace
