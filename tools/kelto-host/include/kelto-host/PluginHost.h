#pragma once

// A small VST2 host: loads a plug-in library by path through its VSTPluginMain, drives the
// effect through its dispatcher and processing calls, answers the plug-in's host callback
// (time information, MIDI output, automation, window size) and unloads the library again.
// The command-line tool renders with it; tests use it as the plug-in's host.

#include "host-support/HostError.h"
#include "platform/vst2/AEffect.h"
#include "platform/vst2/EventList.h"
#include "platform/vst2/host/GuestEffect.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Morvane::KeltoHost {

using Vst2::VstInt32;
using Vst2::VstIntPtr;

// Every failure of loading and driving a plug-in, with a message for the user.
using HostSupport::HostError;

// One MIDI or SysEx message at a sample offset of a block.
struct MidiEvent
{
    int deltaFrames = 0;
    std::vector<std::uint8_t> bytes;

    bool operator==(const MidiEvent&) const = default;
};

// One call the plug-in made to the host callback.
struct HostCall
{
    VstInt32 opcode = 0;
    VstInt32 index = 0;
    VstIntPtr value = 0;
    float opt = 0.0f;
    std::string text;  // the capability asked for by audioMasterCanDo
    std::vector<std::uint8_t> data;  // what an audioMasterVendorSpecific call carried (value bytes)
};

// What the effect reports about itself.
struct PluginInfo
{
    std::string name;
    std::string vendor;
    std::string product;
    VstInt32 uniqueId = 0;
    VstInt32 version = 0;
    VstIntPtr vendorVersion = 0;
    int numInputs = 0;
    int numOutputs = 0;
    int numParams = 0;
    int numPrograms = 0;
    VstInt32 flags = 0;
};

// Plug-ins with an editor share the process's X connection with the host: Xlib must be
// told about threads before anyone opens a display, and an X error must not end the
// process (each one is reported on standard error instead). Called by PluginHost; call it
// before opening a display yourself.
void PrepareX11();

class PluginHost : private Vst2::IHostCallback
{
public:
    // Loads the library (a relative path is taken from the current folder) and creates the
    // effect through its entry ("VSTPluginMain", else "main" or "main_macho"); throws
    // HostError with the reason (missing library, missing entry, no effect, wrong magic
    // number, a record the host cannot use).
    // The host's own capabilities and `extraCapabilities` are confirmed to audioMasterCanDo
    // from the start, while the entry runs.
    explicit PluginHost(const std::string& libraryPath, const std::vector<std::string>& extraCapabilities = {});
    // The same for a plug-in linked into this process, created through its entry.
    explicit PluginHost(Vst2::VSTPluginMainProc entry, const std::vector<std::string>& extraCapabilities = {});
    // Closes the editor, stops processing, closes the effect and unloads the library.
    ~PluginHost() override;

    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    Vst2::AEffect& Effect() { return *effect; }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    // A dispatcher call that writes text into a zero-filled 256-byte buffer.
    std::string DispatchText(VstInt32 opcode, VstInt32 index = 0);
    PluginInfo Info();

    // effSetSampleRate, effSetBlockSize, effMainsChanged 1 and effStartProcess.
    void Start(double sampleRate, int blockSize);
    // effStopProcess and effMainsChanged 0.
    void Stop();
    bool IsRunning() const { return running; }
    double SampleRate() const { return sampleRate; }
    int BlockSize() const { return blockSize; }

    // Input channel buffers; ProcessBlock extends them with silence to the block length.
    std::vector<float>& Input(int channel) { return inputs.at(static_cast<std::size_t>(channel)); }
    const std::vector<float>& Output(int channel) const { return outputs.at(static_cast<std::size_t>(channel)); }
    // Value the output buffers are filled with before each block (NaN shows samples the
    // plug-in did not write). Without one they are not filled: the plug-in writes them whole.
    void SetOutputPrefill(float value) { outputPrefill = value; }
    // Sends the events (effProcessEvents, when there are any), then processReplacing.
    void ProcessBlock(int numSamples, const std::vector<MidiEvent>& events = {});
    // MIDI the plug-in sent since the last call, in the order it came.
    std::vector<MidiEvent> TakeMidiOutput();

