// The processor's editor: made on request, the same while open, a new one after it closed;
// the kernel's editor-open flag; host automation on the message thread; the UI bus.

#include "PluginTestSupport.h"

#include "base/messages/CmdSender.h"
#include "editor/shell/core/EditorMarker.h"
#include "editor/shell/core/ZRKContentComponent.h"
#include "editor/shell/core/ZRKEditorComponent.h"
#include "events/ZRKUIEventManager.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/files/XmlPropertiesFile.h"
#include "interface/ParameterIds.h"
#include "model/ParameterValueStore.h"
#include "model/preset/ZRKPresetFilterManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace Morvane::Kelto::Testing {
namespace {

// Drives a real processor from the plugin factory through the life of its editor. Each test builds
// its own instance with CreateProcessor. The first opens, closes and reopens an editor and checks
// that the kernel flag, the managers' pointers and the MIDI learn target follow it. The second
// sends a host parameter change through the message loop to a listener on the editor, then sets
// one with no editor open. The last writes a preference file before each construction and reads
// back the edition chosen.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

std::unique_ptr<ZRKAudioProcessor> CreateProcessor()
{
    // JUCE's base constructor reads this setting to fill wrapperType, so it must be set before the
    // factory call. It goes back to Undefined afterwards so that a processor constructed later
    // does not inherit the VST type.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST);
    std::unique_ptr<juce::AudioProcessor> created(createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    auto* zrk = dynamic_cast<ZRKAudioProcessor*>(created.get());
    if (zrk == nullptr)
        return nullptr;
    // Ownership is given up only once the cast has succeeded. On the null path above, created
    // still owns the object and deletes it.
    created.release();
    return std::unique_ptr<ZRKAudioProcessor>(zrk);
}

TEST(ProcessorEditorTest, AnEditorIsMadeOnceWhileOpenAndAnewAfterItClosed)
{
    auto processor = CreateProcessor();
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(processor->hasEditor());
    EXPECT_TRUE(HasEditorMarker());
    EXPECT_FALSE(processor->GetKernel()->IsEditorOpen());

    std::unique_ptr<juce::AudioProcessorEditor> first(processor->createEditor());
    auto* editor = dynamic_cast<ZRKEditorComponent*>(first.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 880);
    EXPECT_EQ(editor->getHeight(), 710);
    // The second call's result stays a raw pointer: first already owns that editor, and a second
    // unique_ptr would delete it twice.
    EXPECT_EQ(processor->createEditor(), first.get()) << "the open editor is the one given again";
    EXPECT_TRUE(processor->GetKernel()->IsEditorOpen());
    EXPECT_EQ(processor->GetUIEventManager()->GetEditorInterface(), editor);
    // The editor's link, its file chooser and the editor itself reach every manager that asks
    // for them while it is open.
    ASSERT_NE(editor->GetEditorLink(), nullptr);
    ASSERT_NE(editor->GetFileChooser(), nullptr);
    EXPECT_EQ(processor->GetUIEventManager()->GetEditorLink(), editor->GetEditorLink());
    EXPECT_EQ(processor->GetUIEventManager()->GetFileChooser(), editor->GetFileChooser());
    // The cast gives the address of the TQGuiInterface part of the editor, which can differ from
    // the address of the whole object.
    EXPECT_EQ(processor->GetFilterManager(0)->GetEditor(), static_cast<TQGuiInterface*>(editor));
    EXPECT_EQ(processor->GetFilterManager(1)->GetEditor(), static_cast<TQGuiInterface*>(editor));

    // One bus for the UI parts: the manager, the editor and its content view hold it.
    ASSERT_NE(processor->GetCmdSender(), nullptr);
    EXPECT_EQ(processor->GetUIEventManager()->GetCmdSender(), processor->GetCmdSender());
    EXPECT_EQ(editor->GetCmdSender(), processor->GetCmdSender());
    EXPECT_EQ(editor->GetContentComponent()->GetCmdSender(), processor->GetCmdSender());
    // Only bit 32 is set, the value 4294967296. The shift needs the 64-bit operand, since shifting
    // a 32-bit int by 32 is undefined.
    EXPECT_EQ(editor->GetEditorStateWord(), std::uint64_t { 1 } << 32);

    // Set while the editor is open, because a learn target left behind would keep mapped
    // controllers from being applied in the block rendered further down.
    processor->GetMidiManager().SetControllerLearnTarget(50);
    // Destroys the editor, so the raw pointer named editor dangles from here on and the checks
    // below go through the processor alone.
    first.reset();
    EXPECT_FALSE(processor->GetKernel()->IsEditorOpen());
    EXPECT_EQ(processor->GetEditor(), nullptr);
    EXPECT_EQ(processor->GetUIEventManager()->GetEditorInterface(), nullptr);
    EXPECT_EQ(processor->GetUIEventManager()->GetEditorLink(), nullptr);
    EXPECT_EQ(processor->GetUIEventManager()->GetFileChooser(), nullptr);
    EXPECT_EQ(processor->GetFilterManager(0)->GetEditor(), nullptr);
    EXPECT_EQ(processor->GetFilterManager(1)->GetEditor(), nullptr);

    // The learn target went with the editor: the host's mapped controllers play again.
    processor->prepareToPlay(44100.0, 64);
    // Controller 7 now drives parameter 40, the volume read below. The value 127 scales to 127 /
    // 127 = 1.0.
    processor->GetMidiManager().SetControllerMapping(7, 40);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 127), 0);
    RunBlock(*processor, 64, midi, 0.0f);
    EXPECT_FLOAT_EQ(processor->GetParameter(ParamId::MixerInstTrack2Volume1), 1.0f);

