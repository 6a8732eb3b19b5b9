// The file entry of the XML reader: LoadXmlFile on the input written to a file.

#include "FuzzRegistry.h"
#include "FuzzSupport.h"

#include "base/files/XmlFile.h"

#include <cstdlib>
#include <cstring>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = (Morvane::Fuzz::ScratchFolder() / "input.xml").string();
    Morvane::Fuzz::WriteBytes(path, Morvane::Fuzz::AsText(data, size));

    const auto document = std::make_unique<rapidxml::xml_document<char>>();
    std::string text;
    std::string error;
    const auto* root = Morvane::LoadXmlFile(path, *document, text, &error);
    if (root != nullptr && (root->name_size() != 8 || std::memcmp(root->name(), "rootnode", 8) != 0))
        std::abort();
    if (root == nullptr && error.empty())
        std::abort();   // every refusal says why
    return 0;
}

KELTO_FUZZ_TARGET(xml_file, TestOneInput);
