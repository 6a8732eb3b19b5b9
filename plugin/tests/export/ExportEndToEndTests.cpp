// The factory demo's pattern A1 leaves the plug-in as files other programs open: a WAV
// render through the UI event manager's exporter thread, read back by libsndfile and sox,
// and a Standard MIDI File read back by libsmf. A render cancelled midway leaves the target
// as it was.

#include "PluginTestSupport.h"
#include "ReadBackSupport.h"
#include "SoundingKit.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/midi/MorvaneMidiManager.h"
#include "engine/product/PatternRecord.h"
#include "events/ZRKUIEventManager.h"
#include "model/PatternMidiFile.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "testing/SignalAnalysis.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace Morvane::Kelto::Testing {
namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kTempoParameter = 3120;
constexpr int kFirstNote = 60;

// The install step of a fresh install, into this process's own folders.
void InstallContent()
{
    // The child's output is read to its end before the wait, so a full pipe cannot stall it, and
    // that text becomes the failure message if the exit code is not 0. The wait is capped at five
    // minutes. A failed assertion returns from this helper only: SetUp still runs on, but
    // googletest then skips the test body.
    juce::ChildProcess content;
    ASSERT_TRUE(content.start(juce::StringArray { KELTO_CONTENT_EXECUTABLE, "install", KELTO_BUILD_RESOURCES_DIR,
                                                  KELTO_BUILD_LIBRARY_DIR }));
    const juce::String output = content.readAllProcessOutput();
    ASSERT_TRUE(content.waitForProcessToFinish(300000));
    ASSERT_EQ(content.getExitCode(), 0u) << output;
}

class DemoExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test of the fixture, so no instance is created until the install step
        // has been through.
        InstallContent();
        // This only picks a name not yet taken, so tests never share a folder; the next line
        // creates it. The cancel test relies on starting with an empty one, since it counts the
        // files.
        m_folder = GetTestRoot().getChildFile("exports").getNonexistentChildFile("case", "");
        m_folder.createDirectory();
    }

    void TearDown() override
    {
        // The instance goes first: a test stopped by a failed assertion can leave a render
        // running, and the folder should not be deleted beneath it.
        m_processor.reset();
        m_folder.deleteRecursively();
    }

    // A host's instance at the rate, with the demo transferred into its kernel.
    void Launch(double rate)
    {
        m_processor.reset(dynamic_cast<ZRKAudioProcessor*>(createPluginFilter()));
        ASSERT_NE(m_processor, nullptr);
        m_processor->prepareToPlay(rate, kBlock);
        std::string why;
        ASSERT_TRUE(SettleKit(*m_processor, &why)) << why;
    }

    // The reference points into the current instance's chunk manager, so it must not be used after
    // Launch or TearDown replaces or destroys m_processor. The tests pass the same two zeros to
    // StartAudioExporter.
    PatternRecord& PatternA1() { return *m_processor->GetChunkManager()->GetPatternInfoReader().GetPattern(0, 0); }
    // Read through the parameter rather than from the exporter. The tests expect 1 after a
    // finished render and -1 after a cancelled one.
    float Progress() { return m_processor->GetParameter(ParamId::ExportProgress); }

    // Lets the exporter run, reading the progress while it does; the values seen in order.
    std::vector<float> WatchProgress()
    {
        std::vector<float> seen;
        ZRKAudioExporter* exporter = m_processor->GetUIEventManager()->GetAudioExporter();
        const auto until = juce::Time::getMillisecondCounter() + 600000;
        while (exporter != nullptr && exporter->isThreadRunning() && juce::Time::getMillisecondCounter() < until)
        {
            const float p = Progress();
            // Only changes are kept: readings of 0, 0, 0.1, 0.1, 0.3 leave 0, 0.1, 0.3.
            if (seen.empty() || seen.back() != p)
                seen.push_back(p);
            juce::Thread::sleep(1);
        }
        // The thread can finish between the last reading and the loop's check, so the final value
        // is read once more. It may repeat the previous entry, which the is_sorted check allows.
        seen.push_back(Progress());
        return seen;
    }

    juce::File m_folder;
    std::unique_ptr<ZRKAudioProcessor> m_processor;
};

