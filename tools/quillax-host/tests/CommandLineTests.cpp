// quillax-host's commands over the built Quillax: describe (as a process, with and without a
// "log.conf" beside the library), the library's exports, render (silence, bypass, rates and
// blocks, restored chunks), chunks, and usage errors.

#include "HostTestSupport.h"
#include "WavFileCheck.h"

#include "quillax-host/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace Morvane::QuillaxHost::Testing {
namespace {

struct Result
{
    int status;
    std::string out;
    std::string err;
};

// Runs a command inside the test process, with both streams captured, so errors can be checked by
// their text as well as by status.
Result RunHost(const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCommandLine(arguments, out, err);
    return {status, out.str(), err.str()};
}

// The library copied into a folder of its own, away from the build's resources.
struct IsolatedLibrary
{
    // The folder must be declared before library, whose initialiser uses its path. Members are
    // initialised in order of declaration.
    Morvane::Testing::ScopedTempFolder folder{"quillax-describe"};
    std::filesystem::path library = folder.Path() / "Quillax.so";

    IsolatedLibrary()
    {
        std::filesystem::copy_file(kQuillax, library);
        // Describe points XDG_DATA_HOME at this empty folder, so the user's own data folder does
        // not affect the result.
        std::filesystem::create_directories(folder.Path() / "data");
    }

    ProcessResult Describe() const
    {
        // Runs the real executable in a process of its own, started from the isolated folder.
        // Standard error is dropped, so the tests compare standard output alone.
        return RunProcess("cd " + Quoted(folder.Path().string()) + " && XDG_DATA_HOME=" +
                          Quoted((folder.Path() / "data").string()) + " " + Quoted(QUILLAX_HOST_EXECUTABLE) +
                          " describe " + Quoted(library.string()) + " 2>/dev/null");
    }
};

// The expected text is in three parts, this one, Stems() and kProperties, which must follow each
// other without a gap in the output.
constexpr const char* kDescription =
    "result: 0\n"
    "manufacturer: Morvane\n"
    "package: Kelto\n"
    "package version: 1\n"
    "effects: 1\n"
    "effect com.morvane.aax.Kelto\n"
    "  name: Kelto\n"
    "  category: 2048\n"
    "  procedures: 0 1\n"
    "  component 0\n"
    "    field 0: data-in port, packets of 4 bytes, type 1\n"
    "    field 1: sample rate\n"
    "    field 2: MIDI node \"Kelto\", type 0, mask 0xFFFF\n"
    "    field 3: MIDI node \"Kelto\", type 1, mask 0xFFFF\n"
    "    field 4: MIDI node \"Kelto\", type 3, mask 0xFFFF\n"
    "    field 5: audio input\n"
    "    field 6: audio output\n"
    "    field 7: audio buffer length\n"
    "    field 8: private data, 8 bytes, options 0\n";

// The 34 outputs listed in kProperties are the main pair plus two channels for each of these 16
// stems: 2 + 16 * 2.
std::string Stems()
{
    std::string stems;
    for (int i = 0; i < 16; ++i)
        stems += "    stem OutputStem_" + std::to_string(i) + ": format 65538\n";
    return stems;
}

constexpr const char* kProperties =
    "    channels: 2 in, 34 out\n"
    "    process procedure: native\n"
    "    property 11 = 1299347054\n"
    "    property 12 = 1299601995\n"
    "    property 60 = 1\n"
    "    property 151 = 0\n"
    "    property 51 = 65538\n"
    "    property 52 = 65538\n"
    "    property 13 = 1299601995\n"
    "    property 58 = 2147483647\n";

TEST(QuillaxHostCommandLine, DescribeWithoutLogConfigLogsNothing)
{
    const IsolatedLibrary isolated;
    const ProcessResult result = isolated.Describe();
    ASSERT_EQ(result.status, 0) << result.out;
    // The plug-in's own line has to come first, before anything the host prints about the
    // description.
    EXPECT_TRUE(result.out.starts_with(" Entry point on our plugin Kelto \n")) << result.out;
    EXPECT_NE(result.out.find(std::string(kDescription) + Stems() + kProperties), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("[LOG]"), std::string::npos) << result.out;
    const std::size_t described = result.out.find("result: 0");
    // The plug-in's messages must precede the host's summary. A missing message fails as well,
    // because npos is not less than any position.
    EXPECT_LT(result.out.find(" Quillax_GetPlugInDescription Kelto \n"), described);
    EXPECT_LT(result.out.find(" Quillax_DescribeAlgorithmComponent Kelto \n"), described);
}

TEST(QuillaxHostCommandLine, DescribeLoadsTheLogConfigBesideTheLibrary)
{
    const IsolatedLibrary isolated;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // process starts.
    std::ofstream(isolated.folder.Path() / "log.conf") << "description info\n";
    const ProcessResult result = isolated.Describe();
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("| description     | info   | GetEffectDescriptions\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("| description     | info   | Private data added\n"), std::string::npos) << result.out;
}

TEST(QuillaxHostCommandLine, TheLibraryExportsExactlyTheSevenEntries)
{
    // Lists the dynamic symbols the library defines itself and leaves out those it imports.
    const ProcessResult result = RunProcess("nm -D --defined-only " + Quoted(kQuillax));
    ASSERT_EQ(result.status, 0);
    std::set<std::string> names;
    std::istringstream lines(result.out);
    // A line of the listing holds an address, a type letter and a name. Comparing the names as a
    // set makes an extra export fail just like a missing one.
    for (std::string address, type, name; lines >> address >> type >> name;)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"ACFCanUnloadNow", "ACFGetClassFactory", "ACFGetSDKVersion", "ACFRegisterComponent",
                                            "ACFRegisterPlugin", "ACFShutdown", "ACFStartup"}));
}

