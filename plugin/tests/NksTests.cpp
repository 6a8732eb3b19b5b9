// Keyboard hosts with light guides: the property answers, the notifier's messages and the
// processor's key colours and key states.

#include "PluginTestSupport.h"

#include "plugin/NKSHostNotifier.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace Morvane::Kelto::Testing {
namespace NksTests {

using Vst2::VstInt32;
using Vst2::VstIntPtr;

// The family goes in the upper 16 bits and the property id in the lower 16: family 0x4E49 with id
// 12 gives 0x4E49000C. An id above 0xFFFF would spill into the family bits.
constexpr VstInt32 Index(std::uint32_t family, std::uint32_t id)
{
    return static_cast<VstInt32>(family << 16 | id);
}

// The three query families: a get writes the value through the pointer, a describe writes a size
// and a writable flag there, and a set reads the value from it.
constexpr std::uint32_t kGet = 0x4E49;
constexpr std::uint32_t kDescribe = 0x4E69;
constexpr std::uint32_t kSet = 0x6E69;
// The fill differs from every byte the tests expect in an answer, so a write anywhere in the
// buffer shows.
constexpr std::uint8_t kUntouched = 0xA5;

// A host that records the calls the plug-in makes of it.
class FakeHost : public Vst2::IHostAccess
{
public:
    // One recorded call. The bytes are a copy, so a test can read them after the sender's own
    // storage is gone.
    struct Sent
    {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        std::vector<std::uint8_t> bytes;
    };

    Vst2::AEffect* GetEffect() override { return nullptr; }
    VstIntPtr HostCanDo(const char* capability) override
    {
        // Counted before the answer is worked out, so refused queries count too; the test with an
        // unconfirming host relies on that.
        ++canDoQueries;
        return confirms && std::string(capability) == NKSHostNotifier::kHostCapability ? 1 : 0;
    }
    // The value argument doubles as the number of bytes behind ptr, so ptr must be readable for
    // that length. The call is recorded whatever answer is set to return.
    VstIntPtr CallHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float) override
    {
        const auto* bytes = static_cast<const std::uint8_t*>(ptr);
        sent.push_back({ opcode, index, value, std::vector<std::uint8_t>(bytes, bytes + value) });
        return answer;
    }

    bool confirms = true;
    VstIntPtr answer = 1;
    int canDoQueries = 0;
    std::vector<Sent> sent;
};

// A 32-byte answer area, larger than any property, so that a write past the expected size lands on
// fill bytes and not outside the array.
struct Buffer
{
    Buffer() { bytes.fill(kUntouched); }
    // Copies from the start of the array with memcpy, since a byte array may not be aligned for T
    // and must not be read through a cast pointer.
    template <typename T>
    T As() const
    {
        T value;
        std::memcpy(&value, bytes.data(), sizeof(value));
        return value;
    }
    // True if every byte from the given offset to the end still holds the fill; passing the size
    // of an answer checks that nothing was written behind it.
    bool Untouched(std::size_t from = 0) const
    {
        for (std::size_t i = from; i < bytes.size(); ++i)
            if (bytes[i] != kUntouched)
                return false;
        return true;
    }
    std::array<std::uint8_t, 32> bytes;
};

