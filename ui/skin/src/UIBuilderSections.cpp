// The "constants", "sharedcomponents" and "actions" sections, and the "connect" action.

#include "ui/skin/UIBuilder.h"

#include "ui/preset/ParamMidiAssignDialog.h"
#include "ui/widgets/ErrorMessageManager.h"

#include "ui/skin/Animation.h"
#include "ui/skin/ColorSelector.h"
#include "ui/skin/FunctionGenerator.h"
#include "ui/skin/Layout.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/PreferencesManager.h"
#include "ui/skin/SignalConnector.h"
#include "ui/skin/Timing.h"
#include "ui/skin/Tooltip.h"
#include "ui/skin/ViewLinked.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/TabbedGroup.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kSkinConstant = "__SKIN__";

// C's atof: the leading number after blanks (the rest ignored), else 0; never the locale.
double LeadingDouble(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0)
        ++start;
    if (start < text.size() && text[start] == '+')
        ++start;
    double value = 0;
    const auto [stop, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    (void)stop;
    return error == std::errc() ? value : 0.0;
}

// Substitution stays unambiguous only while no name holds another.
template <class Map>
void CheckNoOverlap(const Map& names, const std::string& name)
{
    for (const auto& [existing, value] : names)
        if (existing.find(name) != std::string::npos || name.find(existing) != std::string::npos)
            throw CException("Constants already existing in map (substring or extrastring) : " + name, __FILE__,
                             __LINE__);
}

std::string RequiredAttribute(const XmlNode* node, const char* name)
{
    return AttributeValue(RequireAttribute(node, name));
}

// The signals or slots of the widget of the name, else of the action of that title.
template <class Part>
Part* FindConnectable(const std::map<std::string, juce::Component*>& widgets,
                      const std::map<std::string, ISmartComponentListener*>& actions, const std::string& name)
{
    if (const auto widget = widgets.find(name); widget != widgets.end())
        if (auto* part = dynamic_cast<Part*>(widget->second))
            return part;
    const auto action = actions.find(name);
    return action == actions.end() ? nullptr : dynamic_cast<Part*>(action->second);
}

} // namespace

bool UIBuilder::BuildConstantsAndMacrosNode(const XmlNode* node, bool resetMacros)
{
    const CTiming timing("Morvane::JuceMorvaneLib::DeclarativeUI::UIBuilder::BuildConstantsAndMacrosNode", true);
    if (resetMacros)
        ResetMacros(m_context);
    if (node == nullptr)
        return true;
    for (XmlNode* item = node->first_node(); item != nullptr; item = item->next_sibling())
    {
        if (item->type() != rapidxml::node_element)
            continue;
        const std::string name = RequiredAttribute(item, "name");
        const std::string type = item->name();
        if (type == "double")
        {
            const std::string value = RequiredAttribute(item, "value");
            CheckNoOverlap(m_context.macros, name);
            m_context.macros[name] = LeadingDouble(value);
        }
        else if (type == "string")
        {
            CheckNoOverlap(m_context.stringConstants, name);
            if (name == kSkinConstant)
            {
                if (const XmlAttribute* value = item->first_attribute("value"))
                    m_context.currentSkin = AttributeValue(value);
                else
                {
                    const ParametersAttributes parameters = ReadMultiParametersAttributes(item, kSkinConstant, m_context);
                    const std::unique_ptr<IParameterController> controller =
                        CreateParameterController(parameters.id, nullptr, nullptr);
                    if (controller == nullptr)
                        throw CException(std::string("No parameter controller for ") + kSkinConstant, __FILE__,
                                         __LINE__);
                    m_context.currentSkin = controller->GetValueText();
                }
                CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogNotice, "[XML] Set Current skin to ",
                                                         m_context.currentSkin);
            }
            else
                m_context.stringConstants[name] = RequiredAttribute(item, "value");
        }
        else
        {
            CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "[XML] Constants Node not existing ", type,
                                                     " title = ", name);
            return false;
        }
    }
    return true;
}

