#pragma once

// A fuzz input read as skin XML through the one reader of outside XML: its elements in
// document order and the styles ("predefined-style" elements by "title") it declares.

#include "base/files/XmlFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Morvane::Fuzz {

class SkinInput
{
public:
    using XmlNode = rapidxml::xml_node<char>;

    // Parses the bytes; Parsed() is false for anything the reader refuses.
    SkinInput(const std::uint8_t* data, std::size_t size)
        : m_document(std::make_unique<rapidxml::xml_document<char>>())
    {
        m_parsed = ParseXml(std::string_view(reinterpret_cast<const char*>(data), size), *m_document, m_text);
    }

    bool Parsed() const { return m_parsed; }
    XmlNode& Document() { return *m_document; }

    // Every element, depth first in document order, the first `most` of them.
    std::vector<XmlNode*> Elements(std::size_t most = std::numeric_limits<std::size_t>::max())
    {
        std::vector<XmlNode*> elements;
        Collect(*m_document, elements, most);
        return elements;
    }

    // The "predefined-style" elements by "title" (the first of a title counts).
    std::map<std::string, XmlNode*> Styles()
    {
        std::map<std::string, XmlNode*> styles;
        for (XmlNode* element : Elements())
            if (std::strcmp(element->name(), "predefined-style") == 0)
                if (const auto* title = element->first_attribute("title"))
                    styles.emplace(title->value(), element);
        return styles;
    }

private:
    static void Collect(XmlNode& node, std::vector<XmlNode*>& elements, std::size_t most)
    {
        for (XmlNode* child = node.first_node(); child != nullptr && elements.size() < most;
             child = child->next_sibling())
            if (child->type() == rapidxml::node_element)
            {
                elements.push_back(child);
                Collect(*child, elements, most);
            }
    }

    std::unique_ptr<rapidxml::xml_document<char>> m_document;
    std::string m_text;
    bool m_parsed = false;
};

} // namespace Morvane::Fuzz