// Where the first difference of the signal gains energy within 4 ms of a frame against the
// 4 ms that end 2 ms before it: the attack of a hit.
bool RisesAt(const std::vector<float>& x, int frame, int rate)
{
    // At 44100 Hz the span is 176 frames and the 2 ms gap is 88, so a hit at frame 5512 compares
    // frames 5512 to 5687 with 5248 to 5423. The gap keeps an attack that starts slightly early
    // out of the "before" window.
    const int span = 4 * rate / 1000;
    auto energy = [&](int from) {
        double sum = 0.0;
        // Starts at 1 at the earliest because each difference needs the preceding sample, and
        // stops at the end of the signal.
        for (int i = std::max(from, 1); i < from + span && i < static_cast<int>(x.size()); ++i)
        {
            const double d = static_cast<double>(x[static_cast<std::size_t>(i)]) - x[static_cast<std::size_t>(i) - 1];
            sum += d * d;
        }
        return sum / span;
    };
    // A frame too near the start for a full earlier window, below 264 at 44100 Hz, is compared
    // with silence.
    const double before = frame >= span + rate / 500 ? energy(frame - span - rate / 500) : 0.0;
    // Energy must more than quadruple, roughly a doubling in amplitude, so a decaying tail does
    // not count. The small constant keeps pure silence, 0 against 0, from passing as noise would.
    return energy(frame) > 4.0 * before + 1e-7;
}

