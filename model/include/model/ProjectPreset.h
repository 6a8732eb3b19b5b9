#pragma once

// What the chunk manager sees of the project-wide half of the model: the master section's
// stored records and the run-time entries kept beside each of them.

#include <cstdint>

namespace Morvane::Kelto {

class ProjectPreset
{
public:
    virtual ~ProjectPreset() = default;
    // The slot's run of module pointer entries; null for a slot without a record here.
    virtual std::uint32_t* GetModulePointer(int slot) = 0;
    // The slot's stored record; null for a slot without a record here.
    virtual std::int16_t* GetRecord(int slot) = 0;
};

} // namespace Morvane::Kelto
