// The built Kelto_vst as a VST2 host sees it, loaded through the command-line host's
// library form.

#include "kelto-host/PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <chrono>

namespace {

using Morvane::KeltoHost::MidiEvent;
using Morvane::KeltoHost::PluginHost;
namespace Vst2 = Morvane::Vst2;

// The plug-in's data, settings and temporary folders, per test process.
class KeltoVstEnvironment : public ::testing::Environment
{
public:
    // Googletest runs this before the first test, so the variables are set before the library is
    // loaded for the first time. A fatal failure here keeps the tests from running at all.
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, which is why the pattern is a mutable string and
        // is read back afterwards as the folder's path.
        std::string pattern = (std::filesystem::temp_directory_path() / "kelto-vst-tests-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        for (const char* name : { "data", "config", "cache", "tmp" })
            std::filesystem::create_directories(m_root / name);
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (m_root / "cache").c_str(), 1);
        ::setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
        // The library folder is set, as the installer sets it: the plug-in never asks for it.
        std::filesystem::create_directories(m_root / "library");
        // An ofstream does not create missing folders, so the folder has to exist before the
        // settings file is opened.
        std::filesystem::create_directories(m_root / "config" / "Morvane");
        std::ofstream(m_root / "config" / "Morvane" / "registry.conf")
            << "HKEY_CURRENT_USER\\SOFTWARE\\Morvane\\Kelto\\LIB_PATH=" << (m_root / "library").string() << "\n";
    }

    void TearDown() override
    {
        // With an error_code, remove_all reports a failure without throwing, so a file that cannot
        // be deleted does not fail the run.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
};

// Registered during static initialisation. Googletest takes ownership of the environment and
// deletes it, so nothing here does.
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new KeltoVstEnvironment());

std::unique_ptr<PluginHost> Load()
{
    return std::make_unique<PluginHost>(KELTO_VST_LIBRARY);
}

// The pin starts zeroed, so an unanswered request gives an empty label and the caller's comparison
// fails as well. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::string PinLabel(PluginHost& host, bool input, int index, int* flags = nullptr)
{
    Vst2::VstPinProperties pin {};
    const auto answered = host.Dispatch(input ? Vst2::effGetInputProperties : Vst2::effGetOutputProperties, index, 0, &pin);
    EXPECT_EQ(answered, 1) << (input ? "input " : "output ") << index;
    if (flags != nullptr)
        *flags = pin.flags;
    return pin.label;
}

TEST(KeltoVstTest, ReportsItsIdentityChannelsAndParameters)
{
    auto host = Load();
    const auto info = host->Info();
    EXPECT_EQ(info.name, "Kelto");
    EXPECT_EQ(info.vendor, "Morvane");
    EXPECT_EQ(info.product, "Kelto");
    EXPECT_EQ(info.uniqueId, Vst2::FourCharCode("MvZK"));
    EXPECT_EQ(info.version, 200);
    EXPECT_EQ(info.vendorVersion, 200);
    EXPECT_EQ(info.numInputs, 2);
    EXPECT_EQ(info.numOutputs, 32);
    EXPECT_EQ(info.numParams, 769);
    EXPECT_EQ(info.numPrograms, 1);
    EXPECT_NE(info.flags & Vst2::effFlagsIsSynth, 0);
    EXPECT_NE(info.flags & Vst2::effFlagsProgramChunks, 0);
    EXPECT_NE(info.flags & Vst2::effFlagsCanReplacing, 0);
    EXPECT_EQ(host->Dispatch(Vst2::effGetPlugCategory), Vst2::kPlugCategSynth);
    EXPECT_GT(host->Dispatch(Vst2::effGetNumMidiInputChannels), 0);
    EXPECT_GT(host->Dispatch(Vst2::effGetNumMidiOutputChannels), 0);

    // Labels count from 1 while indexes count from 0: input 0 is labelled "1".
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(PinLabel(*host, true, i), std::to_string(i + 1));
    for (int i = 0; i < 32; ++i)
    {
        int flags = 0;
        EXPECT_EQ(PinLabel(*host, false, i, &flags), std::to_string(i + 1));
        // The even output of each pair carries the stereo flag and the odd one does not: 0 has it,
        // 1 does not, 30 has it, 31 does not.
        EXPECT_EQ((flags & Vst2::kVstPinIsStereo) != 0, i % 2 == 0) << "output " << i;
    }
}

