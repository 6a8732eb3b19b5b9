/*
 * Keeps named text values in memory, filled from an XML file on construction and written back only
 * by Save. The constructor reads the bytes up to a size limit and ParseProperties turns them into
 * pairs, without the lock, as no other thread can have the object yet. After that the mutex guards
 * m_values for lookups, changes and the copy that Save takes.
 */
#include "base/files/XmlPropertiesFile.h"

#include "base/core/Log.h"
#include "base/files/XmlFile.h"

#include "base/files/MorvanePresetFiles.h"

#include <memory>
#include <string>

namespace Morvane {

namespace {

constexpr const char* kLogCategory = "description";

bool HasName(const rapidxml::xml_base<char>& node, std::string_view name)
{
    return std::string_view(node.name(), node.name_size()) == name;
}

juce::String AttributeText(const rapidxml::xml_node<char>& element, const char* name)
{
    const auto* attribute = element.first_attribute(name);
    if (attribute == nullptr)
        return {};
    return juce::String::fromUTF8(attribute->value(), static_cast<int>(attribute->value_size()));
}

} // namespace

XmlPropertiesFile::XmlPropertiesFile(const juce::File& file) : m_file(file)
{
    // A missing file is no failure: the set starts empty and m_loadedOk is left as it was.
    if (!m_file.exists())
        return;
    const std::string path = m_file.getFullPathName().toStdString();
    std::string bytes;
    if (!PresetFiles::ReadFileBytes(m_file, bytes, kXmlMaxBytes))
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "settings not read from ", path, ": unreadable or too long");
        m_loadedOk = false;
        return;
    }
    if (!ParseProperties(bytes, m_values))
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "settings not read from ", path,
                    ": not a properties file, or one of more than ", kMaxValues, " values");
        m_loadedOk = false;
    }
}

bool XmlPropertiesFile::ParseProperties(std::string_view bytes, juce::StringPairArray& values)
{
    values.clear();
    const auto document = std::make_unique<rapidxml::xml_document<char>>();
    // The tree's names and values point into text, so it must last until the loops below have
    // copied them into juce strings.
    std::string text;
    if (!ParseXml(bytes, *document, text))
        return false;
    const rapidxml::xml_node<char>* root = document->first_node();
    if (root == nullptr || !HasName(*root, kRootTag))
        return false;
    // Counting before storing leaves values empty on refusal, so a set over the limit is never
    // partly loaded.
    std::size_t count = 0;
    for (const auto* child = root->first_node(kValueTag); child != nullptr; child = child->next_sibling(kValueTag))
        if (++count > kMaxValues)
            return false;
    for (const auto* child = root->first_node(kValueTag); child != nullptr; child = child->next_sibling(kValueTag))
    {
        if (child->type() != rapidxml::node_element)
            continue;
        const juce::String name = AttributeText(*child, kNameAttribute);
        // A child without a name is skipped, one without a value is stored with empty text, and of
        // two with the same name the later wins.
        if (name.isNotEmpty())
            values.set(name, AttributeText(*child, kValueAttribute));
    }
    return true;
}

bool XmlPropertiesFile::ContainsKey(const juce::String& key) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.containsKey(key);
}

// The fallback stands in only for an absent key; a stored empty text is returned as it is.
juce::String XmlPropertiesFile::GetValue(const juce::String& key, const juce::String& fallback) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.getValue(key, fallback);
}

void XmlPropertiesFile::SetValue(const juce::String& key, const juce::String& value)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_values.set(key, value);
}

int XmlPropertiesFile::GetKeyCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.size();
}

bool XmlPropertiesFile::Save()
{
    juce::XmlElement root(kRootTag);
    {
        // The keys and texts are references into m_values that pair up by index, so the lock
        // covers the whole copy. It ends before the file is written, so other threads don't wait
        // for the disk, and a value set after that goes into the next Save.
        const std::lock_guard<std::mutex> lock(m_mutex);
        const juce::StringArray& keys = m_values.getAllKeys();
        const juce::StringArray& texts = m_values.getAllValues();
        for (int i = 0; i < keys.size(); ++i)
        {
            auto* element = root.createNewChildElement(kValueTag);
            element->setAttribute(kNameAttribute, keys[i]);
            element->setAttribute(kValueAttribute, texts[i]);
        }
    }
    const juce::String document = root.toString();
    return PresetFiles::WriteFileAtomically(m_file, [&document](juce::OutputStream& out) {
        // Writes UTF-8, the only encoding ParseXml accepts, without a byte order mark.
        return out.writeText(document, false, false, nullptr);
    });
}

} // namespace Morvane
