#pragma once

// Where a new instance gets its guest: finds the guest library, makes the fake host that
// loads it and accepts it or not. The instance keeps what it returns.

#include "quillax/IFakeHost.h"

#include <memory>

namespace Morvane::Quillax {

// The fake host of a new instance; null when no guest is accepted.
std::unique_ptr<IFakeHost> SetUpGuest(Quillax_Parameters& owner);

} // namespace Morvane::Quillax