bool UIBuilder::BuildSharedComponentsNode(const XmlNode* node)
{
    const CTiming timing("Morvane::JuceMorvaneLib::DeclarativeUI::UIBuilder::BuildSharedComponentsNode", true);
    m_context.paramTooltipManager = nullptr;
    m_paramTooltipManager.reset();
    m_textTooltipManager.reset();
    m_colorSelector.reset();
    m_preferencesManager.reset();
    for (XmlNode* child = node != nullptr ? node->first_node() : nullptr; child != nullptr;
         child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        const std::string name = child->name();
        if (name == "param_tooltip")
        {
            m_context.paramTooltipManager = nullptr;
            m_paramTooltipManager.reset();
            m_paramTooltipManager = std::make_unique<ParamTooltipManager>(ParamTooltip::Create(child, "ParamTooltip"));
            m_context.paramTooltipManager = m_paramTooltipManager.get();
        }
        else if (name == "text_tooltip")
        {
            m_textTooltipManager.reset();
            m_textTooltipManager = std::make_unique<TextTooltipManager>(std::make_unique<Tooltip>());
        }
        else if (name == "color_selector")
        {
            m_colorSelector.reset();
            auto selector = std::make_unique<ColorSelector>();
            selector->SetColours({ { juce::Colour(255, 0, 0), "MyColor" } });
            selector->SetCurrentIndex(0);
            selector->setVisible(true);
            selector->setContentNonOwned(&selector->GetChooser(), false);
            selector->setResizable(true, true);
            selector->setSize(400, 200);
            selector->GetChooser().setSize(selector->getWidth(), selector->getHeight() * 2);
            selector->ShowCurrentEntry();
            m_colorSelector = std::move(selector);
        }
        else if (name == "preferences")
        {
            m_preferencesManager.reset();
            m_preferencesManager = PreferencesManager::Create(child, "PreferencesManager", m_context);
        }
        else if (name == "errormanager" || name == "dialog_midi_assign")
            BuildSharedPanel(child, name);
        else if (name == "predefined-style")
        {
            const std::string title = RequiredAttribute(child, "title");
            if (m_styles.contains(title))
                throw CException("Style " + title + " already found on sharedcomponents", __FILE__, __LINE__);
            m_styles.emplace(title, child);
        }
        else
            throw CException("sharedcomponent - Node not existing " + name, __FILE__, __LINE__);
    }
    m_context.predefinedStyles = m_styles;
    return true;
}

void UIBuilder::BuildSharedPanel(const XmlNode* node, const std::string& name)
{
    if (m_root == nullptr)
        throw CException("No root component to build the skin into", __FILE__, __LINE__);
    if (name == "errormanager")
    {
        // A second node replaces the first manager.
        if (m_errorManager != nullptr)
            m_namedComponents.erase(ErrorMessageManager::kName);
        m_errorManager.reset();
        m_errorManager = ErrorMessageManager::Create(node, ErrorMessageManager::kName);
        m_root->addAndMakeVisible(*m_errorManager);
        m_errorManager->UpdateAfterChildrenLoading();
        m_namedComponents[ErrorMessageManager::kName] = m_errorManager.get();
        return;
    }
    m_midiAssignDialog.reset();
    m_midiAssignDialog = ParamMidiAssignDialog::Create(node, ParamMidiAssignDialog::kComponentName, m_midiManager, *this);
    m_midiAssignDialog->juce::Component::setVisible(false);
    m_root->addChildComponent(*m_midiAssignDialog);
}

bool UIBuilder::BuildActionsNode(XmlNode* node)
{
    bool result = true;
    for (XmlNode* child = node->first_node(); child != nullptr; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        const std::string name = child->name();
        if (name == "array")
        {
            BuildActionArray(child);
            continue;
        }
        const std::string title =
            SubstituteSkinConstants(RequiredAttribute(child, "title"), m_context.stringConstants, "Title");
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogNotice, "[XML] Add actions ", name, " (", title, ")");
        std::unique_ptr<ISmartComponentListener> action;
        if (name == "tabbed_group")
            action = BuildTabbedGroupAction(child, title);
        else if (name == "view_linked")
            action = ViewLinked::Create(child, title, m_presetManager, m_context);
        else if (name == "connect")
            BuildConnectAction(child, nullptr);
        else if (name == "animation")
        {
            SmartComponent* widget =
                GetComponentFromAttribute(child->first_attribute("component"), "component", name, true);
            action = Animation::Create(child, title, widget, m_context);
        }
        else if (name == "layout")
            action = Layout::Create(child, title, m_context);
        else if (name == "animated-layout")
            action = AnimatedLayout::Create(child, title, m_context);
        else if (name == "function-generator")
            action = FunctionGenerator::Create(child, title, m_context);
        else
        {
            // Resizable tab groups, click-and-drag selectors and grouped-voice managers join
            // with their classes; until then they are unknown here.
            result = false;
            CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "[XML] Actions - Node not existing ", name);
        }
        if (m_namedComponents.contains(title))
            throw CException("Name already used for component " + title + ".", __FILE__, __LINE__);
        if (m_context.actions.contains(title))
            throw CException("ComponentListener " + title + " already found.", __FILE__, __LINE__);
        m_context.actions.emplace(title, action.get());
        if (action != nullptr)
            m_ownedActions.emplace(title, std::move(action));
    }
    return result;
}

