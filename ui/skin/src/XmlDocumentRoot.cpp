/*
 * Gives a rapidxml document its XML declaration and a root element, and returns that root for the
 * caller to fill.
 */
#include "ui/skin/XmlDocumentRoot.h"

namespace Morvane::JuceMorvaneLib {

rapidxml::xml_node<char>* CreateXmlDocumentRoot(rapidxml::xml_document<char>* document)
{
    if (document == nullptr)
        return nullptr;
    // Nodes come from the document's pool, so the returned root is valid only while the document
    // lives.
    rapidxml::xml_node<char>* declaration = document->allocate_node(rapidxml::node_declaration);
    declaration->append_attribute(document->allocate_attribute("version", "1.0"));
    declaration->append_attribute(document->allocate_attribute("encoding", "utf-8"));
    document->append_node(declaration);
    rapidxml::xml_node<char>* root = document->allocate_node(rapidxml::node_element, "rootnode");
    document->append_node(root);
    return root;
}

} // namespace Morvane::JuceMorvaneLib
