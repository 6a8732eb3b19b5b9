// The built stand-in as the importer meets it: opened with dlopen, its eight C entry points
// bound by name, nothing else exported.

#include "platform/rex/LoopFile.h"
#include "platform/rex/RexLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

namespace Morvane::Platform::Rex {
namespace {

// Opens the library afresh for each test and binds its functions to members, which the tests then
// call like a host. One test expects a create call before initialize to fail, and dlclose need not
// unload the library, so a test that initializes must also uninitialize to leave no state for the
// next.
class SharedLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RTLD_NOW makes a missing dependency symbol fail here and not at a later call; RTLD_LOCAL
        // keeps the exports out of the lookup of other modules.
        m_handle = dlopen(KELTO_REX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        Bind(initialize, "REXInitializeDLL");
        Bind(uninitialize, "REXUninitializeDLL");
        Bind(create, "REXCreate");
        Bind(setRate, "REXSetOutputSampleRate");
        Bind(getInfo, "REXGetInfo");
        Bind(getCreatorInfo, "REXGetCreatorInfo");
        Bind(getSliceInfo, "REXGetSliceInfo");
        Bind(renderSlice, "REXRenderSlice");
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp failed to open the library, so the handle can still be
        // null.
        if (m_handle != nullptr)
            dlclose(m_handle);
    }

    template <class Fn>
    void Bind(Fn& fn, const char* name)
    {
        // The pointer type comes from the member passed in, and dlsym knows nothing of signatures:
        // a wrong declaration would still bind. A failed assertion leaves only Bind, so SetUp goes
        // on to the other names, but the test body is then skipped.
        fn = reinterpret_cast<Fn>(dlsym(m_handle, name));
        ASSERT_NE(fn, nullptr) << name;
    }

