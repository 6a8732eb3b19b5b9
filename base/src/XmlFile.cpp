/*
 * Reads an XML file into the caller's string, parses it there and returns the first top-level
 * element named rootnode. The nodes point into that string, so it must stay alive and unchanged as
 * long as the document is used. A null result means no text or no such element; malformed XML
 * throws a CException.
 */
#include "base/XmlFile.h"

#include "base/Exception.h"
#include "base/Log.h"

#include <cstring>
#include <fstream>

namespace Morvane {

namespace {

constexpr const char* kRootName = "rootnode";

bool StartsWithByteOrderMark(const std::string& text)
{
    // Without the casts, a signed char would never equal 0xEF.
    return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF
           && static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

} // namespace

rapidxml::xml_node<char>* LoadXmlFile(const std::string& path, rapidxml::xml_document<char>& document,
                                      std::string& text)
{
    std::ifstream file(path);
    if (!file.is_open())
        return nullptr;

    std::string line;
    while (std::getline(file, line))
    {
        // The files are written on systems with CR LF line ends; a text-mode read drops both.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        text += line;
    }
    file.close();

    // Nothing to parse (also a directory or an unreadable file): no tree, no exception.
    if (text.empty())
    {
        MORVANE_LOG("description", kLogWarning, "empty XML file: ", path);
        return nullptr;
    }

    // Done only now, so a missing or empty file leaves the caller's earlier tree intact.
    document.remove_all_nodes();
    document.remove_all_attributes();

    char* start = text.data();
    if (StartsWithByteOrderMark(text))
        start += 3;

    try
    {
        document.parse<rapidxml::parse_default>(start);
    }
    catch (const rapidxml::parse_error& error)
    {
        // Counts in the joined text, where line breaks are gone, so it can be smaller than the
        // position in the file.
        const auto offset = error.where<char>() != nullptr ? error.where<char>() - text.data() : 0;
        MORVANE_LOG("description", kLogError, "XML parse error in ", path, " at ", offset, ": ", error.what());
        throw CException(std::string(error.what()) + " in " + path + " at offset " + std::to_string(offset),
                         __FILE__, __LINE__);
    }

    const std::size_t rootLength = std::strlen(kRootName);
    for (auto* node = document.first_node(); node != nullptr; node = node->next_sibling())
    {
        // Comparing lengths first rejects "rootnodes" and keeps memcmp within shorter names.
        if (node->type() == rapidxml::node_element && node->name_size() == rootLength
            && std::memcmp(node->name(), kRootName, rootLength) == 0)
            return node;
    }
    return nullptr;
}

} // namespace Morvane
