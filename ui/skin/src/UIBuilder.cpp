/*
 * Turns a skin's XML into a widget tree under a root widget. BuildUI times the run and turns
 * standard exceptions into CException; BuildUIUnguarded takes the sections in a fixed order, from
 * look and feel, constants and places to shared components, components and actions, and then runs
 * the finishing passes over what was built. The steps share m_context, which carries constants,
 * macros and actions, and m_namedComponents, which the lookups by name search. ReadPlaces and
 * ReadPlacesText go through ReadPlacesFrom and read constants and places without building widgets.
 */
#include "ui/skin/UIBuilder.h"

#include "ui/skin/ColorSelector.h"
#include "ui/skin/IMidiAssignmentManager.h"
#include "ui/skin/ImageManager.h"
#include "ui/skin/LookAndFeel.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/PreferencesManager.h"
#include "ui/skin/Timing.h"
#include "ui/skin/Tooltip.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/Resources.h"
#include "base/files/XmlFile.h"

#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kBuildUISource = "Morvane::JuceMorvaneLib::DeclarativeUI::UIBuilder::BuildUI";

// The style nodes point into the document of the file being built: they go with it.
class StylesClearedAtEnd
{
public:
    StylesClearedAtEnd(std::map<std::string, XmlNode*>& styles, UIBuildContext& context)
        : m_styles(styles), m_context(context)
    {
    }
    ~StylesClearedAtEnd()
    {
        m_styles.clear();
        m_context.predefinedStyles.clear();
    }
    StylesClearedAtEnd(const StylesClearedAtEnd&) = delete;
    StylesClearedAtEnd& operator=(const StylesClearedAtEnd&) = delete;

private:
    std::map<std::string, XmlNode*>& m_styles;
    UIBuildContext& m_context;
};

} // namespace

UIBuilder::UIBuilder(IPresetManager* presetManager, IMidiAssignmentManager* midiManager, SmartComponent* root)
    : m_root(root), m_presetManager(presetManager), m_midiManager(midiManager)
{
    // One zero side is enough to replace both: a root of 0 by 300 gets the default width and the
    // default height.
    if (m_root != nullptr && (m_root->getWidth() == 0 || m_root->getHeight() == 0))
        m_root->setBounds(0, 0, kDefaultRootWidth, kDefaultRootHeight);
    ResetMacros(m_context);
    m_context.root = m_root;
    m_context.controllerGenerator = this;
    // The callback holds this, so the context must not be used once the builder is gone.
    m_context.parameterIdFromName = [this](const std::string& title, const std::string& name, bool& internal) {
        return GetParameterIdFromString(title, name, internal);
    };
    if (m_midiManager != nullptr && !m_midiManager->CheckConfigDimensions(kMidiChannels, kControllersPerChannel))
        throw CException("MidiAssignmentConfig NbChannels/kNbControllersPerChannel not linked to values on VST3 side",
                         __FILE__, __LINE__);
}

UIBuilder::~UIBuilder()
{
    // The preferences reach the actions: they go first. Then the actions: they may listen to
    // the shared objects' widgets, never the other way.
    m_preferencesManager.reset();
    m_context.actions.clear();
    m_ownedActions.clear();
    m_styles.clear();
    m_colorSelector.reset();
    m_textTooltipManager.reset();
    m_context.paramTooltipManager = nullptr;
    m_paramTooltipManager.reset();
    // Shared panels: bound to parameters through this builder, they go before it.
    m_midiAssignDialog.reset();
    m_errorManager.reset();
    // Last: the views of the tree may hold connections to its caches until they go.
    m_multiModulations.reset();
}

bool UIBuilder::BuildUI(const std::string& path)
{
    const CTiming timing(kBuildUISource, true);
    // Outlives the document, which is local to BuildUIUnguarded, and runs on return and throw
    // alike; clearing m_styles drops plain pointers without following them.
    const StylesClearedAtEnd clearStyles(m_styles, m_context);
    try
    {
        return BuildUIUnguarded(path);
    }
    catch (const CException&)
    {
        // Passed on as it is, so it keeps the file and line where it was raised.
        throw;
    }
    catch (const std::exception& error)
    {
        // Callers catch skin errors only; a reader's standard or Boost error is one of them.
        throw CException(error.what(), __FILE__, __LINE__);
    }
}

