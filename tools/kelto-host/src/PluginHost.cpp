/*
 * Loads a VST2 plug-in, drives it and answers the calls it makes back. Both constructors end in
 * CreateThroughEntry, which runs the entry, keeps the effect and opens it; Start then comes before
 * ProcessBlock, and the destructor closes what is still open. Calls from the plug-in arrive in
 * HostCallback and go on to Answer, which replies to state queries, collects MIDI for
 * TakeMidiOutput and records the rest for Calls, CallCount and WaitForCall. One mutex guards those
 * records, the MIDI and the capabilities, as the plug-in may call from its own threads.
 */
#include "kelto-host/PluginHost.h"

#include <X11/Xlib.h>

#include "platform/System.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

namespace Morvane::KeltoHost {

using namespace Morvane::Vst2;

namespace {

constexpr const char* kHostVendor = "Morvane";
// With 256 calls kept per opcode, this bounds the kept payloads of one opcode to 1 MiB.
constexpr VstIntPtr kMaxVendorPayloadBytes = 4096;
constexpr const char* kHostProduct = "kelto-host";

int ReportXError(Display* display, XErrorEvent* error)
{
    // An error must not end the host (Xlib's default handler would exit), but a plug-in's
    // window that misbehaves is said on standard error. Only local look-ups here: an error
    // handler must not talk to the server.
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "kelto-host: X error %s: request %d, resource 0x%lx (ignored)\n", text,
                 static_cast<int>(error->request_code), static_cast<unsigned long>(error->resourceid));
    return 0;
}

std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

} // namespace

void PrepareX11()
{
    // Several hosts can live in one process, but XInitThreads has to run before other Xlib calls
    // and the handler is set for the whole process, so both are done once.
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(&ReportXError);
    });
}

PluginHost::PluginHost(const std::string& libraryPath, const std::vector<std::string>& extraCapabilities)
{
    capabilities.insert(capabilities.end(), extraCapabilities.begin(), extraCapabilities.end());
    PrepareX11();

    std::error_code pathError;
    // A bare name such as plugin.so would be left to the loader's own search path; the absolute
    // path ties it to the current folder.
    const std::string absolute = std::filesystem::absolute(libraryPath, pathError).lexically_normal().string();
    std::string reason;
    library = Platform::LoadModule(pathError ? libraryPath : absolute, &reason);
    if (library == nullptr)
        throw HostError("cannot load plug-in library '" + libraryPath + "': " + reason);

    const VSTPluginMainProc entry = FindEntry([this](const char* name) { return Platform::FindModuleSymbol(library, name); });
    if (entry == nullptr)
    {
        // The destructor does not run when a constructor throws, so a failure after the load has
        // to unload the library itself.
        Unload();
        throw HostError("'" + libraryPath + "' is not a VST2 plug-in: it has no VSTPluginMain entry");
    }
    CreateThroughEntry(entry, "'" + libraryPath + "'");
}

PluginHost::PluginHost(VSTPluginMainProc entry, const std::vector<std::string>& extraCapabilities)
{
    capabilities.insert(capabilities.end(), extraCapabilities.begin(), extraCapabilities.end());
    PrepareX11();
    if (entry == nullptr)
        throw HostError("no VSTPluginMain entry given");
    CreateThroughEntry(entry, "the linked plug-in");
}

void PluginHost::CreateThroughEntry(VSTPluginMainProc entry, const std::string& name)
{
    // The plug-in's callbacks during the entry reach this host already.
    GuestEffect::Created created = GuestEffect::Create(
        entry, [this](VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
            // While the entry runs, effect is still null, so audioMasterCurrentId is answered with
            // 0.
            return HostCallback(opcode, index, value, ptr, opt);
        });
    switch (created.failure)
    {
        case GuestEffect::Failure::kNone: break;
        case GuestEffect::Failure::kNoEffect:
        case GuestEffect::Failure::kEntryThrew:
            Unload();
            throw HostError("VSTPluginMain of " + name + " returned no effect");
        case GuestEffect::Failure::kWrongMagic:
            // Not an effect record we can talk to: it is not closed, only the library unloaded.
            Unload();
            throw HostError("VSTPluginMain of " + name + " returned an effect with the wrong magic number " +
                            Hex(created.magic));
        default:
            Unload();
            throw HostError("VSTPluginMain of " + name + " returned an effect this host cannot use: " +
                            FailureText(created.failure));
    }
    guest = std::move(created.effect);
    effect = &guest->Effect();
    // Comes before effOpen, so that the host is attached when the plug-in starts calling back from
    // it.
    guest->Attach(this);

    inputs.resize(static_cast<std::size_t>(effect->numInputs));
    outputs.resize(static_cast<std::size_t>(effect->numOutputs));
    inputPointers.resize(inputs.size());
    outputPointers.resize(outputs.size());
    Dispatch(effOpen);
}

