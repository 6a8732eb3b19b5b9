#include "engine/voices/KernelVoice.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/ModulePools.h"
#include "engine/plumbing/SignalBuffer.h"
#include "engine/voices/VoiceEngine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>

namespace Morvane::Kelto {

namespace {

using namespace VoiceStateWord;

EnvelopeStageReader g_envelopeStage = nullptr;
AmplifierBusSetter g_amplifierBus = nullptr;
KeyboardGateSetter g_keyboardGate = nullptr;
KeyboardNoteOnlySetter g_keyboardNote = nullptr;

// The module kinds register the reader; an engine without them has no envelope that could
// keep a voice sounding.
int EnvelopeStage(const ModuleInstance* envelope)
{
    return g_envelopeStage != nullptr ? g_envelopeStage(envelope) : 1;
}

// The amplifier kind registers where its bus pointers live; without it nothing is set.
void SetAmplifierBus(ModuleInstance* amplifier, float* left, float* right)
{
    if (g_amplifierBus != nullptr)
        g_amplifierBus(amplifier, left, right);
}

void SetGateCode(ModuleInstance* m, std::uint32_t code)
{
    m->state = (m->state & ~ModuleStateBits::kControlByteMask) | (code & ModuleStateBits::kControlByteMask);
}

// A buffer of the source's own, as opposed to none or the shared default record (which
// serves every kernel and is never written).
bool HasOwnBuffer(const SignalBuffer* buffer)
{
    return buffer != nullptr && buffer != GetSharedDefaultOutput();
}

const ModuleParamHeader* Header(const VoiceGraph& g, int position)
{
    return static_cast<const ModuleParamHeader*>(g.records[position]);
}

} // namespace

void RegisterVoiceKindHooks(EnvelopeStageReader stage, AmplifierBusSetter bus, KeyboardGateSetter gate,
                            KeyboardNoteOnlySetter note)
{
    g_envelopeStage = stage;
    g_amplifierBus = bus;
    g_keyboardGate = gate;
    g_keyboardNote = note;
}

void KernelVoice::SetState(int s)
{
    state = (state & ~(0x1Fu << kStateShift)) | (static_cast<std::uint32_t>(s & 0x1F) << kStateShift);
}

void KernelVoice::SetPart(int part)
{
    state = (state & ~(0x1Fu << kPartShift)) | (static_cast<std::uint32_t>(part & 0x1F) << kPartShift);
    if (globals != nullptr)
        globals->voiceToPart[Index()][0] = static_cast<std::uint8_t>(part & 0x1F);
}

void KernelVoice::SetNote(int note)
{
    state = (state & ~(0x7Fu << kNoteShift)) | (static_cast<std::uint32_t>(note & 0x7F) << kNoteShift);
}

void KernelVoice::SetPending(int note, int velocity)
{
    flags = (flags & ~0xFFFFu) | static_cast<std::uint32_t>(note & 0xFF) | static_cast<std::uint32_t>(velocity & 0xFF) << 8;
}

void KernelVoice::Init(int index, ModuleInstance** moduleArray, SignalBuffer** bufferArray, KernelGlobals* g,
                       ModulePoolSet* p)
{
    globals = g;
    pools = p;
    program = nullptr;
    modules = moduleArray;
    buffers = bufferArray;
    renderCount = 0;
    flags = 0;
    state = static_cast<std::uint32_t>(index) & kIndexMask;
    state |= kNoGraph;
    SetPart(KernelGlobals::kNoPart);
    SetState(kVoiceState_FREE);
    for (int i = 0; i < kVoiceModuleCount; ++i)
        modules[i] = nullptr;
    for (int i = 0; i < kVoiceConnectionCount; ++i)
        buffers[i] = nullptr;
    if (globals != nullptr && index < KernelGlobals::kVoiceCount)
        globals->voiceStateWords[index] = &state;
}

ModuleInstance* KernelVoice::Keyboard() const
{
    if (program == nullptr || program->keyboardPosition < 0)
        return nullptr;
    return modules[program->keyboardPosition];
}

float KernelVoice::GetKeyboardGate() const
{
    ModuleInstance* keyboard = Keyboard();
    if (keyboard == nullptr)
        return 0.0f;
    const SignalBuffer* out = GetModuleOutput(keyboard, 0);
    return out != nullptr ? out->data[0] : 0.0f;
}

int KernelVoice::Start(const VoiceGraph* graph, int note, int velocity, int part, bool autoRelease, bool reuse)
{
    const std::uint32_t keep = state & (kIndexMask | kNoGraph);
    state = keep | static_cast<std::uint32_t>(note & 0x7F) << kNoteShift |
            static_cast<std::uint32_t>(velocity & 0x7F) << kVelocityShift;
    SetPart(KernelGlobals::kNoPart);
    SetState(kVoiceState_FREE);
    renderCount = 0;
    flags &= ~kAutoRelease;
    program = graph;
    if (autoRelease)
        flags |= kAutoRelease;
    if (graph == nullptr)
        return -1;

    if (reuse)
    {
        // A fresh note must not hear the last one's voice-section values.
        for (int i = 0; i < graph->connectionCount; ++i)
        {
            const VoiceGraph::Source& s = graph->sources[i];
            if (s.position >= 0 && s.voiceSection && HasOwnBuffer(buffers[i]) && globals != nullptr)
                SetModuleOutputValue(*buffers[i], 0.0f, globals->errors);
        }
    }
    else
    {
        for (int i = 0; i < kVoiceModuleCount; ++i)
            modules[i] = nullptr;
        for (int p = 0; p < graph->moduleCount; ++p)
        {
            const int kind = graph->kinds[p];
            const std::uint8_t poolClass = GetModulePoolClass(kind);
            void* instance = (poolClass == kNoPoolClass || pools == nullptr)
                                 ? nullptr
                                 : TakeModuleInstance(pools->Pool(poolClass), kind);
            if (instance == nullptr)
            {
                Stop(2);
                return -1;
            }
            modules[p] = static_cast<ModuleInstance*>(instance);
        }
        for (int i = 0; i < graph->connectionCount; ++i)
        {
            const VoiceGraph::Source& s = graph->sources[i];
            // A connection whose source has no buffer reads the shared default record (a
            // silent value), so that no module ever reads through a null source.
            buffers[i] = GetSharedDefaultOutput();
            if (s.position < 0)
                continue;
            ModuleInstance* source =
                s.voiceSection ? modules[s.position]
                               : (graph->programInstances != nullptr ? graph->programInstances[s.position] : nullptr);
            if (source == nullptr)
                continue;
            if (source->Kind() == static_cast<int>(ModuleKind::Effect) || source->Kind() == 48)
            {
                if (globals != nullptr)
                    KernelFatalError(globals->errors, -14, 15);
                continue;
            }
            SignalBuffer** outputs = GetModuleOutputArray(source);
            if (outputs == nullptr || s.output >= GetModuleOutputCount(source->Kind()))
                continue;
            SignalBuffer*& out = outputs[s.output];
            const bool audio = s.signalKind == 1 || s.signalKind == 5;
            if ((audio && out == nullptr) || (!audio && out == GetSharedDefaultOutput()))
            {
                SignalBuffer* b =
                    globals != nullptr && globals->signalPools != nullptr ? TakeSignalBuffer(*globals->signalPools, audio)
                                                                          : nullptr;
                if (b == nullptr)
                {
                    Stop(1);
                    return -2;
                }
                b->flags |= kSignalPoolOwnedFlag;
                SetModuleOutputPointer(source, s.output, b);
            }
            if (!HasOwnBuffer(out))
                continue; // e.g. an audio connection from a control output: nothing to share
            ++out->referenceCount;
            buffers[i] = out;
        }
    }

    SetPart(part);
    for (int p = 0; p < graph->moduleCount; ++p)
    {
        ModuleInstance* m = modules[p];
        if (m == nullptr)
            continue;
        const int kind = graph->kinds[p];
        m->flags &= ~kModuleWarmFlag;
        m->state = (m->state & ~ModuleStateBits::kOwnerVoiceMask) |
                   static_cast<std::uint32_t>(Index()) << ModuleStateBits::kOwnerVoiceShift;
        const bool player = kind == static_cast<int>(ModuleKind::SamplePlayer) ||
                            kind == static_cast<int>(ModuleKind::RexPlayer);
        SetGateCode(m, !reuse && player ? 1 : 0);
        InitModule(m, kind, graph->records[p], Index(), globals);
    }
    SetState(kVoiceState_IDLE);
    state &= ~kNoGraph;
    return 0;
}

void KernelVoice::Retrigger(int note, int velocity, int part, bool autoRelease)
{
    flags &= ~kAutoRelease;
    state = (state & (kIndexMask | kNoGraph | (0x1Fu << kStateShift))) |
            static_cast<std::uint32_t>(note & 0x7F) << kNoteShift |
            static_cast<std::uint32_t>(velocity & 0x7F) << kVelocityShift;
    renderCount = 0;
    if (autoRelease)
        flags |= kAutoRelease;
    SetPart(part);
    if (program == nullptr)
        return;
    for (int p = 0; p < program->moduleCount; ++p)
    {
        ModuleInstance* m = modules[p];
        if (m == nullptr)
        {
            if (globals != nullptr)
                KernelFatalError(globals->errors, 16, 11);
            return;
        }
        const int kind = program->kinds[p];
        m->flags &= ~kModuleWarmFlag;
        if (kind == static_cast<int>(ModuleKind::SamplePlayer) || kind == static_cast<int>(ModuleKind::RexPlayer))
            SetGateCode(m, 0);
        m->state = (m->state & ~ModuleStateBits::kOwnerVoiceMask) |
                   static_cast<std::uint32_t>(Index()) << ModuleStateBits::kOwnerVoiceShift;
        InitModule(m, kind, program->records[p], Index(), globals);
    }
}

void KernelVoice::Stop(int releaseMode)
{
    for (int p = 0; p < kVoiceModuleCount; ++p)
    {
        ModuleInstance* m = modules[p];
        if (m == nullptr)
            continue;
        if (releaseMode == 1)
            ReleaseModule(m);
        if (pools != nullptr)
            GiveBackModuleInstance(*pools, m);
        modules[p] = nullptr;
    }
    for (int i = 0; i < kVoiceConnectionCount; ++i)
        buffers[i] = nullptr;
    SetState(kVoiceState_STOPPED);
    SetPart(KernelGlobals::kNoPart);
    SetNote(0);
    state |= kNoGraph;
}

void KernelVoice::Gate(int note, float value)
{
    std::uint32_t code = 0;
    if (value == 1.0f && State() != kVoiceState_FAST_RELEASE)
    {
        SetState(kVoiceState_GATE_ON);
        code = 1;
    }
    else if (value == 0.0f)
    {
        SetState(kVoiceState_GATE_OFF);
        code = 2;
    }
    if (ModuleInstance* keyboard = Keyboard(); keyboard != nullptr && g_keyboardGate != nullptr)
        g_keyboardGate(keyboard, note, value);
    if (program == nullptr)
        return;
    for (int position : program->gatePositions)
        if (position >= 0 && position < kVoiceModuleCount && modules[position] != nullptr)
            SetGateCode(modules[position], code);
}

namespace {

// How far a voice's block got: the state it started in, whether an envelope keeps it busy,
// and whether it goes on (not muted or free, no module error yet).
struct RenderProgress
{
    int state = 0;
    bool busy = false;
    bool going = false;
    bool failed = false;
    // The positions the filter pass and the pass after it have left to run, one bit each.
    std::uint32_t filters = 0;
    std::uint32_t late = 0;
};

static_assert(kVoiceModuleCount <= 32, "a pass keeps its positions in one 32-bit word");

// What a voice's module calls read of the voice, loaded once for a run of calls: no module
// changes the voice's graph, arrays or kernel.
struct VoiceRun
{
    const VoiceGraph& g;
    ModuleInstance* const* modules;
    SignalBuffer* const* buffers;
    KernelGlobals* globals;

