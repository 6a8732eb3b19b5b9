/*
 * Ties the host's parameters object to one guest plug-in run through a fake host. Construction
 * sets up the guest, and EffectInit mirrors its parameters and starts it. After that, parameter
 * changes are forwarded to the guest, and its state is saved and restored as one chunk beyond
 * those of the base class. The instance's address is written into the algorithm's private data. A
 * restore and the audio callback coordinate through two atomic flags, and a snapshot with its own
 * mutex keeps an announced chunk size and its bytes together.
 */
#include "quillax/Quillax_Parameters.h"

#include "quillax/GuestSetUp.h"
#include "quillax/guest/QuillaxConstants.h"

#include "KitReports.h"
#include "QuillaxLog.h"

#include "platform/aax/AAX_CParameter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

namespace Morvane::Quillax {

using namespace Aax;

namespace {

constexpr const char* kParameters = "parameters";

// A comparison involving NaN counts as equal.
bool Differs(double a, double b)
{
    return a < b || a > b;
}

// The guest index a parameter identifier names: its plain decimal text.
std::optional<std::int32_t> GuestIndex(const char* id)
{
    const char* end = id + std::strlen(id);
    std::int32_t index = 0;
    // "12" gives 12. "12a" stops before the end, "-1" parses but is negative, and an empty or
    // overflowing text sets an error, so none of these names a guest parameter. The id must not be
    // null, since strlen reads it.
    const auto [stop, error] = std::from_chars(id, end, index);
    if (error != std::errc() || stop != end || index < 0)
        return std::nullopt;
    return index;
}

// Runs a call of the fake host that must not end the caller (a destructor): what it throws
// is logged.
template <class F>
void Survive(const char* what, F&& call)
{
    // A destructor is noexcept by default, so an exception that got out of it would end the whole
    // host process through std::terminate.
    try
    {
        call();
    }
    catch (const std::exception& error)
    {
        Log(kParameters, kLogError, "Quillax_Parameters::~Quillax_Parameters ", what, " failed: ", error.what());
    }
    catch (...)
    {
        Log(kParameters, kLogError, "Quillax_Parameters::~Quillax_Parameters ", what, " failed");
    }
}

// The instances that use the log engine: it goes with the last of them, and the next
// instance's set-up configures a fresh one.
std::mutex gLogUsersMutex;
// Guarded by gLogUsersMutex. Instances built with a caller's own fake host maker are not counted.
int gLogUsers = 0;

} // namespace

Quillax_Parameters::Quillax_Parameters() : Quillax_Parameters(&SetUpGuest, true) {}

// Passing false keeps this instance out of the count, so destroying it leaves the log engine
// alone.
Quillax_Parameters::Quillax_Parameters(const FakeHostMaker& makeFakeHost) : Quillax_Parameters(makeFakeHost, false) {}

Quillax_Parameters::Quillax_Parameters(const FakeHostMaker& makeFakeHost, bool usesLogEngine)
    : mUsesLogEngine(usesLogEngine)
{
    if (mUsesLogEngine)
    {
        std::lock_guard<std::mutex> lock(gLogUsersMutex);
        ++gLogUsers;
    }
    // If makeFakeHost throws, the object was never fully constructed and its destructor does not
    // run. This guard then gives back the count taken above, which would otherwise keep the log
    // engine alive for good.
    struct Undo
    {
        Quillax_Parameters& self;
        bool armed = true;
        ~Undo()
        {
            if (armed)
                self.ReleaseLogEngine();
        }
    } undo{*this};
    if (makeFakeHost)
        mFakeHost = makeFakeHost(*this);
    // From here on the destructor gives the count back. A guard still armed would do so as soon as
    // the constructor returns.
    undo.armed = false;
}

int Quillax_Parameters::LogEngineUsers()
{
    std::lock_guard<std::mutex> lock(gLogUsersMutex);
    return gLogUsers;
}

// Clearing the flag first makes a second call do nothing, so an instance lowers the count once at
// most. The engine is destroyed with the mutex held: an instance being constructed meanwhile waits
// at its increment, and loads its log configuration only after that.
void Quillax_Parameters::ReleaseLogEngine()
{
    if (!mUsesLogEngine)
        return;
    mUsesLogEngine = false;
    std::lock_guard<std::mutex> lock(gLogUsersMutex);
    if (--gLogUsers == 0)
        CSingleton<CLog>::DestroyInstance();
}

Quillax_Parameters::~Quillax_Parameters()
{
    QUILLAX_TRACE(kParameters, kLogInfo, "Quillax_Parameters::~Quillax_Parameters");
    if (mFakeHost != nullptr)
    {
        // Quit and the deletion are wrapped separately, so a guest that throws while quitting is
        // still deleted.
        Survive("Quit", [this] { mFakeHost->Quit(); });
        QUILLAX_TRACE(kParameters, kLogInfo, "Quillax_Parameters::~Quillax_Parameters", " QUIT OK");
        Survive("delete", [this] { mFakeHost.reset(); });
        QUILLAX_TRACE(kParameters, kLogInfo, "Quillax_Parameters::~Quillax_Parameters", " DELETE  OK");
        QUILLAX_TRACE(kParameters, kLogInfo, "Quillax_Parameters::~Quillax_Parameters", " NULL  OK");
    }
    // Comes last because the steps above still write to the log.
    ReleaseLogEngine();
}

// An exception from the constructor ends here: it is logged and the host gets null.
AAX_CEffectParameters* Quillax_Parameters::Create()
{
    RouteKitReports();
    Log(kParameters, kLogError, "Quillax_Parameters::Create");
    try
    {
        return new Quillax_Parameters();
    }
    catch (const std::exception& error)
    {
        Log(kParameters, kLogError, "Quillax_Parameters::Create failed: ", error.what());
    }
    catch (...)
    {
        Log(kParameters, kLogError, "Quillax_Parameters::Create failed");
    }
    return nullptr;
}

AAX_Result Quillax_Parameters::EffectInit()
{
    auto* bypass = new AAX_CParameter<bool>(kBypassParameterID, "Master Bypass", false, AAX_CBinaryTaperDelegate<bool>(),
                                            AAX_CBinaryDisplayDelegate<bool>("bypass", "on"), true);
    bypass->SetNumberOfSteps(2);
    bypass->SetType(AAX_eParameterType_Discrete);
    if (!mParameterManager.AddParameter(bypass))
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // The bypass reaches the algorithm as a 32-bit word in field 0 (non-zero = bypassed).
    mPacketDispatcher.RegisterPacket(kBypassParameterID, kFieldBypass, [bypass](AAX_CPacket& packet) {
        *packet.GetPtr<std::int32_t>() = bypass->GetValue() ? 1 : 0;
        return AAX_SUCCESS;
    });

    // The bypass is registered before this check, so an instance without a guest can still pass
    // its input through.
    if (mFakeHost == nullptr)
        return AAX_SUCCESS;

    // Guest parameter i is mirrored as "i"; its changes reach the guest through
    // UpdateParameterNormalizedValue, so it has no packet.
    const std::int32_t count = mFakeHost->GetParameterCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::string name;
        float value = 0.0f;
        mFakeHost->GetParameterInfo(i, name, value);
        // The identifier has to stay plain decimal text, because GuestIndex turns it back into the
        // index: 3 becomes "3" and then 3 again.
        const std::string id = IntToText(i);
        // With a linear taper from 0 to 1, the normalized value and the guest's value are the same
        // number, so UpdateParameterNormalizedValue can forward it without converting.
        auto* parameter = new AAX_CParameter<float>(id.c_str(), name, value, AAX_CLinearTaperDelegate<float, 0>(0.0f, 1.0f),
                                                    AAX_CNumberDisplayDelegate<float, 2, 0>(), true);
        parameter->SetNumberOfSteps(50);
        mParameterManager.AddParameter(parameter);
        Log(kParameters, kLogDebug, "Quillax_Parameters::EffectInit", " Add Parameter id:", i, " name:", name,
            " value:", value, " uid=", id);
    }
    // Runs after the loop, when the mirrors have been added. A guest without parameters is started
    // too.
    mFakeHost->Start();
    return AAX_SUCCESS;
}

