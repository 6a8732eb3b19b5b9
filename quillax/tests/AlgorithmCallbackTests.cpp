// The algorithm callback over two instances per call: bypass, silence whenever the guest is
// not run, the guest's Process with the context, lengths, missing pointers and a guest that
// throws; and that none of its paths allocates, locks or opens a file.

#include "QuillaxTestSupport.h"

#include "LogCapture.h"

#include "base/core/Exception.h"
#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Morvane::Quillax::Testing {
namespace {

using QuillaxHost::Instance;

// NaN tells a sample nobody wrote from one written as zero. It does not compare equal even to
// itself, so checks for it need std::isnan.
constexpr float kUnwritten = std::numeric_limits<float>::quiet_NaN();

// What an instance's outputs hold after a call.
enum class Outputs
{
    Guest,      // the fake's marker on all 34
    Silence,    // zero on all 34
    Untouched,  // as the host left them
    Bypassed,   // the input on 0 and 1, zero on the others
};

// Two instances processed in one call. Each fake writes its marker (1 and 2) on every output.
struct TwoInstances
{
    FakeInstance first;
    FakeInstance second;

    // A first argument of -1 builds the first instance without a guest, whose fake is then null;
    // Mark allows for that.
    explicit TwoInstances(bool firstHasGuest = true) : first(firstHasGuest ? 12 : -1), second(12)
    {
        for (FakeInstance* rig : {&first, &second})
        {
            rig->instance->SetOutputPrefill(kUnwritten);
            // The input runs from -1.0 to 0.99 in steps of 0.01: sample 1 of channel 0 is 37 / 100
            // - 1 = -0.63, and sample 0 of channel 1 is 11 / 100 - 1 = -0.89. The offset of 11
            // makes the channels differ at each sample, so a bypass that swapped them would fail.
            for (int channel = 0; channel < kInputChannels; ++channel)
                for (int i = 0; i < rig->instance->MaxBlockLength(); ++i)
                    rig->instance->Input(channel)[i] = static_cast<float>((i * 37 + channel * 11) % 200) / 100.0f - 1.0f;
        }
        Mark(first, 1.0f);
        Mark(second, 2.0f);
    }

    static void Mark(FakeInstance& rig, float marker)
    {
        if (rig.fake == nullptr)
            return;
        // Fills only the length given in the context, so samples beyond it keep their NaN prefill.
        rig.fake->onProcess = [marker](const Quillax_AlgorithmContext* context) {
            for (int channel = 0; channel < kOutputChannels; ++channel)
                std::fill_n(context->mOutputs[channel], *context->mBufferLength, marker);
        };
    }

