#pragma once

// The host side of the VST2 interface, without JUCE: the entry a plug-in library exports,
// the effect record it gives (checked before anything is written into it), the one host
// callback every hosted effect is given, and bounded reads of what the effect answers
// (texts, chunks, editor rectangles). Hosts build their own recording, rendering or
// adapting on top; loading the library is theirs (platform/System.h).

#include "platform/vst2/AEffect.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Morvane::Vst2 {

// The names a VST2 library may export its entry under, in the order they are tried.
inline constexpr std::array<const char*, 3> kEntryNames{"VSTPluginMain", "main", "main_macho"};

// The first of kEntryNames that `lookup` (a name to an exported address, null when not
// exported) finds; null when none.
VSTPluginMainProc FindEntry(const std::function<void*(const char*)>& lookup);

// What a host object answers its effect's callback with, once attached.
class IHostCallback
{
public:
    virtual ~IHostCallback() = default;
    virtual VstIntPtr HostCallback(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) = 0;
};

// What the callback answers while no host object is attached (during the entry, and after
// it until Attach): given by the host.
using EarlyAnswer = std::function<VstIntPtr(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)>;

// The length of a short MIDI message (1-3 bytes) from its status byte; 0 for a data byte.
// VST2 MIDI events carry no length a host can trust.
constexpr int ShortMessageSize(std::uint8_t status)
{
    if (status < 0x80)
        return 0;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        return 3;
    if (status < 0xE0)
        return 2;
    switch (status)
    {
        case 0xF1:
        case 0xF3: return 2;
        case 0xF2: return 3;
        default: return 1;
    }
}

// Limits of a record a host accepts: counts past them (or below 0) make the record bad.
inline constexpr VstInt32 kMaxEffectChannels = 1024;
inline constexpr VstInt32 kMaxEffectParameters = 1 << 16;
inline constexpr VstInt32 kMaxEffectPrograms = 1 << 16;

// The longest text an effect may write for a dispatcher text request.
inline constexpr std::size_t kEffectTextBytes = 256;

class GuestEffect
{
public:
    enum class Failure
    {
        kNone,
        kNoEffect,        // the entry gave none
        kEntryThrew,      // the entry threw
        kWrongMagic,      // not an effect record
        kMissingProcedure,  // dispatcher, processReplacing, setParameter or getParameter is null
        kBadCounts,       // a channel, parameter or program count out of range
    };

    struct Created
    {
        std::unique_ptr<GuestEffect> effect;  // null unless failure is kNone
        Failure failure = Failure::kNone;
        std::uint32_t magic = 0;              // the record's magic, for kWrongMagic
    };

    // Calls the entry with Callback and checks the record it returns. Calls of the callback
    // during the entry (from any thread) get `early`'s answers. A record that fails the
    // check is left alone: it is neither written nor closed.
    static Created Create(VSTPluginMainProc entry, EarlyAnswer early);

    // Clears the record's user field (unless closed): the callback no longer reaches this
    // object.
    ~GuestEffect();

    // effClose; the record is the effect's to free, so it is never touched again and
    // Closed() is true.
    void Close();
    bool Closed() const { return mEffect == nullptr; }

    GuestEffect(const GuestEffect&) = delete;
    GuestEffect& operator=(const GuestEffect&) = delete;

    // The record; only while not closed.
    AEffect& Effect() const { return *mEffect; }

    // From now on the effect's callback reaches `host` (null: the early answers again).
    void Attach(IHostCallback* host) { mHost.store(host, std::memory_order_release); }
    IHostCallback* Attached() const { return mHost.load(std::memory_order_acquire); }

    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const
    {
        return mEffect->dispatcher(mEffect, opcode, index, value, ptr, opt);
    }

    // A text request into a zero-filled buffer of kEffectTextBytes: the text up to its first
    // zero byte, never past the buffer (an unterminated answer is cut).
    std::string Text(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0) const;

    // effEditGetRect: the rectangle, or nothing when the effect gives no pointer.
    std::optional<ERect> EditorRect() const;

    // effGetChunk: the effect's bytes. `valid` is false when the length is negative, past
    // `maxBytes`, or not zero without a pointer; data and size are then null and 0.
    struct ChunkView
    {
        const std::uint8_t* data = nullptr;
        std::int64_t size = 0;
        bool valid = true;
    };
    ChunkView Chunk(bool programOnly = false, std::int64_t maxBytes = INT32_MAX) const;

    // The host callback every hosted effect is given.
    static VstIntPtr Callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

private:
    explicit GuestEffect(EarlyAnswer early) : mEarly(std::move(early)) {}
    VstIntPtr Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    AEffect* mEffect = nullptr;
    EarlyAnswer mEarly;
    std::atomic<IHostCallback*> mHost{nullptr};
};

// One line for a failure, as hosts log it.
const char* FailureText(GuestEffect::Failure failure);

} // namespace Morvane::Vst2
