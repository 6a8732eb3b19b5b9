#pragma once

// The toolbar of MIDI-learn configurations ("toolbar_midiconfig"): its menu button's menu
// lists the configurations and switches the current one, copies the current one under a new
// name, deletes it, imports configurations from a file and exports the current one. Every
// change of the current configuration or its content is announced through the manager's
// assignment notifier (the value -1, which every assignment dialog refreshes on); a manager
// without a notifier (ParamId()) gets no announcement. Menus, dialogs and choosers go through the
// modal runner. Message thread only.

#include "ui/skin/IMidiAssignmentManager.h"
#include "ui/skin/IViewControlled.h"
#include "ui/skin/SmartComponent.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/ButtonControlled.h"

#include <memory>
#include <string>

namespace Morvane::JuceMorvaneLib {

namespace DeclarativeUI {
class UIBuilder;
}

class MorvaneToolbarMidiConfig : public DeclarativeUI::SmartComponent,
                                 public DeclarativeUI::IViewControlled,
                                 public DeclarativeUI::ISmartComponentListener
{
public:
    static constexpr const char* kAssignOnChild = "Toolbar_MidiConfig_AssignOn";
    static constexpr const char* kMenuChild = "Toolbar_MidiConfig_MidiMenu";
    static constexpr const char* kNameExists = "This config name is already in use. Click OK to overwrite.";
    static constexpr int kMaxNameLength = 32;
    // The alert of a file Import refused (the load logged why).
    static constexpr const char* kImportRefused = "This file holds no MIDI configuration that could be imported. "
                                                  "Nothing was changed.";

    enum MenuId
    {
        kCopy = 1,
        kDelete = 2,
        kImport = 3,
        kExport = 4,
        kFirstConfig = 5,
    };

    // Bound to the notifier parameter (no binding for ParamId()).
    MorvaneToolbarMidiConfig(const std::string& name, IMidiAssignmentManager* manager, const std::string& extension,
                             DeclarativeUI::IParameterControllerGenerator* generator, ParamId notifierId);
    ~MorvaneToolbarMidiConfig() override;

    // The "toolbar_midiconfig" node: "extension" (without the dot; empty: any file), the
    // builder's manager and its notifier parameter.
    static std::unique_ptr<MorvaneToolbarMidiConfig> Create(DeclarativeUI::XmlNode* node, const std::string& name,
                                                            DeclarativeUI::UIBuilder& builder);

    // Finds the two children among its own; a missing menu button is logged and the toolbar
    // then has no menu.
    void UpdateAfterChildrenLoading() override;
    void UpdateFromParameter(ParamId) override {}
    // The menu button opens the menu; other widgets are logged.
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;

    // Builds the menu from the manager, runs it and the command chosen.
    void ShowMenu();
    // "*." + extension, or "*" without one.
    juce::String GetFilePattern() const;

    ButtonControlled* GetAssignOnButton() const { return m_assignOn; }
    Button* GetMenuButton() const { return m_menuButton; }

private:
    void Copy();
    void Delete();
    void Import();
    void Export();
    // Stores a copy of the current configuration under the name and makes it current.
    bool StoreCopy(const std::string& name);
    void Announce();

    std::string m_extension;
    IMidiAssignmentManager* m_manager;
    ParamId m_notifierId;
    ButtonControlled* m_assignOn = nullptr;
    Button* m_menuButton = nullptr;
};

} // namespace Morvane::JuceMorvaneLib
