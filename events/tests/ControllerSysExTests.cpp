/*
 * Checks the controller's SysEx frames in both directions: payloads are packed and built into
 * frames, and frames are read and decoded back into payloads. BuildControllerSysEx adds the
 * sequence number, raw length, command and, for packed payloads, a checksum; ReadControllerFrame
 * checks the envelope and fills a view, from which DecodeControllerFramePayload unpacks the bytes.
 * The builder reports a refusal through a count of 0, the unpacking calls through negative codes.
 * All frames share one sequence counter, so the tests blank that byte, reset the counter or
 * compare with the frame itself.
 */
#include "events/ControllerSysEx.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace Morvane::Kelto {
namespace ControllerSysExTests {

using Bytes = std::vector<std::uint8_t>;

// Taken from the shared constant, so the expected frames below follow the maker id the builder
// uses.
const std::uint8_t kId0 = kControllerMakerId[0];
const std::uint8_t kId1 = kControllerMakerId[1];
const std::uint8_t kId2 = kControllerMakerId[2];

// Copies only the first count bytes, so a refused frame with count 0 gives an empty vector. The
// braces pick the vector's range constructor, since pointers cannot become byte elements.
Bytes FrameBytes(const ControllerFrameBuffer& frame)
{
    return { frame.bytes, frame.bytes + frame.count };
}

Bytes Text(const std::string& text)
{
    return { text.begin(), text.end() };
}

// The bytes of a frame with the sequence byte zeroed (the counter is shared).
Bytes Build(std::uint8_t command, const Bytes& payload, bool packed)
{
    ControllerFrameBuffer frame;
    BuildControllerSysEx(frame, command, payload.data(), static_cast<std::uint8_t>(payload.size()), kHostDeviceByte,
                         packed);
    Bytes bytes = FrameBytes(frame);
    // A refused frame has no bytes at all, so the sequence byte may be blanked only when it
    // exists.
    if (bytes.size() > 6)
        bytes[6] = 0;
    return bytes;
}

// Packing turns each group of up to seven bytes into eight: every byte shifted right by one, zeros
// for unused places, then a byte that collects the dropped low bits, the first byte's in bit 0. FF
// 01 80 becomes 7F 00 40 0 0 0 0 03. The checksum is the sum of the raw bytes cut to seven bits,
// here 0x180 to 0x00. A packed frame has 11 bytes around its groups; a raw one has no checksum and
// so 10.
TEST(ControllerSysEx, FramesAreBuiltByteForByte)
{
    struct Case
    {
        const char* name;
        std::uint8_t command;
        Bytes payload;
        bool packed;
        Bytes expected; // sequence byte 0; empty: only the length is checked
        int length;
    };
    // Eight bytes are one more than a group holds, so the last one opens a second group of eight,
    // and the frame grows from 19 to 27 bytes.
    const Bytes eight(8, 0x55);
    const Case cases[] = {
        { "goodbye: empty packed payload", kGoodbye, {}, true,
          { 0xF0, kId0, kId1, kId2, 0x03, 0x01, 0, 0x00, 0x0B, 0x00, 0xF7 }, 11 },
        { "empty raw payload", kEnterFirmwareUpdate, {}, false,
          { 0xF0, kId0, kId1, kId2, 0x03, 0x01, 0, 0x00, 0x00, 0xF7 }, 10 },
        { "three bytes in one group", kWriteKnobsSpeed, { 0xFF, 0x01, 0x80 }, true,
          { 0xF0, kId0, kId1, kId2, 0x03, 0x01, 0, 0x03, 0x1B, 0x00, 0x7F, 0x00, 0x40, 0, 0, 0, 0, 0x03, 0xF7 }, 19 },
        { "seven bytes: one group", kFirmwareBlock, Bytes(7, 1), true, {}, 19 },
        { "eight bytes: two groups", kFirmwareBlock, eight, true,
          { 0xF0, kId0, kId1, kId2, 0x03, 0x01, 0, 0x08, 0x03, (8 * 0x55) & 0x7F,
            0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x7F, 0x2A, 0, 0, 0, 0, 0, 0, 0x01, 0xF7 }, 27 },
        { "display line: 16 bytes pack into 24", kDisplayLine1, Text("      Kelto     "), true,
          { 0xF0, kId0, kId1, kId2, 0x03, 0x01, 0, 0x10, 0x05, 0x5F, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x25,
            0x40, 0x32, 0x36, 0x3A, 0x37, 0x10, 0x10, 0x10, 0x09, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0xF7 }, 35 },
        { "firmware block: 28 bytes pack into 32", kFirmwareBlock, Bytes(28, 0xA5), true, {}, 43 },
        { "raw payload copied unchanged", kRestartFirmwareTransfer, { 0x01, 0x7F, 0xF0 }, false,
          { 0xF0, kId0, kId1, kId2, 0x03, 0x01, 0, 0x03, 0x01, 0x01, 0x7F, 0xF0, 0xF7 }, 13 },
        { "largest raw payload", kEndFirmwareTransfer, Bytes(38, 7), false, {}, 48 },
        { "packed payload above 28 refused", kFirmwareBlock, Bytes(29, 1), true, {}, 0 },
        { "raw payload above 38 refused", kFirmwareBlock, Bytes(39, 1), false, {}, 0 },
    };
    for (const Case& c : cases)
    {
        const Bytes built = Build(c.command, c.payload, c.packed);
        EXPECT_EQ(static_cast<int>(built.size()), c.length) << c.name;
        if (!c.expected.empty())
        {
            EXPECT_EQ(built, c.expected) << c.name;
        }
        // The end byte is also checked for the rows that give only a length; refused frames have
        // no last byte to look at.
        if (c.length > 0)
        {
            EXPECT_EQ(built.back(), 0xF7) << c.name;
        }
    }
}

TEST(ControllerSysEx, SmallMessagesAreBuiltByteForByte)
{
    EXPECT_EQ(FrameBytes(BuildLEReadSetting()), (Bytes { 0xF0, kId0, kId1, kId2, 0x00, 0x43, 0x01, 0x00, 0x41, 0x04, 0xF7 }));
    // The value 0xC5 loses its top bit and goes out as 0x45, since SysEx data bytes have seven
    // bits.
    EXPECT_EQ(FrameBytes(BuildLEWriteSetting(0xC5)),
              (Bytes { 0xF0, kId0, kId1, kId2, 0x00, 0x43, 0x02, 0x00, 0x41, 0x04, 0x45, 0xF7 }));
    // The standard MIDI identity request; 0x7F addresses any device.
    EXPECT_EQ(FrameBytes(BuildIdentityRequest()), (Bytes { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }));
}

// The sequence byte must stay below 0x80, so the number after 127 is 0. Of the 129 frames the last
// one takes 0 again, which leaves 1 as the next number.
TEST(ControllerSysEx, TheSequenceCountsToOneHundredTwentySevenAndStartsAgain)
{
    ResetControllerSequence();
    ControllerFrameBuffer frame;
    std::vector<int> sequences;
    for (int i = 0; i < 129; ++i)
    {
        BuildControllerSysEx(frame, kGoodbye, nullptr, 0, kHostDeviceByte, true);
        sequences.push_back(frame.bytes[6]);
    }
    EXPECT_EQ(sequences[0], 0);
    EXPECT_EQ(sequences[127], 127);
    EXPECT_EQ(sequences[128], 0);

    // A refused frame takes no number.
    const Bytes tooLong(29, 1);
    // The buffer still holds the previous frame, so a count of 0 shows that a refusal clears it;
    // the counter stays at 1.
    BuildControllerSysEx(frame, kFirmwareBlock, tooLong.data(), 29, kHostDeviceByte, true);
    EXPECT_EQ(frame.count, 0);
    EXPECT_EQ(GetControllerSequence(), 1);
}

TEST(ControllerSysEx, UnpackingChecksTheLengthsAndTheChecksum)
{
    const Bytes data { 0xFF, 0x01, 0x80 };
    Bytes packed(8);
    // Capacity goes in as the room in the output and comes back as the packed size. The checksum
    // starts at 0xEE so that the 0x00 expected below must have been written by the call.
    int capacity = 8;
    std::uint8_t checksum = 0xEE;
    ASSERT_EQ(PackSevenBit(data.data(), 3, packed.data(), capacity, checksum), 0);
    EXPECT_EQ(capacity, 8);
    EXPECT_EQ(checksum, 0x00);

    Bytes out(16, 0xCC);
    EXPECT_EQ(UnpackSevenBit(packed.data(), 3, 8, out.data(), 16, checksum), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), data);