bool UIBuilder::BuildUIUnguarded(const std::string& path)
{
    m_skinPath = path;
    // A missing file is reported by returning false before anything is built; a file that opens
    // but yields no root node goes to RequireNode below.
    if (!std::ifstream(path, std::ios::binary).is_open())
    {
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "[XML] File not existing ", path);
        return false;
    }
    CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogNotice, "[XML] Parse file ", path);

    // rapidxml parses in place: nodes point into text and belong to the document, so both live
    // until the whole tree is built.
    rapidxml::xml_document<char> document;
    std::string text;
    XmlNode* rootNode = LoadXmlFile(path, document, text);
    if (rootNode == nullptr)
    {
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, LogFileBaseName(__FILE__), ':', __LINE__, " [ ",
                                                 kBuildUISource, " ] ", " Error on opening XML document ", path);
        RequireNode(nullptr, __FILE__, __LINE__, "rootnode");
    }
    // Canonical, because BuildSubFile compares canonical paths to find a file that includes
    // itself; assign also drops the entry left by a build that threw.
    m_openFiles.assign(1, std::filesystem::weakly_canonical(path).string());
    // Both counters start afresh, so the limits hold for one build, sub-files included.
    m_builtNodes = 0;
    m_subFileReads = 0;

    bool result = BuildLookAndFeelNode(rootNode->first_node("lookandfeel"));
    // Constants come before the sections that substitute them in their attributes.
    const bool constants = BuildConstantsAndMacrosNode(rootNode->first_node("constants"), true);
    BuildPlacesNodes(rootNode);
    const bool shared = BuildSharedComponentsNode(rootNode->first_node("sharedcomponents"));
    bool components = false;
    {
        const CTiming componentsTiming("BuildComponentsNode", true);
        XmlNode* componentsNode = rootNode->first_node("components");
        RequireNode(componentsNode, __FILE__, __LINE__, "components");
        if (m_root == nullptr)
            throw CException("No root component to build the skin into", __FILE__, __LINE__);
        // The attributes of the components element apply to the root widget itself, before its
        // children are built.
        SmartComponent::GetSmartComponentAttribute(componentsNode, m_root, m_context);
        components = BuildComponentsNode(componentsNode, m_root, 0);
    }
    result = result && constants && shared && components;
    // The call stands left of &&, so the actions are built even when an earlier section returned
    // false.
    if (XmlNode* actions = rootNode->first_node("actions"))
        result = BuildActionsNode(actions) && result;

    {
        const CTiming initTiming("InitAfterAllGUILoaded", true);
        // Starts once the tree and the actions exist, so a widget can find the others by name;
        // entries that are not SmartComponents are passed over.
        for (const auto& [name, component] : m_namedComponents)
            if (auto* widget = dynamic_cast<SmartComponent*>(component))
                widget->InitAfterAllGUILoaded();
        for (const auto& [title, action] : m_context.actions)
            if (action != nullptr)
                action->onAllGUILoaded();
    }
    {
        const CTiming asyncTiming("InitAsynchronouslyAtTheEnd (not asynchronous for now)", true);
        // A second pass, begun after the widgets and actions have had their first call.
        for (const auto& [name, component] : m_namedComponents)
            if (auto* widget = dynamic_cast<SmartComponent*>(component))
                widget->InitAsynchronouslyAtTheEnd();
    }
    auto* log = CSingleton<CLog>::GetInstance();
    log->LogArgs("timing", kLogNotice, "[Images] Loading time : ", MorvaneImageManager::GetInstance()->GetLoadingTime(),
                 " ms.");
    log->LogArgs("timing", kLogNotice, "[XML] Parse file OK. (", m_namedComponents.size(), " Components)");
    if (m_writeUIState)
        WriteUIState();
    m_openFiles.clear();
    return result;
}

bool UIBuilder::ReadPlaces(const std::string& path)
{
    return ReadPlacesFrom(path, [&](rapidxml::xml_document<char>& document, std::string& text, std::string&) {
        return LoadXmlFile(path, document, text);
    });
}

bool UIBuilder::ReadPlacesText(std::string_view skin, const std::string& source)
{
    return ReadPlacesFrom(source, [&](rapidxml::xml_document<char>& document, std::string& text, std::string& error) {
        // ParseXml leaves the root to be found here; a parse error and a missing rootnode both
        // give null, and ReadPlacesFrom logs the error text if there is any.
        return ParseXml(skin, document, text, &error) ? document.first_node("rootnode") : nullptr;
    });
}

template <typename Parse>
bool UIBuilder::ReadPlacesFrom(const std::string& source, Parse parse)
{
    try
    {
        // The document ends with this block while the SkinPlaces stay in m_places, so Read must
        // not keep pointers into it.
        rapidxml::xml_document<char> document;
        std::string text;
        std::string error;
        const XmlNode* rootNode = parse(document, text, error);
        if (rootNode == nullptr)
        {
            CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogError, "[XML] Places not read from ", source,
                                                     error.empty() ? "" : " ", error);
            return false;
        }
        // Set after a successful parse, so a failed read leaves the earlier path; BuildPlacesNodes
        // gives it to new SkinPlaces.
        m_skinPath = source;
        const bool constants = BuildConstantsAndMacrosNode(rootNode->first_node("constants"), true);
        BuildPlacesNodes(rootNode);
        return constants;
    }
    catch (const CException&)
    {
        throw;
    }
    catch (const std::exception& error)
    {
        throw CException(error.what(), __FILE__, __LINE__);
    }
}