TEST(NksQueryTest, GetAnswersTheFixedValuesAndNothingThroughANullPointer)
{
    struct Case
    {
        std::uint32_t id;
        std::size_t size;
        std::int64_t value;
    };
    for (const Case c : { Case { 12, 4, 3 }, Case { 13, 4, 0 }, Case { 28, 1, 1 }, Case { 29, 1, 1 },
                          Case { 32, 8, 1 } })
    {
        Buffer buffer;
        EXPECT_EQ(HandleNksQuery(Index(kGet, c.id), 0, buffer.bytes.data()), 1) << c.id;
        // Starts at zero because only c.size bytes are copied in: a 4-byte 3 then compares equal
        // to the 64-bit 3 on a little-endian machine.
        std::int64_t written = 0;
        std::memcpy(&written, buffer.bytes.data(), c.size);
        EXPECT_EQ(written, c.value) << c.id;
        EXPECT_TRUE(buffer.Untouched(c.size)) << c.id;
        EXPECT_EQ(HandleNksQuery(Index(kGet, c.id), 0, nullptr), 0) << c.id;
    }
    // Id 22 is refused here although a describe knows it, so the two families do not cover the
    // same ids.
    for (const std::uint32_t id : { 0u, 14u, 22u, 0xFFFFu })
    {
        Buffer buffer;
        EXPECT_EQ(HandleNksQuery(Index(kGet, id), 0, buffer.bytes.data()), 0) << id;
        EXPECT_TRUE(buffer.Untouched()) << id;
    }
}

TEST(NksQueryTest, DescribeGivesSizeAndWhetherTheHostMaySet)
{
    struct Case
    {
        std::uint32_t id;
        std::int64_t size;
        bool writable;
    };
    for (const Case c : { Case { 12, 4, false }, Case { 13, 4, true }, Case { 22, 1, false }, Case { 28, 1, false },
                          Case { 32, 8, true } })
    {
        Buffer buffer;
        EXPECT_EQ(HandleNksQuery(Index(kDescribe, c.id), 0, buffer.bytes.data()), 1) << c.id;
        // The record is nine bytes: a 64-bit size at offset 0 and the writable flag at offset 8.
        // Everything from offset 9 on must stay as it was.
        EXPECT_EQ(buffer.As<std::int64_t>(), c.size) << c.id;
        EXPECT_EQ(buffer.bytes[8], c.writable ? 1 : 0) << c.id;
        EXPECT_TRUE(buffer.Untouched(9)) << c.id;
        // The description says the property exists, with or without a record to fill.
        EXPECT_EQ(HandleNksQuery(Index(kDescribe, c.id), 0, nullptr), 1) << c.id;
    }
    Buffer buffer;
    // The reverse of id 22: a get answers 29, a describe does not.
    EXPECT_EQ(HandleNksQuery(Index(kDescribe, 29), 0, buffer.bytes.data()), 0);
    EXPECT_TRUE(buffer.Untouched());
}