    void* m_handle = nullptr;
    REXInitializeDLLFn initialize = nullptr;
    REXUninitializeDLLFn uninitialize = nullptr;
    REXCreateFn create = nullptr;
    REXSetOutputSampleRateFn setRate = nullptr;
    REXGetInfoFn getInfo = nullptr;
    REXGetCreatorInfoFn getCreatorInfo = nullptr;
    REXGetSliceInfoFn getSliceInfo = nullptr;
    REXRenderSliceFn renderSlice = nullptr;
};

// Cues at 100 and 200 cut 300 frames into three equal slices of one quarter each. Multiples of
// 1/512 are exact in a float, so rendered samples can be compared with ==, and the negated right
// channel exposes swapped outputs.
std::vector<std::uint8_t> ThreeSliceLoop()
{
    LoopFileContent content;
    content.channels = { std::vector<float>(300), std::vector<float>(300) };
    for (std::size_t i = 0; i < 300; ++i)
    {
        content.channels[0][i] = static_cast<float>(i) / 512.0f;
        content.channels[1][i] = -static_cast<float>(i) / 512.0f;
    }
    content.encoding = SampleEncoding::Float32;
    content.cues = { 100, 200 };
    content.withLoopChunk = true;
    content.quarters = 3.0f;
    content.beatsPerBar = 3;
    return BuildLoopFile(content);
}

TEST_F(SharedLibrary, ExportsOnlyTheEightEntryPoints)
{
    // The decoder inside is linked from a static library whose symbols stay hidden.
    EXPECT_EQ(dlsym(m_handle, "_ZN7Morvane8Platform3Rex14DecodeLoopFileEPKhmRNS1_11DecodedLoopE"), nullptr);
}

TEST_F(SharedLibrary, ImportSequenceDescribesAndRendersTheSlices)
{
    const auto bytes = ThreeSliceLoop();
    ASSERT_EQ(initialize(), kResultOk);
    REXLoop* loop = nullptr;
    ASSERT_EQ(create(&loop, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr,
                     nullptr),
              kResultOk);
    ASSERT_NE(loop, nullptr);
    // At 44100 the slice lengths below equal the 100 frames stored in the file.
    EXPECT_EQ(setRate(loop, 44100), kResultOk);

    LoopInfoRecord info;
    // The fill pattern shows that the zero expected in values[1] was written by the call and was
    // not there before.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_EQ(getInfo(loop, kLoopInfoBytes, &info), kResultOk);
    EXPECT_EQ(info.values[kLoopInfoChannels], 2);
    EXPECT_EQ(info.values[kLoopInfoSliceCount], 3);
    EXPECT_EQ(info.values[kLoopInfoBeatsPerBar], 3);
    EXPECT_EQ(info.values[1], 0);

    CreatorInfoRecord creator;
    std::memset(&creator, 0x55, sizeof creator);
    EXPECT_EQ(getCreatorInfo(loop, kCreatorInfoBytes, &creator), kErrorNoCreatorInfo);
    // The call reports that there is no creator info, yet it still clears the record from its
    // first byte to its last, so a caller that ignores the code reads empty fields.
    EXPECT_EQ(creator.bytes[0], 0);
    EXPECT_EQ(creator.bytes[kCreatorInfoBytes - 1], 0);

    for (int i = 0; i < 3; ++i)
    {
        SliceInfoRecord slice {};
        ASSERT_EQ(getSliceInfo(loop, i, kSliceInfoBytes, &slice), kResultOk);
        EXPECT_EQ(slice.position, i * kPositionsPerQuarter);
        EXPECT_EQ(slice.frames, 100);
        std::vector<float> left(100), right(100);
        float* outputs[2] = { left.data(), right.data() };
        ASSERT_EQ(renderSlice(loop, i, 100, outputs), kResultOk);
        // Frame 7 of slice i is loop frame 100 * i + 7, for instance 207/512 in slice 2.
        EXPECT_EQ(left[7], static_cast<float>(100 * i + 7) / 512.0f);
        EXPECT_EQ(right[7], -static_cast<float>(100 * i + 7) / 512.0f);
    }
    // Another rate: the lengths follow it.
    ASSERT_EQ(setRate(loop, 88200), kResultOk);
    SliceInfoRecord slice {};
    ASSERT_EQ(getSliceInfo(loop, 1, kSliceInfoBytes, &slice), kResultOk);
    // 100 frames at twice the rate become 200, without creating the loop again.
    EXPECT_EQ(slice.frames, 200);

    // The last user frees the loops: the handle is no longer known.
    EXPECT_EQ(uninitialize(), kResultOk);
    // The old pointer serves only as a value to look up here. The answer is the invalid-handle
    // code, not the not-initialized one.
    EXPECT_EQ(getInfo(loop, kLoopInfoBytes, &info), kErrorInvalidHandle);
}

TEST_F(SharedLibrary, RefusesBadCallsWithItsCodes)
{
    const auto bytes = ThreeSliceLoop();
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    REXLoop* loop = nullptr;
    // The arguments are good, so the missing initialize is the only reason to refuse, and the
    // output handle stays null.
    EXPECT_EQ(create(&loop, data, size, nullptr, nullptr), kErrorNotInitialized);
    EXPECT_EQ(loop, nullptr);

    ASSERT_EQ(initialize(), kResultOk);
    const char notALoop[] = "FORM....AIFF";
    // The length of 12 leaves out the string's terminator.
    EXPECT_EQ(create(&loop, notALoop, 12, nullptr, nullptr), kErrorNotALoop);
    EXPECT_EQ(create(nullptr, data, size, nullptr, nullptr), kErrorInvalidArgument);
    EXPECT_EQ(create(&loop, data, -1, nullptr, nullptr), kErrorInvalidArgument);
    ASSERT_EQ(create(&loop, data, size, nullptr, nullptr), kResultOk);

    LoopInfoRecord info {};
    SliceInfoRecord slice {};
    CreatorInfoRecord creator {};
    float buffer[100];
    // Each render call in this test is refused, so the null right output and the unset buffer are
    // not used.
    float* outputs[2] = { buffer, nullptr };
    // The caller states the size of its record, and these calls pass sizes other than the
    // constants the import test uses.
    EXPECT_EQ(getInfo(loop, 32, &info), kErrorInvalidArgument);
    EXPECT_EQ(getInfo(loop, kLoopInfoBytes, nullptr), kErrorInvalidArgument);
    EXPECT_EQ(getCreatorInfo(loop, 1024, &creator), kErrorInvalidArgument);
    EXPECT_EQ(getSliceInfo(loop, 0, 16, &slice), kErrorInvalidArgument);
    EXPECT_EQ(getSliceInfo(loop, 3, kSliceInfoBytes, &slice), kErrorInvalidSlice);
    EXPECT_EQ(renderSlice(loop, -1, 100, outputs), kErrorInvalidSlice);
    EXPECT_EQ(renderSlice(loop, 0, -5, outputs), kErrorInvalidArgument);
    EXPECT_EQ(renderSlice(loop, 0, 100, nullptr), kErrorInvalidArgument);
    EXPECT_EQ(setRate(loop, 0), kErrorInvalidArgument);
    // Points at live memory that is not a loop: a handle counts only if create gave it out, and
    // null gets the same code.
    auto* stranger = reinterpret_cast<REXLoop*>(&info);
    EXPECT_EQ(getInfo(stranger, kLoopInfoBytes, &info), kErrorInvalidHandle);
    EXPECT_EQ(renderSlice(nullptr, 0, 100, outputs), kErrorInvalidHandle);
    EXPECT_EQ(uninitialize(), kResultOk);
}

} // namespace
} // namespace Morvane::Platform::Rex
