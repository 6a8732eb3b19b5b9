#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace Morvane {
class MorvanePreset;
class MorvanePresetChunkInterface;
}

namespace Morvane::Kelto {

class ZRKPreset;

// The layout of the state a host saves and restores (inside the zlib stream the processor's
// host state packs it in): the current project's identity (length and text), the 16-bit
// marker 4, then the project's whole file as the model writes it. States written before the
// marker hold the model's own chunk right after the identity. Which project is current, and
// what the browser does once one is restored, stay with the preset filter manager that calls
// this. Message thread.
class HostStateFormat
{
public:
    static constexpr std::int16_t kMarker = 4;

    // The project's state; false (logged, nothing written) when the model cannot write it.
    static bool Write(MorvanePreset& project, MorvanePresetChunkInterface* model, juce::OutputStream& stream);

    struct Restored
    {
        // A copy of the listed project the identity names, the model holding the state's data.
        std::unique_ptr<ZRKPreset> project;
        // Written with the marker (the browser's filters do not survive it).
        bool marked = false;
    };
    // Reads a state through `model`: `find` gives the listed project of an identity (null when
    // none). An empty result when the identity names no project, or (logged) when the state is
    // cut short or refused.
    static Restored Read(juce::InputStream& stream, MorvanePresetChunkInterface* model,
                         const std::function<const ZRKPreset*(const juce::String&)>& find);
};

} // namespace Morvane::Kelto
