#pragma once

// The process-wide store of every parameter definition, by id: the product's own file
// ("KeltoParameters.xml"), one file per modular module kind read once per instance of the
// kind, and effect files read into an effect slot's ids when an effect is chosen. Files are
// found through Resources; a missing one is skipped.

#include "model/ParameterDescription.h"

#include "interface/ParameterIds.h"

#include "base/core/Singleton.h"

#include <cstddef>
#include <map>
#include <mutex>

namespace Morvane::Kelto {

class KeltoParameterLoader : public CSingleton<KeltoParameterLoader>
{
public:
    // Reads the product's file and the module files.
    KeltoParameterLoader();

    KeltoParameterLoader(const KeltoParameterLoader&) = delete;
    KeltoParameterLoader& operator=(const KeltoParameterLoader&) = delete;

    // A copy of the id's definition, or a default one.
    ParameterDescription GetParameterDescription(ParamId id) const;
    bool HasParameterDescription(ParamId id) const;
    std::size_t GetParameterCount() const;

    // Reads the effect kind's file, when it has one and it is found, into the ids of the
    // effect slot's main block, replacing their definitions.
    void LoadFxParameters(int slot, int effect, int kind);

private:
    // Keeps the definitions already there.
    void Add(const std::map<int, ParameterDescription>& read);

    mutable std::mutex m_mutex;
    std::map<int, ParameterDescription> m_descriptions;
};

} // namespace Morvane::Kelto
