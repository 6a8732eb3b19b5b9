// The processor as the host sees it: identity, buses, parameters, programs, silence, the
// state chunk and the host kind.

#include "PluginTestSupport.h"

#include "LogCapture.h"

#include "base/files/MorvaneFindFolder.h"
#include "base/presets/MorvanePreferedPresetManager.h"
#include "engine/plumbing/KernelMessage.h"
#include "events/ZRKUIEventManager.h"
#include "plugin/EditorDialogs.h"
#include "model/ModelDialogInterface.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "testing/AllocationWatch.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

TEST(ProcessorTest, ReportsTheKeltoIdentityBusesAndPrograms)
{
    const auto processor = CreateAs(juce::AudioProcessor::wrapperType_VST);
    auto* zrk = dynamic_cast<ZRKAudioProcessor*>(processor.get());
    ASSERT_NE(zrk, nullptr);
    EXPECT_TRUE(zrk->IsUsable());

    EXPECT_EQ(zrk->getName(), "Kelto");
    EXPECT_EQ(zrk->getTotalNumInputChannels(), 2);
    EXPECT_EQ(zrk->getTotalNumOutputChannels(), 32);
    EXPECT_TRUE(zrk->acceptsMidi());
    EXPECT_TRUE(zrk->producesMidi());
    EXPECT_FALSE(zrk->silenceInProducesSilenceOut());
    EXPECT_EQ(zrk->getTailLengthSeconds(), 0.0);
    EXPECT_EQ(zrk->getNumParameters(), 769);

    EXPECT_EQ(zrk->getNumPrograms(), 1);
    EXPECT_EQ(zrk->getCurrentProgram(), 0);
    zrk->setCurrentProgram(0);
    zrk->changeProgramName(0, "renamed");
    EXPECT_EQ(zrk->getProgramName(0), "");

    EXPECT_FALSE(zrk->HasValuePopup(ParamId{3131}));
    EXPECT_TRUE(zrk->HasValuePopup(ParamId{3130}));
    EXPECT_TRUE(zrk->HasValuePopup(ParamId{0}));
}

TEST(ProcessorTest, ChannelsAreNamedByTheirNumberAndPairedInStereo)
{
    const auto processor = CreateAs(juce::AudioProcessor::wrapperType_VST);
    struct Case
    {
        bool input;
        int index;
        const char* name;
    };
    for (const Case c : { Case { true, 0, "1" }, Case { true, 1, "2" }, Case { false, 0, "1" },
                          Case { false, 1, "2" }, Case { false, 9, "10" }, Case { false, 31, "32" } })
    {
        const auto name = c.input ? processor->getInputChannelName(c.index) : processor->getOutputChannelName(c.index);
        EXPECT_EQ(name, c.name) << (c.input ? "input " : "output ") << c.index;
        EXPECT_TRUE(c.input ? processor->isInputChannelStereoPair(c.index)
                            : processor->isOutputChannelStereoPair(c.index));
    }
}

TEST(ProcessorTest, HostKindFollowsTheWrapperByMeaning)
{
    using P = juce::AudioProcessor;
    const std::vector<std::pair<P::WrapperType, float>> cases {
        { P::wrapperType_VST, 3.0f },        { P::wrapperType_VST3, 3.0f },     { P::wrapperType_AudioUnit, 2.0f },
        { P::wrapperType_AudioUnitv3, 2.0f }, { P::wrapperType_AAX, 4.0f },      { P::wrapperType_Standalone, 1.0f },
        { P::wrapperType_Undefined, 0.0f },  { P::wrapperType_Unity, 0.0f },    { P::wrapperType_LV2, 0.0f },
    };
    for (const auto& [type, kind] : cases)
        EXPECT_EQ(ZRKAudioProcessor::HostKindForWrapperType(type), kind) << P::getWrapperTypeDescription(type);

    // The factory stores it as parameter 3836, after letting 5383 through as 1.0.
    const auto processor = CreateAs(P::wrapperType_VST);
    auto& zrk = dynamic_cast<ZRKAudioProcessor&>(*processor);
    EXPECT_EQ(zrk.GetParameter(ParamId::HostKind), 3.0f);
    EXPECT_EQ(zrk.GetParameter(ParamId::AlertsEnabled), 1.0f);
}

