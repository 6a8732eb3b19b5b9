#pragma once

// Our own binary interface between an AAX plug-in built with this kit and the host that
// loads it (README.md describes it in full). Everything that crosses the library boundary is
// here: plain records, tables of C-compatible function pointers, and the seven exported
// entry points. No C++ object, exception or allocation crosses: each side frees only what it
// allocated, and every function answers with a result code.
//
// Two kinds of objects meet:
// - host objects (collection, descriptors, property maps, controller, view container, MIDI
//   nodes, transport): a record { calls table, host pointer } that the host owns; the kit's
//   interface classes are these records, their methods call through the table;
// - plug-in objects (effect parameters, GUI, class factory): a record { calls table, object
//   pointer } that the plug-in owns and counts references to.
// Layouts are those of x86-64 Linux; the static_asserts at the end pin them.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Morvane::Aax {

using AAX_Result = std::int32_t;
using AAX_CBoolean = std::uint8_t;
using AAX_CTypeID = std::uint32_t;
using AAX_CFieldIndex = std::int32_t;
using AAX_CParamID = const char*;
using AAX_CPropertyValue = std::int32_t;
using AAX_CSampleRate = float;

// The 32-bit value whose four bytes, most significant first, are the four characters.
constexpr AAX_CTypeID AAX_FourCharCode(const char (&text)[5])
{
    return (static_cast<AAX_CTypeID>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<AAX_CTypeID>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<AAX_CTypeID>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<AAX_CTypeID>(static_cast<unsigned char>(text[3]));
}

//------------------------------------------------------------------------------------------
// Results. -20004 is the null-object error plug-ins rely on; the others are ours.

inline constexpr AAX_Result AAX_SUCCESS = 0;
inline constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
inline constexpr AAX_Result AAX_ERROR_INVALID_ARGUMENT = -29001;
inline constexpr AAX_Result AAX_ERROR_INVALID_PARAMETER_ID = -29002;
inline constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_ID = -29003;
inline constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_INDEX = -29004;
inline constexpr AAX_Result AAX_ERROR_INCORRECT_CHUNK_SIZE = -29005;  // size past a record's capacity
inline constexpr AAX_Result AAX_ERROR_INVALID_FIELD_INDEX = -29006;
inline constexpr AAX_Result AAX_ERROR_UNIMPLEMENTED = -29007;
inline constexpr AAX_Result AAX_ERROR_PLUGIN_EXCEPTION = -29008;     // plug-in code threw; caught at the boundary
inline constexpr AAX_Result AAX_ERROR_NOT_INITIALIZED = -29009;
inline constexpr AAX_Result AAX_ERROR_OBJECTS_ALIVE = -29010;        // ACFCanUnloadNow: not yet
inline constexpr AAX_Result AAX_ERROR_MALFORMED_CHUNK = -29011;

// What ACFGetSDKVersion answers: the version of this binary interface. A host refuses a
// plug-in of another version.
inline constexpr std::uint64_t AAX_BINARY_INTERFACE_VERSION = 1;

//------------------------------------------------------------------------------------------
// Codes.

enum AAX_EPlugInCategory : std::uint32_t
{
    AAX_ePlugInCategory_None = 0,
    AAX_ePlugInCategory_SWGenerators = 0x800,
};

enum AAX_EMIDINodeType : std::int32_t
{
    AAX_eMIDINodeType_LocalInput = 0,
    AAX_eMIDINodeType_LocalOutput = 1,
    AAX_eMIDINodeType_Global = 2,
    AAX_eMIDINodeType_Transport = 3,
};

enum AAX_EDataInPortType : std::int32_t
{
    AAX_eDataInPortType_Unbuffered = 0,
    AAX_eDataInPortType_Buffered = 1,
};

enum AAX_EPrivateDataOptions : std::int32_t
{
    AAX_ePrivateDataOptions_DefaultOptions = 0,
};

// A stem format: its number in the upper 16 bits, its channel count in the lower ones.
constexpr std::int32_t AAX_STEM_FORMAT(std::int32_t number, std::int32_t channels)
{
    return (number << 16) | channels;
}
constexpr std::int32_t AAX_STEM_FORMAT_CHANNEL_COUNT(std::int32_t format)
{
    return format & 0xFFFF;
}

enum AAX_EStemFormat : std::int32_t
{
    AAX_eStemFormat_None = 0,
    AAX_eStemFormat_Mono = AAX_STEM_FORMAT(0, 1),
    AAX_eStemFormat_Stereo = AAX_STEM_FORMAT(1, 2),
};

enum AAX_EProperty : std::uint32_t
{
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_Native = 13,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    // Recorded for the host; our kit gives them no meaning of its own.
    AAX_eProperty_Reserved58 = 58,
    AAX_eProperty_Reserved60 = 60,
    AAX_eProperty_Reserved151 = 151,
};

// The procedures an effect registers with AddProcPtr.
enum AAX_EProcPtrID : std::int32_t
{
    kAAX_ProcPtrID_Create_EffectParameters = 0,
    kAAX_ProcPtrID_Create_EffectGUI = 1,
};

// Who changed a parameter, as UpdateParameterNormalizedValue is told.
enum AAX_EUpdateSource : std::int32_t
{
    AAX_eUpdateSource_Unspecified = 0,
    AAX_eUpdateSource_Parameter = 1,
    AAX_eUpdateSource_Chunk = 2,
};

enum AAX_EParameterType : std::int32_t
{
    AAX_eParameterType_Continuous = 0,
    AAX_eParameterType_Discrete = 1,
};

// What a view container's native pointer is. 4 is ours: GetPtr is an X11 window id.
enum AAX_EViewContainer_Type : std::int32_t
{
    AAX_eViewContainer_Type_NULL = 0,
    AAX_eViewContainer_Type_NSView = 1,
    AAX_eViewContainer_Type_HIView = 2,
    AAX_eViewContainer_Type_HWND = 3,
    AAX_eViewContainer_Type_X11Window = 4,
};

//------------------------------------------------------------------------------------------
// Records.

struct AAX_Point
{
    float vert = 0.0f;
    float horz = 0.0f;
};

struct AAX_CMidiPacket
{
    std::uint32_t mTimestamp = 0;  // sample offset within the block
    std::uint32_t mLength = 0;     // bytes of mData in use, at most 4
    std::uint8_t mData[4] = {};
    AAX_CBoolean mIsImmediate = 0;
};

struct AAX_CMidiStream
{
    std::uint32_t mBufferSize = 0;  // packets
    AAX_CMidiPacket* mBuffer = nullptr;
};

// A chunk record: this header, then the data area of fCapacity bytes. The side that
// allocates the record sets fCapacity; fSize is the number of data bytes in use and never
// exceeds it.
struct AAX_SPlugInChunk
{
    std::int32_t fSize;
    std::int32_t fVersion;
    AAX_CTypeID fManufacturerID;
    AAX_CTypeID fProductID;
    AAX_CTypeID fPlugInID;
    AAX_CTypeID fChunkID;
    char fName[32];
    std::int32_t fCapacity;
    std::int32_t fReserved;
};

inline unsigned char* AAX_ChunkData(AAX_SPlugInChunk* chunk)
{
    return reinterpret_cast<unsigned char*>(chunk) + sizeof(AAX_SPlugInChunk);
}
inline const unsigned char* AAX_ChunkData(const AAX_SPlugInChunk* chunk)
{
    return reinterpret_cast<const unsigned char*>(chunk) + sizeof(AAX_SPlugInChunk);
}

// The native algorithm procedure: one context record per instance, from `instancesBegin`
// up to `instancesEnd`. Each context is a record of pointers, field i at byte 8i.
using AAX_CProcessProc = void (*)(void* const instancesBegin[], const void* instancesEnd);

//------------------------------------------------------------------------------------------
// Host objects. The host fills the calls table and its own pointer; the plug-in calls the
// methods. Texts are UTF-8 and end with a zero byte; a text the host keeps is copied.

struct AAX_ITransport;

struct AAX_ITransportCalls
{
    AAX_Result (*GetCurrentTempo)(void* host, double* tempo);
    AAX_Result (*GetCurrentMeter)(void* host, std::int32_t* numerator, std::int32_t* denominator);
    AAX_Result (*IsTransportPlaying)(void* host, AAX_CBoolean* isPlaying);
    AAX_Result (*GetCurrentTickPosition)(void* host, std::int64_t* ticks);  // 960000 per quarter note
    AAX_Result (*GetCurrentNativeSampleLocation)(void* host, std::int64_t* sampleLocation);
};

struct AAX_ITransport
{
    const AAX_ITransportCalls* mCalls;
    void* mHost;

    AAX_Result GetCurrentTempo(double* tempo) const { return mCalls->GetCurrentTempo(mHost, tempo); }
    AAX_Result GetCurrentMeter(std::int32_t* numerator, std::int32_t* denominator) const
    {
        return mCalls->GetCurrentMeter(mHost, numerator, denominator);
    }
    AAX_Result IsTransportPlaying(bool* isPlaying) const
    {
        AAX_CBoolean playing = 0;
        const AAX_Result result = mCalls->IsTransportPlaying(mHost, &playing);
        *isPlaying = playing != 0;
        return result;
    }
    AAX_Result GetCurrentTickPosition(std::int64_t* ticks) const { return mCalls->GetCurrentTickPosition(mHost, ticks); }
    AAX_Result GetCurrentNativeSampleLocation(std::int64_t* sampleLocation) const
    {
        return mCalls->GetCurrentNativeSampleLocation(mHost, sampleLocation);
    }
};

struct AAX_IMIDINodeCalls
{
    AAX_CMidiStream* (*GetNodeBuffer)(void* host);
    AAX_Result (*PostMIDIPacket)(void* host, const AAX_CMidiPacket* packet);
    AAX_ITransport* (*GetTransport)(void* host);
};

struct AAX_IMIDINode
{
    const AAX_IMIDINodeCalls* mCalls;
    void* mHost;

    AAX_CMidiStream* GetNodeBuffer() const { return mCalls->GetNodeBuffer(mHost); }
    AAX_Result PostMIDIPacket(const AAX_CMidiPacket* packet) const { return mCalls->PostMIDIPacket(mHost, packet); }
    AAX_ITransport* GetTransport() const { return mCalls->GetTransport(mHost); }
};

struct AAX_IViewContainerCalls
{
    std::int32_t (*GetType)(void* host);
    void* (*GetPtr)(void* host);
    AAX_Result (*SetViewSize)(void* host, const AAX_Point* size);
};

struct AAX_IViewContainer
{
    const AAX_IViewContainerCalls* mCalls;
    void* mHost;

    std::int32_t GetType() const { return mCalls->GetType(mHost); }
    void* GetPtr() const { return mCalls->GetPtr(mHost); }
    AAX_Result SetViewSize(const AAX_Point& size) const { return mCalls->SetViewSize(mHost, &size); }
};

// One per instance: its sample rate, the packets for its algorithm's data ports, and the
// parameter requests the host answers (a set request with UpdateParameterNormalizedValue).
struct AAX_IControllerCalls
{
    AAX_Result (*GetSampleRate)(void* host, AAX_CSampleRate* sampleRate);
    AAX_Result (*PostPacket)(void* host, AAX_CFieldIndex field, const void* data, std::uint32_t size);
    AAX_Result (*PostSetValueRequest)(void* host, AAX_CParamID id, double normalizedValue);
    AAX_Result (*PostTouchRequest)(void* host, AAX_CParamID id);
    AAX_Result (*PostReleaseRequest)(void* host, AAX_CParamID id);
};

struct AAX_IController
{
    const AAX_IControllerCalls* mCalls;
    void* mHost;

    AAX_Result GetSampleRate(AAX_CSampleRate* sampleRate) const { return mCalls->GetSampleRate(mHost, sampleRate); }
    AAX_Result PostPacket(AAX_CFieldIndex field, const void* data, std::uint32_t size) const
    {
        return mCalls->PostPacket(mHost, field, data, size);
    }
    AAX_Result PostSetValueRequest(AAX_CParamID id, double value) const
    {
        return mCalls->PostSetValueRequest(mHost, id, value);
    }
    AAX_Result PostTouchRequest(AAX_CParamID id) const { return mCalls->PostTouchRequest(mHost, id); }
    AAX_Result PostReleaseRequest(AAX_CParamID id) const { return mCalls->PostReleaseRequest(mHost, id); }
};

// Description. New... calls answer null when the host gives no such object.
struct AAX_IPropertyMapCalls
{
    AAX_Result (*AddProperty)(void* host, AAX_CTypeID property, AAX_CPropertyValue value);
};

struct AAX_IPropertyMap
{
    const AAX_IPropertyMapCalls* mCalls;
    void* mHost;

    AAX_Result AddProperty(AAX_CTypeID property, AAX_CPropertyValue value)
    {
        return mCalls->AddProperty(mHost, property, value);
    }
};

struct AAX_IComponentDescriptorCalls
{
    AAX_Result (*AddAudioIn)(void* host, AAX_CFieldIndex field);
    AAX_Result (*AddAudioOut)(void* host, AAX_CFieldIndex field);
    AAX_Result (*AddAudioBufferLength)(void* host, AAX_CFieldIndex field);
    AAX_Result (*AddSampleRate)(void* host, AAX_CFieldIndex field);
    AAX_Result (*AddMIDINode)(void* host, AAX_CFieldIndex field, std::int32_t nodeType, const char* name,
                              std::uint32_t channelMask);
    AAX_Result (*AddDataInPort)(void* host, AAX_CFieldIndex field, std::uint32_t packetSize, std::int32_t portType);
    AAX_Result (*AddPrivateData)(void* host, AAX_CFieldIndex field, std::int32_t dataSize, std::int32_t options);
    AAX_Result (*AddAuxOutputStem)(void* host, AAX_CFieldIndex field, std::int32_t stemFormat, const char* name);
    AAX_IPropertyMap* (*NewPropertyMap)(void* host);
    // `instanceInitProc` and `backgroundProc` are optional procedures our kit does not call.
    AAX_Result (*AddProcessProc_Native)(void* host, AAX_CProcessProc processProc, AAX_IPropertyMap* properties,
                                        void* instanceInitProc, void* backgroundProc);
};

struct AAX_IComponentDescriptor
{
    const AAX_IComponentDescriptorCalls* mCalls;
    void* mHost;

    AAX_Result AddAudioIn(AAX_CFieldIndex field) { return mCalls->AddAudioIn(mHost, field); }
    AAX_Result AddAudioOut(AAX_CFieldIndex field) { return mCalls->AddAudioOut(mHost, field); }
    AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) { return mCalls->AddAudioBufferLength(mHost, field); }
    AAX_Result AddSampleRate(AAX_CFieldIndex field) { return mCalls->AddSampleRate(mHost, field); }
    AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType nodeType, const char* name,
                           std::uint32_t channelMask)
    {
        return mCalls->AddMIDINode(mHost, field, nodeType, name, channelMask);
    }
    AAX_Result AddDataInPort(AAX_CFieldIndex field, std::uint32_t packetSize,
                             AAX_EDataInPortType portType = AAX_eDataInPortType_Buffered)
    {
        return mCalls->AddDataInPort(mHost, field, packetSize, portType);
    }
    AAX_Result AddPrivateData(AAX_CFieldIndex field, std::int32_t dataSize,
                              std::int32_t options = AAX_ePrivateDataOptions_DefaultOptions)
    {
        return mCalls->AddPrivateData(mHost, field, dataSize, options);
    }
    AAX_Result AddAuxOutputStem(AAX_CFieldIndex field, std::int32_t stemFormat, const char* name)
    {
        return mCalls->AddAuxOutputStem(mHost, field, stemFormat, name);
    }
    AAX_IPropertyMap* NewPropertyMap() { return mCalls->NewPropertyMap(mHost); }
    AAX_Result AddProcessProc_Native(AAX_CProcessProc processProc, AAX_IPropertyMap* properties,
                                     void* instanceInitProc = nullptr, void* backgroundProc = nullptr)
    {
        return mCalls->AddProcessProc_Native(mHost, processProc, properties, instanceInitProc, backgroundProc);
    }
};

