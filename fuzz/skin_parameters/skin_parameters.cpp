// Arbitrary XML read as the parameter bindings of skin nodes: every element (the first 256)
// read with ReadMultiParametersAttributes, with the styles the input declares, the string
// constants PARAM_IDX and PADNUM, and a converter that knows "Pad 1 Level" to "Pad 16 Level";
// once with unknown names as decimal ids and once with strict names. Skin errors are
// CExceptions (and the standard errors of open parentheses in array bounds); nothing else
// leaves, the context is never changed, a binding never holds more than its bound, and
// nothing crashes or runs away.

#include "FuzzRegistry.h"
#include "ui/skin/ParametersAttributes.h"

#include "SkinErrors.h"
#include "SkinInput.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

constexpr std::size_t kMaxElements = 256;

Morvane::JuceMorvaneLib::ParamId PadLevelId(const std::string& name)
{
    for (int pad = 1; pad <= 16; ++pad)
        if (name == "Pad " + std::to_string(pad) + " Level")
            return Morvane::JuceMorvaneLib::ParamId{100 + pad};
    return Morvane::JuceMorvaneLib::ParamId();
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::SkinInput input(data, size);
    if (!input.Parsed())
        return 0;
    const std::vector<XmlNode*> elements = input.Elements(kMaxElements);

    UIBuildContext context;
    ResetMacros(context);
    context.stringConstants = { { "PARAM_IDX", "" }, { "PADNUM", "" } };
    context.parameterIdFromName = [](const std::string&, const std::string& name, bool&) { return PadLevelId(name); };
    context.predefinedStyles = input.Styles();
    const auto constants = context.stringConstants;
    const auto macros = context.macros;

    for (const bool strict : { false, true })
    {
        context.strictParameterNames = strict;
        for (XmlNode* element : elements)
            Morvane::Fuzz::ToleratingSkinErrors([&] {
                const ParametersAttributes read = ReadMultiParametersAttributes(element, "Node", context);
                if (read.ids.size() > kMaxMultiParameters || read.texts.size() > read.ids.size())
                    std::abort();
            });
        if (context.stringConstants != constants || context.macros != macros)
            std::abort();
    }
    return 0;
}

KELTO_FUZZ_TARGET(skin_parameters, TestOneInput);