TEST(ProcessorTest, RendersExactSilenceOnEveryOutputForAnyBlockLength)
{
    const auto processor = CreateAs(juce::AudioProcessor::wrapperType_VST);
    processor->prepareToPlay(48000.0, 512);
    for (const int samples : { 1, 31, 32, 33, 64, 100, 512, 0, 7 })
    {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(127)), 0);
        const auto buffer = RunBlock(*processor, samples, midi, 0.75f);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < samples; ++i)
                ASSERT_EQ(buffer.getSample(c, i), 0.0f) << "block " << samples << " channel " << c << " sample " << i;
    }
}

TEST(ProcessorTest, SuspendedProcessorOutputsSilenceInsteadOfItsInput)
{
    const auto processor = CreateAs(juce::AudioProcessor::wrapperType_VST);
    processor->prepareToPlay(44100.0, 64);
    processor->suspendProcessing(true);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, juce::uint8(127)), 0);
    const auto buffer = RunBlock(*processor, 64, midi, 0.5f);
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
    EXPECT_TRUE(midi.isEmpty());
}

// A processor started as the factory starts one, without the host kind.
std::unique_ptr<ZRKAudioProcessor> CreateStarted()
{
    auto processor = std::make_unique<ZRKAudioProcessor>();
    processor->Initialise();
    processor->RestoreFilterState();
    return processor;
}

// What the start could not load is logged at once and shown once, by the dialogs the
// instance has when it starts: its own keep it until its editor is on the screen (no editor
// exists yet when a host creates the instance).
TEST(ProcessorTest, AStartProjectThatCannotBeLoadedIsShownOnceByTheInstancesDialogs)
{
    class RecordingDialogs : public ModelDialogInterface
    {
    public:
        void ShowAlertMessage(AlertIcon, const juce::String& title, const juce::String& message) override
        {
            alerts.push_back(title + "|" + message);
        }
        std::vector<juce::String> alerts;
    };
    ASSERT_EQ(MorvaneAudioFilter::GetLiveInstanceCount(), 0) << "the library is read by the first instance";
    juce::File library;
    juce::File lastPreset;
    {
        const auto probe = CreateStarted();
        library = MorvaneFindFolder::GetInstance()->GetSavePresetFolder();
        lastPreset = MorvaneFindFolder::GetInstance()->GetLastPresetPrefsFile();
    }
    // The library names a launch project it does not hold; nothing was used last.
    const juce::File preferred = library.getChildFile(MorvanePreferedPresetManager::GetFileName(0));
    const juce::File factory = library.getChildFile("Factory");
    const bool hadFactory = factory.isDirectory();
    ASSERT_TRUE(factory.createDirectory());
    const char record[] = "\0\0\0\0F_gone";
    ASSERT_TRUE(preferred.replaceWithData(record, sizeof(record)));
    std::optional<Morvane::Testing::LogCapture> log;
    const auto start = [&](ModelDialogInterface* dialogs) {
        lastPreset.deleteFile();
        auto processor = std::make_unique<ZRKAudioProcessor>();
        // After the first instance's set-up, which configures the log.
        log.emplace(std::initializer_list<std::string_view> { "gui" });
        processor->Initialise();
        processor->setParameter(ParamId::AlertsEnabled, 1.0f);
        if (dialogs != nullptr)
            processor->SetDialogs(dialogs);
        processor->RestoreFilterState();
        return processor;
    };

    RecordingDialogs dialogs;
    auto processor = start(&dialogs);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_TRUE(dialogs.alerts[0].contains("\"F_gone\"") &&
                dialogs.alerts[0].endsWith("Kelto starts with the default project."))
        << dialogs.alerts[0];
    EXPECT_TRUE(processor->GetStartProblem().isEmpty());
    processor->SetDialogs(nullptr);
    processor->SetDialogs(&dialogs);
    EXPECT_EQ(dialogs.alerts.size(), 1u) << "once";
    processor.reset();

    // The instance's own: kept for its editor, said in the log; an instance closed before
    // any editor opened says that too.
    processor = start(nullptr);
    EXPECT_NE(processor->GetDialogs(), nullptr);
    EXPECT_EQ(processor->GetDialogs(), processor->GetOwnDialogs());
    EXPECT_TRUE(processor->GetStartProblem().isEmpty());
    EXPECT_NE(log->LineWith("alert kept until the editor is on the screen: Error: "), "");
    processor.reset();
    EXPECT_NE(log->LineWith("alert not shown (no editor opened): Error: "), "");
    log.reset();
    preferred.deleteFile();
    if (!hadFactory)
        factory.deleteRecursively();
}

