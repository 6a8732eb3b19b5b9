/*
 * Image action for an edit that touches two pads, undone as one step. The constructor takes the
 * images of both pads, so the action has to be made before the edit changes either of them. Take
 * and Restore hand the pad pair to the shared pad image functions.
 */
#include "model/undo/ZRKInstrumentPairAction.h"

namespace Morvane::Kelto {

std::unique_ptr<ZRKLoadInstrumentAction<2>> ZRKLoadInstrumentAction<2>::Create(UIEventManagerInterface* owner,
                                                                               int padA, int padB)
{
    // Only the range is checked, before any image is taken; one bad pad is enough to get null.
    if (padA < 0 || padA > 15 || padB < 0 || padB > 15)
        return nullptr;
    return std::unique_ptr<ZRKLoadInstrumentAction>(new ZRKLoadInstrumentAction(owner, padA, padB));
}

ZRKLoadInstrumentAction<2>::ZRKLoadInstrumentAction(UIEventManagerInterface* owner, int padA, int padB)
    : ZRKImageAction(owner), m_pads{ padA, padB }
{
    Take(m_before, InstrumentImages::kBeforeRoot);
}

void ZRKLoadInstrumentAction<2>::Take(PadImages<2>& images, const char* root)
{
    TakePadImages(GetOwner(), m_pads, images, root);
}

void ZRKLoadInstrumentAction<2>::Restore(const PadImages<2>& images)
{
    RestorePadImages(GetOwner(), m_pads, images);
}

} // namespace Morvane::Kelto
