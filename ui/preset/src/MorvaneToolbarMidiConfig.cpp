/*
 * Offers the MIDI configurations of an assignment manager through a popup menu on a toolbar
 * button. A click leads to ShowMenu, which picks a configuration or starts a copy, delete, import
 * or export, with dialogs run through ModalRunner. ShowMenu returns early without a manager, and
 * the actions behind it rely on that test. Announce writes to the notifier parameter and must come
 * after the manager call that changed the current configuration.
 */
#include "ui/preset/MorvaneToolbarMidiConfig.h"

#include "ui/skin/ModalRunner.h"
#include "ui/skin/OkCancelDialog.h"
#include "ui/skin/UIBuilder.h"

#include "base/core/Log.h"

#include <algorithm>
#include <memory>

namespace Morvane::JuceMorvaneLib {

namespace {

constexpr const char* kMidiConfigSource = "morvanetoolbarmidiconfig";

// A default ParamId stands for no notifier and becomes an empty list, which the constructor passes
// on together with EmptyListAccepted.
std::vector<ParamId> NotifierBoundIds(ParamId notifierId)
{
    return notifierId == ParamId() ? std::vector<ParamId> {} : std::vector<ParamId> { notifierId };
}

} // namespace

// The manager is held as a plain pointer and is not deleted here, so it has to outlive the
// widget's menu actions. It may be null.
MorvaneToolbarMidiConfig::MorvaneToolbarMidiConfig(const std::string& name, IMidiAssignmentManager* manager,
                                                   const std::string& extension,
                                                   DeclarativeUI::IParameterControllerGenerator* generator,
                                                   ParamId notifierId)
    : SmartComponent(name),
      IViewControlled(generator, NotifierBoundIds(notifierId), this, EmptyListAccepted {}),
      ISmartComponentListener(name + "_Listener"),
      m_extension(extension),
      m_manager(manager),
      m_notifierId(notifierId)
{
}

MorvaneToolbarMidiConfig::~MorvaneToolbarMidiConfig()
{
    if (m_menuButton != nullptr)
        m_menuButton->RemoveListener(this);
}

// Both the node and the attribute may be missing; the extension is then empty and the file pattern
// becomes *. Without a manager the widget is still built, but has no notifier and opens no menu.
std::unique_ptr<MorvaneToolbarMidiConfig> MorvaneToolbarMidiConfig::Create(DeclarativeUI::XmlNode* node,
                                                                           const std::string& name,
                                                                           DeclarativeUI::UIBuilder& builder)
{
    const DeclarativeUI::XmlAttribute* extension = node != nullptr ? node->first_attribute("extension") : nullptr;
    IMidiAssignmentManager* manager = builder.GetMidiAssignmentManager();
    return std::make_unique<MorvaneToolbarMidiConfig>(
        name, manager, extension != nullptr ? std::string(extension->value(), extension->value_size()) : std::string(),
        &builder, manager != nullptr ? manager->GetAssignmentNotifierParamId() : ParamId());
}

// Either child may be absent or of another type, which leaves its pointer null. Without the menu
// button nothing is listened to, so no menu opens.
void MorvaneToolbarMidiConfig::UpdateAfterChildrenLoading()
{
    m_assignOn = dynamic_cast<ButtonControlled*>(GetChild(kAssignOnChild, false));
    m_menuButton = dynamic_cast<Button*>(GetChild(kMenuChild, false));
    if (m_menuButton != nullptr)
        m_menuButton->AddListener(this);
}

// Just the menu button is listened to, so another widget here means a wiring mistake and is
// logged. The menu and its dialogs run inside RunGuarded.
void MorvaneToolbarMidiConfig::onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent&)
{
    if (widget != nullptr && widget == m_menuButton)
    {
        RunGuarded("onSmartComponentClicked", [this] { ShowMenu(); });
        return;
    }
    CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "assert fail  => false\nat file : ", kMidiConfigSource, " +",
                                             __LINE__, '\n', LogFileBaseName(__FILE__), ':', __LINE__, " [ ",
                                             __PRETTY_FUNCTION__, " ] ", " No widgets contains the event");
}

// The extension is held without its dot: abc gives *.abc.
juce::String MorvaneToolbarMidiConfig::GetFilePattern() const
{
    return m_extension.empty() ? juce::String("*") : "*." + juce::String::fromUTF8(m_extension.c_str());
}

void MorvaneToolbarMidiConfig::ShowMenu()
{
    if (m_manager == nullptr)
        return;
    const bool any = m_manager->GetMidiConfigNb() > 0;
    juce::PopupMenu menu;
    menu.addSectionHeader("MIDI Controller Configs");
    menu.addItem(kCopy, "Copy Current Config... ", true, false);
    menu.addItem(kDelete, "Delete Current Config", any, false);
    menu.addSeparator();
    menu.addItem(kImport, "Import Config", true, false);
    menu.addItem(kExport, "Export Current Config", any, false);
    menu.addSeparator();
    // The names as the menu shows them: a pick refers to this list.
    const std::vector<std::string> names = m_manager->GetConfigNames();
    // Item ids carry the position in names: when kFirstConfig + 2 is chosen, names[2] becomes
    // current. The last argument ticks the current configuration.
    for (std::size_t i = 0; i < names.size(); ++i)
        menu.addItem(kFirstConfig + static_cast<int>(i), juce::String::fromUTF8(names[i].c_str()), true,
                     names[i] == m_manager->GetCurrentConfigName());
    juce::PopupMenu::Options options;
    if (m_menuButton != nullptr)
        options = options.withTargetComponent(m_menuButton);
    const int chosen = ModalRunner::Get().ShowMenu(menu, options);
    switch (chosen)
    {
    // JUCE menus give 0 when dismissed without a choice, so no item may use that id.
    case 0:
        return;
    case kCopy:
        Copy();
        return;
    case kDelete:
        Delete();
        return;
    case kImport:
        Import();
        return;
    case kExport:
        Export();
        return;
    default:
        // Both ends are checked before the id becomes an index. kFirstConfig has to lie above the
        // four action ids, or a configuration would run an action instead.
        if (chosen >= kFirstConfig && static_cast<std::size_t>(chosen - kFirstConfig) < names.size())
        {
            m_manager->SetCurrentConfig(names[static_cast<std::size_t>(chosen - kFirstConfig)]);
            Announce();
        }
    }
}

