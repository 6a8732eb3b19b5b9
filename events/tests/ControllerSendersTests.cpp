// The two editions' senders byte for byte: lamps, display lines and commands, the LE
// edition's lamp numbers in every step mode, and no frame built while nothing may go out.

#include "events/ControllerSysEx.h"
#include "events/ZRKHWMessageSenders.h"

#include "ControllerLinkSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace {

using Testing::Bytes;
using Testing::ControllerSimulator;

// Runs both editions' senders against an outlet that keeps whatever it is handed, then compares
// that with literal bytes. The full edition's sender asks OpenGate before it builds a message and
// passes the finished bytes to Deliver, which copies them into sent; the LE sender also depends on
// GetStepMode to choose a lamp. With open set to false both calls refuse, yet gates still counts
// the request, so a message stopped at the gate can be told from one rejected earlier. Frame
// numbers come from a counter outside the sender, so a test that expects a certain number resets
// it first.
class RecordingOutlet : public ControllerOutlet
{
public:
    bool OpenGate() override
    {
        ++gates;
        return open;
    }
    bool Deliver(const std::uint8_t* bytes, int count) override
    {
        if (!open)
            return false;
        sent.emplace_back(bytes, bytes + count);
        return true;
    }
    float GetStepMode() override { return stepMode; }

    bool open = true;
    float stepMode = 0.0f;
    int gates = 0;
    std::vector<Bytes> sent;
};

// Reads the frame back through the simulator's decoder, so padding and cutting are compared as
// characters and not as packed bytes.
std::string LineOf(const Bytes& frame)
{
    const Bytes payload = ControllerSimulator::FramePayload(frame);
    return std::string(payload.begin(), payload.end());
}

// The element travels in the third byte, so 68 becomes 0x44, while the second byte stays 0x10. On
// and off differ only in the status byte: the value 5 gives the same 0x90 as 1.
TEST(ControllerSendersTest, FullControllerLampsAreNotesOnKey16UpToElement68)
{
    struct Case
    {
        int element;
        int on;
        bool sent;
        Bytes bytes;
    };
    const Case cases[] = {
        { 68, 1, true, { 0x90, 0x10, 0x44 } },
        { 68, 0, true, { 0x80, 0x10, 0x44 } },
        { 0, 5, true, { 0x90, 0x10, 0x00 } },
        { 69, 1, false, {} },
        { -1, 1, false, {} },
    };
    for (const Case& c : cases)
    {
        // A new outlet for each case keeps the gate count and the sent list down to one call.
        RecordingOutlet outlet;
        KeltoHWMessageSender sender(outlet);
        EXPECT_EQ(sender.SetLed(c.element, c.on), c.sent) << c.element;
        EXPECT_EQ(outlet.sent, c.sent ? std::vector<Bytes> { c.bytes } : std::vector<Bytes> {}) << c.element;
        EXPECT_EQ(outlet.gates, c.sent ? 1 : 0) << "an element refused at once never reaches the gate";
    }
}

// An odd number of blanks puts the extra one on the left: "Hello" leaves 11, so 6 go before it and
// 5 after. "Kick" leaves 12 and gets 6 on each side.
TEST(ControllerSendersTest, DisplayLinesAreCentredOrCutToSixteenBytes)
{
    struct Case
    {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        { "Hello", "      Hello     " },
        { "Kick", "      Kick      " },
        { "", std::string(16, ' ') },
        { "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP" },
        // A character cut in two becomes a blank.
        { "ABCDEFGHIJKLMNO\xC3\xA9xyz", "ABCDEFGHIJKLMNO " },
    };
    for (const Case& c : cases)
    {
        RecordingOutlet outlet;
        KeltoHWMessageSender sender(outlet);
        EXPECT_TRUE(sender.SendDisplayText(c.text, kDisplayLine2));
        ASSERT_EQ(outlet.sent.size(), 1u);
        const Bytes& frame = outlet.sent[0];
        // The 24 packed bytes sit in 11 bytes of framing, which gives 35; the command is at index
        // 8.
        EXPECT_EQ(frame.size(), 35u) << "16 bytes packed into 24";
        EXPECT_EQ(frame[8], kDisplayLine2);
        EXPECT_EQ(LineOf(frame), c.shown) << "'" << c.text << "'";
    }
}