// Gives the 16-bit value expected for a sample: 0.5 becomes 16383.5 and rounds to 16384, and
// anything below -1 becomes -32767, so -32768 does not occur.
std::int16_t Pcm(float sample)
{
    return static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

// Without a guest the instrument is silent; with the master bypass its input comes out of
// the main pair and the stems stay silent.
TEST(QuillaxHostCommandLine, RenderIsSilentOrPassesTheInputWhenBypassed)
{
    const GuestlessQuillax guestless;
    Morvane::Testing::ScopedTempFolder folder("quillax-render");
    struct Case
    {
        int rate;
        const char* block;
        bool bypass;
    };
    // The block sizes include ones that do not divide the render. At 48000 Hz, 0.05 seconds are
    // 2400 frames; 24 blocks of 97 make 2328 and leave 72. A block of 1 is the smallest possible.
    for (const Case c : {Case{44100, "512", false}, Case{48000, "97", true}, Case{96000, "1024", true},
                         Case{44100, "1", true}})
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, blocks of " + c.block + (c.bypass ? ", bypassed" : ""));
        const std::string wav = (folder.Path() / "out.wav").string();
        std::vector<std::string> arguments{"render", guestless.library, "--seconds", "0.05", "--rate", std::to_string(c.rate),
                                           "--block", c.block, "--input", "ramp", "--channels", "4",
                                           "--out", wav, "--notes", "0.01:36:100:0.02"};
        if (c.bypass)
            arguments.push_back("--bypass");
        const Result result = RunHost(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        // Rounded rather than cut off, so an inexact product cannot lose a frame: 0.05 * 44100
        // gives 2205.
        const auto frames = static_cast<std::size_t>(std::llround(0.05 * c.rate));
        EXPECT_EQ(result.out, "rendered " + std::to_string(frames) + " frames of 4 channels into " + wav + "\n");
        const auto samples = HostSupport::Testing::ReadPcm16Wav(wav, 4, static_cast<std::uint32_t>(c.rate));
        ASSERT_EQ(samples.size(), 4u);
        ASSERT_EQ(samples[0].size(), frames);
        for (std::size_t channel = 0; channel < 4; ++channel)
            for (std::size_t frame = 0; frame < frames; ++frame)
            {
                std::int16_t expected = 0;
                // Four channels are rendered, but the input is expected on the first two. Channels
                // 2 and 3 lie past the main pair and must stay 0.
                if (c.bypass && channel < 2)
                    expected = Pcm(InputSample({InputSignal::kRamp}, frame, static_cast<int>(channel), c.rate));
                // An assertion, not an expectation, so the test ends at the first wrong sample
                // instead of reporting thousands.
                ASSERT_EQ(samples[channel][frame], expected) << "channel " << channel << " frame " << frame;
            }
    }
}

TEST(QuillaxHostCommandLine, ChunksRestoreWhatTheySaved)
{
    const GuestlessQuillax guestless;
    const std::string library = guestless.library;
    Morvane::Testing::ScopedTempFolder folder("quillax-chunks");
    const std::string saved = (folder.Path() / "bypassed.qxck").string();
    // Setting the bypass gives the saved state an effect that can be heard, which the render
    // further down relies on.
    const Result first = RunHost({"chunks", library, "--set", "MasterBypassID=1", "--out", saved});
    ASSERT_EQ(first.status, 0) << first.err;
    // The second chunk is empty, so this also covers saving and restoring a chunk of 0 bytes.
    EXPECT_EQ(first.out, "chunk 'AXpv': 32 bytes\n"
                         "chunk 'MvZK': 0 bytes\n"
                         "saved 2 chunks into " + saved + "\n"
                         "restored into a new instance: the same chunks\n");

    // Restored and saved again: the same file.
    const std::string again = (folder.Path() / "again.qxck").string();
    const Result second = RunHost({"chunks", library, "--in", saved, "--out", again});
    ASSERT_EQ(second.status, 0) << second.err;
    // Comparing whole files also catches a change in the order of the chunks or in the file's
    // header.
    EXPECT_EQ(ReadBytes(again), ReadBytes(saved));

    // A render from the restored chunks is bypassed.
    const std::string wav = (folder.Path() / "out.wav").string();
    // No --bypass is given, so the input can reach the output through the restored chunks alone.
    // Rate and channel count are left to the defaults, expected below as 44100 and 2.
    const Result render = RunHost({"render", library, "--seconds", "0.01", "--input", "ramp", "--chunks", saved,
                                   "--out", wav});
    ASSERT_EQ(render.status, 0) << render.err;
    const auto samples = HostSupport::Testing::ReadPcm16Wav(wav, 2, 44100);
    // 0.01 seconds at 44100 Hz are 441 frames.
    ASSERT_EQ(samples.at(0).size(), 441u);
    EXPECT_EQ(samples[0][100], Pcm(InputSample({InputSignal::kRamp}, 100, 0, 44100)));
    // Guards the check above: if the ramp were 0 at frame 100, a silent render would pass it too.
    EXPECT_NE(samples[0][100], 0);
}

TEST(QuillaxHostCommandLine, ErrorsAndUsage)
{
    Morvane::Testing::ScopedTempFolder folder("quillax-errors");
    const std::string bad = (folder.Path() / "bad.qxck").string();
    // The file exists and can be read, so the failure has to come from its content.
    std::ofstream(bad) << "not a chunk file";
    struct Case
    {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // Status 2 stands for a command line that cannot be used, status 1 for a valid one whose work
    // fails. The long render asks for 3600 * 768000 = 2,764,800,000 frames, more than the 32-bit
    // sizes of a WAV file can describe at 16 bits and two channels. The last two cases differ in
    // how far loading gets: one file does not exist, the other loads but lacks the entry points.
    const Case cases[] = {
        {{}, 2, "no command given"},
        {{"play", kQuillax}, 2, "unknown command 'play'"},
        {{"describe"}, 2, "describe needs exactly one argument"},
        {{"render", kQuillax, "--out", "x.wav"}, 2, "render needs --seconds"},
        {{"render", kQuillax, "--seconds", "1", "--out", "x.wav", "--channels", "35"}, 1, "has 34 outputs, not 35"},
        {{"render", kQuillax, "--seconds", "3600", "--rate", "768000", "--out", "x.wav"}, 1,
         "the render is too long for a WAV file"},
        {{"render", kQuillax, "--seconds", "1", "--out", "x.wav", "--input", "noise"}, 2, "--input is silence, ramp or sine:HZ"},
        {{"chunks", kQuillax, "--set", "3"}, 2, "--set is ID=VALUE"},
        {{"chunks", kQuillax, "--set", "99999=0.5"}, 1, "the plug-in refused 99999=0.5"},
        {{"chunks", kQuillax, "--in", bad}, 1, "chunk file: not a chunk file"},
        {{"describe", "/no/such/Quillax.so"}, 1, "cannot load '/no/such/Quillax.so'"},
        {{"describe", "/lib/x86_64-linux-gnu/libm.so.6"}, 1, "does not export ACFStartup"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        const Result result = RunHost(c.arguments);
        EXPECT_EQ(result.status, c.status);
        // Matches part of the text, so the wording around the message may change without breaking
        // the test.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // Asking for help counts as success, unlike giving no command at all.
    EXPECT_EQ(RunHost({"--help"}).status, 0);
}

} // namespace
} // namespace Morvane::QuillaxHost::Testing
