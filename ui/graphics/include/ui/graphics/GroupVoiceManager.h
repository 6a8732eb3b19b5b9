#pragma once

// The skin action "groupvoicemanager": voices, each shown by a combo box whose parameter holds
// the voice's group and an edit button. It keeps one group as the edited group, lights the
// edit buttons of that group's voices, tells other widgets through "CurrentEditedGroupChanged"
// and, on a click on a voice's combo box, offers a menu (through the modal runner) that moves
// the voice to a group in use or to a new group copied from the edited one. Message thread
// only.

#include "ui/skin/BuildContext.h"
#include "ui/skin/SignalsSlots.h"
#include "ui/skin/SmartComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Morvane::JuceMorvaneLib {

class Button;
class Combobox;
class IPresetManager;

class GroupVoiceManager : public DeclarativeUI::ISmartComponentListener, public DeclarativeUI::Signals
{
public:
    // Set-up errors throw CException (missing attributes, widgets not found or of the wrong
    // kind, more children than voices).
    static std::unique_ptr<GroupVoiceManager> Create(DeclarativeUI::XmlNode* node, const std::string& title,
                                                     IPresetManager* presetManager,
                                                     const DeclarativeUI::UIBuildContext& context);

    GroupVoiceManager(const std::string& title, int voices, IPresetManager* presetManager);
    ~GroupVoiceManager() override;

    GroupVoiceManager(const GroupVoiceManager&) = delete;
    GroupVoiceManager& operator=(const GroupVoiceManager&) = delete;

    // Listens to both; throws "Too many children [...]" past the number of voices.
    void AddChild(Combobox* groupComboBox, Button* editButton);
    void SetGroupPrefix(const std::string& prefix) { m_prefix = prefix; }

    // The voice's group; a voice or a group outside 0..N-1 is logged and read as 0.
    int GetGroupOfVoice(int voice);
    std::set<int> GetUsedGroups();
    // Lights the edit buttons of the edited group and emits the signal.
    void GroupChanged();

    void onSmartComponentClicked(DeclarativeUI::SmartComponent* widget, const juce::MouseEvent& event) override;
    void onSmartComponentDeleted(DeclarativeUI::SmartComponent* widget) override;
    // Edits the first voice's group (none: -1) and announces it.
    void onAllGUILoaded() override;

    int GetVoiceCount() const { return m_voiceCount; }
    int GetEditedGroup() const { return m_editedGroup; }
    const std::string& GetGroupPrefix() const { return m_prefix; }
    std::size_t GetChildCount() const { return m_voices.size(); }

private:
    struct Voice
    {
        int index = 0;
        Button* button = nullptr;
        Combobox* comboBox = nullptr;
        // The widgets belong to their views and may go first.
        juce::Component::SafePointer<DeclarativeUI::SmartComponent> buttonAlive;
        juce::Component::SafePointer<DeclarativeUI::SmartComponent> comboBoxAlive;
    };

    void RunAssignMenu(const Voice& voice);
    // Stops listening to every voice widget still alive but the one named, and forgets them.
    void ReleaseVoices(const DeclarativeUI::SmartComponent* dying);

    IPresetManager* m_presetManager;
    int m_voiceCount;
    std::vector<Voice> m_voices;
    int m_editedGroup = -1;
    std::string m_prefix = "G";
    DeclarativeUI::Signal<void(int)> m_editedGroupChanged;
};

} // namespace Morvane::JuceMorvaneLib
