#pragma once

// A change of one parameter that the engine made (a knob turned on the controller, a value
// the engine reports at the end of a change): the engine has applied it already, so the first
// perform does nothing; undo and redo set the old or the new value through the owner.

#include "model/undo/ZRKUndoableAction.h"

#include "interface/ParameterIds.h"

namespace Morvane::Kelto {

class ZRKSimpleAction : public ZRKUndoableAction
{
public:
    ZRKSimpleAction(ParamId parameterId, float newValue, float oldValue, UIEventManagerInterface* owner);

    bool perform() override;
    bool undo() override;

    // The parameter's display name.
    juce::String GetDescription() const override;
    bool IsTrigEdit() const override { return false; }

protected:
    EditorRefresh GetEditorRefresh() const override { return EditorRefresh::kNone; }

private:
    void Apply(float value, const char* verb);

    ParamId m_parameterId;
    float m_newValue;
    float m_oldValue;
};

} // namespace Morvane::Kelto
