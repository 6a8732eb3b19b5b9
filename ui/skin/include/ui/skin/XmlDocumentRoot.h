#pragma once

// The start every XML file the UI library writes shares: the declaration and "rootnode".

#include <rapidxml/rapidxml.hpp>

namespace Morvane::JuceMorvaneLib {

// Appends to the document a declaration (version "1.0", encoding "utf-8") and an element
// "rootnode", and returns the element; null when no document is given.
rapidxml::xml_node<char>* CreateXmlDocumentRoot(rapidxml::xml_document<char>* document);

} // namespace Morvane::JuceMorvaneLib