TEST(ControllerSendersTest, NoFrameIsBuiltWhileNothingMayGoOut)
{
    RecordingOutlet outlet;
    outlet.open = false;
    KeltoHWMessageSender sender(outlet);
    // The counter is shared by all frames built in the process, so without this reset the zeros
    // expected below would depend on which tests ran before.
    ResetControllerSequence();
    EXPECT_FALSE(sender.SendDisplayText("Erase", kDisplayLine1));
    const std::uint8_t speed = 5;
    EXPECT_FALSE(sender.SendCommand(kWriteKnobsSpeed, &speed, 1));
    EXPECT_EQ(outlet.gates, 2) << "refused messages count at the gate";
    EXPECT_EQ(GetControllerSequence(), 0) << "the firmware transfer's sequence numbers stay untouched";

    outlet.open = true;
    EXPECT_TRUE(sender.SendCommand(kWriteKnobsSpeed, &speed, 1));
    ASSERT_EQ(outlet.sent.size(), 1u);
    EXPECT_EQ(outlet.sent[0][6], 0) << "the first frame built takes sequence 0";
    EXPECT_EQ(outlet.sent[0][8], kWriteKnobsSpeed);
    EXPECT_EQ(ControllerSimulator::FramePayload(outlet.sent[0]), Bytes { 5 });
    // One byte above the 28 that a packed frame accepts; the gate is open here, so the size alone
    // causes the refusal.
    const Bytes tooLong(29, 1);
    EXPECT_FALSE(sender.SendCommand(26, tooLong.data(), 29)) << "more than a frame carries";
}

// Here the lamp is the second byte and the third is fixed at 0x40, unlike the full edition. In
// step mode 1 element 80 is lamp 4 + (80 - 72) = 12, or 0x0C, and element 3 has no lamp, so it
// sends nothing.
TEST(ControllerSendersTest, LELampsDependOnTheStepMode)
{
    RecordingOutlet outlet;
    outlet.stepMode = 1.0f;
    KeltoLEMessageSender sender(outlet);
    EXPECT_TRUE(sender.SetLed(32, 1));
    EXPECT_TRUE(sender.SetLed(80, 1));
    EXPECT_FALSE(sender.SetLed(3, 1));
    EXPECT_TRUE(sender.SetLed(53, 0));
    EXPECT_EQ(outlet.sent, (std::vector<Bytes> { { 0x90, 0x00, 0x40 }, { 0x90, 0x0C, 0x40 }, { 0x80, 0x3C, 0x40 } }));
    EXPECT_FALSE(sender.SendDisplayText("Hello", kDisplayLine1)) << "no display";
}

