// A whole project, written by the model, through the built Kelto_vst: restored and saved
// again byte for byte, and damaged chunks refused without a trace.

#include "ProjectChunkSupport.h"

#include "kelto-host/PluginHost.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;
using Morvane::KeltoHost::PluginHost;
// Host-visible, restored as stored, and touched by no fix-up.
constexpr int kWatchedParameter = 46;

// How long a restore may take to land on a loaded machine; far beyond what it needs.
constexpr auto kRestoreBound = std::chrono::seconds(120);

// A restore from the host's thread lands on the message thread; the watched value tells
// when it has.
Bytes SaveOnceRestored(PluginHost& host, float watched)
{
    const auto deadline = std::chrono::steady_clock::now() + kRestoreBound;
    while (host.GetParameter(kWatchedParameter) != watched && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(host.GetParameter(kWatchedParameter), watched);
    return host.GetChunk();
}

// A save gives the restore still waiting for the message thread, or (while the restored
// project is still on its way to the kernel) the chunk last restored: saved again until it
// is `expected`, bounded. Each save builds the whole state: no pause is needed between them.
Bytes SaveOnceSettled(PluginHost& host, const Bytes& expected)
{
    const auto deadline = std::chrono::steady_clock::now() + kRestoreBound;
    Bytes now = host.GetChunk();
    while (now != expected && std::chrono::steady_clock::now() < deadline)
        now = host.GetChunk();
    return now;
}

TEST(KeltoVstProjectChunkTest, ProjectWrittenByTheModelRoundTripsAndDamagedCopiesChangeNothing)
{
    PluginHost host(KELTO_VST_LIBRARY);
    const State fresh = Split(Inflate(host.GetChunk()));
    ASSERT_FALSE(fresh.id.isEmpty());

    // The project keeps the plug-in's preset header (its identity among it).
    ProjectModel project;
    ASSERT_TRUE(project.LoadImage(fresh.image.data(), fresh.image.size()));
    ASSERT_NO_FATAL_FAILURE(project.Fill());
    const Bytes chunk = Deflate(Join(fresh.id, project.Image()), 9);
    const float watched = project.Value(kWatchedParameter);
    ASSERT_NE(host.GetParameter(kWatchedParameter), watched);

    host.SetChunk(chunk);
    // On a busy machine a save may come while the restore is still being applied; it then
    // gives the state before the restore, so the restored state is waited for, bounded.
    Bytes saved = SaveOnceRestored(host, watched);
    if (saved != chunk)
        saved = SaveOnceSettled(host, chunk);
    EXPECT_EQ(saved, chunk) << "saved " << saved.size() << " bytes, restored " << chunk.size();

    // The save, read into a model of its own, is the project: the stored state and every value.
    ProjectModel reread;
    const State back = Split(Inflate(saved));
    ASSERT_TRUE(reread.LoadImage(back.image.data(), back.image.size()));
    EXPECT_TRUE(project.Matches(reread));
    int differing = 0;
    for (int id = 0; id < kHostParameterCount; ++id)
        if (reread.Value(id) != project.Value(id) && ++differing < 10)
            ADD_FAILURE() << "value " << id << ": " << reread.Value(id) << ", project " << project.Value(id);
    EXPECT_EQ(differing, 0);

    // Damaged copies are refused whole: the next save is the one before. (A chunk inflating past
    // the cap takes the same path; the processor's chunk test has it, at a fraction of the cost.)
    const Bytes plain = Inflate(chunk);
    Bytes flipped = plain;
    flipped[flipped.size() / 2] ^= 0x5A;
    const struct
    {
        const char* what;
        Bytes bytes;
    } damaged[] = {
        { "a flipped byte", Deflate(flipped, 9) },
        { "cut short", Bytes(chunk.begin(), chunk.begin() + static_cast<long>(chunk.size() / 2)) },
        { "the state cut short", Deflate(Bytes(plain.begin(), plain.end() - 1000), 9) },
        { "empty", Bytes() },
    };
    for (const auto& [what, bytes] : damaged)
    {
        host.SetChunk(bytes);
        EXPECT_EQ(SaveOnceSettled(host, saved), saved) << what;
        EXPECT_EQ(host.GetParameter(kWatchedParameter), watched) << what;
    }
}

} // namespace
