/*
 * Takes and puts back the undo images of one or two pads in one go. The parameter values are held
 * once for the whole set, then each pad has its own instrument images. The pads are given in the
 * same order to both functions, since the images are matched to them by index.
 */
#include "model/UIEventManagerInterface.h"
#include "model/ZRKParameterHandler.h"
#include "model/undo/PendingReloadQueue.h"
#include "model/undo/ZRKImageAction.h"

namespace Morvane::Kelto {

template <int Pads>
void TakePadImages(UIEventManagerInterface* owner, const int (&pads)[Pads], PadImages<Pads>& images, const char* root)
{
    if (owner == nullptr)
        return;
    if (ZRKParameterHandler* parameters = owner->GetParameterHandler())
        TakeValueImage(parameters->GetStore(), images.values);
    for (int i = 0; i < Pads; ++i)
        images.instruments[i].Take(*owner, pads[i], root);
}

template <int Pads>
void RestorePadImages(UIEventManagerInterface* owner, const int (&pads)[Pads], const PadImages<Pads>& images)
{
    if (owner == nullptr)
        return;
    if (ZRKParameterHandler* parameters = owner->GetParameterHandler())
        RestoreValueImage(parameters->GetStore(), images.values);
    for (int i = 0; i < Pads; ++i)
        images.instruments[i].Restore(*owner, pads[i]);
    // Reloads are requested only after all pads have their images back, so with two pads none
    // starts while the second still holds the state being replaced.
    for (int pad : pads)
        owner->GetPendingReloads().RequestPadReload(pad);
}

// The templates are defined in this source file, so other sources can link only the pad counts
// instantiated here, 1 and 2.
template void TakePadImages<1>(UIEventManagerInterface*, const int (&)[1], PadImages<1>&, const char*);
template void TakePadImages<2>(UIEventManagerInterface*, const int (&)[2], PadImages<2>&, const char*);
template void RestorePadImages<1>(UIEventManagerInterface*, const int (&)[1], const PadImages<1>&);
template void RestorePadImages<2>(UIEventManagerInterface*, const int (&)[2], const PadImages<2>&);

} // namespace Morvane::Kelto
