#pragma once

// Skin XML for tests, parsed by the one reader of outside XML.

#include "base/files/XmlFile.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Morvane::Testing {

using XmlNode = rapidxml::xml_node<char>;

// The tree lives as long as this.
class ParsedSkin
{
public:
    explicit ParsedSkin(std::string_view xml)
    {
        std::string error;
        if (!ParseXml(xml, m_document, m_text, &error))
            throw std::runtime_error("fixture skin refused: " + error);
    }

    ParsedSkin(const ParsedSkin&) = delete;
    ParsedSkin& operator=(const ParsedSkin&) = delete;

    XmlNode* Root() { return m_document.first_node(); }

    // The first element of the name, depth first.
    XmlNode* Find(const char* name) { return Find(m_document, name); }

    // The first element whose "title" is the text, depth first.
    XmlNode* FindTitled(const char* title) { return FindTitled(m_document, title); }

private:
    static XmlNode* Find(XmlNode& node, const char* name)
    {
        for (XmlNode* child = node.first_node(); child != nullptr; child = child->next_sibling())
        {
            if (child->type() == rapidxml::node_element && std::strcmp(child->name(), name) == 0)
                return child;
            if (XmlNode* found = Find(*child, name))
                return found;
        }
        return nullptr;
    }

    static XmlNode* FindTitled(XmlNode& node, const char* title)
    {
        for (XmlNode* child = node.first_node(); child != nullptr; child = child->next_sibling())
        {
            if (child->type() != rapidxml::node_element)
                continue;
            if (const auto* attribute = child->first_attribute("title"); attribute != nullptr &&
                                                                         std::strcmp(attribute->value(), title) == 0)
                return child;
            if (XmlNode* found = FindTitled(*child, title))
                return found;
        }
        return nullptr;
    }

    rapidxml::xml_document<char> m_document;
    std::string m_text;
};

} // namespace Morvane::Testing
