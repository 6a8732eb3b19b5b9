// The "constants", "sharedcomponents" and "actions" sections, and the "connect" action.

#include "ui/skin/UIBuilder.h"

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

#include "base/core/Exception.h"
#include "base/core/Log.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

// A "string" element with this name is not stored as a constant: BuildConstantsAndMacrosNode uses
// it to set m_context.currentSkin.
constexpr const char* kSkinConstant = "__SKIN__";

// C's atof: the leading number after blanks (the rest ignored), else 0; never the locale.
double LeadingDouble(const std::string& text)
{
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by
    // hand: for " +2.5px" start ends at 2 and the result is 2.5.
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0)
        ++start;
    if (start < text.size() && text[start] == '+')
        ++start;
    double value = 0;
    // When no number begins here, as in "abc" or an empty text, error is set and the function
    // returns 0. The position where parsing stopped is ignored, which is what lets a trailing unit
    // such as "px" pass.
    const auto [stop, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    (void)stop;
    return error == std::errc() ? value : 0.0;
}

// Substitution stays unambiguous only while no name holds another.
template <class Map>
void CheckNoOverlap(const Map& names, const std::string& name)
{
    // The test runs both ways and includes equality. With "PW" in the map, "PWX", "P" and a second
    // "PW" are all refused, since replacing "PW" inside "PWX" would leave a stray "X" behind the
    // value.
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
    // A widget that has the name but does not implement Part does not end the search; the action
    // of that title is tried next. A null result therefore means either that the name is unknown
    // or that its owner lacks the interface. Titles stored with a null action also end up as null.
    if (const auto widget = widgets.find(name); widget != widgets.end())
        if (auto* part = dynamic_cast<Part*>(widget->second))
            return part;
    const auto action = actions.find(name);
    return action == actions.end() ? nullptr : dynamic_cast<Part*>(action->second);
}

// The connection is made at once, so there is no object to return. The null source tells
// BuildConnectAction to look up the sender from the "src" attribute.
std::unique_ptr<ISmartComponentListener> MakeConnect(UIBuilder& builder, XmlNode* node, const std::string&)
{
    builder.BuildConnectAction(node, nullptr);
    return nullptr;
}

// The widget is looked up from the "component" attribute first, because Animation::Create takes
// the widget itself and not its name.
std::unique_ptr<ISmartComponentListener> MakeAnimation(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    SmartComponent* widget = builder.GetComponentFromAttribute(node->first_attribute("component"), "component",
                                                               "animation", true);
    return Animation::Create(node, title, widget, builder.GetContext());
}

std::unique_ptr<ISmartComponentListener> MakeLayout(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return Layout::Create(node, title, builder.GetContext());
}

std::unique_ptr<ISmartComponentListener> MakeAnimatedLayout(UIBuilder& builder, XmlNode* node,
                                                            const std::string& title)
{
    return AnimatedLayout::Create(node, title, builder.GetContext());
}

std::unique_ptr<ISmartComponentListener> MakeFunctionGenerator(UIBuilder& builder, XmlNode* node,
                                                               const std::string& title)
{
    return FunctionGenerator::Create(node, title, builder.GetContext());
}

// The skin's own actions have their factory here; the widget parts fill in theirs at start
// (ui/graphics/UIWidgetFactories.h): tabbed groups and the click-and-drag selector (widgets),
// links over the preset manager (preset), the group voice manager (graphics).
constinit ActionFactoryRow kActionFactories[] = {
    { "tabbed_group", nullptr },
    { "resizable_tabbed_group", nullptr },
    { "view_linked", nullptr },
    { "connect", &MakeConnect },
    { "animation", &MakeAnimation },
    { "layout", &MakeLayout },
    { "animated-layout", &MakeAnimatedLayout },
    { "function-generator", &MakeFunctionGenerator },
    { "click_and_drag_selector", nullptr },
    { "groupvoicemanager", nullptr },
};

// These hooks are shared by all builders in the process. constinit gives them their null value
// before any dynamic initialisation, so a factory registered from another unit's static
// initialiser is not overwritten later. While a hook is null, BuildSharedComponentsNode treats its
// element as unknown and throws.
constinit SharedPanelFactory gErrorPanelFactory = nullptr;
constinit SharedPanelFactory gMidiAssignDialogFactory = nullptr;
constinit SharedObjectFactory gMultiModulationsFactory = nullptr;

} // namespace

