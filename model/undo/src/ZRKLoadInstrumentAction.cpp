#include "model/undo/ZRKLoadInstrumentAction.h"

namespace Morvane::Kelto {

std::unique_ptr<ZRKLoadInstrumentAction<1>> ZRKLoadInstrumentAction<1>::Create(UIEventManagerInterface* owner,
                                                                               int pad)
{
    if (pad < 0 || pad > 15)
        return nullptr;
    return std::unique_ptr<ZRKLoadInstrumentAction>(new ZRKLoadInstrumentAction(owner, pad));
}

ZRKLoadInstrumentAction<1>::ZRKLoadInstrumentAction(UIEventManagerInterface* owner, int pad)
    : ZRKImageAction(owner), m_pad{ pad }
{
    Take(m_before, InstrumentImages::kBeforeRoot);
}

void ZRKLoadInstrumentAction<1>::Take(PadImages<1>& images, const char* root)
{
    TakePadImages(GetOwner(), m_pad, images, root);
}

void ZRKLoadInstrumentAction<1>::Restore(const PadImages<1>& images)
{
    RestorePadImages(GetOwner(), m_pad, images);
}

} // namespace Morvane::Kelto
