// The processor's controller and display services through the real kernel: command 83's
// sub-kinds as the editor sends them, the texts and lamps they post to the editor, the
// "Loaded" messages, the display state machine connected to the processor, and step
// toggling from pads.

#include "PluginTestSupport.h"

#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/KernelMessage.h"
#include "events/ZRKHWMsgManager.h"
#include "events/display/DisplayStateMachine.h"
#include "model/ModelDialogInterface.h"
#include "model/ZRKPatternRecallInfoReader.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "base/presets/MorvanePreset.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "sampleserver/SampleLoader.h"
#include "testing/AllocationWatch.h"
#include "testing/ThreadWatch.h"
#include "interface/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

std::uint32_t Command83(int subKind, int b2 = 0, int b3 = 0)
{
    return 83u | static_cast<std::uint32_t>(subKind) << 8 | static_cast<std::uint32_t>(b2) << 16 |
           static_cast<std::uint32_t>(b3) << 24;
}

std::uint32_t WithLength(std::uint32_t word, int bytes)
{
    return (word & 0xFFFFu) | 0x80u | static_cast<std::uint32_t>(bytes) << 16;
}

// One code-83 event to the editor: its sub-kind, its header's high half and its payload.
struct EditorEvent
{
    int subKind = 0;
    std::uint32_t high = 0;
    std::vector<std::int32_t> words; // the message's words after the header
    std::string text;                // the payload read as bytes up to the first zero
};

class ProcessorServicesTest : public ::testing::Test
{
protected:
    ProcessorServicesTest()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST);
        created.reset(createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        processor = dynamic_cast<ZRKAudioProcessor*>(created.get());
        processor->prepareToPlay(44100.0, 512);
        // The test reads the kernel's events itself.
        processor->StopKernelEventDispatch();
        Block();
        Events();
    }

    ZRKSoftwareKernel& Kernel() { return *processor->GetProductKernel(); }

    void Block()
    {
        juce::MidiBuffer midi;
        RunBlock(*processor, 32, midi, 0.0f);
    }

    // The command as the editor's FIFO hands it to the kernel (on this thread, between
    // blocks), then one block so that what it posted goes out.
    int Dispatch(std::uint32_t word, const std::vector<std::uint32_t>& payload = {})
    {
        const int result = Kernel().DispatchCommand(word, payload);
        Block();
        return result;
    }

    // The code-83 events of the sub-kind (all with -1); the controller thread's shown lines
    // (sub-kind 3 with 36 bytes) only when asked for.
    std::vector<EditorEvent> Events(int subKind = -1, bool withLines = false)
    {
        std::vector<EditorEvent> found;
        KernelMessage message;
        while (Kernel().Proxy().PopKernelEvent(message))
        {
            if ((message.GetByte(0) & 0x7F) != 83 || (subKind >= 0 && message.GetByte(1) != subKind))
                continue;
            EditorEvent event;
            event.subKind = message.GetByte(1);
            event.high = static_cast<std::uint32_t>(message.words[1]) >> 16;
            if (event.subKind == 3 && event.high == 36u && !withLines)
                continue;
            const int words = std::clamp((message.words[0] + 3) / 4 - 1, 0, KernelMessage::kWordCount - 2);
            event.words.assign(message.words + 2, message.words + 2 + words);
            char bytes[KernelMessage::kMaxBytes + 1] = {};
            std::memcpy(bytes, message.words + 2, static_cast<std::size_t>(words) * 4);
            event.text = bytes;
            found.push_back(event);
        }
        return found;
    }

    std::unique_ptr<juce::AudioProcessor> created;
    ZRKAudioProcessor* processor = nullptr;
};

std::vector<std::uint32_t> TextPayload(const std::string& text, std::uint32_t flags = 0)
{
    std::vector<std::uint32_t> payload { flags };
    for (std::size_t i = 0; i < text.size(); i += 4)
    {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4 && i + k < text.size(); ++k)
            word |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i + k])) << (8 * k);
        payload.push_back(word);
    }
    return payload;
}