TEST(NksQueryTest, SetPrintsTheViewAndTheHostVersionAndRefusesTheRest)
{
    struct Case
    {
        std::uint32_t id;
        VstIntPtr size;
        std::int64_t value;
        VstIntPtr result;
        const char* printed;
    };
    // Views 2 and 1 have texts of their own, and any other value, 0 or -7 alike, prints the third.
    // A size that does not match the property (13 with 8 bytes, 32 with 4) is refused without
    // printing, as is the read-only 12.
    for (const Case c : {
             Case { 13, 4, 2, 1, "Set the plugin to compact view\n" },
             Case { 13, 4, 1, 1, "Set the plugin to big view\n" },
             Case { 13, 4, 0, 1, "Set the plugin to not embedded view\n" },
             Case { 13, 4, -7, 1, "Set the plugin to not embedded view\n" },
             Case { 32, 8, 1234567890123, 1, "Current host version is: 1234567890123\n" },
             Case { 13, 8, 2, 0, "" },
             Case { 32, 4, 2, 0, "" },
             Case { 12, 4, 2, 0, "" },
         })
    {
        Buffer buffer;
        // All eight bytes are copied even for 4-byte properties; on a little-endian machine the
        // first four hold the same number, -7 included.
        std::memcpy(buffer.bytes.data(), &c.value, sizeof(c.value));
        // A set only reads through the pointer, so the buffer must equal this copy afterwards.
        const Buffer before = buffer;
        testing::internal::CaptureStdout();
        EXPECT_EQ(HandleNksQuery(Index(kSet, c.id), c.size, buffer.bytes.data()), c.result) << c.id;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.id;
        EXPECT_EQ(buffer.bytes, before.bytes) << c.id;
    }
    // One capture spans the three refused calls, so none of them may print. They are a set with no
    // value, the family the notifier sends with, and an unknown family.
    testing::internal::CaptureStdout();
    EXPECT_EQ(HandleNksQuery(Index(kSet, 13), 4, nullptr), 0);
    EXPECT_EQ(HandleNksQuery(Index(0x4B49, 12), 0, nullptr), 0);
    Buffer buffer;
    EXPECT_EQ(HandleNksQuery(Index(0x1234, 12), 4, buffer.bytes.data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(buffer.Untouched());
}

TEST(NksNotifierTest, SendsOnlyToAHostThatConfirms)
{
    FakeHost host;
    NKSHostNotifier notifier(host);
    EXPECT_TRUE(notifier.SetKeyColour(36, 15));
    EXPECT_TRUE(notifier.SetKeyState(60, true));
    EXPECT_TRUE(notifier.SetKeyState(60, false));
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(host.sent[0].opcode, Vst2::audioMasterVendorSpecific);
    // Colours go out under id 0x14 and key states under 0x13, both in family 0x4B49. The value is
    // the length of the two-byte payload: the key, then its colour or its on/off state.
    EXPECT_EQ(host.sent[0].index, 0x4B490014);
    EXPECT_EQ(host.sent[0].value, 2);
    EXPECT_EQ(host.sent[0].bytes, (std::vector<std::uint8_t> { 36, 15 }));
    EXPECT_EQ(host.sent[1].index, 0x4B490013);
    EXPECT_EQ(host.sent[1].bytes, (std::vector<std::uint8_t> { 60, 1 }));
    EXPECT_EQ(host.sent[2].bytes, (std::vector<std::uint8_t> { 60, 0 }));

    // The host still confirms but answers 0 to the call itself, and the notifier passes that on as
    // false.
    host.answer = 0;
    EXPECT_FALSE(notifier.SetKeyColour(1, 2));
    // The same notifier was confirmed a moment ago, so this holds only if it asks again for each
    // message and does not keep the first answer.
    host.confirms = false;
    host.sent.clear();
    EXPECT_FALSE(notifier.SetKeyColour(36, 15));
    EXPECT_TRUE(host.sent.empty());
}

class NksProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<ZRKAudioProcessor>();
        processor->Initialise();
        processor->prepareToPlay(44100.0, 512);
        // Whatever mapping file the folder holds, the test starts from none.
        for (int id = 3046; id <= 3081; ++id)
            processor->GetMidiManager().RemoveNoteMappingsOf(id);
    }
    void TearDown() override
    {
        // The processor holds a pointer to the fixture's host, so it is detached before it is
        // destroyed.
        processor->AttachHost(nullptr);
        processor.reset();
    }

    // Picks the colour messages out of everything sent, in sending order, which the repaint test
    // depends on.
    std::vector<FakeHost::Sent> Colours() const
    {
        std::vector<FakeHost::Sent> colours;
        for (const auto& s : host.sent)
            if (s.index == 0x4B490014)
                colours.push_back(s);
        return colours;
    }

    FakeHost host;
    std::unique_ptr<ZRKAudioProcessor> processor;
};

TEST_F(NksProcessorTest, CanDoAnswersOnlyItsOwnCapability)
{
    EXPECT_EQ(processor->HandleCanDo("NKSCallbacks"), 1);
    EXPECT_EQ(processor->HandleCanDo("NIMKPIVendorSpecificCallbacks"), 0);
    EXPECT_EQ(processor->HandleCanDo(""), 0);
    EXPECT_EQ(processor->HandleCanDo(nullptr), 0);
    Buffer buffer;
    // No host is attached here: queries from the host are answered without one.
    EXPECT_EQ(processor->HandleVendorSpecific(Index(kGet, 12), 0, buffer.bytes.data(), 0.0f), 1);
    EXPECT_EQ(buffer.As<std::int32_t>(), 3);
}