    // The earlier call left data here, so the buffer is refilled to let the refusals below prove
    // they wrote nothing.
    out.assign(16, 0xCC);
    EXPECT_EQ(UnpackSevenBit(packed.data(), 7, 16, out.data(), 16, checksum), -1) << "7 bytes pack into 8";
    EXPECT_EQ(UnpackSevenBit(packed.data(), 0, 8, out.data(), 16, checksum), -1) << "0 bytes pack into 0";
    EXPECT_EQ(UnpackSevenBit(packed.data(), 3, 8, out.data(), 2, checksum), -2) << "no room for the payload";
    EXPECT_EQ(out[0], 0xCC) << "refusals write nothing";
    EXPECT_EQ(UnpackSevenBit(packed.data(), 0, 0, out.data(), 0, 0), 0);

    // The right checksum is 0x00. The bytes are written before the comparison fails, so a caller
    // must look at the result and not at the buffer.
    EXPECT_EQ(UnpackSevenBit(packed.data(), 3, 8, out.data(), 16, 0x11), -3);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), data) << "a checksum mismatch still writes the bytes";

    // Packing refuses a short output.
    capacity = 7;
    EXPECT_EQ(PackSevenBit(data.data(), 3, packed.data(), capacity, checksum), -1);
    capacity = 0;
    EXPECT_EQ(PackSevenBit(data.data(), 0, packed.data(), capacity, checksum), 0);
    EXPECT_EQ(capacity, 0);
}

