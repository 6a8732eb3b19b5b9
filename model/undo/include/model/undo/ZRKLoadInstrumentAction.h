#pragma once

// Undo of a load into one pad (an instrument of another preset, a sample, a REX loop): the
// action is made before the load and takes the "before" images of the pad (values, program,
// sample paths, attributes, level 9); the first perform does nothing. Undo takes the "after"
// images anew, then restores the "before" ones; redo restores the "after" ones (of the values
// all but the live state: transport, queue, tempo, selection). After each restore the pad's
// engine reload is asked of the owner, and waits in its pending reloads while the owner is
// busy.

#include "model/undo/ZRKImageAction.h"

#include <memory>

namespace Morvane::Kelto {

template <int Pads>
class ZRKLoadInstrumentAction;

template <>
class ZRKLoadInstrumentAction<1> : public ZRKImageAction<PadImages<1>>
{
public:
    // Null for a pad outside 0-15.
    static std::unique_ptr<ZRKLoadInstrumentAction> Create(UIEventManagerInterface* owner, int pad);

    juce::String GetDescription() const override { return "Load Instrument"; }
    int GetPad() const { return m_pad[0]; }

private:
    ZRKLoadInstrumentAction(UIEventManagerInterface* owner, int pad);

    void Take(PadImages<1>& images, const char* root) override;
    void Restore(const PadImages<1>& images) override;

    int m_pad[1];
};

} // namespace Morvane::Kelto
