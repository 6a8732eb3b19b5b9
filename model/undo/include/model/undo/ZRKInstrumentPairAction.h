#pragma once

// Undo of an exchange of the instruments of two pads: made before the exchange, it takes the
// "before" images of both pads (program, sample paths, attributes) and of the values; the
// first perform does nothing. Undo takes the "after" images anew and restores the "before"
// ones; redo restores the "after" ones. After each restore the engine reloads of the two pads
// are asked of the owner in pad order; a reload the owner refuses waits in its pending
// reloads and is asked again every 20 ms (never by sleeping on the message thread).

#include "model/undo/ZRKLoadInstrumentAction.h"

#include <memory>

namespace Morvane::Kelto {

template <>
class ZRKLoadInstrumentAction<2> : public ZRKImageAction<PadImages<2>>
{
public:
    // Null unless both pads lie in 0-15.
    static std::unique_ptr<ZRKLoadInstrumentAction> Create(UIEventManagerInterface* owner, int padA, int padB);

    juce::String GetDescription() const override { return "Load Instrument"; }
    int GetPadA() const { return m_pads[0]; }
    int GetPadB() const { return m_pads[1]; }

private:
    ZRKLoadInstrumentAction(UIEventManagerInterface* owner, int padA, int padB);

    void Take(PadImages<2>& images, const char* root) override;
    void Restore(const PadImages<2>& images) override;

    int m_pads[2];
};

} // namespace Morvane::Kelto
