/*
 * Builds the view through m_helper and keeps the chosen path in m_path, which outlasts each build
 * of that view. A pick in the navigator travels as the signal FileChanged through m_connector to
 * the slot in m_slots and ends in SetFile, which stores the path and shows it. The connector is
 * tied to a widget of the current view, so it is dropped before a rebuild and made again once the
 * new view stands.
 */
#include "editor/views/panels/SaveDialogPanel.h"

#include "editor/shell/builder/KeltoUIBuilder.h"

namespace Morvane::Kelto {

namespace {

using JuceMorvaneLib::DeclarativeUI::kSignalString;
using JuceMorvaneLib::DeclarativeUI::SignalConnector;
using JuceMorvaneLib::DeclarativeUI::SmartComponent;

constexpr const char* kNavigator = "FileNavigator";
constexpr const char* kFileSelector = "file_selector";
constexpr const char* kFileChanged = "FileChanged";

KeltoUIBuilderHelper::BuilderFactory ProductBuilder()
{
    return [](TQGuiInterface& gui, SmartComponent& root) { return std::make_unique<KeltoUIBuilder>(gui, &root); };
}

} // namespace

SaveDialogPanel::SaveDialogPanel(TQGuiInterface& gui, bool newPreset, const juce::String& path)
    : SaveDialogPanel(gui, newPreset, path, ProductBuilder())
{
}

SaveDialogPanel::SaveDialogPanel(TQGuiInterface& gui, bool newPreset, const juce::String& path,
                                 KeltoUIBuilderHelper::BuilderFactory factory)
    : m_helper(gui, kSkinFile, this, std::move(factory))
{
    setName(kPanelName);
    // Registered before BuildUI so that the slot exists by the time UIRebuilt connects the
    // navigator to it.
    m_slots.RegisterSlot<void(const std::string&)>(kFileChanged, kSignalString,
                                                   [this](const std::string& file) { SetFile(file); });
    m_helper.BuildUI();
    if (!newPreset && path.isNotEmpty())
        SetFile(path.toStdString());
}

SaveDialogPanel::~SaveDialogPanel()
{
    m_connector.reset();
}

void SaveDialogPanel::UIAboutToRebuild()
{
    m_connector.reset();
}

void SaveDialogPanel::UIRebuilt()
{
    SmartComponent* root = m_helper.GetRoot();
    auto* navigator = dynamic_cast<SmartComponent*>(m_helper.GetBuilder()->GetComponent(kNavigator));
    if (navigator != nullptr)
    {
        auto connector = std::make_unique<SignalConnector>(navigator, &m_slots);
        connector->Connect(kFileChanged, kFileChanged);
        m_connector = std::move(connector);
    }
    addAndMakeVisible(root, 0);
    // The panel takes the size the skin gives its root; later size changes go the other way, from
    // the panel to the root in resized().
    setSize(root->getWidth(), root->getHeight());
    // A rebuilt view shows the path chosen so far.
    if (!m_path.empty())
        SetFile(m_path);
}

void SaveDialogPanel::SetFile(const std::string& path)
{
    // Stored before the view is looked at, so the path is kept even when no view was built or it
    // has no path box.
    m_path = path;
    if (m_helper.GetBuilder() == nullptr)
        return;
    auto* selector = dynamic_cast<SmartComponent*>(m_helper.GetBuilder()->GetComponent(kFileSelector));
    if (selector == nullptr)
        return;
    selector->SetText(path);
    selector->repaint();
}

void SaveDialogPanel::resized()
{
    if (SmartComponent* root = m_helper.GetRoot())
        root->setBounds(getLocalBounds());
}

} // namespace Morvane::Kelto