// The LE edition's lamp of every element, row by row, in step modes 0-4.
TEST(ControllerSendersTest, LEElementMapFollowsItsTableInEveryStepMode)
{
    struct Row
    {
        int first;
        int last;
        // The lamp of the row's first element (later ones follow on), or -1; per step mode.
        std::array<int, 5> lamp;
    };
    // The rows cover elements 0 to 127 without a gap. Lamps 0 to 15 change owner with the mode:
    // elements 0-15 in modes 0, 3 and 4, elements 16-31 in mode 2, and in mode 1 elements 32-35
    // followed by 72-83. The other lamps keep one element in all five modes.
    const Row rows[] = {
        { 0, 15, { 0, -1, -1, 0, 0 } },          { 16, 31, { -1, -1, 0, -1, -1 } },
        { 32, 35, { -1, 0, -1, -1, -1 } },        { 36, 36, { 37, 37, 37, 37, 37 } },
        { 37, 37, { 36, 36, 36, 36, 36 } },       { 38, 38, { 20, 20, 20, 20, 20 } },
        { 39, 39, { 23, 23, 23, 23, 23 } },       { 40, 40, { 22, 22, 22, 22, 22 } },
        { 41, 43, { 30, 30, 30, 30, 30 } },       { 44, 44, { 21, 21, 21, 21, 21 } },
        { 45, 45, { -1, -1, -1, -1, -1 } },       { 46, 46, { 27, 27, 27, 27, 27 } },
        { 47, 49, { -1, -1, -1, -1, -1 } },       { 50, 50, { 26, 26, 26, 26, 26 } },
        { 51, 51, { 25, 25, 25, 25, 25 } },       { 52, 52, { 24, 24, 24, 24, 24 } },
        { 53, 68, { 60, 60, 60, 60, 60 } },       { 69, 71, { 16, 16, 16, 16, 16 } },
        { 72, 83, { -1, 4, -1, -1, -1 } },        { 84, 87, { 41, 41, 41, 41, 41 } },
        { 88, 90, { 38, 38, 38, 38, 38 } },       { 91, 91, { 19, 19, 19, 19, 19 } },
        { 92, 94, { 33, 33, 33, 33, 33 } },       { 95, 96, { 28, 28, 28, 28, 28 } },
        { 97, 127, { -1, -1, -1, -1, -1 } },
    };
    RecordingOutlet outlet;
    KeltoLEMessageSender sender(outlet);
    for (int mode = 0; mode < 5; ++mode)
    {
        outlet.stepMode = static_cast<float>(mode);
        for (const Row& row : rows)
            for (int element = row.first; element <= row.last; ++element)
            {
                const int first = row.lamp[static_cast<std::size_t>(mode)];
                // Element 86 in the row 84-87, for example, is lamp 41 + 86 - 84 = 43. A row
                // marked -1 stays -1 for all its elements and must not be counted up from.
                const int expected = first < 0 ? -1 : first + element - row.first;
                EXPECT_EQ(sender.MapElement(element), expected) << "element " << element << ", step mode " << mode;
            }
    }
    // Element 3 has a lamp in modes 0, 3 and 4, so a NaN taken for one of these would show up. C++
    // leaves the conversion of NaN to int undefined.
    outlet.stepMode = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(sender.MapElement(3), -1) << "a step mode that is no number lights none";
    EXPECT_EQ(sender.MapElement(-4), -1);
}

// The LE messages carry no sequence number, length or checksum. Reading and writing differ in the
// byte after 0x43, 0x01 against 0x02, and a write adds the value.
TEST(ControllerSendersTest, LESettingCommandsBecomeItsParameterMessages)
{
    RecordingOutlet outlet;
    KeltoLEMessageSender sender(outlet);
    const std::uint8_t value = 0x85;
    EXPECT_TRUE(sender.SendCommand(kReadKnobsSpeed, nullptr, 0));
    EXPECT_TRUE(sender.SendCommand(kWriteKnobsSpeed, &value, 1));
    EXPECT_FALSE(sender.SendCommand(kWriteKnobsSpeed, nullptr, 0)) << "no value to write";
    EXPECT_FALSE(sender.SendCommand(kDisplayLine1, &value, 1));
    const Bytes id(kControllerMakerId.begin(), kControllerMakerId.end());
    Bytes read { 0xF0 };
    read.insert(read.end(), id.begin(), id.end());
    read.insert(read.end(), { 0x00, 0x43, 0x01, 0x00, 0x41, 0x04, 0xF7 });
    Bytes write { 0xF0 };
    write.insert(write.end(), id.begin(), id.end());
    // The value 0x85 goes out as 0x05, because a data byte inside a SysEx message has only seven
    // bits.
    write.insert(write.end(), { 0x00, 0x43, 0x02, 0x00, 0x41, 0x04, 0x05, 0xF7 });
    // Comparing the whole list also shows that the two refused commands delivered nothing.
    EXPECT_EQ(outlet.sent, (std::vector<Bytes> { read, write }));
}

} // namespace
} // namespace Morvane::Kelto
