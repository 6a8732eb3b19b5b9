/*
 * Undoes and redoes one parameter change by writing the old or new value back through the owner
 * and reporting it.
 */
#include "model/undo/ZRKSimpleAction.h"

#include "model/UIEventManagerInterface.h"

namespace Morvane::Kelto {

ZRKSimpleAction::ZRKSimpleAction(ParamId parameterId, float newValue, float oldValue, UIEventManagerInterface* owner)
    : ZRKUndoableAction(owner), m_parameterId(parameterId), m_newValue(newValue), m_oldValue(oldValue)
{
}

juce::String ZRKSimpleAction::GetDescription() const
{
    return GetOwner() != nullptr ? GetOwner()->GetParameterName(m_parameterId) : juce::String();
}

void ZRKSimpleAction::Apply(float value, const char* verb)
{
    if (GetOwner() != nullptr)
        GetOwner()->SetParameter(m_parameterId, value, ParameterSets::kUndoRedo);
    NotifyChange(juce::String(verb) + " Change\n" + GetDescription(), false);
}

bool ZRKSimpleAction::perform()
{
    // The JUCE undo manager calls perform as soon as it is given the action; before an undo, that
    // call leaves the parameter alone and reports nothing.
    if (IsUndone())
        Apply(m_newValue, "Redo");
    return true;
}

bool ZRKSimpleAction::undo()
{
    SetUndone();
    Apply(m_oldValue, "Undo");
    return true;
}

} // namespace Morvane::Kelto
