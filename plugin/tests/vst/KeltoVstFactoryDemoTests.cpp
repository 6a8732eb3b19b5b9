// A fresh install plays: the install step puts the built content where the plug-in finds it
// (inside this test process's own data, settings and library folders), the first instance
// launches with the factory demo, its sampled pads sound from the default note mapping at
// 44.1, 48 and 96 kHz and its pattern A1 plays in time with the host's transport; the
// controller's copy of a pattern and its undo reach what the sequencer plays.

#include "InstalledContent.h"
#include "TestKitSupport.h"

#include "content/FactoryLibrary.h"
#include "kelto-host/PluginHost.h"
#include "kelto-host/Render.h"
#include "testing/SignalAnalysis.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace Morvane::Kelto;
using namespace Morvane::Kelto::Testing;
using Morvane::KeltoHost::MidiEvent;
using Morvane::KeltoHost::PluginHost;
using Morvane::Testing::AttackOnsets;
using Morvane::Testing::Rms;
using Morvane::Testing::SameUpToRotation;
using Morvane::Testing::StepsHeard;
namespace Vst2 = Morvane::Vst2;

constexpr int kTempoParameter = 3120;

juce::File ScratchFolder()
{
    const juce::File folder =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("kelto-demo", "");
    EXPECT_TRUE(folder.createDirectory());
    return folder;
}

// The frames of a WAV file's first channel, read back with libsndfile.
std::vector<float> ReadFirstChannel(const juce::File& wav, int& rate)
{
    SF_INFO info {};
    SNDFILE* file = sf_open(wav.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    std::vector<float> first;
    for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels))
        first.push_back(frames[i]);
    return first;
}

// The steps of pattern A1 that hold a trig on any track.
std::set<int> DemoTrigSteps()
{
    std::set<int> steps;
    for (int track = 0; track < kPads; ++track)
        for (int step : Content::GetDemoTrigSteps(track))
            steps.insert(step);
    return steps;
}

