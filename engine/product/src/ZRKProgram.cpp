/*
 * Hosts the two insert effects of one part: binds them to the part's records and output buffers,
 * renders them block by block and can put them to silence. InitEffectInstance decides whether an
 * effect gets an inner module; a slot without one stays a valid Effect that hosts nothing.
 * ResetEffect has to run before rendering, since it sets the output pointers. Buffers 0 and 1
 * belong to the first slot, 2 and 3 to the second, and the second pair is what the part hands on.
 * m_outputsSilent and m_chainSilent record silence between blocks, so whatever changes a slot must
 * clear them.
 */
#include "engine/product/ZRKProgram.h"

#include "engine/modules/ModuleInstance.h"
#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/product/SampleRecords.h"
#include "engine/voices/KernelVoice.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Morvane::Kelto {

namespace {
constexpr int kEffectKind = static_cast<int>(ModuleKind::Effect);
constexpr int kInnerKindByte = 24;
} // namespace

// True means that the Effect now hosts an inner module. A null argument returns false before
// anything is touched.
bool InitEffectInstance(EffectModuleInstance* effect, std::uint8_t* record, KernelGlobals* globals)
{
    if (effect == nullptr || record == nullptr || globals == nullptr)
        return false;
    // What the Effect hosted goes back first; the Effect's own release does that.
    if (effect->inner != nullptr)
        if (ModuleReleaseFn release = GetModuleKindOps(kEffectKind).release)
            release(&effect->common);
    effect->common.flags &= ~kModuleWarmFlag;
    const int innerKind = record[kInnerKindByte];
    bool available = IsEffectInnerKind(innerKind);
    // The free count is read after the release above, so an instance given back there counts as
    // available. Without pools this check is passed over and InitModule decides.
    if (available && globals->modulePools != nullptr)
    {
        const std::uint8_t poolClass = GetModulePoolClass(innerKind);
        available = poolClass != kNoPoolClass && globals->modulePools->Pool(poolClass).freeCount > 0;
    }
    if (!available)
    {
        // The slot is still set up as an Effect, with inner null, kind -1 and mix 0, so later code
        // can tell that it hosts nothing.
        InitModuleInstance(&effect->common, record, 0, kEffectKind, globals);
        effect->inner = nullptr;
        effect->innerKind = -1;
        effect->mix = 0.0f;
        return false;
    }
    InitModule(&effect->common, kEffectKind, record, 0, globals);
    return effect->inner != nullptr;
}

ZRKProgram::ZRKProgram() : Program(nullptr)
{
    for (SignalBuffer& output : m_outputs)
        ConstructSignalBuffer(output, kSignalBlock);
    for (EffectModuleInstance& effect : m_effects)
        effect.innerKind = -1;
}

ZRKProgram::~ZRKProgram() = default;

bool ZRKProgram::ResetEffect(int i)
{
    EffectModuleInstance& effect = m_effects[i];
    effect.outputs[0] = &m_outputs[2 * i];
    effect.outputs[1] = &m_outputs[2 * i + 1];
    // What the buffers and the old chain held says nothing about the new effect, so neither may
    // count as silent any longer.
    m_outputsSilent = 0;
    m_chainSilent = 0;
    const bool ok = InitEffectInstance(&effect, Record(kFirstEffectSlot + i), m_globals);
    if (!ok)
        ++m_emptyEffects;
    return ok;
}

// Returns 0 even if a slot stays empty; m_emptyEffects counts those.
int ZRKProgram::InitInsertEffects()
{
    for (int i = 0; i < kEffectCount; ++i)
        ResetEffect(i);
    return 0;
}

int ZRKProgram::ReleaseProgramModules()
{
    for (EffectModuleInstance& effect : m_effects)
        if (effect.inner != nullptr)
            if (ModuleReleaseFn release = GetModuleKindOps(kEffectKind).release)
                release(&effect.common);
    for (SignalBuffer& output : m_outputs)
        std::memset(output.data, 0, sizeof(output.data));
    if (m_globals != nullptr)
        ResetSampleRecords(m_core.block, m_globals, Part() + 1);
    return 0;
}

void ZRKProgram::GetOutputRecords(SignalBuffer*& left, SignalBuffer*& right)
{
    left = &m_outputs[2];
    right = &m_outputs[3];
}