PluginHost::~PluginHost()
{
    if (effect != nullptr)
    {
        // Order matters: the editor and the processing end while the effect is still open, and the
        // library goes last because guest and effect run code that lives in it.
        if (editorOpen)
            CloseEditor();
        if (running)
            Stop();
        guest->Close();
        effect = nullptr;
    }
    guest.reset();
    Unload();
}

void PluginHost::Unload() noexcept
{
    Platform::FreeModule(library);
    library = nullptr;
}

VstIntPtr PluginHost::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string PluginHost::DispatchText(VstInt32 opcode, VstInt32 index)
{
    return guest->Text(opcode, index);
}

PluginInfo PluginHost::Info()
{
    PluginInfo info;
    info.name = DispatchText(effGetEffectName);
    info.vendor = DispatchText(effGetVendorString);
    info.product = DispatchText(effGetProductString);
    info.uniqueId = effect->uniqueID;
    info.version = effect->version;
    info.vendorVersion = Dispatch(effGetVendorVersion);
    info.numInputs = effect->numInputs;
    info.numOutputs = effect->numOutputs;
    info.numParams = effect->numParams;
    info.numPrograms = effect->numPrograms;
    info.flags = effect->flags;
    return info;
}

void PluginHost::Start(double rate, int block)
{
    if (running)
        Stop();
    // Stored before the dispatcher calls, because the plug-in may ask for the rate or block size
    // while it handles them.
    sampleRate = rate;
    blockSize = block;
    timeInfo.sampleRate = rate;
    // Rate and block size are set while the plug-in is switched off, as plug-ins usually prepare
    // for them at effMainsChanged 1. The rate travels in the float argument, the block size in
    // value.
    Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    Dispatch(effSetBlockSize, 0, block);
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effStartProcess);
    running = true;
}

void PluginHost::Stop()
{
    Dispatch(effStopProcess);
    Dispatch(effMainsChanged, 0, 0);
    running = false;
}

void PluginHost::ProcessBlock(int numSamples, const std::vector<MidiEvent>& blockEvents)
{
    const auto length = static_cast<std::size_t>(std::max(numSamples, 0));
    for (std::size_t channel = 0; channel < inputs.size(); ++channel)
    {
        // Buffers only grow and are not cleared afterwards. An input of 100 samples in a block of
        // 512 gains 412 zeros, and what the caller wrote is passed again next time unless it is
        // overwritten.
        if (inputs[channel].size() < length)
            inputs[channel].resize(length, 0.0f);
        inputPointers[channel] = inputs[channel].data();
    }
    for (std::size_t channel = 0; channel < outputs.size(); ++channel)
    {
        // The plug-in writes every output whole: filled only when asked (to show what it left).
        if (outputPrefill)
            outputs[channel].assign(length, *outputPrefill);
        else
            outputs[channel].resize(length);
        outputPointers[channel] = outputs[channel].data();
    }

    if (!blockEvents.empty())
    {
        // events is a member, so the list outlives the dispatcher call and is still there while
        // processReplacing runs; it grows only for a larger block of events.
        if (events.Capacity() < static_cast<int>(blockEvents.size()))
            events.Reserve(static_cast<int>(blockEvents.size()));
        events.Clear();
        for (const MidiEvent& event : blockEvents)
        {
            const int size = static_cast<int>(event.bytes.size());
            // A message starting with 0xF0 is passed whole as SysEx; other messages are cut to the
            // three bytes of a short MIDI message.
            if (size > 0 && event.bytes[0] == 0xF0)
                events.AddSysex(event.deltaFrames, event.bytes.data(), size);
            else
                events.AddMidi(event.deltaFrames, event.bytes.data(), std::min(size, 3));
        }
        // Sent before the audio call, since the offsets count from the start of the block about to
        // be rendered.
        Dispatch(effProcessEvents, 0, 0, events.Get());
    }

    effect->processReplacing(effect, inputPointers.data(), outputPointers.data(), numSamples);
}