// The span views the live table, so later calls to SetActionFactory show through it. Rows whose
// factory is still null are included, and a caller must test for that before calling one.
std::span<const ActionFactoryRow> UIBuilder::GetActionFactories()
{
    return kActionFactories;
}

// Fills an existing row only: a name that is not in the table changes nothing and gives false.
// Setting a null factory makes BuildActionsNode report that element as unknown. The table is
// written without a lock.
bool UIBuilder::SetActionFactory(const char* name, ActionFactoryRow::Factory factory)
{
    for (ActionFactoryRow& row : kActionFactories)
        if (std::strcmp(row.name, name) == 0)
        {
            row.factory = factory;
            return true;
        }
    return false;
}

void UIBuilder::SetErrorPanelFactory(SharedPanelFactory factory)
{
    gErrorPanelFactory = factory;
}

void UIBuilder::SetMidiAssignDialogFactory(SharedPanelFactory factory)
{
    gMidiAssignDialogFactory = factory;
}

void UIBuilder::SetMultiModulationsFactory(SharedObjectFactory factory)
{
    gMultiModulationsFactory = factory;
}

// Numbers go to the macros and texts to the string constants, and overlap is checked within each
// map separately, so a macro and a string constant may share a name. An unknown element ends the
// work with false, while the entries read before it stay in the context.
bool UIBuilder::BuildConstantsAndMacrosNode(const XmlNode* node, bool resetMacros)
{
    const CTiming timing("Morvane::JuceMorvaneLib::DeclarativeUI::UIBuilder::BuildConstantsAndMacrosNode", true);
    // The reset comes before the null test, so it also happens for a skin without this section.
    // Without a reset, new names are checked against those already in the context.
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
            // The check has to come before the insertion, because afterwards the name would
            // collide with itself.
            CheckNoOverlap(m_context.macros, name);
            m_context.macros[name] = LeadingDouble(value);
        }
        else if (type == "string")
        {
            // The check also covers the skin constant, although that name is never stored.
            // Repeating the skin constant is therefore allowed, and the last one wins.
            CheckNoOverlap(m_context.stringConstants, name);
            if (name == kSkinConstant)
            {
                // A literal value takes precedence; without one, the skin name is the current text
                // of a parameter.
                if (const XmlAttribute* value = item->first_attribute("value"))
                    m_context.currentSkin = AttributeValue(value);
                else
                {
                    const ParametersAttributes parameters = ReadMultiParametersAttributes(item, kSkinConstant, m_context);
                    // The controller lives only for this block. The skin name is a snapshot, and a
                    // later change of the parameter does not reach currentSkin through this
                    // controller.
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

// Rebuilds the shared helpers from scratch: those of an earlier call are dropped even when the
// node is null. Problems are reported by exceptions, and every normal return is true. The error
// panel, the MIDI dialog and m_styles are not cleared here, so a style title still held from
// before counts as a duplicate.
bool UIBuilder::BuildSharedComponentsNode(const XmlNode* node)
{
    const CTiming timing("Morvane::JuceMorvaneLib::DeclarativeUI::UIBuilder::BuildSharedComponentsNode", true);
    // The context holds a plain pointer to the manager, so it is cleared before the owner is reset
    // and never points at a destroyed object.
    m_context.paramTooltipManager = nullptr;
    m_paramTooltipManager.reset();
    m_textTooltipManager.reset();
    m_colorSelector.reset();
    m_preferencesManager.reset();
    m_multiModulations.reset();
    // A null node only skips the loop; the styles are still handed to the context at the end.
    for (XmlNode* child = node != nullptr ? node->first_node() : nullptr; child != nullptr;
         child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        const std::string name = child->name();
        if (name == "param_tooltip")
        {
            // A second element replaces the first. The old manager goes before the new one is
            // created, so if creation throws, both the owner and the context's pointer are null.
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
            // The window is set up in a local variable and moved to the member last, so an
            // exception on the way leaves m_colorSelector null.
            auto selector = std::make_unique<ColorSelector>();
            selector->SetColours({ { juce::Colour(255, 0, 0), "MyColor" } });
            selector->SetCurrentIndex(0);
            selector->setVisible(true);
            // Non-owned, because the chooser is only borrowed by reference from the selector and
            // the window must not delete it. The false keeps the window from taking its size from
            // the content.
            selector->setContentNonOwned(&selector->GetChooser(), false);
            selector->setResizable(true, true);
            selector->setSize(400, 200);
            // This must follow setSize, since resizing the window also lays out its content. The
            // chooser is made twice as high as the window: 400 by 200 gives a chooser of 400 by
            // 400.
            selector->GetChooser().setSize(selector->getWidth(), selector->getHeight() * 2);
            selector->ShowCurrentEntry();
            m_colorSelector = std::move(selector);
        }
        else if (name == "preferences")
        {
            m_preferencesManager.reset();
            m_preferencesManager = PreferencesManager::Create(child, "PreferencesManager", m_context);
        }
        else if ((name == "errormanager" && gErrorPanelFactory != nullptr) ||
                 (name == "dialog_midi_assign" && gMidiAssignDialogFactory != nullptr))
            BuildSharedPanel(child, name);
        // Modulation routing: the group of modulation slot caches.
        else if (name == "multimodulations" && gMultiModulationsFactory != nullptr)
        {
            // The old group is destroyed before the factory runs, so the two never exist side by
            // side.
            m_multiModulations.reset();
            m_multiModulations = gMultiModulationsFactory(*this, child);
        }
        else if (name == "predefined-style")
        {
            const std::string title = RequiredAttribute(child, "title");
            // emplace would silently keep the first style of a title, so a duplicate is refused
            // explicitly.
            if (m_styles.contains(title))
                throw CException("Style " + title + " already found on sharedcomponents", __FILE__, __LINE__);
            m_styles.emplace(title, child);
        }
        else
            throw CException("sharedcomponent - Node not existing " + name, __FILE__, __LINE__);
    }
    // The context gets the styles in one step after the loop. Preferences built above were created
    // before this assignment, even if the styles stand earlier in the section.
    m_context.predefinedStyles = m_styles;
    return true;
}

// Expects one of the two names its caller lets through, with the matching factory already set:
// anything other than "errormanager" is built as the MIDI dialog, and neither factory is tested
// for null here.
void UIBuilder::BuildSharedPanel(const XmlNode* node, const std::string& name)
{
    if (m_root == nullptr)
        throw CException("No root component to build the skin into", __FILE__, __LINE__);
    if (name == "errormanager")
    {
        // A second node replaces the first manager.
        if (m_errorManager != nullptr)
            m_namedComponents.erase(m_errorPanelName);
        // Destroying a JUCE component also detaches it from its parent, so m_root keeps no pointer
        // to the old panel. Its entry in m_namedComponents was removed just before for the same
        // reason.
        m_errorManager.reset();
        m_errorManager = gErrorPanelFactory(*this, node);
        // The name is remembered as registered, so that a replacement erases the right entry even
        // if the panel has been renamed since.
        m_errorPanelName = m_errorManager->GetNameUtf8();
        m_root->addAndMakeVisible(*m_errorManager);
        m_errorManager->UpdateAfterChildrenLoading();
        // Registering the panel lets "connect" actions reach it by name or through "*".
        m_namedComponents[m_errorPanelName] = m_errorManager.get();
        return;
    }
    m_midiAssignDialog.reset();
    m_midiAssignDialog = gMidiAssignDialogFactory(*this, node);
    // The dialog starts hidden, and addChildComponent, unlike addAndMakeVisible, leaves it so. The
    // qualified call uses JUCE's own setVisible and bypasses an override. The dialog is not
    // entered in m_namedComponents, so "connect" cannot address it there.
    m_midiAssignDialog->juce::Component::setVisible(false);
    m_root->addChildComponent(*m_midiAssignDialog);
}

// Builds the actions in document order, which matters because a "connect" finds only the actions
// recorded before it. An unknown element makes the result false but does not stop the loop. The
// node must not be null.
bool UIBuilder::BuildActionsNode(XmlNode* node)
{
    bool result = true;
    for (XmlNode* child = node->first_node(); child != nullptr; child = child->next_sibling())
    {
        if (child->type() != rapidxml::node_element)
            continue;
        const std::string name = child->name();
        // An array needs no title of its own; the actions inside its copies carry theirs.
        if (name == "array")
        {
            BuildActionArray(child);
            continue;
        }
        // The uniqueness checks below compare the title after substitution, so one raw title can
        // serve several array copies if its constants differ between them.
        const std::string title =
            SubstituteSkinConstants(RequiredAttribute(child, "title"), m_context.stringConstants, "Title");
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogNotice, "[XML] Add actions ", name, " (", title, ")");
        std::unique_ptr<ISmartComponentListener> action;
        const auto row = std::find_if(std::begin(kActionFactories), std::end(kActionFactories),
                                      [&](const ActionFactoryRow& entry) { return name == entry.name; });
        if (row != std::end(kActionFactories) && row->factory != nullptr)
            action = row->factory(*this, child, title);
        else
        {
            // Every other element is unknown here.
            result = false;
            CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "[XML] Actions - Node not existing ", name);
        }
        // Widgets and actions share one set of names, because FindConnectable looks at widgets
        // first and an action of the same name could be hidden behind one.
        if (m_namedComponents.contains(title))
            throw CException("Name already used for component " + title + ".", __FILE__, __LINE__);
        if (m_context.actions.contains(title))
            throw CException("ComponentListener " + title + " already found.", __FILE__, __LINE__);
        // The title is recorded even when there is no object, as after "connect" or an unknown
        // element, so it cannot be used again and readers of the map must accept null. The plain
        // pointer is taken before the move below; ownership goes to m_ownedActions, and the object
        // stays at the same address.
        m_context.actions.emplace(title, action.get());
        if (action != nullptr)
            m_ownedActions.emplace(title, std::move(action));
    }
    return result;
}

// Expands the array into copies and builds the "actions" child of each. Arrays may be nested,
// since BuildActionsNode calls back here. An unknown element inside a copy is logged but does not
// change the result, which is true unless something throws.
bool UIBuilder::BuildActionArray(XmlNode* node)
{
    const ExpansionList copies = ReplaceNodeGetListOfAliasMap(node, m_context.macros);
    for (const AliasedNode& copy : copies)
    {
        // This runs before the copy's actions are built, because BuildActionsNode and
        // BuildConnectAction read m_context.stringConstants as they go.
        ReplaceConstants(copy.aliases, m_context.stringConstants);
        XmlNode* actions = copy.node->first_node("actions");
        RequireNode(actions, __FILE__, __LINE__, "actions");
        (void)BuildActionsNode(actions);
    }
    return true;
}

// Connects one signal to one receiver, or to many when dest is "*" or subname is positive.
// Failures are thrown, so a normal return is always true. If the caller passes a source, "src" is
// not read and stays empty in the error text.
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
        // With subname set, dest matches anywhere in a name: "knob" reaches both "knob1" and
        // "bigknob". If nothing matches, no connection is made and the call still succeeds.
        const auto matches = [&](const std::string& name) {
            return dest == "*" || name.find(dest) != std::string::npos;
        };
        for (const auto& [name, component] : m_namedComponents)
        {
            if (!matches(name))
                continue;
            // Widgets are held to a strict rule: each one matched must have the slot and accept
            // the signal, otherwise the call throws. Connections made earlier in the loop are not
            // undone here.
            auto* slots = dynamic_cast<Slots*>(component);
            if (slots == nullptr || !SignalConnector(source, slots).Connect(signal, slot))
                throw refused(name);
        }
        // Actions are treated more leniently than widgets: those without the slot, and titles
        // stored with a null action, are passed over, and a refused connection is ignored.
        for (const auto& [title, action] : m_context.actions)
            if (auto* slots = dynamic_cast<Slots*>(action); slots != nullptr && slots->HasSlot(slot) && matches(title))
                (void)SignalConnector(source, slots).Connect(signal, slot);
        return true;
    }
    // A single receiver needs its exact name, and here a missing name and a refused connection are
    // reported with different messages.
    Slots* receiver = FindConnectable<Slots>(m_namedComponents, m_context.actions, dest);
    if (receiver == nullptr)
        throw CException("Component dest (" + dest + ") not found on component or listener", __FILE__, __LINE__);
    if (!SignalConnector(source, receiver).Connect(signal, slot))
        throw refused(dest);
    return true;
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
