// The mixer tab on the real processor (factory demo installed), its messages executed by the
// editor's own dispatch: a chorus chosen for pad 1's first slot through "SELECT_FX" changes
// the render, a drag of its dry/wet fader (ParamId::Instrument1Effect1DryWet) changes it again and one undo after the gesture
// puts it back; a routing preset sending pad 1 to "Out 2" moves its sound to channels 2 and 3.

#include "EditorOnProcessor.h"

#include "editor/shell/core/EditorMessageDispatch.h"
#include "editor/shell/builder/KeltoParameterController.h"
#include "editor/views/effects/ZRKFxEditPanel.h"
#include "editor/views/effects/ZRKFxPanel.h"
#include "editor/views/mixer/ZRKMixerView.h"
#include "interface/ParameterIds.h"
#include "ui/testing/MouseDriver.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/widgets/Slider.h"

#include <gtest/gtest.h>

namespace Morvane::Kelto::Testing {
namespace {

// Drives mixer edits through the real message path and judges them by the sound of pad 1. The
// mixer posts GUI messages, DispatchListener hands them to EditorMessageDispatch, and
// EffectActions turns the effect ones into calls on the processor's event manager. The tests then
// call Settle before they render again, because an edit has to pass through both the message loop
// and the audio blocks. Later renders are compared with one taken before the edit, so that first
// render must already be audible.
constexpr int kChorus = 24;
constexpr ParamId kDryWet = ParamId::Instrument1Effect1DryWet;

// The editor's effect messages, executed as the product editor executes them.
class EffectActions : public DispatchActions
{
public:
    explicit EffectActions(ZRKUIEventManager& events) : m_events(events) {}
    // The program number is lowered by one here, so program 1 is handed on as 0, while
    // WriteEffectParameter passes its program unchanged.
    void ChangeEffectSlot(int program, int slot, int kind) override { m_events.ChangeEffectSlot(program - 1, slot, true, kind); }
    void WriteEffectParameter(int program, int slot, int parameter, std::int16_t value) override
    {
        m_events.WriteEffectParameter(program, slot, parameter, value);
    }
    // Counts instead of redrawing. The chorus test waits on this count and then has to hand the
    // preset to the mixer itself.
    void RefreshContent() override { ++refreshes; }
    // From here on the overrides are inert: an action unrelated to effects is dropped without
    // failing the test.
    void PerformSampleLoad(const TQGuiMessage&) override {}
    void SetControlState(ParamId, bool) override {}
    void RefreshControlParameter(int, int) override {}
    void TriggerPad(int, int) override {}
    void ReleasePad(int) override {}
    void SendPadPressure(int, int) override {}
    void WriteModuleParameter(int, int, int, std::int16_t) override {}
    void LoadInstrumentFromSource(int, int, int) override {}
    void SendTextCommand(const juce::String&) override {}
    void StartAudioExport(const juce::File&, int, int) override {}
    void StopAudioExport() override {}
    int GetPadRoutingByte(int) override { return -1; }
    void AddPadRoutingConnection(int) override {}
    void RemovePadRoutingConnection(int) override {}
    void NotifyPadRouting(int, int) override {}
    void RefreshLongestSample(int) override {}
    void MoveCopySwapInstruments(int, int, int) override {}
    void LoadSampleKit(const juce::StringArray&) override {}
    int LoadPackSample(int, int, const juce::File&) override { return -1; }
    void SetPadSampleLength(int, int) override {}

