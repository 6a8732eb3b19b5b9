/*
 * Makes an instrument load on one pad undoable by exchanging images of the pad's state. The
 * constructor takes the images from before the load, so the action has to exist before the load
 * begins. The first perform changes nothing; undo takes the images for redo and restores the
 * earlier ones, and a later perform restores those for redo.
 */
#include "model/undo/ZRKLoadInstrumentAction.h"

#include "model/UIEventManagerInterface.h"
#include "model/ZRKParameterHandler.h"
#include "model/undo/PendingReloadQueue.h"

namespace Morvane::Kelto {

std::unique_ptr<ZRKLoadInstrumentAction<1>> ZRKLoadInstrumentAction<1>::Create(UIEventManagerInterface* owner,
                                                                               int pad)
{
    if (pad < 0 || pad > 15)
        return nullptr;
    return std::unique_ptr<ZRKLoadInstrumentAction>(new ZRKLoadInstrumentAction(owner, pad));
}

ZRKLoadInstrumentAction<1>::ZRKLoadInstrumentAction(UIEventManagerInterface* owner, int pad)
    : ZRKUndoableAction(owner), m_pad(pad)
{
    Take(m_before, InstrumentImages::kBeforeRoot);
}

void ZRKLoadInstrumentAction<1>::Take(Images& images, const char* root)
{
    UIEventManagerInterface* owner = GetOwner();
    // Without an owner no image is taken or restored, yet perform and undo still answer true.
    if (owner == nullptr)
        return;
    if (ZRKParameterHandler* parameters = owner->GetParameterHandler())
        TakeValueImage(parameters->GetStore(), images.values);
    images.instrument.Take(*owner, m_pad, root);
}

void ZRKLoadInstrumentAction<1>::Restore(const Images& images)
{
    UIEventManagerInterface* owner = GetOwner();
    if (owner == nullptr)
        return;
    if (ZRKParameterHandler* parameters = owner->GetParameterHandler())
        RestoreValueImage(parameters->GetStore(), images.values);
    images.instrument.Restore(*owner, m_pad);
    // Must come last: with an empty queue the owner is asked at once, and by then the model has to
    // hold the restored state.
    owner->GetPendingReloads().RequestPadReload(m_pad);
}

bool ZRKLoadInstrumentAction<1>::perform()
{
    if (!IsUndone())
        return true;
    Restore(m_after);
    NotifyChange("Redo " + GetDescription(), true);
    return true;
}

bool ZRKLoadInstrumentAction<1>::undo()
{
    SetUndone();
    // The redo images have to be taken before Restore overwrites the state they describe. They are
    // taken anew on each undo, so they also hold what changed since the last redo.
    Take(m_after, InstrumentImages::kAfterRoot);
    Restore(m_before);
    NotifyChange("Undo " + GetDescription(), true);
    return true;
}

} // namespace Morvane::Kelto
