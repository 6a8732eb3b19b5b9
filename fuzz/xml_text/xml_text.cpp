// The in-memory entry of the XML reader, and the JUCE element built from its tree.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "base/files/Utf8.h"
#include "base/files/XmlFile.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>

namespace {

using Node = rapidxml::xml_node<char>;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Every name and value of an accepted tree is valid UTF-8 without 0 bytes, and ends with one.
void CheckStrings(const Node& node, int depth)
{
    Check(depth <= Morvane::kXmlMaxDepth);
    const auto checkText = [](const char* text, std::size_t size) {
        Check(text[size] == '\0' && std::memchr(text, 0, size) == nullptr);
        Check(Morvane::IsValidUtf8(std::string_view(text, size)));
    };
    checkText(node.name(), node.name_size());
    checkText(node.value(), node.value_size());
    for (const auto* attribute = node.first_attribute(); attribute != nullptr; attribute = attribute->next_attribute())
    {
        checkText(attribute->name(), attribute->name_size());
        checkText(attribute->value(), attribute->value_size());
    }
    for (const Node* child = node.first_node(); child != nullptr; child = child->next_sibling())
        CheckStrings(*child, depth + 1);
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = Morvane::Fuzz::AsText(data, size);
    const auto document = std::make_unique<rapidxml::xml_document<char>>();
    std::string text;
    std::string error;
    const bool parsed = Morvane::ParseXml(bytes, *document, text, &error);
    Check(parsed == error.empty());
    Check(parsed == (document->first_node() != nullptr));
    if (parsed)
        for (const Node* node = document->first_node(); node != nullptr; node = node->next_sibling())
            CheckStrings(*node, 1);

    // The JUCE element exists exactly when the text parses, and what JUCE writes of it reads back.
    const auto element = Morvane::ParseXmlElement(bytes);
    Check((element != nullptr) == parsed);
    if (element != nullptr)
    {
        // Not singleLine(): JUCE's writer then dereferences a null line end for an element
        // with children that follows a text.
        const juce::String written = element->toString();
        Check(Morvane::ParseXmlElement(written.toStdString()) != nullptr);
    }
    return 0;
}

KELTO_FUZZ_TARGET(xml_text, TestOneInput);