    explicit VoiceRun(const KernelVoice& v) : g(*v.program), modules(v.modules), buffers(v.buffers), globals(v.globals) {}
};

bool ProcessAt(const VoiceRun& run, int p)
{
    ModuleInstance* m = run.modules[p];
    if (m == nullptr)
        return true;
    const VoiceGraph& g = run.g;
    const int first = g.firstConnection[p];
    const ConnectionRecord* records = first >= 0 ? g.connections + first : nullptr;
    SignalBuffer* const* sources = first >= 0 ? run.buffers + first : nullptr;
    ProcessModule(m, records, sources, g.inputCounts[p]);
    if (KernelGlobals* globals = run.globals; globals != nullptr && globals->moduleError != 0)
    {
        globals->moduleError = 0;
        return false;
    }
    return true;
}

bool ProcessAt(KernelVoice& v, int p)
{
    return ProcessAt(VoiceRun(v), p);
}

bool FeedsSomething(const VoiceGraph& g, int p)
{
    const ModuleParamHeader* h = Header(g, p);
    return h != nullptr && h->outCount != 0;
}

// Modulators first, then sources, filters, and the rest.
int PassOf(int kind)
{
    switch (static_cast<ModuleKind>(kind))
    {
    case ModuleKind::Lfo:
    case ModuleKind::CVModulator:
        return 0;
    case ModuleKind::Oscillator:
    case ModuleKind::SamplePlayer:
        return 1;
    case ModuleKind::Filter:
        return 2;
    default:
        return 3;
    }
}

// At most this many modules of a kind in a group are batched; the rest run whole.
constexpr int kOscillatorsBatched = 4 * kVoicesRenderedTogether;

// The oscillators a group hands to the Oscillator kind's batch, in voice and position order.
struct OscillatorMarks
{
    ModuleInstance** marked;
    int count = 0;