std::vector<MidiEvent> PluginHost::TakeMidiOutput()
{
    std::lock_guard<std::mutex> lock(callsMutex);
    std::vector<MidiEvent> taken;
    taken.swap(midiOutput);
    return taken;
}

float PluginHost::GetParameter(int index)
{
    return effect->getParameter(effect, index);
}

void PluginHost::SetParameter(int index, float value)
{
    effect->setParameter(effect, index, value);
}

std::vector<std::uint8_t> PluginHost::GetChunk(bool programOnly)
{
    const GuestEffect::ChunkView chunk = guest->Chunk(programOnly);
    // The view points into memory this host does not own, so the bytes are copied out. A failed
    // request and an empty chunk both come back as an empty vector.
    if (!chunk.valid || chunk.size == 0)
        return {};
    return std::vector<std::uint8_t>(chunk.data, chunk.data + chunk.size);
}

VstIntPtr PluginHost::SetChunk(const std::vector<std::uint8_t>& data, bool programOnly)
{
    return Dispatch(effSetChunk, programOnly ? 1 : 0, static_cast<VstIntPtr>(data.size()),
                    const_cast<std::uint8_t*>(data.data()));
}

std::optional<ERect> PluginHost::EditorRect()
{
    return guest->EditorRect();
}

bool PluginHost::OpenEditor(unsigned long parentWindow)
{
    // The X11 window id travels in the pointer argument. A zero answer leaves editorOpen false, so
    // the destructor then sends no effEditClose.
    editorOpen = Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parentWindow)) != 0;
    return editorOpen;
}

void PluginHost::CloseEditor()
{
    Dispatch(effEditClose);
    editorOpen = false;
}

void PluginHost::AddCapability(const std::string& capability)
{
    std::lock_guard<std::mutex> lock(callsMutex);
    capabilities.push_back(capability);
}

std::vector<HostCall> PluginHost::Calls(VstInt32 opcode) const
{
    std::lock_guard<std::mutex> lock(callsMutex);
    const auto found = calls.find(opcode);
    if (found == calls.end())
        return {};
    return {found->second.latest.begin(), found->second.latest.end()};
}

// The count runs on past the kept calls: after 300 calls this gives 300, while Calls returns the
// latest 256.
std::uint64_t PluginHost::CallCount(VstInt32 opcode) const
{
    std::lock_guard<std::mutex> lock(callsMutex);
    const auto found = calls.find(opcode);
    return found != calls.end() ? found->second.count : 0;
}

std::uint64_t PluginHost::WaitForCall(VstInt32 opcode, std::uint64_t seen, std::chrono::nanoseconds limit) const
{
    std::unique_lock<std::mutex> lock(callsMutex);
    const auto count = [&] {
        const auto found = calls.find(opcode);
        return found != calls.end() ? found->second.count : 0;
    };
    // The condition is tested before any waiting, so a call that came between reading `seen` and
    // getting here is not missed. On a timeout the returned count still equals `seen`.
    callsChanged.wait_for(lock, limit, [&] { return count() != seen; });
    return count();
}

// Counts start from 0 again, so a `seen` value taken earlier no longer fits WaitForCall. MIDI
// waiting for TakeMidiOutput stays.
void PluginHost::ClearCalls()
{
    std::lock_guard<std::mutex> lock(callsMutex);
    calls.clear();
}

VstIntPtr PluginHost::HostCallback(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (opcode == audioMasterVersion)
        return kVstVersion;
    return Answer(opcode, index, value, ptr, opt);
}

