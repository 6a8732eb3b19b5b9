// The algorithm callback, on the host's audio thread: nothing here allocates, locks or opens
// a file except the log line of a caught exception. Lines about refused contexts are debug
// lines: unless "process" is logged at debug they cost one look-up.

#include "quillax/guest/AlgorithmContext.h"
#include "quillax/Quillax_Parameters.h"

#include "QuillaxLog.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace Morvane::Quillax {

namespace {

constexpr const char* kProcess = "process";

// The refusals and the bypass are kept out of the block path's code: the less code a block
// runs through, the fewer lines the guest's own work has pushed out of the cache.
[[gnu::cold]] void Zero(float* const* outputs, int first, std::int32_t length)
{
    if (outputs == nullptr || length <= 0)
        return;
    for (int channel = first; channel < kOutputChannels; ++channel)
        if (float* out = outputs[channel])
            std::fill_n(out, length, 0.0f);
}

// Bypassed: the stereo input on the main pair, the stems silent.
[[gnu::cold]] void Bypass(const Quillax_AlgorithmContext& context, std::int32_t length)
{
    if (context.mOutputs == nullptr || length <= 0)
        return;
    for (int channel = 0; channel < kInputChannels; ++channel)
    {
        float* out = context.mOutputs[channel];
        if (out == nullptr)
            continue;
        const float* in = context.mInputs != nullptr ? context.mInputs[channel] : nullptr;
        if (in == nullptr)
            std::fill_n(out, length, 0.0f);
        else if (in != out)
            std::memmove(out, in, static_cast<std::size_t>(length) * sizeof(float));
    }
    Zero(context.mOutputs, kInputChannels, length);
}

// A context without its length or a channel: silent. Out of line, with its log line's
// formatting: the block path keeps a small frame and few code lines.
[[gnu::cold, gnu::noinline]] void Refuse(const Quillax_AlgorithmContext& context, std::int32_t length)
{
    Log(kProcess, kLogDebug, "Quillax_AlgorithmProcessFunction",
        " context refused (no buffer length, a negative one or a missing channel): silent");
    Zero(context.mOutputs, 0, length);
}

// Every channel the guest is handed must be there.
bool ChannelsPresent(const Quillax_AlgorithmContext& context)
{
    if (context.mInputs == nullptr || context.mOutputs == nullptr)
        return false;
    return std::find(context.mInputs, context.mInputs + kInputChannels, nullptr) == context.mInputs + kInputChannels &&
           std::find(context.mOutputs, context.mOutputs + kOutputChannels, nullptr) ==
               context.mOutputs + kOutputChannels;
}

[[gnu::cold]] void LogException(const char* message) noexcept
{
    try
    {
        Log(kProcess, kLogError, "Exception in Process - ", message);
    }
    catch (...)
    {
        // No memory for the line: the context still goes silent.
    }
}

void Run(IFakeHost& fakeHost, const Quillax_AlgorithmContext* record, const Quillax_AlgorithmContext& context,
         std::int32_t length)
{
    try
    {
        fakeHost.Process(record);
        return;
    }
    catch (const std::exception& error)  // CException among them
    {
        LogException(error.what());
    }
    catch (...)
    {
        LogException("unknown exception");
    }
    // Whatever the guest left half-written goes silent; the next context still runs.
    Zero(context.mOutputs, 0, length);
}

void ProcessContext(void* record)
{
    if (record == nullptr)
        return;
    Quillax_AlgorithmContext context;
    std::memcpy(&context, record, sizeof context);
    const std::int32_t declared = context.mBufferLength != nullptr ? *context.mBufferLength : 0;
    const std::int32_t length = std::max(declared, 0);

    if (context.mBypass != nullptr && *context.mBypass != 0)
    {
        Bypass(context, length);
        return;
    }

    Quillax_Parameters* parameters = nullptr;
    if (context.mPrivateData != nullptr)
        std::memcpy(&parameters, context.mPrivateData, sizeof parameters);
    if (parameters == nullptr)
    {
        Zero(context.mOutputs, 0, length);
        return;
    }

    const Quillax_Parameters::ProcessScope scope(*parameters);
    IFakeHost* fakeHost = scope.Entered();
    if (fakeHost == nullptr)
    {
        Zero(context.mOutputs, 0, length);
        return;
    }
    if (context.mBufferLength == nullptr || declared < 0 || !ChannelsPresent(context))
    {
        Refuse(context, length);
        return;
    }
    Run(*fakeHost, static_cast<const Quillax_AlgorithmContext*>(record), context, length);
}

} // namespace

void Quillax_AlgorithmProcessFunction(void* const instancesBegin[], const void* instancesEnd)
{
    if (instancesBegin == nullptr || instancesEnd == nullptr)
        return;
    const auto* end = static_cast<void* const*>(instancesEnd);
    for (void* const* instance = instancesBegin; instance < end; ++instance)
    {
        try
        {
            ProcessContext(*instance);
        }
        catch (...)
        {
            // Only a debug line can throw here (out of memory); the next context still runs.
        }
    }
}

} // namespace Morvane::Quillax
