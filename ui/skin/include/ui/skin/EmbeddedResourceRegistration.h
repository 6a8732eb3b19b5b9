#pragma once

// One line of a registration list of EmbeddedResources, without JUCE: the generated sources
// of the build's embedding step (cmake/KeltoEmbedResources.cmake) include only this.

#include <cstdint>

namespace Morvane::JuceMorvaneLib {

// The bytes of a complete image file in the library's read-only data, under (resource id,
// sub-id, variant). One file may stand under several keys.
struct EmbeddedResourceRegistration
{
    int id = 0;
    int subId = 0;
    int variant = 0;
    const unsigned char* data = nullptr;
    std::int32_t size = 0;
};

} // namespace Morvane::JuceMorvaneLib
