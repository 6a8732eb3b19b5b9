// Random data-box texts: encoded as each data type, the bytes decoded back (and the input
// itself decoded as a stored message); a number decodes to at most 10 characters and encodes
// back to the same bytes.

#include "FuzzRegistry.h"
#include "FuzzInput.h"
#include "FuzzSupport.h"

#include "ui/widgets/DataMessageTextBox.h"

#include "base/files/Utf8.h"

#include <cstdint>
#include <string>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Morvane::JuceMorvaneLib::DataMessageTextBox;
    using namespace Morvane::JuceMorvaneLib;
    const std::string text(Morvane::Fuzz::AsText(data, size));
    for (const DataMessageType type : { kDataMessageHex, kDataMessageDec, kDataMessageString, kDataMessageFilename })
    {
        const std::string bytes = DataMessageTextBox::Encode(text, type);
        const std::string shown = DataMessageTextBox::Decode(bytes, type);
        Morvane::Quillax::Fuzzing::Check(Morvane::IsValidUtf8(DataMessageTextBox::Decode(text, type)), "decoded text is UTF-8");
        if (type == kDataMessageHex || type == kDataMessageDec)
        {
            Morvane::Quillax::Fuzzing::Check(bytes.empty() || bytes.size() == 4, "a number is 4 bytes");
            Morvane::Quillax::Fuzzing::Check(shown.size() <= 10, "a number shows in 10 characters");
            if (!bytes.empty())
                Morvane::Quillax::Fuzzing::Check(DataMessageTextBox::Encode(shown, type) == bytes, "a shown number encodes back");
        }
    }
    return 0;
}

KELTO_FUZZ_TARGET(data_message_text, TestOneInput);