    void Mark(ModuleInstance* m, int kind)
    {
        if (kind != ToInt(ModuleKind::Oscillator) || m == nullptr || m->Kind() != kind || count >= kOscillatorsBatched)
            return;
        m->flags |= kModuleBatchedFlag;
        marked[count++] = m;
    }
};

// The keyboard, the envelopes and the passes before the filters. With marks, the voice's
// oscillators are marked for the batch first, whether the voice renders or not.
RenderProgress RenderFront(KernelVoice& v, OscillatorMarks* marks = nullptr)
{
    RenderProgress r;
    if (v.globals != nullptr)
        v.globals->moduleError = 0;
    r.state = v.State();
    if ((v.state & kMuted) != 0 || r.state == kVoiceState_FREE || r.state == kVoiceState_IDLE ||
        v.program == nullptr)
    {
        if (marks != nullptr && v.program != nullptr && v.modules != nullptr)
            for (int p = v.program->FirstOther(); p < v.program->moduleCount; ++p)
                marks->Mark(v.modules[p], v.program->kinds[p]);
        return r;
    }
    ++v.renderCount;
    const VoiceRun run(v);
    const VoiceGraph& g = run.g;
    // Every pass's positions in one scan, before any module runs (rendering changes no record,
    // so what feeds something holds for the whole block): the records' heads are read side by
    // side rather than one pass at a time between the modules' work, and the oscillators are
    // marked on the way.
    std::uint32_t passes[4] = {};
    for (int p = g.FirstOther(); p < g.moduleCount; ++p)
    {
        const int kind = g.kinds[p];
        if (marks != nullptr)
            marks->Mark(run.modules[p], kind);
        if (FeedsSomething(g, p))
            passes[PassOf(kind)] |= 1u << p;
    }
    r.failed = true;
    if (g.keyboardPosition >= 0 && FeedsSomething(g, g.keyboardPosition) && !ProcessAt(run, g.keyboardPosition))
        return r;
    for (int p = g.FirstEnvelope(); p < g.FirstAmplifier(); ++p)
    {
        if (!FeedsSomething(g, p))
            continue;
        if (!ProcessAt(run, p))
            return r;
        if (run.modules[p] != nullptr && EnvelopeStage(run.modules[p]) != 1)
            r.busy = true;
    }
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint32_t left = passes[pass]; left != 0; left &= left - 1)
            if (!ProcessAt(run, std::countr_zero(left)))
                return r;
    r.failed = false;
    r.going = true;
    r.filters = passes[2];
    r.late = passes[3];
    return r;
}

// The next position of a pass's word (taken from it), or -1 when none is left.
int TakeNext(std::uint32_t& positions)
{
    if (positions == 0)
        return -1;
    const int p = std::countr_zero(positions);
    positions &= positions - 1;
    return p;
}

// The modules after the filters, the amplifiers into the buses, and the state's next step.
int RenderBack(KernelVoice& v, RenderProgress& r, float* const* buses, int busCount)
{
    const VoiceRun run(v);
    const VoiceGraph& g = run.g;
    for (int p = TakeNext(r.late); p >= 0; p = TakeNext(r.late))
        if (!ProcessAt(run, p))
            return -1;

    const int s = r.state;
    for (int p = g.FirstAmplifier(); p < g.FirstOther(); ++p)
    {
        ModuleInstance* m = run.modules[p];
        const ModuleParamHeader* h = Header(g, p);
        if (m == nullptr || h == nullptr)
            continue;
        const int pair = static_cast<const std::uint8_t*>(g.records[p])[kAmplifierBusByte];
        if (buses == nullptr || 2 * pair + 1 >= busCount)
            continue; // a bus the caller does not have: nothing to add into
        if (s == kVoiceState_FAST_RELEASE)
            SetGateCode(m, 2);
        SetAmplifierBus(m, buses[2 * pair], buses[2 * pair + 1]);
        if (!ProcessAt(run, p))
            return -1;
    }

    switch (s)
    {
    case kVoiceState_GATE_ON:
        v.SetState(kVoiceState_PLAYING);
        break;
    case kVoiceState_GATE_OFF:
        v.SetState(kVoiceState_RELEASING);
        break;
    case kVoiceState_FAST_RELEASE:
        v.SetState(kVoiceState_FAST_RELEASING);
        break;
    default:
        if (v.AutoRelease() && !r.busy && s == kVoiceState_PLAYING)
            v.SetState(kVoiceState_RELEASING);
        break;
    }
    if (!r.busy && v.State() == kVoiceState_RELEASING)
    {
        v.renderCount = 0;
        v.SetState(kVoiceState_FINISHED);
    }
    return 0;
}

// The batches of the kinds rendered in step (filters, and kinds after them), by kind.
std::array<VoiceFilterBatch, kModuleKindCount> g_stepBatches{};
bool g_anyStepBatch = false;
VoiceOscillatorBatch g_oscillatorBatch = nullptr;
VoiceOscillatorBatch g_amplifierBatch = nullptr;

// Marks the group's Vcas among the amplifiers for the batch, in voice and position order, and
// returns how many; none (0) when an amplifier of another kind is in the group: it would add
// into the buses in between, so the group's Vcas then run at once. One pass over the group;
// the flags are set only once it is known to qualify.
int MarkVcasForBatch(KernelVoice* const* v, int group, ModuleInstance** marked)
{
    int count = 0;
    for (int n = 0; n < group; ++n)
    {
        const VoiceGraph* g = v[n]->program;
        if (g == nullptr || v[n]->modules == nullptr)
            continue;
        for (int p = g->FirstAmplifier(); p < g->FirstOther(); ++p)
        {
            ModuleInstance* m = v[n]->modules[p];
            if (m == nullptr)
                continue;
            if (g->kinds[p] != ToInt(ModuleKind::Vca))
                return 0;
            if (count < kOscillatorsBatched && m->Kind() == g->kinds[p])
                marked[count++] = m;
        }
    }
    for (int k = 0; k < count; ++k)
        marked[k]->flags |= kModuleBatchedFlag;
    return count;
}

} // namespace

