// The UI state file: a snapshot of every widget's properties, the tree as nested
// "smartcomponent" elements. Nothing reads it back.

#include "ui/skin/SmartComponent.h"

#include "ui/skin/XmlDocumentRoot.h"

#include "base/core/Log.h"
#include "base/files/MorvanePresetFiles.h"

#include <rapidxml/rapidxml_print.hpp>

#include <iterator>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

namespace {

constexpr const char* kStateDescription = "description";
// The state writer's two file errors go to this category.
constexpr const char* kFileErrors = "midi";

} // namespace

SmartComponent::Properties SmartComponent::GetState()
{
    return { { "name", GetNameUtf8() } };
}

// The counterpart of GetState: it reads back the same "name" key and ignores others. Without that
// key it logs, returns false and leaves the widget's name as it was.
bool SmartComponent::SetState(const Properties& state)
{
    const auto name = state.find("name");
    if (name == state.end())
    {
        CSingleton<CLog>::GetInstance()->LogArgs(kStateDescription, kLogError,
                                                 "could not find smart component's name in properties");
        return false;
    }
    setName(SkinTextToJuce(name->second));
    return true;
}

// Writes the widget and then, recursively, its children, so the nesting of the elements mirrors
// the widget tree. The first failure, such as a null child, stops the walk; elements appended
// before it stay in the document.
bool SmartComponent::WriteStateToNode(SmartComponent* widget, XmlNode* parent)
{
    // The parent must already belong to a document, because the new nodes are allocated from that
    // document's memory pool.
    if (widget == nullptr || parent == nullptr || parent->document() == nullptr)
        return false;
    auto* log = CSingleton<CLog>::GetInstance();
    log->LogArgs(kStateDescription, kLogInfo, "WriteStateToNode of smart component ", widget->GetNameUtf8());
    rapidxml::xml_document<char>& document = *parent->document();
    XmlNode* element = document.allocate_node(rapidxml::node_element, "smartcomponent");
    // rapidxml stores only pointers, and the properties die after this loop, so keys and values
    // are copied into the pool. Each copy includes the terminating zero, while the length given to
    // the attribute leaves it out: "name" copies 5 characters and states 4.
    for (const auto& [key, value] : widget->GetState())
        element->append_attribute(document.allocate_attribute(document.allocate_string(key.c_str(), key.size() + 1),
                                                              document.allocate_string(value.c_str(), value.size() + 1),
                                                              key.size(), value.size()));
    parent->append_node(element);
    for (const auto& [name, child] : widget->m_children)
    {
        log->LogArgs(kStateDescription, kLogInfo, "WriteStateToNode of smart component's children ", name);
        if (!WriteStateToNode(child.get(), element))
            return false;
    }
    return true;
}

bool SmartComponent::WriteStateToFile(const std::string& path)
{
    rapidxml::xml_document<char> document;
    XmlNode* root = CreateXmlDocumentRoot(&document);
    if (root == nullptr)
    {
        MORVANE_LOG(kFileErrors, kLogError, " Error on opening XML document.");
        return false;
    }
    // The file is touched only after the whole tree has been written to memory, so a failed widget
    // leaves the disk unchanged.
    if (!WriteStateToNode(this, root))
        return false;
    std::string text;
    rapidxml::print(std::back_inserter(text), document);
    // A relative path is taken from the working directory, an absolute one as it stands. An empty
    // path would mean the directory itself, which is why it is refused below before any write.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(SkinTextToJuce(path));
    // Through a temporary file and a rename: a failed write leaves the previous file.
    const bool written = !path.empty() && PresetFiles::WriteFileAtomically(file, [&](juce::OutputStream& out) {
        return out.write(text.data(), text.size());
    });
    if (!written)
        MORVANE_LOG(kFileErrors, kLogError, " Failed to save xml on file ", path);
    return written;
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