    int refreshes = 0;

private:
    ZRKUIEventManager& m_events;
};

// Registers itself for its own lifetime, so it must be declared after the editor and the dispatch:
// it is then destroyed first and unregisters while both still exist.
class DispatchListener : public TQGuiMessageListener
{
public:
    DispatchListener(TQGuiInterface& gui, EditorMessageDispatch& dispatch) : m_gui(gui), m_dispatch(dispatch)
    {
        for (int kind : { 7, 8 })
            m_gui.AddGuiMessageListener(kind, this);
    }
    ~DispatchListener() override
    {
        // The kinds must match those in the constructor, or a registration would outlive this
        // object.
        for (int kind : { 7, 8 })
            m_gui.RemoveGuiMessageListener(kind, this);
    }
    void OnGuiMessage(int kind, TQGuiMessage* message) override { m_dispatch.OnGuiMessage(kind, message); }

private:
    TQGuiInterface& m_gui;
    EditorMessageDispatch& m_dispatch;
};

class MixerEndToEnd : public EditorOnProcessorTest
{
protected:
    // RMS of the sample-by-sample difference: identical renders give 0, a constant offset of 0.1
    // gives 0.1. A mere shift in phase counts as a difference too. The loop runs over a's length,
    // so b must be at least as long.
    static double Difference(const std::vector<float>& a, const std::vector<float>& b)
    {
        std::vector<float> d(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            d[i] = a[i] - b[i];
        return Morvane::Testing::Rms(d);
    }
    // Alternates one audio block with a short run of the message loop, 40 times, so work that
    // passes back and forth between the two sides can finish before a render is measured.
    void Settle()
    {
        for (int i = 0; i < 40; ++i)
        {
            RenderSilentKitBlock(*m_processor);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
    }
};

TEST_F(MixerEndToEnd, AChorusChosenInTheMixerAndItsDryWetDragChangeTheRenderAndUndoRestoresIt)
{
    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    EffectActions actions(*m_processor->GetUIEventManager());
    EditorMessageDispatch dispatch(editor, actions, nullptr);
    DispatchListener listener(editor, dispatch);
    Morvane::Testing::ScriptedModalRunner runner;
    KeltoParameterControllerGenerator controllers(editor);
    editor.setSize(878, 649);
    ZRKMixerView mixer(editor, m_processor->GetChunkManager(), &controllers);
    mixer.setBounds(0, 0, 878, 649);
    editor.addAndMakeVisible(mixer);
    mixer.OnSkinRebuilt();
    mixer.SetPreset(editor.GetCurrentPreset());
    ASSERT_NE(mixer.GetHelper().GetBuilder(), nullptr) << "mixer.xml of the installed content";

    Settle();
    const auto before = PadOneChannels();
    ASSERT_GT(Morvane::Testing::Rms(before[0]), 1e-4) << "pad 1 of the demo sounds";

    // "SELECT_FX" of slot 0, the menu answered with the chorus.
    auto* edit = mixer.GetEditWindow().GetPanel(0).GetEditPanel();
    ASSERT_NE(edit, nullptr);
    juce::Component* select = edit->GetSelectComponent();
    ASSERT_NE(select, nullptr);
    // The answer is queued before the click, so it is ready when the menu asks for it.
    runner.AnswerMenu(kChorus);
    Morvane::Testing::MouseDriver mouse(editor);
    mouse.Click(editor.getLocalPoint(select, select->getLocalBounds().getCentre()));
    // Called directly so the test does not depend on when the timer fires.
    edit->timerCallback();
    ASSERT_TRUE(RunUntil([&] { return actions.refreshes > 0; })) << "message 7 reached the editor";
    mixer.SetPreset(editor.GetCurrentPreset());
    ASSERT_EQ(mixer.GetEditWindow().GetPanel(0).GetKind(), kChorus);
    Settle();
    const auto chorus = PadOneChannels();
    EXPECT_GT(Difference(chorus[0], before[0]), 1e-4) << "the chorus is heard";
    // The chorus's modulation runs on between renders: two renders of one setting differ by
    // this much.
    const double drift = Difference(PadOneChannels()[0], chorus[0]);

    // The dry/wet fader of slot 0 dragged; the gesture closes into one undo entry.
    juce::UndoManager* undo = editor.GetUndoManager();
    // Taken after the chorus was chosen, so only a later entry can satisfy the wait before the
    // undo.
    const int entries = undo->getUndoDescriptions().size();
    const float dryWet = m_processor->GetParameter(kDryWet);
    auto& fader = mixer.GetEditWindow().GetPanel(0).GetFader();
    ASSERT_EQ(fader.GetParamIdAtIndex(fader.GetCurrentIndex()), kDryWet);
    const juce::Point<int> centre = editor.getLocalPoint(&fader, fader.getLocalBounds().getCentre());
    mouse.Down(centre);
    // Drags away from the nearer end so the value has room to change: from 0.8 it goes 100 pixels
    // down, from 0.3 or exactly 0.5 it goes 100 up.
    mouse.DragTo(centre + juce::Point<int>(0, dryWet > 0.5f ? 100 : -100));
    mouse.Up(centre + juce::Point<int>(0, dryWet > 0.5f ? 100 : -100));
    ASSERT_NE(m_processor->GetParameter(kDryWet), dryWet);
    Settle();
    const auto dragged = PadOneChannels();
    // The limit scales with the chorus's own drift: with a drift of 0.001 the drag must differ by
    // more than 0.00201, and the undone render must stay below that same figure.
    EXPECT_GT(Difference(dragged[0], chorus[0]), 2.0 * drift + 1e-5) << "the dry/wet change is heard";

    // The entry may arrive after the mouse is released; undoing earlier could miss the drag.
    ASSERT_TRUE(RunUntil([&] { return undo->getUndoDescriptions().size() > entries; }));
    ASSERT_TRUE(undo->undo());
    EXPECT_FLOAT_EQ(m_processor->GetParameter(kDryWet), dryWet);
    Settle();
    const auto undone = PadOneChannels();
    EXPECT_LT(Difference(undone[0], chorus[0]), 2.0 * drift + 1e-5) << "as before the drag";
}

TEST_F(MixerEndToEnd, ARoutingPresetSendingPadOneToOutTwoMovesItsSound)
{
    EditorOnProcessor onProcessor(*m_processor);
    Morvane::Testing::TestEditor& editor = onProcessor.editor;
    Settle();
    const auto before = PadOneChannels();
    ASSERT_GT(Morvane::Testing::Rms(before[0]), 1e-4);
    // Channel 2 must start silent, or sound found there later would prove nothing about the
    // routing.
    EXPECT_LT(Morvane::Testing::Rms(before[2]), 1e-6);

    // A user preset with pad 1 on "Out 2" (output value 1), chosen in the chooser.
    ZRKRoutingPresetPanel panel(editor);
    for (int k = 0; k < 18; ++k)
        editor.SetParameterValue(ZRKRoutingPresetPanel::OutputParameterId(k), k == 0 ? 1.0f : 0.0f,
                                 TQGuiInterface::kUserEdit);
    panel.GetNameEditor().setText("Pad 1 out", false);
    panel.textEditorReturnKeyPressed(panel.GetNameEditor());
    // Back to 0 after the preset is stored, so the value 1 checked below can only come from
    // choosing the preset.
    editor.SetParameterValue(ParamId::PartOutput1, 0.0f, TQGuiInterface::kUserEdit);
    auto& combo = panel.GetComboBox();
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText(i) == "Pad 1 out")
            combo.setSelectedItemIndex(i, juce::sendNotificationSync);
    EXPECT_EQ(m_processor->GetParameter(ParamId::PartOutput1), 1.0f);
    Settle();
    const auto routed = PadOneChannels();
    // The sum lets sound on either channel pass.
    EXPECT_GT(Morvane::Testing::Rms(routed[2]) + Morvane::Testing::Rms(routed[3]), 1e-4) << "channels 2 and 3";
    // Relative to the first render: a level of 0.2 before must fall below 0.02.
    EXPECT_LT(Morvane::Testing::Rms(routed[0]), 0.1 * Morvane::Testing::Rms(before[0])) << "no longer on the main pair";
}

} // namespace
} // namespace Morvane::Kelto::Testing