void ZRKProgram::GetOutputSamples(float*& left, float*& right)
{
    left = m_outputs[2].data;
    right = m_outputs[3].data;
}

// A note-on lifts the silence; a note-off leaves it as it is.
int ZRKProgram::OnNote(int, int, bool on)
{
    if (on)
        m_silenced = 0;
    return 0;
}

ModuleInstance* ZRKProgram::GetProgramModule(int slot)
{
    if (slot >= kFirstEffectSlot && slot < kFirstEffectSlot + kEffectCount)
        return &m_effects[slot - kFirstEffectSlot].common;
    return nullptr;
}

ModuleInstance* ZRKProgram::GetSlotInstance(int slot)
{
    if (ModuleInstance* effect = GetProgramModule(slot))
        return effect;
    return Program::GetSlotInstance(slot);
}

void ZRKProgram::ProcessInsertEffects(int stage, const float* left, const float* right)
{
    if (stage != 1)
        return;
    if (m_silenced != 0)
    {
        SilenceInsertOutputs();
        return;
    }
    static constexpr float kUnityGains[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < kEffectCount; ++i)
    {
        EffectSlotCall call;
        InsertSlotCall(i, left, right, call);
        ProcessEffectSlot(call.effect, call.inputs, kUnityGains, 0);
    }
}

// Keeps the place of the inner module's output pointers until the module or its kind changes. The
// inner module must not be null. Where the place cannot be kept, table stays null and is looked up
// on each call.
void ZRKProgram::PointInnerOutputs(int i)
{
    EffectModuleInstance& effect = m_effects[i];
    ModuleInstance* inner = effect.inner;
    InnerOutputs& place = m_innerOutputs[i];
    const int kind = effect.innerKind;
    if (inner != place.inner || kind != place.kind)
    {
        const bool inPlace = kind == inner->Kind() && GetModuleOutputPlace(kind) >= 0;
        place.inner = inner;
        place.kind = kind;
        place.table = inPlace ? GetModuleOutputArray(inner) : nullptr;
        place.count = inPlace ? std::min(GetModuleOutputCount(kind), 2) : 0;
    }
    SignalBuffer** table = place.table;
    int count = place.count;
    if (table == nullptr)
    {
        table = GetModuleOutputArray(inner);
        count = table != nullptr ? std::min(GetModuleOutputCount(inner->Kind()), 2) : 0;
    }
    for (int k = 0; k < count; ++k)
        table[k] = effect.outputs[k];
}

bool ZRKProgram::InsertsAtRest() const
{
    for (const EffectModuleInstance& effect : m_effects)
    {
        if (!EffectSlotRenders(&effect))
            continue;
        if (effect.inner->Kind() != ToInt(ModuleKind::Bypass))
            return false;
        // The slot's mix glides once a block: at rest where a step leaves it as it is.
        float target;
        std::memcpy(&target, effect.common.parameters + kEffectRecordMixTargetByte, sizeof(target));
        // With mix 0.5 and target 1.0 this gives 0.501, so the slot still moves. Close to the
        // target the step becomes too small to change the float, and that counts as rest.
        const float next = effect.mix + (target - effect.mix) * 0.002f;
        if (std::bit_cast<std::uint32_t>(next) != std::bit_cast<std::uint32_t>(effect.mix))
            return false;
    }
    return true;
}

// Clears the second slot's pair alone, the one GetOutputSamples hands to the mixers. The clear is
// left out when the buffers already hold zeros and the stage skip allows it.
void ZRKProgram::SilenceInsertOutputs()
{
    m_chainSilent = 0;
    if (m_outputsSilent != 0 && m_globals != nullptr && (m_globals->stageSkips & StageSkip::kInsertClears) != 0)
        return;
    std::memset(m_outputs[2].data, 0, sizeof(m_outputs[2].data));
    std::memset(m_outputs[3].data, 0, sizeof(m_outputs[3].data));
    m_outputsSilent = 1;
}

// The first voice with this part and note decides; with none the gate reads 0.
float ZRKProgram::GetHeldNoteGate(const KernelVoice* voices, int voiceCount, int note) const
{
    if (voices == nullptr)
        return 0.0f;
    for (int v = 0; v < voiceCount; ++v)
        if (voices[v].Part() == Part() && voices[v].Note() == note)
            return voices[v].GetKeyboardGate();
    return 0.0f;
}

} // namespace Morvane::Kelto