struct AAX_IEffectDescriptorCalls
{
    AAX_IComponentDescriptor* (*NewComponentDescriptor)(void* host);
    AAX_Result (*AddComponent)(void* host, AAX_IComponentDescriptor* component);
    AAX_Result (*AddName)(void* host, const char* name);
    AAX_Result (*AddCategory)(void* host, std::uint32_t category);
    // `proc` is the plug-in's creation function; the host keeps it and hands it back to the
    // class factory of the procedure's kind (ACFGetClassFactory).
    AAX_Result (*AddProcPtr)(void* host, void* proc, std::int32_t procId);
};

struct AAX_IEffectDescriptor
{
    const AAX_IEffectDescriptorCalls* mCalls;
    void* mHost;

    AAX_IComponentDescriptor* NewComponentDescriptor() { return mCalls->NewComponentDescriptor(mHost); }
    AAX_Result AddComponent(AAX_IComponentDescriptor* component) { return mCalls->AddComponent(mHost, component); }
    AAX_Result AddName(const char* name) { return mCalls->AddName(mHost, name); }
    AAX_Result AddCategory(std::uint32_t category) { return mCalls->AddCategory(mHost, category); }
    AAX_Result AddProcPtr(void* proc, std::int32_t procId) { return mCalls->AddProcPtr(mHost, proc, procId); }
};

