#pragma once

// The program of one kit part: the generic program with the part's two insert Effects
// (slots 50 and 51, run in series on the part's voice sum), the four output records they
// write, and the silenced flag a choke sets until the part's next note-on.

#include "engine/graph/Program.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/plumbing/SignalBuffer.h"

#include <cstdint>

namespace Morvane::Kelto {

struct KernelVoice;

// Initialises an Effect instance for its record. An Effect whose record names a kind that
// cannot live in an effect slot, or whose kind's pool has no free instance, stays empty (it
// passes its input through) and false comes back; nothing is fatal.
bool InitEffectInstance(EffectModuleInstance* effect, std::uint8_t* record, KernelGlobals* globals);

class ZRKProgram : public Program
{
public:
    static constexpr int kFirstEffectSlot = 50;
    static constexpr int kEffectCount = 2;

    ZRKProgram();
    ~ZRKProgram() override;

    // Both Effects fresh on their records, their outputs on the program's output records.
    int InitInsertEffects() override;
    // The Effects release their hosted modules, the output records read silence and the
    // sample-instrument records go back to their defaults.
    int ReleaseProgramModules() override;
    // The second Effect's outputs: the part's stereo output.
    void GetOutputRecords(SignalBuffer*& left, SignalBuffer*& right) override;
    void GetOutputSamples(float*& left, float*& right) override;
    // A note-on lifts the silence.
    int OnNote(int note, int velocity, bool on) override;
    ModuleInstance* GetProgramModule(int slot) override;
    ModuleInstance* GetSlotInstance(int slot) override;

    // Stage 1 runs both Effects in series on the stereo input (32 samples each); other
    // stages do nothing.
    void ProcessInsertEffects(int stage, const float* left, const float* right);
    // Insert i's slot call for the stage-1 chain (the program not silenced) into call, its
    // outputs pointed at the chain's records: insert 0 reads left and right, insert 1 insert
    // 0's output. The kernel renders every part's insert i together.
    void InsertSlotCall(int i, const float* left, const float* right, EffectSlotCall& call)
    {
        EffectModuleInstance& effect = m_effects[i];
        // A write through the command stream may have re-pointed them; the chain's blocks are
        // these records.
        effect.outputs[0] = &m_outputs[2 * i];
        effect.outputs[1] = &m_outputs[2 * i + 1];
        if (ModuleInstance* inner = effect.inner)
        {
            // The Effect keeps its inner effect's kind beside it, so that the inner instance (not
            // yet in the cache this block) is only written here, not read.
            const InnerOutputs& place = m_innerOutputs[i];
            if (inner == place.inner && effect.innerKind == place.kind && place.count == 2)
            {
                place.table[0] = effect.outputs[0];
                place.table[1] = effect.outputs[1];
            }
            else
                PointInnerOutputs(i);
        }
        m_outputsSilent = 0;
        call.effect = &effect;
        call.inputs = i == 0 ? EffectInputPair{left, right} : EffectInputPair{m_outputs[0].data, m_outputs[1].data};
    }
    // Whether the stage-1 chain on a block of zeros may be left out: both inserts pass their
    // input on, or render a Bypass whose mix has come to rest (output a function of the input
    // alone, no state that moves), and the four output records hold the zeros such a block
    // gave last time. NoteChainInput tells the program what the chain rendered from.
    bool ChainRestsOnSilence() const { return m_chainSilent != 0 && InsertsAtRest(); }
    // After InsertSlotCall for a block the chain renders: whether its input is all zeros.
    void NoteChainInput(bool zeros) { m_chainSilent = zeros && InsertsAtRest() ? 1 : 0; }
    // The stage-1 output of a program silenced or not playing: silence. Blocks cleared since
    // the inserts last rendered are left alone where the insert-clear skip is in force.
    void SilenceInsertOutputs();

    void ChokeProgram() { m_silenced = 1; }
    bool IsSilenced() const { return m_silenced != 0; }
    // The gate of the first of the voices that plays this part's note; 0.0 when none does.
    float GetHeldNoteGate(const KernelVoice* voices, int voiceCount, int note) const;

    // Output record i: 0, 1 the first Effect's left and right, 2, 3 the second's.
    SignalBuffer* OutputRecord(int i) { return &m_outputs[i]; }
    EffectModuleInstance* Effect(int i) { return &m_effects[i]; }
    // Effects that stayed empty because their kind could not be had.
    std::int32_t GetEmptyEffectCount() const { return m_emptyEffects; }
    // (Re)initialises Effect i on its record.
    bool ResetEffect(int i);

private:
    // An insert's inner effect and where its output table lies, looked up again whenever the
    // inner effect or its kind changes; a null table (kinds that reach theirs through a
    // pointer, or an inner effect of another kind than the Effect notes) is looked up every
    // block.
    struct InnerOutputs
    {
        const ModuleInstance* inner = nullptr;
        int kind = -1;
        SignalBuffer** table = nullptr;
        int count = 0;
    };

    bool InsertsAtRest() const;
    // Points insert i's inner effect's outputs at the insert's, its place looked up again where
    // needed (InsertSlotCall's path for all but the usual case).
    void PointInnerOutputs(int i);

    SignalBuffer m_outputs[4];
    EffectModuleInstance m_effects[kEffectCount] = {};
    InnerOutputs m_innerOutputs[kEffectCount];
    std::uint8_t m_silenced = 1;
    // Output records 2 and 3 hold zeros written by SilenceInsertOutputs, untouched since.
    std::uint8_t m_outputsSilent = 0;
    // All four output records hold the zeros the chain at rest gave from a block of zeros.
    std::uint8_t m_chainSilent = 0;
    std::int32_t m_emptyEffects = 0;
};

} // namespace Morvane::Kelto
