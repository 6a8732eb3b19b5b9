#pragma once

// The roles a module kind has in the kernel's dispatch (engine/modules/ModuleDispatch.h): the
// bodies it may register, and whether it initialises itself or takes only the common step.
// Declared here because the effect kind table gives each effect kind its roles.

#include <cstdint>

namespace Morvane::Kelto {

enum ModuleRole : std::uint8_t
{
    kRoleInit = 1,          // own initialiser
    kRoleCommonInit = 2,    // only the common initialisation
    kRoleProcess = 4,
    kRoleProcessEffect = 8,
    kRoleRelease = 16,
    kRoleSetParameter = 32,
    kRoleLoadParameters = 64,
};

} // namespace Morvane::Kelto