struct AAX_ICollectionCalls
{
    AAX_IEffectDescriptor* (*NewDescriptor)(void* host);
    AAX_Result (*AddEffect)(void* host, const char* effectId, AAX_IEffectDescriptor* descriptor);
    AAX_Result (*SetManufacturerName)(void* host, const char* name);
    AAX_Result (*AddPackageName)(void* host, const char* name);
    AAX_Result (*SetPackageVersion)(void* host, std::uint32_t version);
};

struct AAX_ICollection
{
    const AAX_ICollectionCalls* mCalls;
    void* mHost;

    AAX_IEffectDescriptor* NewDescriptor() { return mCalls->NewDescriptor(mHost); }
    AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor)
    {
        return mCalls->AddEffect(mHost, effectId, descriptor);
    }
    AAX_Result SetManufacturerName(const char* name) { return mCalls->SetManufacturerName(mHost, name); }
    AAX_Result AddPackageName(const char* name) { return mCalls->AddPackageName(mHost, name); }
    AAX_Result SetPackageVersion(std::uint32_t version) { return mCalls->SetPackageVersion(mHost, version); }
};

//------------------------------------------------------------------------------------------
// Plug-in objects. Made by a class factory with one reference, which the host gives back
// with Release. Text outputs go into the host's buffer of `capacity` bytes (cut to fit,
// always ending with a zero byte).