// Sends a changed value to the guest and then calls the base class in every case, returning the
// base class's result. The bypass is left out of the forwarding because it reaches the algorithm
// through its packet.
AAX_Result Quillax_Parameters::UpdateParameterNormalizedValue(AAX_CParamID id, double value, AAX_EUpdateSource source)
{
    // Unknown identifiers and values that are not numbers are refused by the base class.
    if (mFakeHost != nullptr && id != nullptr && std::strcmp(id, kBypassParameterID) != 0 && !std::isnan(value) &&
        mParameterManager.GetParameterByID(id) != nullptr)
    {
        if (const std::optional<std::int32_t> index = GuestIndex(id))
        {
            std::string name;
            float info = 0.0f;
            mFakeHost->GetParameterInfo(*index, name, info);
            // The guest's own value: a guest that gives its default in the info would never
            // hear of a change back to that default.
            const double current = mFakeHost->GetParameterValue(*index);
            const double target = std::clamp(value, 0.0, 1.0);
            // Nothing is sent when the guest already holds the value, so repeating 0.5 causes no
            // second change. A current value of -1.0 lies outside the 0 to 1 range and also stops
            // the update.
            if (Differs(target, current) && current != -1.0)
            {
                Log(kParameters, kLogDebug, "Quillax_Parameters::UpdateParameterNormalizedValue", " Update parameter ",
                    name, " from ", current, " to ", target);
                mFakeHost->SetEditorParameter(*index, target);
                mFakeHost->AddInputChangeForProcessing(*index, target);
            }
        }
    }
    return AAX_CEffectParameters::UpdateParameterNormalizedValue(id, value, source);
}

