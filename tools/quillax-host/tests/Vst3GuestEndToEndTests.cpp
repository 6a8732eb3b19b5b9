// The built Quillax_vst3 with the test synth's bundle as its guest, found through the link
// the build puts beside its resources: accepted, its parameters mirrored, notes rendered to
// the sample, state restored in a new instance, controllers and program changes passed on.

#include "HostTestSupport.h"

#include "quillax-host/Instance.h"
#include "quillax-host/PluginModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace Morvane::QuillaxHost::Testing {
namespace {

// The guest's own parameters; the plug-in lists one more, its bypass, in front of them.
constexpr int kGuestParameters = 2084;
constexpr double kDefaultGain = 0.5;

// Loads the library and reads its description once. The tests declare it before their instances
// and editors, so it is destroyed after them.
struct Vst3Quillax
{
    PluginModule module{QUILLAX_VST3_LIBRARY};
    Description description = module.Describe();

    std::unique_ptr<Instance> Open(float rate = 44100.0f)
    {
        return Instance::Open(description.effects.at(0), module.ClassFactory(kAAX_ProcPtrID_Create_EffectParameters),
                              rate);
    }
};

// Builds a three-byte message whose timestamp is a sample offset into the next rendered block. A
// program change uses the same length, with its unused last byte set to 0.
AAX_CMidiPacket Packet(std::uint32_t offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    AAX_CMidiPacket packet;
    packet.mTimestamp = offset;
    packet.mLength = 3;
    packet.mData[0] = status;
    packet.mData[1] = data1;
    packet.mData[2] = data2;
    return packet;
}

// Renders `blocks` blocks of `length`; returns output 0 and checks output 1 equals it.
std::vector<float> Render(Instance& instance, int blocks, int length)
{
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        ProcessBlock({&instance}, length);
        for (int n = 0; n < length; ++n)
        {
            // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
            // need a void function.
            EXPECT_EQ(instance.Output(0)[n], instance.Output(1)[n]);
            out.push_back(instance.Output(0)[n]);
        }
    }
    return out;
}

// The expected sample n samples after the note began, with phase zero at n = 0. Note 69 is 440 Hz
// and each semitone multiplies by 2^(1/12), so note 60 gives 440 * 2^(-9/12), about 261.63 Hz.
double Sine(double gain, int note, std::int64_t n, double rate)
{
    const double frequency = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    return gain * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(n) / rate);
}

TEST(Vst3GuestEndToEnd, AcceptsTheSynthAndMirrorsItsParameters)
{
    Vst3Quillax quillax;
    auto instance = quillax.Open();
    const std::vector<ParameterInfo> parameters = instance->Parameters();
    // 2084 mirrored parameters and the bypass make 2085.
    ASSERT_EQ(parameters.size(), static_cast<std::size_t>(kGuestParameters) + 1);
    EXPECT_EQ(parameters.front().id, "MasterBypassID");
    EXPECT_EQ(parameters.at(1).name, "Gain");
    // The guest's ids are decimal numbers counted from 0, so the last one is "2083".
    EXPECT_EQ(parameters.back().id, std::to_string(kGuestParameters - 1));
}

