#pragma once

// One open plug-in instance and its editor, as the host drives them: the instance's
// controller, its algorithm context record (built from the component's declared fields) with
// the buffers, nodes, ports and private data the fields point to, parameters and chunks.

#include "quillax-host/Description.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Morvane::QuillaxHost {

inline constexpr std::int64_t kTicksPerQuarter = 960000;

struct ParameterInfo
{
    std::string id;
    std::string name;
    double value = 0.0;
    double defaultValue = 0.0;
    std::int32_t steps = 0;
    std::int32_t type = 0;
    bool automatable = false;
};

// What the plug-in asked of the host through the controller.
struct ParameterRequest
{
    enum Kind
    {
        kSet,
        kTouch,
        kRelease,
    };
    Kind kind = kSet;
    std::string id;
    double value = 0.0;

    bool operator==(const ParameterRequest&) const = default;
};

struct PostedPacket
{
    AAX_CFieldIndex field = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const PostedPacket&) const = default;
};

struct TransportState
{
    double tempo = 120.0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int64_t ticks = 0;
    std::int64_t sampleLocation = 0;
    bool playing = false;
};

struct Chunk
{
    AAX_CTypeID id = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const Chunk&) const = default;
};

// A chunk record of the interface: the header and a data area of `capacity` bytes, zeroed,
// with fChunkID, fCapacity and fSize (= capacity) set.
class ChunkRecord
{
public:
    ChunkRecord(AAX_CTypeID id, std::int32_t capacity);
    AAX_SPlugInChunk* Get() { return reinterpret_cast<AAX_SPlugInChunk*>(words.data()); }
    unsigned char* Data() { return AAX_ChunkData(Get()); }

private:
    std::vector<std::uint64_t> words;
};

class Instance
{
public:
    // Takes the object's one reference, builds the context and initialises the object with
    // this instance's controller, then resets each private-data block through it. Throws
    // HostError when the component has no process procedure, no audio output or buffer
    // length, or the object refuses to initialise.
    Instance(const Component& component, AAX_BinaryEffectParameters* effect, float sampleRate = 44100.0f,
             int maxBlockLength = 4096);
    // Releases the object.
    ~Instance();

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Creates the effect's parameters object through procedure 0 and opens it with its first
    // component.
    static std::unique_ptr<Instance> Open(const Effect& effect, const AAX_BinaryClassFactory& factory,
                                          float sampleRate = 44100.0f, int maxBlockLength = 4096);

    const Component& GetComponent() const { return component; }
    AAX_BinaryEffectParameters* Object() const { return effect; }
    AAX_IController* Controller() { return &controller; }
    int MaxBlockLength() const { return maxBlockLength; }

    // The context record handed to the process procedure, and its fields (tests may point a
    // field elsewhere, null included).
    void* Context() { return context.data(); }
    void* ContextField(AAX_CFieldIndex field) const;
    void SetContextField(AAX_CFieldIndex field, void* pointer);

    int InputChannels() const { return static_cast<int>(inputPointers.size()); }
    int OutputChannels() const { return static_cast<int>(outputPointers.size()); }
    float* Input(int channel) { return inputPointers.at(static_cast<std::size_t>(channel)); }
    const float* Output(int channel) const { return outputPointers.at(static_cast<std::size_t>(channel)); }
    // What outputs hold before each call (NaN shows samples the plug-in did not write).
    void SetOutputPrefill(float value) { outputPrefill = value; }
    // The data-in port's bytes and the private-data block of a field; null for other fields.
    const unsigned char* Port(AAX_CFieldIndex field) const;
    std::int32_t PortWord(AAX_CFieldIndex field) const;
    void SetPortWord(AAX_CFieldIndex field, std::int32_t word);
    const unsigned char* PrivateData(AAX_CFieldIndex field) const;

    float SampleRate() const { return sampleRate; }
    void SetSampleRate(float rate) { sampleRate = rate; }
    TransportState& Transport() { return transport; }

    // MIDI for the next call's input node; what the plug-in posted to its output node.
    void QueueMidi(const AAX_CMidiPacket& packet);
    std::vector<AAX_CMidiPacket> TakeMidiOutput();

    // Before a call: posted packets go into their ports, queued MIDI into the input node's
    // buffer, outputs are filled with the prefill and the length word takes `length`
    // (any value: the plug-in must cope). After it: the input MIDI is gone.
    void Prepare(std::int32_t length);
    void Finish();

    // Parameters through the interface.
    std::vector<ParameterInfo> Parameters() const;
    ParameterInfo Parameter(const std::string& id) const;  // throws HostError for an unknown id
    AAX_Result SetParameter(const std::string& id, double value,
                            AAX_EUpdateSource source = AAX_eUpdateSource_Parameter);
    std::string ValueString(const std::string& id, double normalizedValue, std::int32_t maxChars = 32) const;
    // Set requests are answered at once with UpdateParameterNormalizedValue unless turned off.
    void SetAnswerSetRequests(bool answer) { answerSetRequests = answer; }
    std::vector<ParameterRequest> Requests() const;
    std::vector<PostedPacket> PostedPackets() const;
    void ClearRecords();