TEST(KeltoVstTest, RendersExactSilenceOnAllOutputs)
{
    auto host = Load();
    host->Start(44100.0, 512);
    // NaN compares unequal to everything, itself included, so a sample the plug-in leaves
    // unwritten fails the comparison with 0.0f. A prefill of zero would let it pass as silence.
    host->SetOutputPrefill(std::numeric_limits<float>::quiet_NaN());
    int blocks = 0;
    // Lengths vary within the 512 announced to Start, including one sample and none. The empty
    // block compares nothing; it only has to be survived.
    for (const int samples : { 512, 1, 31, 33, 100, 0, 64, 512, 512 })
    {
        // Constant non-zero input, so that input leaking through to an output shows up as a
        // non-zero sample.
        host->Input(0).assign(512, 0.5f);
        host->Input(1).assign(512, -0.5f);
        // The note ends halfway through the block: at frame 16 of 33, and at frame 0, together
        // with its start, when the block has one sample or none.
        host->ProcessBlock(samples, { MidiEvent { 0, { 0x90, 60, 100 } }, MidiEvent { samples / 2, { 0x80, 60, 0 } } });
        ++blocks;
        for (int c = 0; c < 32; ++c)
            for (int i = 0; i < samples; ++i)
                ASSERT_EQ(host->Output(c)[static_cast<size_t>(i)], 0.0f)
                    << "block " << blocks << " of " << samples << ", output " << c << ", sample " << i;
    }
    // The host's notes are not echoed back; the only MIDI out is Active Sensing.
    for (const auto& event : host->TakeMidiOutput())
        EXPECT_EQ(event.bytes, (std::vector<std::uint8_t> { 0xFE }));
}

TEST(KeltoVstTest, ChunkRoundTripsAndAnyChunkRestores)
{
    auto host = Load();
    const auto saved = host->GetChunk();
    // The whole model as a zlib stream.
    ASSERT_GT(saved.size(), 2u);
    // 0x78 is the usual first byte of a zlib stream: deflate with a 32 KB window.
    EXPECT_EQ(saved[0], 0x78);
    host->SetChunk(saved);
    // Compared byte for byte, so saving an unchanged state has to give the same bytes each time.
    EXPECT_EQ(host->GetChunk(), saved);
    // A restore from the host's thread is applied on the message thread before the call
    // returns (while it waits there, a save gives back what was restored). A damaged chunk is
    // refused: the state stays.
    const std::vector<std::uint8_t> damaged[] = {
        { 'x', 0, 'y', 1, 2, 3 },
        std::vector<std::uint8_t>(saved.begin(), saved.begin() + static_cast<long>(saved.size() / 2)),
    };
    // The first chunk does not even begin like a zlib stream; the second begins correctly and
    // breaks off halfway, so it can fail only after decoding has started.
    for (const auto& chunk : damaged)
    {
        host->SetChunk(chunk);
        auto now = host->GetChunk();
        // Both answers are valid at this moment: the chunk just handed over while its restore is
        // pending, or the old state once it has been refused.
        EXPECT_TRUE(now == chunk || now == saved);
        // Polls for at most 500 x 10 ms, about five seconds, and stops as soon as the saved state
        // is back.
        for (int i = 0; i < 500 && now != saved; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            now = host->GetChunk();
        }
        EXPECT_EQ(now, saved);
    }
    EXPECT_EQ(host->GetChunk(true), saved);

    // A second instance beside the first takes the chunk, so the state must not depend on the
    // instance that wrote it.
    auto other = Load();
    other->SetChunk(saved);
    EXPECT_EQ(other->GetChunk(), saved);
    other->Start(48000.0, 256);
    other->ProcessBlock(256);
    EXPECT_EQ(other->Output(0)[0], 0.0f);
}