TEST_F(ProcessorServicesTest, EverySubKindOfTheEditorsRequestsThroughTheRealKernel)
{
    // Display texts: a length of 8 carries no text, 32 words fill 128 bytes, more are cut.
    EXPECT_EQ(Dispatch(WithLength(Command83(3), 8), TextPayload("")), 0);
    EXPECT_TRUE(Events(3).empty());

    std::string full;
    for (int i = 0; i < 128; ++i)
        full.push_back(static_cast<char>('a' + i % 26));
    Dispatch(WithLength(Command83(3), 8 + 128), TextPayload(full, 1));
    auto texts = Events(3);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].high, 128u);
    EXPECT_EQ(texts[0].text, full);

    Dispatch(WithLength(Command83(3), 8 + 160), TextPayload(full + std::string(32, 'z'), 1));
    texts = Events(3);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].high, 128u);
    EXPECT_EQ(texts[0].text, full);

    // Load confirmations: "<kind> Loaded" for kinds 1-6 only.
    Dispatch(Command83(17, 2));
    texts = Events(3);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Kit Loaded");
    EXPECT_EQ(texts[0].high, 10u);
    Dispatch(Command83(17, 7));
    Dispatch(Command83(17, 0));
    EXPECT_TRUE(Events(3).empty());

    // Lamps go to the controller only; refreshes of controls and of the display post
    // nothing to the editor; (16, 5) is no refresh at all.
    for (std::uint32_t word : { Command83(2, 0, 55), Command83(2, 1, 55), Command83(2, 2, 55), Command83(44, 16, 5),
                                Command83(44, 3, 39), Command83(33) })
        EXPECT_EQ(Dispatch(word), 0) << std::hex << word;
    EXPECT_TRUE(Events(2).empty());

    // The parameter check: settled gives event 35 (16 bytes), else event 34 (20 bytes).
    processor->SetParameter(ParamId::MixerInstTrack2Volume1, 0.25f, ParameterChanges::kStandardChange);
    Block();
    Events();
    Dispatch(WithLength(Command83(36), 12), { 40, std::bit_cast<std::uint32_t>(0.25f) });
    Dispatch(WithLength(Command83(36), 12), { 40, std::bit_cast<std::uint32_t>(0.5f) });
    const auto checks = Events();
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].subKind, 35);
    EXPECT_EQ(checks[1].subKind, 34);

    // A refused sample load still marks its part and reaches its listener as dropped.
    struct Listener : StreamingService::SampleLoaderListener
    {
        void OnSampleDone() override { done.fetch_add(1); }
        void OnLoadingCancelled() override {}
        std::atomic<int> done { 0 };
    } listener;
    Kernel().TakeSampleChangedMask();
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&listener));
    Dispatch(WithLength(Command83(14), 24), { 5u | 9u << 8, 0, 0, static_cast<std::uint32_t>(address),
                                             static_cast<std::uint32_t>(address >> 32) });
    EXPECT_EQ(Kernel().GetSampleChangedMask(), 1u << 5);
    EXPECT_EQ(Kernel().GetRefusedSampleRequestCount(), 1);
    EXPECT_TRUE(Morvane::Testing::WaitUntil([&] { return listener.done.load() > 0; }));
    EXPECT_EQ(listener.done.load(), 1);

    // Transport: start, stop, pause through the play state.
    Kernel().StartSequencer(0.0);
    EXPECT_EQ(processor->GetParameter(ParamId::PlayState), 1.0f);
    Kernel().HaltSequencer(true);
    EXPECT_EQ(processor->GetParameter(ParamId::PlayState), 0.0f);
    Kernel().HaltSequencer(false);
    EXPECT_EQ(processor->GetParameter(ParamId::PlayState), 2.0f);
    EXPECT_EQ(Kernel().GetDroppedCommandCount(), 0);
}

TEST_F(ProcessorServicesTest, ControllerValuesAndTextsPostTheirEditorEvents)
{
    processor->SendControllerValue(55, 1, true);
    processor->SendControllerValue(18, 0, false);
    processor->SendDisplayText("Erasing\nPad 3 ", 14, true, true);
    processor->SendDisplayText("", 0, true, true);
    Block();
    const auto events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].subKind, 2);
    EXPECT_EQ(events[0].high, (1u << 8) | 55u);
    EXPECT_EQ(events[1].subKind, 3);
    EXPECT_EQ(events[1].text, "Erasing\nPad 3 ");
    EXPECT_TRUE(processor->GetDisplayStateMachine()->IsMessageShown()) << "a touching text stamps the display";

    // The controller display turned off keeps texts back unless forced.
    processor->SetParameter(ParamId::ControllerDisplayOff, 1.0f, ParameterChanges::kStandardChange);
    processor->SendDisplayText("Hidden", 6, true, false);
    KernelProcessorServices::DisplayTextOptions forced;
    forced.postToEditor = true;
    forced.force = true;
    processor->SendDisplayText("Forced", 6, forced);
    Block();
    const auto shown = Events(3);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Forced");
}

