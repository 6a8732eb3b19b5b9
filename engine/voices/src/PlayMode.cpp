/*
 * Turns key presses and releases into changes of the note list, according to the play mode.
 * UpdateNoteList drops notes outside the key range, counts the keys down, restarts the pending
 * count and hands the event to the handler of the mode. The handlers add, reuse or remove entries
 * and mark as pending those whose voices have to change; the mapping of voices happens elsewhere
 * and finds its work through those flags. The mono modes sound one priority entry and keep the
 * other held keys behind it, while the poly modes track which key created an entry and how many
 * presses hold it.
 */
#include "engine/voices/PlayMode.h"

#include <algorithm>

namespace Morvane::Kelto {

namespace {

using namespace NoteFlags;

// An entry that is already pending is not counted again. The flags are added to those present, so
// an earlier new flag survives.
void MarkPending(NoteList& list, NoteEntry& e, std::uint8_t extra = 0)
{
    if (!e.IsPending())
        ++list.pendingCount;
    e.flags |= static_cast<std::uint8_t>(kPending | extra);
}

// Pending and new flags survive this, so it may run before or after MarkPending. It zeroes
// keysHolding and leaves creatingKey alone, so PolyNoteOn has to set both afterwards.
void Fill(NoteEntry& e, int action, int note, int velocity)
{
    e.SetAction(action);
    e.note = static_cast<std::uint8_t>(note);
    e.velocity = static_cast<std::uint8_t>(velocity);
    e.keysHolding = 0;
    e.voiceSet = 0;
}

// Sorted and last-note modes: the entry whose note sounds.
NoteEntry* PriorityEntry(NoteList& list, int mode)
{
    // Sorted lists rise from head to tail, so the tail is the highest note; in last-note mode it
    // is the newest one.
    return mode == kPlayMode_MONO_LOW ? list.Head() : list.Tail();
}

// The sole entry is kept and turned to off, so that its voices can be released. With more keys
// held, the entry goes at once and the next priority entry takes over: in high mode with 60 and 64
// held, releasing 64 makes 60 pending, while releasing 60 changes nothing that sounds.
void MonoNoteOff(NoteList& list, int mode, int note)
{
    NoteEntry* e = list.FindByNote(note);
    if (e == nullptr)
        return;
    if (list.used == 1)
    {
        // A note-on that was never mapped has nothing to release.
        if (e->IsNew())
            list.RemoveEntry(e);
        else
        {
            e->SetAction(kActionOff);
            MarkPending(list, *e);
        }
        return;
    }
    // Has to be asked before the removal, which makes another entry the priority one.
    const bool wasPriority = e == PriorityEntry(list, mode);
    list.RemoveEntry(e);
    if (wasPriority)
        if (NoteEntry* p = PriorityEntry(list, mode))
        {
            p->SetAction(kActionOn);
            MarkPending(list, *p);
        }
}

void SortedNoteOn(NoteList& list, int mode, int note, int velocity)
{
    if (list.used >= NoteList::kEntryCount)
    {
        // A full list gives up the end farthest from the priority. In low mode with 40 to 71 held,
        // 100 is ignored, while 20 pushes out 71.
        NoteEntry* opposite = mode == kPlayMode_MONO_LOW ? list.Tail() : list.Head();
        const bool beyond = mode == kPlayMode_MONO_LOW ? note > opposite->note : note < opposite->note;
        if (beyond)
            return;
        list.RemoveEntry(opposite);
    }
    NoteEntry* e = nullptr;
    if (list.used == 0)
    {
        e = list.InsertSorted(note);
        if (e == nullptr)
            return;
        MarkPending(list, *e, kNew);
    }
    else if (list.used == 1 && list.Head()->Action() == kActionOff)
    {
        // The sole entry is a released one. It is reused in place without the new flag, and with
        // one entry the order cannot break.
        e = list.Head();
        MarkPending(list, *e);
    }
    else
    {
        e = list.InsertSorted(note);
        if (e == nullptr)
            return;
        // A key without priority is stored but not marked, ready for MonoNoteOff to promote it
        // later.
        if (e == PriorityEntry(list, mode))
            MarkPending(list, *e);
    }
    Fill(*e, kActionOn, note, velocity);
}

void LastNoteOn(NoteList& list, int note, int velocity)
{
    // Entries stand in order of arrival, so the head is the oldest key. It has to go first, as
    // Append fails on a full list.
    if (list.used >= NoteList::kEntryCount)
        list.RemoveEntry(list.Head());
    NoteEntry* e = nullptr;
    if (list.used == 0)
    {
        e = list.Append();
        if (e == nullptr)
            return;
        MarkPending(list, *e, kNew);
    }
    else if (list.used == 1 && list.Head()->Action() == kActionOff)
    {
        e = list.Head();
        MarkPending(list, *e);
    }
    else
    {
        NoteEntry* previousTail = list.Tail();
        e = list.Append();
        if (e == nullptr)
            return;
        MarkPending(list, *e);
        // Only the newest key sounds; an older one that was not mapped yet never will be.
        if (previousTail != nullptr && previousTail->IsPending())
        {
            // The entry stays in the list and keeps its new flag, so MonoNoteOff can mark it
            // pending again once the newer key goes up.
            previousTail->flags &= static_cast<std::uint8_t>(~kPending);
            if (list.pendingCount > 0)
                --list.pendingCount;
        }
    }
    Fill(*e, kActionOn, note, velocity);
}

// The mode lives on a single entry: the first note creates it and later notes overwrite it. Only
// the creation adds the new flag.
void OneShotNoteOn(NoteList& list, int note, int velocity)
{
    NoteEntry* e = list.Head();
    std::uint8_t extra = 0;
    if (e == nullptr)
    {
        e = list.Append();
        if (e == nullptr)
            return;
        extra = kNew;
    }
    Fill(*e, kActionOn, note, velocity);
    MarkPending(list, *e, extra);
}

// The entry a key created and still holds. Released entries have their creating key
// cleared, so they must not answer for key 0.
NoteEntry* HeldEntryOfKey(NoteList& list, int key)
{
    for (NoteEntry* e = list.Head(); e != nullptr; e = list.Next(*e))
        if (e->creatingKey == key && e->keysHolding > 0)
            return e;
    return nullptr;
}

void PolyNoteOff(NoteList& list, int note)
{
    NoteEntry* e = HeldEntryOfKey(list, note);
    if (e == nullptr || e->Action() == kActionOff)
        return;
    if (e->Action() == kActionOn && e->IsPending() && e->keysHolding == 1)
    {
        // It never sounded.
        if (list.pendingCount > 0)
            --list.pendingCount;
        list.RemoveEntry(e);
        return;
    }
    // An entry pressed several times is released with its last key. Two presses of 60 in retrigger
    // mode give a count of 2; the first release leaves 1 and the action as it was, the second sets
    // off.
    --e->keysHolding;
    MarkPending(list, *e);
    if (e->keysHolding == 0)
    {
        e->SetAction(kActionOff);
        e->creatingKey = 0;
    }
}

// A reused entry hands its voices to the new key (legato restart); one that never got
// voices has none to hand over and must start fresh ones instead.
void Reuse(NoteList& list, NoteEntry& e, int note, int velocity, bool countsKey, std::uint8_t extra)
{
    // Moving the entry to the tail keeps the head as the longest-standing one, which PolyNoteOn
    // relies on when it steals. Unlike Fill, this function leaves voiceSet in place, since those
    // voices are what the new key takes over.
    list.MoveToTail(&e);
    const bool hasVoices = e.voiceSet != 0;
    e.SetAction(hasVoices ? kActionLegato : kActionOn);
    MarkPending(list, e, static_cast<std::uint8_t>(hasVoices ? extra : (extra | kNew)));
    e.note = static_cast<std::uint8_t>(note);
    e.creatingKey = static_cast<std::uint8_t>(note);
    e.velocity = static_cast<std::uint8_t>(velocity);
    // A retrigger adds a press to those already counted; a stolen entry starts again at 1, because
    // its former keys no longer own it.
    e.keysHolding = countsKey ? static_cast<std::uint8_t>(e.keysHolding + 1) : 1;
}

void PolyNoteOn(NoteList& list, const PlaySettings& s, int note, int velocity)
{
    if (s.playMode == kPlayMode_POLY_RETRIGGER)
    {
        // The same note is preferred, then a released entry, even while the polyphony limit still
        // leaves room.
        NoteEntry* e = list.FindByNote(note);
        if (e == nullptr)
            e = list.FindByAction(kActionOff);
        if (e != nullptr)
        {
            Reuse(list, *e, note, velocity, true, 0);
            return;
        }
    }
    // Settings filled in directly have not passed the clamp in DecodePlaySettings. With a limit of
    // 0, an empty list would have no entry to steal and the note would be lost.
    const int polyphony = std::clamp(s.polyphony, 1, NoteList::kEntryCount);
    if (list.used < polyphony)
    {
        NoteEntry* e = list.Append();
        if (e == nullptr)
            return;
        Fill(*e, kActionOn, note, velocity);
        MarkPending(list, *e, kNew);
        e->creatingKey = static_cast<std::uint8_t>(note);
        e->keysHolding = 1;
        return;
    }
    NoteEntry* e = list.FindByAction(kActionOff);
    if (e == nullptr)
        e = list.Head();
    if (e == nullptr)
        return;
    Reuse(list, *e, note, velocity, false, kNew);
}

} // namespace

// Bits 0-2 give the mode, bit 10 legato and bits 16-18 the voices per note, where 0 becomes 1 and
// 7 becomes 4.
PlaySettings DecodePlaySettings(std::uint32_t playWord, int lowKey, int highKey, int polyphony)
{
    PlaySettings s;
    s.playMode = static_cast<int>(playWord & 7);
    s.legato = (playWord & (1u << 10)) != 0;
    s.voicesPerNote = std::clamp(static_cast<int>((playWord >> 16) & 7), 1, 4);
    s.lowKey = lowKey;
    s.highKey = highKey;
    s.polyphony = std::clamp(polyphony, 1, NoteList::kEntryCount);
    return s;
}

// Returns false just for a note outside the inclusive key range, which leaves the list and its key
// count untouched. True does not mean that an entry changed.
bool UpdateNoteList(NoteList& list, const PlaySettings& s, int note, int velocity, bool on)
{
    if (note < s.lowKey || note > s.highKey)
        return false;

    if (on)
    {
        // Both requests are decided on the count before it changes: 1 for the first key down, 2
        // for the last key up.
        if (list.keysDown == 0)
            list.variationRequest = 1;
        if (list.keysDown < 255)
            ++list.keysDown;
    }
    else if (list.keysDown > 0)
    {
        if (list.keysDown == 1)
            list.variationRequest = 2;
        --list.keysDown;
    }

    list.pendingCount = 0;
    switch (s.playMode)
    {
    case kPlayMode_MONO_LOW:
    case kPlayMode_MONO_HIGH:
        if (on)
            SortedNoteOn(list, s.playMode, note, velocity);
        else
            MonoNoteOff(list, s.playMode, note);
        break;
    case kPlayMode_MONO_LAST:
        if (on)
            LastNoteOn(list, note, velocity);
        else
            MonoNoteOff(list, s.playMode, note);
        break;
    // Releases are ignored here, though they have already lowered keysDown.
    case kPlayMode_ONE_SHOT:
        if (on)
            OneShotNoteOn(list, note, velocity);
        break;
    case kPlayMode_POLY:
    case kPlayMode_POLY_RETRIGGER:
        if (on)
            PolyNoteOn(list, s, note, velocity);
        else
            PolyNoteOff(list, note);
        break;
    default:
        break;
    }
    return true;
}

// The note sits in bits 16-23, the velocity in bits 24-31 and the status in bits 12-15. Status 9
// with a velocity above 0 is a press; everything else is handled as a release, so callers should
// pass note words alone. For example, 0x643C9012 is a press of note 60 at velocity 100.
bool UpdateNoteListFromWord(NoteList& list, const PlaySettings& settings, std::uint32_t word)
{
    const int note = static_cast<int>((word >> 16) & 0xFF);
    const int velocity = static_cast<int>(word >> 24);
    const bool on = ((word >> 12) & 0xF) == 9 && velocity != 0;
    return UpdateNoteList(list, settings, note, velocity, on);
}

} // namespace Morvane::Kelto
