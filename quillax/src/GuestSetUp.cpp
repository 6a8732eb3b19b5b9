#include "quillax/GuestSetUp.h"

namespace Morvane::Quillax {

// No guest loader yet: every instance runs without a guest (bypass only, silent otherwise).
std::unique_ptr<IFakeHost> SetUpGuest(Quillax_Parameters&)
{
    return nullptr;
}

} // namespace Morvane::Quillax
