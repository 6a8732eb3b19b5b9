#include "editor/views/effects/FxPresetsFile.h"

#include "base/core/Log.h"
#include "base/files/MorvaneFindFolder.h"
#include "base/files/MorvanePresetFiles.h"
#include "base/files/NumberText.h"
#include "base/files/XmlFile.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace Morvane::Kelto {

namespace {

const char* const kRoot = "KeltoFxPresets";

using Node = rapidxml::xml_node<char>;
using Attribute = rapidxml::xml_attribute<char>;

// Tag names match ignoring case and attribute names exactly, as JUCE's elements did when the
// file was read through them. The reader ends every name and value with a 0 byte.
bool IsTag(const Node& node, const char* tag)
{
    return juce::CharacterFunctions::compareIgnoreCase(juce::CharPointer_UTF8(node.name()),
                                                       juce::CharPointer_ASCII(tag)) == 0;
}

// Elements, texts and CDATA count as content; what the reader skips does not.
bool HasContent(const Node& node)
{
    for (const auto* child = node.first_node(); child != nullptr; child = child->next_sibling())
        if (child->type() == rapidxml::node_element || child->type() == rapidxml::node_data ||
            child->type() == rapidxml::node_cdata)
            return true;
    return false;
}

juce::String ToString(const Attribute& attribute)
{
    return juce::String::fromUTF8(attribute.value(), static_cast<int>(attribute.value_size()));
}

int IntAttribute(const Node& node, const char* name, int missing)
{
    const auto* attribute = node.first_attribute(name);
    return attribute != nullptr ? juce::CharPointer_UTF8(attribute->value()).getIntValue32() : missing;
}

// A value that is not a number, or too large for a float, counts as missing: the panel then
// refuses it rather than setting a parameter to a value nobody wrote.
float FloatAttribute(const Node& node, const char* name, float missing)
{
    const auto* attribute = node.first_attribute(name);
    float value = 0.0f;
    if (attribute == nullptr || !ReadLeadingFloat({ attribute->value(), attribute->value_size() }, value))
        return missing;
    return value;
}

struct CachedPresets
{
    juce::MemoryBlock bytes;
    std::vector<FxPreset> presets;
};

// By path; message thread only, as the panels that read the files.
std::map<std::string, CachedPresets>& PresetsCache()
{
    static std::map<std::string, CachedPresets> cache;
    return cache;
}

} // namespace

juce::File GetFxPresetsFile(int kind, bool factory)
{
    auto* folders = MorvaneFindFolder::GetInstance();
    const juce::File base = factory ? folders->GetFactoryFxPresetsFile() : folders->GetUserFxPresetsFile();
    return base.getSiblingFile(base.getFileName() + juce::String(kind));
}

void AppendFxPresets(std::string_view bytes, std::vector<FxPreset>& presets)
{
    // Read from the parsed tree itself: making JUCE elements of it first took most of the
    // time of showing an effect with hundreds of presets. A document is too large for the stack.
    const auto document = std::make_unique<rapidxml::xml_document<char>>();
    std::string text;
    if (!ParseXml(bytes, *document, text))
        return;
    const auto* root = document->first_node();
    if (root == nullptr || root->type() != rapidxml::node_element || !IsTag(*root, kRoot))
        return;
    // A set: files of hundreds of presets would otherwise be read in quadratic time.
    std::set<juce::String> names;
    for (const auto& preset : presets)
        names.insert(preset.name);
    for (const auto* element = root->first_node(); element != nullptr; element = element->next_sibling())
    {
        if (element->type() != rapidxml::node_element || !IsTag(*element, "preset") || !HasContent(*element))
            continue;
        const auto* nameAttribute = element->first_attribute("value");
        juce::String name = nameAttribute != nullptr ? ToString(*nameAttribute) : juce::String();
        if (!names.insert(name).second)
            continue;
        FxPreset preset;
        preset.name = std::move(name);
        preset.factory = IntAttribute(*element, "factory", 0) == 1;
        for (const auto* param = element->first_node(); param != nullptr; param = param->next_sibling())
            if (param->type() == rapidxml::node_element && IsTag(*param, "param"))
                preset.values.push_back({ FloatAttribute(*param, "value", -1.0f),
                                          IntAttribute(*param, "kind", -1), IntAttribute(*param, "id", -1) });
        presets.push_back(std::move(preset));
    }
}

void LoadFxPresetsFile(const juce::File& file, std::vector<FxPreset>& presets)
{
    if (!file.existsAsFile() || file.getSize() > static_cast<juce::int64>(kXmlMaxBytes))
        return;
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return;
    // The files are read each time an effect is shown and change only when saved: the same
    // bytes as last time give the presets read then (comparing costs far less than parsing,
    // and unlike a file's time it cannot miss a change).
    const std::string path = file.getFullPathName().toStdString();
    auto& cached = PresetsCache()[path];
    if (cached.bytes != bytes)
    {
        cached.presets.clear();
        AppendFxPresets(std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()), cached.presets);
        cached.bytes = std::move(bytes);
    }
    if (presets.empty())
    {
        presets = cached.presets;
        return;
    }
    // As AppendFxPresets: a name already listed is skipped (the file's own repeats are gone).
    std::set<juce::String> names;
    for (const auto& preset : presets)
        names.insert(preset.name);
    for (const auto& preset : cached.presets)
        if (names.count(preset.name) == 0)
            presets.push_back(preset);
}

juce::String WriteFxPresets(const std::vector<FxPreset>& presets)
{
    juce::XmlElement root(kRoot);
    for (const auto& preset : presets)
    {
        auto* element = root.createNewChildElement("preset");
        element->setAttribute("value", preset.name);
        element->setAttribute("factory", preset.factory ? 1 : 0);
        for (const auto& value : preset.values)
        {
            auto* param = element->createNewChildElement("param");
            param->setAttribute("value", value.value);
            param->setAttribute("kind", value.kind);
            param->setAttribute("id", value.id);
        }
    }
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    return root.toString(format);
}

bool SaveFxPresetsFile(const juce::File& file, const std::vector<FxPreset>& presets)
{
    const std::string text = WriteFxPresets(presets).toStdString();
    const bool written = PresetFiles::WriteFileAtomically(file, [&text](juce::OutputStream& out) {
        return out.write(text.data(), text.size());
    });
    if (!written)
        MORVANE_LOG("gui", kLogError, "Effect presets not saved to ", file.getFullPathName().toStdString());
    return written;
}

} // namespace Morvane::Kelto