int KernelVoice::Render(float* const* buses, int busCount)
{
    RenderProgress r = RenderFront(*this);
    if (!r.going)
        return r.failed ? -1 : 0;
    const VoiceRun run(*this);
    for (int p = TakeNext(r.filters); p >= 0; p = TakeNext(r.filters))
        if (!ProcessAt(run, p))
            return -1;
    return RenderBack(*this, r, buses, busCount);
}

void RegisterVoiceFilterBatch(VoiceFilterBatch batch)
{
    RegisterVoiceModuleBatch(ToInt(ModuleKind::Filter), batch);
}

bool RegisterVoiceModuleBatch(int kind, VoiceFilterBatch batch)
{
    if (!IsValidModuleKind(kind) || PassOf(kind) < 2)
        return false;
    g_stepBatches[static_cast<std::size_t>(kind)] = batch;
    g_anyStepBatch = std::any_of(g_stepBatches.begin(), g_stepBatches.end(), [](VoiceFilterBatch b) { return b != nullptr; });
    return true;
}

void RegisterVoiceOscillatorBatch(VoiceOscillatorBatch batch)
{
    g_oscillatorBatch = batch;
}

void RegisterVoiceAmplifierBatch(VoiceOscillatorBatch batch)
{
    g_amplifierBatch = batch;
}

