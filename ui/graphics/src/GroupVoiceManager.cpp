/*
 * Ties each voice to a combobox showing its group and a button that selects that group for
 * editing. A button click makes the voice's group the edited one; a combobox click opens a menu
 * that moves the voice to a used group or to a new one copied from the edited group. Both end in
 * GroupChanged, which lights the matching buttons and sends the edited group out as a signal.
 * Groups count from 0 inside and from 1 in the menu, and there can be as many groups as voices.
 * The widgets belong to the view, so they are watched through safe pointers.
 */
#include "ui/graphics/GroupVoiceManager.h"

#include "ui/preset/IPresetManager.h"
#include "ui/skin/ArithmeticExpression.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Combobox.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace Morvane::JuceMorvaneLib {

using DeclarativeUI::SmartComponent;

namespace {

constexpr const char* kSignalName = "CurrentEditedGroupChanged";
// More voices than any view shows; it keeps the menu's ids within int.
constexpr double kMaxVoices = 65536;

// The widget an attribute of a "children" node names, searched in the whole view.
template <class Widget>
Widget* FindVoiceWidget(const DeclarativeUI::XmlNode* node, const char* attribute, const char* kind,
                        const std::map<std::string, std::string>& constants, const std::string& title,
                        SmartComponent* root)
{
    const std::string name = DeclarativeUI::SubstituteSkinConstants(
        DeclarativeUI::AttributeValue(DeclarativeUI::RequireAttribute(node, attribute)), constants, attribute);
    // A null root is treated like a name that is not found. The function throws rather than return
    // null, so Create always hands real widgets to AddChild.
    SmartComponent* found = root != nullptr ? root->GetChild(name, true) : nullptr;
    if (found == nullptr)
        throw CException("Child component " + name + " not found for GroupVoiceManager " + title, __FILE__, __LINE__);
    auto* widget = dynamic_cast<Widget*>(found);
    if (widget == nullptr)
        throw CException("Child component " + name + " should be a " + kind + " for GroupVoiceManager " + title,
                         __FILE__, __LINE__);
    return widget;
}

} // namespace

// Builds the manager from its skin node. The comboboxes and buttons are looked up by name in
// context.root, so they must exist before this runs.
std::unique_ptr<GroupVoiceManager> GroupVoiceManager::Create(DeclarativeUI::XmlNode* node, const std::string& title,
                                                             IPresetManager* presetManager,
                                                             const DeclarativeUI::UIBuildContext& context)
{
    const std::string expression =
        DeclarativeUI::AttributeValue(DeclarativeUI::RequireAttribute(node, "nb-voices"));
    double value = ArithmeticExpression(ReplaceExpressionNames(expression, context.macros, &FormatDoubleFixed)).expression();
    // Clamping does not remove NaN, and casting it to int is undefined, so any non-finite result
    // becomes 0 first.
    if (!std::isfinite(value))
        value = 0;
    // A fraction is cut: 4.9 gives 4 voices. With 0 voices the first child makes AddChild throw.
    const int voices = static_cast<int>(std::trunc(std::clamp(value, 0.0, kMaxVoices)));

    // Held by a unique_ptr from here on: if a later child throws, the destructor takes the
    // listener off the widgets added so far.
    auto manager = std::make_unique<GroupVoiceManager>(title, voices, presetManager);
    if (const DeclarativeUI::XmlAttribute* prefix = node->first_attribute("group-prefix"))
        manager->SetGroupPrefix(DeclarativeUI::AttributeValue(prefix));

    // A local copy, since the context is const and the aliases of each node copy are applied to
    // this map.
    std::map<std::string, std::string> constants = context.stringConstants;
    for (const DeclarativeUI::AliasedNode& copy : DeclarativeUI::ReplaceNodeGetListOfAliasMap(node, context.macros))
    {
        DeclarativeUI::ReplaceConstants(copy.aliases, constants);
        for (DeclarativeUI::XmlNode* child = copy.node->first_node("children"); child != nullptr;
             child = child->next_sibling("children"))
        {
            Combobox* comboBox =
                FindVoiceWidget<Combobox>(child, "group_component", "combobox", constants, title, context.root);
            Button* button = FindVoiceWidget<Button>(child, "edit_component", "button", constants, title, context.root);
            manager->AddChild(comboBox, button);
        }
    }
    return manager;
}

