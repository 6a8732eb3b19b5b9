// The built Quillax with the built Kelto_vst as its guest, found through the link the build
// puts beside its resources: accepted, its parameters mirrored, a render equal to
// kelto-host's render of the same library, and chunks that restore in a new process and
// are made the same by another.

#include "HostTestSupport.h"
#include "WavFileCheck.h"

#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"
#include "quillax-host/CommandLine.h"
#include "quillax-host/Instance.h"
#include "quillax-host/PluginModule.h"

#include "host-support/MidiInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace Morvane::QuillaxHost::Testing {
namespace {

namespace fs = std::filesystem;

// Notes 60-75 on channel 1, one every 50 ms.
std::string Notes()
{
    std::string notes;
    // The entry for note 61 is "0.050000:61:100:0.1", and a comma goes before every entry but the
    // first. Note 75 starts at 0.75 s, so the whole list starts inside the one second that the
    // render test asks for.
    for (int note = 60; note <= 75; ++note)
        notes += (notes.empty() ? "" : ",") + std::to_string(0.05 * (note - 60)) + ":" + std::to_string(note) + ":100:0.1";
    return notes;
}

TEST(GuestEndToEnd, TheBuiltQuillaxAcceptsTheBuiltGuestAndMirrorsItsParameters)
{
    int guestParameters = 0;
    {
        // The guest is opened directly in a scope of its own, so it is destroyed before Quillax is
        // loaded; only its parameter count is kept.
        KeltoHost::PluginHost guest(KELTO_VST_LIBRARY);
        guestParameters = guest.Info().numParams;
    }
    // Without parameters the id check at the end would look for "-1".
    ASSERT_GT(guestParameters, 0);

    PluginModule module(kQuillax);
    const Description description = module.Describe();
    // The instance is declared after the module whose class factory made it, so it is destroyed
    // first. An empty effect list makes at(0) throw, which fails the test.
    auto instance = Instance::Open(description.effects.at(0), module.ClassFactory(kAAX_ProcPtrID_Create_EffectParameters));
    const std::vector<ParameterInfo> parameters = instance->Parameters();
    // Quillax puts one parameter of its own ahead of the guest's, whose ids are their indices as
    // decimal text: a guest with 10 parameters gives 11 here, the last with id "9".
    ASSERT_EQ(parameters.size(), static_cast<std::size_t>(guestParameters) + 1);
    EXPECT_EQ(parameters.front().id, "MasterBypassID");
    EXPECT_EQ(parameters.back().id, std::to_string(guestParameters - 1));
}

TEST(GuestEndToEnd, TheAdaptersLinesNameTheGuest)
{
    // A copy of Quillax with a link to the guest and a log configuration of its own.
    Morvane::Testing::ScopedTempFolder folder("quillax-end-to-end");
    const fs::path library = folder.Path() / "Quillax.so";
    fs::copy_file(kQuillax, library);
    fs::create_directories(folder.Path() / "x64");
    // The link keeps the guest's own file name and sits in x64 beside the copied library.
    fs::create_symlink(KELTO_VST_LIBRARY, folder.Path() / "x64" / fs::path(KELTO_VST_LIBRARY).filename());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the host process starts.
    std::ofstream(folder.Path() / "log.conf") << "fakehost notice\n";
    // The host runs in the folder that holds log.conf, with XDG_CONFIG_HOME pointing into the same
    // folder to keep the user's own configuration out. Only standard output is searched below.
    const ProcessResult result =
        RunProcess("cd " + Quoted(folder.Path().string()) + " && XDG_CONFIG_HOME=" + Quoted((folder.Path() / "config").string()) +
                   " " + Quoted(QUILLAX_HOST_EXECUTABLE) + " chunks " + Quoted(library.string()) + " 2>/dev/null");
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("| fakehost        | notice | ## Vendor   : Morvane\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("| fakehost        | notice | ## Version  : V200\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("| fakehost        | notice | ## Unique ID: 1299601995\n"), std::string::npos) << result.out;
    // The lines found above show that the log was really written, so the absence of these texts
    // means something.
    EXPECT_EQ(result.out.find("WARNING !!!"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("VST file not found"), std::string::npos) << result.out;
}

TEST(GuestEndToEnd, ARenderThroughQuillaxEqualsKeltoHostsRenderOfTheGuest)
{
    Morvane::Testing::ScopedTempFolder folder("quillax-render-guest");
    const std::string direct = (folder.Path() / "direct.wav").string();
    const std::string adapted = (folder.Path() / "adapted.wav").string();

    KeltoHost::RenderSettings settings;
    settings.library = KELTO_VST_LIBRARY;
    // Length, rate, block size and notes must stay the same as in the command line below, or the
    // two files can't be compared sample for sample.
    settings.seconds = 1.0;
    settings.sampleRate = 44100.0;
    settings.blockSize = 512;
    settings.outputPath = direct;
    settings.midi = HostSupport::ParseNoteList(Notes());
    KeltoHost::Render(settings);

    std::ostringstream out;
    std::ostringstream err;
    // This runs inside the test process, so the error text is caught in a stream and shown on
    // failure. The 34 channels are the guest's 32 and two more.
    ASSERT_EQ(RunCommandLine({"render", kQuillax, "--seconds", "1", "--rate", "44100", "--block", "512", "--notes", Notes(),
                              "--transport", "stopped", "--channels", "34", "--out", adapted},
                             out, err),
              0)
        << err.str();

    const auto guest = HostSupport::Testing::ReadPcm16Wav(direct, 2, 44100);
    const auto quillax = HostSupport::Testing::ReadPcm16Wav(adapted, 34, 44100);
    ASSERT_EQ(guest.size(), 2u);
    ASSERT_EQ(quillax.size(), 34u);
    ASSERT_EQ(quillax[0].size(), 44100u);
    // The 16-bit samples must be equal with no tolerance; since whole vectors are compared, the
    // guest's file must also hold 44100 frames.
    EXPECT_EQ(quillax[0], guest[0]);
    EXPECT_EQ(quillax[1], guest[1]);
    // Outputs 32 and 33 have no guest output behind them, so they must be silent for the full
    // length.
    for (std::size_t channel = 32; channel < 34; ++channel)
        EXPECT_EQ(quillax[channel], std::vector<std::int16_t>(44100, 0)) << "the guest has 32 outputs";
}

TEST(GuestEndToEnd, SavedChunksRestoreInANewProcess)
{
    Morvane::Testing::ScopedTempFolder folder("quillax-chunks-guest");
    const std::string saved = (folder.Path() / "saved.qxck").string();
    const std::string again = (folder.Path() / "again.qxck").string();
    const std::string host = Quoted(QUILLAX_HOST_EXECUTABLE);
    const ProcessResult first =
        RunProcess(host + " chunks " + Quoted(kQuillax) + " --set 3=0.75 --out " + Quoted(saved) + " 2>/dev/null");
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("chunk 'MvZK': "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("restored into a new instance: the same chunks"), std::string::npos) << first.out;
    // This process is given no --set, so the changed parameter can reach it only through the saved
    // file.
    const ProcessResult second =
        RunProcess(host + " chunks " + Quoted(kQuillax) + " --in " + Quoted(saved) + " --out " + Quoted(again) + " 2>/dev/null");
    ASSERT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(ReadBytes(again), ReadBytes(saved));
    // A new process making the same state saves the same bytes.
    const std::string other = (folder.Path() / "other.qxck").string();
    const ProcessResult third =
        RunProcess(host + " chunks " + Quoted(kQuillax) + " --set 3=0.75 --out " + Quoted(other) + " 2>/dev/null");
    ASSERT_EQ(third.status, 0) << third.out;
    // Anything in a chunk that varied from one process to the next, such as an address or an
    // uninitialised byte, would show up here.
    EXPECT_EQ(ReadBytes(other), ReadBytes(saved));
}

} // namespace
} // namespace Morvane::QuillaxHost::Testing