namespace {

// The group's modules of a pass (2 the filters, 3 those after them) in step: the voices' first
// ones together, then their second ones, and so on; those of a kind with a batch go to it
// together. A voice's modules keep their order, and modules of different voices do not meet.
void RenderInStep(KernelVoice* const* v, int group, RenderProgress* progress, int pass)
{
    for (;;)
    {
        ModuleCall calls[kVoicesRenderedTogether];
        int owners[kVoicesRenderedTogether];
        VoiceFilterBatch batch = nullptr;
        int batched = 0;
        bool any = false;
        for (int n = 0; n < group; ++n)
        {
            if (!progress[n].going)
                continue;
            const int p = TakeNext(pass == 2 ? progress[n].filters : progress[n].late);
            if (p < 0)
                continue;
            any = true;
            ModuleInstance* m = v[n]->modules[p];
            if (m == nullptr)
                continue;
            const int kind = m->Kind();
            const VoiceFilterBatch own = IsValidModuleKind(kind) ? g_stepBatches[static_cast<std::size_t>(kind)] : nullptr;
            if (own == nullptr || (batch != nullptr && own != batch))
            {
                // No batch, or a kind other than the one gathered in this step: at once.
                if (!ProcessAt(*v[n], p))
                    progress[n].going = false;
                continue;
            }
            batch = own;
            const VoiceGraph& g = *v[n]->program;
            const int first = g.firstConnection[p];
            calls[batched] = {m, first >= 0 ? g.connections + first : nullptr,
                              first >= 0 ? v[n]->buffers + first : nullptr, g.inputCounts[p], 0};
            owners[batched] = n;
            ++batched;
        }
        if (!any)
            break;
        if (batched > 0)
            batch(calls, batched);
        for (int c = 0; c < batched; ++c)
            if (calls[c].error != 0)
                progress[owners[c]].going = false;
    }
}

} // namespace