struct AAX_BinaryEffectParametersCalls
{
    std::uint32_t (*AddRef)(void* object);
    std::uint32_t (*Release)(void* object);
    // Once, before anything else: the instance's controller (kept by the plug-in until its
    // release), then the plug-in's initialisation.
    AAX_Result (*Initialize)(void* object, AAX_IController* controller);
    // A private-data block of the algorithm context, `size` bytes, for the plug-in to fill.
    AAX_Result (*ResetFieldData)(void* object, AAX_CFieldIndex field, void* data, std::uint32_t size);

    AAX_Result (*GetNumberOfParameters)(void* object, std::int32_t* count);
    AAX_Result (*GetParameterIDFromIndex)(void* object, std::int32_t index, char* id, std::int32_t capacity);
    AAX_Result (*GetParameterName)(void* object, AAX_CParamID id, char* name, std::int32_t capacity);
    AAX_Result (*GetParameterNormalizedValue)(void* object, AAX_CParamID id, double* value);
    AAX_Result (*GetParameterDefaultNormalizedValue)(void* object, AAX_CParamID id, double* value);
    AAX_Result (*GetParameterNumberOfSteps)(void* object, AAX_CParamID id, std::int32_t* steps);
    AAX_Result (*GetParameterType)(void* object, AAX_CParamID id, std::int32_t* type);
    AAX_Result (*GetParameterIsAutomatable)(void* object, AAX_CParamID id, AAX_CBoolean* automatable);
    // The display text of `normalizedValue` (not necessarily the current value).
    AAX_Result (*GetParameterValueString)(void* object, AAX_CParamID id, double normalizedValue,
                                          std::int32_t maxChars, char* text, std::int32_t capacity);
    // The host sets a parameter (also its answer to a set request).
    AAX_Result (*UpdateParameterNormalizedValue)(void* object, AAX_CParamID id, double value, std::int32_t source);
    // Posts the packets of parameters changed since the last call.
    AAX_Result (*GenerateCoefficients)(void* object);