    void Process(std::int32_t length)
    {
        QuillaxHost::ProcessBlock({first.instance.get(), second.instance.get()}, length);
    }
};

// Checks the whole buffer and not just the processed length: with a length of 64, sample 64 and
// those after it must still be NaN, which reveals a write past the block. It returns at the first
// wrong sample, so one broken output does not produce thousands of failures.
void ExpectOutputs(Instance& instance, Outputs expected, float marker, int length)
{
    for (int channel = 0; channel < kOutputChannels; ++channel)
    {
        const float* out = instance.Output(channel);
        for (int i = 0; i < instance.MaxBlockLength(); ++i)
        {
            // This start value already covers the samples past the length and the Untouched case,
            // which is why that case assigns nothing.
            float want = kUnwritten;
            if (i < length)
            {
                switch (expected)
                {
                case Outputs::Guest: want = marker; break;
                case Outputs::Silence: want = 0.0f; break;
                case Outputs::Untouched: break;
                case Outputs::Bypassed: want = channel < 2 ? instance.Input(channel)[i] : 0.0f; break;
                }
            }
            const bool same = std::isnan(want) ? std::isnan(out[i]) : out[i] == want;
            if (!same)
            {
                ADD_FAILURE() << "output " << channel << " sample " << i << ": " << out[i] << " instead of " << want;
                return;
            }
        }
    }
}

// Each case disturbs the first instance only. The second must still deliver its marker 2 from
// exactly one guest call, which shows that a context that is refused, bypassed or throwing does
// not affect the one after it.
TEST(AlgorithmCallback, EachContextOfACall)
{
    // Stands for a private data block that exists but holds a zero address, unlike the case where
    // the field itself is null. Being static, it can be used by the lambda without a capture.
    static std::uint64_t zeroBlock = 0;
    struct Case
    {
        const char* name;
        bool firstHasGuest;
        std::function<void(FakeInstance&)> arrange;
        Outputs firstOutputs;
        int firstGuestCalls;
    };
    const Case cases[] = {
        {"running", true, {}, Outputs::Guest, 1},
        {"bypassed", true, [](FakeInstance& rig) { rig.instance->SetParameter(kBypassParameterID, 1.0); },
         Outputs::Bypassed, 0},
        {"bypassed without guest", false,
         [](FakeInstance& rig) { rig.instance->SetParameter(kBypassParameterID, 1.0); }, Outputs::Bypassed, 0},
        {"no guest", false, {}, Outputs::Silence, 0},
        {"no private data", true, [](FakeInstance& rig) { rig.instance->SetContextField(kFieldPrivateData, nullptr); },
         Outputs::Silence, 0},
        {"a null address", true,
         [](FakeInstance& rig) { rig.instance->SetContextField(kFieldPrivateData, &zeroBlock); }, Outputs::Silence, 0},
        {"no bypass word", true, [](FakeInstance& rig) { rig.instance->SetContextField(kFieldBypass, nullptr); },
         Outputs::Guest, 1},
        {"the guest throws a CException", true,
         [](FakeInstance& rig) {
             rig.fake->onProcess = [](const Quillax_AlgorithmContext* context) {
                 // Writes 0.5 on the first output before throwing, so the expected silence shows
                 // that the callback also clears what the guest had already written.
                 std::fill_n(context->mOutputs[0], *context->mBufferLength, 0.5f);
                 throw CException("guest failure", "Guest.cpp", 12);
             };
         },
         Outputs::Silence, 1},
        {"the guest throws something else", true,
         [](FakeInstance& rig) { rig.fake->onProcess = [](const Quillax_AlgorithmContext*) { throw 42; }; },
         Outputs::Silence, 1},
    };
    for (const int length : {64, 4096})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + ", length " + std::to_string(length));
            // A new pair for each case and length, so neither changed fields nor call counts carry
            // over.
            TwoInstances rigs(c.firstHasGuest);
            if (c.arrange)
                c.arrange(rigs.first);
            rigs.Process(length);
            ExpectOutputs(*rigs.first.instance, c.firstOutputs, 1.0f, length);
            // The throwing cases expect 1, because the guest was entered before it failed.
            EXPECT_EQ(rigs.first.journal->processCalls.load(), c.firstGuestCalls);
            // The second context always runs.
            ExpectOutputs(*rigs.second.instance, Outputs::Guest, 2.0f, length);
            EXPECT_EQ(rigs.second.journal->processCalls.load(), 1);
        }
    }
}

// Comparing addresses shows that the guest is given the host's own context and not a copy. The
// length starts at -7 so that a guest that was never called cannot pass by chance.
TEST(AlgorithmCallback, TheGuestGetsTheHostsContext)
{
    TwoInstances rigs;
    const void* seen = nullptr;
    std::int32_t seenLength = -7;
    rigs.first.fake->onProcess = [&](const Quillax_AlgorithmContext* context) {
        seen = context;
        seenLength = *context->mBufferLength;
    };
    rigs.Process(300);
    EXPECT_EQ(seen, rigs.first.instance->Context());
    EXPECT_EQ(seenLength, 300);
}