TEST(KeltoVstFactoryDemoTest, TheDemoPlaysPatternA1InTimeWithTheTransport)
{
    InstallContent();
    const juce::File folder = ScratchFolder();
    const juce::File wav = folder.getChildFile("demo.wav");
    const double tempo = Content::kDemoTempo;
    const ProgramRun run = RunProgram({ KELTO_HOST_PROGRAM, "render", KELTO_VST_LIBRARY, "--seconds", "8", "--rate", "44100",
                                 "--tempo", juce::String(tempo), "--channels", "2", "--settle", "60", "--levels",
                                 "--out", wav.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    int rate = 0;
    const std::vector<float> left = ReadFirstChannel(wav, rate);
    ASSERT_EQ(rate, 44100);
    ASSERT_EQ(left.size(), 8u * 44100u);
    EXPECT_GT(20.0 * std::log10(Rms(left)), -30.0) << run.output;

    const std::vector<int> onsets = AttackOnsets(left, rate);
    ASSERT_GE(onsets.size(), 4u) << run.output;
    // Relative to the first onset (step 0), every onset sits on a trig step and every trig
    // step of the span has an onset.
    const double step = 60.0 / (tempo * 4.0) * rate;
    const double tolerance = 0.002 * rate;
    const std::set<int> trigs = DemoTrigSteps();
    ASSERT_TRUE(trigs.count(0));
    const int first = onsets.front();
    std::set<long> heard;
    for (int onset : onsets)
    {
        const double position = (onset - first) / step;
        const long nearest = std::lround(position);
        EXPECT_LE(std::fabs(position - static_cast<double>(nearest)) * step, tolerance)
            << "onset at " << onset << " lies between steps";
        EXPECT_TRUE(trigs.count(static_cast<int>(nearest % 16))) << "onset on step " << nearest << " without a trig";
        heard.insert(nearest);
    }
    const long lastStep = static_cast<long>((static_cast<double>(left.size()) - first - tolerance) / step);
    for (long s = 0; s <= lastStep; ++s)
        if (trigs.count(static_cast<int>(s % 16)))
        {
            EXPECT_TRUE(heard.count(s)) << "step " << s << " holds a trig but no onset";
        }
    folder.deleteRecursively();
}

// The crash cymbal is longer than the sample server's head (32768 frames): its later blocks
// stream from disk one block ahead. kelto-host renders far faster than real time, so unless
// each block waits for them, the worker's timing decides what the tail plays. Two renders
// with the same options give the same samples, and the tail goes on past the head.
TEST(KeltoVstFactoryDemoTest, RenderingTwiceGivesTheSameSamplesAndLongSamplesPlayOnPastTheirHead)
{
    InstallContent();
    const juce::File folder = ScratchFolder();
    constexpr int kCrash = 9;
    constexpr int kHeadFrames = 32768;
    const juce::String note = "0.1:" + juce::String(kFirstNote + kCrash) + ":100:1.8";
    std::vector<float> renders[2];
    for (int i = 0; i < 2; ++i)
    {
        const juce::File wav = folder.getChildFile("crash" + juce::String(i) + ".wav");
        // The transport stays stopped: the pad alone, no pattern.
        const ProgramRun run = RunProgram({ KELTO_HOST_PROGRAM, "render", KELTO_VST_LIBRARY, "--seconds", "2.2",
                                            "--block", "64", "--stop", "0", "--settle", "60", "--fixed-seeds", "7",
                                            "--notes", note, "--out", wav.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        int rate = 0;
        renders[i] = ReadFirstChannel(wav, rate);
        ASSERT_EQ(rate, 44100);
    }
    ASSERT_EQ(renders[0].size(), renders[1].size());
    const auto differ = std::mismatch(renders[0].begin(), renders[0].end(), renders[1].begin());
    EXPECT_TRUE(differ.first == renders[0].end())
        << "first difference at frame " << (differ.first - renders[0].begin());

    const std::vector<float>& left = renders[0];
    const auto onset = static_cast<std::size_t>(
        std::find_if(left.begin(), left.end(), [](float x) { return std::fabs(x) > 1e-4f; }) - left.begin());
    ASSERT_LT(onset + kHeadFrames + 4096, left.size());
    const auto level = [&](std::size_t from) {
        return Rms(std::vector<float>(left.begin() + static_cast<std::ptrdiff_t>(from),
                                      left.begin() + static_cast<std::ptrdiff_t>(from + 2048)));
    };
    const double beforeHeadEnd = level(onset + kHeadFrames - 2048);
    ASSERT_GT(beforeHeadEnd, 1e-3);
    EXPECT_GT(level(onset + kHeadFrames), 0.5 * beforeHeadEnd) << "the block after the head played late";
    folder.deleteRecursively();
}

TEST(KeltoVstFactoryDemoTest, AFreshInstallLaunchesWithTheDemoItsSamplesFoundWithoutAlerts)
{
    InstallContent();
    const juce::File folder = ScratchFolder();
    const juce::File chunkFile = folder.getChildFile("launch.chunk");
    const ProgramRun run = RunProgram({ KELTO_HOST_PROGRAM, "render", KELTO_VST_LIBRARY, "--seconds", "0.1", "--settle", "60",
                                 "--out", folder.getChildFile("launch.wav").getFullPathName(), "--chunk-out",
                                 chunkFile.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    for (const char* alert : { "Can not find", "File not found", "No file", "Unsupported" })
        EXPECT_FALSE(run.output.contains(alert)) << run.output;

    juce::MemoryBlock saved;
    ASSERT_TRUE(chunkFile.loadFileAsData(saved));
    const auto* bytes = static_cast<const std::uint8_t*>(saved.getData());
    const State state = Split(Inflate(Bytes(bytes, bytes + saved.getSize())));
    EXPECT_EQ(state.id, juce::String(Content::kDemoId));
    ProjectModel project;
    ASSERT_TRUE(project.LoadImage(state.image.data(), state.image.size()));
    EXPECT_NEAR(project.Value(kTempoParameter), (Content::kDemoTempo - 10.0f) / 290.0f, 1e-6f);
    folder.deleteRecursively();
}

// At every rate the engine has constants for: samples of another rate are converted, and
// every pad sounds. One test per rate, each a fresh instance.
class KeltoVstFactoryDemoRateTest : public ::testing::TestWithParam<double>
{
};

TEST_P(KeltoVstFactoryDemoRateTest, NotesOfTheDefaultMappingPlayEveryPadOfTheDemoKit)
{
    InstallContent();
    constexpr int kNoteAt = 1024;
    constexpr int kLength = 8192;
    const double rate = GetParam();
    PluginHost host(KELTO_VST_LIBRARY);
    Morvane::KeltoHost::StartStopped(host, rate, kBlock, Content::kDemoTempo);
    ASSERT_TRUE(Morvane::KeltoHost::SettlePlugin(host, 60.0));
    for (int pad = 0; pad < kPads; ++pad)
    {
        const auto note = static_cast<std::uint8_t>(kFirstNote + pad);
        std::vector<float> left;
        std::vector<float> right;
        for (int frame = 0; frame < 2 * kLength; frame += kBlock)
        {
            std::vector<MidiEvent> events;
            if (frame == kNoteAt)
                events.push_back({ 0, { 0x90, note, 100 } });
            if (frame == kNoteAt + kLength / 2)
                events.push_back({ 0, { 0x80, note, 0 } });
            host.ProcessBlock(kBlock, events);
            left.insert(left.end(), host.Output(0).begin(), host.Output(0).begin() + kBlock);
            right.insert(right.end(), host.Output(1).begin(), host.Output(1).begin() + kBlock);
            host.TakeMidiOutput();
        }
        const auto during = [&](const std::vector<float>& x) {
            return Rms(std::vector<float>(x.begin() + kNoteAt, x.begin() + kNoteAt + kLength / 2));
        };
        EXPECT_GT(during(left), 1e-3) << "pad " << pad;
        EXPECT_GT(during(right), 1e-3) << "pad " << pad;
    }
}

// Opened at a rate other than its samples' own, the demo loads its samples converted to that
// rate: the host hears "state loaded" once, and only once the kernel plays the kit, so that a
// note in the very first block after the report sounds.
TEST_P(KeltoVstFactoryDemoRateTest, TheLaunchIsReportedLoadedOnceAndANoteRightAfterTheReportSounds)
{
    InstallContent();
    const double rate = GetParam();
    PluginHost host(KELTO_VST_LIBRARY);
    Morvane::KeltoHost::StartStopped(host, rate, kBlock, Content::kDemoTempo);
    const auto reports = [&] { return host.CallCount(Vst2::audioMasterUpdateDisplay); };
    // Paced silent blocks, as a host renders them, until the first report.
    const auto paced = [&] {
        host.ProcessBlock(kBlock);
        host.TakeMidiOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(60);
    int loadBlocks = 0;
    for (; reports() == 0 && std::chrono::steady_clock::now() < deadline; ++loadBlocks)
        paced();
    const auto loadTime = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(reports(), 1u);

    host.ProcessBlock(kBlock, { { 0, { 0x90, static_cast<std::uint8_t>(kFirstNote), 127 } } });
    float peak = 0.0f;
    for (int i = 0; i < kBlock; ++i)
        peak = std::max({ peak, std::fabs(host.Output(0)[static_cast<std::size_t>(i)]),
                          std::fabs(host.Output(1)[static_cast<std::size_t>(i)]) });
    EXPECT_GT(peak, 1e-3f) << "the first block after the report is silent";
    host.ProcessBlock(kBlock, { { 0, { 0x80, static_cast<std::uint8_t>(kFirstNote), 0 } } });

    // No second transfer follows: no further report. A late announcement of the project,
    // which would start one, is queued for the plug-in's message thread by the time of the
    // report; once that queue has run, a transfer it started is reported when the kernel has
    // taken it, which the first took as many paced blocks and as long as counted above.
    RunQueuedPluginMessages(host);
    const auto quietFrom = std::chrono::steady_clock::now();
    for (int b = 0; b < loadBlocks || std::chrono::steady_clock::now() - quietFrom < loadTime; ++b)
        paced();
    RunQueuedPluginMessages(host);
    EXPECT_EQ(reports(), 1u);
}

// A host that restores the demo's state and renders at once (a bounce straight after a
// session reload): every sampled pad sounds within the first second, at the level the saved
// instance played it. A rate other than the samples' own reloads the state when the host
// switches the plug-in on, which it also waits for.
TEST_P(KeltoVstFactoryDemoRateTest, ARestoredDemoPlaysEveryPadInTheFirstSecondAsTheSavedInstanceDid)
{
    InstallContent();
    constexpr int kSpacing = 2560;
    const double rate = GetParam();
    const auto playEveryPad = [&](PluginHost& host) {
        std::vector<float> left;
        for (int frame = 0; frame < kPads * kSpacing; frame += kBlock)
        {
            std::vector<MidiEvent> events;
            const int pad = frame / kSpacing;
            const auto note = static_cast<std::uint8_t>(kFirstNote + pad);
            if (frame % kSpacing == 0)
                events.push_back({ 0, { 0x90, note, 100 } });
            if (frame % kSpacing == kSpacing / 2)
                events.push_back({ 0, { 0x80, note, 0 } });
            host.ProcessBlock(kBlock, events);
            left.insert(left.end(), host.Output(0).begin(), host.Output(0).begin() + kBlock);
            host.TakeMidiOutput();
        }
        std::vector<double> levels;
        for (int pad = 0; pad < kPads; ++pad)
            levels.push_back(20.0 * std::log10(std::max(
                Rms(std::vector<float>(left.begin() + pad * kSpacing, left.begin() + (pad + 1) * kSpacing)), 1e-12)));
        return levels;
    };

    PluginHost saved(KELTO_VST_LIBRARY);
    Morvane::KeltoHost::StartStopped(saved, rate, kBlock, Content::kDemoTempo);
    ASSERT_TRUE(Morvane::KeltoHost::SettlePlugin(saved, 60.0));
    const std::vector<double> savedLevels = playEveryPad(saved);
    const Bytes chunk = saved.GetChunk();

    PluginHost restored(KELTO_VST_LIBRARY);
    ASSERT_NE(restored.SetChunk(chunk), 0);
    Morvane::KeltoHost::StartStopped(restored, rate, kBlock, Content::kDemoTempo);
    const std::vector<double> levels = playEveryPad(restored);
    for (int pad = 0; pad < kPads; ++pad)
    {
        EXPECT_GT(savedLevels[static_cast<std::size_t>(pad)], -60.0) << "pad " << pad;
        EXPECT_NEAR(levels[static_cast<std::size_t>(pad)], savedLevels[static_cast<std::size_t>(pad)], 1.0) << "pad " << pad;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, KeltoVstFactoryDemoRateTest, ::testing::Values(44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                         [](const ::testing::TestParamInfo<double>& rate) {
                             return std::to_string(static_cast<int>(rate.param));
                         });

// At a rate the engine has no constants for (it runs with those of 44.1 kHz), samples of
// other rates cannot play: the demo's sampled pads are silent, and the host hears why on its
// error output, once however many samples the kit holds.
TEST(KeltoVstFactoryDemoTest, AtARateWithoutEngineConstantsTheSilentPadsAreExplainedOnce)
{
    InstallContent();
    constexpr double kRate = 22050.0;
    ::testing::internal::CaptureStderr();
    std::vector<float> played;
    bool settled = false;
    {
        PluginHost host(KELTO_VST_LIBRARY);
        Morvane::KeltoHost::StartStopped(host, kRate, kBlock, Content::kDemoTempo);
        settled = Morvane::KeltoHost::SettlePlugin(host, 60.0);
        for (int pad = 0; pad < kPads; ++pad)
        {
            const auto note = static_cast<std::uint8_t>(kFirstNote + pad);
            host.ProcessBlock(kBlock, { { 0, { 0x90, note, 100 } } });
            for (int b = 0; b < 64; ++b)
            {
                played.insert(played.end(), host.Output(0).begin(), host.Output(0).begin() + kBlock);
                host.ProcessBlock(kBlock);
            }
            host.ProcessBlock(kBlock, { { 0, { 0x80, note, 0 } } });
            host.TakeMidiOutput();
        }
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(settled);
    EXPECT_LT(Rms(played), 1e-5);
    const std::string message = "Unsupported project sample rate (must be 44.1, 48, 88.2 or 96 KHz): the host plays at 22050 Hz";
    const std::size_t first = told.find(message);
    EXPECT_NE(first, std::string::npos) << told;
    EXPECT_EQ(told.find(message, first + 1), std::string::npos) << told;
}

TEST(KeltoVstFactoryDemoTest, ACopyOfPatternA1OntoA2PlaysA1sStepsFromA2UntilOneUndo)
{
    InstallContent();
    // Notes the user mapped to the controller's copy mode, patterns A1 and A2, the function
    // pad mode and the step buttons (the undo button among them).
    constexpr std::uint8_t kCopyNote = 80, kA1Note = 81, kA2Note = 82, kFunctionNote = 83, kStepNote = 84;
    constexpr std::uint8_t kCopyModeVelocity = 2, kFunctionVelocity = 38, kUndoButton = 10;
    WriteNoteMapping({ { kCopyNote, 3837 }, { kA1Note, 3066 }, { kA2Note, 3067 }, { kFunctionNote, 3131 },
                       { kStepNote, 3820 } });
    // The demo as it launches, its sequencer following the host's transport and tempo so
    // that every pass starts on the host's beat.
    Bytes demo;
    {
        PluginHost fresh(KELTO_VST_LIBRARY);
        fresh.Start(kRate, kBlock);
        ASSERT_TRUE(Morvane::KeltoHost::SettlePlugin(fresh, kSettleSeconds));
        const State state = Split(Inflate(fresh.GetChunk()));
        ASSERT_EQ(state.id, juce::String(Content::kDemoId));
        ProjectModel project;
        ASSERT_TRUE(project.LoadImage(state.image.data(), state.image.size()));
        project.SetValue(ParamId::HostSync, 1.0f);
        project.SetValue(ParamId::BpmSync, 1.0f);
        demo = Deflate(Join(state.id, project.Image()), 9);
    }
    auto restored = Restored(demo);
    PluginHost& host = *restored;

    // Stopped blocks in wall-clock time, so that the plug-in's message thread acts on what
    // the kernel reported; the events go into the first block.
    const auto send = [&](std::vector<MidiEvent> events, int blocks = 40) {
        for (int b = 0; b < blocks; ++b)
        {
            host.ProcessBlock(kBlock, b == 0 ? events : std::vector<MidiEvent> {});
            host.TakeMidiOutput();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    const auto press = [&](std::uint8_t note, std::uint8_t velocity) {
        send({ { 0, { 0x90, note, velocity } } });
        send({ { 0, { 0x80, note, 0 } } });
    };
    // Plays from the transport's start and hears the first pass, or the second when a pattern
    // was chosen or changed meanwhile (it follows at the end of the first); two steps more.
    const int pass = static_cast<int>(std::lround(16 * 60.0 / (Content::kDemoTempo * 4.0) * kRate));
    const auto play = [&](bool chosen = false) {
        const int heard = chosen ? pass : 0;
        const Take take = Play(host, heard + pass + pass / 8, {}, 0);
        send({});
        return StepsHeard(take.channels[0], static_cast<int>(kRate), Content::kDemoTempo, heard);
    };
    // Pattern p of bank A as the plug-in's state holds it.
    const auto storedPattern = [&](int pattern) {
        const State state = Split(Inflate(host.GetChunk()));
        ProjectModel project;
        EXPECT_TRUE(project.LoadImage(state.image.data(), state.image.size()));
        const auto* bytes =
            reinterpret_cast<const std::uint8_t*>(project.model->GetPatternInfoReader().GetPattern(0, pattern));
        return std::vector<std::uint8_t>(bytes, bytes + kPatternRecordBytes);
    };

    const std::set<int> a1 = play();
    std::set<int> demoA1;
    for (int track = 0; track < kPads; ++track)
        for (int step : Content::GetDemoTrigSteps(track))
            demoA1.insert(step);
    ASSERT_EQ(a1, demoA1);
    const std::vector<std::uint8_t> storedA1 = storedPattern(0);
    const std::vector<std::uint8_t> storedA2 = storedPattern(1);
    ASSERT_NE(storedA1, storedA2);
    press(kA2Note, 100);
    const std::set<int> a2 = play(true);
    ASSERT_FALSE(SameUpToRotation(a2, a1)) << "A2 of the demo plays other steps";

    // Copy mode, A1, A2: the kernel reports the copy, the message thread makes it.
    press(kCopyNote, kCopyModeVelocity);
    press(kA1Note, 100);
    press(kA2Note, 100);
    send({}, 100);
    press(kCopyNote, kCopyModeVelocity);
    EXPECT_EQ(storedPattern(1), storedA1);
    EXPECT_TRUE(SameUpToRotation(play(true), a1)) << "A2 plays A1's steps";

    // The undo button, with the function pad mode held.
    send({ { 0, { 0x90, kFunctionNote, kFunctionVelocity } } });
    press(kStepNote, kUndoButton);
    send({ { 0, { 0x80, kFunctionNote, 0 } } }, 100);
    EXPECT_EQ(storedPattern(1), storedA2);
    EXPECT_TRUE(SameUpToRotation(play(true), a2));
}

// The peak of both main channels while note 60 (pad 1 of the shipped mapping) is held.
float PeakOfTheFirstPad(PluginHost& host)
{
    float peak = 0.0f;
    for (int frame = 0; frame < 8192; frame += kBlock)
    {
        std::vector<MidiEvent> events;
        if (frame == 0)
            events.push_back({ 0, { 0x90, static_cast<std::uint8_t>(kFirstNote), 100 } });
        host.ProcessBlock(kBlock, events);
        host.TakeMidiOutput();
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < kBlock; ++i)
                peak = std::max(peak, std::fabs(host.Output(channel)[static_cast<std::size_t>(i)]));
    }
    host.ProcessBlock(kBlock, { { 0, { 0x80, static_cast<std::uint8_t>(kFirstNote), 0 } } });
    return peak;
}

// A "midi.prefs" that gives no mapping left every pad silent: the shipped mapping plays them,
// the file is written again, a broken one is kept beside it. One test per file: none, empty,
// cut short, not text.
class KeltoVstMappingFileTest : public ::testing::TestWithParam<std::optional<std::string>>
{
};

std::string MappingFileName(const ::testing::TestParamInfo<std::optional<std::string>>& file)
{
    static const char* const names[] = { "NoFile", "Empty", "CutShort", "NotText" };
    return names[file.index];
}

TEST_P(KeltoVstMappingFileTest, PadsPlayFromTheShippedMappingWhenTheMappingFileIsMissingOrBroken)
{
    const juce::File prefs = Morvane::MorvaneFindFolder::GetInstance()->GetMidiPrefsFile();
    const juce::File backup = prefs.getSiblingFile("midi.prefs.broken");
    const std::optional<std::string>& broken = GetParam();
    InstallContent();
    backup.deleteFile();
    prefs.deleteFile();
    if (broken)
        std::ofstream(prefs.getFullPathName().toStdString(), std::ios::binary) << *broken;
    PluginHost host(KELTO_VST_LIBRARY);
    Morvane::KeltoHost::StartStopped(host, kRate, kBlock, Content::kDemoTempo);
    ASSERT_TRUE(Morvane::KeltoHost::SettlePlugin(host, kSettleSeconds));
    EXPECT_GT(PeakOfTheFirstPad(host), 1e-3f);
    const juce::String written = prefs.loadFileAsString();
    EXPECT_TRUE(written.contains("<MorvaneMidiMapping channel=\"1\">")
                && written.contains("<Note note_number=\"75\" prog_number=\"15\"/>"))
        << written;
    juce::MemoryBlock kept;
    EXPECT_EQ(backup.loadFileAsData(kept), broken.has_value());
    if (broken)
        EXPECT_EQ(std::string(static_cast<const char*>(kept.getData()), kept.getSize()), *broken);
    backup.deleteFile();
}

INSTANTIATE_TEST_SUITE_P(
    Files, KeltoVstMappingFileTest,
    ::testing::Values(std::nullopt, std::string(),
                      std::string("<MorvaneMidiMapping channel=\"1\"><Note note_number=\"60\" prog"),
                      std::string("\x8f\x01ZRK\xff\0\x13", 8)),
    MappingFileName);

// A deleted factory folder or a damaged demo project is told to the user (the log, which is
// the host's output unless "log.conf" names a file) and the instance starts with the default
// project, loaded and reported to the host, instead of a silent instance whose state never
// comes. One test per damage: the factory folder deleted, the demo cut short.
class KeltoVstDamagedContentTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(KeltoVstDamagedContentTest, AMissingFactoryLibraryOrADamagedDemoIsToldAndTheDefaultProjectStarts)
{
    const juce::File library = Morvane::MorvaneFindFolder::GetInstance()->GetSavePresetFolder();
    const juce::File lastPreset = Morvane::MorvaneFindFolder::GetInstance()->GetLastPresetPrefsFile();
    const juce::File demo = library.getChildFile("Factory/Demo/Demo.dat");
    const bool demoCutShort = GetParam();
    const juce::String told =
        demoCutShort ? "The project \"Demo\" could not be read: \"" + demo.getFullPathName() + "\" is damaged."
                     : "The factory library is missing: \"" + library.getChildFile("Factory").getFullPathName() +
                           "\" was not found.";
    InstallContent();
    for (bool again : { false, true })
    {
        if (!again)
        {
            lastPreset.deleteFile();
            if (demoCutShort)
            {
                juce::MemoryBlock bytes;
                ASSERT_TRUE(demo.loadFileAsData(bytes));
                ASSERT_TRUE(demo.replaceWithData(bytes.getData(), bytes.getSize() / 2));
            }
            else
            {
                ASSERT_TRUE(library.getChildFile("Factory").deleteRecursively());
            }
        }
        const juce::File folder = ScratchFolder();
        const juce::File chunkFile = folder.getChildFile("start.chunk");
        const ProgramRun run = RunProgram({ KELTO_HOST_PROGRAM, "render", KELTO_VST_LIBRARY, "--seconds", "0.1",
                                            "--settle", "60", "--out", folder.getChildFile("start.wav").getFullPathName(),
                                            "--chunk-out", chunkFile.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0u) << "the state is reported loaded: " << run.output;
        EXPECT_TRUE(run.output.contains(told)) << (again ? "the next start too: " : "") << run.output;
        EXPECT_TRUE(run.output.contains("Kelto starts with the default project.")) << run.output;
        juce::MemoryBlock saved;
        ASSERT_TRUE(chunkFile.loadFileAsData(saved));
        const auto* bytes = static_cast<const std::uint8_t*>(saved.getData());
        EXPECT_NE(Split(Inflate(Bytes(bytes, bytes + saved.getSize()))).id, juce::String(Content::kDemoId));
        folder.deleteRecursively();
    }
    lastPreset.deleteFile();
    InstallContent();
}

INSTANTIATE_TEST_SUITE_P(Damage, KeltoVstDamagedContentTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& cutShort) {
                             return std::string(cutShort.param ? "DemoCutShort" : "FactoryFolderDeleted");
                         });

} // namespace
