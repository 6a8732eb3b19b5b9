#pragma once

#include <rapidxml/rapidxml.hpp>

#include <string>

namespace Morvane {

// Reads one of our XML configuration files and returns its top element named "rootnode".
//
// RapidXml parses in place, so the tree points into `text`: the caller owns both the
// document and the text, passes an empty text, and keeps it alive while the tree is used.
// The file's lines are joined without their line breaks.
//
// Returns null when the file cannot be opened (document and text untouched), when it is
// empty, or when it has no "rootnode" top element. Text that RapidXml cannot parse throws
// CException whose message starts with RapidXml's own text (for example "expected <");
// the document then holds what was parsed before the error.
rapidxml::xml_node<char>* LoadXmlFile(const std::string& path, rapidxml::xml_document<char>& document,
                                      std::string& text);

} // namespace Morvane
