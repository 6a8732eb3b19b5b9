/*
 * Recognises the controllers' SysEx messages by fixed byte positions and prints a MIDI message as
 * a line of text. The tests get their bytes from Data, which strips the framing, so their offsets
 * count from the byte after 0xF0. Data reports size 0 for anything that is not SysEx, and the
 * tests check the size before they read a byte.
 */
#include "events/ZRKHWMidiMessage.h"

#include "events/ControllerSysEx.h"

#include <cstdio>
#include <cstring>

namespace Morvane::Kelto {
namespace {

// Has no length check of its own; the caller makes sure that enough bytes follow.
bool HasMakerId(const std::uint8_t* bytes)
{
    return std::memcmp(bytes, kControllerMakerId.data(), kControllerMakerId.size()) == 0;
}

// snprintf ignores spare arguments, so a format with fewer numbers is given 0 for the rest. Text
// over 63 characters would be cut.
std::string Format(const char* format, int a, int b, int c)
{
    char line[64];
    std::snprintf(line, sizeof(line), format, a, b, c);
    return line;
}

} // namespace

ZRKHWMidiMessage::ZRKHWMidiMessage(const juce::MidiMessage& message)
    : juce::MidiMessage(message)
{
}

// Returns a pointer into the message's own bytes. F0 01 02 F7 gives size 2, and so does F0 01 02
// without its end byte; a message that does not start with 0xF0 gives null.
const std::uint8_t* ZRKHWMidiMessage::Data(int& dataSize) const
{
    dataSize = 0;
    const int rawSize = getRawDataSize();
    const std::uint8_t* raw = getRawData();
    if (rawSize < 1 || raw[0] != 0xF0)
        return nullptr;
    // Without the leading 0xF0 and the closing 0xF7 (when there is one).
    dataSize = rawSize - 1 - (raw[rawSize - 1] == 0xF7 && rawSize > 1 ? 1 : 0);
    return raw + 1;
}

bool ZRKHWMidiMessage::IsControllerFrame() const
{
    int dataSize = 0;
    const std::uint8_t* data = Data(dataSize);
    return dataSize > 4 && HasMakerId(data) && data[3] == kControllerFamily;
}

bool ZRKHWMidiMessage::IsLEParameterMessage() const
{
    int dataSize = 0;
    const std::uint8_t* data = Data(dataSize);
    return dataSize > 4 && HasMakerId(data) && data[4] == 0x43;
}

// Looks at the length and byte 5 alone, so the answer means something only for bytes that
// IsLEParameterMessage accepts.
bool ZRKHWMidiMessage::IsLEParameterValue() const
{
    int dataSize = 0;
    const std::uint8_t* data = Data(dataSize);
    return dataSize >= 10 && data[5] == 0x02;
}

// The outputs keep their old values when the message is too short.
bool ZRKHWMidiMessage::GetLEParameterBytes(std::uint8_t& address1, std::uint8_t& address2, std::uint8_t& value) const
{
    int dataSize = 0;
    const std::uint8_t* data = Data(dataSize);
    if (dataSize < 10)
        return false;
    address1 = data[7];
    address2 = data[8];
    value = data[9];
    return true;
}

// Matches the universal MIDI identity reply: 7E, device, 06 02, then maker, family and member. The
// device byte, data[1], is not compared, so any device number passes.
bool ZRKHWMidiMessage::IsIdentityReply(std::uint8_t member1, std::uint8_t member2) const
{
    int dataSize = 0;
    const std::uint8_t* data = Data(dataSize);
    return dataSize > 11 && data[0] == 0x7E && data[2] == 0x06 && data[3] == 0x02 && HasMakerId(data + 4) &&
           data[7] == kControllerFamily && data[8] == 0x00 && data[9] == member1 && data[10] == member2;
}

// Eight bytes are needed for data[7] to exist. Maker and family are not compared here.
bool ZRKHWMidiMessage::IsCommand(std::uint8_t command) const
{
    int dataSize = 0;
    const std::uint8_t* data = Data(dataSize);
    return dataSize >= 8 && data[7] == command;
}

bool ZRKHWMidiMessage::IsFirmwareAcknowledge() const { return IsCommand(kFirmwareAcknowledge); }
bool ZRKHWMidiMessage::IsSecondAcknowledge() const { return IsCommand(kSecondAcknowledge); }
bool ZRKHWMidiMessage::IsGoodbye() const { return IsCommand(kGoodbye); }
bool ZRKHWMidiMessage::IsControllerNotice() const { return IsCommand(kControllerNotice); }

bool ZRKHWMidiMessage::IsStatusCommand() const
{
    return IsCommand(18) || IsCommand(19) || IsCommand(20) || IsCommand(23);
}

std::string ZRKHWMidiMessage::Describe() const
{
    const int rawSize = getRawDataSize();
    const std::uint8_t* raw = getRawData();
    if (rawSize < 1)
        return "- \n";
    const int status = raw[0] & 0xF0;
    // The low nibble counts channels from 0, so 0x93 is a note on for channel 4.
    const int channel = (raw[0] & 0x0F) + 1;
    if (rawSize >= 3)
    {
        // In MIDI a note on with velocity 0 is a note off, so it falls through to the next test.
        if (status == 0x90 && raw[2] > 0)
            return Format("Note On  %d velocity %d channel %d\n", raw[1], raw[2], channel);
        if (status == 0x80 || status == 0x90)
            return Format("Note Off %d velocity %d channel %d\n", raw[1], raw[2], channel);
        if (status == 0xB0)
            return Format("CC %d value %d channel %d\n", raw[1], raw[2], channel);
    }
    if (rawSize >= 2 && status == 0xD0)
        return Format("Aftertouch %d channel %d\n", raw[1], channel, 0);
    // Two seven-bit halves, the low one first: bytes 0 and 64 give 8192, the wheel's centre.
    if (rawSize >= 3 && status == 0xE0)
        return Format("Pitch Wheel value %d\n", raw[1] | raw[2] << 7, 0, 0);
    // Compares the whole byte, because status is 0xF0 for the other system messages as well.
    if (raw[0] == 0xF0)
        return IsLEIdentity() ? "KeltoLE SYSEX : Identification sysex\n" : "SYSEX \n";
    return "- \n";
}

} // namespace Morvane::Kelto