TEST(KeltoVstTest, HostReadsTheDisplayTextsOfItsParameters)
{
    auto host = Load();
    // 0.75 and 0.25 lie equally far from the centre at 0.5, so the texts share the number 0.79 and
    // differ only in the side letter.
    host->SetParameter(57, 0.75f);
    host->SetParameter(5, 4.0f / 7);
    EXPECT_EQ(host->DispatchText(Vst2::effGetParamDisplay, 57), "0.79 R");
    EXPECT_EQ(host->DispatchText(Vst2::effGetParamDisplay, 5), "OB-BPF");

    // A restored state shows its values as they were shown.
    const auto saved = host->GetChunk();
    // Both parameters move away from the saved values first; otherwise the texts would match
    // before the restore had done anything.
    host->SetParameter(57, 0.25f);
    host->SetParameter(5, 0.0f);
    EXPECT_EQ(host->DispatchText(Vst2::effGetParamDisplay, 57), "0.79 L");
    host->SetChunk(saved);
    // The restore runs on the message thread; under the sanitizers on a busy machine a whole
    // model takes a while.
    std::string text = host->DispatchText(Vst2::effGetParamDisplay, 57);
    // At most 1200 x 100 ms, two minutes. A quick restore leaves the loop at once.
    for (int i = 0; i < 1200 && text != "0.79 R"; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = host->DispatchText(Vst2::effGetParamDisplay, 57);
    }
    EXPECT_EQ(text, "0.79 R");
    // Read once without polling: when parameter 57 shows its restored text, parameter 5 must be
    // restored too.
    EXPECT_EQ(host->DispatchText(Vst2::effGetParamDisplay, 5), "OB-BPF");
}

// The four hosts in the vector stay alive while the fifth loads, since the stand-by answer depends
// on how many instances exist at the same time.
TEST(KeltoVstTest, FifthInstanceStandsByAndTheFirstOfANewRoundIsRealAgain)
{
    std::vector<std::unique_ptr<PluginHost>> live;
    for (int i = 0; i < 4; ++i)
    {
        live.push_back(Load());
        const auto info = live.back()->Info();
        EXPECT_EQ(info.name, "Kelto") << "instance " << i + 1;
        EXPECT_EQ(info.numParams, 769);
    }

    auto fifth = Load();
    const auto standBy = fifth->Info();
    // The stand-by instance keeps the unique id and has an editor, but shows another name and no
    // parameters.
    EXPECT_EQ(standBy.name, "Morvane Kelto");
    EXPECT_EQ(standBy.numParams, 0);
    EXPECT_EQ(standBy.uniqueId, Vst2::FourCharCode("MvZK"));
    EXPECT_NE(standBy.flags & Vst2::effFlagsHasEditor, 0);
    fifth->Start(44100.0, 128);
    // A prefill of 1.0f makes an output the stand-by instance fails to clear visible as a non-zero
    // sample.
    fifth->SetOutputPrefill(1.0f);
    // 60 blocks of 128 frames are 7680 samples, about 174 ms at 44.1 kHz, with a new note in every
    // block.
    for (int block = 0; block < 60; ++block)
    {
        fifth->ProcessBlock(128, { MidiEvent { 3, { 0x90, 36, 127 } } });
        for (int c = 0; c < 32; ++c)
            for (const float sample : fifth->Output(c))
                ASSERT_EQ(sample, 0.0f) << "block " << block << " output " << c;
    }
    // Unlike a full instance, which may send Active Sensing, the stand-by one must send no MIDI at
    // all.
    EXPECT_TRUE(fifth->TakeMidiOutput().empty());

    fifth.reset();
    // Three instances remain, so the next one loaded is the fourth and must be a full one. It is a
    // temporary and is gone again at the end of the statement below.
    live.erase(live.begin());
    EXPECT_EQ(Load()->Info().name, "Kelto");

    live.clear();
    auto fresh = Load();
    EXPECT_EQ(fresh->Info().name, "Kelto");
    EXPECT_EQ(fresh->Info().numParams, 769);
    fresh->Start(44100.0, 64);
    fresh->ProcessBlock(64);
    // The last sample of the last output, so the block was rendered to its end.
    EXPECT_EQ(fresh->Output(31)[63], 0.0f);
}

TEST(KeltoVstTest, ExportsOnlyTheEntryPoint)
{
    // The path is quoted for the shell in case it contains spaces. The test needs nm on the search
    // path.
    const std::string command = std::string("nm -D --defined-only '") + KELTO_VST_LIBRARY + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        output += line;
    // pclose returns the command's exit status, so a failing nm is reported here with whatever it
    // printed.
    ASSERT_EQ(::pclose(pipe), 0) << output;

    EXPECT_NE(output.find(" T VSTPluginMain\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("juce"), std::string::npos) << output;
    int functions = 0;
    // nm marks a global function with the letter T. The search resumes one character after each
    // hit, so every such line is counted once.
    for (size_t at = output.find(" T "); at != std::string::npos; at = output.find(" T ", at + 1))
        ++functions;
    EXPECT_EQ(functions, 1) << output;
}

} // namespace