TEST_F(ProcessorServicesTest, TheControllerThreadHandsItsShownLinesToTheEditor)
{
    // What the start showed (parameters set for the controller) goes first.
    for (int quiet = 0; quiet < 40;)
    {
        Block();
        quiet = Events(3, true).empty() ? quiet + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    processor->SendDisplayText("Pattern Length\n   16 Step(s)", 28, false, true);
    std::vector<std::string> lines;
    EXPECT_TRUE(Morvane::Testing::WaitUntil([&] {
        Block();
        for (const auto& event : Events(3, true))
            if (event.high == 36u)
                lines.push_back(event.text);
        return !lines.empty();
    }));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Pattern Length\n   16 Step(s)");
}

// A change for the controller moves its lamps (those the editor mirrors arrive as sub-kind 2
// events), and with show its name and value go on the controller's display, whose lines the
// editor gets; never for the ids the display leaves out, nor while it is locked, nor for a
// change that is not for the controller.
TEST_F(ProcessorServicesTest, AChangeForTheControllerMovesItsLampsAndShowsItsName)
{
    const auto shownWithin = [&](int milliseconds) {
        std::vector<std::string> lines;
        for (int waited = 0; waited < milliseconds && lines.empty(); waited += 5)
        {
            Block();
            for (const auto& event : Events(3, true))
                if (event.high == 36u)
                    lines.push_back(event.text);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return lines;
    };
    processor->SetParameter(ParamId::LengthEdit, 1.0f, ParameterChanges::kStandardChange);
    Block();
    std::vector<std::uint32_t> lamps;
    for (const auto& event : Events(2))
        lamps.push_back(event.high);
    EXPECT_NE(std::find(lamps.begin(), lamps.end(), 36u + (1u << 8)), lamps.end());
    EXPECT_NE(std::find(lamps.begin(), lamps.end(), 37u + (1u << 8)), lamps.end());
    processor->SetParameter(ParamId::LengthEdit, 0.0f, ParameterChanges::kStandardChange);
    shownWithin(300);

    processor->SetParameter(ParamId::MixerInstTrack1Mute, 1.0f, ParameterChanges::kStandardChange);
    processor->SetParameter(ParamId::MixerInstTrack1Pan1, 0.25f, ParameterChanges::kKernelOnly);
    EXPECT_TRUE(shownWithin(300).empty()) << "a mute, and a change not for the controller";

    const std::string name = processor->getParameterName(57).toStdString();
    ASSERT_FALSE(name.empty());
    processor->SetParameter(ParamId::MixerInstTrack1Pan1, 0.75f, ParameterChanges::kStandardChange);
    const auto lines = shownWithin(2000);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find('\n')), name.substr(0, 16));
    EXPECT_TRUE(processor->GetDisplayStateMachine()->IsMessageShown());

    processor->SetParameter(ParamId::ControllerDisplayOff, 1.0f, ParameterChanges::kModelOnly);
    processor->SetParameter(ParamId::MixerInstTrack1Pan1, 0.5f, ParameterChanges::kStandardChange);
    EXPECT_TRUE(shownWithin(300).empty()) << "the display is locked";
}

TEST_F(ProcessorServicesTest, TheDisplayStateMachineReachesTheProcessorAndItsKernel)
{
    // Erase mode as the kernel's parameter handler reports it, then pad 3 picked.
    DisplayStateMachine& machine = *processor->GetDisplayStateMachine();
    processor->SetParameter(ParamId::CopyMode, 1.0f, ParameterChanges::kModelOnly);
    machine.SetCopyEraseMode(1);
    Block();
    machine.AddCopyEraseSelection(DisplayStateMachine::kPadSelection, 2); // pad 3
    Block();
    std::vector<std::string> texts;
    bool lit = false;
    for (const auto& event : Events())
    {
        if (event.subKind == 3)
            texts.push_back(event.text);
        lit = lit || (event.subKind == 2 && event.high == 55u + (1u << 8));
    }
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Erase: Press\nPad, Pattern or Bank");
    EXPECT_EQ(texts[1], "Erasing\nPad 3 ");
    EXPECT_TRUE(lit) << "pad 3's element 55 lights";
}