// The voice count is an upper limit, for children as well as for group numbers; the voices
// themselves arrive later through AddChild.
GroupVoiceManager::GroupVoiceManager(const std::string& title, int voices, IPresetManager* presetManager)
    : ISmartComponentListener(title + "_Listener"), m_presetManager(presetManager), m_voiceCount(voices)
{
    RegisterSignal<void(int)>(kSignalName, DeclarativeUI::kSignalInt, &m_editedGroupChanged);
}

GroupVoiceManager::~GroupVoiceManager()
{
    ReleaseVoices(nullptr);
}

// Stops listening to the widgets still alive and forgets all voices. The dying widget is skipped
// because it is the one reporting its own deletion; the destructor passes null, so none is
// skipped.
void GroupVoiceManager::ReleaseVoices(const SmartComponent* dying)
{
    for (const Voice& voice : m_voices)
        for (SmartComponent* widget : { voice.buttonAlive.getComponent(), voice.comboBoxAlive.getComponent() })
            if (widget != nullptr && widget != dying)
                widget->RemoveListener(this);
    // After this, clicks find no voice and GetGroupOfVoice logs an error and answers 0.
    m_voices.clear();
}

void GroupVoiceManager::AddChild(Combobox* groupComboBox, Button* editButton)
{
    if (editButton != nullptr)
        editButton->AddListener(this);
    if (groupComboBox != nullptr)
        groupComboBox->AddListener(this);
    Voice voice;
    // Taken before the push, so the order of the children in the skin is the voice number,
    // starting at 0.
    voice.index = static_cast<int>(m_voices.size());
    voice.button = editButton;
    voice.comboBox = groupComboBox;
    voice.buttonAlive = editButton;
    voice.comboBoxAlive = groupComboBox;
    m_voices.push_back(std::move(voice));
    // Checked after the push so that the voice is already listed and ReleaseVoices can detach its
    // widgets. With a limit of 4, the fifth child throws.
    if (static_cast<int>(m_voices.size()) > m_voiceCount)
        throw CException("Too many children [" + std::to_string(m_voices.size()) + "] for component " +
                             m_listenerName + "[Max=" + std::to_string(m_voiceCount) + "]",
                         __FILE__, __LINE__);
}

// Gives the group shown by the voice's combobox, from 0 to m_voiceCount - 1. An unknown voice, a
// deleted combobox or a value out of range is logged and answered with 0, which callers cannot
// tell from a real group 0.
int GroupVoiceManager::GetGroupOfVoice(int voice)
{
    if (voice < 0 || voice >= m_voiceCount || static_cast<std::size_t>(voice) >= m_voices.size() ||
        m_voices[static_cast<std::size_t>(voice)].comboBoxAlive == nullptr)
    {
        MORVANE_LOG("parameters", kLogError, "GroupVoiceManager : Invalid Voice Idx : ", voice);
        return 0;
    }
    Combobox* comboBox = m_voices[static_cast<std::size_t>(voice)].comboBox;
    const int group = comboBox->GetParamIndexOfDisplayValue();
    if (group >= 0 && group < m_voiceCount)
        return group;
    MORVANE_LOG("parameters", kLogError, "GroupVoiceManager : Invalid Value for GroupID recorded for combobox ",
                comboBox->GetNameUtf8(), " : ", group);
    return 0;
}

std::set<int> GroupVoiceManager::GetUsedGroups()
{
    std::set<int> used;
    // A voice whose group cannot be read counts as group 0. The set drops duplicates and keeps the
    // groups ascending, which is also their order in the menu.
    for (const Voice& voice : m_voices)
        used.insert(GetGroupOfVoice(voice.index));
    return used;
}

// Brings the buttons in line with m_editedGroup, then sends the signal. It does not compare with
// the previous group, so the signal goes out even when nothing changed.
void GroupVoiceManager::GroupChanged()
{
    MORVANE_LOG("gui", kLogNotice, "GroupVoiceManager : GroupChanged ");
    for (const Voice& voice : m_voices)
    {
        if (voice.buttonAlive == nullptr)
            continue;
        // The shown item itself: a group out of range lights nothing.
        const bool edited = voice.comboBoxAlive != nullptr && voice.comboBox->GetParamIndexOfDisplayValue() == m_editedGroup;
        voice.button->SetButtonState(edited ? 1 : 0);
    }
    m_editedGroupChanged(m_editedGroup);
}

