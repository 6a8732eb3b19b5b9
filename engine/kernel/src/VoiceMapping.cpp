#include "engine/kernel/KernelBase.h"

#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelGlobals.h"

namespace Morvane::Kelto {

namespace {

constexpr int kReleaseLegato = 2;
constexpr int kReleaseNormal = 4;

void PlayNoteWord(KernelPartProgram& program, std::uint32_t word)
{
    const int note = static_cast<int>((word >> 16) & 0xFF);
    const int velocity = static_cast<int>(word >> 24);
    const bool on = ((word >> 12) & 0xF) == 9 && velocity != 0;
    program.HandleNote(note, velocity, on);
}

} // namespace

// --- routing ----------------------------------------------------------------------

bool KernelBase::RouteNote(int statusNibble, int channel, int note, int velocity)
{
    if (m_allPartsLoading != 0)
        return false;
    const bool on = statusNibble == 9 && velocity != 0;
    for (int p = 0; p < kPartCount; ++p)
    {
        KernelPartProgram* program = GetPartProgram(p);
        if (m_partState[p] != kPart_READY || program == nullptr || program->MidiChannel() != channel ||
            note < program->play.lowKey || note > program->play.highKey)
            continue;
        if (on || m_hold[p] == 0)
        {
            program->HandleNote(note, velocity, on);
            continue;
        }
        HeldEventRing& ring = m_held[p];
        if (ring.count >= kHeldEvents)
        {
            // Make room: the oldest held release is played now.
            const std::uint32_t oldest = ring.events[ring.read];
            ring.read = static_cast<std::uint8_t>((ring.read + 1) % kHeldEvents);
            --ring.count;
            const int oldNote = static_cast<int>((oldest >> 16) & 0xFF);
            program->HandleNote(oldNote, static_cast<int>(oldest >> 24), false);
        }
        ring.events[ring.write] = 0x12u | (0x80u | static_cast<std::uint32_t>(channel & 0x0F)) << 8 |
                                  static_cast<std::uint32_t>(note & 0xFF) << 16 |
                                  static_cast<std::uint32_t>(velocity & 0xFF) << 24;
        ring.write = static_cast<std::uint8_t>((ring.write + 1) % kHeldEvents);
        ++ring.count;
    }
    return true;
}

void KernelBase::ReplayHeldEvents()
{
    for (int p = 0; p < kPartCount; ++p)
    {
        if (m_enabled[p] == 0 || m_active[p] == 0 || m_replayMark[p] == 0 || m_hold[p] != 0)
            continue;
        m_replayMark[p] = 0;
        HeldEventRing& ring = m_held[p];
        KernelPartProgram* program = GetPartProgram(p);
        while (ring.count > 0)
        {
            const std::uint32_t word = ring.events[ring.read];
            ring.read = static_cast<std::uint8_t>((ring.read + 1) % kHeldEvents);
            --ring.count;
            if (program != nullptr)
                PlayNoteWord(*program, word);
        }
    }
}

// --- mapping ----------------------------------------------------------------------

bool KernelBase::IsVoiceWordValid(std::uint32_t voiceWord) const
{
    return voiceWord != 0 && VoiceSet::ListNumber(voiceWord) == 1 && VoiceSet::Count(voiceWord) > 0;
}

std::uint32_t KernelBase::VoiceCommandWord(int code, int part, int note, int velocity) const
{
    return static_cast<std::uint32_t>(code & 0x7F) | static_cast<std::uint32_t>(m_kernelIndex & 0x0F) << 8 |
           static_cast<std::uint32_t>(part & 0x0F) << 12 | static_cast<std::uint32_t>(note & 0xFF) << 16 |
           static_cast<std::uint32_t>(velocity & 0xFF) << 24;
}

std::int32_t KernelBase::MapToVoiceCommands(int part)
{
    KernelPartProgram* program = GetPartProgram(part);
    if (program == nullptr)
        return 0;
    NoteList& notes = program->notes;
    const int mode = program->play.playMode;
    const int perNote = program->play.voicesPerNote < 1 ? 1 : (program->play.voicesPerNote > 4 ? 4 : program->play.voicesPerNote);
    const std::int32_t weight = m_voiceWeights[part][0];
    const std::uint32_t stamp = m_globals != nullptr ? static_cast<std::uint32_t>(m_globals->blockCounter) : 0u;

    auto relink = [&](std::uint32_t voiceWord, bool isProtected) {
        for (int k = 0; k < VoiceSet::Count(voiceWord) && k < 4; ++k)
        {
            const int v = VoiceSet::Voice(voiceWord, k);
            if (v >= m_voiceCount)
                continue;
            const int owner = m_voiceList.Entry(v).part;
            if (!m_voiceList.Entry(v).IsFree())
                m_voiceList.Remove(v);
            m_voiceList.Insert(v, owner < 16 ? owner : part, kVoiceEntry_RELEASED, false, VoiceStateWord::Note(m_voices[v].state),
                               isProtected, static_cast<std::int32_t>(stamp));
        }
    };

    if (mode <= kPlayMode_POLY_RETRIGGER)
    {
        for (NoteEntry* e = notes.Head(); e != nullptr; e = notes.Next(*e))
        {
            if (!e->IsPending())
                continue;
            // Both words or none: what does not fit stays pending for the next block.
            if (m_fifo.freeWords < 2)
                return -1;
            if (notes.pendingCount > 0)
                --notes.pendingCount;
            e->flags &= static_cast<std::uint8_t>(~(NoteFlags::kPending | NoteFlags::kNew));
            m_notesMapped = true;
            int code = 0;
            std::uint32_t voiceWord = 0;
            switch (e->Action())
            {
            case NoteFlags::kActionOn:
                if (AllocateVoices(0, part, perNote, weight, voiceWord, e->note, false) == 0)
                    voiceWord = VoiceSet::WithListNumber(voiceWord, 1);
                else
                {
                    voiceWord = 0;
                    ++m_droppedNotes;
                }
                e->voiceSet = voiceWord;
                code = CommandCode_VOICE_ON;
                break;
            case NoteFlags::kActionLegato:
                voiceWord = e->voiceSet;
                ReleaseVoices(voiceWord, kReleaseLegato, e->note, false);
                code = CommandCode_VOICE_ON_LEGATO;
                break;
            case NoteFlags::kActionOff:
                voiceWord = e->voiceSet;
                relink(voiceWord, false);
                code = CommandCode_VOICE_OFF;
                break;
            default:
                if (m_globals != nullptr)
                    KernelFatalError(m_globals->errors, 3, 22);
                continue;
            }
            if (IsVoiceWordValid(voiceWord))
            {
                m_fifo.Push(VoiceCommandWord(code, part, e->note, e->velocity));
                m_fifo.Push(voiceWord);
                m_fifo.Commit();
            }
        }
        // Released notes that never got voices have nothing left to do.
        notes.PurgeReleased();
    }
    else if (mode <= kPlayMode_ONE_SHOT)
    {
        NoteEntry* e = notes.Head();
        while (e != nullptr && !e->IsPending())
            e = notes.Next(*e);
        if (e != nullptr)
        {
            if (notes.pendingCount > 0)
                --notes.pendingCount;
            e->flags &= static_cast<std::uint8_t>(~(NoteFlags::kPending | NoteFlags::kNew));
            m_notesMapped = true;
            std::uint32_t voiceWord = 0;
            const std::uint32_t command = VoiceCommandWord(0, part, e->note, e->velocity);
            if (e->Action() == NoteFlags::kActionOff)
            {
                voiceWord = notes.sharedVoiceSet;
                e->voiceSet = voiceWord;
                relink(voiceWord, true);
                if (IsVoiceWordValid(voiceWord))
                    VoiceOff(command | CommandCode_VOICE_OFF, voiceWord);
            }
            else if (notes.sharedVoiceSet == 0)
            {
                if (AllocateVoices(0, part, perNote, weight, voiceWord, e->note, true) == 0)
                    voiceWord = VoiceSet::WithListNumber(voiceWord, 1);
                else
                {
                    voiceWord = 0;
                    ++m_droppedNotes;
                }
                notes.sharedVoiceSet = voiceWord;
                e->voiceSet = voiceWord;
                if (IsVoiceWordValid(voiceWord))
                    VoiceOn(command | CommandCode_VOICE_ON, voiceWord, false);
            }
            else
            {
                voiceWord = notes.sharedVoiceSet;
                ReleaseVoices(voiceWord, kReleaseLegato, e->note, true);
                e->voiceSet = voiceWord;
                if (IsVoiceWordValid(voiceWord))
                    VoiceOn(command | CommandCode_VOICE_ON_LEGATO, voiceWord, true);
            }
        }
    }

    if (notes.variationRequest == 1 || notes.variationRequest == 2)
    {
        const std::uint32_t word = static_cast<std::uint32_t>(CommandCode_SELECT_PROGRAM) |
                                   static_cast<std::uint32_t>(part) << 8 |
                                   static_cast<std::uint32_t>(notes.variationRequest == 1 ? 1 : 0) << 16;
        if (!m_fifo.Push(word))
            return -1;
        m_fifo.Commit();
        notes.variationRequest = 0;
    }
    return 0;
}

std::int32_t KernelBase::AllocateVoices(int listIndex, int part, int wanted, std::int32_t weight,
                                        std::uint32_t& voiceWord, int note, bool legato)
{
    voiceWord = 0;
    if (listIndex != 0 || wanted <= 0 || m_voiceCount == 0)
        return -1;
    if (wanted > VoiceSet::kMaxVoices)
        wanted = VoiceSet::kMaxVoices;
    const std::int32_t request = wanted * weight;
    const PartResourceNeeds none{};
    const PartResourceNeeds& needs = GetPartProgram(part) != nullptr ? GetPartProgram(part)->needs : none;

    // Candidates in the order they are preferred; the last group only when needed.
    int chosen[32];
    int chosenCount = 0;
    int toStop[32];
    int stopCount = 0;
    bool taken[32] = {};
    std::int32_t freeWeight = m_freeWeight;
    PartResourceNeeds available = m_available;
    int builds = 0; // chosen voices that need a new graph

    auto giveBack = [&](int v) {
        const int owner = m_voiceList.Entry(v).part;
        if (owner >= kPartCount)
            return;
        freeWeight += m_voiceWeights[owner][0];
        if (const KernelPartProgram* other = GetPartProgram(owner))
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
    for (int v = 0; v < m_voiceCount && chosenCount < wanted; ++v)
    {
        const VoiceListEntry& e = m_voiceList.Entry(v);
        if (e.IsFree() && e.code == kVoiceEntry_IDLE && e.part == part && m_voices[v].Part() == part)
            take(v, true);
    }
    // 2. Free voices.
    for (int v = 0; v < m_voiceCount && (chosenCount < wanted); ++v)
    {
        const VoiceListEntry& e = m_voiceList.Entry(v);
        if (!taken[v] && e.IsFree() && e.code == kVoiceEntry_FREE)
            take(v, false);
    }
    // 3. Idle or finishing voices of other parts, 4. the stealing order, oldest first.
    for (int v = 0; v < m_voiceCount && !(chosenCount == wanted && covered()); ++v)
    {
        const VoiceListEntry& e = m_voiceList.Entry(v);
        if (!taken[v] && !e.IsProtected() && (e.code == kVoiceEntry_IDLE || e.code == kVoiceEntry_FINISHED))
            take(v, false);
    }
    for (int v = m_voiceList.oldest; v >= 0 && !(chosenCount == wanted && covered()); v = m_voiceList.Entry(v).newer)
    {
        const VoiceListEntry& e = m_voiceList.Entry(v);
        if (!taken[v] && !e.IsProtected() && e.code != kVoiceEntry_STOLEN)
            take(v, false);
    }
    if (chosenCount < wanted || !covered())
        return -1;

    // Commit.
    m_weightInUse += request;
    m_freeWeight = freeWeight - request;
    for (int i = 0; i < 2; ++i)
        m_available.counts[i] = static_cast<std::int16_t>(available.counts[i] - needs.counts[i] * builds);
    for (int i = 0; i < 7; ++i)
        m_available.pools[i] = available.pools[i] - needs.pools[i] * builds;
    const std::int32_t stamp = m_globals != nullptr ? m_globals->blockCounter : 0;

    for (int i = 0; i < stopCount; ++i)
    {
        const int v = toStop[i];
        VoiceListEntry& e = m_voiceList.Entry(v);
        const int owner = e.part;
        if (e.IsFree())
            m_voiceList.Insert(v, owner < kPartCount ? owner : part, kVoiceEntry_STOLEN, false, e.note, true, stamp);
        else
            e.code = kVoiceEntry_STOLEN;
        e.subCode = 0;
        ForgetVoice(owner, v);
        m_voices[v].Stop(1);
    }
    for (int i = 0; i < chosenCount; ++i)
    {
        const int v = chosen[i];
        VoiceListEntry& e = m_voiceList.Entry(v);
        const int owner = e.part;
        const bool ownIdle = e.IsFree() && e.code == kVoiceEntry_IDLE && owner == part;
        if (!e.IsFree())
            m_voiceList.Remove(v);
        if (!ownIdle)
            ForgetVoice(owner, v); // a voice taken over leaves its note behind
        m_voiceList.Insert(v, part, kVoiceEntry_ALLOCATED, true, note, false, stamp);
        m_voiceList.Entry(v).subCode = 3;
        (void)legato;
        voiceWord = VoiceSet::Add(voiceWord, v);
    }
    return 0;
}

void KernelBase::ReleaseVoices(std::uint32_t voiceWord, int kind, int note, bool)
{
    if (kind != kReleaseLegato && kind != kReleaseNormal)
    {
        if (m_globals != nullptr)
            KernelFatalError(m_globals->errors, 1, 3);
        return;
    }
    const std::int32_t stamp = m_globals != nullptr ? m_globals->blockCounter : 0;
    for (int k = 0; k < VoiceSet::Count(voiceWord) && k < 4; ++k)
    {
        const int v = VoiceSet::Voice(voiceWord, k);
        if (v >= m_voiceCount)
            continue;
        VoiceListEntry& e = m_voiceList.Entry(v);
        const int owner = e.part < kPartCount ? e.part : m_voices[v].Part();
        if (!e.IsFree())
            m_voiceList.Remove(v);
        if (kind == kReleaseLegato)
            m_voiceList.Insert(v, owner, kVoiceEntry_SOUNDING, true, note, false, stamp);
        else
            m_voiceList.Insert(v, owner, kVoiceEntry_RELEASED, false, note, false, stamp);
    }
}

void KernelBase::VoiceOn(std::uint32_t commandWord, std::uint32_t voiceWord, bool legato)
{
    const int part = static_cast<int>((commandWord >> 12) & 0x0F);
    const int listIndex = static_cast<int>((commandWord >> 8) & 0x0F);
    if (m_partState[part] != kPart_READY || listIndex != m_kernelIndex)
        return;
    KernelPartProgram* program = GetPartProgram(part);
    if (program == nullptr)
        return;
    const int note = CommandByte(commandWord, 2);
    const int velocity = CommandByte(commandWord, 3);
    if (StartVoices(m_voices, m_voiceCount, &program->graph, part, note, velocity, voiceWord, legato) != 0)
        ++m_droppedNotes; // the pools ran out: the note is not played
}

void KernelBase::VoiceOff(std::uint32_t commandWord, std::uint32_t voiceWord)
{
    const int part = static_cast<int>((commandWord >> 12) & 0x0F);
    const int listIndex = static_cast<int>((commandWord >> 8) & 0x0F);
    if (m_partState[part] != kPart_READY || listIndex != m_kernelIndex)
        return;
    Morvane::Kelto::ReleaseVoices(m_voices, m_voiceCount, CommandByte(commandWord, 2), voiceWord);
}

// --- block upkeep -----------------------------------------------------------------

void KernelBase::ForgetVoice(int part, int voice)
{
    KernelPartProgram* program = GetPartProgram(part);
    if (program == nullptr)
        return;
    NoteList& notes = program->notes;
    notes.RemoveByVoice(0, voice);
    if (program->play.playMode > kPlayMode_POLY_RETRIGGER && VoiceSet::Contains(notes.sharedVoiceSet, voice))
        notes.sharedVoiceSet = 0;
}

void KernelBase::AdvanceVoiceStates()
{
    for (int v = 0; v < m_voiceCount; ++v)
    {
        KernelVoice& voice = m_voices[v];
        VoiceListEntry& e = m_voiceList.Entry(v);
        switch (voice.State())
        {
        case kVoiceState_STOPPED:
            e.code = e.code == kVoiceEntry_STOLEN ? kVoiceEntry_STOLEN_STOPPED : kVoiceEntry_STOPPED;
            voice.SetState(kVoiceState_FREE);
            voice.SetPart(KernelGlobals::kNoPart);
            break;
        case kVoiceState_FINISHED:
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

void KernelBase::CollectFinishedVoices()
{
    for (int v = 0; v < m_voiceCount; ++v)
    {
        VoiceListEntry& e = m_voiceList.Entry(v);
        const int owner = e.part;
        switch (e.code)
        {
        case kVoiceEntry_STOPPED:
            if (owner < kPartCount)
            {
                m_weightInUse -= m_voiceWeights[owner][0];
                m_freeWeight += m_voiceWeights[owner][0];
                if (const KernelPartProgram* program = GetPartProgram(owner))
                {
                    for (int i = 0; i < 2; ++i)
                        m_available.counts[i] = static_cast<std::int16_t>(m_available.counts[i] + program->needs.counts[i]);
                    for (int i = 0; i < 7; ++i)
                        m_available.pools[i] += program->needs.pools[i];
                }
            }
            [[fallthrough]];
        case kVoiceEntry_STOLEN_STOPPED:
            if (e.IsFree())
            {
                e.code = kVoiceEntry_FREE;
                e.part = KernelGlobals::kNoPart;
                e.note = 0;
            }
            else
                m_voiceList.Remove(v);
            if (owner < kPartCount)
                ForgetVoice(owner, v);
            break;
        case kVoiceEntry_FINISHED:
            if (owner < kPartCount)
            {
                m_weightInUse -= m_voiceWeights[owner][0];
                m_freeWeight += m_voiceWeights[owner][0];
            }
            if (!e.IsFree())
                m_voiceList.Remove(v);
            e.code = kVoiceEntry_IDLE;
            e.part = static_cast<std::uint8_t>(owner);
            if (owner < kPartCount)
                ForgetVoice(owner, v);
            break;
        default:
            break;
        }
    }
    for (int p = 0; p < kPartCount; ++p)
        if (m_active[p] != 0 && m_enabled[p] != 0)
            if (KernelPartProgram* program = GetPartProgram(p))
                program->RefreshVoicePool();
}

} // namespace Morvane::Kelto