    // The record audioMasterGetTime answers with; not answered while unavailable.
    Vst2::VstTimeInfo& TimeInfo() { return timeInfo; }
    void SetTimeInfoAvailable(bool available) { timeInfoAvailable = available; }

    // What audioMasterGetCurrentProcessLevel answers (kVstProcessLevelUnknown at first); a
    // plug-in reads it when it is switched on (Start), so set it before.
    void SetProcessLevel(VstInt32 level) { processLevel = level; }

    float GetParameter(int index);
    void SetParameter(int index, float value);

    std::vector<std::uint8_t> GetChunk(bool programOnly = false);
    VstIntPtr SetChunk(const std::vector<std::uint8_t>& data, bool programOnly = false);

    // Editor in a native parent window (an X11 window id).
    std::optional<Vst2::ERect> EditorRect();
    bool OpenEditor(unsigned long parentWindow);
    void CloseEditor();

    // Host capabilities confirmed to audioMasterCanDo.
    void AddCapability(const std::string& capability);
    // The plug-in's calls of the host callback are counted per opcode, and the latest
    // kKeptCallsPerOpcode of each are kept (a plug-in may call once per note for as long as
    // it plays). Not recorded: the queries answered from the host's own state (time
    // information, sample rate, block size, process level, vendor and product texts) and the MIDI output
    // (TakeMidiOutput). Calls may come from any of the plug-in's threads.
    static constexpr std::size_t kKeptCallsPerOpcode = 256;
    // The kept calls with the opcode, oldest first.
    std::vector<HostCall> Calls(VstInt32 opcode) const;
    // Every call with the opcode since the start or the last ClearCalls.
    std::uint64_t CallCount(VstInt32 opcode) const;
    // Waits until the count of calls with the opcode is no longer `seen`, at most `limit`;
    // the count then.
    std::uint64_t WaitForCall(VstInt32 opcode, std::uint64_t seen, std::chrono::nanoseconds limit) const;
    void ClearCalls();

    std::uint64_t TimeRequests() const { return timeRequests.load(); }

private:
    VstIntPtr HostCallback(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    VstIntPtr Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    void CreateThroughEntry(Vst2::VSTPluginMainProc entry, const std::string& name);
    void Unload() noexcept;

    void* library = nullptr;
    std::unique_ptr<Vst2::GuestEffect> guest;
    Vst2::AEffect* effect = nullptr;
    bool running = false;
    bool editorOpen = false;
    double sampleRate = 44100.0;
    int blockSize = 512;

    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    std::optional<float> outputPrefill;
    Vst2::VstEventList events{0};

    Vst2::VstTimeInfo timeInfo{};
    bool timeInfoAvailable = true;
    std::atomic<std::uint64_t> timeRequests{0};
    std::atomic<VstInt32> processLevel{Vst2::kVstProcessLevelUnknown};

    struct CallRecord
    {
        std::uint64_t count = 0;
        std::deque<HostCall> latest;
    };
    mutable std::mutex callsMutex;
    mutable std::condition_variable callsChanged; // told after each recorded call
    std::map<VstInt32, CallRecord> calls;
    std::vector<MidiEvent> midiOutput;
    std::vector<std::string> capabilities{"sendVstEvents",      "sendVstMidiEvent", "sendVstTimeInfo",
                                          "receiveVstEvents",   "receiveVstMidiEvent", "sizeWindow"};
};

// Starts the plug-in with the transport stopped at its start, at the tempo in 4/4 (position,
// tempo and time signature valid).
void StartStopped(PluginHost& host, double sampleRate, int blockSize, double tempo);

} // namespace Morvane::KeltoHost