void GroupVoiceManager::onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent&)
{
    try
    {
        // A copy: the menu's modal run may delete widgets, and with them the voice list.
        const std::vector<Voice> voices = m_voices;
        for (const Voice& voice : voices)
        {
            // Compared through the safe pointer, which is null once the widget is deleted, so an
            // old address cannot match.
            if (voice.button != nullptr && widget == voice.buttonAlive.getComponent())
            {
                m_editedGroup = GetGroupOfVoice(voice.index);
                GroupChanged();
            }
            else if (voice.comboBox != nullptr && widget == voice.comboBoxAlive.getComponent())
            {
                RunAssignMenu(voice);
                return;
            }
        }
    }
    catch (const std::exception& error)
    {
        MORVANE_LOG("gui", kLogError, m_listenerName, " click: ", error.what());
    }
}

void GroupVoiceManager::RunAssignMenu(const Voice& voice)
{
    const std::set<int> used = GetUsedGroups();
    juce::PopupMenu menu;
    menu.addSectionHeader("Assign To");
    // A menu result of 0 means dismissed, so ids start at 1. With 4 voices and groups 0 and 2 in
    // use, the items are 1 and 3, and the new group item is 5.
    for (const int group : used)
        menu.addItem(group + 1, juce::String::fromUTF8((m_prefix + std::to_string(group + 1)).c_str()));
    // Left out when every group is in use, as there would be no free one to create.
    if (static_cast<int>(used.size()) != m_voiceCount)
    {
        menu.addSeparator();
        menu.addItem(m_voiceCount + 1, "Create New group");
    }
    const juce::Component::SafePointer<SmartComponent> comboBox = voice.comboBoxAlive;
    // Taking 1 off turns the id back into a group: -1 for a dismissed menu, m_voiceCount for a new
    // group.
    int chosen = ModalRunner::Get().ShowMenu(
                     menu, juce::PopupMenu::Options().withTargetComponent(comboBox.getComponent())) -
                 1;
    // The combobox may be deleted while the menu is open. The voice itself stays valid, because
    // the caller passes an element of its own copy.
    if (comboBox == nullptr)
        return;
    if (chosen == m_voiceCount)
    {
        chosen = -1;
        // The lowest free group is taken: with 0 and 2 in use, that is 1.
        for (int group = 0; group < m_voiceCount; ++group)
            if (!used.contains(group))
            {
                chosen = group;
                break;
            }
        MORVANE_LOG("gui", kLogNotice, "Assign Voice ", voice.index, " to NEW group ", chosen);
        if (chosen < 0)
            return;
        bool copied = false;
        try
        {
            // The source is the edited group, not the group of the clicked voice. The test for a
            // negative value matters because the cast to unsigned would turn it into a huge
            // number.
            copied = m_presetManager != nullptr && m_editedGroup >= 0 &&
                     m_presetManager->CopyGroup(static_cast<unsigned>(m_editedGroup), static_cast<unsigned>(chosen));
        }
        catch (const std::exception& error)
        {
            MORVANE_LOG("gui", kLogError, "GroupVoiceManager : copy of group ", m_editedGroup, " to ", chosen,
                        " failed: ", error.what());
        }
        if (!copied)
        {
            // The voice keeps its group: a new group without the edited sound would be silent.
            MORVANE_LOG("gui", kLogError, "GroupVoiceManager : group ", m_editedGroup, " not copied to ", chosen,
                        "; voice ", voice.index, " keeps its group");
            return;
        }
    }
    else
        MORVANE_LOG("gui", kLogNotice, "Assign Voice ", voice.index, " to group ", chosen);
    // A dismissed menu arrives here as -1 and changes nothing.
    if (chosen < 0 || chosen >= m_voiceCount)
        return;
    // Must come before GroupChanged, which reads the comboboxes again to decide which buttons to
    // light.
    voice.comboBox->SetSelectedIndex(chosen);
    m_editedGroup = chosen;
    GroupChanged();
}

void GroupVoiceManager::onSmartComponentDeleted(SmartComponent* widget)
{
    // Losing one widget ends the grouping for all voices, not just for the one it belonged to.
    ReleaseVoices(widget);
}

void GroupVoiceManager::onAllGUILoaded()
{
    try
    {
        // Editing starts with the group of the first voice. Without voices m_editedGroup keeps its
        // value, and the signal is still sent.
        if (!m_voices.empty())
            m_editedGroup = GetGroupOfVoice(0);
        GroupChanged();
    }
    catch (const std::exception& error)
    {
        MORVANE_LOG("gui", kLogError, m_listenerName, " init: ", error.what());
    }
}

} // namespace Morvane::JuceMorvaneLib
