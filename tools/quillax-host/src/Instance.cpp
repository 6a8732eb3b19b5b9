/*
 * Hosts one plug-in effect object the way an AAX host does. Instance builds the context array the
 * process procedure reads and answers the effect's calls through static call tables. Packets the
 * effect posts wait under a mutex until Prepare copies them into the port blocks. ProcessBlock
 * prepares its instances, runs the process procedure once over their contexts, then has them
 * Finish. ChunkRecord carries saved state to and from the effect, and Editor connects the effect's
 * GUI object to the Instance's controller and a native view. Both owners release their object on
 * destruction, or in the constructor when initialising fails.
 */
#include "quillax-host/Instance.h"

#include <algorithm>
#include <cstring>

namespace Morvane::QuillaxHost {

namespace {

// Room set aside for the MIDI queues, so that up to 1024 packets can be added without an
// allocation. Beyond that the queues still grow.
constexpr std::size_t kMidiReserve = 1024;
constexpr std::int32_t kIdBytes = 256;
// Serves both parameter names and value texts, and is passed to the effect as the size of the
// buffer it may write.
constexpr std::int32_t kNameBytes = 1024;

std::string ResultText(AAX_Result result)
{
    return std::to_string(result);
}

} // namespace

//------------------------------------------------------------------------------------------
// ChunkRecord

ChunkRecord::ChunkRecord(AAX_CTypeID id, std::int32_t capacity)
    : words((sizeof(AAX_SPlugInChunk) + static_cast<std::size_t>(std::max(capacity, 0)) + 7) / 8, 0)
{
    // The storage is counted in 8-byte words, which keeps the header at its start aligned. Adding
    // 7 before dividing gives a remainder of 1 to 7 bytes a word of its own. A negative capacity
    // counts as 0, so the header always fits.
    AAX_SPlugInChunk* chunk = Get();
    chunk->fChunkID = id;
    chunk->fCapacity = std::max(capacity, 0);
    // A full size suits RestoreChunk and CompareChunk, which fill the record up to its capacity.
    // SaveChunks sets it back to 0 before the effect writes.
    chunk->fSize = chunk->fCapacity;
}

//------------------------------------------------------------------------------------------
// Host objects

const AAX_IControllerCalls Instance::kControllerCalls{
    &Instance::GetSampleRateCall, &Instance::PostPacketCall, &Instance::PostSetValueRequestCall,
    &Instance::PostTouchRequestCall, &Instance::PostReleaseRequestCall,
};

// Entries are matched to the interface's function pointers by position, so their order must follow
// the struct. The host pointer these calls receive is a MidiNode, unlike the controller and
// transport calls, which receive the Instance.
const AAX_IMIDINodeCalls Instance::kMidiNodeCalls{
    &Instance::GetNodeBufferCall, &Instance::PostMIDIPacketCall, &Instance::GetTransportCall,
};

const AAX_ITransportCalls Instance::kTransportCalls{
    &Instance::GetCurrentTempoCall, &Instance::GetCurrentMeterCall, &Instance::IsTransportPlayingCall,
    &Instance::GetCurrentTickPositionCall, &Instance::GetCurrentNativeSampleLocationCall,
};

// The callbacks are static because the interface takes plain function pointers. They find their
// object through the host pointer stored beside the call table, here the Instance put into
// controller by the constructor.
AAX_Result Instance::GetSampleRateCall(void* host, AAX_CSampleRate* rate)
{
    if (rate == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *rate = static_cast<Instance*>(host)->sampleRate;
    return AAX_SUCCESS;
}

// Copies the packet and leaves delivery to the next Prepare, so a port does not change until the
// next block is prepared.
AAX_Result Instance::PostPacketCall(void* host, AAX_CFieldIndex field, const void* data, std::uint32_t size)
{
    Instance& self = *static_cast<Instance*>(host);
    const Field* port = self.component.FindField(field);
    if (port == nullptr || port->kind != FieldKind::DataInPort)
        return AAX_ERROR_INVALID_FIELD_INDEX;
    // The size must match exactly, because Prepare copies the whole packet into a block that was
    // sized from packetSize.
    if (data == nullptr || size != port->packetSize)
        return AAX_ERROR_INVALID_ARGUMENT;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The copy is made before the lock is taken, so the mutex is held just for the two insertions
    // and the caller may reuse its buffer on return.
    PostedPacket packet{field, std::vector<std::uint8_t>(bytes, bytes + size)};
    std::lock_guard<std::mutex> lock(self.mutex);
    // One copy is the record that PostedPackets returns, the other is consumed by Prepare. The
    // move has to come second, or the record would receive an emptied packet.
    self.postedPackets.push_back(packet);
    self.pendingPackets.push_back(std::move(packet));
    return AAX_SUCCESS;
}

// Records the request and, when answerSetRequests is on, answers it at once by updating the
// parameter on the calling thread.
AAX_Result Instance::PostSetValueRequestCall(void* host, AAX_CParamID id, double value)
{
    Instance& self = *static_cast<Instance*>(host);
    if (id == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    {
        // The lock ends with this scope, before the effect is called below. The effect may post a
        // packet or another request while updating, and taking the same std::mutex again on this
        // thread would deadlock.
        std::lock_guard<std::mutex> lock(self.mutex);
        self.requests.push_back({ParameterRequest::kSet, id, value});
    }
    if (!self.answerSetRequests.load())
        return AAX_SUCCESS;
    // The effect's own answer to the update becomes the result of its request.
    return self.effect->mCalls->UpdateParameterNormalizedValue(self.effect->mObject, id, value,
                                                                AAX_eUpdateSource_Parameter);
}

AAX_Result Instance::PostTouchRequestCall(void* host, AAX_CParamID id)
{
    Instance& self = *static_cast<Instance*>(host);
    if (id == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    std::lock_guard<std::mutex> lock(self.mutex);
    // A touch carries no value, so 0.0 merely fills the field. The same holds for a release.
    self.requests.push_back({ParameterRequest::kTouch, id, 0.0});
    return AAX_SUCCESS;
}

AAX_Result Instance::PostReleaseRequestCall(void* host, AAX_CParamID id)
{
    Instance& self = *static_cast<Instance*>(host);
    if (id == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    std::lock_guard<std::mutex> lock(self.mutex);
    self.requests.push_back({ParameterRequest::kRelease, id, 0.0});
    return AAX_SUCCESS;
}

// The returned stream belongs to the node. Prepare fills it for local input nodes and Finish
// empties it, so its packets can be read between those two calls.
AAX_CMidiStream* Instance::GetNodeBufferCall(void* host)
{
    return &static_cast<MidiNode*>(host)->stream;
}

AAX_Result Instance::PostMIDIPacketCall(void* host, const AAX_CMidiPacket* packet)
{
    MidiNode& node = *static_cast<MidiNode*>(host);
    if (packet == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // Packets are taken from local output nodes alone. A length of 4 is still accepted, 5 is
    // refused.
    if (node.type != AAX_eMIDINodeType_LocalOutput || packet->mLength > 4)
        return AAX_ERROR_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(node.owner->mutex);
    // The node has no queue of its own: packets from all output nodes land in the owner's list, in
    // posting order, until TakeMidiOutput collects them.
    node.owner->midiOut.push_back(*packet);
    return AAX_SUCCESS;
}

AAX_ITransport* Instance::GetTransportCall(void* host)
{
    MidiNode& node = *static_cast<MidiNode*>(host);
    // Other node types get a null pointer, so the transport is reachable through a transport node
    // alone.
    return node.type == AAX_eMIDINodeType_Transport ? &node.owner->transportFace : nullptr;
}

AAX_Result Instance::GetCurrentTempoCall(void* host, double* tempo)
{
    if (tempo == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *tempo = static_cast<Instance*>(host)->transport.tempo;
    return AAX_SUCCESS;
}

AAX_Result Instance::GetCurrentMeterCall(void* host, std::int32_t* numerator, std::int32_t* denominator)
{
    // Both pointers are checked before either is written, so a failed call leaves neither value
    // changed.
    if (numerator == nullptr || denominator == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *numerator = static_cast<Instance*>(host)->transport.numerator;
    *denominator = static_cast<Instance*>(host)->transport.denominator;
    return AAX_SUCCESS;
}

AAX_Result Instance::IsTransportPlayingCall(void* host, AAX_CBoolean* playing)
{
    if (playing == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *playing = static_cast<Instance*>(host)->transport.playing ? 1 : 0;
    return AAX_SUCCESS;
}

AAX_Result Instance::GetCurrentTickPositionCall(void* host, std::int64_t* ticks)
{
    if (ticks == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *ticks = static_cast<Instance*>(host)->transport.ticks;
    return AAX_SUCCESS;
}

AAX_Result Instance::GetCurrentNativeSampleLocationCall(void* host, std::int64_t* location)
{
    if (location == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *location = static_cast<Instance*>(host)->transport.sampleLocation;
    return AAX_SUCCESS;
}

//------------------------------------------------------------------------------------------
// Instance

Instance::Instance(const Component& describedComponent, AAX_BinaryEffectParameters* object, float rate,
                   int maxLength)
    : component(describedComponent),
      effect(object),
      maxBlockLength(std::max(maxLength, 1)),
      sampleRate(rate),
      controller{&kControllerCalls, this},
      transportFace{&kTransportCalls, this}
{
    // This check stands outside the try block because the handler releases the object through this
    // same call table, which must exist for that.
    if (effect == nullptr || effect->mCalls == nullptr)
        throw HostError("no effect parameters object to open");
    try
    {
        if (component.processProc == nullptr)
            throw HostError("the component has no process procedure");
        // Audio input may be missing, but without an output or a length field a block could not be
        // rendered.
        if (component.FindField(FieldKind::AudioOut) == nullptr || component.FindField(FieldKind::AudioBufferLength) == nullptr)
            throw HostError("the component declares no audio output or buffer length");
        // The blocks must exist before the reset loop and the first Prepare, which both walk them.
        BuildContext();
        // The effect may call the controller from within Initialize. Packets posted then are kept
        // as pending until the Prepare at the end of this constructor.
        const AAX_Result initialized = effect->mCalls->Initialize(effect->mObject, &controller);
        if (initialized != AAX_SUCCESS)
            throw HostError("the effect refused to initialise (" + ResultText(initialized) + ")");
        for (auto& [field, block] : blocks)
        {
            // The lookup cannot fail here, since BuildContext adds blocks for declared fields and
            // no others.
            const Field* declared = component.FindField(field);
            if (declared->kind != FieldKind::PrivateData)
                continue;
            // The declared size is passed, not the rounded storage: a field of 12 bytes lies in a
            // 16-byte block, but the effect is told 12.
            const AAX_Result reset = effect->mCalls->ResetFieldData(effect->mObject, field, block.data(),
                                                                   static_cast<std::uint32_t>(declared->dataSize));
            if (reset != AAX_SUCCESS)
                throw HostError("the effect refused to reset field " + std::to_string(field) + " (" +
                                ResultText(reset) + ")");
        }
        Prepare(0);  // the ports take the packets posted while initialising
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so the effect object
        // has to be released here.
        effect->mCalls->Release(effect->mObject);
        throw;
    }
}

Instance::~Instance()
{
    // Members are destroyed after this body, so the controller and the context blocks still exist
    // if the effect uses them while it is released.
    effect->mCalls->Release(effect->mObject);
}

// Creates the effect object and hands it to the constructor, which takes over releasing it. The
// first component is the one that gets hosted; further ones are ignored.
std::unique_ptr<Instance> Instance::Open(const Effect& described, const AAX_BinaryClassFactory& factory,
                                         float rate, int maxLength)
{
    if (described.components.empty())
        throw HostError("effect '" + described.identifier + "' has no component");
    void* proc = described.FindProcedure(kAAX_ProcPtrID_Create_EffectParameters);
    if (proc == nullptr)
        throw HostError("effect '" + described.identifier + "' has no procedure 0");
    void* object = nullptr;
    const AAX_Result created = factory.CreateInstance(proc, &object);
    // A success code with a null object counts as a failure too, so the constructor is never
    // reached without an object.
    if (created != AAX_SUCCESS || object == nullptr)
        throw HostError("procedure 0 of '" + described.identifier + "' made no object (" + ResultText(created) + ")");
    return std::make_unique<Instance>(described.components.front(), static_cast<AAX_BinaryEffectParameters*>(object),
                                      rate, maxLength);
}

// Adds zeroed storage, rounded up to 8-byte words: 4 bytes give (4 + 7) / 8 = 1 word, 12 bytes
// give 2. Context slots keep the address of the words, which stays the same when blocks grows,
// because moving a vector keeps its buffer. The returned reference itself should not be kept
// across another call.
std::vector<std::uint64_t>& Instance::Block(AAX_CFieldIndex field, std::size_t bytes)
{
    blocks.emplace_back(field, std::vector<std::uint64_t>((bytes + 7) / 8, 0));
    return blocks.back().second;
}

void Instance::BuildContext()
{
    // Slots start as null and stay so for an index that no field declares.
    context.assign(static_cast<std::size_t>(component.ContextFields()), nullptr);
    const auto length = static_cast<std::size_t>(maxBlockLength);
    inputs.assign(static_cast<std::size_t>(component.InputChannels()), std::vector<float>(length, 0.0f));
    outputs.assign(static_cast<std::size_t>(component.OutputChannels()), std::vector<float>(length, 0.0f));
    // The channel buffers must keep their size from here on, because the process procedure reaches
    // them through these addresses.
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());
    midiIn.reserve(kMidiReserve);
    midiInBlock.reserve(kMidiReserve);
    midiOut.reserve(kMidiReserve);

    for (const Field& field : component.fields)
    {
        // The slot is chosen by the field's declared index, not by its place in the list.
        void*& slot = context[static_cast<std::size_t>(field.index)];
        switch (field.kind)
        {
        // An audio slot holds the address of an array of channel pointers, not of samples.
        case FieldKind::AudioIn: slot = inputPointers.data(); break;
        case FieldKind::AudioOut: slot = outputPointers.data(); break;
        // The slot points at the member itself, so Prepare changes the length by writing
        // lengthWord and leaves the context alone.
        case FieldKind::AudioBufferLength: slot = &lengthWord; break;
        case FieldKind::SampleRate: slot = &sampleRate; break;
        case FieldKind::MidiNode:
        {
            // The node lives on the heap because both its face and the context slot hold its
            // address. Growing midiNodes moves the unique_ptr, not the node.
            auto node = std::make_unique<MidiNode>();
            node->face = {&kMidiNodeCalls, node.get()};
            node->owner = this;
            node->type = field.nodeType;
            node->stream = {};
            slot = &node->face;
            midiNodes.push_back(std::move(node));
            break;
        }
        // A port reads as zeros until a first packet arrives.
        case FieldKind::DataInPort: slot = Block(field.index, field.packetSize).data(); break;
        case FieldKind::PrivateData: slot = Block(field.index, static_cast<std::size_t>(field.dataSize)).data(); break;
        }
    }
}

void* Instance::ContextField(AAX_CFieldIndex field) const
{
    // A negative or too large index gives null, whereas SetContextField throws for the same index.
    return field >= 0 && static_cast<std::size_t>(field) < context.size() ? context[static_cast<std::size_t>(field)]
                                                                          : nullptr;
}

void Instance::SetContextField(AAX_CFieldIndex field, void* pointer)
{
    // A negative index turns into a huge unsigned one, so at() throws std::out_of_range for it as
    // well. Prepare does not rebuild the context, so a replaced pointer stays in place for later
    // blocks.
    context.at(static_cast<std::size_t>(field)) = pointer;
}

// Gives the memory the context slot was built with, so its bytes change when Prepare delivers a
// packet. Null means the field is unknown or is not a data-in port.
const unsigned char* Instance::Port(AAX_CFieldIndex field) const
{
    const Field* declared = component.FindField(field);
    if (declared == nullptr || declared->kind != FieldKind::DataInPort)
        return nullptr;
    for (const auto& [index, block] : blocks)
        if (index == field)
            return reinterpret_cast<const unsigned char*>(block.data());
    return nullptr;
}

// Reads the first bytes of a port as a number, and gives 0 if there is no such port.
std::int32_t Instance::PortWord(AAX_CFieldIndex field) const
{
    const unsigned char* port = Port(field);
    std::int32_t word = 0;
    // At most 4 bytes are copied. A port of 2 bytes fills the first two bytes of word and the
    // others stay 0.
    if (port != nullptr)
        std::memcpy(&word, port, std::min<std::size_t>(sizeof word, component.FindField(field)->packetSize));
    return word;
}

void Instance::SetPortWord(AAX_CFieldIndex field, std::int32_t word)
{
    // Casting const away is allowed because the blocks of this non-const instance are not const
    // themselves. A pending packet for the same port overwrites the word at the next Prepare.
    auto* port = const_cast<unsigned char*>(Port(field));
    if (port != nullptr)
        std::memcpy(port, &word, std::min<std::size_t>(sizeof word, component.FindField(field)->packetSize));
}

const unsigned char* Instance::PrivateData(AAX_CFieldIndex field) const
{
    const Field* declared = component.FindField(field);
    if (declared == nullptr || declared->kind != FieldKind::PrivateData)
        return nullptr;
    for (const auto& [index, block] : blocks)
        if (index == field)
            return reinterpret_cast<const unsigned char*>(block.data());
    return nullptr;
}

void Instance::QueueMidi(const AAX_CMidiPacket& packet)
{
    // The packet waits for the next Prepare, even when it is queued while a block is being
    // processed.
    midiIn.push_back(packet);
}

std::vector<AAX_CMidiPacket> Instance::TakeMidiOutput()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Copying and clearing, rather than moving the list out, keeps the room reserved in
    // BuildContext for later blocks.
    std::vector<AAX_CMidiPacket> taken(midiOut.begin(), midiOut.end());
    midiOut.clear();
    return taken;
}

// Sets up everything the process procedure reads for one block. The channel buffers hold
// maxBlockLength samples, so length must not exceed that.
void Instance::Prepare(std::int32_t length)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Packets are copied in posting order, so the last one for a port wins: after posting 1
        // and then 2 to the same field, the block sees 2.
        for (const PostedPacket& packet : pendingPackets)
            for (auto& [index, block] : blocks)
                if (index == packet.field)
                    std::memcpy(block.data(), packet.data.data(), packet.data.size());
        pendingPackets.clear();
    }
    // The swap freezes the queued packets for this block. Node streams point into midiInBlock,
    // while QueueMidi adds to midiIn and so cannot move the packets being read.
    midiInBlock.swap(midiIn);
    midiIn.clear();
    for (auto& node : midiNodes)
    {
        // All local input nodes share the same packet list. The other types get an empty stream.
        if (node->type == AAX_eMIDINodeType_LocalInput)
            node->stream = {static_cast<std::uint32_t>(midiInBlock.size()), midiInBlock.data()};
        else
            node->stream = {};
    }
    // The whole buffer is filled, not just length samples, so anything the process procedure
    // leaves unwritten shows as outputPrefill.
    for (auto& channel : outputs)
        std::fill(channel.begin(), channel.end(), outputPrefill);
    lengthWord = length;
}

void Instance::Finish()
{
    // The streams are emptied along with the list they point into. Outputs and posted MIDI are
    // left for the caller to read.
    midiInBlock.clear();
    for (auto& node : midiNodes)
        node->stream = {};
}

std::vector<ParameterInfo> Instance::Parameters() const
{
    std::int32_t count = 0;
    if (effect->mCalls->GetNumberOfParameters(effect->mObject, &count) != AAX_SUCCESS)
        throw HostError("the effect does not tell its parameters");
    std::vector<ParameterInfo> parameters;
    // One parameter that cannot be read fails the whole list, since both this loop and Parameter
    // throw.
    for (std::int32_t i = 0; i < count; ++i)
    {
        char id[kIdBytes] = {};
        if (effect->mCalls->GetParameterIDFromIndex(effect->mObject, i, id, kIdBytes) != AAX_SUCCESS)
            throw HostError("the effect does not name parameter " + std::to_string(i));
        parameters.push_back(Parameter(id));
    }
    return parameters;
}

ParameterInfo Instance::Parameter(const std::string& id) const
{
    ParameterInfo info;
    info.id = id;
    std::vector<char> name(kNameBytes, '\0');
    AAX_CBoolean automatable = 0;
    const AAX_BinaryEffectParametersCalls& calls = *effect->mCalls;
    // The calls run in order and stop at the first failure, so a failure in any of them is
    // reported as a missing parameter.
    if (calls.GetParameterName(effect->mObject, id.c_str(), name.data(), kNameBytes) != AAX_SUCCESS ||
        calls.GetParameterNormalizedValue(effect->mObject, id.c_str(), &info.value) != AAX_SUCCESS ||
        calls.GetParameterDefaultNormalizedValue(effect->mObject, id.c_str(), &info.defaultValue) != AAX_SUCCESS ||
        calls.GetParameterNumberOfSteps(effect->mObject, id.c_str(), &info.steps) != AAX_SUCCESS ||
        calls.GetParameterType(effect->mObject, id.c_str(), &info.type) != AAX_SUCCESS ||
        calls.GetParameterIsAutomatable(effect->mObject, id.c_str(), &automatable) != AAX_SUCCESS)
        throw HostError("the effect has no parameter '" + id + "'");
    info.name = name.data();
    info.automatable = automatable != 0;
    return info;
}

AAX_Result Instance::SetParameter(const std::string& id, double value, AAX_EUpdateSource source)
{
    // The effect's result is returned as it is, so a refused value is for the caller to handle.
    return effect->mCalls->UpdateParameterNormalizedValue(effect->mObject, id.c_str(), value, source);
}

std::string Instance::ValueString(const std::string& id, double normalizedValue, std::int32_t maxChars) const
{
    std::vector<char> text(kNameBytes, '\0');
    // maxChars is passed on as the wanted text length, while kNameBytes bounds what may be written
    // into the buffer.
    if (effect->mCalls->GetParameterValueString(effect->mObject, id.c_str(), normalizedValue, maxChars, text.data(),
                                                kNameBytes) != AAX_SUCCESS)
        throw HostError("the effect gives no text for parameter '" + id + "'");
    return text.data();
}

std::vector<ParameterRequest> Instance::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
}

std::vector<PostedPacket> Instance::PostedPackets() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return postedPackets;
}

void Instance::ClearRecords()
{
    // pendingPackets is left alone, so packets not yet delivered still reach their ports at the
    // next Prepare.
    std::lock_guard<std::mutex> lock(mutex);
    requests.clear();
    postedPackets.clear();
}

std::vector<Chunk> Instance::SaveChunks()
{
    const AAX_BinaryEffectParametersCalls& calls = *effect->mCalls;
    std::int32_t count = 0;
    AAX_Result result = calls.GetNumberOfChunks(effect->mObject, &count);
    if (result != AAX_SUCCESS || count < 0)
        throw HostError("the effect does not count its chunks (" + ResultText(result) + ")");
    std::vector<Chunk> chunks;
    for (std::int32_t i = 0; i < count; ++i)
    {
        Chunk chunk;
        std::uint32_t size = 0;
        // Assigning inside the condition keeps the code of whichever call failed for the message.
        if ((result = calls.GetChunkIDFromIndex(effect->mObject, i, &chunk.id)) != AAX_SUCCESS ||
            (result = calls.GetChunkSize(effect->mObject, chunk.id, &size)) != AAX_SUCCESS)
            throw HostError("the effect does not describe chunk " + std::to_string(i) + " (" + ResultText(result) + ")");
        // Keeps the size within the signed 32-bit range ChunkRecord takes, with 64 bytes to spare.
        if (size > static_cast<std::uint32_t>(INT32_MAX - 64))
            throw HostError("chunk " + std::to_string(i) + " is too big (" + std::to_string(size) + " bytes)");
        ChunkRecord record(chunk.id, static_cast<std::int32_t>(size));
        // With the size at 0, an effect that succeeds without setting it yields an empty chunk
        // instead of a run of zero bytes.
        record.Get()->fSize = 0;
        if ((result = calls.GetChunk(effect->mObject, chunk.id, record.Get())) != AAX_SUCCESS)
            throw HostError("the effect refused to give chunk " + std::to_string(i) + " (" + ResultText(result) + ")");
        const std::int32_t written = record.Get()->fSize;
        // The size comes from the effect and must be checked before the copy, which would
        // otherwise read past the record. With a capacity of 32, a size of 32 passes and 33
        // throws.
        if (written < 0 || written > record.Get()->fCapacity)
            throw HostError("the effect gave chunk " + std::to_string(i) + " a size past its record");
        chunk.data.assign(record.Data(), record.Data() + written);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

AAX_Result Instance::RestoreChunk(const Chunk& chunk)
{
    if (chunk.data.size() > static_cast<std::size_t>(INT32_MAX - 64))
        return AAX_ERROR_INVALID_ARGUMENT;
    ChunkRecord record(chunk.id, static_cast<std::int32_t>(chunk.data.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!chunk.data.empty())
        std::memcpy(record.Data(), chunk.data.data(), chunk.data.size());
    return effect->mCalls->SetChunk(effect->mObject, chunk.id, record.Get());
}

void Instance::RestoreChunks(const std::vector<Chunk>& chunks)
{
    // Stops at the first refusal. Chunks restored before it stay in effect.
    for (const Chunk& chunk : chunks)
    {
        const AAX_Result result = RestoreChunk(chunk);
        if (result != AAX_SUCCESS)
            throw HostError("the effect refused chunk " + std::to_string(chunk.id) + " (" + ResultText(result) + ")");
    }
}

bool Instance::CompareChunk(const Chunk& chunk)
{
    ChunkRecord record(chunk.id, static_cast<std::int32_t>(chunk.data.size()));
    if (!chunk.data.empty())
        std::memcpy(record.Data(), chunk.data.data(), chunk.data.size());
    AAX_CBoolean equal = 0;
    // False means either that the state differs or that the effect could not compare it.
    return effect->mCalls->CompareActiveChunk(effect->mObject, record.Get(), &equal) == AAX_SUCCESS && equal != 0;
}

void CallProcessProc(const Component& component, void* const* contexts, std::size_t count)
{
    // The procedure takes a begin and an end pointer: for 2 instances the end is contexts + 2, one
    // past the last entry.
    component.processProc(contexts, contexts + count);
}

// Processes one block for several instances in a single call. They must share one component,
// because the process procedure is taken from the first instance alone.
void ProcessBlock(const std::vector<Instance*>& instances, std::int32_t length)
{
    if (instances.empty())
        return;
    // Room for the context pointers of a few instances without allocating per call.
    constexpr std::size_t kLocal = 16;
    void* local[kLocal];
    std::vector<void*> many;
    void** contexts = local;
    // Up to 16 instances use the local array; the 17th makes the vector necessary. It is declared
    // outside this branch so that it outlives the process call.
    if (instances.size() > kLocal)
    {
        many.resize(instances.size());
        contexts = many.data();
    }
    for (std::size_t i = 0; i < instances.size(); ++i)
    {
        instances[i]->Prepare(length);
        contexts[i] = instances[i]->Context();
    }
    CallProcessProc(instances.front()->GetComponent(), contexts, instances.size());
    // Runs after the process call has returned, because it empties the MIDI streams that the
    // contexts point to.
    for (Instance* instance : instances)
        instance->Finish();
}

//------------------------------------------------------------------------------------------
// Editor

const AAX_IViewContainerCalls Editor::kViewContainerCalls{&Editor::GetTypeCall, &Editor::GetPtrCall,
                                                          &Editor::SetViewSizeCall};

std::int32_t Editor::GetTypeCall(void* host)
{
    return static_cast<Editor*>(host)->viewType;
}

void* Editor::GetPtrCall(void* host)
{
    return static_cast<Editor*>(host)->nativeView;
}

AAX_Result Editor::SetViewSizeCall(void* host, const AAX_Point* size)
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    Editor& self = *static_cast<Editor*>(host);
    std::lock_guard<std::mutex> lock(self.mutex);
    // The request is just recorded for SizeRequests; the native view is not resized.
    self.sizeRequests.push_back(*size);
    return AAX_SUCCESS;
}

Editor::Editor(Instance& instance, AAX_BinaryEffectGUI* object)
    : gui(object), container{&kViewContainerCalls, this}
{
    if (gui == nullptr || gui->mCalls == nullptr)
        throw HostError("no editor object to open");
    // The GUI object is given the instance's own controller and effect object, so the Instance has
    // to outlive the Editor.
    const AAX_Result initialized = gui->mCalls->Initialize(gui->mObject, instance.Controller(), instance.Object());
    if (initialized != AAX_SUCCESS)
    {
        // The destructor will not run after the throw below, so the object is released first.
        gui->mCalls->Release(gui->mObject);
        throw HostError("the editor object refused to initialise (" + ResultText(initialized) + ")");
    }
}

Editor::~Editor()
{
    // The GUI object is detached before its release, because it was given the address of
    // container, a member of this Editor.
    if (viewOpen)
        CloseView();
    gui->mCalls->Release(gui->mObject);
}

std::unique_ptr<Editor> Editor::Open(Instance& instance, const Effect& described, const AAX_BinaryClassFactory& factory)
{
    // Follows the same steps as Instance::Open, with the procedure that creates the GUI object.
    void* proc = described.FindProcedure(kAAX_ProcPtrID_Create_EffectGUI);
    if (proc == nullptr)
        throw HostError("effect '" + described.identifier + "' has no procedure 1");
    void* object = nullptr;
    const AAX_Result created = factory.CreateInstance(proc, &object);
    if (created != AAX_SUCCESS || object == nullptr)
        throw HostError("procedure 1 of '" + described.identifier + "' made no object (" + ResultText(created) + ")");
    return std::make_unique<Editor>(instance, static_cast<AAX_BinaryEffectGUI*>(object));
}

AAX_Result Editor::OpenView(void* view, std::int32_t type)
{
    // View and type are set before the container is handed over, since the effect may ask for them
    // from within SetViewContainer. viewOpen stays true even if the call fails, so the destructor
    // still detaches.
    nativeView = view;
    viewType = type;
    viewOpen = true;
    return gui->mCalls->SetViewContainer(gui->mObject, &container);
}

AAX_Result Editor::CloseView()
{
    viewOpen = false;
    // The native view is cleared after this call, so the effect can still reach it while it
    // detaches.
    const AAX_Result result = gui->mCalls->SetViewContainer(gui->mObject, nullptr);
    nativeView = nullptr;
    viewType = AAX_eViewContainer_Type_NULL;
    return result;
}

AAX_Result Editor::Idle()
{
    // Passes on one timer tick per call. No timer runs here, so the caller sets the pace.
    return gui->mCalls->TimerWakeup(gui->mObject);
}

AAX_Result Editor::ViewSize(AAX_Point& size)
{
    return gui->mCalls->GetViewSize(gui->mObject, &size);
}

std::vector<AAX_Point> Editor::SizeRequests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return sizeRequests;
}

} // namespace Morvane::QuillaxHost
