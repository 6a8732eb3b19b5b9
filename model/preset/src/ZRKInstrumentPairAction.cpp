/*
 * Undoes and redoes the loading of instruments into two pads as one step. The constructor captures
 * the state before the load, so the action must be created before anything changes. The state
 * after the load is captured only when undo() runs, and perform() then restores it for a redo.
 */
#include "model/preset/ZRKInstrumentPairAction.h"

#include "model/UIEventManagerInterface.h"
#include "model/ZRKParameterHandler.h"
#include "model/undo/PendingReloadQueue.h"

namespace Morvane::Kelto {

std::unique_ptr<ZRKLoadInstrumentAction<2>> ZRKLoadInstrumentAction<2>::Create(UIEventManagerInterface* owner,
                                                                               int padA, int padB)
{
    if (padA < 0 || padA > 15 || padB < 0 || padB > 15)
        return nullptr;
    return std::unique_ptr<ZRKLoadInstrumentAction>(new ZRKLoadInstrumentAction(owner, padA, padB));
}

ZRKLoadInstrumentAction<2>::ZRKLoadInstrumentAction(UIEventManagerInterface* owner, int padA, int padB)
    : ZRKUndoableAction(owner), m_pads{ padA, padB }
{
    Take(m_before, InstrumentImages::kBeforeRoot);
}

void ZRKLoadInstrumentAction<2>::Take(Images& images, const char* root)
{
    UIEventManagerInterface* owner = GetOwner();
    if (owner == nullptr)
        return;
    if (ZRKParameterHandler* parameters = owner->GetParameterHandler())
        TakeValueImage(parameters->GetStore(), images.values);
    for (int i = 0; i < 2; ++i)
        images.instruments[i].Take(*owner, m_pads[i], root);
}

void ZRKLoadInstrumentAction<2>::Restore(const Images& images)
{
    UIEventManagerInterface* owner = GetOwner();
    if (owner == nullptr)
        return;
    if (ZRKParameterHandler* parameters = owner->GetParameterHandler())
        RestoreValueImage(parameters->GetStore(), images.values);
    // Parameter values go back first, then both instruments; the pad reloads are requested only
    // once all of that is in place.
    for (int i = 0; i < 2; ++i)
        images.instruments[i].Restore(*owner, m_pads[i]);
    for (int pad : m_pads)
        owner->GetPendingReloads().RequestPadReload(pad);
}

bool ZRKLoadInstrumentAction<2>::perform()
{
    // Until undo() has run, the load itself is already in effect, so there is nothing to restore
    // and the action just reports success.
    if (!IsUndone())
        return true;
    Restore(m_after);
    NotifyChange("Redo " + GetDescription(), true);
    return true;
}

bool ZRKLoadInstrumentAction<2>::undo()
{
    SetUndone();
    // Must come before Restore, which overwrites the state that a later redo needs.
    Take(m_after, InstrumentImages::kAfterRoot);
    Restore(m_before);
    NotifyChange("Undo " + GetDescription(), true);
    return true;
}

} // namespace Morvane::Kelto
