/*
 * Implements one effect instance: its reference count, parameter table, packets for the algorithm
 * and saved chunk. A set request goes through the parameter to the controller; the host's answer
 * arrives in UpdateParameterNormalizedValue, which stores the value, marks its packets dirty and
 * dispatches them. Without a controller that update is called directly. SetChunk uses the same
 * requests, so a restored value takes the path of an edited one. Initialize must come first: it
 * hands out the controller before EffectInit builds the parameters, then dispatches every packet.
 */
#include "platform/aax/AAX_CEffectParameters.h"

#include "platform/aax/AAX_Exports.h"

#include "BinaryTables.h"
#include "ParameterChunk.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <string>

namespace Morvane::Aax {

namespace {

// A plain tally through which no other data is published, hence the relaxed order.
std::atomic<std::int64_t> gLiveObjects{0};

} // namespace

//------------------------------------------------------------------------------------------
// AAX_CACFUnknown

AAX_CACFUnknown::AAX_CACFUnknown()
{
    gLiveObjects.fetch_add(1, std::memory_order_relaxed);
}

AAX_CACFUnknown::~AAX_CACFUnknown()
{
    gLiveObjects.fetch_sub(1, std::memory_order_relaxed);
}

std::uint32_t AAX_CACFUnknown::AddRef()
{
    return mReferences.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t AAX_CACFUnknown::Release()
{
    // The acquire-release order lets the deleting thread see what other threads wrote before they
    // gave up their references.
    const std::uint32_t left = mReferences.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
    {
        // An exception from the hook is logged and stopped here, so that the delete below still
        // follows.
        try
        {
            OnFinalRelease();
        }
        catch (const std::exception& error)
        {
            AAX_KitLog(kAAX_KitLogError, std::string("exception in the final release: ") + error.what());
        }
        catch (...)
        {
            AAX_KitLog(kAAX_KitLogError, "exception in the final release");
        }
        delete this;
    }
    return left;
}

std::int64_t AAX_CACFUnknown::LiveObjects()
{
    return gLiveObjects.load(std::memory_order_relaxed);
}

//------------------------------------------------------------------------------------------
// AAX_CParameterManager

void AAX_CParameterManager::Initialize(AAX_IController* controller)
{
    mController = controller;
    // Covers parameters added before this call; later ones get the controller in AddParameter.
    for (auto& parameter : mParameters)
        parameter->SetController(controller);
}

bool AAX_CParameterManager::AddParameter(AAX_IParameter* parameter)
{
    // Ownership is taken before the checks, so a refused parameter is deleted on return.
    std::unique_ptr<AAX_IParameter> owned(parameter);
    // The map stores the index the parameter is about to take: with three present, the new one
    // maps to 3. For an identifier already there, emplace leaves the old entry as it was.
    if (owned == nullptr || !mIndexByID.emplace(owned->Identifier(), mParameters.size()).second)
        return false;
    owned->SetController(mController);
    mParameters.push_back(std::move(owned));
    return true;
}

AAX_IParameter* AAX_CParameterManager::GetParameter(std::int32_t index) const
{
    if (index < 0 || index >= NumParameters())
        return nullptr;
    return mParameters[static_cast<std::size_t>(index)].get();
}

AAX_IParameter* AAX_CParameterManager::GetParameterByID(std::string_view identifier) const
{
    const auto found = mIndexByID.find(std::string(identifier));
    return found == mIndexByID.end() ? nullptr : mParameters[found->second].get();
}

//------------------------------------------------------------------------------------------
// AAX_CPacketDispatcher

void AAX_CPacketDispatcher::Initialize(AAX_IController* controller, AAX_CParameterManager*)
{
    mController = controller;
}

AAX_Result AAX_CPacketDispatcher::RegisterPacket(AAX_CParamID parameterID, AAX_CFieldIndex portID, Handler handler)
{
    if (parameterID == nullptr || !handler)
        return AAX_ERROR_INVALID_ARGUMENT;
    // A new entry starts dirty, so the next Dispatch handles it without a change. The flag lives
    // on the heap because an atomic cannot be moved, while the vector moves its entries as it
    // grows.
    mEntries.push_back({parameterID, portID, std::move(handler), std::make_unique<std::atomic<bool>>(true)});
    return AAX_SUCCESS;
}

void AAX_CPacketDispatcher::SetDirty(std::string_view parameterID, bool dirty)
{
    // The loop does not stop at the first match, since one parameter may be registered for several
    // ports.
    for (Entry& entry : mEntries)
        if (entry.parameterID == parameterID)
            entry.dirty->store(dirty, std::memory_order_release);
}

void AAX_CPacketDispatcher::SetAllDirty()
{
    for (Entry& entry : mEntries)
        entry.dirty->store(true, std::memory_order_release);
}

AAX_Result AAX_CPacketDispatcher::Dispatch()
{
    AAX_Result result = AAX_SUCCESS;
    for (Entry& entry : mEntries)
    {
        // The flag is cleared before the handler runs. A change that arrives meanwhile sets it
        // again and goes out with the next Dispatch; clearing it afterwards would lose that
        // change.
        if (!entry.dirty->exchange(false, std::memory_order_acq_rel))
            continue;
        AAX_CPacket packet(entry.portID);
        AAX_Result posted = entry.handler(packet);
        // A handler that never calls GetPtr leaves the size at 0, and nothing is posted. Without a
        // controller the handler still runs, but its packet is dropped.
        if (posted == AAX_SUCCESS && mController != nullptr && packet.GetSize() > 0)
            posted = mController->PostPacket(entry.portID, packet.GetData(), packet.GetSize());
        // The first failure is what the caller gets, yet the remaining entries are still
        // dispatched.
        if (posted != AAX_SUCCESS && result == AAX_SUCCESS)
            result = posted;
    }
    return result;
}

//------------------------------------------------------------------------------------------
// AAX_CEffectParameters

AAX_CEffectParameters::AAX_CEffectParameters()
    : mBinary{&Detail::kEffectParametersCalls, this}
{
}

AAX_CEffectParameters::~AAX_CEffectParameters() = default;

AAX_Result AAX_CEffectParameters::Initialize(AAX_IController* controller)
{
    if (mInitialized)
        return AAX_ERROR_INVALID_ARGUMENT;
    // Set before EffectInit runs, so even a failed initialisation cannot be repeated on this
    // object.
    mInitialized = true;
    mController = controller;
    // Has to precede EffectInit, because AddParameter passes on the controller the manager holds
    // at that moment.
    mParameterManager.Initialize(controller);
    mPacketDispatcher.Initialize(controller, &mParameterManager);
    const AAX_Result result = EffectInit();
    mPacketDispatcher.SetAllDirty();
    const AAX_Result dispatched = mPacketDispatcher.Dispatch();
    // An EffectInit error takes precedence over a dispatch error, though the packets have been
    // dispatched either way.
    return result != AAX_SUCCESS ? result : dispatched;
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue(AAX_CParamID id, double value, AAX_EUpdateSource)
{
    AAX_IParameter* parameter = id != nullptr ? mParameterManager.GetParameterByID(id) : nullptr;
    if (parameter == nullptr)
    {
        AAX_KitLog(kAAX_KitLogWarning, std::string("update of an unknown parameter '") + (id != nullptr ? id : "") +
                                           "' refused");
        return AAX_ERROR_INVALID_PARAMETER_ID;
    }
    if (!parameter->UpdateNormalizedValue(value))
    {
        AAX_KitLog(kAAX_KitLogWarning, std::string("update of '") + id + "' to a value that is not a number refused");
        return AAX_ERROR_INVALID_ARGUMENT;
    }
    // The value is stored before the flag is raised, so a Dispatch on another thread that sees the
    // flag also sees the new value.
    mPacketDispatcher.SetDirty(id);
    return mPacketDispatcher.Dispatch();
}

AAX_Result AAX_CEffectParameters::ResetFieldData(AAX_CFieldIndex, void* data, std::uint32_t size) const
{
    if (data == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    std::memset(data, 0, size);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChunks(std::int32_t* numChunks) const
{
    if (numChunks == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *numChunks = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex(std::int32_t index, AAX_CTypeID* chunkID) const
{
    if (chunkID == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (index != 0)
        return AAX_ERROR_INVALID_CHUNK_INDEX;
    *chunkID = kAAX_ParameterChunkID;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunkSize(AAX_CTypeID chunkID, std::uint32_t* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (chunkID != kAAX_ParameterChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    *size = Detail::ParameterChunkSize(mParameterManager);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const
{
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (chunkID != kAAX_ParameterChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    const std::uint32_t size = Detail::ParameterChunkSize(mParameterManager);
    // The sign is tested before the cast: a capacity of -1 would become 4294967295 and pass as
    // large enough.
    if (chunk->fCapacity < 0 || static_cast<std::uint32_t>(chunk->fCapacity) < size)
    {
        AAX_KitLog(kAAX_KitLogWarning, "parameter chunk not written: the record is too small");
        chunk->fSize = 0;
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    }
    Detail::WriteParameterChunk(mParameterManager, AAX_ChunkData(chunk));
    chunk->fSize = static_cast<std::int32_t>(size);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk)
{
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (chunkID != kAAX_ParameterChunkID)
        return AAX_ERROR_INVALID_CHUNK_ID;
    if (chunk->fSize < 0 || chunk->fSize > chunk->fCapacity)
    {
        AAX_KitLog(kAAX_KitLogWarning, "parameter chunk refused: its size is past the record's capacity");
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    }
    // The whole chunk is parsed before a value is applied, so a malformed one changes nothing.
    const auto values = Detail::ReadParameterChunk(AAX_ChunkData(chunk), static_cast<std::size_t>(chunk->fSize));
    if (!values)
        return AAX_ERROR_MALFORMED_CHUNK;
    // Parameters the chunk does not name keep their values. With a controller these are only
    // requests, so success does not mean that the values have already changed.
    for (const Detail::ParameterValue& entry : *values)
    {
        if (mParameterManager.GetParameterByID(entry.id) == nullptr)
            AAX_KitLog(kAAX_KitLogWarning, "parameter chunk: unknown parameter '" + entry.id + "' skipped");
        else if (!std::isfinite(entry.value))
            AAX_KitLog(kAAX_KitLogWarning, "parameter chunk: a value that is not a number skipped for '" + entry.id + "'");
        else
            SetParameterNormalizedValue(entry.id.c_str(), entry.value);
    }
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const
{
    if (chunk == nullptr || isEqual == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *isEqual = 0;
    // A foreign or unreadable chunk counts as different, not as an error.
    if (chunk->fChunkID != kAAX_ParameterChunkID || chunk->fSize < 0 || chunk->fSize > chunk->fCapacity)
        return AAX_SUCCESS;
    const auto values = Detail::ReadParameterChunk(AAX_ChunkData(chunk), static_cast<std::size_t>(chunk->fSize));
    // The count catches a chunk that lacks a parameter: with five parameters and four matching
    // entries, the loop below would find no difference.
    if (!values || values->size() != static_cast<std::size_t>(mParameterManager.NumParameters()))
        return AAX_SUCCESS;
    for (const Detail::ParameterValue& entry : *values)
    {
        const AAX_IParameter* parameter = mParameterManager.GetParameterByID(entry.id);
        // The comparison is exact, without a tolerance, and a NaN in the chunk never matches.
        if (parameter == nullptr || parameter->GetNormalizedValue() != entry.value)
            return AAX_SUCCESS;
    }
    *isEqual = 1;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GenerateCoefficients()
{
    return mPacketDispatcher.Dispatch();
}

AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue(AAX_CParamID id, double value)
{
    AAX_IParameter* parameter = id != nullptr ? mParameterManager.GetParameterByID(id) : nullptr;
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // Checked here because the parameter's own setter refuses NaN without telling the caller, and
    // std::clamp would let it through.
    if (std::isnan(value))
        return AAX_ERROR_INVALID_ARGUMENT;
    // With no host to answer, the update is made here. The parameter's own setter would change the
    // value but post no packet.
    if (mController == nullptr)
        return UpdateParameterNormalizedValue(id, std::clamp(value, 0.0, 1.0), AAX_eUpdateSource_Unspecified);
    // Only a request: GetParameterNormalizedValue may return the old value until the host calls
    // back with the update.
    parameter->SetNormalizedValue(value);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::TouchParameter(AAX_CParamID id)
{
    AAX_IParameter* parameter = id != nullptr ? mParameterManager.GetParameterByID(id) : nullptr;
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    parameter->Touch();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter(AAX_CParamID id)
{
    AAX_IParameter* parameter = id != nullptr ? mParameterManager.GetParameterByID(id) : nullptr;
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // Ends the touch at the controller; it has nothing to do with the reference count.
    parameter->Release();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue(AAX_CParamID id, double* value) const
{
    const AAX_IParameter* parameter = id != nullptr ? mParameterManager.GetParameterByID(id) : nullptr;
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (value == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *value = parameter->GetNormalizedValue();
    return AAX_SUCCESS;
}

bool AAX_CEffectParameters::GetSampleRate(AAX_CSampleRate* sampleRate) const
{
    return mController != nullptr && sampleRate != nullptr && mController->GetSampleRate(sampleRate) == AAX_SUCCESS;
}

AAX_CEffectParameters* AAX_CEffectParameters::FromBinary(AAX_BinaryEffectParameters* binary)
{
    // The address of the call table identifies this library's objects. Another library has its own
    // table, and its mObject must not be cast to this class.
    if (binary == nullptr || binary->mCalls != &Detail::kEffectParametersCalls)
        return nullptr;
    return static_cast<AAX_CEffectParameters*>(binary->mObject);
}

} // namespace Morvane::Aax