// Stores without asking whether the name is taken; that question is settled in Copy. The true goes
// back to the dialog as its handler's result.
bool MorvaneToolbarMidiConfig::StoreCopy(const std::string& name)
{
    auto record = std::make_unique<MidiConfigRecord>(m_manager->GetCurrentConfig());
    record->SetName(name);
    // Stored and made current under the name as the record holds it (cut to 127 bytes).
    m_manager->SetConfig(record->Name(), *record);
    m_manager->SetCurrentConfig(record->Name());
    Announce();
    return true;
}

// OK stores under a free name at once. A taken name shows an error and adds an Overwrite button,
// whose handler skips the name test and reads the text again, so an edit made after the error
// counts.
void MorvaneToolbarMidiConfig::Copy()
{
    const auto store = [this](MorvaneDialog* dialog) { return StoreCopy(dialog->GetAttribute("midiconfig")); };
    auto dialog = std::make_unique<OkCancelDialog>(
        "Copy Current Config... ", "Please choose a new name \nfor this MIDI configuration",
        [this, store](MorvaneDialog* shown) {
            const std::string name = shown->GetAttribute("midiconfig");
            if (!m_manager->HasConfig(name))
                return store(shown);
            shown->ShowError(kNameExists, 0);
            // Pressing OK again with a taken name would otherwise add a second Overwrite button.
            const bool offered = std::any_of(shown->GetButtons().begin(), shown->GetButtons().end(),
                                             [](const auto& entry) { return entry.button->getButtonText() == "Overwrite"; });
            if (!offered)
                shown->AddButton("Overwrite", store);
            return false;
        });
    dialog->setSize(300, 130);
    dialog->SetText("Please choose a new name \nfor this MIDI configuration", 50);
    dialog->SetMargin(20);
    dialog->AddTextEditor("midiconfig", "", m_manager->GetCurrentConfigName(), 25, kMaxNameLength, nullptr);
    ModalRunner::Get().RunDialog(*dialog);
}

void MorvaneToolbarMidiConfig::Delete()
{
    if (m_manager->GetMidiConfigNb() < 1)
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "assert fail  => mMidiAssignMgr.GetMidiConfigNb() > 0",
                                                 "\nat file : ", kMidiConfigSource, " +", __LINE__,
                                                 "\n[LOG] ## mMidiAssignMgr.GetMidiConfigNb() = ",
                                                 m_manager->GetMidiConfigNb());
    // The name is read when the user confirms, and Announce follows the deletion so that listeners
    // find the new state.
    auto dialog = std::make_unique<OkCancelDialog>("Delete Current Config", "Are you sure you want to delete this config?",
                                                   [this](MorvaneDialog*) {
                                                       m_manager->DeleteConfig(m_manager->GetCurrentConfigName());
                                                       Announce();
                                                       return true;
                                                   });
    dialog->setSize(300, 80);
    dialog->SetText("Are you sure you want to delete this config?", 25);
    dialog->SetMargin(20);
    ModalRunner::Get().RunDialog(*dialog);
}

void MorvaneToolbarMidiConfig::Import()
{
    FileChoice choice;
    choice.kind = FileChoice::Kind::kOpenFile;
    choice.title = "Import MIDI Configuration File ";
    choice.patterns = GetFilePattern();
    const juce::File file = ModalRunner::Get().ChooseFile(choice);
    // A default File means the chooser was cancelled, so neither an alert nor a notice follows.
    if (file == juce::File())
        return;
    if (m_manager->LoadMIDIConfigs(file.getFullPathName().toStdString()))
    {
        // The file's default configuration is current now.
        Announce();
        return;
    }
    AlertChoice alert;
    alert.icon = juce::MessageBoxIconType::WarningIcon;
    alert.title = "Import MIDI Configuration File ";
    alert.message = juce::String(kImportRefused);
    alert.buttons = { { "OK", 1 } };
    (void)ModalRunner::Get().RunAlert(alert);
}

// Writes out the current configuration under its own name. Nothing here selects another
// configuration, so there is no Announce.
void MorvaneToolbarMidiConfig::Export()
{
    FileChoice choice;
    choice.kind = FileChoice::Kind::kSaveFile;
    choice.title = "Export MIDI Configuration";
    choice.start = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    choice.patterns = GetFilePattern();
    const juce::File file = ModalRunner::Get().ChooseFile(choice);
    if (file == juce::File())
        return;
    // Replaced only once the new file is whole: a failed export keeps the old file.
    (void)m_manager->SaveMIDIConfigs(file.getFullPathName().toStdString(), m_manager->GetCurrentConfigName());
}

// Writes to the bound parameter to report a change; without a notifier id no parameter is bound
// and nothing is written.
void MorvaneToolbarMidiConfig::Announce()
{
    if (m_notifierId != ParamId())
        SetValue(-1.0f, false);
}

} // namespace Morvane::JuceMorvaneLib
