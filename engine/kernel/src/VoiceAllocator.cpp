/*
 * Decides which voices a part gets, stealing from others when voices, weight or module resources
 * run short, and keeps the voice list in step with what the voices do. Allocate and Release write
 * entry codes into the list; AdvanceStates then moves those codes along from the voices' own
 * states, and CollectFinished turns ended entries into free or idle ones and returns their share.
 * AdvanceStates has to run before CollectFinished, which acts on the codes it leaves. Module
 * resources are settled in the ledger shared through the constructor, weight in m_freeWeight.
 */
#include "engine/kernel/VoiceAllocator.h"

#include "engine/graph/KernelPartProgram.h"
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelGlobals.h"

namespace Morvane::Kelto {

VoiceAllocator::VoiceAllocator(KernelPartProgram* const* programs, PartResourceLedger& ledger)
    : m_programs(programs)
    , m_ledger(ledger)
{
}

void VoiceAllocator::Attach(KernelVoice* voices, VoiceListEntry* entries, int count, KernelGlobals* globals)
{
    m_globals = globals;
    m_voices = voices;
    m_count = count;
    m_list.Init(count, entries, 1, globals != nullptr ? &globals->errors : nullptr);
}

// The first weight is what a voice gives back when it is taken over or ends, so it has to match
// the weight passed to Allocate for the totals to balance.
void VoiceAllocator::SetWeights(int p, std::int32_t firstWeight, std::int32_t secondWeight)
{
    m_weights[p][0] = firstWeight;
    m_weights[p][1] = secondWeight;
}

std::int32_t VoiceAllocator::Stamp() const
{
    return m_globals != nullptr ? m_globals->blockCounter : 0;
}

// Both records must have let go of the part: a voice can still carry its part number when the list
// no longer shows it.
bool VoiceAllocator::PartIsSilent(int p) const
{
    bool silent = m_list.PartIsSilent(p);
    for (int v = 0; v < m_count && silent; ++v)
        silent = m_voices[v].Part() != p;
    return silent;
}

// Plans on local copies first and commits only when the whole request can be met. Returns 0 with
// the voices in voiceWord, or -1 with voiceWord at 0 and no voice, list entry or total changed.
std::int32_t VoiceAllocator::Allocate(int listIndex, int part, int wanted, std::int32_t weight,
                                      std::uint32_t& voiceWord, int note)
{
    voiceWord = 0;
    if (listIndex != 0 || wanted <= 0 || m_count == 0)
        return -1;
    if (wanted > VoiceSet::kMaxVoices)
        wanted = VoiceSet::kMaxVoices;
    const std::int64_t request = std::int64_t{wanted} * weight;
    const PartResourceNeeds none{};
    const PartResourceNeeds& needs = Program(part) != nullptr ? Program(part)->needs : none;

    // Candidates in the order they are preferred; the last group only when needed.
    int chosen[32];
    // Voice numbers index these arrays, so m_count must not exceed 32.
    int chosenCount = 0;
    int toStop[32];
    int stopCount = 0;
    bool taken[32] = {};
    std::int64_t freeWeight = m_freeWeight;
    PartResourceNeeds available = m_ledger.Available();
    // An idle voice of the same part already has its graph and costs no module resources. For two
    // voices, one idle and one free, builds is 1 and the part's needs are counted once, not twice.
    int builds = 0; // chosen voices that need a new graph

    // Credits the plan with what the voice's present owner would release; a voice without an owner
    // brings nothing.
    auto giveBack = [&](int v) {
        const int owner = m_list.Entry(v).part;
        if (owner >= kPartCount)
            return;
        freeWeight += m_weights[owner][0];
        if (const KernelPartProgram* other = Program(owner))
        {
            for (int i = 0; i < 2; ++i)
                available.counts[i] = static_cast<std::int16_t>(available.counts[i] + other->needs.counts[i]);
            for (int i = 0; i < 7; ++i)
                available.pools[i] += other->needs.pools[i];
        }
    };
    auto covered = [&]() {
        for (int i = 0; i < 2; ++i)
            if (needs.counts[i] * builds > available.counts[i])
                return false;
        for (int i = 0; i < 7; ++i)
            if (needs.pools[i] * builds > available.pools[i])
                return false;
        return freeWeight >= request;
    };
    // Once enough voices are chosen, further ones are taken only for what they free, and will be
    // stopped. If one voice is wanted and its graph needs 10 from a pool with 6 left, a second
    // voice whose part needs 4 goes to toStop and closes the gap.
    auto take = [&](int v, bool ownIdle) {
        taken[v] = true;
        if (chosenCount < wanted)
        {
            chosen[chosenCount++] = v;
            if (!ownIdle)
                ++builds;
        }
        else
            toStop[stopCount++] = v;
        if (!ownIdle)
            giveBack(v);
    };

    // 1. Idle voices of this part keep the part's graph.
    for (int v = 0; v < m_count && chosenCount < wanted; ++v)
    {
        const VoiceListEntry& e = m_list.Entry(v);
        // List entry and voice must both name the part, since the voice is then counted as needing
        // no new graph.
        if (e.IsFree() && e.code == kVoiceEntry_IDLE && e.part == part && m_voices[v].Part() == part)
            take(v, true);
    }
    // 2. Free voices.
    for (int v = 0; v < m_count && (chosenCount < wanted); ++v)
    {
        const VoiceListEntry& e = m_list.Entry(v);
        if (!taken[v] && e.IsFree() && e.code == kVoiceEntry_FREE)
            take(v, false);
    }
    // 3. Idle or finishing voices of other parts, 4. the stealing order, oldest first.
    for (int v = 0; v < m_count && !(chosenCount == wanted && covered()); ++v)
    {
        const VoiceListEntry& e = m_list.Entry(v);
        if (!taken[v] && !e.IsProtected() && (e.code == kVoiceEntry_IDLE || e.code == kVoiceEntry_FINISHED))
            take(v, false);
    }
    for (int v = m_list.oldest; v >= 0 && !(chosenCount == wanted && covered()); v = m_list.Entry(v).newer)
    {
        // Stolen entries are passed over because their share was credited when they were taken;
        // counting it again would promise resources that do not exist.
        const VoiceListEntry& e = m_list.Entry(v);
        if (!taken[v] && !e.IsProtected() && e.code != kVoiceEntry_STOLEN)
            take(v, false);
    }
    if (chosenCount < wanted || !covered())
        return -1;

    // Commit.
    m_weightInUse += request;
    // The local freeWeight already includes the credits from voices taken over, so only the
    // request is subtracted.
    m_freeWeight = freeWeight - request;
    PartResourceNeeds left;
    for (int i = 0; i < 2; ++i)
        left.counts[i] = static_cast<std::int16_t>(available.counts[i] - needs.counts[i] * builds);
    for (int i = 0; i < 7; ++i)
        left.pools[i] = available.pools[i] - needs.pools[i] * builds;
    m_ledger.SetAvailable(left);
    const std::int32_t stamp = Stamp();

    for (int i = 0; i < stopCount; ++i)
    {
        const int v = toStop[i];
        VoiceListEntry& e = m_list.Entry(v);
        const int owner = e.part;
        // An idle voice is not in the list, so it is inserted to be followed until it has stopped;
        // a listed one keeps its place and only changes code.
        if (e.IsFree())
            m_list.Insert(v, owner < kPartCount ? owner : part, kVoiceEntry_STOLEN, false, e.note, true, stamp);
        else
            e.code = kVoiceEntry_STOLEN;
        e.subCode = 0;
        Forget(owner, v);
        m_voices[v].Stop(1);
    }
    for (int i = 0; i < chosenCount; ++i)
    {
        const int v = chosen[i];
        VoiceListEntry& e = m_list.Entry(v);
        const int owner = e.part;
        // Worked out before Remove and Insert, which change the entry it reads.
        const bool ownIdle = e.IsFree() && e.code == kVoiceEntry_IDLE && owner == part;
        if (!e.IsFree())
            m_list.Remove(v);
        if (!ownIdle)
            Forget(owner, v); // a voice taken over leaves its note behind
        m_list.Insert(v, part, kVoiceEntry_ALLOCATED, true, note, false, stamp);
        m_list.Entry(v).subCode = 3;
        voiceWord = VoiceSet::Add(voiceWord, v);
    }
    return 0;
}

// Puts the voices of the set back in the list as sounding (legato) or released. Any other kind
// raises a fatal error and leaves the list alone.
void VoiceAllocator::Release(std::uint32_t voiceWord, int kind, int note)
{
    if (kind != kReleaseLegato && kind != kReleaseNormal)
    {
        if (m_globals != nullptr)
            KernelFatalError(m_globals->errors, 1, 3);
        return;
    }
    const std::int32_t stamp = Stamp();
    for (int k = 0; k < VoiceSet::Count(voiceWord) && k < 4; ++k)
    {
        const int v = VoiceSet::Voice(voiceWord, k);
        if (v >= m_count)
            continue;
        VoiceListEntry& e = m_list.Entry(v);
        const int owner = e.part < kPartCount ? e.part : m_voices[v].Part();
        // A listed voice has to come out first, as Insert enters it anew with the new code, note
        // and stamp.
        if (!e.IsFree())
            m_list.Remove(v);
        if (kind == kReleaseLegato)
            m_list.Insert(v, owner, kVoiceEntry_SOUNDING, true, note, false, stamp);
        else
            m_list.Insert(v, owner, kVoiceEntry_RELEASED, false, note, false, stamp);
    }
}

// Removes the part's note records that refer to a voice it is losing, so that a later note event
// cannot reach a voice now playing for another part.
void VoiceAllocator::Forget(int part, int voice)
{
    KernelPartProgram* program = Program(part);
    if (program == nullptr)
        return;
    NoteList& notes = program->notes;
    notes.RemoveByVoice(0, voice);
    // Losing one voice drops the whole shared set: if it holds voices 4 and 5, forgetting 4 clears
    // both.
    if (program->play.playMode > kPlayMode_POLY_RETRIGGER && VoiceSet::Contains(notes.sharedVoiceSet, voice))
        notes.sharedVoiceSet = 0;
}

// An entry moves at most one code per call. If a voice is already playing while its entry is still
// ALLOCATED, the entry becomes GATE_ON now and SOUNDING on the next call.
void VoiceAllocator::AdvanceStates()
{
    for (int v = 0; v < m_count; ++v)
    {
        KernelVoice& voice = m_voices[v];
        VoiceListEntry& e = m_list.Entry(v);
        switch (voice.State())
        {
        case kVoiceState_STOPPED:
            // A stolen entry keeps a code of its own, so that CollectFinished does not return its
            // share a second time. The entry's part also stays, while the voice's is cleared
            // below.
            e.code = e.code == kVoiceEntry_STOLEN ? kVoiceEntry_STOLEN_STOPPED : kVoiceEntry_STOPPED;
            voice.SetState(kVoiceState_FREE);
            voice.SetPart(KernelGlobals::kNoPart);
            break;
        case kVoiceState_FINISHED:
            // The voice keeps its part number here, which lets Allocate find it again as an idle
            // voice with a usable graph.
            voice.SetState(kVoiceState_IDLE);
            voice.SetNote(0);
            e.code = kVoiceEntry_FINISHED;
            break;
        case kVoiceState_GATE_ON:
        case kVoiceState_PLAYING:
            if (e.code == kVoiceEntry_ALLOCATED)
                e.code = kVoiceEntry_GATE_ON;
            else if (e.code == kVoiceEntry_GATE_ON && voice.State() == kVoiceState_PLAYING)
                e.code = kVoiceEntry_SOUNDING;
            break;
        case kVoiceState_RELEASING:
            if (e.code == kVoiceEntry_RELEASED)
                e.code = kVoiceEntry_RELEASING;
            break;
        default:
            break;
        }
    }
}

void VoiceAllocator::CollectFinished()
{
    for (int v = 0; v < m_count; ++v)
    {
        VoiceListEntry& e = m_list.Entry(v);
        // Copied first because the cases below overwrite or remove the entry before Forget needs
        // the owner.
        const int owner = e.part;
        switch (e.code)
        {
        case kVoiceEntry_STOPPED:
            if (owner < kPartCount)
            {
                m_weightInUse -= m_weights[owner][0];
                m_freeWeight += m_weights[owner][0];
                if (const KernelPartProgram* program = Program(owner))
                    m_ledger.GiveBack(program->needs);
            }
            [[fallthrough]];
        // Weight and resources of a stolen voice were credited in Allocate, so this path only
        // clears the entry and its notes.
        case kVoiceEntry_STOLEN_STOPPED:
            if (e.IsFree())
            {
                e.code = kVoiceEntry_FREE;
                e.part = KernelGlobals::kNoPart;
                e.note = 0;
            }
            else
                m_list.Remove(v);
            if (owner < kPartCount)
                Forget(owner, v);
            break;
        case kVoiceEntry_FINISHED:
            if (owner < kPartCount)
            {
                // Only the weight comes back: the idle voice keeps its graph, so its module
                // resources stay charged in the ledger.
                m_weightInUse -= m_weights[owner][0];
                m_freeWeight += m_weights[owner][0];
            }
            if (!e.IsFree())
                m_list.Remove(v);
            // Written after Remove so that the unlisted entry still shows an idle voice and its
            // part, as the first step of Allocate expects.
            e.code = kVoiceEntry_IDLE;
            e.part = static_cast<std::uint8_t>(owner);
            if (owner < kPartCount)
                Forget(owner, v);
            break;
        default:
            break;
        }
    }
}

} // namespace Morvane::Kelto
