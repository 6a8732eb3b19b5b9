#pragma once

// The kernel's view of one part program: what note routing, the voice allocator and the
// part lifecycle read and call. Program (the real program model) derives from it.

#include "engine/voices/KernelVoice.h"
#include "engine/voices/NoteList.h"
#include "engine/voices/PlayMode.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelGlobals;
class ModulePoolSet;
struct KernelGraphArrays;
struct ModuleInstance;
struct ProgramStateBlock;

// What a voice of a part costs: two counts and seven pool block counts.
struct PartResourceNeeds
{
    std::int16_t counts[2] = {0, 0};
    std::int32_t pools[7] = {0, 0, 0, 0, 0, 0, 0};
};

// Mode word bits of a part program.
namespace PartModeBits {
constexpr std::uint32_t kPartMask = 0xFF;   // low 4 bits part, bits 4-7 the part's bit of a 4-bit mask
constexpr int kChannelShift = 8;            // bits 8-11 MIDI channel
constexpr std::uint32_t kLoaded = 1u << 12; // the program has read its modules
constexpr std::uint32_t kOutput = 1u << 13; // its voices reach the part buses

// The kPartMask bits of part p (0..15).
constexpr std::uint32_t PartBits(int p)
{
    return static_cast<std::uint32_t>(p & 0x0F) | (1u << (p & 3)) << 4;
}
} // namespace PartModeBits

// The kernel's view of one part program: its note list and play settings, its voice
// graph and the operations the part lifecycle calls. The product's programs derive from
// it; the defaults are those of an empty program.
class KernelPartProgram
{
public:
    KernelPartProgram() { notes.Init(); }
    virtual ~KernelPartProgram() = default;

    NoteList notes{};
    PlaySettings play;
    VoiceGraph graph;
    PartResourceNeeds needs;
    std::uint32_t modeWord = 0;
    // Bits 0 and 1: the per-voice block pairs the program's voices need; the kernel takes
    // them when the program is loaded and gives them back when it is switched out.
    std::uint32_t bufferFlags = 0;

    int MidiChannel() const { return static_cast<int>((modeWord >> PartModeBits::kChannelShift) & 0x0F); }

    // Updates the note list, then the program's own note hook.
    virtual int HandleNote(int note, int velocity, bool on)
    {
        UpdateNoteList(notes, play, note, velocity, on);
        return OnNote(note, velocity, on);
    }
    virtual int OnNote(int /*note*/, int /*velocity*/, bool /*on*/) { return 0; }
    // Back to no notes.
    virtual void Reset(int part)
    {
        notes.Init();
        notes.part = static_cast<std::uint8_t>(part);
    }
    virtual void ResetVoicePool() {}
    // Once per block, after the finished voices went back, for active and enabled parts.
    virtual void RefreshVoicePool() {}
    virtual void Refresh() {}
    // Reads the program's module records into its 640-byte control area; < 0 on failure.
    virtual int LoadModules(std::uint8_t* /*controlArea*/) { return 0; }
    // Gives up the running program for the one whose records are being written (commit:
    // the editor confirmed it; otherwise the kernel's own step of a load).
    virtual void SwitchToStaged(bool /*commit*/) {}
    // The program's live instance of a program-section slot, or null.
    virtual ModuleInstance* GetSlotInstance(int /*slot*/) { return nullptr; }
    // The stored record of a slot and its length in bytes; null when the slot has none.
    virtual std::uint8_t* GetModuleRecord(int /*slot*/, int* length)
    {
        if (length != nullptr)
            *length = 0;
        return nullptr;
    }
    virtual void LoadConnections(const std::uint32_t* /*words*/, int /*count*/, bool /*first*/, bool /*last*/) {}
    virtual void BlockSetup(std::uint8_t* /*controlArea*/, float* const* /*outputs*/) {}
    // Binds the program to its part (0..15) and the kernel's resources, once, at kernel
    // initialisation.
    virtual void Attach(int /*part*/, KernelGlobals* /*globals*/, ModulePoolSet* /*pools*/,
                        KernelGraphArrays* /*graph*/) {}
    // The block of the program's stored records the modules reach through the globals.
    virtual ProgramStateBlock* StateBlock() { return nullptr; }
};

} // namespace Morvane::Kelto
