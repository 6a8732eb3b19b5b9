#pragma once

// The plug-in side of one effect instance: AAX_CEffectParameters with its parameter
// manager, packet dispatcher, controller, chunks and reference count. A plug-in derives
// from it; the kit hands the object to the host as an AAX_BinaryEffectParameters.

#include "platform/aax/AAX_BinaryInterface.h"
#include "platform/aax/AAX_CParameter.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Morvane::Aax {

// Reference counting of the kit's plug-in objects. A new object holds one reference;
// the last Release deletes it. The kit counts its live objects for ACFCanUnloadNow.
class AAX_CACFUnknown
{
public:
    AAX_CACFUnknown();
    virtual ~AAX_CACFUnknown();

    AAX_CACFUnknown(const AAX_CACFUnknown&) = delete;
    AAX_CACFUnknown& operator=(const AAX_CACFUnknown&) = delete;

    std::uint32_t AddRef();
    std::uint32_t Release();

    // Objects of the kit alive in this library.
    static std::int64_t LiveObjects();

protected:
    // Runs on the last Release, before the object is deleted (virtual calls still reach the
    // derived class here).
    virtual void OnFinalRelease() {}

private:
    std::atomic<std::uint32_t> mReferences{1};
};

// The parameters of one instance, fixed once the effect is initialised: lookups then take
// no lock and run on any thread.
class AAX_CParameterManager
{
public:
    void Initialize(AAX_IController* controller);

    // Takes the parameter; a second parameter with an identifier already present is refused
    // (deleted, false).
    bool AddParameter(AAX_IParameter* parameter);
    std::int32_t NumParameters() const { return static_cast<std::int32_t>(mParameters.size()); }
    AAX_IParameter* GetParameter(std::int32_t index) const;
    AAX_IParameter* GetParameterByID(std::string_view identifier) const;

private:
    AAX_IController* mController = nullptr;
    std::vector<std::unique_ptr<AAX_IParameter>> mParameters;
    std::unordered_map<std::string, std::size_t> mIndexByID;
};

// The data written into an algorithm port for one parameter.
class AAX_CPacket
{
public:
    static constexpr std::uint32_t kMaxSize = 64;

    explicit AAX_CPacket(AAX_CFieldIndex field) : mField(field) {}

    // Room for one T at the start of the packet; the packet's size becomes sizeof(T).
    template <class T>
    T* GetPtr()
    {
        static_assert(sizeof(T) <= kMaxSize && alignof(T) <= alignof(std::max_align_t));
        mSize = sizeof(T);
        return reinterpret_cast<T*>(mData);
    }
    AAX_CFieldIndex GetID() const { return mField; }
    std::uint32_t GetSize() const { return mSize; }
    const void* GetData() const { return mData; }

private:
    AAX_CFieldIndex mField;
    std::uint32_t mSize = 0;
    alignas(std::max_align_t) unsigned char mData[kMaxSize] = {};
};

// Turns parameter changes into packets for the algorithm's data ports: each registered
// parameter has a handler that writes its packet; Dispatch posts the packets of the
// parameters marked dirty to the controller.
class AAX_CPacketDispatcher
{
public:
    using Handler = std::function<AAX_Result(AAX_CPacket& packet)>;

    void Initialize(AAX_IController* controller, AAX_CParameterManager* parameters);
    AAX_Result RegisterPacket(AAX_CParamID parameterID, AAX_CFieldIndex portID, Handler handler);
    void SetDirty(std::string_view parameterID, bool dirty = true);
    void SetAllDirty();
    AAX_Result Dispatch();

private:
    struct Entry
    {
        std::string parameterID;
        AAX_CFieldIndex portID;
        Handler handler;
        std::unique_ptr<std::atomic<bool>> dirty;
    };
    AAX_IController* mController = nullptr;
    std::vector<Entry> mEntries;
};

// The kit's own chunk: every parameter's identifier and normalised value.
inline constexpr AAX_CTypeID kAAX_ParameterChunkID = AAX_FourCharCode("AXpv");

class AAX_CEffectParameters : public AAX_CACFUnknown
{
public:
    AAX_CEffectParameters();
    ~AAX_CEffectParameters() override;

    // Keeps the controller (may be null), runs EffectInit, then posts every packet.
    AAX_Result Initialize(AAX_IController* controller);
    bool IsInitialized() const { return mInitialized; }

    // The plug-in's hook: build the parameters and register their packets.
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }

    // The host set a parameter: its value is taken and its packet posted.
    virtual AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double value, AAX_EUpdateSource source);
    // Fills a private-data block with zeros.
    virtual AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, std::uint32_t size) const;
    virtual AAX_Result GetNumberOfChunks(std::int32_t* numChunks) const;
    virtual AAX_Result GetChunkIDFromIndex(std::int32_t index, AAX_CTypeID* chunkID) const;
    virtual AAX_Result GetChunkSize(AAX_CTypeID chunkID, std::uint32_t* size) const;
    virtual AAX_Result GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const;
    virtual AAX_Result SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk);
    virtual AAX_Result CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const;
    // Posts the packets of the parameters changed since the last call.
    virtual AAX_Result GenerateCoefficients();

    // Requests to the host (see AAX_IParameter).
    AAX_Result SetParameterNormalizedValue(AAX_CParamID id, double value);
    AAX_Result TouchParameter(AAX_CParamID id);
    AAX_Result ReleaseParameter(AAX_CParamID id);
    AAX_Result GetParameterNormalizedValue(AAX_CParamID id, double* value) const;

    AAX_IController* Controller() const { return mController; }
    // The controller's sample rate; false without a controller or when it gives none.
    bool GetSampleRate(AAX_CSampleRate* sampleRate) const;

    const AAX_CParameterManager& Parameters() const { return mParameterManager; }

    // The binary face of this object that the host holds.
    AAX_BinaryEffectParameters* Binary() { return &mBinary; }
    // This library's object behind a binary face; null for null or another library's object.
    static AAX_CEffectParameters* FromBinary(AAX_BinaryEffectParameters* binary);

protected:
    AAX_CParameterManager mParameterManager;
    AAX_CPacketDispatcher mPacketDispatcher;

private:
    AAX_IController* mController = nullptr;
    bool mInitialized = false;
    AAX_BinaryEffectParameters mBinary;
};

} // namespace Morvane::Aax