TEST_F(DemoExportTest, PatternA1RendersToAStereoPcmWavOfExactlyItsLengthWithHitsOnItsTrigSteps)
{
    constexpr double rate = kRate;
    Launch(rate);
    const PatternRecord& pattern = PatternA1();
    // Maps the normalised value to 10 to 300 beats per minute. At 120 with four steps per beat, a
    // step lasts 60 / 480 * 44100 = 5512.5 frames, and 16 steps make 88200.
    const double tempo = m_processor->GetParameter(ParamId{kTempoParameter}) * 290.0 + 10.0;
    const double stepsPerBeat = GetStepsPerQuarter(pattern.resolution);
    const double stepFrames = 60.0 / (tempo * stepsPerBeat) * rate;
    // The fraction is dropped only after multiplying by the whole length, so rounding does not add
    // up from step to step.
    const auto frames = static_cast<long long>(pattern.length * stepFrames);
    // A set, because tracks that trigger on the same step produce a single attack in the mix.
    std::set<int> trigSteps;
    for (int track = 0; track < kPatternTracks; ++track)
        for (int step = 0; step < pattern.length; ++step)
            if (pattern.tracks[track][step].trig != 0)
                trigSteps.insert(step);
    ASSERT_FALSE(trigSteps.empty());

    const juce::File target = m_folder.getChildFile("A1.wav");
    ASSERT_TRUE(m_processor->GetUIEventManager()->StartAudioExporter(target, 0, 0));
    const std::vector<float> progress = WatchProgress();
    // Seen rising while the render ran, in steps, to the end.
    EXPECT_GE(progress.size(), 4u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0f);

    // Read only after WatchProgress has returned, once the exporter thread has stopped.
    const SndfileAudio audio = ReadWithSndfile(target);
    ASSERT_TRUE(audio.opened);
    EXPECT_EQ(audio.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(audio.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.rate, static_cast<int>(rate));
    EXPECT_EQ(audio.frames, frames);

    EXPECT_EQ(SoxInfo(target, "-t"), "wav");
    EXPECT_EQ(SoxInfo(target, "-c"), "2");
    EXPECT_EQ(SoxInfo(target, "-r"), juce::String(static_cast<int>(rate)));
    EXPECT_EQ(SoxInfo(target, "-s"), juce::String(frames));
    EXPECT_EQ(SoxInfo(target, "-e"), "Signed Integer PCM");

    EXPECT_GT(Morvane::Testing::Rms(audio.left), 1e-3);
    // A hit starts on every trig step and on no other.
    for (int step = 0; step < pattern.length; ++step)
        EXPECT_EQ(RisesAt(audio.left, static_cast<int>(step * stepFrames), static_cast<int>(rate)),
                  trigSteps.count(step) != 0)
            << "step " << step;
}

TEST_F(DemoExportTest, ACancelMidwayEndsTheProgressAtMinusOneAndKeepsTheTargetsBytes)
{
    Launch(kRate);
    const juce::File target = m_folder.getChildFile("kept.wav");
    ASSERT_TRUE(target.replaceWithText("an earlier file"));
    ZRKUIEventManager& manager = *m_processor->GetUIEventManager();
    ASSERT_TRUE(manager.StartAudioExporter(target, 0, 0));
    const auto until = juce::Time::getMillisecondCounter() + 600000;
    while (Progress() < 0.2f && manager.GetAudioExporter()->isThreadRunning()
           && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep(1);
    // If the render had already ended, the next call would have nothing to cancel.
    ASSERT_TRUE(manager.GetAudioExporter()->isThreadRunning()) << "the render ended before it was cancelled";
    // With -1 as its second argument the call cancels the running render and returns false. The
    // checks below follow without a wait, so the cancellation must be complete when it returns.
    EXPECT_FALSE(manager.StartAudioExporter(target, -1, 0));

    EXPECT_EQ(Progress(), -1.0f);
    EXPECT_EQ(target.loadFileAsString(), "an earlier file");
    EXPECT_EQ(m_folder.getNumberOfChildFiles(juce::File::findFiles), 1) << "no partial file is left";
}

TEST_F(DemoExportTest, PatternA1AsAMidiFileHasOneNoteOnPerTrigOnItsPadsNoteAtItsStep)
{
    Launch(kRate);
    MorvaneMidiManager mapping;
    // Pads take consecutive notes, so pad index 3 gets note 63; the expected notes below use the
    // same sum.
    for (int pad = 0; pad < kPatternTracks; ++pad)
        mapping.SetNoteMapping(kFirstNote + pad, ParamId::PadTrigger1 + pad);
    const PatternRecord& pattern = PatternA1();
    const juce::File written = ExportPatternToMidiFile(mapping, *MorvaneFindFolder::GetInstance(), pattern,
                                                       m_folder.getChildFile("A1.mid").getFullPathName(), -1);
    ASSERT_TRUE(written.existsAsFile());

    const SmfContents smf = ReadWithSmf(written);
    ASSERT_TRUE(smf.opened);
    EXPECT_EQ(smf.ppqn, 480);
    // With four steps per quarter a step is 120 ticks, so step 4 is expected at pulse 480.
    const int ticksPerStep = static_cast<int>(480.0 / GetStepsPerQuarter(pattern.resolution));
    // A multiset keeps duplicates, so a note written twice at one step fails the comparison.
    // Unlike the WAV test, each track's trig counts separately.
    std::multiset<std::pair<int, int>> expected;
    for (int track = 0; track < kPatternTracks; ++track)
        for (int step = 0; step < pattern.length; ++step)
            if (pattern.tracks[track][step].trig != 0)
                expected.insert({ step * ticksPerStep, kFirstNote + track });
    ASSERT_FALSE(expected.empty());
    std::multiset<std::pair<int, int>> heard;
    for (const SmfNote& note : smf.notes)
    {
        heard.insert({ note.pulses, note.note });
        // Counted from one, 10 is the General MIDI percussion channel.
        EXPECT_EQ(note.channel, 10);
    }
    EXPECT_EQ(heard, expected);
}

} // namespace
} // namespace Morvane::Kelto::Testing
