#pragma once

// The base of the model's undoable actions. An action does not replay its edit: it keeps
// compressed images of what the edit changes, taken before it, and on undo first takes images
// of the state at that moment so that a redo can put them back. The undo manager performs an
// action once when it is handed over; for most actions that first perform does nothing, the
// edit having been made already (the undone flag tells the first perform from a redo).
//
// Every action reports what it did: a text for the engine's display (through its owner, the
// UI event manager), and, while an editor is open, a refresh of the editor.
//
// Message thread only.

#include <juce_data_structures/juce_data_structures.h>

namespace Morvane::Kelto {

class UIEventManagerInterface;

class ZRKUndoableAction : public juce::UndoableAction
{
public:
    // The track of actions that have none.
    static constexpr int kNoTrack = 255;

    explicit ZRKUndoableAction(UIEventManagerInterface* owner) : m_owner(owner) {}

    virtual juce::String GetDescription() const = 0;
    // The yes/no answer the processor and the views ask of an action: false for a
    // parameter change, for a pattern edit whether it edits trigs or accents, true for the
    // others.
    virtual bool IsTrigEdit() const { return true; }
    virtual int GetTrack() const { return kNoTrack; }
    // The display text (with its flag byte), then the editor's refresh of the kind of action.
    virtual void NotifyChange(const juce::String& text, bool flag);
    // Only the memory-block actions take a new description.
    virtual void SetDescription(const juce::String&) {}

    UIEventManagerInterface* GetOwner() const { return m_owner; }
    bool IsUndone() const { return m_undone; }

protected:
    // What the editor is told after the display text; the owner has an editor.
    enum class EditorRefresh
    {
        kNone,
        kViews,         // a GUI message of code 0 with the integer 16
        kCurrentPreset, // the editor re-reads the current preset
    };
    virtual EditorRefresh GetEditorRefresh() const { return EditorRefresh::kViews; }

    void SetUndone() { m_undone = true; }

private:
    UIEventManagerInterface* m_owner;
    bool m_undone = false;
};

// Posts a GUI message of code 0 with one integer to the owner's editor, when one is open.
void PostViewRefresh(UIEventManagerInterface* owner, int value);

} // namespace Morvane::Kelto
