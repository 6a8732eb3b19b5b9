// Bound expressions and colour texts of skin attributes: names replaced from the macros,
// the rest evaluated; the same text read as a colour. Only the documented failures leave
// the readers.

#include "FuzzRegistry.h"
#include "ui/skin/ArithmeticExpression.h"
#include "ui/skin/Colour.h"

#include "base/core/Exception.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const std::map<std::string, double> macros { { "PW", 400 },  { "PH", 300 },  { "PXB", -1 },
                                                        { "PXE", -1 },  { "PYB", -1 },  { "PYE", -1 },
                                                        { "FILL", -1 }, { "GAP", 2.5 }, { "1", 1e300 } };
    try
    {
        const std::string expression = Morvane::ReplaceExpressionNames(text, macros, Morvane::FormatDoubleFixed);
        if (expression.size() > Morvane::kMaxSubstitutedBytes && expression.size() > text.size())
            std::abort();
        (void)Morvane::ArithmeticExpression(expression).expression();
    }
    catch (const Morvane::CException&)
    {
    }
    catch (const std::out_of_range&) // a parenthesis left open
    {
    }
    try
    {
        (void)Morvane::JuceMorvaneLib::AColour::ParseColourText(text);
    }
    catch (const std::invalid_argument&)
    {
    }
    catch (const std::out_of_range&)
    {
    }
    return 0;
}

KELTO_FUZZ_TARGET(skin_expressions, TestOneInput);
