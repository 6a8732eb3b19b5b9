#pragma once

// The MIDI learn manager as the skin builder and the MIDI-learn widgets see it. The product
// owns the one instance and hands it to the builder, which passes it on to the widgets.

namespace Morvane::JuceMorvaneLib {

class IMidiAssignmentManager
{
public:
    virtual ~IMidiAssignmentManager() = default;

    // True when the product's MIDI side uses the same table geometry (channels, controllers
    // per channel); the builder refuses to build otherwise.
    virtual bool CheckConfigDimensions(int channels, int controllersPerChannel) = 0;
};

} // namespace Morvane::JuceMorvaneLib
