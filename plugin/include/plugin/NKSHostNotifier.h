#pragma once

// The plug-in's side of the keyboard-host extension of VST2: hosts of keyboard controllers
// with light guides ask whether the plug-in speaks it ("NKSCallbacks"), read and write a few
// small typed properties through the vendor-specific call, and take key colours and key
// states from the plug-in through their own vendor-specific callback once they confirm
// "NIMKPIVendorSpecificCallbacks".

#include "platform/vst2/VendorHooks.h"

#include <cstdint>

namespace Morvane {

class NKSHostNotifier
{
public:
    static constexpr const char* kPluginCapability = "NKSCallbacks";
    static constexpr const char* kHostCapability = "NIMKPIVendorSpecificCallbacks";
    // The high half of the index of every message sent to the host ("KI").
    static constexpr std::int32_t kSendFamily = 0x4B49;
    static constexpr std::int32_t kKeyStateOpcode = 19;
    static constexpr std::int32_t kKeyColourOpcode = 20;
    static constexpr int kNoColour = 17;

    // The host connection is not owned and must outlive the notifier.
    explicit NKSHostNotifier(Vst2::IHostAccess& host) : m_host(host) {}
    virtual ~NKSHostNotifier() = default;

    // Sends the bytes with the host's vendor-specific opcode when the host confirms that it
    // takes them; true when the host answered 1. Any thread.
    virtual bool Send(std::int32_t opcode, const void* data, std::int32_t size);

    bool SetKeyColour(int key, int colour);
    bool SetKeyState(int key, bool pressed);

private:
    Vst2::IHostAccess& m_host;
};

// Answers one vendor-specific call of the host (index: family in the high 16 bits, property
// id in the low 16 bits; value: the size of what `pointer` holds for a set). Reads and
// writes nothing through a null pointer; 0 for everything it does not answer.
Vst2::VstIntPtr HandleNksQuery(Vst2::VstInt32 index, Vst2::VstIntPtr value, void* pointer);

} // namespace Morvane
