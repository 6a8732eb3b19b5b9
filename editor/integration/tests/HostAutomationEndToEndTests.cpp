// The product editor open on the real processor (factory demo installed) while a host automates
// the master volume on the message thread: the processor and the model's records hold the
// value at once, the main page's volume encoder shows it after one turn of the message loop
// (no block rendered), the kernel plays it, and the host hears nothing back: no value, no
// gesture, no undo entry.

#include "EditorOnProcessor.h"

#include "editor/shell/core/ZRKContentComponent.h"
#include "editor/shell/core/ZRKEditorComponent.h"
#include "editor/shell/widgets/Knob.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "interface/ParameterIds.h"
#include "interface/RecordSlots.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "platform/WindowSystem.h"
#include "ui/testing/ScriptedModalRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace {

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")

// The master volume's word in the project's levels record (the model's, which a saved project
// holds).
constexpr int kMasterVolumeWord = 5;

// What the host would hear of the plug-in's parameters.
class HostEar : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { values.push_back(index); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        gestures.push_back(index);
    }

    std::vector<int> values;
    std::vector<int> gestures;
};

TQKnob* FindKnobOf(juce::Component& root, ParamId id)
{
    if (auto* knob = dynamic_cast<TQKnob*>(&root); knob != nullptr && knob->GetParameterId() == id)
        return knob;
    for (juce::Component* child : root.getChildren())
        if (TQKnob* found = FindKnobOf(*child, id))
            return found;
    return nullptr;
}

// Runs the message loop until what was posted before this call has been delivered.
void RunOneTurn()
{
    auto delivered = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    while (!*delivered)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

class HostAutomationEndToEnd : public EditorOnProcessorTest
{
protected:
    // Blocks with the message thread run between them: whatever the kernel and the dispatcher
    // have to report arrives.
    void RenderAndDispatch()
    {
        for (int i = 0; i < 100; ++i)
        {
            RenderSilentKitBlock(*m_processor);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        }
    }
};

TEST_F(HostAutomationEndToEnd, AHostValueOnTheMessageThreadIsStoredPlayedAndShownButNeverEchoedToTheHost)
{
    Platform::WindowManagerAtoms atoms;
    Morvane::Testing::ScriptedModalRunner modals;
    m_processor->SetParameter(ParamId::ShowStartScreen, 0.0f, ParameterChanges::kModelOnly);
    std::unique_ptr<juce::AudioProcessorEditor> created(m_processor->createEditor());
    auto* editor = dynamic_cast<ZRKEditorComponent*>(created.get());
    ASSERT_NE(editor, nullptr);
    TQKnob* volume = FindKnobOf(*editor->GetContentComponent()->GetPanel(ContentSlot::Main), ParamId::MasterVolume);
    ASSERT_NE(volume, nullptr) << "the main page's volume encoder";

    const float demoVolume = m_processor->GetParameter(ParamId::MasterVolume);
    ASSERT_GT(demoVolume, 0.5f);
    const double demoLevel = PadOneLevel();
    ASSERT_GT(demoLevel, 0.0);
    ZRKPresetChunkManager& model = *m_processor->GetChunkManager();
    const int demoWord = model.GetModuleWord(0, kLevelsSlot, kMasterVolumeWord);
    juce::UndoManager& undo = m_processor->GetUndoManager();
    // The start screen switched off above is an edit of its own: it settles first.
    RenderAndDispatch();
    m_processor->GetKernelEventDispatcher()->SettleOpenChanges();
    const juce::StringArray entriesBefore = undo.getUndoDescriptions();

    HostEar host;
    m_processor->addListener(&host);
    constexpr float kQuiet = 0.25f;
    m_processor->setParameter(ParamId::MasterVolume.value, kQuiet);
    EXPECT_EQ(m_processor->GetParameter(ParamId::MasterVolume), kQuiet) << "stored at once";
    const int quietWord = model.GetModuleWord(0, kLevelsSlot, kMasterVolumeWord);
    EXPECT_NE(quietWord, demoWord) << "the model's record holds the host's value";
    RunOneTurn();
    EXPECT_NEAR(volume->getValue(), kQuiet, 1.0e-4) << "shown before any block is rendered";

    const double quietLevel = PadOneLevel();
    EXPECT_LT(quietLevel, 0.6 * demoLevel) << "the kernel plays the host's value";
    EXPECT_NEAR(volume->getValue(), kQuiet, 1.0e-4) << "and nothing it reports moves the encoder elsewhere";

    // Back to the demo's volume: the same road again.
    m_processor->setParameter(ParamId::MasterVolume.value, demoVolume);
    EXPECT_EQ(model.GetModuleWord(0, kLevelsSlot, kMasterVolumeWord), demoWord);
    RunOneTurn();
    EXPECT_NEAR(volume->getValue(), demoVolume, 1.0e-3);
    EXPECT_NEAR(PadOneLevel(), demoLevel, 0.02 * demoLevel);

    // Whatever the kernel and the dispatcher report once the changes settled, none of it is
    // the host's own change coming back, and the host's automation is no edit to undo.
    RenderAndDispatch();
    m_processor->GetKernelEventDispatcher()->SettleOpenChanges();
    RunOneTurn();
    m_processor->removeListener(&host);
    EXPECT_TRUE(host.values.empty()) << "first echoed id " << (host.values.empty() ? -1 : host.values.front());
    EXPECT_TRUE(host.gestures.empty());
    EXPECT_EQ(undo.getUndoDescriptions(), entriesBefore)
        << "undo holds " << undo.getUndoDescriptions().joinIntoString(", ");
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace
} // namespace Morvane::Kelto::Testing
