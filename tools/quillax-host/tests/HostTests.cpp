// The host library over the built Quillax: instances and editors opened through the
// procedures, several contexts per call, the plug-in's objects counted; and the chunk file
// the tool keeps.

#include "HostTestSupport.h"

#include "quillax-host/ChunkFile.h"
#include "quillax-host/Instance.h"
#include "quillax-host/PluginModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Morvane::QuillaxHost::Testing {
namespace {

// The members depend on their order: the copied library must exist before the module loads it, the
// description comes from the module, and effect refers into the description. They are destroyed in
// reverse, so the module goes before its folder and environment.
class QuillaxLibrary : public ::testing::Test
{
protected:
    GuestlessQuillax guestless;
    PluginModule module{guestless.library};
    Description description = module.Describe();
    // at(0) throws when the library describes no effect, so such a library fails in the fixture
    // before a test body runs.
    const Effect& effect = description.effects.at(0);

    std::unique_ptr<Instance> Open(int maxBlockLength = 256)
    {
        return Instance::Open(effect, module.ClassFactory(kAAX_ProcPtrID_Create_EffectParameters), 48000.0f,
                              maxBlockLength);
    }
};

TEST_F(QuillaxLibrary, AnInstanceWithoutGuestHasTheBypassAloneAndIsSilent)
{
    auto instance = Open();
    const std::vector<ParameterInfo> parameters = instance->Parameters();
    ASSERT_EQ(parameters.size(), 1u);
    EXPECT_EQ(parameters[0].id, "MasterBypassID");
    EXPECT_EQ(parameters[0].name, "Master Bypass");
    EXPECT_EQ(instance->PostedPackets(), (std::vector<PostedPacket>{{0, {0, 0, 0, 0}}}));
    const unsigned char* block = instance->PrivateData(8);
    ASSERT_NE(block, nullptr);
    void* address = nullptr;
    // Copies the first pointer-sized bytes of the block, which avoids reading a pointer through a
    // cast from byte storage.
    std::memcpy(&address, block, sizeof address);
    EXPECT_NE(address, nullptr);

    // Two instances in one call; the second bypassed.
    auto bypassed = Open();
    ASSERT_EQ(bypassed->SetParameter("MasterBypassID", 1.0), AAX_SUCCESS);
    for (Instance* each : {instance.get(), bypassed.get()})
    {
        // NaN compares unequal to everything, itself included, so an output sample the plug-in
        // leaves unwritten cannot pass the equality checks below.
        each->SetOutputPrefill(std::numeric_limits<float>::quiet_NaN());
        // The channels differ by one step, so swapped channels would show: sample 10 is 10/512 on
        // channel 0 and 11/512 on channel 1.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
                each->Input(channel)[i] = static_cast<float>(i + channel) / 512.0f;
    }
    // 200 samples is less than the 256 the instances were opened with, which leaves a tail that
    // must stay untouched.
    ProcessBlock({instance.get(), bypassed.get()}, 200);
    for (int channel = 0; channel < 34; ++channel)
        for (int i = 0; i < 200; ++i)
        {
            ASSERT_EQ(instance->Output(channel)[i], 0.0f) << channel << ' ' << i;
            // Bypass copies inputs 0 and 1 to the outputs of the same number; outputs 2 to 33 must
            // be written with silence.
            ASSERT_EQ(bypassed->Output(channel)[i], channel < 2 ? bypassed->Input(channel)[i] : 0.0f) << channel;
        }
    // Sample 200 is the first one past the block, so it must still hold the prefill.
    EXPECT_TRUE(std::isnan(instance->Output(0)[200]));
}

TEST_F(QuillaxLibrary, AnEditorWithoutGuestKeepsTheHostsSize)
{
    auto instance = Open();
    auto editor = Editor::Open(*instance, effect, module.ClassFactory(kAAX_ProcPtrID_Create_EffectGUI));
    // The second round opens a view again on the same editor after the first was closed.
    for (int round = 0; round < 2; ++round)
    {
        // The parent window is only a number here, not a window that was created.
        ASSERT_EQ(editor->OpenView(reinterpret_cast<void*>(0x400001)), AAX_SUCCESS);
        ASSERT_EQ(editor->Idle(), AAX_SUCCESS);
        // The vertical extent comes first: 400 high and 600 wide. The call may change the point,
        // and the checks below require that it does not.
        AAX_Point size{400.0f, 600.0f};
        ASSERT_EQ(editor->ViewSize(size), AAX_SUCCESS);
        EXPECT_EQ(size.vert, 400.0f);
        EXPECT_EQ(size.horz, 600.0f);
        ASSERT_EQ(editor->CloseView(), AAX_SUCCESS);
    }
    EXPECT_TRUE(editor->SizeRequests().empty());
}

TEST_F(QuillaxLibrary, ThePlugInCountsItsObjects)
{
    EXPECT_TRUE(module.CanUnloadNow());
    {
        auto instance = Open();
        auto editor = Editor::Open(*instance, effect, module.ClassFactory(kAAX_ProcPtrID_Create_EffectGUI));
        EXPECT_FALSE(module.CanUnloadNow());
        // Dropping the caller's pointer does not bring the plug-in's object count to zero, so the
        // module must still refuse to unload.
        instance.reset();  // the editor still holds the effect parameters
        EXPECT_FALSE(module.CanUnloadNow());
    }
    // The editor was destroyed at the end of the scope above, and with it the last hold on the
    // plug-in's objects.
    EXPECT_TRUE(module.CanUnloadNow());
    EXPECT_EQ(module.RegisterComponent(0), AAX_SUCCESS);
    EXPECT_THROW(module.ClassFactory(2), HostError);
}

TEST(PluginModule, RefusesWhatIsNotAPlugInOfOurKit)
{
    // Three kinds of refusal: a relative path, an absolute path with no file, and a system library
    // that is no plug-in.
    EXPECT_THROW(PluginModule("build/Quillax.so"), HostError);
    EXPECT_THROW(PluginModule("/no/such/library.so"), HostError);
    EXPECT_THROW(PluginModule("/lib/x86_64-linux-gnu/libm.so.6"), HostError);
}

TEST(ChunkFile, RoundTripAndMalformedFiles)
{
    // The second chunk has no data, so the round trip covers a length of zero as well.
    const std::vector<Chunk> chunks{{AAX_FourCharCode("AXpv"), {1, 2, 3}}, {AAX_FourCharCode("MvZK"), {}}};
    const std::vector<std::uint8_t> file = WriteChunkFile(chunks);
    EXPECT_EQ(ReadChunkFile(file.data(), file.size()), chunks);

    // Returns a copy of the valid file with four bytes replaced, lowest byte first: 0x12345678 is
    // stored as 78 56 34 12. Each case thus differs from a readable file in one word.
    const auto withWord = [&](std::size_t at, std::uint32_t word) {
        std::vector<std::uint8_t> changed = file;
        for (int i = 0; i < 4; ++i)
            changed.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(word >> (8 * i));
        return changed;
    };
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> trailing = file;
    trailing.push_back(0);
    // The word at 0 is the magic, at 4 the version, at 8 the chunk count and at 16 the first
    // chunk's length, 3 in the valid file. The last two cases are one byte short and one byte
    // long, so the size must match exactly.
    const Case cases[] = {
        {"empty", {}},
        {"another magic", withWord(0, 0x12345678)},
        {"another version", withWord(4, 2)},
        {"more chunks than bytes", withWord(8, 0xFFFFFFFF)},
        {"a chunk longer than the file", withWord(16, 1000)},
        {"cut short", std::vector<std::uint8_t>(file.begin(), file.end() - 1)},
        {"bytes after the last chunk", trailing},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ReadChunkFile(c.bytes.data(), c.bytes.size()), HostError);
    }
}

} // namespace
} // namespace Morvane::QuillaxHost::Testing
