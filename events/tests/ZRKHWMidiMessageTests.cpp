/*
 * Checks how raw MIDI bytes are classified and described in text. Small builders assemble identity
 * replies and controller frames, which are wrapped in the message class under test; its fourteen
 * yes/no queries are then folded into one bit mask. A table row therefore states which queries
 * accept its bytes and, by leaving bits out, which refuse them. A separate test covers reading the
 * LE parameter bytes and what a refused read leaves behind.
 */
#include "events/ZRKHWMidiMessage.h"

#include "events/ControllerSysEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace ZRKHWMidiMessageTests {

using Bytes = std::vector<std::uint8_t>;

const std::uint8_t kId0 = kControllerMakerId[0];
const std::uint8_t kId1 = kControllerMakerId[1];
const std::uint8_t kId2 = kControllerMakerId[2];

// One bit per query, so that a result compares as a single number: a row with kLEMessage |
// kLEValue expects 2 + 4 = 6, and any further bit fails it.
enum Shape : unsigned
{
    kFrame = 1u << 0,
    kLEMessage = 1u << 1,
    kLEValue = 1u << 2,
    kIdentity12 = 1u << 3,
    kIdentity13 = 1u << 4,
    kIdentity14 = 1u << 5,
    kIdentity20 = 1u << 6,
    kIdentity21 = 1u << 7,
    kCommand26 = 1u << 8,
    kAcknowledge = 1u << 9,
    kSecondAck = 1u << 10,
    kGoodbyeCmd = 1u << 11,
    kNotice = 1u << 12,
    kStatus = 1u << 13,
};

unsigned ShapesOf(const ZRKHWMidiMessage& m)
{
    unsigned shapes = 0;
    // A new query needs an enumerator and a row here, or no case notices it. The order has no
    // effect, since the results are ORed together.
    const std::pair<bool, Shape> tests[] = {
        { m.IsControllerFrame(), kFrame },
        { m.IsLEParameterMessage(), kLEMessage },
        { m.IsLEParameterValue(), kLEValue },
        { m.IsFullControllerIdentity(), kIdentity12 },
        { m.IsFirmwareLoaderIdentity(), kIdentity13 },
        { m.IsSecondFullControllerIdentity(), kIdentity14 },
        { m.IsLEIdentity(), kIdentity20 },
        { m.IsSecondLEIdentity(), kIdentity21 },
        { m.IsCommand(kReadKnobsSpeed), kCommand26 },
        { m.IsFirmwareAcknowledge(), kAcknowledge },
        { m.IsSecondAcknowledge(), kSecondAck },
        { m.IsGoodbye(), kGoodbyeCmd },
        { m.IsControllerNotice(), kNotice },
        { m.IsStatusCommand(), kStatus },
    };
    for (const auto& [passed, shape] : tests)
        if (passed)
            shapes |= shape;
    return shapes;
}

// m1 and m2 land at indexes 10 and 11, where the identities built here differ. Four revision bytes
// and the end byte follow, 17 bytes in all.
Bytes Identity(std::uint8_t m1, std::uint8_t m2)
{
    return { 0xF0, 0x7E, 0x10, 0x06, 0x02, kId0, kId1, kId2, 0x03, 0x00, m1, m2, 1, 2, 3, 4, 0xF7 };
}

Bytes Frame(std::uint8_t command)
{
    return { 0xF0, kId0, kId1, kId2, 0x03, 0x01, 0x05, 0x00, command, 0x00, 0xF7 };
}

// juce::MidiMessage copies the bytes, so a temporary vector may be passed.
ZRKHWMidiMessage Message(const Bytes& bytes)
{
    return ZRKHWMidiMessage(juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size())));
}