// The instance's own dialogs are attached as the host creates it, to every consumer of the
// model's dialogs; dialogs put in later reach them all, and none leaves them with none. An
// alert of the UI event manager then reaches the user through them (here, with dialogs
// turned off, their log line).
TEST(ProcessorTest, TheInstancesOwnDialogsReachEveryConsumer)
{
    const auto created = CreateAs(juce::AudioProcessor::wrapperType_VST);
    auto& processor = dynamic_cast<ZRKAudioProcessor&>(*created);
    const auto holders = [&] {
        return std::vector<ModelDialogInterface*> {
            processor.GetDialogs(), processor.GetChunkManager()->GetDialogs(),
            processor.GetFilterManager(0)->GetDialogs(), processor.GetFilterManager(1)->GetDialogs(),
            processor.GetUIEventManager()->GetDialogs()
        };
    };
    ModelDialogInterface* const own = processor.GetOwnDialogs();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(holders(), std::vector<ModelDialogInterface*>(5, own));

    class Other : public ModelDialogInterface
    {
    public:
        void ShowAlertMessage(AlertIcon, const juce::String&, const juce::String&) override {}
    } other;
    processor.SetDialogs(&other);
    EXPECT_EQ(holders(), std::vector<ModelDialogInterface*>(5, &other));
    processor.SetDialogs(own);

    Morvane::Testing::LogCapture log({ "gui" });
    const juce::File text = GetTestRoot().getChildFile("notes.txt");
    ASSERT_TRUE(text.replaceWithText("no audio"));
    EXPECT_FALSE(processor.GetUIEventManager()->LoadDroppedSampleFile(text));
    EXPECT_NE(log.LineWith("alert not shown (dialogs are turned off): File not supported: The file you selected is not "
                           "supported by the application"),
              "");
    text.deleteFile();
}

TEST(ProcessorTest, HostAutomationTakesTheAudioThreadPathAndOnlyItsIds)
{
    const auto processor = CreateAs(juce::AudioProcessor::wrapperType_VST);
    auto& zrk = dynamic_cast<ZRKAudioProcessor&>(*processor);

    // The test thread is the message thread: without an editor the change takes the path of
    // the other threads rather than being lost.
    zrk.setParameter(8, 0.25f);
    EXPECT_EQ(zrk.GetParameter(ParamId::MixerInstTrack2Mute), 0.25f);

    std::thread audio([&] {
        zrk.setParameter(7, 0.25f);
        zrk.setParameter(768, 0.5f);
        zrk.setParameter(769, 0.5f);    // beyond the host parameters
        zrk.setParameter(3154, 1.0f);   // not the host's to set
        zrk.setParameter(ParamId::HostKind, 1.0f);
        zrk.setParameter(-1, 1.0f);
    });
    audio.join();

    EXPECT_EQ(zrk.GetParameter(ParamId::MixerInstTrack1Mute), 0.25f);
    EXPECT_EQ(zrk.getParameter(768), 0.5f);
    EXPECT_EQ(zrk.GetParameter(ParamId{769}), 0.0f);
    EXPECT_EQ(zrk.GetParameter(ParamId::RecordOn), 0.0f);
    EXPECT_EQ(zrk.GetParameter(ParamId::HostKind), 1.0f);
    EXPECT_EQ(zrk.GetParameter(ParamId{-1}), 0.0f);
    EXPECT_EQ(zrk.GetParameter(ParamId{ZRKAudioProcessor::kParameterCount}), 0.0f);

    // Mutes 7-22, solos 23-38 and id 105 also drive the hardware controller.
    for (const auto& [id, flagged] : std::vector<std::pair<int, bool>> {
             { 6, false }, { 7, true }, { 22, true }, { 23, true }, { 38, true }, { 39, false }, { 105, true },
             { 106, false } })
        EXPECT_EQ(zrk.IsControllerAutomated(ParamId{id}), flagged) << id;
}

