// The built Kelto_vst with the command-line host playing a keyboard host with light guides:
// the capability, the property calls and the key colours and states it is sent.

#include "kelto-host/PluginHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Morvane::KeltoHost::HostCall;
using Morvane::KeltoHost::MidiEvent;
using Morvane::KeltoHost::PluginHost;
namespace Vst2 = Morvane::Vst2;

// Given to PluginHost as the one capability it confirms; a host built without it must receive no
// vendor calls at all.
constexpr const char* kKeyMessages = "NIMKPIVendorSpecificCallbacks";
// Packed as Vendor packs its index: 0x4B49 in the upper sixteen bits, 0x14 in the lower.
constexpr Vst2::VstInt32 kKeyColour = 0x4B490014;
constexpr Vst2::VstInt32 kKeyState = 0x4B490013;

// Note 36 plays pad 1, as a user's mapping file says; removed again with the test.
class MappingFile
{
public:
    // Must run before the plug-in is loaded, since the key colours are expected while the effect
    // is made. A midi.prefs already at this path is overwritten, and the destructor deletes it
    // without restoring it.
    MappingFile()
    {
        const char* data = std::getenv("XDG_DATA_HOME");
        m_path = std::filesystem::path(data != nullptr ? data : "/tmp") / "Morvane" / "Kelto" / "midi.prefs";
        std::filesystem::create_directories(m_path.parent_path());
        // The stream is a temporary, so the file is flushed and closed when this statement ends.
        std::ofstream(m_path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<MorvaneMidiMapping channel=\"0\"><Note note_number=\"36\" prog_number=\"0\"/>"
                                 "</MorvaneMidiMapping>\n";
    }
    ~MappingFile()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }

private:
    std::filesystem::path m_path;
};

// The index carries family and id together: 0x4E49 and 12 give 0x4E49000C. An id above 0xFFFF
// would spill into the family bits.
Vst2::VstIntPtr Vendor(PluginHost& host, std::uint32_t family, std::uint32_t id, Vst2::VstIntPtr value, void* ptr)
{
    return host.Dispatch(Vst2::effVendorSpecific, static_cast<Vst2::VstInt32>(family << 16 | id), value, ptr);
}

TEST(KeltoVstNksTest, AnswersTheKeyboardHostsCapabilityAndProperties)
{
    PluginHost host(KELTO_VST_LIBRARY);
    EXPECT_EQ(host.Dispatch(Vst2::effCanDo, 0, 0, const_cast<char*>("NKSCallbacks")), 1);
    EXPECT_EQ(host.Dispatch(Vst2::effCanDo, 0, 0, const_cast<char*>("someOtherExtension")), 0);

    std::int32_t version = -1;
    EXPECT_EQ(Vendor(host, 0x4E49, 12, 0, &version), 1);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(Vendor(host, 0x4E49, 12, 0, nullptr), 0);

    std::uint8_t record[16];
    // A non-zero fill shows up bytes left unwritten: the 64-bit size reads as 4 only if all eight
    // were set.
    std::memset(record, 0xA5, sizeof(record));
    EXPECT_EQ(Vendor(host, 0x4E69, 13, 0, record), 1);
    std::int64_t size = 0;
    std::memcpy(&size, record, sizeof(size));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(record[8], 1);

    std::int32_t compact = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Vendor(host, 0x6E69, 13, 4, &compact), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Set the plugin to compact view\n");
    EXPECT_EQ(Vendor(host, 0x4E49, 99, 0, &version), 0);
}

TEST(KeltoVstNksTest, AConfirmingHostGetsTheKeyColoursAndThePadKeyStates)
{
    // Declared before the host, so the file exists when the plug-in loads and outlives it.
    const MappingFile mapping;
    PluginHost host(KELTO_VST_LIBRARY, { kKeyMessages });
    // Sent while the effect was made: every key unlit, then the mapped pad in its colour.
    const std::vector<HostCall> colours = host.Calls(Vst2::audioMasterVendorSpecific);
    // One call for each of the 128 keys plus one for the mapped note; the indexing below relies on
    // this count.
    ASSERT_EQ(colours.size(), 129u);
    for (std::size_t key = 0; key < 128; ++key)
    {
        EXPECT_EQ(colours[key].index, kKeyColour);
        EXPECT_EQ(colours[key].value, 2);
        EXPECT_EQ(colours[key].data, (std::vector<std::uint8_t> { std::uint8_t(key), 17 }));
    }
    EXPECT_EQ(colours[128].index, kKeyColour);
    ASSERT_EQ(colours[128].data.size(), 2u);
    EXPECT_EQ(colours[128].data[0], 36);

    // Drops the 129 colour calls, so only those from the block are counted.
    host.ClearCalls();
    host.Start(44100.0, 64);
    host.ProcessBlock(64, { MidiEvent { 0, { 0x90, 36, 100 } }, MidiEvent { 40, { 0x80, 36, 0 } } });
    const std::vector<HostCall> states = host.Calls(Vst2::audioMasterVendorSpecific);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].index, kKeyState);
    // Note 36 was played, yet the state names key 60: colours go by the mapped note, states by the
    // pad's own key.
    EXPECT_EQ(states[0].data, (std::vector<std::uint8_t> { 60, 1 }));
    EXPECT_EQ(states[1].data, (std::vector<std::uint8_t> { 60, 0 }));
}

TEST(KeltoVstNksTest, AHostThatDoesNotConfirmIsSentNothing)
{
    const MappingFile mapping;
    PluginHost host(KELTO_VST_LIBRARY);
    host.Start(44100.0, 64);
    host.ProcessBlock(64, { MidiEvent { 0, { 0x90, 36, 100 } }, MidiEvent { 40, { 0x80, 36, 0 } } });
    EXPECT_TRUE(host.Calls(Vst2::audioMasterVendorSpecific).empty());
    // The plug-in did ask, so the silence above follows from the host not confirming.
    EXPECT_FALSE(host.Calls(Vst2::audioMasterCanDo).empty());
}

} // namespace
