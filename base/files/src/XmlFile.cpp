/*
 * Loads an XML file and finds its top-level rootnode element. The bytes are read up to a limit,
 * freed of line breaks and handed to ParseXml, which copies them into text and builds the tree
 * over that copy. The returned node belongs to document and its name and values point into text,
 * so the caller must keep both unchanged while using it.
 */
#include "base/files/XmlFile.h"

#include "base/core/Log.h"

#include <cstring>
#include <fstream>

namespace Morvane {

namespace {

constexpr const char* kLogCategory = "description";
constexpr const char* kRootName = "rootnode";

// Drops every line break (LF, and a CR just before it or at the very end).
void JoinLines(std::string& text)
{
    std::size_t out = 0;
    for (std::size_t in = 0; in < text.size(); ++in)
    {
        const char c = text[in];
        // "ab\r\ncd" becomes "abcd", with no blank put in; a CR before other text stays.
        if (c == '\n' || (c == '\r' && (in + 1 == text.size() || text[in + 1] == '\n')))
            continue;
        text[out++] = c;
    }
    text.resize(out);
}

} // namespace

rapidxml::xml_node<char>* LoadXmlFile(const std::string& path, rapidxml::xml_document<char>& document,
                                      std::string& text, std::string* error)
{
    std::ifstream file(path, std::ios::binary);
    // Returns before error or document is touched, unlike the refusals below.
    if (!file.is_open())
        return nullptr;

    const auto refuse = [&](const std::string& reason) -> rapidxml::xml_node<char>* {
        document.clear();
        if (error != nullptr)
            *error = reason;
        return nullptr;
    };

    // Up to one byte more than the limit, which tells an over-long file.
    std::string bytes;
    char block[65536];
    // A short last block puts the stream in a failed state, so gcount decides whether there are
    // bytes to append.
    while (bytes.size() <= kXmlMaxBytes && file.read(block, sizeof block).gcount() > 0)
        bytes.append(block, static_cast<std::size_t>(file.gcount()));
    file.close();
    if (bytes.size() > kXmlMaxBytes)
    {
        MORVANE_LOG(kLogCategory, kLogError, "XML file refused, longer than ", kXmlMaxBytes, " bytes: ", path);
        return refuse("file longer than " + std::to_string(kXmlMaxBytes) + " bytes");
    }
    JoinLines(bytes);

    // Nothing to parse (also a directory or an unreadable file): no tree.
    if (bytes.empty())
    {
        MORVANE_LOG(kLogCategory, kLogWarning, "empty XML file: ", path);
        return refuse("empty file");
    }

    std::string reason;
    // An offset in reason counts bytes of the joined text, not of the file.
    if (!ParseXml(bytes, document, text, &reason))
    {
        MORVANE_LOG(kLogCategory, kLogError, "XML file refused: ", path, ": ", reason);
        return refuse(reason);
    }

    const std::size_t rootLength = std::strlen(kRootName);
    for (auto* node = document.first_node(); node != nullptr; node = node->next_sibling())
    {
        if (node->type() == rapidxml::node_element && node->name_size() == rootLength
            && std::memcmp(node->name(), kRootName, rootLength) == 0)
            return node;
    }
    // The parsed tree stays in document here, as this path doesn't go through refuse.
    if (error != nullptr)
        *error = "no rootnode element";
    return nullptr;
}

} // namespace Morvane
