/*
 * Gives the editor base a parameter write that tests can observe, and answers for the product's
 * slots. A write is split into its flags, logged, passed to the test's handler or stored in the
 * fake processor, and echoed to the views last. Skin and controller kind are read from parameters,
 * while LED mode and motion state come from the processor.
 */
#include "editor/testing/TestEditor.h"

#include "editor/shell/core/EditorIndices.h"
#include "editor/testing/FakeEditorProcessor.h"

#include "editor/shell/core/KitChecks.h"
#include "interface/ParameterIds.h"
#include "model/preset/ZRKPresetFilterManager.h"

namespace Morvane::Testing {

namespace {


} // namespace

TestEditor::TestEditor(Kelto::EditorProcessorInterface& editorProcessor, MorvaneMidiManagerInterface* midiManager)
    : MorvaneAudioFilterEditor(editorProcessor, midiManager)
{
}

TestEditor::~TestEditor()
{
    // As the product editor: the tables are emptied before any view goes (the views of a
    // test are the test's own).
    ClearListenerTables();
}

void TestEditor::ClearWrites()
{
    // Both lists go together, as each engine command is also in the list of writes.
    m_writes.clear();
    m_commands.clear();
}

void TestEditor::SetParameterValue(Kelto::ParamId id, float value, int writeFlags)
{
    // The option bits are kept even without kSendToEngine, so a write can carry an option and
    // still not count as an engine command.
    const UIEventWrite write{ id, value, (writeFlags & kSendToEngine) != 0, (writeFlags & kEngineOption0) != 0,
                              (writeFlags & kEngineOption1) != 0 };
    m_writes.push_back(write);
    if (write.forward)
        m_commands.push_back(write);
    // A handler replaces the store: the fake is then left untouched. With no handler and another
    // kind of processor the cast gives null, and the value is only logged and, if asked, echoed.
    if (m_writeHandler)
        m_writeHandler(write);
    else if (auto* fake = dynamic_cast<FakeEditorProcessor*>(&GetProcessor()))
        fake->SetStored(id, value);
    // Comes last so that the value has been handed on before any view hears of it.
    if ((writeFlags & kEchoToViews) != 0)
        PostParameterValue(id, value, (writeFlags & kEchoAtOnce) != 0);
}

int TestEditor::GetSkinIndex()
{
    return Kelto::EditorIntFromValue(GetParameterValue(Kelto::ParamId::SkinIndex));
}

int TestEditor::GetControllerGuiKind()
{
    return Kelto::EditorIntFromValue(GetParameterValue(Kelto::ParamId::ControllerGui));
}

int TestEditor::GetControllerLedMode()
{
    // Over a FakeEditorProcessor this is 3 until a test sets another mode.
    return GetProcessor().GetControllerLedMode();
}

bool TestEditor::HasNoPhysicalModelInstrument(const juce::String& presetId)
{
    // An empty std::function tests false here; calling it would throw.
    if (m_physicalModelCheck)
        return m_physicalModelCheck(presetId);
    // As the product editor: the kit the preset filter manager knows by that identity.
    if (m_presetFilterManager != nullptr)
        return Kelto::HasNoPhysicalModelInstrument(m_presetFilterManager->FindPresetById(presetId));
    return true;
}

void TestEditor::OpenParameterContextMenu(Kelto::ParamId id, juce::Component* widget)
{
    ShowMidiCcBubble(id, widget);
}

bool TestEditor::IsControlOn(Kelto::ParamId id)
{
    return GetProcessor().IsControlOn(id);
}

} // namespace Morvane::Testing
