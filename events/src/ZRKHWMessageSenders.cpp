/*
 * Turns lamp, display and command requests into MIDI bytes for two controller models and hands
 * them to an outlet. The full controller takes text and commands as SysEx frames from SendFrame;
 * the LE edition maps each lamp to a note that can depend on the step mode, and knows just two
 * commands. Both ask the outlet's gate before they deliver, and a request that fails its checks
 * returns false with nothing delivered. The message counter is shared by the whole process, and no
 * sender method here touches it.
 */
#include "events/ZRKHWMessageSenders.h"

#include "events/ControllerSysEx.h"

#include <atomic>
#include <cstring>

namespace Morvane::Kelto {
namespace {

constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;
// The full controller's lamps are notes on this key, the element in the velocity byte.
constexpr std::uint8_t kLampKey = 16;
// The LE edition's lamps are its notes at this velocity.
constexpr std::uint8_t kLEVelocity = 64;
constexpr int kGatePeriod = 16;

std::atomic<std::uint32_t> g_messageCount { 0 };

bool IsContinuationByte(char c)
{
    // UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 masks to 0x80, while the lead byte
    // 0xC3 masks to 0xC0.
    return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

std::size_t CodePointCount(const std::string& text)
{
    std::size_t count = 0;
    for (char c : text)
        if (!IsContinuationByte(c))
            ++count;
    return count;
}

// The LE edition's lamp numbers of elements 36-96 that do not depend on the step mode
// (-1: none).
constexpr int kFixedLENotes[] = {
    37, 36, 20, 23, 22, 30, 31, 32, 21, -1, 27, -1, -1, -1, 26, 25, 24, // 36-52
};

} // namespace

// True on each sixteenth call since the last reset: an old count of 15 gives 16, which passes. The
// count wraps at 2^32, a multiple of 16, so the rhythm survives the overflow.
bool CountControllerMessage()
{
    return (g_messageCount.fetch_add(1, std::memory_order_relaxed) + 1) % kGatePeriod == 0;
}

void ResetControllerSendGate()
{
    g_messageCount.store(0, std::memory_order_relaxed);
}

std::uint32_t GetControllerMessageCount()
{
    return g_messageCount.load(std::memory_order_relaxed);
}

// Returns exactly kLength bytes for any text, empty included. Padding counts characters but the
// cut counts bytes, so text with multi-byte characters loses its trailing blanks first.
std::string CentreDisplayLine(const std::string& text)
{
    constexpr std::size_t kLength = ZRKHWMessageSender::kLineLength;
    std::string line;
    const std::size_t count = CodePointCount(text);
    if (count < kLength)
    {
        const std::size_t spare = kLength - count;
        // An odd blank goes to the left: 5 spare blanks become 3 before and 2 after.
        line.assign((spare + 1) / 2, ' ');
        line += text;
        line.append(spare / 2, ' ');
    }
    else
    {
        line = text;
    }
    if (line.size() > kLength)
    {
        // A character cut in two becomes blanks.
        std::size_t end = kLength;
        // line[end] is the first byte to be dropped. If it continues a character, end moves back
        // to that character's lead byte.
        while (end > 0 && IsContinuationByte(line[end]))
            --end;
        line.resize(end);
        line.resize(kLength, ' ');
    }
    return line;
}

bool ZRKHWMessageSender::Send(const std::uint8_t* bytes, int count)
{
    return m_outlet.OpenGate() && m_outlet.Deliver(bytes, count);
}

bool ZRKHWMessageSender::SendFrame(int command, const std::uint8_t* payload, int length)
{
    // Checked before the gate is asked, so a malformed request leaves the outlet untouched. The
    // command must fit in seven bits, as MIDI data bytes do, and a null payload passes only with
    // length 0.
    if (command < 0 || command > 0x7F || length < 0 || length > kMaxPackedPayload || (length > 0 && payload == nullptr))
        return false;
    if (!m_outlet.OpenGate())
        return false;
    ControllerFrameBuffer frame;
    BuildControllerSysEx(frame, static_cast<std::uint8_t>(command), payload, static_cast<std::uint8_t>(length),
                         kHostDeviceByte, true);
    return frame.count > 0 && m_outlet.Deliver(frame.bytes, frame.count);
}

bool KeltoHWMessageSender::SetLed(int element, int on)
{
    if (element < 0 || element > kLastElement)
        return false;
    const std::uint8_t message[3] = { on != 0 ? kNoteOn : kNoteOff, kLampKey, static_cast<std::uint8_t>(element) };
    return Send(message, 3);
}

bool KeltoHWMessageSender::SendDisplayText(const std::string& text, int command)
{
    const std::string line = CentreDisplayLine(text);
    return SendFrame(command, reinterpret_cast<const std::uint8_t*>(line.data()), static_cast<int>(line.size()));
}

bool KeltoHWMessageSender::SendCommand(int command, const std::uint8_t* data, int length)
{
    return SendFrame(command, data, length);
}

bool KeltoLEMessageSender::SetLed(int element, int on)
{
    const int note = MapElement(element);
    if (note < 0)
        return false;
    const std::uint8_t message[3] = { on != 0 ? kNoteOn : kNoteOff, static_cast<std::uint8_t>(note), kLEVelocity };
    return Send(message, 3);
}

// Returns the note of a lamp, or -1 for none. Elements 0-35 and 72-83 share notes 0-15, and the
// step mode decides which group owns them: in mode 1, element 33 gives 1 and 72 gives 4; in mode
// 2, element 20 gives 4.
int KeltoLEMessageSender::MapElement(int element)
{
    if (element < 0)
        return -1;
    if (element <= 35 || (element >= 72 && element <= 83))
    {
        const float mode = m_outlet.GetStepMode();
        // A value outside the modes (or not a number) lights none of these.
        const int stepMode = mode >= 0.0f && mode < 8.0f ? static_cast<int>(mode) : -1;
        if (element <= 15)
            return stepMode == 0 || stepMode == 3 || stepMode == 4 ? element : -1;
        if (element <= 31)
            return stepMode == 2 ? element - 16 : -1;
        if (element <= 35)
            return stepMode == 1 ? element - 32 : -1;
        return stepMode == 1 ? element - 68 : -1;
    }
    if (element <= 52)
        return kFixedLENotes[element - 36];
    // Elements 53-68 land on notes 60-75.
    if (element <= 68)
        return element + 7;
    switch (element)
    {
    case 69: return 16;
    case 70: return 17;
    case 71: return 18;
    case 84: case 85: case 86: case 87: return element - 43;
    case 88: case 89: case 90: return element - 50;
    case 91: return 19;
    case 92: return 33;
    case 93: return 34;
    case 94: return 35;
    case 95: return 28;
    case 96: return 29;
    default: return -1;
    }
}

// The two builders return whole messages, so these go through Send and not SendFrame. A write uses
// just the first data byte; without one, or for another command, nothing is sent.
bool KeltoLEMessageSender::SendCommand(int command, const std::uint8_t* data, int length)
{
    ControllerFrameBuffer message;
    if (command == kReadKnobsSpeed)
        message = BuildLEReadSetting();
    else if (command == kWriteKnobsSpeed && data != nullptr && length >= 1)
        message = BuildLEWriteSetting(data[0]);
    else
        return false;
    return Send(message.bytes, message.count);
}

} // namespace Morvane::Kelto
