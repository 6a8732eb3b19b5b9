#pragma once

// Checks of a kit the editor makes before handing it elsewhere.

namespace Morvane {
class MorvanePreset;
}

namespace Morvane::Kelto {

// False at the first instrument slot (0-15) whose generator is "Physical Model" or "Rex" (the
// mobile edition plays neither); true for a kit without one, and for no kit at all.
bool HasNoPhysicalModelInstrument(const MorvanePreset* kit);

} // namespace Morvane::Kelto