TEST_F(ProcessorServicesTest, PadsToggleStepsOfTheSelectedInstrumentOnly)
{
    const auto toggles = [&] {
        Block();
        std::vector<std::vector<std::int32_t>> found;
        for (const auto& event : Events(39))
            found.push_back(event.words);
        return found;
    };
    processor->SetParameter(ParamId::PadVelocity, 1.0f, ParameterChanges::kStandardChange);  // full velocity
    processor->SetParameter(ParamId::CurrentSteps, 1.0f, ParameterChanges::kStandardChange);  // step page 2
    processor->SetParameter(ParamId::SelectedInstrument, 4.0f / 15.0f, ParameterChanges::kStandardChange);
    Block();
    Events();

    processor->ToggleStepFromPad(2, false);
    auto found = toggles();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_GE(found[0].size(), 5u);
    EXPECT_EQ(found[0][0], 2) << "mode: step";
    EXPECT_EQ(found[0][1], 0 | 0 << 8 | 18 << 16 | 4 << 24) << "bank, pattern, step 16 + 2, instrument 4";
    EXPECT_EQ(found[0][2], 127) << "an empty step is set with the pad velocity";
    auto& reader = processor->GetChunkManager()->GetPatternInfoReader();
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&reader));
    EXPECT_EQ(static_cast<std::uint32_t>(found[0][3]), static_cast<std::uint32_t>(address));

    // Accent mode toggles the accent instead.
    processor->SetParameter(ParamId::AccentMode, 1.0f, ParameterChanges::kStandardChange);
    Block();
    Events();
    processor->ToggleStepFromPad(2, false);
    found = toggles();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0][0], 3);

    // An instrument value past the 16 instruments toggles nothing.
    processor->SetParameter(ParamId::AccentMode, 0.0f, ParameterChanges::kStandardChange);
    processor->SetParameter(ParamId::SelectedInstrument, 2.0f, ParameterChanges::kStandardChange);
    Block();
    Events();
    processor->ToggleStepFromPad(2, false);
    EXPECT_TRUE(toggles().empty());
}

TEST_F(ProcessorServicesTest, ServicesOnTheAudioPathDoNotAllocate)
{
    // The resting text the display returns to names the project and its kit.
    MorvanePreset* project = processor->GetFilterManager(0)->GetCurrentPreset();
    ASSERT_NE(project, nullptr);
    project->SetName("Night Drive");
    project->SetAttribute("Kit", "Tape 808", false);
    // Composed on the message thread; the audio thread only reads the copy.
    processor->RefreshPresetDisplayText();
    char resting[64] = {};
    int restingLength = 0;
    char cut[8] = {};
    int cutLength = 0;

    // As on the audio thread: posts go into the rendering thread's own rings.
    const RealTimeProducerScope realTime(Kernel().Proxy());
    Morvane::Testing::AllocationWatch watch;
    for (int i = 0; i < 50; ++i)
    {
        processor->SendControllerValue(55, i & 1, true);
        processor->SendDisplayText("Kit Loaded", 10, true, true);
        processor->ShowLoadedMessage(1 + i % 6);
        processor->ProcessControllerEvents();
        restingLength = static_cast<int>(sizeof resting);
        processor->GetPresetDisplayText(resting, restingLength);
        cutLength = static_cast<int>(sizeof cut);
        processor->GetPresetDisplayText(cut, cutLength);
    }
    EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
    EXPECT_EQ(std::string(resting, static_cast<std::size_t>(restingLength)), "Night Drive\nKit: Tape 808");
    EXPECT_EQ(std::string(cut, static_cast<std::size_t>(cutLength)), "Night Dr");
}

class QuestionDialogs : public ModelDialogInterface
{
public:
    void ShowAlertMessage(AlertIcon, const juce::String& title, const juce::String&) override { alerts.add(title); }
    ModelAnswer AskQuestion(const ModelQuestion& question) override
    {
        questions.add(question.title + "|" + question.message);
        return { question.results.front(), false };
    }

    juce::StringArray alerts;
    juce::StringArray questions;
};

// The editor's update request reaches the controller manager with the processor's dialogs:
// asked, then refused without a controller, which the user is told.
TEST_F(ProcessorServicesTest, TheFirmwareUpdateAsksThroughTheProcessorsDialogs)
{
    const juce::File folder = GetTestResourcesFolder().getChildFile("update");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File file = folder.getChildFile("Kelto_V1.1.2.5.ktu");
    ASSERT_TRUE(file.replaceWithText("K.E.L.T.O.\nfirmware"));
    QuestionDialogs dialogs;
    processor->SetDialogs(&dialogs);

    processor->SetParameter(ParamId::AlertsEnabled, 0.0f, ParameterChanges::kEditorOnly);
    EXPECT_FALSE(processor->UpdateControllerFirmware());
    EXPECT_TRUE(dialogs.questions.isEmpty()) << "alerts off: not asked";

    processor->SetParameter(ParamId::AlertsEnabled, 1.0f, ParameterChanges::kEditorOnly);
    EXPECT_FALSE(processor->UpdateControllerFirmware()) << "no controller";
    EXPECT_EQ(dialogs.questions,
              juce::StringArray { "Update Kelto Controller|Current version: 0.0.0.0\nUpdate version: 1.1.2.5" });
    EXPECT_EQ(dialogs.alerts, juce::StringArray { "Error" });
    processor->SetDialogs(nullptr);
    file.deleteFile();
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace
} // namespace Morvane::Kelto::Testing