TEST(AlgorithmCallback, LengthsAndMissingPointers)
{
    struct Case
    {
        const char* name;
        std::int32_t length;
        std::function<void(Instance&)> arrange;
        Outputs outputs;
        int guestCalls;
    };
    // Length 0 and a negative length both leave the outputs alone, but only length 0 reaches the
    // guest. Without the input array the outputs can still be written, so silence is expected
    // there, while a missing length or output array leaves nothing to write to.
    const Case cases[] = {
        {"length 0 writes nothing but runs the guest", 0, {}, Outputs::Untouched, 1},
        {"a negative length writes nothing", -1, {}, Outputs::Untouched, 0},
        {"no length field", 64, [](Instance& i) { i.SetContextField(kFieldBufferLength, nullptr); },
         Outputs::Untouched, 0},
        {"no output array", 64, [](Instance& i) { i.SetContextField(kFieldAudioOutputs, nullptr); },
         Outputs::Untouched, 0},
        {"no input array", 64, [](Instance& i) { i.SetContextField(kFieldAudioInputs, nullptr); },
         Outputs::Silence, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TwoInstances rigs;
        if (c.arrange)
            c.arrange(*rigs.first.instance);
        rigs.Process(c.length);
        // A length of -1 becomes 0 here, so every sample of the buffer has to be unwritten.
        ExpectOutputs(*rigs.first.instance, c.outputs, 1.0f, std::max(c.length, 0));
        EXPECT_EQ(rigs.first.journal->processCalls.load(), c.guestCalls);
        // Both contexts of the call get the same length.
        EXPECT_EQ(rigs.second.journal->processCalls.load(), c.length < 0 ? 0 : 1);
    }
}

// One null output among the 34 is enough to keep the guest from running, and the remaining
// channels must be zeroed. Channel 17's own buffer keeps its NaN, because the callback was never
// given its address.
TEST(AlgorithmCallback, AMissingChannelSilencesTheOthers)
{
    TwoInstances rigs;
    float* channels[kOutputChannels];
    for (int channel = 0; channel < kOutputChannels; ++channel)
        channels[channel] = const_cast<float*>(rigs.first.instance->Output(channel));
    channels[17] = nullptr;
    rigs.first.instance->SetContextField(kFieldAudioOutputs, channels);
    rigs.Process(64);
    EXPECT_EQ(rigs.first.journal->processCalls.load(), 0);
    for (int channel = 0; channel < kOutputChannels; ++channel)
    {
        // Looks at the last sample of the block, index 63 for a length of 64, so a fill that
        // stopped early would be noticed.
        const float last = rigs.first.instance->Output(channel)[63];
        if (channel == 17)
            EXPECT_TRUE(std::isnan(last));
        else
            EXPECT_EQ(last, 0.0f) << channel;
    }
}

TEST(AlgorithmCallback, ABypassedMissingInputGivesSilence)
{
    TwoInstances rigs;
    rigs.first.instance->SetParameter(kBypassParameterID, 1.0);
    // Only the second input is missing. Output 0 must still carry the first input, and output 1
    // must be zero rather than unwritten.
    float* inputs[kInputChannels] = {rigs.first.instance->Input(0), nullptr};
    rigs.first.instance->SetContextField(kFieldAudioInputs, inputs);
    rigs.Process(64);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ(rigs.first.instance->Output(0)[i], rigs.first.instance->Input(0)[i]);
        ASSERT_EQ(rigs.first.instance->Output(1)[i], 0.0f);
    }
}

TEST(AlgorithmCallback, AnExceptionIsLoggedAndTheNextContextRuns)
{
    Morvane::Testing::LogCapture lines({"process"}, kLogError);
    TwoInstances rigs;
    // The message, file name and number passed here come back in the expected log line. The second
    // throw is an int, which carries no text and is logged as an unknown exception.
    rigs.first.fake->onProcess = [](const Quillax_AlgorithmContext*) { throw CException("guest failure", "Guest.cpp", 12); };
    rigs.Process(32);
    EXPECT_NE(lines.LineWith(LogTail("process", kLogError, "Exception in Process - guest failure(Guest.cpp::Line 12)")),
              "");
    rigs.first.fake->onProcess = [](const Quillax_AlgorithmContext*) { throw 42; };
    rigs.Process(32);
    EXPECT_NE(lines.LineWith(LogTail("process", kLogError, "Exception in Process - unknown exception")), "");
    // One guest call for each of the two blocks: the second instance ran although the first one
    // threw both times.
    EXPECT_EQ(rigs.second.journal->processCalls.load(), 2);
}

// No path of the callback allocates, locks or opens a file; the debug line of a refused
// context costs nothing while "process" is not logged at debug.
TEST(AlgorithmCallback, AllocatesNothing)
{
    // Captures from info level up, so debug lines stay off. The count of 0 at the end shows that
    // none of the runs logged anything at info or above.
    Morvane::Testing::LogCapture lines({"process"}, kLogInfo);
    TwoInstances rigs;
    const auto run = [&](const char* path, std::int32_t length) {
        SCOPED_TRACE(path);
        void* contexts[] = {rigs.first.instance->Context(), rigs.second.instance->Context()};
        // Preparing, finishing and building the context array happen outside the watched span, so
        // that only the callback itself is measured.
        rigs.first.instance->Prepare(length);
        rigs.second.instance->Prepare(length);
        Morvane::Testing::AllocationWatch watch;
        QuillaxHost::CallProcessProc(OwnComponent(), contexts, 2);
        EXPECT_EQ(watch.Stop(), 0) << watch.Seen();
        rigs.first.instance->Finish();
        rigs.second.instance->Finish();
    };
    run("guest", 512);
    run("length 0", 0);
    run("negative length", -5);
    // The changes add up from here on: the later runs keep the missing input array, and the bypass
    // run has no private data either.
    rigs.first.instance->SetContextField(kFieldAudioInputs, nullptr);
    run("refused context", 512);
    rigs.first.instance->SetContextField(kFieldPrivateData, nullptr);
    run("no private data", 512);
    rigs.first.instance->SetParameter(kBypassParameterID, 1.0);
    run("bypass", 512);
    EXPECT_EQ(lines.Count(), 0u);
}

} // namespace
} // namespace Morvane::Quillax::Testing
