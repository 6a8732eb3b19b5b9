// The "components" nodes: the factory table, the per-widget steps, component arrays and the
// inclusion of sub-files.

#include "ui/skin/UIBuilder.h"

#include "ui/skin/CpuMeter.h"
#include "ui/skin/Dialog.h"
#include "ui/skin/NodeExpansion.h"
#include "ui/skin/ParametersAttributes.h"
#include "ui/skin/Timing.h"
#include "ui/skin/Tooltip.h"

#include "base/core/Exception.h"
#include "base/core/Log.h"
#include "base/core/Resources.h"
#include "base/files/XmlFile.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

using Row = ComponentFactoryRow;

// The node is not read here: AddWidget applies the attributes to whatever a factory returns.
std::unique_ptr<SmartComponent> MakePlain(UIBuilder&, XmlNode*, const std::string& title)
{
    return std::make_unique<SmartComponent>(title);
}

std::unique_ptr<SmartComponent> MakeCpuMeter(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    const ParametersAttributes parameters = ReadMultiParametersAttributes(node, title, builder.GetContext());
    return std::make_unique<CpuMeter>(title, &builder, parameters.id);
}

std::unique_ptr<SmartComponent> MakeDialog(UIBuilder& builder, XmlNode* node, const std::string& title)
{
    return MorvaneDialog::Create(node, title, builder.GetContext());
}

// In the order names are tried. The skin's own widgets have their factory here; the widget
// parts fill in theirs at start (ui/graphics/UIWidgetFactories.h). A row without a factory
// takes the path of names the table does not know.
constinit Row kFactories[] = {
    { "label", &MakePlain, true },
    { "smartcomponent", &MakePlain, true },
    { "sclist", nullptr, true },
    { "button", nullptr, true },
    { "buttoncontrolled", nullptr, true },
    { "circularbutton", nullptr, true },
    // Choices and value displays.
    { "combobox", nullptr, true },
    { "combobox-custom", nullptr, true },
    { "vumeter", nullptr, true },
    { "statusbar", nullptr, true },
    // Knobs and faders.
    { "knob", nullptr, false },
    { "fader", nullptr, false },
    { "joystick", nullptr, true },
    { "distortion-screen", nullptr, true },
    { "galaxy-screen", nullptr, true },
    { "envelopemixer", nullptr, true },
    { "double_knob", nullptr, false },
    { "double_fader", nullptr, false },
    { "envelopeeditor", nullptr, false },
    { "reverb-screen", nullptr, true },
    { "param-eq", nullptr, true },
    { "step-sequencer", nullptr, true },
    { "modulation-curve", nullptr, false },
    { "cpumeter", &MakeCpuMeter, true },
    { "data_message_textbox", nullptr, true },
    { "file_navigator", nullptr, true },
    { "waveform_viewer", nullptr, true },
    { "zoomablecomponent", nullptr, true },
    { "vocalfilter", nullptr, true },
    { "xyparameterpin", nullptr, true },
    { "curve-editor", nullptr, true },
    { "curve-small-view", nullptr, true },
    { "keyboard", nullptr, true },
    { "rangeselector", nullptr, true },
    // Modulation routing: the toggle matrix.
    { "matrixline", nullptr, true },
    { "matrixhighlight", nullptr, true },
    { "logger_output", nullptr, true },
    { "toolbar_preset", nullptr, true },
    { "toolbar_midiconfig", nullptr, true },
    { "presetloader", nullptr, true },
    { "presetmultiloader", nullptr, true },
    { "presetlivemap", nullptr, true },
    { "dialog", &MakeDialog, true },
    { "window", nullptr, true },
    { "toplevel", nullptr, true },
    { "aboutpanel", nullptr, true },
    // Modulation routing: the destination panel.
    { "modulations-dest-panel", nullptr, true },
    { "resizablecornercomponent", nullptr, true },
    // Modulation routing: the patch bay.
    { "cablemanager", nullptr, true },
    { "ribbon", nullptr, true },
    { "xmlfile_component", nullptr, true },
};

