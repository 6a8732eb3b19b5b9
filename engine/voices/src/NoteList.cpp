/*
 * Keeps notes in a fixed pool of entries that are linked by index. Entries in use form a doubly
 * linked list from head to tail; the rest form a chain through next that starts at firstFree.
 * TakeFree pulls an entry off the chain, Append or InsertSorted links it, and the Remove calls end
 * in Free, which puts it back. Init has to run first, because zeroed links would point at entry 0.
 */
#include "engine/voices/NoteList.h"

#include "engine/voices/VoiceEngine.h"

#include <cstring>

namespace Morvane::Kelto {

void NoteList::Init()
{
    std::memset(this, 0, sizeof(*this));
    head = tail = kNone;
    firstFree = 0;
    for (int i = 0; i < kEntryCount; ++i)
    {
        NoteEntry& e = entries[i];
        e.index = static_cast<std::uint8_t>(i);
        e.next = i + 1 < kEntryCount ? static_cast<std::uint8_t>(i + 1) : kNone;
        e.previous = i > 0 ? static_cast<std::uint8_t>(i - 1) : kNone;
    }
}

NoteEntry* NoteList::FindByNote(int note)
{
    for (NoteEntry* e = Head(); e != nullptr; e = Next(*e))
        if (e->note == note)
            return e;
    return nullptr;
}

NoteEntry* NoteList::FindByKey(int key)
{
    for (NoteEntry* e = Head(); e != nullptr; e = Next(*e))
        if (e->creatingKey == key)
            return e;
    return nullptr;
}

NoteEntry* NoteList::FindByAction(int action)
{
    for (NoteEntry* e = Head(); e != nullptr; e = Next(*e))
        if (e->Action() == action)
            return e;
    return nullptr;
}

NoteEntry* NoteList::TakeFree()
{
    // At gives null for kNone, which is how an exhausted chain shows here.
    NoteEntry* e = At(firstFree);
    if (e == nullptr || used >= kEntryCount)
        return nullptr;
    firstFree = e->next;
    e->next = e->previous = kNone;
    ++used;
    return e;
}

void NoteList::LinkAtTail(NoteEntry& e)
{
    e.next = kNone;
    e.previous = tail;
    if (NoteEntry* t = Tail())
        t->next = e.index;
    else
        head = e.index;
    tail = e.index;
}

// The entry must be linked: with both links at kNone it would pass for the sole entry and empty
// the list. The used count stays as it is, so MoveToTail can link the entry again.
void NoteList::Unlink(NoteEntry& e)
{
    if (NoteEntry* p = At(e.previous))
        p->next = e.next;
    else
        head = e.next;
    if (NoteEntry* n = At(e.next))
        n->previous = e.previous;
    else
        tail = e.previous;
    e.next = e.previous = kNone;
}

NoteEntry* NoteList::Append()
{
    NoteEntry* e = TakeFree();
    if (e != nullptr)
        LinkAtTail(*e);
    return e;
}

NoteEntry* NoteList::InsertSorted(int note)
{
    NoteEntry* e = TakeFree();
    if (e == nullptr)
        return nullptr;
    e->note = static_cast<std::uint8_t>(note);

    // Counted from the tail: the first entry whose note is below goes before the new one.
    NoteEntry* below = Tail();
    // Equal notes are passed too, so a second 60 lands ahead of the first.
    while (below != nullptr && below->note >= note)
        below = Previous(*below);

    if (below == nullptr)
    {
        e->previous = kNone;
        e->next = head;
        if (NoteEntry* h = Head())
            h->previous = e->index;
        else
            tail = e->index;
        head = e->index;
    }
    else
    {
        e->previous = below->index;
        e->next = below->next;
        if (NoteEntry* n = At(below->next))
            n->previous = e->index;
        else
            tail = e->index;
        below->next = e->index;
    }
    return e;
}

void NoteList::MoveToTail(NoteEntry* entry)
{
    if (entry == nullptr || used < 2 || entry->index == tail)
        return;
    Unlink(*entry);
    LinkAtTail(*entry);
}

// Returns 1 when the last entry has left, 0 when others remain. Unlink comes first, because next
// is then reused for the free chain.
int NoteList::Free(NoteEntry& e)
{
    Unlink(e);
    e.flags &= static_cast<std::uint8_t>(~NoteFlags::kClearedMask);
    e.note = e.velocity = e.creatingKey = e.keysHolding = 0;
    e.voiceSet = 0;
    e.next = firstFree;
    e.previous = kNone;
    firstFree = e.index;
    if (used > 0)
        --used;
    if (used == 0)
    {
        sharedVoiceSet = 0;
        return 1;
    }
    return 0;
}

int NoteList::RemoveByNote(int note)
{
    if (used == 0)
        return 0;
    // Of two equal notes the one nearer the tail goes, while FindByNote returns the one nearer the
    // head.
    for (NoteEntry* e = Tail(); e != nullptr; e = Previous(*e))
        if (e->note == note)
            return Free(*e);
    return -1;
}

int NoteList::RemoveByVoice(int listNumber, int voice)
{
    if (used == 0)
        return 0;
    for (NoteEntry* e = Tail(); e != nullptr; e = Previous(*e))
        if (VoiceSet::ListNumber(e->voiceSet) == listNumber + 1 && VoiceSet::Contains(e->voiceSet, voice))
            return Free(*e);
    return -1;
}

// Searches the list before freeing, so an entry already on the free chain gives -1 and is not
// freed twice.
int NoteList::RemoveEntry(NoteEntry* entry)
{
    if (used == 0 || entry == nullptr)
        return 0;
    for (NoteEntry* e = Tail(); e != nullptr; e = Previous(*e))
        if (e == entry)
            return Free(*e);
    return -1;
}

// The index is a pool slot, not a position in the list. An empty list gives 0 even for an index
// out of range.
int NoteList::RemoveAt(int index)
{
    if (used == 0 || index < 0 || index >= kEntryCount)
        return used == 0 ? 0 : -1;
    return RemoveEntry(&entries[index]);
}

void NoteList::PurgeReleased()
{
    NoteEntry* e = Head();
    while (e != nullptr)
    {
        // Free turns next into a free-chain link, so the successor is read first.
        NoteEntry* next = Next(*e);
        if (e->Action() == NoteFlags::kActionOff && e->voiceSet == 0)
            Free(*e);
        e = next;
    }
}

} // namespace Morvane::Kelto