    // Chunks through the interface. SaveChunks and RestoreChunks throw HostError when the
    // plug-in refuses one or answers with a size past the record.
    std::vector<Chunk> SaveChunks();
    void RestoreChunks(const std::vector<Chunk>& chunks);
    AAX_Result RestoreChunk(const Chunk& chunk);
    bool CompareChunk(const Chunk& chunk);

private:
    struct MidiNode
    {
        AAX_IMIDINode face;
        Instance* owner;
        std::int32_t type;
        AAX_CMidiStream stream;
    };

    static AAX_Result GetSampleRateCall(void* host, AAX_CSampleRate* rate);
    static AAX_Result PostPacketCall(void* host, AAX_CFieldIndex field, const void* data, std::uint32_t size);
    static AAX_Result PostSetValueRequestCall(void* host, AAX_CParamID id, double value);
    static AAX_Result PostTouchRequestCall(void* host, AAX_CParamID id);
    static AAX_Result PostReleaseRequestCall(void* host, AAX_CParamID id);
    static AAX_CMidiStream* GetNodeBufferCall(void* host);
    static AAX_Result PostMIDIPacketCall(void* host, const AAX_CMidiPacket* packet);
    static AAX_ITransport* GetTransportCall(void* host);
    static AAX_Result GetCurrentTempoCall(void* host, double* tempo);
    static AAX_Result GetCurrentMeterCall(void* host, std::int32_t* numerator, std::int32_t* denominator);
    static AAX_Result IsTransportPlayingCall(void* host, AAX_CBoolean* playing);
    static AAX_Result GetCurrentTickPositionCall(void* host, std::int64_t* ticks);
    static AAX_Result GetCurrentNativeSampleLocationCall(void* host, std::int64_t* location);

    static const AAX_IControllerCalls kControllerCalls;
    static const AAX_IMIDINodeCalls kMidiNodeCalls;
    static const AAX_ITransportCalls kTransportCalls;

    void BuildContext();
    std::vector<std::uint64_t>& Block(AAX_CFieldIndex field, std::size_t bytes);

    Component component;
    AAX_BinaryEffectParameters* effect;
    int maxBlockLength;
    float sampleRate;
    AAX_IController controller;
    AAX_ITransport transportFace;
    TransportState transport;

    std::vector<void*> context;
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    float outputPrefill = 0.0f;
    std::int32_t lengthWord = 0;
    std::vector<std::unique_ptr<MidiNode>> midiNodes;
    std::vector<std::pair<AAX_CFieldIndex, std::vector<std::uint64_t>>> blocks;  // ports and private data

    std::vector<AAX_CMidiPacket> midiIn;
    std::vector<AAX_CMidiPacket> midiInBlock;

    mutable std::mutex mutex;  // guards what the plug-in posts from any thread
    std::vector<PostedPacket> pendingPackets;
    std::vector<PostedPacket> postedPackets;
    std::vector<ParameterRequest> requests;
    std::vector<AAX_CMidiPacket> midiOut;
    std::atomic<bool> answerSetRequests{true};
};

// One call of the component's process procedure over the instances' contexts, in order.
// Every instance must come from the same component of the same plug-in.
void ProcessBlock(const std::vector<Instance*>& instances, std::int32_t length);
// Only the call (no Prepare or Finish): what a test watches.
void CallProcessProc(const Component& component, void* const* contexts, std::size_t count);

class Editor
{
public:
    // Takes the object's one reference and initialises it with the instance's controller and
    // effect parameters. Throws HostError when the object refuses.
    Editor(Instance& instance, AAX_BinaryEffectGUI* gui);
    // Takes a view away that is still open, then releases the object.
    ~Editor();

    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Creates the editor object through procedure 1.
    static std::unique_ptr<Editor> Open(Instance& instance, const Effect& effect,
                                        const AAX_BinaryClassFactory& factory);

    AAX_BinaryEffectGUI* Object() const { return gui; }
    // Gives the object a view container for a native view (an X11 window id by default).
    AAX_Result OpenView(void* nativeView, std::int32_t type = AAX_eViewContainer_Type_X11Window);
    // Takes the view container away.
    AAX_Result CloseView();
    bool ViewOpen() const { return viewOpen; }
    AAX_IViewContainer* ViewContainer() { return &container; }
    // One tick of the GUI timer.
    AAX_Result Idle();
    // GetViewSize into the point as the host holds it.
    AAX_Result ViewSize(AAX_Point& size);
    // The sizes the plug-in asked the view container for, in order.
    std::vector<AAX_Point> SizeRequests() const;

private:
    static std::int32_t GetTypeCall(void* host);
    static void* GetPtrCall(void* host);
    static AAX_Result SetViewSizeCall(void* host, const AAX_Point* size);
    static const AAX_IViewContainerCalls kViewContainerCalls;

    AAX_BinaryEffectGUI* gui;
    AAX_IViewContainer container;
    void* nativeView = nullptr;
    std::int32_t viewType = AAX_eViewContainer_Type_NULL;
    bool viewOpen = false;
    mutable std::mutex mutex;
    std::vector<AAX_Point> sizeRequests;
};

} // namespace Morvane::QuillaxHost