void RenderVoices(KernelVoice* const* voices, float* const* const* buses, int busCount, int count)
{
    if (!g_anyStepBatch && g_oscillatorBatch == nullptr && g_amplifierBatch == nullptr)
    {
        for (int n = 0; n < count; ++n)
            voices[n]->Render(buses[n], busCount);
        return;
    }
    for (int from = 0; from < count; from += kVoicesRenderedTogether)
    {
        const int group = std::min(count - from, kVoicesRenderedTogether);
        KernelVoice* const* v = voices + from;
        RenderProgress progress[kVoicesRenderedTogether];
        ModuleInstance* oscillators[kOscillatorsBatched];
        OscillatorMarks marks{oscillators};
        for (int n = 0; n < group; ++n)
            progress[n] = RenderFront(*v[n], g_oscillatorBatch != nullptr ? &marks : nullptr);
        const int oscillatorCount = marks.count;
        if (oscillatorCount > 0)
        {
            // Whatever a front left undone (a failed voice included) is finished here.
            g_oscillatorBatch(oscillators, oscillatorCount);
            for (int k = 0; k < oscillatorCount; ++k)
                oscillators[k]->flags &= ~kModuleBatchedFlag;
        }
        RenderInStep(v, group, progress, 2);
        RenderInStep(v, group, progress, 3);
        // The Vcas add into the buses after every back, in their order.
        ModuleInstance* amplifiers[kOscillatorsBatched];
        const int amplifierCount = g_amplifierBatch != nullptr ? MarkVcasForBatch(v, group, amplifiers) : 0;
        for (int n = 0; n < group; ++n)
            if (progress[n].going)
                RenderBack(*v[n], progress[n], buses[from + n], busCount);
        if (amplifierCount > 0)
        {
            g_amplifierBatch(amplifiers, amplifierCount);
            for (int k = 0; k < amplifierCount; ++k)
                amplifiers[k]->flags &= ~kModuleBatchedFlag;
        }
    }
}

