#pragma once

// The bytes exchanged with the maker's USB drum controllers over MIDI System Exclusive:
// the controller frame with its seven-bit packed payload and checksum, the command codes,
// the small parameter messages of the LE edition and the Universal identity messages.
//
// Frame layout (offsets from the 0xF0):
//   0 0xF0 | 1-3 maker id | 4 family 0x03 | 5 device | 6 sequence 0-127 | 7 payload length
//   8 command | packed form: 9 checksum, 10.. groups of eight | raw form: 9.. payload
//   last 0xF7

#include <array>
#include <cstdint>

namespace Morvane::Kelto {

// The maker's three-byte MIDI manufacturer id, used by every builder and reader.
inline constexpr std::array<std::uint8_t, 3> kControllerMakerId = { 0x00, 0x7E, 0x4B };
inline constexpr std::uint8_t kControllerFamily = 0x03;
// The host always speaks as device 1.
inline constexpr std::uint8_t kHostDeviceByte = 0x01;

enum ControllerCommand : std::uint8_t
{
    kEnterFirmwareUpdate = 0,     // raw, no payload
    kRestartFirmwareTransfer = 1, // raw, no payload
    kEndFirmwareTransfer = 2,     // raw, no payload
    kFirmwareBlock = 3,           // 1-28 bytes
    kFirmwareAcknowledge = 4,     // from the controller; byte 0 = status (signed)
    kDisplayLine1 = 5,            // 16 bytes of text
    kDisplayLine2 = 6,            // 16 bytes of text
    kSecondAcknowledge = 10,      // from the controller; byte 0 = status
    kGoodbye = 11,                // both ways, no payload
    kControllerNotice = 13,       // from the controller
    kReadKnobsSpeed = 26,         // to: no payload; from: byte 0 = value
    kWriteKnobsSpeed = 27,        // 1 byte
};

// Largest frame the builder makes: 28 payload bytes packed into 32.
inline constexpr int kMaxPackedPayload = 28;
inline constexpr int kMaxRawPayload = 38;

struct ControllerFrameBuffer
{
    std::int32_t count = 0;
    std::uint8_t bytes[48] = {};
};

// Packs `length` bytes in groups of up to seven into groups of eight seven-bit bytes
// (byte i = bit 7..1 of data byte i, byte 7 = the seven low bits). `capacity` is the room
// in `out` on entry and the packed count on return; `checksum` gets the 7-bit sum of the
// data. 0, or -1 with nothing written when the room is short.
int PackSevenBit(const std::uint8_t* data, int length, std::uint8_t* out, int& capacity, std::uint8_t& checksum);

// The reverse for `rawLength` bytes into `out` (room for `outCapacity`). -1 when the
// packed length is not 8 x ceil(rawLength / 7), -2 when the raw length is negative or
// exceeds the room (nothing written in both cases), -3 when the 7-bit sum of the bytes
// differs from `checksum` (the bytes are written all the same), else 0.
int UnpackSevenBit(const std::uint8_t* packed, int rawLength, int packedLength, std::uint8_t* out, int outCapacity,
                   std::uint8_t checksum);

// Builds a frame with the next sequence number. Payloads above 28 bytes (packed) or 38
// (raw) are refused: the buffer is left empty (count 0) and no sequence number is used.
ControllerFrameBuffer& BuildControllerSysEx(ControllerFrameBuffer& frame, std::uint8_t command,
                                            const std::uint8_t* payload, std::uint8_t length, std::uint8_t device,
                                            bool packed);

// The process-wide sequence counter shared by every frame built. The firmware updater
// resets it when it (re)starts a transfer.
void ResetControllerSequence();
int GetControllerSequence();

// A controller frame as read from a complete SysEx message (0xF0 .. 0xF7).
struct ControllerFrameView
{
    std::uint8_t sequence = 0;
    std::uint8_t rawLength = 0;
    std::uint8_t command = 0;
    std::uint8_t checksum = 0;
    const std::uint8_t* packed = nullptr;
    int packedLength = 0;
};

// False for anything but a packed controller frame of this maker: shorter than 11 bytes,
// not framed by 0xF0 .. 0xF7, another maker's id or another family.
bool ReadControllerFrame(const std::uint8_t* message, int size, ControllerFrameView& frame);
// Unpacks the frame's payload into `out`; UnpackSevenBit's result.
int DecodeControllerFramePayload(const ControllerFrameView& frame, std::uint8_t* out, int outCapacity);

// LE edition parameter messages for the "Knobs speed" setting.
ControllerFrameBuffer BuildLEReadSetting();
ControllerFrameBuffer BuildLEWriteSetting(std::uint8_t value);

// Universal Non-Real-Time Device Inquiry.
ControllerFrameBuffer BuildIdentityRequest();

// The firmware version in an identity reply's data (after 0xF0): the four revision bytes
// at 11-14, first byte lowest. False when the data is shorter than 15 bytes.
bool ReadIdentityFirmwareVersion(const std::uint8_t* data, int size, std::uint32_t& version);

} // namespace Morvane::Kelto
