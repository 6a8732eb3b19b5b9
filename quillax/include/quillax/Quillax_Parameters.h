#pragma once

// The effect-parameters object of one instance: the master bypass and a mirror of every
// guest parameter, host parameter changes passed on to the guest, the guest's state as one
// chunk of its own beside the kit's, and the instance's address for the algorithm callback.

#include "platform/aax/AAX_CEffectParameters.h"
#include "quillax/guest/IFakeHost.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Morvane::Quillax {

class Quillax_Parameters : public Aax::AAX_CEffectParameters
{
public:
    // Makes the instance's fake host (null: no guest).
    using FakeHostMaker = std::function<std::unique_ptr<IFakeHost>(Quillax_Parameters& owner)>;

    // Sets up the instance's guest (GuestSetUp.h). The adapter's log engine is one such
    // instance uses: the last of them to go releases it.
    Quillax_Parameters();
    // Takes the fake host the maker gives: the seam the guest set-up fills.
    explicit Quillax_Parameters(const FakeHostMaker& makeFakeHost);
    // Quits and deletes the fake host.
    ~Quillax_Parameters() override;

    // Instances made by the guest set-up that are alive (their log engine lives as long).
    static int LogEngineUsers();

    // Factory procedure 0.
    static Aax::AAX_CEffectParameters* Create();

    // The master bypass and one parameter per guest parameter, then the guest's Start.
    Aax::AAX_Result EffectInit() override;

    Aax::AAX_Result UpdateParameterNormalizedValue(Aax::AAX_CParamID id, double value,
                                                   Aax::AAX_EUpdateSource source) override;
    Aax::AAX_Result ResetFieldData(Aax::AAX_CFieldIndex field, void* data, std::uint32_t size) const override;
    Aax::AAX_Result GetNumberOfChunks(std::int32_t* numChunks) const override;
    Aax::AAX_Result GetChunkIDFromIndex(std::int32_t index, Aax::AAX_CTypeID* chunkID) const override;
    Aax::AAX_Result GetChunkSize(Aax::AAX_CTypeID chunkID, std::uint32_t* size) const override;
    Aax::AAX_Result GetChunk(Aax::AAX_CTypeID chunkID, Aax::AAX_SPlugInChunk* chunk) const override;
    Aax::AAX_Result SetChunk(Aax::AAX_CTypeID chunkID, const Aax::AAX_SPlugInChunk* chunk) override;

    // The guest host; null when there is no accepted guest.
    IFakeHost* FakeHost() const { return mFakeHost.get(); }
    // Raised while SetChunk runs: the algorithm callback then outputs silence.
    bool IsRestoringChunk() const { return mIsRestoringChunk.load(std::memory_order_seq_cst); }

    // The algorithm callback's way into the fake host: while a scope lives the callback
    // counts as inside, and a restore waits for it to leave before it starts. Entered() is
    // false when a restore runs or there is no fake host; the callback must not call the
    // fake host then. The host runs an instance's contexts on one thread at a time (its
    // guest could not be run by two at once), so one scope of an instance lives at a time.
    class ProcessScope
    {
    public:
        // Inline: entered once per context on the audio thread.
        explicit ProcessScope(Quillax_Parameters& parameters) : mParameters(parameters)
        {
            // Inside before the restore flag is read, and that flag raised before a restore
            // reads this one (both sequentially consistent): either the restore waits for this
            // scope, or this scope sees the restore and stays out of the fake host.
            mParameters.mCallbackInside.store(true, std::memory_order_seq_cst);
            if (!mParameters.mIsRestoringChunk.load(std::memory_order_seq_cst))
                mFakeHost = mParameters.mFakeHost.get();
        }
        // A plain store: a locked decrement here would wait for the flag's line, which the
        // guest's block has pushed out of the cache, before the callback could return.
        ~ProcessScope() { mParameters.mCallbackInside.store(false, std::memory_order_release); }
        ProcessScope(const ProcessScope&) = delete;
        ProcessScope& operator=(const ProcessScope&) = delete;

        IFakeHost* Entered() const { return mFakeHost; }

    private:
        Quillax_Parameters& mParameters;
        IFakeHost* mFakeHost = nullptr;
    };

    // How long a restore waits for the callback to leave the fake host before it goes on.
    static constexpr std::chrono::milliseconds kRestoreWait{1000};

    static std::string IntToText(std::int32_t value);
    static std::string UIntToText(std::uint32_t value);

private:
    Quillax_Parameters(const FakeHostMaker& makeFakeHost, bool usesLogEngine);
    void ReleaseLogEngine();

    // The guest's chunk as one save sees it: one answer of the guest, its bytes and the size
    // it gave with them. GetChunkSize takes it and the GetChunk after it answers from it, so
    // that a guest whose chunk changes between the two (a restore it is still applying)
    // cannot make the size announced wrong; a restore drops it.
    struct ChunkSnapshot
    {
        std::vector<unsigned char> bytes;
        std::int32_t size = 0;
    };
    std::optional<ChunkSnapshot> TakeChunkSnapshot() const;

    bool mUsesLogEngine = false;
    std::unique_ptr<IFakeHost> mFakeHost;
    mutable std::mutex mSnapshotMutex;
    mutable std::optional<ChunkSnapshot> mSnapshot; // under mSnapshotMutex
    std::atomic<bool> mIsRestoringChunk{false};
    std::atomic<bool> mCallbackInside{false};
    std::mutex mRestoreMutex;  // one restore at a time (never taken by the callback)

    void WaitForCallbackToLeave() const;
};

} // namespace Morvane::Quillax
