// Parameter definition files: LoadParameterUtil::LoadXML on the input written to a file, with
// the id resolvers of the product's file, of a module file and of an effect file.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "model/LoadParameterUtil.h"
#include "model/ParameterMaps.h"

#include <cstdlib>

namespace {

void Check(const std::map<int, Morvane::ParameterDescription>& read, std::size_t inputSize)
{
    for (const auto& [id, description] : read)
    {
        // Nothing is stored under an id that did not resolve.
        if (id < 0)
            std::abort();
        if (description.itemTexts.size() != description.itemValues.size())
            std::abort();
        if (description.data.getSize() > std::max<std::size_t>(Morvane::LoadParameterUtil::kMaxDataBytes, inputSize))
            std::abort();
    }
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = (Morvane::Fuzz::ScratchFolder() / "parameters.xml").string();
    Morvane::Fuzz::WriteBytes(path, Morvane::Fuzz::AsText(data, size));

    const Morvane::LoadParameterUtil::IdResolver resolvers[] = {
        [](const std::string& name) { return Morvane::Kelto::GetParameterIdByName(name); },
        [](const std::string& name) { return Morvane::Kelto::GetModuleParameterId(3, name); },
        [](const std::string& name) { return Morvane::Kelto::GetFxParameterIndex(24, name); },
    };
    for (const auto& resolver : resolvers)
    {
        std::map<int, Morvane::ParameterDescription> read;
        std::string error;
        const bool ok = Morvane::LoadParameterUtil::LoadXML(path, read, resolver, &error);
        if (!ok && error.empty())
            std::abort();   // every failure says why
        Check(read, size);
    }
    return 0;
}

KELTO_FUZZ_TARGET(parameter_xml, TestOneInput);