    AAX_Result (*GetNumberOfChunks)(void* object, std::int32_t* count);
    AAX_Result (*GetChunkIDFromIndex)(void* object, std::int32_t index, AAX_CTypeID* chunkId);
    AAX_Result (*GetChunkSize)(void* object, AAX_CTypeID chunkId, std::uint32_t* size);
    AAX_Result (*GetChunk)(void* object, AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk);
    AAX_Result (*SetChunk)(void* object, AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk);
    AAX_Result (*CompareActiveChunk)(void* object, const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual);
};

struct AAX_BinaryEffectParameters
{
    const AAX_BinaryEffectParametersCalls* mCalls;
    void* mObject;
};

struct AAX_BinaryEffectGUICalls
{
    std::uint32_t (*AddRef)(void* object);
    std::uint32_t (*Release)(void* object);
    // Once: the instance's controller and its effect parameters (which the GUI holds a
    // reference to until its release; null or another plug-in's object gives a GUI
    // without them). The GUI then creates its view contents.
    AAX_Result (*Initialize)(void* object, AAX_IController* controller, AAX_BinaryEffectParameters* effect);
    // A view container (kept by the plug-in until replaced) or null when the view goes.
    AAX_Result (*SetViewContainer)(void* object, AAX_IViewContainer* container);
    AAX_Result (*GetViewSize)(void* object, AAX_Point* size);
    AAX_Result (*TimerWakeup)(void* object);
};

