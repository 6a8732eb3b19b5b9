#include "engine/kernel/PluginSoftwareKernel.h"

#include "engine/filters/VectorMath.h"
#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelProtocol.h"
#include "platform/System.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace Morvane::Kelto {

PluginSoftwareKernel::PluginSoftwareKernel(KernelGlobals* globals)
    : KernelBase(1, globals, nullptr)
    , m_ownGlobals(globals == nullptr ? std::make_unique<KernelGlobals>() : nullptr)
    , m_modulePools(std::make_unique<ModulePoolSet>())
    , m_signalPools(std::make_unique<SignalBufferPools>())
    , m_delayLines(std::make_unique<DelayLineServer>())
    , m_memoryPool(std::make_unique<KernelMemoryPool>())
    , m_graphStorage(std::make_unique<KernelGraphArrays>())
    , m_outbox(std::make_unique<KernelMessage[]>(kOutboxEntries))
    , m_proxy(std::make_unique<AudioKernelProxy>(AudioKernelProxy::kDefaultHostEventSlots,
                                                 AudioKernelProxy::kDefaultEditorCommandSlots,
                                                 AudioKernelProxy::kDefaultKernelEventSlots))
{
    std::memset(m_graphStorage.get(), 0, sizeof(KernelGraphArrays));
    BindResources(globals != nullptr ? globals : m_ownGlobals.get(), m_modulePools.get(), m_graphStorage.get());
    std::memset(m_outbox.get(), 0, sizeof(KernelMessage) * kOutboxEntries);
    for (int i = 0; i < kPartBuffers; ++i)
        m_partBuffers[i] = m_partBufferStorage[i];
}

PluginSoftwareKernel::~PluginSoftwareKernel()
{
    // Globals handed in from outside outlive the kernel: they must not point at its services.
    KernelGlobals* g = Globals();
    if (g != nullptr && g->delayLines == m_delayLines.get())
        g->delayLines = nullptr;
    if (g != nullptr && g->memoryPool == m_memoryPool.get())
        g->memoryPool = nullptr;
}

void* PluginSoftwareKernel::AllocateOutgoingMessage(std::int32_t size)
{
    if (size < 0 || size > static_cast<std::int32_t>(sizeof(KernelMessage)) || m_outboxCount >= kOutboxEntries)
        return nullptr;
    KernelMessage& entry = m_outbox[(m_outboxStart + m_outboxCount++) % kOutboxEntries];
    std::memset(&entry, 0, sizeof(entry));
    return &entry;
}

namespace {

// A pair's 32 frames of four lanes into one plane per lane.
void DeinterleavePair4(const float* pair, float* const planes[4])
{
#if defined(__SSE2__)
    // Four frames of the pair's four lanes turned into four frames of each lane.
    for (int f = 0; f < PluginSoftwareKernel::kBlockFrames; f += 4)
    {
        __m128 rows[4];
        for (int k = 0; k < 4; ++k)
            rows[k] = _mm_load_ps(pair + 4 * (f + k));
        _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
        for (int lane = 0; lane < 4; ++lane)
            _mm_store_ps(planes[lane] + f, rows[lane]);
    }
#else
    for (int f = 0; f < PluginSoftwareKernel::kBlockFrames; ++f)
        for (int lane = 0; lane < 4; ++lane)
            planes[lane][f] = pair[4 * f + lane];
#endif
}

#if defined(KELTO_EIGHT_LANES)
// The same, eight frames at a time: frames f + k and f + 4 + k share a register, so the
// four-lane transposition in each half leaves frames f to f + 7 of one lane in one register.
KELTO_EIGHT_LANE_TARGET void DeinterleavePair8(const float* pair, float* const planes[4])
{
    for (int f = 0; f < PluginSoftwareKernel::kBlockFrames; f += 8)
    {
        __m256 rows[4];
        for (int k = 0; k < 4; ++k)
            rows[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(pair + 4 * (f + k))),
                                           _mm_load_ps(pair + 4 * (f + 4 + k)), 1);
        const __m256 low01 = _mm256_unpacklo_ps(rows[0], rows[1]);
        const __m256 high01 = _mm256_unpackhi_ps(rows[0], rows[1]);
        const __m256 low23 = _mm256_unpacklo_ps(rows[2], rows[3]);
        const __m256 high23 = _mm256_unpackhi_ps(rows[2], rows[3]);
        _mm256_storeu_ps(planes[0] + f, _mm256_shuffle_ps(low01, low23, 0x44));
        _mm256_storeu_ps(planes[1] + f, _mm256_shuffle_ps(low01, low23, 0xEE));
        _mm256_storeu_ps(planes[2] + f, _mm256_shuffle_ps(high01, high23, 0x44));
        _mm256_storeu_ps(planes[3] + f, _mm256_shuffle_ps(high01, high23, 0xEE));
    }
}
#endif

} // namespace

