/*
 * Turns a VST2 entry procedure into a checked, owned effect and routes the effect's callbacks to
 * whoever should answer them. Create runs the entry, checks the record it returns and stores the
 * guest in the record's user field; the read methods then query the effect through Dispatch. In
 * the other direction, Callback finds the guest from that user field, or from gEntering while the
 * entry still runs, and Answer passes the call to the attached host or else to the early answers.
 * Close must come while the effect's code is still loaded, since it calls into it.
 */
#include "platform/vst2/host/GuestEffect.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace Morvane::Vst2 {

namespace {

// The effect whose entry runs now: its callbacks come before it has a record to carry the
// host's object, maybe from a thread of the effect's own. One entry runs at a time.
std::mutex gEntryMutex;
std::atomic<GuestEffect*> gEntering{nullptr};

// The limit itself is allowed; a negative count is refused, as the record's fields are signed.
bool CountInRange(VstInt32 count, VstInt32 limit)
{
    return count >= 0 && count <= limit;
}

} // namespace

VSTPluginMainProc FindEntry(const std::function<void*(const char*)>& lookup)
{
    for (const char* name : kEntryNames)
        if (void* address = lookup(name))
            return reinterpret_cast<VSTPluginMainProc>(address);
    return nullptr;
}

const char* FailureText(GuestEffect::Failure failure)
{
    switch (failure)
    {
        case GuestEffect::Failure::kNone: return "no failure";
        case GuestEffect::Failure::kNoEffect: return "the entry returned no effect";
        case GuestEffect::Failure::kEntryThrew: return "the entry threw";
        case GuestEffect::Failure::kWrongMagic: return "the effect record has the wrong magic number";
        case GuestEffect::Failure::kMissingProcedure: return "the effect record lacks a procedure";
        case GuestEffect::Failure::kBadCounts: return "the effect record's counts are out of range";
    }
    return "unknown failure";
}

// The guest exists before the entry runs because the effect may call back from inside it. On
// failure the record's user field has not been written and no dispatcher call has been made.
GuestEffect::Created GuestEffect::Create(VSTPluginMainProc entry, EarlyAnswer early)
{
    Created created;
    std::unique_ptr<GuestEffect> guest(new GuestEffect(std::move(early)));
    AEffect* record = nullptr;
    {
        std::lock_guard<std::mutex> entering(gEntryMutex);
        gEntering.store(guest.get(), std::memory_order_release);
        try
        {
            record = entry != nullptr ? entry(&GuestEffect::Callback) : nullptr;
        }
        catch (...)
        {
            // Cleared before the return destroys the guest, or a late callback would reach a dead
            // object through gEntering.
            gEntering.store(nullptr, std::memory_order_release);
            created.failure = Failure::kEntryThrew;
            return created;
        }
        gEntering.store(nullptr, std::memory_order_release);
    }

    // The magic number is tested before the other fields, which mean nothing in a record of
    // another kind.
    if (record == nullptr)
        created.failure = Failure::kNoEffect;
    else if (record->magic != kEffectMagic)
    {
        created.failure = Failure::kWrongMagic;
        created.magic = static_cast<std::uint32_t>(record->magic);
    }
    else if (record->dispatcher == nullptr || record->processReplacing == nullptr || record->setParameter == nullptr ||
             record->getParameter == nullptr)
        created.failure = Failure::kMissingProcedure;
    else if (!CountInRange(record->numInputs, kMaxEffectChannels) || !CountInRange(record->numOutputs, kMaxEffectChannels) ||
             !CountInRange(record->numParams, kMaxEffectParameters) ||
             !CountInRange(record->numPrograms, kMaxEffectPrograms))
        created.failure = Failure::kBadCounts;
    if (created.failure != Failure::kNone)
        return created;

    guest->mEffect = record;
    // From here Callback finds the guest through the record, with no need of gEntering.
    record->user = guest.get();
    created.effect = std::move(guest);
    return created;
}

GuestEffect::~GuestEffect()
{
    // After Close mEffect is null, so a record the effect may have freed is not touched. A user
    // value that is not this guest is left as it is.
    if (mEffect != nullptr && mEffect->user == this)
        mEffect->user = nullptr;
}

void GuestEffect::Close()
{
    if (mEffect == nullptr)
        return;
    AEffect* effect = mEffect;
    // Cleared before the dispatch so that a second Close does nothing. Callbacks made during
    // effClose still arrive, because they go by the record's user field.
    mEffect = nullptr;
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

std::string GuestEffect::Text(VstInt32 opcode, VstInt32 index, VstIntPtr value) const
{
    std::array<char, kEffectTextBytes> text{};
    Dispatch(opcode, index, value, text.data());
    // Without a zero in the buffer, end is the buffer's end and the text has kEffectTextBytes
    // characters.
    const auto end = std::find(text.begin(), text.end(), '\0');
    return std::string(text.begin(), end);
}

std::optional<ERect> GuestEffect::EditorRect() const
{
    ERect* rect = nullptr;
    Dispatch(effEditGetRect, 0, 0, &rect);
    if (rect == nullptr)
        return std::nullopt;
    return *rect;
}

GuestEffect::ChunkView GuestEffect::Chunk(bool programOnly, std::int64_t maxBytes) const
{
    void* data = nullptr;
    const VstIntPtr length = Dispatch(effGetChunk, programOnly ? 1 : 0, 0, &data);
    ChunkView view;
    // An empty chunk may come with a null pointer; a positive length may not. With maxBytes 2000,
    // a length of 4096 or -5 is refused.
    if (length < 0 || length > maxBytes || (length > 0 && data == nullptr))
    {
        view.valid = false;
        return view;
    }
    // The view points at the effect's own memory; nothing is copied.
    view.data = static_cast<const std::uint8_t*>(data);
    view.size = length;
    return view;
}

VstIntPtr GuestEffect::Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (IHostCallback* host = Attached())
        return host->HostCallback(opcode, index, value, ptr, opt);
    return mEarly ? mEarly(opcode, index, value, ptr, opt) : 0;
}

VstIntPtr GuestEffect::Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (effect != nullptr && effect->user != nullptr)
        return static_cast<GuestEffect*>(effect->user)->Answer(opcode, index, value, ptr, opt);
    // The acquire load pairs with the release store in Create, so a thread of the effect's own
    // sees the guest fully constructed.
    if (GuestEffect* entering = gEntering.load(std::memory_order_acquire))
        return entering->Answer(opcode, index, value, ptr, opt);
    // A call we cannot place still learns which interface it talks to.
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

} // namespace Morvane::Vst2
