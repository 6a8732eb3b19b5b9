// Arbitrary XML read as widget nodes: the root element and its element children (the first
// 32), each a widget configured by the common attribute reader under a fixed 200 x 100 parent
// that already holds one child, "graphics" drawables and lines included, with the styles the
// input declares; then the parent painted, resized, its cache reloaded and its skin reloaded.
// Skin errors are CExceptions (and the standard errors of colour texts, unknown skins and open
// parentheses); nothing else leaves, and nothing crashes, runs away or allocates without bound.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/skin/Colour.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/ImageFixtures.h"
#include "ui/testing/Painting.h"
#include "ui/testing/SkinText.h"

#include "base/core/Exception.h"
#include "base/core/Resources.h"

#include "SkinErrors.h"
#include "SkinFixtures.h"
#include "SkinInput.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

constexpr int kMaxWidgets = 32;

void SetUpOnce()
{
    static const bool done = [] {
        Morvane::Fuzz::InitialiseJuce();
        const std::filesystem::path resources = Morvane::Fuzz::ScratchFolder() / "resources";
        Morvane::Fuzz::WriteBytes(resources / "bitmap" / "pad.png", Morvane::Testing::PngBytes(8, 8, juce::Colours::red));
        Morvane::Fuzz::WriteBytes(resources / "bitmap" / "pad_hover.png",
                                  Morvane::Testing::PngBytes(8, 8, juce::Colours::orange));
        Morvane::Fuzz::WriteBytes(resources / "bitmap" / "x" / "a.png", Morvane::Testing::PngBytes(4, 4, juce::Colours::blue));
        Morvane::Fuzz::WriteBytes(resources / "svg" / "knob.svg", Morvane::Testing::kFixtureSvg);
        auto* lookup = Morvane::Resources::GetInstance();
        lookup->BuildSearchFolders(std::string("/nonexistent/kelto/data"), "/nonexistent/kelto/x64/Kelto_vst.so");
        lookup->SetResourcesFolderPath(resources.string());
        // The fixture skin's look-and-feel: skin "x" with the style "title".
        Morvane::Testing::ParsedSkin skin(Morvane::Testing::kFixtureSkin);
        AColour::GetInstance()->LoadSkin(*skin.Find("skin"));
        return true;
    }();
    (void)done;
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    SetUpOnce();
    Morvane::Fuzz::SkinInput input(data, size);
    if (!input.Parsed())
        return 0;
    XmlNode* root = input.Document().first_node();
    if (root == nullptr)
        return 0;
    std::vector<XmlNode*> nodes { root };
    for (XmlNode* child = root->first_node(); child != nullptr && nodes.size() < kMaxWidgets; child = child->next_sibling())
        if (child->type() == rapidxml::node_element)
            nodes.push_back(child);

    UIBuildContext context;
    context.predefinedStyles = input.Styles();
    context.stringConstants = { { "PADS", "bitmap" }, { "NAME", "Pad" } };
    context.currentSkin = "x";

    SmartComponent panel("Panel");
    panel.setBounds(0, 0, 200, 100);
    auto previous = std::make_unique<SmartComponent>("Prev");
    panel.addAndMakeVisible(previous.get());
    previous->setBounds(20, 30, 40, 50);
    (void)panel.AddChildComponent(std::move(previous));

    int index = 0;
    for (XmlNode* node : nodes)
    {
        auto widget = std::make_unique<SmartComponent>("W" + std::to_string(index++));
        panel.addAndMakeVisible(widget.get());
        Morvane::Fuzz::ToleratingSkinErrors([&] {
            ResetMacros(context);
            SmartComponent::GetSmartComponentAttribute(node, widget.get(), context);
            (void)panel.AddChildComponent(std::move(widget));
        });
    }

    (void)Morvane::Testing::PaintComponent(panel);
    panel.setSize(300, 150);
    panel.ReloadCache();
    Morvane::Fuzz::ToleratingSkinErrors([&] { panel.ReloadSkin("x"); });
    for (const auto& entry : panel.GetChildren())
        Morvane::Fuzz::ToleratingSkinErrors([&] { entry.second->ReloadSkin("x"); });
    (void)Morvane::Testing::PaintComponent(panel);
    return 0;
}

KELTO_FUZZ_TARGET(skin_widget_attributes, TestOneInput);
