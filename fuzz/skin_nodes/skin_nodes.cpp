// Arbitrary XML read as a skin's nodes: styles filed by title, every node's style and colour
// attribute looked up, every element with a "replace" or "group" child expanded as an array
// and each copy's aliases turned into constants, "skin" nodes read as look-and-feel styles.
// Skin errors are CExceptions (and the standard errors of colour texts); nothing else
// leaves, and nothing crashes or runs away.

#include "FuzzRegistry.h"
#include "ui/skin/Colour.h"
#include "ui/skin/NodeExpansion.h"

#include "base/core/Exception.h"

#include "SkinErrors.h"
#include "SkinInput.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::SkinInput input(data, size);
    if (!input.Parsed())
        return 0;
    const std::vector<XmlNode*> elements = input.Elements();
    const std::map<std::string, XmlNode*> styles = input.Styles();

    std::map<std::string, double> macros { { "GAP", 4 } };
    UIBuildContext context;
    ResetMacros(context);
    macros.insert(context.macros.begin(), context.macros.end());
    macros["PW"] = 400;
    macros["PH"] = 300;

    AColour::DestroyInstance();
    for (XmlNode* element : elements)
    {
        Morvane::Fuzz::ToleratingSkinErrors([&] {
            const XmlNode* style = GetPredefinedStyle(element->first_attribute("predefined-style"), styles);
            if (const XmlAttribute* colour = GetAttribute("bg-color", element, style))
                (void)AColour::ParseColour(colour);
            if (const XmlAttribute* hide = GetAttribute("hide", element, style))
                (void)GetBoolAttribute(hide, element->name());
        });
        if (std::strcmp(element->name(), "skin") == 0)
            Morvane::Fuzz::ToleratingSkinErrors([&] {
                AColour::GetInstance()->LoadSkin(*element);
                const XmlAttribute* name = element->first_attribute("name");
                (void)AColour::GetInstance()->GetSkinColour(name == nullptr ? "" : name->value(), "title");
            });
        if (element->first_node("replace") == nullptr && element->first_node("group") == nullptr)
            continue;
        Morvane::Fuzz::ToleratingSkinErrors([&] {
            const ExpansionList copies = ReplaceNodeGetListOfAliasMap(element, macros);
            if (copies.size() > kMaxArrayCopies)
                std::abort();
            std::map<std::string, std::string> constants;
            for (const AliasedNode& copy : copies)
                for (const auto& [name, value] : copy.aliases)
                    constants.emplace(name, std::string());
            for (const AliasedNode& copy : copies)
            {
                if (copy.node != element && copy.node->parent() != element)
                    std::abort();
                ReplaceConstants(copy.aliases, constants);
            }
        });
    }
    AColour::DestroyInstance();
    return 0;
}

KELTO_FUZZ_TARGET(skin_nodes, TestOneInput);