    std::unique_ptr<juce::AudioProcessorEditor> second(processor->createEditor());
    ASSERT_NE(dynamic_cast<ZRKEditorComponent*>(second.get()), nullptr);
    EXPECT_TRUE(processor->GetKernel()->IsEditorOpen());
    second.reset();
    EXPECT_FALSE(processor->GetKernel()->IsEditorOpen());
}

TEST(ProcessorEditorTest, HostAutomationOnTheMessageThreadReachesTheViewsOfAnOpenEditor)
{
    auto processor = CreateProcessor();
    ASSERT_NE(processor, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditor());

    struct Listener : TQParameterListener
    {
        void ParameterChanged(ParamId id, float value) override
        {
            if (id == 9)
                seen = value;
        }
        // Starts outside the values sent, so a listener that was never called cannot pass the
        // check for 0.75.
        float seen = -1.0f;
    } listener;
    auto* zrkEditor = dynamic_cast<ZRKEditorComponent*>(editor.get());
    zrkEditor->AddParameterListener(ParamId{9}, &listener);
    processor->setParameter(9, 0.75f);
    EXPECT_EQ(processor->GetParameter(ParamId::MixerInstTrack3Mute), 0.75f);
    // The callback is queued behind anything setParameter has posted, so once the flag is true
    // those earlier messages have been handled. The shared pointer keeps the flag alive for as
    // long as the callback exists.
    auto delivered = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    while (!*delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    EXPECT_EQ(listener.seen, 0.75f) << "the editor's view follows";
    // The listener is registered by address, so it is taken off while both it and the editor still
    // exist.
    zrkEditor->RemoveParameterListener(ParamId{9}, &listener);
    editor.reset();

    processor->setParameter(9, 0.5f);
    EXPECT_EQ(processor->GetParameter(ParamId::MixerInstTrack3Mute), 0.5f) << "with no editor open the value is not lost";
}

// The preference file may hold any start mode (3041): the edition the editor is built for
// (4533) is always one it has, so it never opens without a main panel.
TEST(ProcessorEditorTest, AnyStoredStartModeGivesAnEditionTheEditorHas)
{
    const juce::File prefs = MorvaneFindFolder::GetInstance()->GetPluginPrefsFile();
    // Preferences are keyed by their offset from the first preference id, not by the parameter id
    // itself.
    const juce::String key(ParamId::StartMode - kFirstPreferenceId);
    // Stored mode and expected edition: 1 and 2 both give edition 1, while 0 and the out-of-range
    // 7 and -3 give edition 0.
    const std::pair<const char*, float> cases[] = { { "7", 0.0f }, { "-3", 0.0f }, { "2", 1.0f }, { "1", 1.0f },
                                                    { "0", 0.0f } };
    for (const auto& [mode, edition] : cases)
    {
        {
            // The file must be saved before the processor is created, since the edition is checked
            // straight after construction with no later load.
            XmlPropertiesFile file(prefs);
            file.SetValue(key, mode);
            ASSERT_TRUE(file.Save());
        }
        auto processor = CreateProcessor();
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(processor->GetParameter(ParamId::ControllerGui), edition) << mode;
    }
    // Removes the last stored mode so that it does not carry over into processors created by later
    // tests.
    prefs.deleteFile();
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace
} // namespace Morvane::Kelto::Testing
