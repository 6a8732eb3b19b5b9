// kelto-host's commands: info, render (notes, MIDI files, chunks) and its error reports.

#include "kelto-host/Render.h"
#include "TestSupport.h"
#include "WavFileCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace Morvane::KeltoHost {
namespace CommandLineTests {

using Testing::ReadBytes;
using Testing::ScratchFolder;
using Testing::WriteBytes;

// The path comes from a macro the build defines. Most tests load this one plug-in, so the values
// they expect (four outputs, gain, a 20-byte state) are tied to how it behaves.
constexpr const char* kFixture = KELTO_FIXTURE_PLUGIN;

// Holds what one command gave back. The tests here expect status 0 for success, 1 when a
// well-formed command fails while running, and 2 when the arguments themselves are refused.
struct Result
{
    int status;
    std::string out;
    std::string err;
};

// Runs the command inside the test process instead of starting the program. That is what lets a
// test look at the process environment afterwards, and string streams keep normal output and
// errors apart so each can be checked alone.
Result RunHost(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCommandLine(arguments, out, err);
    return {status, out.str(), err.str()};
}

// The samples of a 16-bit stereo WAV file written by kelto-host, after checking its header.
std::vector<std::vector<std::int16_t>> ReadStereoWav(const std::string& path, std::uint32_t rate)
{
    // The channel count is fixed at 2, so this fits only renders of two channels. The outer vector
    // is indexed by channel, the inner one by frame.
    return HostSupport::Testing::ReadPcm16Wav(path, 2, rate);
}

// The level each frame should have: `level` in [from, to), silence elsewhere.
std::vector<std::int16_t> Gate(std::size_t frames, std::size_t from, std::size_t to, std::int16_t level)
{
    // Starts from silence, so only the gated range has to be written. The extra test against
    // frames cuts off a gate that would run past the end, and a range with from at or after to
    // leaves silence.
    std::vector<std::int16_t> samples(frames, 0);
    for (std::size_t i = from; i < to && i < frames; ++i)
        samples[i] = level;
    return samples;
}

TEST(CommandLine, InfoPrintsTheIdentity)
{
    const Result result = RunHost({"info", kFixture});
    EXPECT_EQ(result.status, 0) << result.err;
    // The id is four characters packed from the highest byte down: 0x4b, 0x74, 0x46, 0x78 are K,
    // t, F, x. The flags add up as 0x1 editor, 0x10 replacing, 0x20 chunks and 0x100 synth, giving
    // 0x131.
    EXPECT_EQ(result.out,
              "name: Fixture Synth\n"
              "vendor: Morvane Test\n"
              "product: Kelto Fixture\n"
              "unique id: KtFx (0x4b744678)\n"
              "version: 123\n"
              "inputs: 2\n"
              "outputs: 4\n"
              "parameters: 3\n"
              "programs: 2\n"
              "flags: 0x00000131 editor replacing chunks synth\n");
}

TEST(CommandLine, RendersANoteListIntoAWavFile)
{
    ScratchFolder folder;
    const std::string wav = folder.File("notes.wav");
    // At 8000 Hz, 0.05 s is 400 frames. The note starts at 0.01 s, frame 80, and lasts 0.02 s, 160
    // frames, so it ends at frame 240. With blocks of 64 both edges fall inside a block (80 is
    // offset 16 of the second, 240 offset 48 of the fourth), so event offsets are tested as well.
    const Result result = RunHost({"render", kFixture, "--seconds", "0.05", "--rate", "8000", "--block", "64", "--out",
                               wav, "--notes", "0.01:60:127:0.02"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The fixture has four outputs, yet two channels are expected when --channels is not given.
    EXPECT_EQ(result.out, "rendered 400 frames of 2 channels into " + wav + "\n");

    const auto channels = ReadStereoWav(wav, 8000);
    ASSERT_EQ(channels.size(), 2u);
    // Velocity 127 at the fixture's starting gain gives full scale, 32767 in 16 bits.
    const auto expected = Gate(400, 80, 240, 32767);
    EXPECT_EQ(channels[0], expected);
    EXPECT_EQ(channels[1], expected);
}

TEST(CommandLine, RenderReportsItsLevelsAndWaitsForAPlugInToSettleOnlyWhenAsked)
{
    ScratchFolder folder;
    const std::string wav = folder.File("levels.wav");
    // The gate: 160 of 400 frames at full scale on both channels.
    const Result levels = RunHost({"render", kFixture, "--seconds", "0.05", "--rate", "8000", "--block", "64", "--out",
                                   wav, "--notes", "0.01:60:127:0.02", "--levels"});
    ASSERT_EQ(levels.status, 0) << levels.err;
    // The mean runs over all frames and channels, silence included: sqrt(320 / 800) = sqrt(0.4) =
    // 0.6324..., of which only the leading digits are compared.
    EXPECT_NE(levels.out.find("\nlevel: rms 0.632"), std::string::npos) << levels.out;
    EXPECT_NE(levels.out.find(", peak 1\n"), std::string::npos) << levels.out;

    // The fixture never reports its state loaded: the render gives up after the wait, and the
    // file of the render before stays as it was.
    const auto before = ReadStereoWav(wav, 8000);
    // With no report counted, the quiet period cannot end the settling early, so it runs until the
    // 0.2 s deadline and Render throws. The WavWriter already exists by then, on the same path, so
    // this also demands that an abandoned writer leaves the earlier file untouched.
    const Result settle = RunHost({"render", kFixture, "--seconds", "0.05", "--out", wav, "--settle", "0.2"});
    EXPECT_EQ(settle.status, 1);
    EXPECT_NE(settle.err.find("did not report its state loaded"), std::string::npos) << settle.err;
    EXPECT_EQ(ReadStereoWav(wav, 8000), before);
}

// The fixed seed reaches the plug-in through the environment while its instance is made; the
// process's own setting is back afterwards.
TEST(CommandLine, FixedSeedsLeaveTheHostsEnvironmentAsItWas)
{
    ScratchFolder folder;
    // Covers both branches of the restore: a variable that was unset must be unset again, and one
    // that was set must get its old value back rather than keep 77.
    for (const char* before : {static_cast<const char*>(nullptr), "5"})
    {
        if (before != nullptr)
            setenv("KELTO_FIXED_SEEDS", before, 1);
        else
            unsetenv("KELTO_FIXED_SEEDS");
        const Result result =
            RunHost({"render", kFixture, "--seconds", "0.01", "--out", folder.File("seeded.wav"), "--fixed-seeds", "77"});
        ASSERT_EQ(result.status, 0) << result.err;
        const char* after = std::getenv("KELTO_FIXED_SEEDS");
        // The null pointer is turned into a marker text first, since a std::string must not be
        // built from null. Comparing strings also compares the contents and not the addresses.
        EXPECT_EQ(after == nullptr ? std::string("(none)") : std::string(after), before == nullptr ? "(none)" : before);
    }
    // The environment is shared by the whole process, so the "5" of the last round must not reach
    // the tests that run after this one.
    unsetenv("KELTO_FIXED_SEEDS");
}

TEST(CommandLine, RenderTakesTransportTempoAndChannelCount)
{
    ScratchFolder folder;
    const std::string wav = folder.File("four.wav");
    // Four is as many channels as the fixture has outputs; Render takes the smaller of the two
    // numbers. Playback is asked for from 0.01 s up to but not including 0.03 s, judged at the
    // start of each block.
    const Result four = RunHost({"render", kFixture, "--seconds", "0.05", "--rate", "8000", "--out", wav, "--channels",
                                 "4", "--tempo", "135", "--start", "0.01", "--stop", "0.03"});
    ASSERT_EQ(four.status, 0) << four.err;
    EXPECT_EQ(four.out, "rendered 400 frames of 4 channels into " + wav + "\n");
    for (const char* bad : {"--tempo=5", "--channels=0", "--start=-1"})
    {
        // Each option and its value are kept as one text, which also names the case on failure,
        // and are split at the equals sign: "--tempo=5" becomes "--tempo" and "5".
        const std::string text(bad);
        const auto equals = text.find('=');
        const Result result = RunHost({"render", kFixture, "--seconds", "0.05", "--out", wav, text.substr(0, equals),
                                       text.substr(equals + 1)});
        EXPECT_EQ(result.status, 2) << bad;
    }
}

TEST(CommandLine, AMidiFilePlaysLikeTheSameNoteList)
{
    ScratchFolder folder;
    // 480 ticks per quarter at the default 120 bpm: tick 240 is 0.25 s, tick 480 is 0.5 s.
    const std::vector<std::uint8_t> midi{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                         'M', 'T', 'r', 'k', 0, 0, 0, 14,
                                         0x81, 0x70, 0x90, 64, 100,  // delta 240: note on
                                         0x81, 0x70, 0x80, 64, 0,    // delta 240: note off
                                         0x00, 0xFF, 0x2F, 0x00};
    // Guards the hand-written lengths: 14 bytes of header chunk plus 8 of track header make 22,
    // and the events take 5 + 5 + 4 = 14, which must match the length stated in the track header.
    // A delta of 0x81 0x70 is 1 * 128 + 112 = 240 ticks.
    ASSERT_EQ(midi.size(), 22u + 14u);
    WriteBytes(folder.File("song.mid"), midi);

    // Both renders share these options, so the source of the notes is the only difference between
    // them.
    const std::vector<std::string> common{"--seconds", "0.75", "--rate", "8000", "--block", "100"};
    std::vector<std::string> fromFile{"render", kFixture, "--out", folder.File("file.wav"), "--midi",
                                      folder.File("song.mid")};
    std::vector<std::string> fromList{"render", kFixture, "--out", folder.File("list.wav"), "--notes",
                                      "0.25:64:100:0.25"};
    fromFile.insert(fromFile.end(), common.begin(), common.end());
    fromList.insert(fromList.end(), common.begin(), common.end());
    ASSERT_EQ(RunHost(fromFile).status, 0);
    ASSERT_EQ(RunHost(fromList).status, 0);

    const auto channels = ReadStereoWav(folder.File("file.wav"), 8000);
    ASSERT_EQ(channels.size(), 2u);
    // 0.75 s is 6000 frames, and the note covers 0.25 s to 0.5 s, frames 2000 to 4000. The level
    // is 32767 * 100 / 127 = 25800.8, rounded to 25801.
    EXPECT_EQ(channels[0], Gate(6000, 2000, 4000, 25801));  // 100/127 of full scale
    // Comparing whole files covers the header and both channels at once.
    EXPECT_EQ(ReadBytes(folder.File("file.wav")), ReadBytes(folder.File("list.wav")));
}

TEST(CommandLine, ChunksAreRestoredBeforeAndSavedAfterTheRender)
{
    ScratchFolder folder;
    // The fixture's state: "KFXS", gain 0.5, two more values, program 1 (little-endian).
    std::vector<std::uint8_t> chunk{'K', 'F', 'X', 'S'};
    // Each float is written lowest byte first by shifting its bit pattern, so the result does not
    // depend on the byte order of the machine: 0.5 is 0x3F000000 and is stored as 00 00 00 3F.
    for (float value : {0.5f, 0.25f, 0.75f})
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 4; ++i)
            chunk.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    chunk.insert(chunk.end(), {1, 0, 0, 0});
    WriteBytes(folder.File("in.chunk"), chunk);

    // The note lasts 1 s but the render only 0.01 s, 80 frames, so the gate stays open to the last
    // frame.
    const Result result = RunHost({"render", kFixture, "--seconds", "0.01", "--rate", "8000", "--out",
                               folder.File("out.wav"), "--notes", "0:60:127:1", "--chunk-in", folder.File("in.chunk"),
                               "--chunk-out", folder.File("out.chunk")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("saved a chunk of 20 bytes into " + folder.File("out.chunk")), std::string::npos);
    // Half of 32767 is 16383.5, which rounds to 16384. This level shows that the chunk was in
    // force from the first frame.
    EXPECT_EQ(ReadStereoWav(folder.File("out.wav"), 8000)[0], Gate(80, 0, 80, 16384));  // half the gain
    // The state is fetched after the last block, so equal bytes mean that restoring and rendering
    // left it unchanged.
    EXPECT_EQ(ReadBytes(folder.File("out.chunk")), chunk);
}

TEST(CommandLine, BadInputIsReportedWithAClearMessageAndAFailureStatus)
{
    ScratchFolder folder;
    const std::string out = folder.File("out.wav");
    // A file that exists but has the wrong content. It serves both as a plug-in library and as a
    // MIDI file, to tell bad content apart from a missing file.
    WriteBytes(folder.File("text.so"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'E', 'L', 'F'});
    const std::vector<std::string> render{"render", kFixture, "--seconds", "0.01", "--out", out};
    // Works on a copy of the valid command, so options added for one case do not pile up in the
    // next. As the base already has --seconds, adding it again makes the duplicate case.
    const auto with = [&render](std::vector<std::string> more) {
        std::vector<std::string> arguments = render;
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };

    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        // A fragment to be found in the error output, not the whole text, so the cases can leave
        // out parts that vary, such as folder paths.
        std::string message;
    };
    // In the too-long case, 3600 s * 768000 Hz is 2,764,800,000 frames; at 2 channels of 2 bytes
    // that is about 11 GB. Render compares this before it creates the WavWriter, so the case ends
    // quickly and writes nothing.
    const Case cases[] = {
        // The plug-in library
        {{"info", "/no/such/plugin.so"}, 1, "error: cannot load plug-in library '/no/such/plugin.so'"},
        {{"info", folder.File("text.so")}, 1, "error: cannot load plug-in library"},
        {{"info", KELTO_NO_ENTRY_PLUGIN}, 1, "is not a VST2 plug-in: it has no VSTPluginMain entry"},
        {{"info", KELTO_NULL_EFFECT_PLUGIN}, 1, "returned no effect"},
        {{"info", KELTO_WRONG_MAGIC_PLUGIN}, 1, "returned an effect with the wrong magic number 0x4e6f7065"},
        {{"render", "/no/such/plugin.so", "--seconds", "1", "--out", out}, 1, "cannot load plug-in library"},
        // Files
        {with({"--midi", folder.File("missing.mid")}), 1, "cannot open MIDI file"},
        {with({"--midi", folder.File("text.so")}), 1, "not a Standard MIDI File"},
        {with({"--chunk-in", folder.File("missing.chunk")}), 1, "cannot open chunk file"},
        {{"render", kFixture, "--seconds", "0.01", "--out", folder.File("no/such/folder.wav")}, 1,
         "cannot write WAV file"},
        {with({"--notes", "0:60:100"}), 1, "note list: '0:60:100' is not time:note:velocity:length"},
        // An hour at 768 kHz passes the 4 GB a WAV header's sizes can say: refused before any file.
        {{"render", kFixture, "--seconds", "3600", "--rate", "768000", "--out", out}, 1,
         "the render is too long for a WAV file"},
        // Usage
        {{}, 2, "no command given"},
        {{"play", kFixture}, 2, "unknown command 'play'"},
        {{"info"}, 2, "info needs exactly one argument"},
        {{"render"}, 2, "render needs the plug-in library"},
        {{"render", kFixture, "--out", out}, 2, "render needs --seconds"},
        {{"render", kFixture, "--seconds", "1"}, 2, "render needs --out"},
        {with({"--seconds", "2"}), 2, "--seconds is given twice"},
        {{"render", kFixture, "--seconds", "abc", "--out", out}, 2, "--seconds needs a number from 0 to 3600"},
        {{"render", kFixture, "--seconds", "-1", "--out", out}, 2, "--seconds needs a number"},
        {with({"--rate", "100"}), 2, "--rate needs a number from 8000 to 768000"},
        {with({"--block", "0"}), 2, "--block needs a number from 1 to 65536"},
        {with({"--notes", "0:60:100:1", "--midi", "x.mid"}), 2, "--midi and --notes cannot be combined"},
        {with({"--tempo", "5"}), 2, "--tempo needs a number from 10 to 300"},
        {with({"--fixed-seeds", "0"}), 2, "--fixed-seeds needs a number from 1 to"},
        {with({"--swing", "1"}), 2, "unknown option '--swing'"},
        {with({"--chunk-out"}), 2, "--chunk-out needs a value"},
    };
    for (const Case& c : cases)
    {
        std::string joined;
        for (const auto& argument : c.arguments)
            joined += argument + ' ';
        // Adds the full command line to any failure below; without it the cases of the table could
        // not be told apart.
        SCOPED_TRACE(joined);
        const Result result = RunHost(c.arguments);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the prefix.
        EXPECT_EQ(result.err.rfind("kelto-host: ", 0), 0u) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("no/such/folder.wav")));
    // The cases share this output path, so one look after the loop covers them together.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Starts the built executable, which checks what the in-process tests cannot: that the status
// returned by a command becomes the exit code of the program.
TEST(CommandLine, TheProgramExitsWithTheStatusOfItsCommand)
{
    const auto run = [](const std::string& arguments) {
        // popen captures only standard output, so the shell folds the errors into it. The quotes
        // keep a path with spaces in one piece.
        const std::string command = std::string("'") + KELTO_HOST_EXECUTABLE + "' " + arguments + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::string output;
        char buffer[512];
        // Reads to the end of the output before closing, so the child is not cut off while it
        // still writes. A pipe that could not be opened skips the loop.
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        // pclose waits for the child and returns a wait status, not the exit code itself. The code
        // is taken out only after a normal exit; a child ended by a signal yields -1, which
        // matches none of the expected values.
        const int status = pipe != nullptr ? pclose(pipe) : -1;
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, output);
    };

    const auto [missing, missingOutput] = run("info /no/such/plugin.so");
    EXPECT_EQ(missing, 1);
    EXPECT_NE(missingOutput.find("kelto-host: error: cannot load plug-in library '/no/such/plugin.so'"),
              std::string::npos)
        << missingOutput;

    const auto [ok, okOutput] = run(std::string("info '") + kFixture + "'");
    EXPECT_EQ(ok, 0) << okOutput;
    EXPECT_NE(okOutput.find("unique id: KtFx"), std::string::npos) << okOutput;

    const auto [usage, usageOutput] = run("");
    EXPECT_EQ(usage, 2);
    EXPECT_NE(usageOutput.find("usage:"), std::string::npos) << usageOutput;
}

} // namespace CommandLineTests
} // namespace Morvane::KeltoHost
