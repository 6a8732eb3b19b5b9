/*
 * Builds and reads the controller's system exclusive messages. Data bytes between 0xF0 and 0xF7
 * may use only seven bits, so a packed payload travels as eight bytes for every seven raw ones,
 * with a seven-bit checksum of the raw bytes. BuildControllerSysEx packs through PackSevenBit and
 * numbers its frames from one shared counter. An incoming message goes through ReadControllerFrame
 * first and DecodeControllerFramePayload second; the view points into the message, which must stay
 * alive until then.
 */
#include "events/ControllerSysEx.h"

#include <atomic>
#include <cstring>

namespace Morvane::Kelto {
namespace {

constexpr int kHeaderBytes = 9;     // 0xF0 .. command
constexpr int kPackedCapacity = 37; // 48 bytes less the header, the checksum and 0xF7
constexpr int kMinPackedFrame = 11;

std::atomic<std::uint32_t> g_sequence { 0 };

int PackedSize(int rawLength)
{
    // Rounds up to whole groups: 7 raw bytes take 8, 8 raw bytes take 16 and none take 0.
    return 8 * ((rawLength + 6) / 7);
}

void WriteMakerId(std::uint8_t* out)
{
    std::memcpy(out, kControllerMakerId.data(), kControllerMakerId.size());
}

ControllerFrameBuffer LESettingMessage(std::uint8_t operation, const std::uint8_t* value)
{
    ControllerFrameBuffer message;
    std::uint8_t* out = message.bytes;
    int n = 0;
    out[n++] = 0xF0;
    WriteMakerId(out + n);
    n += 3;
    for (std::uint8_t byte : { std::uint8_t { 0x00 }, std::uint8_t { 0x43 }, operation, std::uint8_t { 0x00 },
                               std::uint8_t { 0x41 }, std::uint8_t { 0x04 } })
        out[n++] = byte;
    // A null value gives the shorter read form. The mask keeps the byte from being taken for a
    // MIDI status byte.
    if (value != nullptr)
        out[n++] = static_cast<std::uint8_t>(*value & 0x7F);
    out[n++] = 0xF7;
    message.count = n;
    return message;
}

} // namespace

int PackSevenBit(const std::uint8_t* data, int length, std::uint8_t* out, int& capacity, std::uint8_t& checksum)
{
    // capacity comes in as the room in out and leaves as the bytes written. On failure neither it
    // nor the checksum is changed.
    if (length < 0 || capacity < PackedSize(length))
        return -1;
    std::uint8_t sum = 0;
    int written = 0;
    for (int start = 0; start < length; start += 7)
    {
        std::uint8_t* group = out + written;
        // A short last group still occupies eight bytes, so its unused places must be zero.
        std::memset(group, 0, 8);
        for (int i = 0; i < 7 && start + i < length; ++i)
        {
            const std::uint8_t byte = data[start + i];
            group[i] = static_cast<std::uint8_t>(byte >> 1);
            // The eighth byte collects the low bits, bit i for byte i. A first byte of 0x81 is
            // stored as 0x40 and sets bit 0 here.
            group[7] = static_cast<std::uint8_t>(group[7] | (byte & 1) << i);
            sum = static_cast<std::uint8_t>(sum + byte);
        }
        written += 8;
    }
    capacity = written;
    checksum = static_cast<std::uint8_t>(sum & 0x7F);
    return 0;
}

int UnpackSevenBit(const std::uint8_t* packed, int rawLength, int packedLength, std::uint8_t* out, int outCapacity,
                   std::uint8_t checksum)
{
    if (rawLength < 0 || rawLength > outCapacity)
        return -2;
    // The length must match exactly: 10 raw bytes need 16 packed ones, no more and no fewer.
    if (packedLength != PackedSize(rawLength))
        return -1;
    std::uint8_t sum = 0;
    for (int start = 0; start < rawLength; start += 7)
    {
        const std::uint8_t* group = packed + start / 7 * 8;
        for (int i = 0; i < 7 && start + i < rawLength; ++i)
        {
            // Reverses the packing: 0x40 with bit 0 set in the eighth byte gives 0x81 again.
            const auto byte = static_cast<std::uint8_t>(group[i] << 1 | (group[7] >> i & 1));
            out[start + i] = byte;
            sum = static_cast<std::uint8_t>(sum + byte);
        }
    }
    // The sum is known only after decoding, so out is already filled when -3 is returned and must
    // then be ignored.
    return (sum & 0x7F) == (checksum & 0x7F) ? 0 : -3;
}

ControllerFrameBuffer& BuildControllerSysEx(ControllerFrameBuffer& frame, std::uint8_t command,
                                            const std::uint8_t* payload, std::uint8_t length, std::uint8_t device,
                                            bool packed)
{
    frame.count = 0;
    // A refused payload leaves a count of 0 and uses up no sequence number.
    if (length > (packed ? kMaxPackedPayload : kMaxRawPayload) || (length > 0 && payload == nullptr))
        return frame;

    std::uint8_t* out = frame.bytes;
    out[0] = 0xF0;
    WriteMakerId(out + 1);
    out[4] = kControllerFamily;
    out[5] = device;
    // The counter runs on in 32 bits and is masked when used, so 127 is followed by 0.
    out[6] = static_cast<std::uint8_t>(g_sequence.fetch_add(1, std::memory_order_relaxed) & 0x7F);
    out[7] = length;
    out[8] = command;
    int count = kHeaderBytes;
    if (packed)
    {
        int capacity = kPackedCapacity;
        // The data starts at byte 10 because byte 9 takes the checksum, hence the extra 1 in the
        // count. A 7-byte payload makes 9 + 1 + 8 bytes, 19 with the closing 0xF7.
        PackSevenBit(payload, length, out + 10, capacity, out[9]);
        count += capacity + 1;
    }
    else
    {
        if (length > 0)
            std::memcpy(out + count, payload, length);
        count += length;
    }
    out[count++] = 0xF7;
    frame.count = count;
    return frame;
}

void ResetControllerSequence()
{
    g_sequence.store(0, std::memory_order_relaxed);
}

int GetControllerSequence()
{
    // This is the number the next frame will carry, not that of the last one sent.
    return static_cast<int>(g_sequence.load(std::memory_order_relaxed) & 0x7F);
}

bool ReadControllerFrame(const std::uint8_t* message, int size, ControllerFrameView& frame)
{
    // The smallest frame is the 9 header bytes, a checksum and 0xF7, with no packed data.
    if (message == nullptr || size < kMinPackedFrame || message[0] != 0xF0 || message[size - 1] != 0xF7)
        return false;
    if (std::memcmp(message + 1, kControllerMakerId.data(), kControllerMakerId.size()) != 0 ||
        message[4] != kControllerFamily)
        return false;
    // The raw length is taken as sent; decoding compares it with the packed length and the room in
    // out.
    frame.sequence = message[6];
    frame.rawLength = message[7];
    frame.command = message[8];
    frame.checksum = message[9];
    frame.packed = message + 10;
    frame.packedLength = size - kMinPackedFrame;
    return true;
}

int DecodeControllerFramePayload(const ControllerFrameView& frame, std::uint8_t* out, int outCapacity)
{
    return UnpackSevenBit(frame.packed, frame.rawLength, frame.packedLength, out, outCapacity, frame.checksum);
}

ControllerFrameBuffer BuildLEReadSetting()
{
    return LESettingMessage(0x01, nullptr);
}

ControllerFrameBuffer BuildLEWriteSetting(std::uint8_t value)
{
    return LESettingMessage(0x02, &value);
}

ControllerFrameBuffer BuildIdentityRequest()
{
    ControllerFrameBuffer message;
    const std::uint8_t request[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    std::memcpy(message.bytes, request, sizeof(request));
    message.count = sizeof(request);
    return message;
}

bool ReadIdentityFirmwareVersion(const std::uint8_t* data, int size, std::uint32_t& version)
{
    // The version sits in bytes 11 to 14, lowest byte first, so 15 bytes are needed. Only the size
    // is checked: the caller must already know that this is an identity reply.
    if (data == nullptr || size < 15)
        return false;
    version = static_cast<std::uint32_t>(data[11]) | static_cast<std::uint32_t>(data[12]) << 8 |
              static_cast<std::uint32_t>(data[13]) << 16 | static_cast<std::uint32_t>(data[14]) << 24;
    return true;
}

} // namespace Morvane::Kelto