TEST_F(NksProcessorTest, EveryNoteMappingChangeRepaintsTheKeys)
{
    processor->AttachHost(&host);
    // At attach: every key unlit, no pad mapped.
    auto colours = Colours();
    ASSERT_EQ(colours.size(), 128u);
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ(colours[static_cast<std::size_t>(key)].bytes, (std::vector<std::uint8_t> { std::uint8_t(key), 17 }));

    processor->SetParameter(ParamId::PadColour1, 9.0f, ParameterChanges::kModelOnly);
    processor->SetParameter(ParamId::PadColour2, 2.0f, ParameterChanges::kModelOnly);
    processor->GetMidiManager().SetNoteMapping(40, 3062);   // bank A
    processor->GetMidiManager().SetNoteMapping(41, 3081);   // pattern 16
    processor->GetMidiManager().SetNoteMapping(37, 3047);   // pad 2
    // Each mapping above already caused a repaint; clearing leaves just the one set off by the
    // last change.
    host.sent.clear();
    processor->GetMidiManager().SetNoteMapping(36, 3046);   // pad 1
    colours = Colours();
    // A repaint first sets all 128 keys to 17, then sends one message for each of the four mapped
    // keys.
    ASSERT_EQ(colours.size(), 128u + 4u);
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ(colours[static_cast<std::size_t>(key)].bytes[1], 17);
    // The lit keys come in ascending key order, not in the order they were mapped (40, 41, 37,
    // 36). The pad keys take 15 and 3 from pad colours 9 and 2.
    const std::vector<std::vector<std::uint8_t>> lit { { 36, 15 }, { 37, 3 }, { 40, 1 }, { 41, 0 } };
    for (std::size_t i = 0; i < lit.size(); ++i)
        EXPECT_EQ(colours[128 + i].bytes, lit[i]);
}

TEST_F(NksProcessorTest, PadEventsSendTheirKeyState)
{
    processor->AttachHost(&host);
    // Drops the repaint made at attach, so that the pad's two messages are the first ones
    // recorded.
    host.sent.clear();
    processor->HandleControlEvent(ParamId::PadTrigger1 + 2, 0x90, 38, 100, 0, 0, 0);
    processor->HandleControlEvent(ParamId::PadTrigger1 + 2, 0x80, 38, 0, 100, 0, 0);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[0].index, 0x4B490013);
    // The key sent is 62, not the note 38 that the event carries. Status 0x90 is a MIDI note-on
    // and sends 1; 0x80 is a note-off and sends 0.
    EXPECT_EQ(host.sent[0].bytes, (std::vector<std::uint8_t> { 62, 1 }));
    EXPECT_EQ(host.sent[1].bytes, (std::vector<std::uint8_t> { 62, 0 }));
}

TEST_F(NksProcessorTest, AHostThatDoesNotConfirmIsSentNothing)
{
    host.confirms = false;
    // Mapped before the host is attached, so this change asks nothing; the repaint at attach then
    // includes the key.
    processor->GetMidiManager().SetNoteMapping(36, 3046);
    processor->AttachHost(&host);
    processor->HandleControlEvent(ParamId::PadTrigger1, 0x90, 36, 100, 0, 0, 0);
    EXPECT_TRUE(host.sent.empty());
    // Every key, the one mapped pad and the key state were asked about.
    EXPECT_EQ(host.canDoQueries, 128 + 1 + 1);

    // Detached, nothing is asked any more.
    processor->AttachHost(nullptr);
    host.canDoQueries = 0;
    processor->GetMidiManager().SetNoteMapping(37, 3047);
    processor->HandleControlEvent(ParamId::PadTrigger1, 0x90, 36, 100, 0, 0, 0);
    EXPECT_EQ(host.canDoQueries, 0);
}

} // namespace NksTests
} // namespace Morvane::Kelto::Testing
