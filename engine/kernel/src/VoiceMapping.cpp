#include "engine/kernel/KernelBase.h"

#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelGlobals.h"

#include <optional>

namespace Morvane::Kelto {

namespace {

constexpr int kReleaseLegato = VoiceAllocator::kReleaseLegato;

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
    if (m_parts.IsLoadingAllParts())
        return false;
    const bool on = statusNibble == 9 && velocity != 0;
    for (int p = 0; p < kPartCount; ++p)
    {
        KernelPartProgram* program = GetPartProgram(p);
        if (!m_parts.IsReady(p) || program == nullptr || program->MidiChannel() != channel ||
            note < program->play.lowKey || note > program->play.highKey)
            continue;
        if (on || !m_held.IsHolding(p))
        {
            program->HandleNote(note, velocity, on);
            continue;
        }
        const std::uint32_t word = 0x12u | (0x80u | static_cast<std::uint32_t>(channel & 0x0F)) << 8 |
                                   static_cast<std::uint32_t>(note & 0xFF) << 16 |
                                   static_cast<std::uint32_t>(velocity & 0xFF) << 24;
        // A full ring makes room: its oldest held release is played now.
        if (const std::optional<std::uint32_t> oldest = m_held.Keep(p, word))
            program->HandleNote(static_cast<int>((*oldest >> 16) & 0xFF), static_cast<int>(*oldest >> 24), false);
    }
    return true;
}

void KernelBase::ReplayHeldEvents()
{
    for (int p = 0; p < kPartCount; ++p)
    {
        if (!m_parts.IsPlaying(p) || !m_held.ReplayDue(p))
            continue;
        KernelPartProgram* program = GetPartProgram(p);
        m_held.Replay(p, [program](std::uint32_t word) {
            if (program != nullptr)
                PlayNoteWord(*program, word);
        });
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
    const std::int32_t weight = m_voices.Weight(part);
    const std::uint32_t stamp = m_globals != nullptr ? static_cast<std::uint32_t>(m_globals->blockCounter) : 0u;

    VoiceList& list = m_voices.List();
    auto relink = [&](std::uint32_t voiceWord, bool isProtected) {
        for (int k = 0; k < VoiceSet::Count(voiceWord) && k < 4; ++k)
        {
            const int v = VoiceSet::Voice(voiceWord, k);
            if (v >= m_voices.Count())
                continue;
            const int owner = list.Entry(v).part;
            if (!list.Entry(v).IsFree())
                list.Remove(v);
            list.Insert(v, owner < 16 ? owner : part, kVoiceEntry_RELEASED, false,
                        VoiceStateWord::Note(m_voices.Voices()[v].state), isProtected, static_cast<std::int32_t>(stamp));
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
                                        std::uint32_t& voiceWord, int note, bool)
{
    return m_voices.Allocate(listIndex, part, wanted, weight, voiceWord, note);
}

void KernelBase::ReleaseVoices(std::uint32_t voiceWord, int kind, int note, bool)
{
    m_voices.Release(voiceWord, kind, note);
}

void KernelBase::VoiceOn(std::uint32_t commandWord, std::uint32_t voiceWord, bool legato)
{
    const int part = static_cast<int>((commandWord >> 12) & 0x0F);
    const int listIndex = static_cast<int>((commandWord >> 8) & 0x0F);
    if (!m_parts.IsReady(part) || listIndex != m_kernelIndex)
        return;
    KernelPartProgram* program = GetPartProgram(part);
    if (program == nullptr)
        return;
    const int note = CommandByte(commandWord, 2);
    const int velocity = CommandByte(commandWord, 3);
    if (StartVoices(m_voices.Voices(), m_voices.Count(), &program->graph, part, note, velocity, voiceWord, legato) != 0)
        ++m_droppedNotes; // the pools ran out: the note is not played
}

void KernelBase::VoiceOff(std::uint32_t commandWord, std::uint32_t voiceWord)
{
    const int part = static_cast<int>((commandWord >> 12) & 0x0F);
    const int listIndex = static_cast<int>((commandWord >> 8) & 0x0F);
    if (!m_parts.IsReady(part) || listIndex != m_kernelIndex)
        return;
    Morvane::Kelto::ReleaseVoices(m_voices.Voices(), m_voices.Count(), CommandByte(commandWord, 2), voiceWord);
}

// --- block upkeep -----------------------------------------------------------------

void KernelBase::AdvanceVoiceStates()
{
    m_voices.AdvanceStates();
}

void KernelBase::CollectFinishedVoices()
{
    m_voices.CollectFinished();
    for (int p = 0; p < kPartCount; ++p)
        if (m_parts.IsPlaying(p))
            if (KernelPartProgram* program = GetPartProgram(p))
                program->RefreshVoicePool();
}

} // namespace Morvane::Kelto
