#pragma once

// A kernel program: one kit part's instrument. It holds the stored records of every voice
// and program slot in one fixed block, owns the part's ModuleManager (connections and live
// instances) and builds, renders and tears down the part's program section. Voices are
// built from its voice section. The product program derives from it and fills the
// abstract slots. Everything runs on the audio thread inside the kernel's block.

#include "engine/graph/KernelPartProgram.h"
#include "engine/graph/ModuleManager.h"
#include "engine/modules/ProgramStateBlock.h"

#include <cstdint>

namespace Morvane::Kelto {

class KernelGlobals;
class ModulePoolSet;

// What voices and the kernel reach a program's records through.
struct ProgramCore
{
    KernelGlobals* globals;
    ProgramStateBlock block;
};

// Program flags word.
namespace ProgramFlags {
constexpr std::uint32_t kPartMask = 0xFu;
constexpr std::uint32_t kKernelBitsMask = 0xF0u; // written by the kernel base
constexpr int kChannelShift = 8;
constexpr std::uint32_t kChannelMask = 0xF00u;
constexpr std::uint32_t kNotBuilt = 1u << 12;
constexpr std::uint32_t kBuilt = 1u << 13;
constexpr std::uint32_t kFadeOut = 1u << 14;
} // namespace ProgramFlags

// Bytes of the ProgramHeader record the kernel writes.
constexpr int kProgramHeaderPlayWordByte = 24;
constexpr int kProgramHeaderPitchBendByte = 32;
constexpr int kProgramHeaderLowKeyByte = 44;
constexpr int kProgramHeaderHighKeyByte = 45;
constexpr int kProgramHeaderPolyphonyByte = 46;

constexpr int kConnectionsRecordHeadBytes = 32;
constexpr int kConnectionsRecordWords = 168; // the whole Connections record
constexpr float kProgramFadeStep = 0.0078125f;

class Program : public KernelPartProgram
{
public:
    explicit Program(KernelGlobals* globals);
    virtual ~Program();
    // Called at the end of Init.
    virtual void OnInit() {}
    // The product program's own set-up of the program section, run by Build. 0 on success.
    virtual int InitInsertEffects() = 0;
    // The product program's part of a teardown.
    virtual int ReleaseProgramModules() = 0;
    // The records of the part's output blocks (left, right).
    virtual void GetOutputRecords(SignalBuffer*& left, SignalBuffer*& right) = 0;
    // The 32-sample output blocks of the part (left, right).
    virtual void GetOutputSamples(float*& left, float*& right) = 0;
    int OnNote(int, int, bool) override { return 0; }
    // Runs the program modules of the processing group, the part's fade-out and the
    // controller inputs' block update. 0, or -1 after a fatal engine error.
    virtual int Render(int group, void* buses, void* inputs, const float* const* stereoInput);
    // Output 0 of the KeyTrigg module (when slot 9 names one) = 1.0 or 0.0.
    virtual void SetKeyTriggerGate(bool on);
    // The program's instance of a slot the program looks up itself, or null.
    virtual ModuleInstance* GetProgramModule(int slot) = 0;

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Binds the program to its part and the kernel's resources (the part's arrays in the
    // graph block, the pools), writes the key range 0-127 and polyphony 32 into the
    // program header record and sets the manager's part.
    void Init(int part, KernelGraphArrays* arrays, KernelGlobals* globals, ModulePoolSet* pools);

    // Builds the program section: instances, external modules from the null-terminated
    // list (at most two are taken), connections, initialisation. result (may be null)
    // receives the buffers and instances the product's own set-up consumed. 0, or -1
    // after a fatal engine error (5, 8) or (5, 9), the section then torn down again.
    int Build(ModuleInstance* const* externalList, SignalBuffer** programBuffers, VoiceResourceCounts* result);

    // Gives the program section back and forgets the connections (nothing when not built).
    void Teardown(int releaseMode, int argument);

    // Copies raw 32-bit words into the Connections record at the write cursor (restart
    // sets it to 0); with finalise the record's records become the table (records whose
    // source cannot feed them dropped, the rest in key order) and the graph is rebuilt. 0,
    // or -1 when words beyond the record or records were dropped, or the graph outgrew its
    // module lists.
    int LoadConnectionWords(const std::uint32_t* words, int count, bool restart, bool finalise,
                            KernelGlobals* globals);

    // Recomputes the in and out connection counts (bytes 8 and 9) of the records.
    void RecountConnections();