TEST(ProcessorTest, MappedControllersAndNotesOfTheHostReachTheirParameters)
{
    const auto created = CreateAs(juce::AudioProcessor::wrapperType_VST);
    auto& processor = dynamic_cast<ZRKAudioProcessor&>(*created);
    processor.prepareToPlay(44100.0, 64);
    processor.GetMidiManager().SetControllerMapping(7, 40);
    const float before41 = processor.GetParameter(ParamId::MixerInstTrack3Volume1);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 64), 10);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 8, 127), 20);
    RunBlock(processor, 64, midi, 0.0f);

    EXPECT_FLOAT_EQ(processor.GetParameter(ParamId::MixerInstTrack2Volume1), 64.0f / 127.0f);
    EXPECT_EQ(processor.GetParameter(ParamId::MixerInstTrack3Volume1), before41) << "an unmapped controller changes nothing";

    // While a controller is being learned, mappings are not applied.
    processor.GetMidiManager().SetControllerLearnTarget(50);
    juce::MidiBuffer learning;
    learning.addEvent(juce::MidiMessage::controllerEvent(1, 7, 127), 0);
    RunBlock(processor, 64, learning, 0.0f);
    EXPECT_FLOAT_EQ(processor.GetParameter(ParamId::MixerInstTrack2Volume1), 64.0f / 127.0f);
}

// The kernel events of one kind read back from the kernel-event queue: bytes 0-3 of each.
std::vector<std::array<int, 4>> DrainKernelEvents(ZRKAudioProcessor& processor, int code)
{
    std::vector<std::array<int, 4>> found;
    KernelMessage message;
    while (processor.GetKernel()->Proxy().PopKernelEvent(message))
        if ((message.GetByte(0) & 0x7F) == code)
            found.push_back({ message.GetByte(0) & 0x7F, message.GetByte(1), message.GetByte(2), message.GetByte(3) });
    return found;
}

TEST(ProcessorTest, LearningPostsOneEventToAnOpenEditorAndTransportIsEchoed)
{
    const auto created = CreateAs(juce::AudioProcessor::wrapperType_VST);
    auto& processor = dynamic_cast<ZRKAudioProcessor&>(*created);
    processor.prepareToPlay(44100.0, 64);
    // The test reads the kernel's events itself.
    processor.StopKernelEventDispatch();
    processor.GetMidiManager().SetControllerLearnTarget(50);

    const auto moveController = [&processor](int value) {
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 21, value), 5);
        RunBlock(processor, 64, midi, 0.0f);
    };

    moveController(10);
    EXPECT_TRUE(DrainKernelEvents(processor, 83).empty()) << "no learn event while the editor is closed";

    processor.GetKernel()->SetEditorOpen(true);
    for (int value : { 20, 30, 40 })
        moveController(value);
    const auto learned = DrainKernelEvents(processor, 83);
    ASSERT_EQ(learned.size(), 1u) << "one learn event per learn session, however often the controller moves";
    EXPECT_EQ(learned[0], (std::array<int, 4> { 83, 24, 0, 21 }));

    // A one-byte transport message reaches the open editor as MIDI activity, padded with zeros.
    juce::MidiBuffer start;
    start.addEvent(juce::MidiMessage::midiStart(), 0);
    RunBlock(processor, 64, start, 0.0f);
    const auto activity = DrainKernelEvents(processor, 18);
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0], (std::array<int, 4> { 18, 0xFA, 0, 0 }));
}