TEST(ControllerSysEx, AnyPayloadUpToTwentyEightBytesReadsBackAsItWasBuilt)
{
    // A fixed seed repeats the same payloads on every run.
    std::mt19937 random(18);
    for (int trial = 0; trial < 400; ++trial)
    {
        // Lengths run from 0 to 28, and 400 trials reach each of them at least 13 times.
        const int length = trial % 29;
        Bytes payload(static_cast<std::size_t>(length));
        for (auto& byte : payload)
            byte = static_cast<std::uint8_t>(random());
        const auto command = static_cast<std::uint8_t>(random() & 0x7F);

        ControllerFrameBuffer frame;
        BuildControllerSysEx(frame, command, payload.data(), static_cast<std::uint8_t>(length), kHostDeviceByte, true);
        ControllerFrameView view;
        ASSERT_TRUE(ReadControllerFrame(frame.bytes, frame.count, view)) << length;
        EXPECT_EQ(view.command, command);
        EXPECT_EQ(view.rawLength, length);
        EXPECT_EQ(view.sequence, frame.bytes[6]);
        Bytes out(28);
        ASSERT_EQ(DecodeControllerFramePayload(view, out.data(), 28), 0) << length;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + length), payload);
        // The first and last bytes are left out because 0xF0 and 0xF7 are the only ones allowed to
        // have the top bit set.
        for (int i = 1; i < frame.count - 1; ++i)
            EXPECT_LT(frame.bytes[i], 0x80) << "every data byte of a frame is seven-bit";
    }
}

TEST(ControllerSysEx, OnlyCompleteFramesOfThisMakerAreRead)
{
    ControllerFrameBuffer frame;
    const Bytes payload { 1, 2, 3 };
    BuildControllerSysEx(frame, kReadKnobsSpeed, payload.data(), 3, kHostDeviceByte, true);
    const Bytes good = FrameBytes(frame);
    ControllerFrameView view;
    ASSERT_TRUE(ReadControllerFrame(good.data(), static_cast<int>(good.size()), view));

    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    Bytes otherMaker = good;
    // Flips one bit in the second id byte: a single differing byte is enough to refuse the frame.
    otherMaker[2] ^= 0x01;
    Bytes otherFamily = good;
    otherFamily[4] = 0x04;
    Bytes unterminated = good;
    unterminated.back() = 0x00;
    const Case cases[] = {
        { "ten bytes", Bytes(good.begin(), good.begin() + 9) },
        { "another maker", otherMaker },
        { "another family", otherFamily },
        { "no end byte", unterminated },
        { "no start byte", Bytes(good.begin() + 1, good.end()) },
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ReadControllerFrame(c.bytes.data(), static_cast<int>(c.bytes.size()), view)) << c.name;

    // A frame whose length byte disagrees with its groups reads, but does not decode.
    Bytes lying = good;
    // Index 7 holds the raw length. 20 bytes would need three groups, or 24 packed bytes, but the
    // frame carries 8. The reader accepts the envelope, and the mismatch is found only when the
    // payload is decoded.
    lying[7] = 20;
    ASSERT_TRUE(ReadControllerFrame(lying.data(), static_cast<int>(lying.size()), view));
    Bytes out(64);
    EXPECT_EQ(DecodeControllerFramePayload(view, out.data(), 64), -1);
}

TEST(ControllerSysEx, TheFirmwareVersionNeedsAllFourRevisionBytes)
{
    // The reply is given without its 0xF0 and 0xF7. The last four bytes are the revision, lowest
    // byte first, so 4, 3, 2, 1 reads as 0x01020304.
    Bytes reply { 0x7E, 0x00, 0x06, 0x02, kId0, kId1, kId2, 0x03, 0x00, 0x01, 0x02, 4, 3, 2, 1 };
    std::uint32_t version = 0;
    ASSERT_TRUE(ReadIdentityFirmwareVersion(reply.data(), 15, version));
    EXPECT_EQ(version, 0x01020304u);
    // With 14 bytes the highest revision byte is missing; the marker 99 shows that a failed read
    // leaves the caller's value alone.
    version = 99;
    EXPECT_FALSE(ReadIdentityFirmwareVersion(reply.data(), 14, version));
    EXPECT_EQ(version, 99u);
}

} // namespace ControllerSysExTests
} // namespace Morvane::Kelto