TEST(Vst3GuestEndToEnd, TheAdaptersLinesNameTheGuestAndItsVersion)
{
    // The library is copied so that the guest link and the log settings can be put beside it
    // without touching the build folder.
    Morvane::Testing::ScopedTempFolder folder("quillax-vst3-end-to-end");
    const std::filesystem::path library = folder.Path() / "Quillax_vst3.so";
    std::filesystem::copy_file(QUILLAX_VST3_LIBRARY, library);
    std::filesystem::create_directories(folder.Path() / "x64");
    // The adapter looks for its guest in x64 beside its own library, so the link has to stand
    // there under this name before the tool starts.
    std::filesystem::create_symlink(QUILLAX_TEST_SYNTH_BUNDLE, folder.Path() / "x64" / "QuillaxTestSynth.vst3");
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // the process reads them.
    std::ofstream(folder.Path() / "log.conf") << "fakehost notice\n";
    // The tool starts inside the scratch folder, where log.conf lies, with a private settings
    // folder. Standard error is dropped, so the searches below see standard output alone, and a
    // failed cd gives a nonzero status.
    const ProcessResult result = RunProcess("cd " + Quoted(folder.Path().string()) + " && XDG_CONFIG_HOME=" +
                                            Quoted((folder.Path() / "config").string()) + " " +
                                            Quoted(QUILLAX_HOST_EXECUTABLE) + " chunks " +
                                            Quoted(library.string()) + " 2>/dev/null");
    ASSERT_EQ(result.status, 0) << result.out;
    // The searched text includes the column padding and the line end, so a change in the log's
    // layout fails here too.
    EXPECT_NE(result.out.find("| fakehost        | notice | ## Vendor   : Morvane\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("| fakehost        | notice | ## Version  : 1.0.0\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("| fakehost        | notice | ## Unique ID: 0\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("WARNING !!!"), std::string::npos) << result.out;
}

TEST(Vst3GuestEndToEnd, NotesRenderAsExactSinesFromTheirOffsetAndStopAtNoteOff)
{
    // Each rate gets a new module and instance, so no note or phase carries over from the rate
    // before.
    for (const float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        Vst3Quillax quillax;
        auto instance = quillax.Open(rate);
        constexpr int kOn = 100;
        constexpr int kLength = 1000;  // longer than the guest's 256-sample blocks
        // The velocity of 100 does not enter the expected level, which is the default gain alone.
        instance->QueueMidi(Packet(kOn, 0x90, 69, 100));
        std::vector<float> out = Render(*instance, 1, kLength);
        // The note ends 10 samples into the second block, so it sounds from sample 100 to sample
        // 1009 of the whole run.
        instance->QueueMidi(Packet(10, 0x80, 69, 0));
        const std::vector<float> after = Render(*instance, 1, kLength);
        // Silence is compared exactly, while the sine gets a tolerance because the expected value
        // is computed in double.
        for (int n = 0; n < kOn; ++n)
            ASSERT_EQ(out[static_cast<std::size_t>(n)], 0.0f) << n;
        for (int n = kOn; n < kLength; ++n)
            ASSERT_NEAR(out[static_cast<std::size_t>(n)], Sine(kDefaultGain, 69, n - kOn, rate), 1e-5) << rate << " " << n;
        // The phase must run on across the block border: the second block starts 1000 - 100 = 900
        // samples into the note.
        for (int n = 0; n < 10; ++n)
            ASSERT_NEAR(after[static_cast<std::size_t>(n)], Sine(kDefaultGain, 69, kLength - kOn + n, rate), 1e-5);
        for (int n = 10; n < kLength; ++n)
            ASSERT_EQ(after[static_cast<std::size_t>(n)], 0.0f) << n;
    }
}

TEST(Vst3GuestEndToEnd, SavedChunksRestoreInANewInstanceToTheSameSamples)
{
    Vst3Quillax quillax;
    std::vector<Chunk> chunks;
    std::vector<float> first;
    {
        auto instance = quillax.Open();
        // Id "0" is the synth's gain; the last check of this test relies on 0.3 being its level.
        ASSERT_EQ(instance->SetParameter("0", 0.3), AAX_SUCCESS);
        Render(*instance, 1, 64);
        // Saved before the note is queued, so the chunks are taken while nothing sounds.
        chunks = instance->SaveChunks();
        instance->QueueMidi(Packet(0, 0x90, 60, 100));
        first = Render(*instance, 2, 256);
    }
    // The first instance is already gone, so the restored one can take its state from the chunks
    // alone.
    auto restored = quillax.Open();
    restored->RestoreChunks(chunks);
    restored->QueueMidi(Packet(0, 0x90, 60, 100));
    const std::vector<float> second = Render(*restored, 2, 256);
    // Compared bit for bit in effect, without a tolerance: both runs must do the same arithmetic
    // on the same state.
    ASSERT_EQ(first, second);
    // Equal output alone would also pass if both instances had played at the default gain; this
    // sample shows that 0.3 was in force.
    EXPECT_NEAR(second[17], Sine(0.3, 60, 17, 44100.0), 1e-5);
}

TEST(Vst3GuestEndToEnd, ControllerSevenReachesTheSynthAsItsLevel)
{
    Vst3Quillax quillax;
    auto instance = quillax.Open();
    // Controller 7 at 64 of 127 scales the default gain: 0.5 * 64 / 127 is about 0.252.
    instance->QueueMidi(Packet(0, 0xB0, 7, 64));
    instance->QueueMidi(Packet(0, 0x90, 69, 100));
    // This block is played but not checked. The note keeps sounding through it, so the checked
    // block starts at sample 256 of the sine.
    Render(*instance, 1, 256);
    const std::vector<float> out = Render(*instance, 1, 256);
    for (int n = 0; n < 256; ++n)
        ASSERT_NEAR(out[static_cast<std::size_t>(n)], Sine(kDefaultGain * 64.0 / 127.0, 69, 256 + n, 44100.0), 1e-5);
}

TEST(Vst3GuestEndToEnd, ProgramChangeFiveSelectsAProgramAndElevenNothing)
{
    Vst3Quillax quillax;
    auto instance = quillax.Open();
    // The guest's controller hears of a program change on the next GUI tick.
    auto editor = Editor::Open(*instance, quillax.description.effects.at(0),
                               quillax.module.ClassFactory(kAAX_ProcPtrID_Create_EffectGUI));
    // The synth has no editor of its own: the view stays empty, the timer runs.
    ASSERT_EQ(editor->OpenView(reinterpret_cast<void*>(std::uintptr_t{0x2a00001})), AAX_SUCCESS);
    Render(*instance, 1, 64);
    // The baseline is taken after a rendered block and with the editor open, so both later saves
    // are compared under like conditions.
    const std::vector<Chunk> fresh = instance->SaveChunks();
    // Program 11 goes first because it must leave the state alone; program 5 changes it, and the
    // baseline would no longer hold.
    instance->QueueMidi(Packet(0, 0xC0, 11, 0));
    Render(*instance, 1, 64);
    // The tick comes between two blocks: the first takes the program change in, and the second
    // runs after the controller has heard of it.
    editor->Idle();
    Render(*instance, 1, 64);
    EXPECT_EQ(instance->SaveChunks(), fresh);
    instance->QueueMidi(Packet(0, 0xC0, 5, 0));
    Render(*instance, 1, 64);
    editor->Idle();
    Render(*instance, 1, 64);
    // The steps are the same as for program 11, so the difference comes from the program number.
    EXPECT_NE(instance->SaveChunks(), fresh);
}

} // namespace
} // namespace Morvane::QuillaxHost::Testing
