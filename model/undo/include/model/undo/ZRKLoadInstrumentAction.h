#pragma once

// Undo of a load into one pad (an instrument of another preset, a sample, a REX loop): the
// action is made before the load and takes the "before" images of the pad (values, program,
// sample paths, attributes, level 9); the first perform does nothing. Undo takes the "after"
// images anew, then restores the "before" ones; redo restores the "after" ones. After each
// restore the pad's engine reload is asked of the owner, and waits in its pending reloads
// while the owner is busy.

#include "model/undo/UndoImages.h"
#include "model/undo/ZRKUndoableAction.h"

#include <memory>

namespace Morvane::Kelto {

template <int Pads>
class ZRKLoadInstrumentAction;

template <>
class ZRKLoadInstrumentAction<1> : public ZRKUndoableAction
{
public:
    // Null for a pad outside 0-15.
    static std::unique_ptr<ZRKLoadInstrumentAction> Create(UIEventManagerInterface* owner, int pad);

    bool perform() override;
    bool undo() override;

    juce::String GetDescription() const override { return "Load Instrument"; }
    int GetPad() const { return m_pad; }

private:
    ZRKLoadInstrumentAction(UIEventManagerInterface* owner, int pad);

    struct Images
    {
        juce::MemoryBlock values;
        InstrumentImages instrument;
    };
    void Take(Images& images, const char* root);
    void Restore(const Images& images);

    int m_pad;
    Images m_before;
    Images m_after;
};

} // namespace Morvane::Kelto
