// Arbitrary bytes through the naming rule of the name dialogs; then, when they are XML, the
// root element and its element children (the first 32) each read as a "lookandfeel" node by a
// look-and-feel of its own (a combo box, a toggle button and a scroll bar then painted with
// it) and as a "dialog" node by the dialog's skin factory and the common attribute reader
// (the dialog then given rows, buttons and content, laid out and painted; never run). Skin
// errors are CExceptions and the colour table's standard errors; nothing else leaves, and
// nothing crashes, runs away or allocates without bound.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "ui/skin/Colour.h"
#include "ui/skin/Dialog.h"
#include "ui/skin/LookAndFeel.h"
#include "ui/skin/OkCancelDialog.h"
#include "ui/skin/SmartComponent.h"
#include "ui/testing/Painting.h"

#include "SkinErrors.h"
#include "SkinInput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Morvane::JuceMorvaneLib;
using namespace Morvane::JuceMorvaneLib::DeclarativeUI;

constexpr int kMaxNodes = 32;

void ReadAsLookAndFeel(const XmlNode* node)
{
    ALookAndFeel lookAndFeel;
    Morvane::Fuzz::ToleratingSkinErrors([&] { (void)lookAndFeel.InitFromXML(node); });
    juce::Component panel;
    panel.setBounds(0, 0, 160, 60);
    juce::ComboBox box("Box");
    juce::ToggleButton toggle("Toggle");
    juce::ScrollBar bar(true);
    box.setBounds(0, 0, 100, 24);
    toggle.setBounds(0, 30, 100, 30);
    toggle.setToggleState(true, juce::dontSendNotification);
    bar.setBounds(140, 0, 12, 60);
    bar.setAutoHide(false);
    bar.setRangeLimits(0.0, 100.0);
    bar.setCurrentRange(10.0, 30.0);
    for (juce::Component* control : std::initializer_list<juce::Component*> { &box, &toggle, &bar })
    {
        control->setLookAndFeel(&lookAndFeel);
        panel.addAndMakeVisible(control);
    }
    (void)Morvane::Testing::PaintComponent(panel);
    for (juce::Component* control : std::initializer_list<juce::Component*> { &box, &toggle, &bar })
        control->setLookAndFeel(nullptr);
}

void ReadAsDialog(const XmlNode* node, UIBuildContext& context)
{
    SmartComponent* root = context.root;
    Morvane::Fuzz::ToleratingSkinErrors([&] {
        juce::Component content;
        std::unique_ptr<MorvaneDialog> dialog = MorvaneDialog::Create(node, "FuzzDialog", context);
        root->addAndMakeVisible(dialog.get());
        ResetMacros(context);
        SmartComponent::GetSmartComponentAttribute(node, dialog.get(), context);
        dialog->SetText("Name the preset", -1);
        dialog->AddTextEditor("preset", "Name", "Kick", 24, dialog->GetEditLength(), nullptr);
        dialog->AddComboBox("bank", "Bank", { "A", "B" }, "A", 20, dialog->GetEditLength());
        dialog->AddButton("Cancel", [](MorvaneDialog*) { return true; });
        dialog->AddButton("Ok", [](MorvaneDialog*) { return true; });
        content.setSize(0, 30);
        dialog->SetContent(&content, [] {});
        dialog->ShowError("Bad name", 0);
        (void)Morvane::Testing::PaintComponent(*dialog);
        dialog->setSize(dialog->getWidth() / 2 + 1, dialog->getHeight() + 1);
        dialog->CollectValues();
        (void)dialog->GetAttribute("preset");
        dialog->SetContent(nullptr, {});
        root->removeChildComponent(dialog.get());
    });
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    Morvane::Fuzz::InitialiseJuce();
    const std::string_view bytes = Morvane::Fuzz::AsText(data, size);
    std::string message;
    (void)CheckName(bytes, 128, message);
    (void)CheckName(bytes, size > 0 ? int(data[0]) - 64 : 0, message);

    Morvane::Fuzz::SkinInput input(data, size);
    if (!input.Parsed())
        return 0;
    XmlNode* first = input.Document().first_node();
    if (first == nullptr)
        return 0;
    std::vector<const XmlNode*> nodes { first };
    for (const XmlNode* child = first->first_node(); child != nullptr && nodes.size() < kMaxNodes;
         child = child->next_sibling())
        if (child->type() == rapidxml::node_element)
            nodes.push_back(child);

    SmartComponent root("Root");
    root.setBounds(0, 0, 400, 300);
    UIBuildContext context;
    context.root = &root;
    for (const XmlNode* node : nodes)
    {
        ReadAsLookAndFeel(node);
        ReadAsDialog(node, context);
    }
    // The colour table is process-wide: what one input set must not reach the next.
    AColour::DestroyInstance();
    Morvane::Fuzz::DeliverMessages();
    return 0;
}

KELTO_FUZZ_TARGET(skin_lookandfeel_dialog, TestOneInput);