    // The index of the connection with the key after setting its amount, or -1.
    int SetConnectionAmountByKey(std::uint32_t key, std::int16_t amount);

    // Controller inputs of the part's MIDI channel.
    void SetModWheelMsb(int value);
    void SetModWheelLsb(int value);
    void SetFootControllerMsb(int value);
    void SetFootControllerLsb(int value);
    void SetPitchBend(float value);
    void SetChannelPressure(float value);

    void RequestFadeOut() { m_flags |= ProgramFlags::kFadeOut; }

    // --- the kernel's view of the program ---
    void Attach(int part, KernelGlobals* globals, ModulePoolSet* pools, KernelGraphArrays* arrays) override
    {
        Init(part, arrays, globals, pools);
    }
    ProgramStateBlock* StateBlock() override { return &m_core.block; }
    // The record of a voice or program slot and its size; null for any other slot.
    std::uint8_t* GetModuleRecord(int slot, int* length) override;
    // Connection words of the Connections record; the last piece rebuilds the voice graph.
    void LoadConnections(const std::uint32_t* words, int count, bool first, bool last) override;
    // Takes the play settings from the header record, builds the voice graph and the
    // program section. 0, or -1 when the graph is unusable or the section cannot be built.
    int LoadModules(std::uint8_t* controlArea) override;
    // Tears the running program section down; the records written since are read in by
    // the next LoadModules. The caller stops the part's voices first: they read the
    // section's outputs.
    void SwitchToStaged(bool commit) override;
    ModuleInstance* GetSlotInstance(int slot) override;
    // Re-reads the play settings from the header record.
    void ReadPlaySettings();
    // The voice section as the kernel's voices build it, from the connection table.
    void UpdateVoiceGraph();
    // The same after a live edit of the table; the play settings in force and the voices'
    // resource needs are kept.
    void RefreshVoiceGraph();

    // --- state ---
    int Part() const { return static_cast<int>(m_flags & ProgramFlags::kPartMask); }
    std::uint32_t Flags() const { return m_flags; }
    bool IsBuilt() const { return (m_flags & ProgramFlags::kBuilt) != 0; }
    int MidiChannel() const { return static_cast<int>((m_flags & ProgramFlags::kChannelMask) >> ProgramFlags::kChannelShift); }
    void SetMidiChannel(int channel);
    bool ModeFlag() const { return m_modeFlag != 0; }
    ModuleManager& Manager() { return m_manager; }
    const ModuleManager& Manager() const { return m_manager; }
    ProgramCore& Core() { return m_core; }
    std::uint8_t* Record(int slot) const;
    ModuleInstance** ProgramModules() const { return m_programModules; }
    ModuleInstance** ExternalModules() const { return m_externalModules; }
    float FadeGain() const { return m_fadeGain; }
    float PressureValue() const { return m_pressure; }
    float BuildValue(int index) const { return m_buildValues[index]; }

protected:
    void TearDownSection(int releaseMode);

    std::uint8_t m_modeFlag = 0;
    std::uint32_t m_flags = 0;
    std::uint32_t m_clearedWord = 0;
    std::uint64_t m_clearedLongs[2] = {};
    ProgramCore m_core;
    KernelGraphArrays* m_graph = nullptr;
    ModuleInstance** m_programModules = nullptr;
    ModuleInstance** m_externalModules = nullptr;
    ModuleInstance* const* m_busList = nullptr;
    ModuleManager m_manager;
    float m_pressure = 0.0f;
    std::uint8_t m_modWheelMsb = 0;
    std::uint8_t m_modWheelLsb = 0;
    std::uint8_t m_footMsb = 0;
    std::uint8_t m_footLsb = 0;
    float m_buildValues[2] = {};
    KernelGlobals* m_globals = nullptr;
    ModulePoolSet* m_pools = nullptr;
    std::int32_t m_minusOne = 0;
    float m_fadeGain = 1.0f;
    // Where the next connection words go in the Connections record. Kept per program, so
    // pieces of two programs cannot interleave.
    std::int32_t m_connectionWordCursor = 0;

private:
    // The graph from the manager's lists and table; false (the graph left empty) when the
    // lists overflowed.
    bool BuildVoiceGraph();
    void WriteProgInput(int target, float value);
    float ControllerValue(std::uint8_t msb, std::uint8_t lsb) const;
};

} // namespace Morvane::Kelto