// For the private data field, writes this object's address into the block the host provides. The
// address is good only for as long as the instance lives. Other fields go to the base class.
AAX_Result Quillax_Parameters::ResetFieldData(AAX_CFieldIndex field, void* data, std::uint32_t size) const
{
    Log(kParameters, kLogInfo, "Quillax_Parameters::ResetFieldData");
    if (field != kFieldPrivateData)
        return AAX_CEffectParameters::ResetFieldData(field, data, size);
    if (data == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    Quillax_Parameters* self = const_cast<Quillax_Parameters*>(this);
    // sizeof self is the size of a pointer, 8 bytes on a 64-bit platform, and not that of the
    // object.
    if (size < sizeof self)
    {
        Log(kParameters, kLogWarning, "Quillax_Parameters::ResetFieldData", " private data of ", size,
            " bytes refused: the instance's address needs ", sizeof self);
        return AAX_ERROR_INVALID_ARGUMENT;
    }
    // The whole block is zeroed before the address goes into its first bytes, so the rest has a
    // known content. Copying bytes makes no demand on the alignment of data.
    std::memset(data, 0, size);
    std::memcpy(data, &self, sizeof self);
    return AAX_SUCCESS;
}

AAX_Result Quillax_Parameters::GetNumberOfChunks(std::int32_t* numChunks) const
{
    const AAX_Result result = AAX_CEffectParameters::GetNumberOfChunks(numChunks);
    if (result == AAX_SUCCESS)
        ++*numChunks;
    return result;
}

// The guest's chunk comes right after the base class's: if that has one chunk at index 0, index 1
// is the guest's. The base class judges all other indices, including those out of range.
AAX_Result Quillax_Parameters::GetChunkIDFromIndex(std::int32_t index, AAX_CTypeID* chunkID) const
{
    std::int32_t baseChunks = 0;
    const AAX_Result counted = AAX_CEffectParameters::GetNumberOfChunks(&baseChunks);
    if (counted != AAX_SUCCESS)
        return counted;
    if (index != baseChunks)
        return AAX_CEffectParameters::GetChunkIDFromIndex(index, chunkID);
    if (chunkID == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *chunkID = kProductCode;
    return AAX_SUCCESS;
}

std::optional<Quillax_Parameters::ChunkSnapshot> Quillax_Parameters::TakeChunkSnapshot() const
{
    // Asked for the size, then for the bytes with room for that size; when the guest's chunk
    // grew in between, asked again with room for the new size. Each copy is one answer of the
    // guest, bytes and size together; bytes longer than their size are no answer (a record
    // with room for the size could not hold them).
    constexpr int kAttempts = 8;
    // With a null buffer and no room, this call is only there to have the guest set the size. A
    // negative answer skips the loop and leads to the warning at the end.
    std::int32_t room = 0;
    mFakeHost->GetChunk(room, nullptr, 0);
    for (int attempt = 0; attempt < kAttempts && room >= 0; ++attempt)
    {
        ChunkSnapshot snapshot;
        // At least one byte is allocated, so that data() is a real address even for a chunk of
        // size 0. The guest is still told the true room.
        snapshot.bytes.resize(static_cast<std::size_t>(std::max(room, 1)));
        std::int32_t size = 0;
        const std::int32_t length = mFakeHost->GetChunk(size, snapshot.bytes.data(), room);
        if (size < 0)
            break;
        // Say room is 100 and the guest now reports 120: the copy is dropped, room becomes 120 and
        // the next attempt can hold it. After eight attempts without a fitting answer there is no
        // snapshot.
        if (size <= room && length >= 0 && length <= size)
        {
            snapshot.bytes.resize(static_cast<std::size_t>(length));
            snapshot.size = size;
            return snapshot;
        }
        room = size;
    }
    Log(kParameters, kLogWarning, "Quillax_Parameters::GetChunkSize", " the guest gave no usable chunk: size 0");
    return std::nullopt;
}

// Besides reporting the size, keeps the bytes it belongs to, so that the following GetChunk can
// deliver the same state even if the guest has changed since. Without a guest, or without a usable
// answer, the size is 0 and the call still succeeds.
AAX_Result Quillax_Parameters::GetChunkSize(AAX_CTypeID chunkID, std::uint32_t* size) const
{
    if (chunkID != kProductCode)
        return AAX_CEffectParameters::GetChunkSize(chunkID, size);
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *size = 0;
    if (mFakeHost == nullptr)
        return AAX_SUCCESS;
    std::optional<ChunkSnapshot> snapshot = TakeChunkSnapshot();
    *size = snapshot.has_value() ? static_cast<std::uint32_t>(snapshot->size) : 0;
    // Taken only after the guest has answered, so the mutex is not held during a call into the
    // guest. A failed attempt also replaces the earlier snapshot, with nothing.
    const std::lock_guard<std::mutex> lock(mSnapshotMutex);
    mSnapshot = std::move(snapshot);
    return AAX_SUCCESS;
}

AAX_Result Quillax_Parameters::GetChunk(AAX_CTypeID chunkID, AAX_SPlugInChunk* chunk) const
{
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    Log(kParameters, kLogInfo, "Quillax_Parameters::GetChunk", " IN ", UIntToText(chunkID), " size = ", chunk->fSize);
    if (chunkID != kProductCode)
        return AAX_CEffectParameters::GetChunk(chunkID, chunk);
    if (mFakeHost == nullptr)
    {
        chunk->fSize = 0;
        return AAX_SUCCESS;
    }
    // A negative capacity counts as 0, so that only an empty chunk fits.
    const std::int32_t capacity = std::max(chunk->fCapacity, 0);
    // The snapshot the size was announced from, answered once; without one the guest is asked.
    std::optional<ChunkSnapshot> snapshot;
    {
        const std::lock_guard<std::mutex> lock(mSnapshotMutex);
        snapshot.swap(mSnapshot);
    }
    std::int32_t size = 0;
    std::int32_t length = 0;
    if (snapshot.has_value())
    {
        size = snapshot->size;
        length = static_cast<std::int32_t>(snapshot->bytes.size());
        // An oversized snapshot is not copied, and the size check below then returns the error.
        // The bytes are never longer than size, so a size that fits means that they fit too.
        if (size <= capacity && !snapshot->bytes.empty())
            std::memcpy(AAX_ChunkData(chunk), snapshot->bytes.data(), snapshot->bytes.size());
    }
    else
    {
        length = mFakeHost->GetChunk(size, AAX_ChunkData(chunk), capacity);
    }
    if (size < 0 || size > capacity)
    {
        Log(kParameters, kLogWarning, "Quillax_Parameters::GetChunk", " the guest's chunk of ", size,
            " bytes does not fit the record's ", capacity, ": not written");
        chunk->fSize = 0;
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    }
    // The guest fills only its own bytes: the rest of the size would keep whatever the host's
    // record held, and the same state would save other bytes each time.
    length = std::clamp(length, 0, size);
    // With a size of 100 and a length of 60, bytes 60 to 99 are zeroed. A negative length was
    // clamped to 0, which zeroes all 100.
    std::memset(AAX_ChunkData(chunk) + length, 0, static_cast<std::size_t>(size - length));
    chunk->fSize = size;
    Log(kParameters, kLogInfo, "Quillax_Parameters::GetChunk", " OUT ", UIntToText(chunkID), " size = ", chunk->fSize);
    return AAX_SUCCESS;
}

AAX_Result Quillax_Parameters::SetChunk(AAX_CTypeID chunkID, const AAX_SPlugInChunk* chunk)
{
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // Restores run one at a time. Otherwise the first to finish would lower the flag while another
    // was still writing into the guest.
    std::lock_guard<std::mutex> restore(mRestoreMutex);
    mIsRestoringChunk.store(true, std::memory_order_seq_cst);
    // Lowers the flag on every way out, exceptions included. Being declared after the lock it is
    // destroyed before it, so the flag is down before the next restore can raise it.
    struct Lower
    {
        std::atomic<bool>& flag;
        ~Lower() { flag.store(false, std::memory_order_seq_cst); }
    } lower{mIsRestoringChunk};

    Log(kParameters, kLogInfo, "Quillax_Parameters::SetChunk", " IN ", UIntToText(chunkID), " size = ", chunk->fSize);
    // The flag must be raised before this wait. If the callback marks itself inside first and then
    // reads the flag, the sequentially consistent order ensures that at least one side sees the
    // other.
    WaitForCallbackToLeave();
    if (chunkID != kProductCode)
        return AAX_CEffectParameters::SetChunk(chunkID, chunk);
    // Checked before the snapshot and the guest are touched, so a refused chunk changes neither.
    if (chunk->fSize < 0 || chunk->fSize > chunk->fCapacity)
    {
        Log(kParameters, kLogWarning, "Quillax_Parameters::SetChunk", " refused: size ", chunk->fSize,
            " is past the record's capacity ", chunk->fCapacity);
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    }
    {
        // A save after this restore asks the guest afresh.
        const std::lock_guard<std::mutex> lock(mSnapshotMutex);
        mSnapshot.reset();
    }
    if (mFakeHost != nullptr)
    {
        mFakeHost->SetChunk(chunk->fSize, AAX_ChunkData(chunk));
        Log(kParameters, kLogInfo, "Quillax_Parameters::SetChunk", " OUT ", UIntToText(chunkID), " size = ",
            chunk->fSize);
    }
    return AAX_SUCCESS;
}

// Polls about every 50 microseconds and gives up at the deadline, so a stuck callback delays a
// restore but cannot block it forever. The steady clock keeps changes of the system time out of
// the wait.
void Quillax_Parameters::WaitForCallbackToLeave() const
{
    const auto deadline = std::chrono::steady_clock::now() + kRestoreWait;
    while (mCallbackInside.load(std::memory_order_seq_cst))
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            Log(kParameters, kLogWarning, "Quillax_Parameters::SetChunk", " the audio callback is still in the guest after ",
                kRestoreWait.count(), " ms: restoring anyway");
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

std::string Quillax_Parameters::IntToText(std::int32_t value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

// Product codes are unsigned: a value above 2147483647 prints as a positive number here, while
// IntToText would show the same bits as negative.
std::string Quillax_Parameters::UIntToText(std::uint32_t value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%u", value);
    return text;
}

} // namespace Morvane::Quillax
