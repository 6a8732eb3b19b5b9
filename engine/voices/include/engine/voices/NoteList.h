#pragma once

// A part's note list: the keys that are down (or just released) for the part, each with
// the voices that sound it. Entries live in one doubly linked list from head (oldest, or
// lowest note in the sorted mono modes) to tail; unused ones form a singly linked free
// chain. Audio thread only; nothing here allocates.

#include <cstdint>

namespace Morvane::Kelto {

// Entry flag bits.
namespace NoteFlags {
constexpr std::uint8_t kActionMask = 0x03;
constexpr std::uint8_t kActionOn = 1;     // needs voices
constexpr std::uint8_t kActionLegato = 2; // its voices take a new note
constexpr std::uint8_t kActionOff = 3;    // released
constexpr std::uint8_t kPending = 0x04;   // waits for the voice mapping
constexpr std::uint8_t kNew = 0x08;       // starts a new sound
constexpr std::uint8_t kClearedMask = 0x1F;
} // namespace NoteFlags

struct NoteEntry
{
    std::uint8_t flags;
    std::uint8_t next;     // toward the tail; in the free chain the next free entry
    std::uint8_t previous; // toward the head
    std::uint8_t note;
    std::uint8_t velocity;
    std::uint8_t creatingKey;
    std::uint8_t keysHolding;
    std::uint32_t voiceSet; // 0 = no voices yet
    std::uint8_t index;     // own index, constant

    int Action() const { return flags & NoteFlags::kActionMask; }
    void SetAction(int action)
    {
        flags = static_cast<std::uint8_t>((flags & ~NoteFlags::kActionMask) | (action & NoteFlags::kActionMask));
    }
    bool IsPending() const { return (flags & NoteFlags::kPending) != 0; }
    bool IsNew() const { return (flags & NoteFlags::kNew) != 0; }
};

struct NoteList
{
    static constexpr int kEntryCount = 32;
    static constexpr std::uint8_t kNone = 127;

    std::uint8_t firstFree;
    std::uint8_t head;
    std::uint8_t tail;
    std::uint8_t used;
    std::uint8_t keysDown;
    std::uint8_t variationRequest; // 1 first key down, 2 last key up, 0 handled
    std::uint8_t part;
    std::uint8_t pendingCount;
    std::uint32_t sharedVoiceSet; // the voices of the mono modes
    NoteEntry entries[kEntryCount];

    void Init();

    NoteEntry* At(std::uint8_t index) { return index < kEntryCount ? &entries[index] : nullptr; }
    NoteEntry* Head() { return At(head); }
    NoteEntry* Tail() { return At(tail); }
    NoteEntry* Next(const NoteEntry& e) { return At(e.next); }
    NoteEntry* Previous(const NoteEntry& e) { return At(e.previous); }

    NoteEntry* FindByNote(int note);
    NoteEntry* FindByKey(int key);
    NoteEntry* FindByAction(int action);

    // Null when all 32 entries are in use.
    NoteEntry* Append();
    NoteEntry* InsertSorted(int note);
    void MoveToTail(NoteEntry* entry);

    // 1 when the list became empty, 0 when not, -1 when nothing matched (0 for an empty
    // list or a null entry).
    int RemoveByNote(int note);
    int RemoveByVoice(int listNumber, int voice);
    int RemoveEntry(NoteEntry* entry);
    int RemoveAt(int index);

    // Removes every released entry that holds no voices.
    void PurgeReleased();

private:
    NoteEntry* TakeFree();
    void LinkAtTail(NoteEntry& e);
    void Unlink(NoteEntry& e);
    int Free(NoteEntry& e);
};

} // namespace Morvane::Kelto
