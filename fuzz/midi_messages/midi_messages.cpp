// One input is read three ways:
//  - as one MIDI message from a controller port: every shape test and the description;
//  - as a controller SysEx frame: read, decode, and a decoded payload must build into a
//    frame that reads back to the same payload;
//  - as a stream for the clock follower: after a first byte (bit 7 set: clock following
//    off), pairs of a control byte (bits 0-1: message length - 1, bits 2-7: milliseconds
//    since the previous message; bit 6 set also pops what is waiting) and the message.

#include "FuzzRegistry.h"
#include "events/ControllerSysEx.h"
#include "events/ZRKHWMidiMessage.h"
#include "events/ZRKMidiClockInManager.h"

#include "interface/AudioProcessorInterface.h"
#include "platform/midiport/VirtualMidiPorts.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace Morvane::Kelto;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

class FollowSwitch : public Morvane::AudioProcessorInterface
{
public:
    explicit FollowSwitch(bool follow) : m_follow(follow) {}
    void SetParameter(ParamId, float, Morvane::ParameterChangeFlags) override {}
    void HandleControlEvent(ParamId, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(ParamId) override { return m_follow ? 1.0f : 0.0f; }

private:
    bool m_follow;
};

void ReadAsControllerMessage(const std::uint8_t* data, int size)
{
    const ZRKHWMidiMessage message(juce::MidiMessage(data, size));
    const std::string text = message.Describe();
    Require(!text.empty() && text.back() == '\n');
    bool any = message.IsControllerFrame() || message.IsLEParameterMessage() || message.IsLEParameterValue() ||
               message.IsFullControllerIdentity() || message.IsSecondFullControllerIdentity() ||
               message.IsFirmwareLoaderIdentity() || message.IsLEIdentity() || message.IsSecondLEIdentity() ||
               message.IsCommand(kReadKnobsSpeed) || message.IsFirmwareAcknowledge() || message.IsSecondAcknowledge() ||
               message.IsGoodbye() || message.IsControllerNotice() || message.IsStatusCommand();
    // Every shape is a System Exclusive one.
    Require(!any || data[0] == 0xF0);
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint8_t v = 0;
    message.GetLEParameterBytes(a, b, v);
    std::uint32_t version = 0;
    if (message.isSysEx())
        ReadIdentityFirmwareVersion(data + 1, size - 1, version);
}

void ReadAsFrame(const std::uint8_t* data, int size)
{
    ControllerFrameView frame;
    if (!ReadControllerFrame(data, size, frame))
        return;
    Require(frame.packedLength >= 0 && frame.packed + frame.packedLength <= data + size);
    std::uint8_t payload[kMaxPackedPayload];
    if (DecodeControllerFramePayload(frame, payload, kMaxPackedPayload) != 0)
        return;

    ControllerFrameBuffer rebuilt;
    BuildControllerSysEx(rebuilt, frame.command, payload, frame.rawLength, kHostDeviceByte, true);
    Require(rebuilt.count > 0 && rebuilt.count <= static_cast<int>(sizeof(rebuilt.bytes)));
    ControllerFrameView again;
    Require(ReadControllerFrame(rebuilt.bytes, rebuilt.count, again));
    std::uint8_t decoded[kMaxPackedPayload];
    Require(DecodeControllerFramePayload(again, decoded, kMaxPackedPayload) == 0);
    Require(again.rawLength == frame.rawLength && again.command == frame.command);
    Require(std::memcmp(decoded, payload, frame.rawLength) == 0);
}

void PopAndCheck(ZRKMidiClockInManager& clock)
{
    std::int32_t kind = 0;
    double position = 0.0;
    double tempo = 0.0;
    bool beatStart = false;
    bool restart = false;
    while (clock.PopClockEvent(kind, position, tempo, beatStart, restart))
    {
        Require(kind >= kClockInTick && kind <= kClockInContinue);
        if (kind == kClockInTick)
        {
            Require(std::isfinite(position) && position >= 0.0);
            Require(tempo >= ZRKMidiClockInManager::kMinTempo && tempo <= ZRKMidiClockInManager::kMaxTempo);
        }
    }
}

void FeedClock(const std::uint8_t* data, int size)
{
    static Morvane::Platform::VirtualMidiPorts ports;
    static ZRKMidiInputs inputs(ports);
    FollowSwitch follow((data[0] & 0x80) == 0);
    ZRKMidiClockInManager clock(inputs);
    clock.SetParameterReader(&follow);

    double time = 1.0;
    for (int i = 1; i < size;)
    {
        const int control = data[i++];
        const int length = std::min(1 + (control & 3), size - i);
        if (length <= 0)
            break;
        time += (control >> 2) * 0.001;
        clock.HandleClockMessage(juce::MidiMessage(data + i, length, time));
        i += length;
        if (control & 0x40)
            PopAndCheck(clock);
    }
    PopAndCheck(clock);
    clock.FlushClockEvents();
}

} // namespace

static int TestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    const int n = static_cast<int>(size);
    ReadAsControllerMessage(data, n);
    ReadAsFrame(data, n);
    FeedClock(data, n);
    return 0;
}

KELTO_FUZZ_TARGET(midi_messages, TestOneInput);