void PluginSoftwareKernel::FlushOutgoingMessages()
{
    // The queue refuses only when its ring is full, and nothing empties it while this block
    // posts: the first refusal ends the flush, so a reader that stops costs one try a block,
    // not one per waiting entry.
    while (m_outboxCount > 0)
    {
        const KernelMessage& entry = m_outbox[m_outboxStart];
        if (!m_proxy->PostKernelToGui(entry))
            break;
        m_outboxStart = (m_outboxStart + 1) % kOutboxEntries;
        --m_outboxCount;
    }
}

void PluginSoftwareKernel::ReportStop()
{
    if (!m_stopReported)
        if (auto* words = static_cast<std::int32_t*>(AllocateOutgoingMessage(EngineStoppedEvent::kBytes)))
        {
            const KernelErrorRecord& errors = Globals()->errors;
            Encode(EngineStoppedEvent { errors.firstCode.load(std::memory_order_relaxed),
                                        errors.secondCode.load(std::memory_order_relaxed) },
                   words);
            m_stopReported = true;
        }
    // What the outbox holds (this event, the failing block's own) still reaches the editor side.
    FlushOutgoingMessages();
}

void PluginSoftwareKernel::Init()
{
    KernelGlobals& g = *Globals();
    g.kernel = this;
    g.modulePools = m_modulePools.get();
    // Instances leave the pools with their outputs pointing at their own records.
    m_modulePools->SetInstanceInitialiser(InitModuleOutputs);
    InitSignalBufferPools(*m_signalPools, &g.errors);
    g.signalPools = m_signalPools.get();
    m_delayLines->Init(&g);
    g.delayLines = m_delayLines.get();
    m_memoryPool->Init();
    g.memoryPool = m_memoryPool.get();
    g.SetVoiceBuffers(m_voicePressure, nullptr);
    g.voiceCount = KernelGlobals::kVoiceCount;
    for (int v = 0; v < KernelGlobals::kVoiceCount; ++v)
        m_voiceTable[v].Init(v, m_graphStorage->voiceModules[v], m_graphStorage->voiceBuffers[v], &g,
                             m_modulePools.get());
    AttachVoices(m_voiceTable, m_voiceEntries, KernelGlobals::kVoiceCount);
    StoreSampleRate(kDefaultSampleRate);
    SetTempo(kDefaultTempo);
    KernelBase::Init();
}

void PluginSoftwareKernel::SetSampleRate(double sampleRate, int)
{
    StoreSampleRate(sampleRate);
}

void PluginSoftwareKernel::DrainQueue(KernelMessageQueue& queue, HeldCommand& held)
{
    const auto parse = [this](const KernelMessage& message) {
        return Parser().ParseCommandBytes(message.Stream(), message.ByteCount(), Fifo(), *this);
    };
    if (held.waiting)
    {
        if (parse(held.message) == kParseFifoFull)
            return;
        held.waiting = false;
    }
    while (queue.Pop(held.message.words))
        if (parse(held.message) == kParseFifoFull)
        {
            held.waiting = true;
            return;
        }
}

void PluginSoftwareKernel::ProcessBlock(std::int32_t, std::int32_t, std::int32_t channelCount, float* output,
                                        std::int32_t frames)
{
    const RealTimeProducerScope realTime(*m_proxy);
    KernelGlobals& g = *Globals();
    ++m_blockCount;
    if (g.errors.IsRaised())
    {
        // A broken invariant: stay silent until the kernel is rebuilt, and say why once.
        RenderOutputs(channelCount, output, frames);
        ReportStop();
        return;
    }
    g.blockStartTime = Morvane::Platform::QueryPerformanceCounter();
    ++g.blockCounter;
    g.blockMicroseconds = static_cast<std::int64_t>(g.msPerSample * 32000.0f);

    ReplayHeldEvents();
    DrainQueue(m_proxy->HostEvents(), m_heldHostEvent);
    DrainQueue(m_proxy->EditorCommands(), m_heldEditorCommand);
    for (int p = 0; p < kPartCount; ++p)
        if (IsPartPlaying(p))
            MapToVoiceCommands(p);
    BlockStartHook();
    for (int p = 0; p < kPartCount; ++p)
        if (IsPartPlaying(p))
            if (KernelPartProgram* program = GetPartProgram(p))
                program->BlockSetup(ControlArea(p), &m_partBuffers[4 * p]);
    MixVoices();
    // Each part's stereo input, de-interleaved from its pair.
#if defined(KELTO_EIGHT_LANES)
    const bool eightLanes = EightLaneVectors();
#endif
    for (int q = 0; q < kPartCount / 2; ++q)
    {
        float* const planes[4] = {m_partBufferStorage[8 * q], m_partBufferStorage[8 * q + 1],
                                  m_partBufferStorage[8 * q + 4], m_partBufferStorage[8 * q + 5]};
#if defined(KELTO_EIGHT_LANES)
        if (eightLanes)
        {
            DeinterleavePair8(m_partPairArea[q], planes);
            continue;
        }
#endif
        DeinterleavePair4(m_partPairArea[q], planes);
    }
    PostFastReleaseRestarts();
    RenderPartInserts();
    RenderMasterChain();
    RenderOutputs(channelCount, output, frames);

    UpdatePartStates();
    ExecuteCommands(Fifo(), *this, Clock(), g.samplePeriod, g.errors);
    Clock().AdvanceBlock();
    AdvanceVoiceStates();
    CollectFinishedVoices();
    // Every open line stores what its module wrote this block and fetches its next window.
    m_delayLines->Transfer();
    FlushOutgoingMessages();
}

