// Knob curve tags: MappingTools::GetPotardMapping on the input, then the curve through a Mapping.

#include "FuzzRegistry.h"
#include "model/mapping/Mapping.h"

#include "base/core/Exception.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string tag(reinterpret_cast<const char*>(data), size);
    const Morvane::MappingTools::IPotardMapping* curve = nullptr;
    try
    {
        curve = &Morvane::MappingTools::GetPotardMapping(tag);
    }
    catch (const Morvane::CException&)
    {
        return 0;   // a tag that names no curve
    }
    // The cache hands out the same object again, built from this tag.
    if (&Morvane::MappingTools::GetPotardMapping(tag) != curve || curve->GetTag() != tag)
        std::abort();
    if (!std::isfinite(curve->GetOrder()) || curve->GetOrder() == 0.0f)
        std::abort();

    const Morvane::MappingTools::Mapping mapping(-10.0f, 30.0f, tag);
    for (int i = -1; i <= 11; ++i)
    {
        const float x = static_cast<float>(i) / 10.0f;
        const float position = mapping.ValueToPosition(-10.0f + 40.0f * x);
        if (!(position >= 0.0f && position <= 1.0f))
            std::abort();
        (void)mapping.PositionToValue(x);
        (void)curve->ToValue(x);
        (void)curve->ToPosition(x);
    }
    return 0;
}

KELTO_FUZZ_TARGET(mapping_tag, TestOneInput);