void UIBuilder::BuildPlacesNodes(const XmlNode* rootNode)
{
    for (const XmlNode* node = rootNode->first_node("places"); node != nullptr; node = node->next_sibling("places"))
    {
        const std::string title = AttributeValue(RequireAttribute(node, "title"));
        // operator[] adds a null entry for a new title, which is filled next.
        auto& places = m_places[title];
        // A second section of the title adds to the first.
        if (places == nullptr)
            places = std::make_shared<SkinPlaces>(title, m_skinPath);
        places->Read(*node, m_context);
    }
}

// Hands out the stored object, not a copy, so a section read later under the same title shows up
// for holders too. An unknown title gives null.
std::shared_ptr<const SkinPlaces> UIBuilder::GetPlaces(const std::string& title) const
{
    const auto found = m_places.find(title);
    return found == m_places.end() ? nullptr : found->second;
}

std::vector<std::string> UIBuilder::GetPlacesTitles() const
{
    std::vector<std::string> titles;
    for (const auto& [title, places] : m_places)
        titles.push_back(title);
    return titles;
}

void UIBuilder::WriteUIState()
{
    if (m_root == nullptr)
        return;
    const std::string resources = Resources::GetInstance()->GetResourcesFolderPath();
    if (resources.empty())
    {
        // Without a resources folder the state would go to "/tmp"-like folders every user
        // shares: not written.
        CSingleton<CLog>::GetInstance()->LogArgs("description", kLogError,
                                                 "[XML] UI state not written: no resources folder");
        return;
    }
    const std::filesystem::path folder = std::filesystem::path(GetParentFolder(resources)) / "tmp";
    std::error_code error;
    // With the error_code overload a failure is logged instead of thrown out of a finished build;
    // an existing folder is no error.
    std::filesystem::create_directories(folder, error);
    if (error)
    {
        CSingleton<CLog>::GetInstance()->LogArgs("description", kLogError, "[XML] UI state folder not created: ",
                                                 folder.string(), " (", error.message(), ")");
        return;
    }
    (void)m_root->WriteStateToFile((folder / "uistate.xml").string());
}

juce::Component* UIBuilder::GetComponent(const std::string& name) const
{
    const auto found = m_namedComponents.find(name);
    return found == m_namedComponents.end() ? nullptr : found->second;
}

ISmartComponentListener* UIBuilder::GetAction(const std::string& name) const
{
    const auto found = m_context.actions.find(name);
    return found == m_context.actions.end() ? nullptr : found->second;
}

// An absent attribute gives null unless it is required, but a present one that names no
// SmartComponent throws in either case.
SmartComponent* UIBuilder::GetComponentFromAttribute(const XmlAttribute* attribute, const std::string& attributeName,
                                                     const std::string& nodeTitle, bool required) const
{
    if (attribute == nullptr)
    {
        if (required)
            ThrowAttributeRequired(nullptr, __FILE__, __LINE__, attributeName);
        return nullptr;
    }
    const std::string value = SubstituteSkinConstants(AttributeValue(attribute), m_context.stringConstants, attributeName);
    const auto found = m_namedComponents.find(value);
    auto* widget = found == m_namedComponents.end() ? nullptr : dynamic_cast<SmartComponent*>(found->second);
    if (widget == nullptr)
        throw CException("Widget (" + value + ") not found on node " + nodeTitle, __FILE__, __LINE__);
    return widget;
}

// Null makes BuildComponentNode report the node as not existing.
std::unique_ptr<SmartComponent> UIBuilder::CreateComponent(XmlNode*, const std::string&)
{
    return nullptr;
}

ParamId UIBuilder::GetParameterIdFromString(const std::string&, const std::string& name, bool&)
{
    // The rules of std::stoi, with the same message on every standard library.
    std::size_t start = 0;
    // from_chars takes a minus but neither leading space nor plus, so these are skipped here: "
    // +12abc" gives 12. The plus stays in "+-5", which then fails as invalid instead of reading as
    // -5.
    while (start < name.size() && std::isspace(static_cast<unsigned char>(name[start])) != 0)
        ++start;
    if (start < name.size() && name[start] == '+' && start + 1 < name.size() && name[start + 1] != '-')
        ++start;
    long long value = 0;
    const auto [end, error] = std::from_chars(name.data() + start, name.data() + name.size(), value);
    if (error == std::errc::invalid_argument)
        throw std::invalid_argument("invalid stoi argument");
    // The wider type lets values past int be seen: 3000000000 fits long long and is refused here,
    // while a number too large even for that comes as result_out_of_range.
    if (error == std::errc::result_out_of_range || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        throw std::out_of_range("stoi argument out of range");
    (void)end;
    return ParamId{static_cast<int>(value)};
}

bool UIBuilder::BuildLookAndFeelNode(const XmlNode* node)
{
    // node is null when the skin has no lookandfeel element; it is passed on as it is.
    return ALookAndFeel::GetInstance()->InitFromXML(node);
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