// BuildComponentNode handles this name before it looks in the table, so the factory field of its
// row is not consulted there.
constexpr const char* kSubFileElement = "xmlfile_component";

const Row* FindRow(const char* name)
{
    for (const Row& row : kFactories)
        if (std::strcmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

std::string Indentation(int depth)
{
    // Depth 2 gives eight spaces. A negative depth counts as 0, since the cast to size_t would
    // turn it into a huge length.
    return std::string(static_cast<std::size_t>(std::max(depth, 0)) * 4, ' ');
}

// An alias whose whole text is one finite number.
bool AliasNumber(const std::string& text, double& value)
{
    const char* end = text.data() + text.size();
    // from_chars refuses a leading space or plus, and stop == end refuses trailing text: "1.5" is
    // a number, "1.5px" and " 2" are not. "inf" does parse, which is why isfinite follows. value
    // may be written even when the result is false.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && std::isfinite(value);
}

// The sub-file a "filename" names below the resources folder; empty when it is absolute or
// leaves the folder (a skin names only its own files).
std::string SubFilePath(const std::string& resources, const std::string& filename)
{
    const std::filesystem::path relative(filename);
    if (filename.empty() || relative.is_absolute() || resources.empty())
        return {};
    // Folding the dots first tells a detour from an exit: "a/../b.xml" becomes "b.xml" and stays,
    // "a/../../b.xml" becomes "../b.xml" and is refused.
    const std::filesystem::path normal = relative.lexically_normal();
    if (normal.empty() || *normal.begin() == "..")
        return {};
    std::error_code error;
    // The text test above cannot see symbolic links. Both paths are resolved and compared again,
    // so a link inside the folder that leads out of it is refused; a file that does not exist
    // still gets a path, and BuildSubFile reports it.
    const auto base = std::filesystem::weakly_canonical(resources, error);
    const auto target = std::filesystem::weakly_canonical(std::filesystem::path(resources) / normal, error);
    if (error)
        return {};
    const auto inside = target.lexically_relative(base);
    if (inside.empty() || *inside.begin() == "..")
        return {};
    return target.string();
}

} // namespace

std::span<const ComponentFactoryRow> UIBuilder::GetComponentFactories()
{
    return kFactories;
}

// Changes the factory alone: the row keeps its place and its buildsChildren, and an unknown name
// returns false without adding a row. Builders share the table, and a null factory sends the name
// back to CreateComponent.
bool UIBuilder::SetComponentFactory(const char* name, ComponentFactoryRow::Factory factory)
{
    for (Row& row : kFactories)
        if (std::strcmp(row.name, name) == 0)
        {
            row.factory = factory;
            return true;
        }
    return false;
}

void UIBuilder::CountBuiltNodes(std::size_t count)
{
    // Counted over the whole build, because nested arrays multiply: 100 copies that each hold an
    // array of 100 make 10000 copies from a few lines of XML. Exactly kMaxBuiltNodes is still
    // accepted.
    m_builtNodes += count;
    if (m_builtNodes > kMaxBuiltNodes)
        throw CException("Skin builds more than " + std::to_string(kMaxBuiltNodes) + " nodes", __FILE__, __LINE__);
}

bool UIBuilder::BuildComponentsNode(XmlNode* node, SmartComponent* parent, int depth)
{
    // Bounds the recursion through BuildComponentNode. Arrays, and sub-files without a container,
    // pass their depth on unchanged, so it counts widget levels.
    if (depth > kMaxComponentDepth)
        throw CException("Skin components nested deeper than " + std::to_string(kMaxComponentDepth), __FILE__,
                         __LINE__);
    int index = 0;
    for (XmlNode* child = node->first_node(); child != nullptr; child = child->next_sibling(), ++index)
    {
        if (child->type() != rapidxml::node_element)
        {
            // Undoes the loop's ++index, so that text between elements does not count: text,
            // button, text, knob gives the button 0 and the knob 1.
            --index;
            continue;
        }
        CountBuiltNodes(1);
        const std::string name = child->name();
        if (name == "graphics" || name == "multiple_params")
            continue;
        if (name == "array")
        {
            BuildComponentArray(child, parent, depth);
            continue;
        }
        const XmlAttribute* titleAttribute = child->first_attribute("title");
        ThrowAttributeRequired(titleAttribute, __FILE__, __LINE__, "title");
        const std::string title =
            SubstituteSkinConstants(AttributeValue(titleAttribute), m_context.stringConstants, "Title");
        CSingleton<CLog>::GetInstance()->LogArgs("gui", kLogNotice, "[XML] ", Indentation(depth), '(', depth,
                                                 ") Add node ", index, ':', name, ", attribute = ", title);
        BuildComponentNode(child, title, parent, depth, index);
    }
    return true;
}

void UIBuilder::BuildComponentNode(XmlNode* node, const std::string& title, SmartComponent* parent, int depth, int)
{
    const std::string name = node->name();
    if (name == kSubFileElement)
    {
        BuildSubFile(node, title, parent, depth);
        return;
    }
    const Row* row = FindRow(name.c_str());
    std::unique_ptr<SmartComponent> made;
    if (row != nullptr && row->factory != nullptr)
        made = row->factory(*this, node, title);
    else
    {
        made = CreateComponent(node, title);
        if (made == nullptr)
            throw CException("[XML] " + Indentation(depth) + "(" + std::to_string(depth) + ") Node not existing " +
                                 name + " title = " + title,
                             __FILE__, __LINE__);
    }
    SmartComponent* widget = AddWidget(std::move(made), node, parent);
    // A name with no row, made by CreateComponent, gets its children built as well; where
    // buildsChildren is false, the elements below are not built as widgets here.
    if (row == nullptr || row->buildsChildren)
        if (!BuildComponentsNode(node, widget, depth + 1))
            throw CException("[XML] Error to build children of node " + name + " title = " + title, __FILE__, __LINE__);
    // Comes after the recursion, so inner widgets get this call before the ones that hold them.
    widget->UpdateAfterChildrenLoading();
}

SmartComponent* UIBuilder::AddWidget(std::unique_ptr<SmartComponent> widget, XmlNode* attributes, SmartComponent* parent)
{
    parent->addAndMakeVisible(widget.get());
    ResetMacros(m_context);
    SmartComponent::GetSmartComponentAttribute(attributes, widget.get(), m_context);
    // Has to follow the attribute step, which may set the text; a widget without text is not
    // registered with this manager.
    if (m_textTooltipManager != nullptr && !widget->GetTooltipText().empty())
        m_textTooltipManager->AddComponent(widget.get(), widget.get());
    // Pointer and name are taken before the move, after which widget is empty and the parent
    // decides whether the object lives.
    SmartComponent* added = widget.get();
    const std::string name = added->GetNameUtf8();
    // A name the parent holds already comes back and is deleted here.
    if (std::unique_ptr<SmartComponent> refused = parent->AddChildComponent(std::move(widget)))
        throw CException("Component " + name + " already found.", __FILE__, __LINE__);
    // Names are unique over the whole skin, not just below one parent, since array copies and
    // sub-files fill the same map. The parent already owns the widget when this throws.
    if (!m_namedComponents.emplace(name, added).second)
        throw CException("Component " + name + " already found.", __FILE__, __LINE__);
    return added;
}

bool UIBuilder::BuildComponentArray(XmlNode* node, SmartComponent* parent, int depth)
{
    const std::string title = AttributeValue(node->first_attribute("title"));
    const CTiming timing("Build Array " + title + " - parent : " + (parent != nullptr ? parent->GetNameUtf8() : ""), true);
    const ExpansionList copies = ReplaceNodeGetListOfAliasMap(node, m_context.macros);
    // An array of 3 copies with 2 childless widgets each adds 10 to the count: 1 for the array
    // element, 3 for the copies here, and 6 as BuildComponentsNode walks them.
    CountBuiltNodes(copies.size());
    for (const AliasedNode& copy : copies)
    {
        ReplaceConstants(copy.aliases, m_context.stringConstants);
        for (const auto& [alias, text] : copy.aliases)
        {
            double value = 0;
            // Text that is wholly a number also becomes a macro: "12" stores 12.0, over the value
            // of the copy before, while "left" stays text.
            if (AliasNumber(text, value))
                m_context.macros[alias] = value;
        }
        XmlNode* components = copy.node->first_node("components");
        RequireNode(components, __FILE__, __LINE__, "components");
        BuildComponentsNode(components, parent, depth);
    }
    return true;
}

void UIBuilder::BuildSubFile(XmlNode* node, const std::string& title, SmartComponent* parent, int depth)
{
    const XmlAttribute* filename = node->first_attribute("filename");
    ThrowAttributeRequired(filename, __FILE__, __LINE__, "filename");
    const std::string resources = Resources::GetInstance()->GetResourcesFolderPath();
    const std::string named = resources + "/" + AttributeValue(filename);
    const std::string path = SubFilePath(resources, AttributeValue(filename));
    if (path.empty() || !std::ifstream(path, std::ios::binary).is_open())
        throw CException("File not found " + named, __FILE__, __LINE__);
    // The list holds files still being read, so two includes of one file side by side are allowed,
    // while A naming B naming A is refused.
    for (const std::string& open : m_openFiles)
        if (open == path)
            throw CException("Skin file includes itself: " + named, __FILE__, __LINE__);
    // The main file is in the list too, so at most kMaxIncludeDepth - 1 sub-files can be open
    // inside one another.
    if (m_openFiles.size() >= kMaxIncludeDepth)
        throw CException("Skin files nested too deep at " + named, __FILE__, __LINE__);
    // Nesting depth does not bound the total: ten files in a chain, each included twice by the one
    // above, make 2 + 4 + ... + 1024 = 2046 reads.
    if (++m_subFileReads > kMaxSubFileReads)
        throw CException("Skin reads more than " + std::to_string(kMaxSubFileReads) + " sub-files, at " + named,
                         __FILE__, __LINE__);

    rapidxml::xml_document<char> document;
    std::string text;
    XmlNode* rootNode = LoadXmlFile(path, document, text);
    RequireNode(rootNode, __FILE__, __LINE__, "rootnode in file " + named);
    m_openFiles.push_back(path);
    // Takes the path off on return and on exception, so the list keeps matching the files being
    // read. Declared after push_back, so there is an entry to remove.
    struct PopOnExit
    {
        std::vector<std::string>& files;
        ~PopOnExit() { files.pop_back(); }
    } pop { m_openFiles };

    (void)BuildConstantsAndMacrosNode(rootNode->first_node("constants"), false);
    XmlNode* components = rootNode->first_node("components");
    RequireNode(components, __FILE__, __LINE__, "components");
    // Attributes on the sub-file's components element call for a container created with title,
    // with the children one level deeper. Without them the widgets go straight into the including
    // parent.
    if (components->first_attribute() != nullptr)
    {
        SmartComponent* container = AddWidget(std::make_unique<SmartComponent>(title), components, parent);
        if (!BuildComponentsNode(components, container, depth + 1))
            throw CException("[XML] Error to build children of node " + std::string(kSubFileElement) +
                                 " title = " + title,
                             __FILE__, __LINE__);
        container->UpdateAfterChildrenLoading();
    }
    else
        BuildComponentsNode(components, parent, depth);
    // Comes after the widgets, as in the main file. The result is dropped, so a false from here
    // does not reach BuildUI's.
    if (XmlNode* actions = rootNode->first_node("actions"))
        (void)BuildActionsNode(actions);
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
