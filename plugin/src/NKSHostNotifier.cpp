/*
 * Carries a vendor-specific exchange with the VST2 host in both directions. Outgoing key colours
 * and key states are packed into two bytes and go through Send, which asks the host for the
 * capability before it makes the vendor call. Incoming queries enter at HandleNksQuery, which
 * splits the index into a family in the high 16 bits and a property id in the low 16, then hands
 * over to a getter, a describer or a setter. An unknown family or id is answered with 0.
 */
#include "plugin/NKSHostNotifier.h"

#include <cstdio>
#include <cstring>

namespace Morvane {

namespace {

constexpr std::int32_t kGetFamily = 0x4E49;      // "NI"
constexpr std::int32_t kDescribeFamily = 0x4E69; // "Ni"
constexpr std::int32_t kSetFamily = 0x6E69;      // "ni"

// What a describe call writes: the record {int64 size; bool writable}, its padding untouched.
struct PropertyDescription
{
    std::int64_t size;
    bool writable;
};
constexpr std::size_t kWritableOffset = 8;

// Copies bytes instead of casting the pointer, so the caller's buffer needs no particular
// alignment.
template <typename T>
void Store(void* pointer, T value)
{
    std::memcpy(pointer, &value, sizeof(value));
}

template <typename T>
T Load(const void* pointer)
{
    T value;
    std::memcpy(&value, pointer, sizeof(value));
    return value;
}

Vst2::VstIntPtr Get(int id, void* pointer)
{
    if (pointer == nullptr)
        return 0;
    switch (id)
    {
    case 12: Store<std::int32_t>(pointer, 3); return 1;
    case 13: Store<std::int32_t>(pointer, 0); return 1;
    case 28:
    case 29: Store<std::uint8_t>(pointer, 1); return 1;
    case 32: Store<std::int64_t>(pointer, 1); return 1;
    default: return 0;
    }
}

Vst2::VstIntPtr Describe(int id, void* pointer)
{
    PropertyDescription description {};
    switch (id)
    {
    case 12: description = { 4, false }; break;
    case 13: description = { 4, true }; break;
    case 22: description = { 1, false }; break;
    case 28: description = { 1, false }; break;
    case 32: description = { 8, true }; break;
    default: return 0;
    }
    // A known id answers 1 even with a null pointer, so the record is optional for the caller.
    if (pointer != nullptr)
    {
        Store(pointer, description.size);
        Store(static_cast<std::uint8_t*>(pointer) + kWritableOffset, static_cast<std::uint8_t>(description.writable));
    }
    return 1;
}

// The id and the size must both match, because Load reads exactly that many bytes from the
// pointer.
Vst2::VstIntPtr Set(int id, Vst2::VstIntPtr size, const void* pointer)
{
    if (pointer == nullptr)
        return 0;
    if (id == 13 && size == 4)
    {
        const auto view = Load<std::int32_t>(pointer);
        const char* name = view == 2 ? "compact" : view == 1 ? "big" : "not embedded";
        std::printf("Set the plugin to %s view\n", name);
        std::fflush(stdout);
        return 1;
    }
    if (id == 32 && size == 8)
    {
        std::printf("Current host version is: %lld\n", static_cast<long long>(Load<std::int64_t>(pointer)));
        std::fflush(stdout);
        return 1;
    }
    return 0;
}

} // namespace

bool NKSHostNotifier::Send(std::int32_t opcode, const void* data, std::int32_t size)
{
    if (m_host.HostCanDo(kHostCapability) != 1)
        return false;
    // The mask keeps a negative or wide opcode out of the family's half: 0x12345 leaves 0x2345.
    const auto index = static_cast<Vst2::VstInt32>((static_cast<std::uint32_t>(kSendFamily) << 16) |
                                                   (static_cast<std::uint32_t>(opcode) & 0xFFFFu));
    return m_host.CallHost(Vst2::audioMasterVendorSpecific, index, size, const_cast<void*>(data), 0.0f) == 1;
}

bool NKSHostNotifier::SetKeyColour(int key, int colour)
{
    const std::uint8_t bytes[2] = { static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(colour) };
    return Send(kKeyColourOpcode, bytes, sizeof(bytes));
}

bool NKSHostNotifier::SetKeyState(int key, bool pressed)
{
    const std::uint8_t bytes[2] = { static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(pressed ? 1 : 0) };
    return Send(kKeyStateOpcode, bytes, sizeof(bytes));
}

Vst2::VstIntPtr HandleNksQuery(Vst2::VstInt32 index, Vst2::VstIntPtr value, void* pointer)
{
    // Unsigned, so the shift brings in zeros: 0x4E49000C splits into family 0x4E49 and id 12.
    const auto word = static_cast<std::uint32_t>(index);
    const auto family = static_cast<std::int32_t>(word >> 16);
    const auto id = static_cast<int>(word & 0xFFFFu);
    switch (family)
    {
    case kGetFamily: return Get(id, pointer);
    case kDescribeFamily: return Describe(id, pointer);
    case kSetFamily: return Set(id, value, pointer);
    default: return 0;
    }
}

} // namespace Morvane