TEST(ZRKHWMidiMessage, ShapesAndDescriptions)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        unsigned shapes;
        std::string description;
    };
    Bytes otherMakerFrame = Frame(kGoodbye);
    // Index 3 holds kId2; flipping its lowest bit gives a different maker whatever the id is. The
    // row expects kGoodbyeCmd without kFrame: a command query alone does not vouch for the maker.
    otherMakerFrame[3] ^= 0x01;
    // Channels are the status byte's low four bits plus one (0x99 is channel 10), and the wheel
    // value is 0x01 + (0x40 << 7) = 8193. The identity rows fix the length limit: 14 bytes with
    // one revision byte pass, 13 without any do not.
    const Case cases[] = {
        { "note on", { 0x90, 60, 100 }, 0, "Note On  60 velocity 100 channel 1\n" },
        { "note on at velocity 0", { 0x99, 36, 0 }, 0, "Note Off 36 velocity 0 channel 10\n" },
        { "note off", { 0x8F, 1, 64 }, 0, "Note Off 1 velocity 64 channel 16\n" },
        { "control change", { 0xB2, 7, 99 }, 0, "CC 7 value 99 channel 3\n" },
        { "channel pressure", { 0xD4, 55 }, 0, "Aftertouch 55 channel 5\n" },
        { "pitch wheel", { 0xE0, 0x01, 0x40 }, 0, "Pitch Wheel value 8193\n" },
        { "polyphonic aftertouch", { 0xA0, 60, 10 }, 0, "- \n" },
        { "program change", { 0xC0, 3 }, 0, "- \n" },
        { "timing clock", { 0xF8 }, 0, "- \n" },
        { "a note cut short", { 0x90, 60 }, 0, "- \n" },
        { "identity, full controller", Identity(1, 2), kIdentity12, "SYSEX \n" },
        { "identity, loader", Identity(1, 3), kIdentity13, "SYSEX \n" },
        { "identity, second full controller", Identity(1, 4), kIdentity14, "SYSEX \n" },
        { "identity, LE", Identity(2, 0), kIdentity20, "KeltoLE SYSEX : Identification sysex\n" },
        { "identity, second LE", Identity(2, 1), kIdentity21, "SYSEX \n" },
        { "identity, other family", { 0xF0, 0x7E, 0x10, 0x06, 0x02, kId0, kId1, kId2, 0x05, 0x00, 2, 0, 1, 0xF7 },
          0, "SYSEX \n" },
        { "identity with one revision byte", { 0xF0, 0x7E, 0x10, 0x06, 0x02, kId0, kId1, kId2, 0x03, 0x00, 2, 0, 9,
          0xF7 }, kIdentity20, "KeltoLE SYSEX : Identification sysex\n" },
        { "identity without revision bytes", { 0xF0, 0x7E, 0x10, 0x06, 0x02, kId0, kId1, kId2, 0x03, 0x00, 2, 0,
          0xF7 }, 0, "SYSEX \n" },
        { "identity cut before its member bytes", { 0xF0, 0x7E, 0x10, 0x06, 0x02, kId0, kId1, kId2, 0x03, 0x00, 2,
          0xF7 }, 0, "SYSEX \n" },
        { "goodbye frame", Frame(kGoodbye), kFrame | kGoodbyeCmd, "SYSEX \n" },
        { "acknowledge frame", Frame(kFirmwareAcknowledge), kFrame | kAcknowledge, "SYSEX \n" },
        { "second acknowledge frame", Frame(kSecondAcknowledge), kFrame | kSecondAck, "SYSEX \n" },
        { "notice frame", Frame(kControllerNotice), kFrame | kNotice, "SYSEX \n" },
        { "knobs speed frame", Frame(kReadKnobsSpeed), kFrame | kCommand26, "SYSEX \n" },
        { "status frame 18", Frame(18), kFrame | kStatus, "SYSEX \n" },
        { "status frame 23", Frame(23), kFrame | kStatus, "SYSEX \n" },
        { "frame of another maker", otherMakerFrame, kGoodbyeCmd, "SYSEX \n" },
        { "LE value", { 0xF0, kId0, kId1, kId2, 0x00, 0x43, 0x02, 0x00, 0x41, 0x04, 0x33, 0xF7 },
          kLEMessage | kLEValue, "SYSEX \n" },
        { "LE read request", { 0xF0, kId0, kId1, kId2, 0x00, 0x43, 0x01, 0x00, 0x41, 0x04, 0xF7 }, kLEMessage,
          "SYSEX \n" },
        { "bare SysEx start", { 0xF0 }, 0, "SYSEX \n" },
        { "short SysEx", { 0xF0, kId0, kId1, 0xF7 }, 0, "SYSEX \n" },
    };
    for (const Case& c : cases)
    {
        const ZRKHWMidiMessage message = Message(c.bytes);
        EXPECT_EQ(ShapesOf(message), c.shapes) << c.name;
        EXPECT_EQ(message.Describe(), c.description) << c.name;
    }
}

TEST(ZRKHWMidiMessage, LEParameterBytesNeedTenDataBytes)
{
    // Start values that differ from the expected 0x41, 0x04 and 0x33, so a result that was not
    // written shows up.
    std::uint8_t a = 1;
    std::uint8_t b = 2;
    std::uint8_t v = 3;
    const auto value = Message({ 0xF0, kId0, kId1, kId2, 0x00, 0x43, 0x02, 0x00, 0x41, 0x04, 0x33, 0xF7 });
    ASSERT_TRUE(value.GetLEParameterBytes(a, b, v));
    EXPECT_EQ(a, 0x41);
    EXPECT_EQ(b, 0x04);
    EXPECT_EQ(v, 0x33);

    // The successful read overwrote all three; they are set again to prove that a refused read
    // leaves them alone.
    a = 1;
    b = 2;
    v = 3;
    // Without the 0x33 byte, nine data bytes remain between 0xF0 and 0xF7, one too few.
    const auto shorter = Message({ 0xF0, kId0, kId1, kId2, 0x00, 0x43, 0x02, 0x00, 0x41, 0x04, 0xF7 });
    EXPECT_FALSE(shorter.GetLEParameterBytes(a, b, v));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(v, 3);
}

} // namespace ZRKHWMidiMessageTests
} // namespace Morvane::Kelto
