#pragma once

#include <rapidxml/rapidxml.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace juce {
class XmlElement;
}

namespace Morvane {

// The one reader of XML that comes from outside (files, streams, chunks). It checks that
// the bytes are valid UTF-8 without 0 bytes, parses without recursion, and refuses elements
// nested deeper than kXmlMaxDepth, more than kXmlMaxAttributes attributes on one element
// (or the same attribute twice), numeric character references to nothing or to no
// character, unmatched or unclosed tags and text outside elements. Declarations, processing
// instructions, comments and a DOCTYPE are skipped; entities &lt; &gt; &amp; &quot; &apos;
// and numeric references are expanded, other entities kept as written; CDATA sections
// become cdata nodes. Text between tags that is only blanks is dropped; other text becomes a
// data node, and the first one is also its element's value.
constexpr int kXmlMaxDepth = 256;
constexpr std::size_t kXmlMaxAttributes = 1024;
// Longest text accepted: a parsed tree takes several times its text's size.
constexpr std::size_t kXmlMaxBytes = 8u << 20;

// In-memory entry. Parses the bytes (a UTF-8 byte-order mark is skipped) into `document`,
// whose tree points into `text`: it receives a copy of the bytes, and the caller keeps it
// alive and unchanged while the tree is used. True on success; otherwise false with the
// reason in `error` (when given) and the document left empty: never a partial tree. Logs
// nothing; the caller knows what was being read.
bool ParseXml(std::string_view bytes, rapidxml::xml_document<char>& document, std::string& text,
              std::string* error = nullptr);

// The first top-level element of the bytes as a JUCE element (texts and CDATA become text
// elements), parsed by ParseXml; null with the reason in `error` when ParseXml refuses
// the bytes.
std::unique_ptr<juce::XmlElement> ParseXmlElement(std::string_view bytes, std::string* error = nullptr);

// File entry: reads one of our XML configuration files and returns its top element named
// "rootnode".
//
// The file's lines are joined without their line breaks (LF or CR LF), then parsed with
// ParseXml into the caller's document and text (text empty on entry; it must outlive every
// use of the tree).
//
// Returns null when the file cannot be opened (document and text untouched), when it is
// empty or larger than kXmlMaxBytes, when ParseXml refuses it (one log line; the reason
// also in `error`, the document empty), or when it has no "rootnode" top element.
rapidxml::xml_node<char>* LoadXmlFile(const std::string& path, rapidxml::xml_document<char>& document,
                                      std::string& text, std::string* error = nullptr);

} // namespace Morvane
