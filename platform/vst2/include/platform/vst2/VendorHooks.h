#pragma once

// The seam between the VST2 client and a processor that speaks a vendor extension of the
// interface with its host.
//
// The client answers the capability queries (effCanDo) it knows itself: the MIDI and time
// capabilities. Everything else, and every effVendorSpecific call, goes to the processor
// when the processor also derives from IVendorSpecificHandler (the client finds out with
// dynamic_cast right after createPluginFilter):
//
//   class MyProcessor : public juce::AudioProcessor, public Morvane::Vst2::IVendorSpecificHandler
//
// Order of calls: AttachHost with the host connection once the effect exists (before the
// host receives it from the entry); HandleCanDo and HandleVendorSpecific on whatever thread
// the host uses for its dispatcher; AttachHost(nullptr) before the processor is deleted.
// IHostAccess lets the processor query the host (audioMasterCanDo) and send it calls
// (audioMasterVendorSpecific and the like) on behalf of its effect.

#include "platform/vst2/AEffect.h"

namespace Morvane::Vst2 {

class IHostAccess
{
public:
    // The effect record of this instance, as the host knows it.
    virtual AEffect* GetEffect() = 0;
    // The host's answer to audioMasterCanDo: 1 yes, -1 no, 0 unknown.
    virtual VstIntPtr HostCanDo(const char* capability) = 0;
    // Calls the host callback with this instance's effect.
    virtual VstIntPtr CallHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt) = 0;

protected:
    ~IHostAccess() = default;
};

class IVendorSpecificHandler
{
public:
    virtual ~IVendorSpecificHandler() = default;

    // The connection to the host; nullptr when the effect closes. The pointer stays valid
    // until then.
    virtual void AttachHost(IHostAccess* host) { (void)host; }

    // A capability the client does not answer itself: 1 yes, -1 no, 0 unknown.
    virtual VstIntPtr HandleCanDo(const char* capability)
    {
        (void)capability;
        return 0;
    }

    // effVendorSpecific (index, value, ptr, opt) as the host sent it; the result goes back
    // to the host (0 when not handled).
    virtual VstIntPtr HandleVendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        (void)index;
        (void)value;
        (void)ptr;
        (void)opt;
        return 0;
    }
};

} // namespace Morvane::Vst2