std::unique_ptr<TabbedGroup> UIBuilder::BuildTabbedGroupAction(XmlNode* node, const std::string& title)
{
    const XmlAttribute* select = node->first_attribute("select-on-mouse-entry");
    const bool selectOnMouseEntry = select != nullptr && GetBoolAttribute(select, title);
    const XmlNode* defaultNode = node->first_node("default");
    if (defaultNode != nullptr && defaultNode->first_attribute("param") != nullptr)
        throw CException("Tabbed group " + title + ": a default bound to a parameter is not supported", __FILE__,
                         __LINE__);
    auto group = std::make_unique<TabbedGroup>(title, selectOnMouseEntry);
    for (const AliasedNode& copy : ReplaceNodeGetListOfAliasMap(node, m_context.macros))
    {
        ReplaceConstants(copy.aliases, m_context.stringConstants);
        for (XmlNode* controller = copy.node->first_node("controller"); controller != nullptr;
             controller = controller->next_sibling("controller"))
        {
            SmartComponent* control =
                GetComponentFromAttribute(controller->first_attribute("control"), "control", title, true);
            auto* button = dynamic_cast<Button*>(control);
            if (button == nullptr)
                throw CException("Controller (" + control->GetNameUtf8() + ") on group " + title +
                                     " should be a toggle button",
                                 __FILE__, __LINE__);
            SmartComponent* page =
                GetComponentFromAttribute(controller->first_attribute("component"), "component", title, false);
            SmartComponent* off =
                GetComponentFromAttribute(controller->first_attribute("component_off"), "component_off", title, false);
            group->AddTab(button, page, off);
        }
    }
    if (defaultNode != nullptr)
    {
        if (const XmlAttribute* component = defaultNode->first_attribute("component"))
            group->SelectTabOfPage(GetComponentFromAttribute(component, "component", title, true));
        else
        {
            const XmlAttribute* index = defaultNode->first_attribute("idx");
            group->SetActive(index != nullptr ? AttributeAsInt(index) : -1);
        }
    }
    return group;
}

bool UIBuilder::BuildActionArray(XmlNode* node)
{
    const ExpansionList copies = ReplaceNodeGetListOfAliasMap(node, m_context.macros);
    for (const AliasedNode& copy : copies)
    {
        ReplaceConstants(copy.aliases, m_context.stringConstants);
        XmlNode* actions = copy.node->first_node("actions");
        RequireNode(actions, __FILE__, __LINE__, "actions");
        (void)BuildActionsNode(actions);
    }
    return true;
}

bool UIBuilder::BuildConnectAction(const XmlNode* node, Signals* source)
{
    const auto substituted = [&](const char* name) {
        return SubstituteSkinConstants(RequiredAttribute(node, name), m_context.stringConstants, name);
    };
    std::string src;
    if (source == nullptr)
    {
        src = substituted("src");
        source = FindConnectable<Signals>(m_namedComponents, m_context.actions, src);
        if (source == nullptr)
            throw CException("Connector src (" + src + ") not found on component or listener", __FILE__, __LINE__);
    }
    const std::string signal = substituted("signal");
    const std::string slot = substituted("slot");
    const std::string dest = substituted("dest");
    const XmlAttribute* subname = node->first_attribute("subname");
    const bool bySubname = subname != nullptr && AttributeAsInt(subname) > 0;
    const auto refused = [&](const std::string& receiver) {
        return CException("Cannot connect signal " + signal + " from component  (" + src + ") to slot " + slot +
                              " for component (" + receiver + ")",
                          __FILE__, __LINE__);
    };

    if (dest == "*" || bySubname)
    {
        const auto matches = [&](const std::string& name) {
            return dest == "*" || name.find(dest) != std::string::npos;
        };
        for (const auto& [name, component] : m_namedComponents)
        {
            if (!matches(name))
                continue;
            auto* slots = dynamic_cast<Slots*>(component);
            if (slots == nullptr || !SignalConnector(source, slots).Connect(signal, slot))
                throw refused(name);
        }
        for (const auto& [title, action] : m_context.actions)
            if (auto* slots = dynamic_cast<Slots*>(action); slots != nullptr && slots->HasSlot(slot) && matches(title))
                (void)SignalConnector(source, slots).Connect(signal, slot);
        return true;
    }
    Slots* receiver = FindConnectable<Slots>(m_namedComponents, m_context.actions, dest);
    if (receiver == nullptr)
        throw CException("Component dest (" + dest + ") not found on component or listener", __FILE__, __LINE__);
    if (!SignalConnector(source, receiver).Connect(signal, slot))
        throw refused(dest);
    return true;
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
