// The first run of a new user, through the built library's VST2 entry: an empty HOME (no
// library, no content, no settings, no note mapping), nothing that turns the plug-in's
// dialogs off, on a display no window manager ever ran on or on none. The command-line host
// loads the plug-in, plays a note, saves its state and closes it, in a process of its own
// with a time bound: the library folder the plug-in asks for at set-up must not hold the
// host for an answer nobody can give, and no X error may reach it.

#include "testing/Processes.h"
#include "testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace {

using Morvane::Testing::BoundedRun;

// A whole first run takes a few seconds under the sanitizers; a host held by a question
// waits forever.
constexpr std::chrono::seconds kBound { 120 };

struct FirstRun
{
    BoundedRun run;
    std::uintmax_t chunkBytes = 0;
};

// Runs the host with an empty HOME of its own; `display` is the DISPLAY it gets (none when
// empty).
FirstRun RunFirstRun(const std::string& display)
{
    Morvane::Testing::ScopedTempFolder folder("kelto-first-run");
    const std::filesystem::path home = folder.MakeFolder("home");
    const std::filesystem::path chunk = folder.Path() / "state.chunk";
    std::map<std::string, std::optional<std::string>> changes = {
        { "HOME", home.string() },
        // A new user's variables: the data and settings folders are the ones under HOME.
        { "XDG_DATA_HOME", std::nullopt },
        { "XDG_CONFIG_HOME", std::nullopt },
        { "XDG_CACHE_HOME", std::nullopt },
        { "XDG_STATE_HOME", std::nullopt },
        { "XDG_DOCUMENTS_DIR", std::nullopt },
        { "XDG_DESKTOP_DIR", std::nullopt },
        // The plug-in decides for itself whether anyone can answer.
        { "KELTO_NO_DIALOGS", std::nullopt },
        { "WAYLAND_DISPLAY", std::nullopt },
        { "DISPLAY", display.empty() ? std::nullopt : std::optional<std::string>(display) },
    };
    FirstRun result;
    result.run = Morvane::Testing::RunBounded({ KELTO_HOST_PROGRAM, "render", KELTO_VST_LIBRARY, "--seconds", "0.5",
                                                "--rate", "44100", "--block", "512", "--notes", "0.05:60:100:0.2",
                                                "--chunk-out", chunk.string(), "--out",
                                                (folder.Path() / "render.wav").string() },
                                              Morvane::Testing::ChangedEnvironment(changes), kBound);
    std::error_code missing;
    result.chunkBytes = std::filesystem::file_size(chunk, missing);
    if (missing)
        result.chunkBytes = 0;
    return result;
}

void ExpectCompleted(const FirstRun& first)
{
    ASSERT_TRUE(first.run.started);
    EXPECT_FALSE(first.run.overran) << "the host was still held after " << kBound.count() << " s:\n"
                                    << first.run.output;
    EXPECT_EQ(first.run.signal, 0) << first.run.output;
    EXPECT_EQ(first.run.exitCode, 0) << first.run.output;
    EXPECT_GT(first.chunkBytes, 0u) << first.run.output;
    // The library folder was asked for (there is none) and answered without a window.
    EXPECT_NE(first.run.output.find("library folder not found"), std::string::npos) << first.run.output;
    EXPECT_EQ(first.run.output.find("X error"), std::string::npos) << first.run.output;
}

TEST(KeltoVstFirstRunTest, OnADisplayWithoutAWindowManagerTheHostIsNeverHeld)
{
    const Morvane::Testing::PrivateXServer server;
    if (!server.Started())
        GTEST_SKIP() << "Xvfb is not installed";
    ExpectCompleted(RunFirstRun(server.Display()));
}

TEST(KeltoVstFirstRunTest, WithoutADisplayTheHostIsNeverHeld)
{
    ExpectCompleted(RunFirstRun(""));
}

} // namespace