struct AAX_BinaryEffectGUI
{
    const AAX_BinaryEffectGUICalls* mCalls;
    void* mObject;
};

// Creates an object from a procedure the plug-in registered with AddProcPtr: an
// AAX_BinaryEffectParameters* for kAAX_ProcPtrID_Create_EffectParameters, an
// AAX_BinaryEffectGUI* for kAAX_ProcPtrID_Create_EffectGUI.
struct AAX_BinaryClassFactory
{
    std::int32_t mProcPtrID;
    AAX_Result (*CreateInstance)(void* proc, void** object);
};

//------------------------------------------------------------------------------------------
// The seven exports, as the host looks them up.

extern "C" {
using ACFStartupProc = AAX_Result (*)(void* hostContext);
using ACFShutdownProc = AAX_Result (*)(void* hostContext);
using ACFGetSDKVersionProc = AAX_Result (*)(std::uint64_t* version);
using ACFRegisterPluginProc = AAX_Result (*)(void* hostContext, AAX_ICollection* collection);
using ACFRegisterComponentProc = AAX_Result (*)(void* hostContext, std::int32_t index, AAX_ICollection* collection);
using ACFGetClassFactoryProc = AAX_Result (*)(void* hostContext, std::int32_t procId,
                                              const AAX_BinaryClassFactory** factory);
using ACFCanUnloadNowProc = AAX_Result (*)(void* hostContext);
}

//------------------------------------------------------------------------------------------
// Layout checks.

static_assert(sizeof(AAX_Point) == 8 && offsetof(AAX_Point, horz) == 4);
static_assert(sizeof(AAX_CMidiPacket) == 16 && offsetof(AAX_CMidiPacket, mData) == 8 &&
              offsetof(AAX_CMidiPacket, mIsImmediate) == 12);
static_assert(sizeof(AAX_CMidiStream) == 16 && offsetof(AAX_CMidiStream, mBuffer) == 8);
static_assert(sizeof(AAX_SPlugInChunk) == 64 && offsetof(AAX_SPlugInChunk, fChunkID) == 20 &&
              offsetof(AAX_SPlugInChunk, fName) == 24 && offsetof(AAX_SPlugInChunk, fCapacity) == 56);
static_assert(sizeof(AAX_IViewContainer) == 16 && sizeof(AAX_IMIDINode) == 16 && sizeof(AAX_ITransport) == 16 &&
              sizeof(AAX_IController) == 16 && sizeof(AAX_ICollection) == 16);
static_assert(sizeof(AAX_BinaryEffectParameters) == 16 && sizeof(AAX_BinaryEffectGUI) == 16);
static_assert(sizeof(AAX_BinaryClassFactory) == 16 && offsetof(AAX_BinaryClassFactory, CreateInstance) == 8);
static_assert(sizeof(AAX_BinaryEffectParametersCalls) == 21 * sizeof(void*));
static_assert(sizeof(AAX_BinaryEffectGUICalls) == 6 * sizeof(void*));
static_assert(sizeof(AAX_IComponentDescriptorCalls) == 10 * sizeof(void*));
static_assert(sizeof(AAX_IControllerCalls) == 5 * sizeof(void*));
static_assert(sizeof(void*) == 8, "the interface is laid out for 64-bit processes");

} // namespace Morvane::Aax
