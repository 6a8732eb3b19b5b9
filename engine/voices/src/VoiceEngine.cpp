/*
 * Orders voices from newest to oldest in a doubly linked list whose links are voice numbers,
 * indexing an array owned by the caller. Insert puts held voices at the newest end and gathers
 * released ones at the oldest end, with newestReleased marking the border between them. Remove
 * closes the gap and moves that border when needed. Init has to run before either. A bad voice
 * number or a wrong free state is reported if an error record was given, and the list stays
 * unchanged.
 */
#include "engine/voices/VoiceEngine.h"

#include "engine/plumbing/KernelFatalError.h"

namespace Morvane::Kelto {

void VoiceList::ResetEntry(VoiceListEntry& e)
{
    e.newer = -1;
    e.older = -1;
    e.note = 0;
    e.code = kVoiceEntry_FREE;
    e.subCode = 0;
    // Lies outside the sixteen part masks, so it matches none of them.
    e.part = 31;
    e.bits = VoiceEntryBits::kFree;
    e.stamp = 0;
}

// Keeps the pointer without copying, so the array must hold count entries and outlive the list.
// Voice numbers also serve as shifts of 1u in the part masks and so must stay below 32.
void VoiceList::Init(std::int32_t count, VoiceListEntry* entryArray, int number, KernelErrorRecord* errorRecord)
{
    newest = newestReleased = oldest = -1;
    linkedCount = releasedCount = 0;
    listNumber = static_cast<std::uint8_t>(number);
    for (auto& mask : partMasks)
        mask = 0;
    entryCount = count;
    entries = entryArray;
    errors = errorRecord;
    for (int i = 0; i < count; ++i)
        ResetEntry(entries[i]);
}

void VoiceList::Insert(int voice, int part, int code, bool held, int note, bool isProtected, std::int32_t stamp)
{
    if (voice < 0 || voice >= entryCount || !entries[voice].IsFree())
    {
        if (errors != nullptr)
            KernelFatalError(*errors, 41, 46);
        return;
    }
    VoiceListEntry& e = entries[voice];
    e.bits = static_cast<std::uint8_t>((held ? VoiceEntryBits::kHeld : 0) |
                                       (isProtected ? VoiceEntryBits::kProtected : 0));
    e.note = static_cast<std::uint8_t>(note);
    e.code = static_cast<std::uint8_t>(code);
    e.part = static_cast<std::uint8_t>(part);
    e.stamp = stamp;
    if (part >= 0 && part < 16)
        partMasks[part] |= 1u << voice;

    const auto v = static_cast<std::int8_t>(voice);
    if (newest < 0)
    {
        e.newer = e.older = -1;
        newest = oldest = v;
        if (!held)
            newestReleased = v;
    }
    else if (held)
    {
        entries[newest].newer = v;
        e.older = newest;
        e.newer = -1;
        newest = v;
    }
    else if (newestReleased < 0)
    {
        // The first released voice goes behind the held ones, at the oldest end.
        entries[oldest].older = v;
        e.newer = oldest;
        e.older = -1;
        oldest = v;
        newestReleased = v;
    }
    else
    {
        // Joins the released group at its newer side. With 5 held and 1 released, releasing 3 into
        // the list gives 5, 3, 1 and moves the border to 3.
        VoiceListEntry& r = entries[newestReleased];
        e.newer = r.newer;
        e.older = newestReleased;
        r.newer = v;
        if (e.newer < 0)
            newest = v;
        else
            entries[e.newer].older = v;
        newestReleased = v;
    }
    ++linkedCount;
    if (!held)
        ++releasedCount;
}

void VoiceList::Remove(int voice)
{
    if (voice < 0 || voice >= entryCount || entries[voice].IsFree())
    {
        if (errors != nullptr)
            KernelFatalError(*errors, 41, 47);
        return;
    }
    VoiceListEntry& e = entries[voice];
    // Read now, because ResetEntry wipes the bits before releasedCount is adjusted.
    const bool wasHeld = e.IsHeld();
    if (e.part < 16)
        partMasks[e.part] &= ~(1u << voice);

    if (newest == voice && oldest == voice)
    {
        if ((e.newer != -1 || e.older != -1) && errors != nullptr)
            KernelFatalError(*errors, 41, 48);
        newest = oldest = newestReleased = -1;
    }
    else if (newest == voice)
    {
        newest = e.older;
        entries[newest].newer = -1;
        // If the newest voice is the border, the voices behind it are released too, so the next
        // older one becomes the border.
        if (newestReleased == voice)
            newestReleased = e.older;
    }
    else if (oldest == voice)
    {
        oldest = e.newer;
        entries[oldest].older = -1;
        // The border at the oldest end means this was the sole released voice.
        if (newestReleased == voice)
            newestReleased = -1;
    }
    else
    {
        entries[e.newer].older = e.older;
        entries[e.older].newer = e.newer;
        if (newestReleased == voice)
            newestReleased = e.older;
    }
    ResetEntry(e);
    if (linkedCount > 0)
        --linkedCount;
    if (!wasHeld && releasedCount > 0)
        --releasedCount;
}

} // namespace Morvane::Kelto