// Works in two steps: the first switch returns at once for state queries and MIDI, and what falls
// through is recorded before the second switch picks the answer.
VstIntPtr PluginHost::Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode)
    {
        case audioMasterGetTime:
            ++timeRequests;
            // Hands out the address of the member, so the plug-in reads whatever TimeInfo() holds
            // at that moment.
            return timeInfoAvailable ? reinterpret_cast<VstIntPtr>(&timeInfo) : 0;

        case audioMasterProcessEvents:
        {
            if (ptr == nullptr)
                return 0;
            const auto* block = static_cast<const VstEvents*>(ptr);
            // VST2 declares the array with only two entries, though numEvents pointers follow;
            // indexing goes through a pointer for that reason.
            VstEvent* const* list = block->events;
            std::lock_guard<std::mutex> lock(callsMutex);
            for (int i = 0; i < block->numEvents; ++i)
            {
                const VstEvent* event = list[i];
                if (event == nullptr)
                    continue;
                MidiEvent received;
                received.deltaFrames = event->deltaFrames;
                if (event->type == kVstMidiType)
                {
                    const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(midi->midiData);
                    // The status byte decides the length: a note-on 0x90 has three bytes, a
                    // program change 0xC0 two. The lower bound of 1 keeps at least the status
                    // byte.
                    received.bytes.assign(bytes, bytes + std::max(ShortMessageSize(bytes[0]), 1));
                }
                else if (event->type == kVstSysExType)
                {
                    const auto* sysex = reinterpret_cast<const VstMidiSysexEvent*>(event);
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(sysex->sysexDump);
                    // The dump belongs to the plug-in, so it is copied. Without one the event is
                    // still queued, with no bytes.
                    if (bytes != nullptr && sysex->dumpBytes > 0)
                        received.bytes.assign(bytes, bytes + sysex->dumpBytes);
                }
                midiOutput.push_back(std::move(received));
            }
            return 1;
        }

        case audioMasterGetSampleRate: return static_cast<VstIntPtr>(sampleRate);
        case audioMasterGetBlockSize: return blockSize;
        case audioMasterGetCurrentProcessLevel: return processLevel.load();
        case audioMasterGetVendorString:
            if (ptr != nullptr)
                std::snprintf(static_cast<char*>(ptr), kVstMaxVendorStrLen, "%s", kHostVendor);
            return 1;
        case audioMasterGetProductString:
            if (ptr != nullptr)
                std::snprintf(static_cast<char*>(ptr), kVstMaxProductStrLen, "%s", kHostProduct);
            return 1;
        case audioMasterGetVendorVersion: return 1;
        case audioMasterCurrentId: return effect != nullptr ? effect->uniqueID : 0;
        default: break;
    }

    HostCall call{opcode, index, value, opt, {}, {}};
    if (opcode == audioMasterCanDo && ptr != nullptr)
        call.text = static_cast<const char*>(ptr);
    // A vendor-specific call's value is the size of what it points to; what a host can keep
    // of it is bounded.
    if (opcode == audioMasterVendorSpecific && ptr != nullptr && value > 0)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(ptr);
        // A payload of 10000 bytes keeps its first 4096, while call.value still says 10000.
        call.data.assign(bytes, bytes + std::min<VstIntPtr>(value, kMaxVendorPayloadBytes));
    }
    std::lock_guard<std::mutex> lock(callsMutex);
    CallRecord& record = calls[opcode];
    ++record.count;
    if (record.latest.size() == kKeptCallsPerOpcode)
        record.latest.pop_front();
    record.latest.push_back(call);
    callsChanged.notify_all();
    switch (opcode)
    {
        case audioMasterCanDo:
            return std::find(capabilities.begin(), capabilities.end(), call.text) != capabilities.end() ? 1 : 0;
        case audioMasterSizeWindow:
        case audioMasterUpdateDisplay:
        case audioMasterIOChanged:
        case audioMasterBeginEdit:
        case audioMasterEndEdit: return 1;
        default: return 0;
    }
}

void StartStopped(PluginHost& host, double sampleRate, int blockSize, double tempo)
{
    host.Start(sampleRate, blockSize);
    Vst2::VstTimeInfo& time = host.TimeInfo();
    // Clears the position and any flags of an earlier run. This also wipes the rate Start stored,
    // so it is set again; the playing flag is left out below, which means stopped.
    time = Vst2::VstTimeInfo{};
    time.sampleRate = sampleRate;
    time.tempo = tempo;
    time.timeSigNumerator = 4;
    time.timeSigDenominator = 4;
    time.flags = Vst2::kVstPpqPosValid | Vst2::kVstTempoValid | Vst2::kVstTimeSigValid;
}

} // namespace Morvane::KeltoHost