// A learn that ends before any other MIDI arrives (a button that sends one message, a
// pad tapped before the editor took the learn) must leave the next learn request open:
// every request gets its learn event, for another parameter or the same one again.
TEST(ProcessorTest, EveryLearnRequestGetsItsLearnEventWithoutMidiBetweenThem)
{
    struct Case
    {
        const char* name;
        bool note;
        int firstTarget;
        int secondTarget;
    };
    const Case cases[] = {
        { "controller, another parameter", false, 50, 51 },
        { "controller, the same parameter again", false, 50, 50 },
        { "note, another pad", true, 3046, 3047 },
        { "note, the same pad again", true, 3046, 3046 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto created = CreateAs(juce::AudioProcessor::wrapperType_VST);
        auto& processor = dynamic_cast<ZRKAudioProcessor&>(*created);
        processor.prepareToPlay(44100.0, 64);
        processor.StopKernelEventDispatch();
        processor.GetKernel()->SetEditorOpen(true);
        auto& manager = processor.GetMidiManager();
        const auto request = [&](int target) {
            if (c.note)
                manager.SetNoteLearnTarget(target);
            else
                manager.SetControllerLearnTarget(target);
        };
        const auto send = [&](int number) {
            juce::MidiBuffer midi;
            midi.addEvent(c.note ? juce::MidiMessage::noteOn(1, number, juce::uint8(100))
                                 : juce::MidiMessage::controllerEvent(1, number, 100),
                          3);
            RunBlock(processor, 64, midi, 0.0f);
        };
        const auto learnEvents = [&] {
            std::vector<std::array<int, 4>> learned;
            for (const auto& event : DrainKernelEvents(processor, 83))
                if (event[1] == 24)
                    learned.push_back(event);
            return learned;
        };
        const int kind = c.note ? 1 : 0;

        request(c.firstTarget);
        send(36);
        ASSERT_EQ(learnEvents(), (std::vector<std::array<int, 4>> { { 83, 24, kind, 36 } }));
        // What the dispatcher does with the event on the message thread.
        if (c.note)
            manager.LearnNote(36);
        else
            manager.LearnController(36);

        request(c.secondTarget);
        send(37);
        EXPECT_EQ(learnEvents(), (std::vector<std::array<int, 4>> { { 83, 24, kind, 37 } }));
    }
}

TEST(ProcessorTest, TheAudioPathDoesNotAllocate)
{
    const auto created = CreateAs(juce::AudioProcessor::wrapperType_VST);
    auto& processor = dynamic_cast<ZRKAudioProcessor&>(*created);
    processor.prepareToPlay(44100.0, 512);
    processor.GetMidiManager().SetControllerMapping(7, 40);

    const int sizes[] = { 512, 1, 31, 33, 100, 64, 7 };
    juce::AudioBuffer<float> buffer(32, 512);
    // The host's views of its buffer are made before the watch: a view of 32 channels
    // allocates its channel table, which is the test's doing, not the processor's.
    std::map<int, juce::AudioBuffer<float>> views;
    for (int samples : sizes)
        views.try_emplace(samples, buffer.getArrayOfWritePointers(), 32, samples);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    const auto block = [&](int samples) {
        midi.clear();
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0);
        midi.addEvent(juce::MidiMessage::noteOn(1, 36, juce::uint8(100)), samples / 2);
        midi.addEvent(juce::MidiMessage::channelPressureChange(1, 64), samples - 1);
        midi.addEvent(juce::MidiMessage::midiStart(), samples - 1);
        processor.processBlock(views.at(samples), midi);
    };
    block(512); // first block outside the watch: lazily built state may allocate once

    Morvane::Testing::AllocationWatch watch;
    for (int samples : sizes)
        for (int round = 0; round < 10; ++round)
            block(samples);
    block(512);
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
}

// Hosts send automation from their audio thread between blocks; the processor hands such a
// change to its next block, and taking a lock on the way would make the host's audio thread
// wait for whichever thread holds it.
TEST(ProcessorTest, AChangeFromAThreadNotRenderingTakesNoLockAndReachesTheNextBlock)
{
    if (!Morvane::Testing::AllocationWatch::SeesEverything())
        GTEST_SKIP() << "this build does not count locks";
    RecordingProcessor processor;
    processor.Initialise();
    processor.prepareToPlay(44100.0, 64);
    juce::MidiBuffer midi;
    RunBlock(processor, 64, midi);
    const RampKernel& kernel = processor.Ramp();
    const int appliedBefore = kernel.appliedChanges;

    const int ids[] = { 400, 433, 512, 699 };
    constexpr int kRounds = 3;
    Morvane::Testing::WatchCounts seen;
    std::thread host([&] {
        Morvane::Testing::AllocationWatch watch;
        for (int round = 0; round < kRounds; ++round)
            for (int id : ids)
                processor.setParameter(id, 0.25f * static_cast<float>(round + 1));
        watch.Stop();
        seen = watch.Seen();
    });
    host.join();
    EXPECT_EQ(seen.Total(), 0) << seen;
    EXPECT_EQ(kernel.appliedChanges, appliedBefore);

    RunBlock(processor, 64, midi);
    EXPECT_EQ(kernel.appliedChanges - appliedBefore, kRounds * static_cast<int>(std::size(ids)));
    EXPECT_EQ(processor.GetDroppedParameterChanges(), 0u);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace
} // namespace Morvane::Kelto::Testing
