#pragma once

// An undoable action that keeps "before" and "after" images of what an edit changed. The
// derived action takes the "before" images when it is made (before the edit); the first
// perform does nothing. Undo takes the "after" images anew, since the state may have moved on
// through later actions that were undone, then restores the "before" ones; redo restores the
// "after" ones. Each restore is reported as "Undo " or "Redo " + the description.

#include "model/undo/UndoImages.h"
#include "model/undo/ZRKUndoableAction.h"

namespace Morvane::Kelto {

template <typename Images>
class ZRKImageAction : public ZRKUndoableAction
{
public:
    using ZRKUndoableAction::ZRKUndoableAction;

    bool perform() override
    {
        if (!IsUndone())
            return true;
        Restore(m_after);
        NotifyChange("Redo " + GetDescription(), true);
        return true;
    }

    bool undo() override
    {
        SetUndone();
        Take(m_after, InstrumentImages::kAfterRoot);
        Restore(m_before);
        NotifyChange("Undo " + GetDescription(), true);
        return true;
    }

protected:
    virtual void Take(Images& images, const char* root) = 0;
    virtual void Restore(const Images& images) = 0;

    Images m_before;
    Images m_after;
};

// The images of a load into Pads pads: the value store and each pad's instrument.
template <int Pads>
struct PadImages
{
    juce::MemoryBlock values;
    InstrumentImages instruments[Pads];
};

// Takes the values and the pads' instruments; restores them (the values but the live state,
// which stays as it is now) and asks the owner for each pad's engine reload in pad order (a
// refused one waits in the owner's pending reloads).
template <int Pads>
void TakePadImages(UIEventManagerInterface* owner, const int (&pads)[Pads], PadImages<Pads>& images, const char* root);
template <int Pads>
void RestorePadImages(UIEventManagerInterface* owner, const int (&pads)[Pads], const PadImages<Pads>& images);

} // namespace Morvane::Kelto