void PluginSoftwareKernel::MixVoices()
{
    for (auto& pair : m_partPairArea)
        std::fill(std::begin(pair), std::end(pair), 0.0f);
    const VoiceList& list = GetVoiceList();
    // The sounding voices in list order, rendered together (their filters in one pass).
    KernelVoice* voices[KernelGlobals::kVoiceCount];
    float* buses[KernelGlobals::kVoiceCount][2];
    float* const* busPointers[KernelGlobals::kVoiceCount];
    int count = 0;
    std::uint32_t partMask = 0;
    for (int v = list.newest; v >= 0 && count < KernelGlobals::kVoiceCount; v = list.Entry(v).older)
    {
        KernelVoice& voice = m_voiceTable[v];
        const int state = voice.State();
        const int part = voice.Part();
        if (part < kPartCount)
            partMask |= 1u << part;
        if (state < kVoiceState_GATE_ON || state > kVoiceState_RELEASING || part >= kPartCount)
            continue;
        const KernelPartProgram* program = GetPartProgram(part);
        if (program == nullptr || (program->modeWord & PartModeBits::kOutput) == 0)
            continue;
        // The amplifiers write frames of four floats: the bus pointers start at the lanes.
        buses[count][0] = &m_partPairArea[part / 2][2 * (part % 2)];
        buses[count][1] = &m_partPairArea[part / 2][2 * (part % 2) + 1];
        busPointers[count] = buses[count];
        voices[count] = &voice;
        ++count;
    }
    m_voicePartMask = partMask;
    RenderVoices(voices, busPointers, 2, count);
}

void PluginSoftwareKernel::PostFastReleaseRestarts()
{
    for (int v = 0; v < KernelGlobals::kVoiceCount; ++v)
    {
        KernelVoice& voice = m_voiceTable[v];
        if (voice.State() != kVoiceState_FAST_RELEASING || voice.PendingNote() == 0xFF || voice.Part() >= kPartCount)
            continue;
        KernelCommandFifo& fifo = Fifo();
        if (fifo.freeWords < 2)
            return;
        fifo.Push(VoiceCommandWord(CommandCode_VOICE_ON_LEGATO, voice.Part(), voice.PendingNote(),
                                   voice.PendingVelocity()));
        fifo.Push(VoiceSet::WithListNumber(VoiceSet::Add(0, v), 1));
        fifo.Commit();
        voice.SetPending(0xFF, 0);
    }
}

void PluginSoftwareKernel::RenderOutputs(std::int32_t channelCount, float* output, std::int32_t frames)
{
    if (output == nullptr || channelCount <= 0 || frames <= 0)
        return;
    // The output buffer is planar with a stride of one kernel block per channel.
    const int channels = std::min<int>(channelCount, kMaxChannels);
    std::fill(output, output + channels * kBlockFrames, 0.0f);
}

void PluginSoftwareKernel::OnPitchWheel(std::uint8_t, std::uint8_t, std::uint8_t) {}

void PluginSoftwareKernel::OnAllNotesOff() {}

void PluginSoftwareKernel::StartSequencer(double) {}

void PluginSoftwareKernel::HaltSequencer(bool) {}

void PluginSoftwareKernel::SetSongPosition(double, std::int32_t) {}

void PluginSoftwareKernel::SetBlockSize(std::int32_t frames)
{
    m_hostBlockLength = frames;
}

} // namespace Morvane::Kelto