int StartVoices(KernelVoice* voices, int voiceCount, const VoiceGraph* graph, int part, int note, int velocity,
                std::uint32_t voiceSet, bool legato)
{
    if (graph == nullptr)
        return 0;
    const bool monoMode = graph->playMode >= 2;
    const bool oneShot = graph->playMode == 5;
    bool started = false;
    int result = 0;
    const int count = VoiceSet::Count(voiceSet) < 4 ? VoiceSet::Count(voiceSet) : 4;
    for (int k = 0; k < count; ++k)
    {
        const int index = VoiceSet::Voice(voiceSet, k);
        if (index >= voiceCount)
            continue;
        KernelVoice& v = voices[index];
        if (v.Part() != KernelGlobals::kNoPart && v.Part() != part)
            v.Stop(1);
        if (v.State() == kVoiceState_FAST_RELEASE)
            std::fputs("Error: voice->State()==kVoiceState_FAST_RELEASE, should not happen\n", stdout);

        if (legato && v.State() != kVoiceState_FAST_RELEASING && oneShot && v.Part() == part &&
            v.State() != kVoiceState_IDLE)
        {
            // Cut now, fade for one block, then restart with the pending note.
            v.SetState(kVoiceState_FAST_RELEASE);
            v.SetPending(note, velocity);
        }
        else
        {
            bool reuse = false;
            bool retriggered = false;
            if (v.Part() == KernelGlobals::kNoPart)
                reuse = v.HasGraph() && v.program == graph &&
                        (v.State() == kVoiceState_IDLE || v.State() == kVoiceState_FAST_RELEASING);
            else if (v.State() != kVoiceState_IDLE)
            {
                v.Retrigger(note, velocity, part, oneShot);
                retriggered = true;
            }
            else
                reuse = v.HasGraph();
            if (!retriggered)
            {
                const int r = v.Start(graph, note, velocity, part, oneShot, reuse);
                if (r != 0)
                {
                    // Out of instances or buffers: this voice does not play the note.
                    v.SetState(kVoiceState_FINISHED);
                    result = r;
                    continue;
                }
                started = true;
            }
            const bool keepGate = monoMode && !started && legato && graph->legato && v.GetKeyboardGate() != 0.0f;
            if (!keepGate)
                v.Gate(note, 1.0f);
        }
        v.SetNote(note);
        if (ModuleInstance* keyboard = v.Keyboard())
            SetKeyboardNoteAndVelocity(keyboard, note, velocity);
    }
    return result;
}

void ReleaseVoices(KernelVoice* voices, int voiceCount, int note, std::uint32_t voiceSet)
{
    const int count = VoiceSet::Count(voiceSet) < 4 ? VoiceSet::Count(voiceSet) : 4;
    for (int k = 0; k < count; ++k)
    {
        const int index = VoiceSet::Voice(voiceSet, k);
        if (index >= voiceCount)
            continue;
        KernelVoice& v = voices[index];
        v.Gate(note, 0.0f);
        v.SetNote(note);
        if (ModuleInstance* keyboard = v.Keyboard(); keyboard != nullptr && g_keyboardNote != nullptr)
            g_keyboardNote(keyboard, note);
    }
}

void SetVoicePressure(KernelVoice* voices, int voiceCount, float* pressure, int note, float value)
{
    if (pressure == nullptr)
        return;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i].Note() == note)
            pressure[i] = value;
}

} // namespace Morvane::Kelto
