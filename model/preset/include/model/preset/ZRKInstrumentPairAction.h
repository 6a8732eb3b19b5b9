#pragma once

// Undo of an exchange of the instruments of two pads: made before the exchange, it takes the
// "before" images of both pads (program, sample paths, attributes) and of the values; the
// first perform does nothing. Undo takes the "after" images anew and restores the "before"
// ones; redo restores the "after" ones. After each restore the engine reloads of the two pads
// are asked of the owner in pad order; a reload the owner refuses waits in its pending
// reloads and is asked again every 20 ms (never by sleeping on the message thread).

#include "model/undo/UndoImages.h"
#include "model/undo/ZRKLoadInstrumentAction.h"

#include <memory>

namespace Morvane::Kelto {

template <>
class ZRKLoadInstrumentAction<2> : public ZRKUndoableAction
{
public:
    // Null unless both pads lie in 0-15.
    static std::unique_ptr<ZRKLoadInstrumentAction> Create(UIEventManagerInterface* owner, int padA, int padB);

    bool perform() override;
    bool undo() override;

    juce::String GetDescription() const override { return "Load Instrument"; }
    int GetPadA() const { return m_pads[0]; }
    int GetPadB() const { return m_pads[1]; }

private:
    ZRKLoadInstrumentAction(UIEventManagerInterface* owner, int padA, int padB);

    struct Images
    {
        juce::MemoryBlock values;
        InstrumentImages instruments[2];
    };
    void Take(Images& images, const char* root);
    void Restore(const Images& images);

    int m_pads[2];
    Images m_before;
    Images m_after;
};

} // namespace Morvane::Kelto
