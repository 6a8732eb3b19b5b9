#pragma once

// The product's audio engine object: the plug-in kernel completed with the 16 kit-part
// programs, the master section (bus filters, three mixers, four Effects, the beat repeater
// and the final filters), the per-block chain from the voices through the parts' inserts,
// sends and master chain into 32 host channels, the metronome clicks and the meters.
// Everything is allocated when it is built or initialised; the block path allocates nothing.

#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/product/KernelOutputStage.h"
#include "engine/product/KernelSequencerControl.h"
#include "engine/product/KernelSeams.h"
#include "engine/product/ModuleParamWrites.h"
#include "engine/product/ProcessorCallOutbox.h"
#include "interface/SamplePreviewSource.h"
#include "engine/product/ZRKPatternInfoCopier.h"
#include "engine/product/ZRKKernelGlobals.h"
#include "engine/product/ZRKProgram.h"
#include "interface/AudioProcessorInterface.h"
#include "interface/ParameterIds.h"

#include "sampleserver/SPSCLockFreeFIFO.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Morvane::Kelto {

class KernelParameterReader;
class KernelSampleBank;
class PatternPlayer;
class PatternPlayerHost;
class TranslationContext;

// The globals are built before the kernel base that is given them.
struct ZRKGlobalsHolder
{
    ZRKKernelGlobals zrkGlobals;
};

class ZRKSoftwareKernel : private ZRKGlobalsHolder, public PluginSoftwareKernel
{
public:
    static constexpr int kMasterSlotCount = kModuleSlotCount - kFirstMasterSlot;
    static constexpr int kMotionTracks = 16;
    static constexpr int kMotionLanes = 36;
    static constexpr int kMeterMessageBytes = KernelOutputStage::kMeterMessageBytes;
    static constexpr std::uint32_t kMixerUnsetMark = KernelOutputStage::kMixerUnsetMark;
    static constexpr int kMasterRecordBytes = 8192;

    ZRKSoftwareKernel();
    ~ZRKSoftwareKernel() override;

    // --- connections the processor makes before Init (all non-owning) ---
    void SetProcessor(Morvane::AudioProcessorInterface* processor) { m_processor = processor; }
    void SetParameterReader(KernelParameterReader* reader) { m_parameters = reader; }
    void SetPatternReader(PatternInfoReader* reader) { m_patterns = reader; }
    // The kernel plays its own pattern player unless another one is connected.
    void SetPatternPlayer(KernelPatternPlayer* player) { m_player = player; }
    void SetProcessorServices(KernelProcessorServices* services) { m_services = services; }
    void SetDisplayState(KernelDisplayState* display) { m_display = display; }
    ZRKKernelGlobals& ProductGlobals() { return zrkGlobals; }
    KernelParameterReader* GetParameterReader() const { return m_parameters; }
    PatternInfoReader* GetPatternReader() const { return m_patterns; }
    PatternPlayer& Player() { return *m_ownPlayer; }
    KernelSampleBank& SampleBank() { return *m_sampleBank; }

    // Base initialisation, the parts' records and programs, the master section, the clicks.
    void Init() override;

    // --- slots the product overrides ---
    // A load of part 1-16 (0: every part) began: the sample bank forgets the part's cells,
    // and a load of every part works the pattern loop out afresh (a new project's patterns).
    void OnPartReload(int part, bool flag, int argument) override;
    void SetParameter(ParamId id, float value, ParameterChangeFlags flags) override;
    bool HandleMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, int code) override;
    void SetSampleRate(double sampleRate, int blockSize) override;
    void ProcessBlock(std::int32_t, std::int32_t, std::int32_t channelCount, float* output,
                      std::int32_t frames) override;
    void RenderOutputs(std::int32_t channelCount, float* output, std::int32_t frames) override;
    void RenderPartInserts() override;
    // Off (the default), every block fills all of its output channels. On, a block writes
    // only the channels it has a signal for and leaves the others as they were;
    // WrittenOutputs then names those it wrote (bit c: channel c), so that a caller copies
    // only them and clears the rest itself. Set before rendering, from the rendering thread.
    void SetSparseOutputs(bool on) { m_output.SetSparseOutputs(on); }
    std::uint32_t WrittenOutputs() const { return m_output.WrittenOutputs(); }
    // Transport: the play state 3155 becomes 1, or 0 (stop) or 2 (pause).
    void StartSequencer(double position) override;
    void HaltSequencer(bool stop) override;
    // Audio thread: a parameter change the processor applies in the kernel: its module writes
    // through the translation, then the sequencer logic some ids carry (transport, pattern and
    // bank queueing, song, mute and solo modes, tap tempo, effect switching, pattern length
    // and page, motion step edits). The parameters it sets come back here.
    virtual void OnParameterChanged(ParamId id, float value, bool motion);
    // The values the parameter store holds for ids 0-2986 (a restored state's list) written
    // into the kernel's modules, as their changes would write them; the pattern and bank
    // knobs queue nothing. After a whole-project transfer: the store, not the records the
    // transfer carried, is what the host reads back and what plays.
    static constexpr int kStoredParameterCount = 2987;
    void ApplyStoredParameters();
    // Audio thread: while recording (3154) the pattern player records the change into the
    // current step's motion lane (the processor's changes that ask for motion recording).
    void RecordParameterMotion(ParamId id, float value);
    // Changes become module writes through the one translation (MapParameterToModuleWrites)
    // over this context, the display state over the model (not owned; null: no writes).
    void SetTranslationContext(TranslationContext* context) { m_translation = context; }
    // A translation of the caller's in place of that one (tests script writes through it;
    // not owned; null: the one translation again).
    void SetParameterTranslator(KernelParameterTranslator* translator) { m_translator = translator; }
    // Seconds of the clock tap tempo measures; tests replace it.
    using TapClock = double (*)();
    void SetTapClock(TapClock clock) { m_tapClock = clock; }
    float GetTapAverage() const { return m_tapAverage; }
    int GetLengthEditSteps() const { return m_lengthEdit; }
    int GetPatternRepeatCount() const { return m_repeatCount; }
    int GetPreviousPlayState() const { return m_previousPlayState; }
    void SetSongPosition(double position, std::int32_t flag) override;
    // A MIDI clock tick the processor follows: its two flags (a beat starts, the clock
    // restarted) for the pattern player's next block, which clears them, and the tempo the
    // clock measured, which the player plays at while MIDI clock sync is on.
    void SetMidiClockFlags(std::uint8_t beatStart, std::uint8_t restart)
    {
        m_clockFlags = static_cast<std::uint16_t>(beatStart | restart << 8);
    }
    void SetClockTempo(float bpm);
    void WriteModuleBlock(std::uint32_t commandWord, std::span<const std::uint32_t> chunk, bool raw) override;
    // Live edits of a sounding part's connections (part 1-16, the connection's index).
    void SetConnectionAmount(int part, int index, std::int16_t value) override;
    void SetConnectionAmount2(int part, int index, std::int16_t value) override;
    void SetConnectionMode(int part, int index, std::int16_t value) override;
    // The description's first eight bytes are the connection record.
    void InsertConnection(int part, int index, const std::uint32_t (&description)[4]) override;
    void RemoveConnection(int part, int index) override;
    // Command 83's sub-kinds: controller lamps, display texts and refreshes, pattern
    // selection, sample loads and their cancel, the sample preview, load confirmations, the
    // editor's pad presses and releases, the parameter check (event 35 when settled, else
    // 34), the stored parameter values (45); unknown sub-kinds are dropped and counted.
    int DispatchCommand(std::uint32_t commandWord, std::span<const std::uint32_t> payload) override;
    std::int32_t GetDroppedCommandCount() const { return m_droppedCommands; }
    // Sample load requests taken, and those refused for a part or index out of range (their
    // file and listener went to the loader as a dropped load).
    std::int32_t GetSampleRequestCount() const { return m_sampleRequests; }
    std::int32_t GetRefusedSampleRequestCount() const { return m_refusedSampleRequests; }
    // Bit p: a sample load was requested for part p since the mask was last taken.
    std::uint32_t GetSampleChangedMask() const { return m_sampleChangedMask; }
    std::uint32_t TakeSampleChangedMask() { return std::exchange(m_sampleChangedMask, 0u); }

    // Any thread: the pattern player sends the parameter's value again when the pattern
    // restarts. The rendering thread appends at once; other threads queue the id for the
    // next block (a full queue drops it and counts).
    void SetPlayPositionHint(ParamId id);
    std::int32_t GetDroppedHintCount() const { return m_droppedHints.load(std::memory_order_relaxed); }

    // Buffers of output n: 0 the end of the master chain, 1-18 the own buses of master
    // mixer 0 (parts 1-16, returns 1-2). Both null outside 0-18.
    virtual void GetOutputBuffers(int n, const float*& left, const float*& right);
    // Master slot lookups (null for slots without an instance or record).
    ModuleInstance* GetMasterModule(int slot);
    std::uint8_t* GetMasterModuleRecord(int slot, int* length = nullptr);
    // Fresh Effects in the four master slots and both slots of every part; an Effect whose
    // kind cannot be had stays empty.
    void ResetEffectModules();
    void SetExportMode(bool on);
    // Audio thread (the editor's preview command): the source to preview, null to stop. A
    // source that is ready is marked playing and rewound; one that is not is unmarked and
    // forgotten. The kernel also forgets a source once it has played to its end. The editor
    // frees a source only after HasPreviewSource (any thread) reads false.
    void SetPreviewSource(SamplePreviewSource* source) { m_output.SetPreviewSource(source); }
    bool IsExportMode() const { return m_exportMode != 0; }
    // Whether the host supplies the tempo this block (the processor says so before each
    // block). With host sync on but no tempo from the host, the project's own tempo plays.
    void SetHostTempoSupplied(bool supplied) { m_hostTempoSupplied.store(supplied, std::memory_order_relaxed); }
    bool IsSequencerPlaying() { return m_player != nullptr && m_player->GetPlayState() == 1; }

    // Audio thread: has the snapshot thread copy the project's patterns (recording starts).
    bool RequestPatternSnapshot();
    ZRKPatternInfoCopier& PatternCopier() { return m_copier; }

    // --- sequencer hooks (called by the pattern player) ---
    void EmitSequencerEvent(std::uint32_t word, float value);
    void UpdatePatternLoop(int bank, int pattern, bool reset);
    void UpdatePlayPosition(int bank, int pattern, bool reset);
    void StartSongAtPosition();
    void AdvanceSong();

    // The output stage (RenderOutputs renders through it): level, meter and limiter, the
    // routing to the host's pairs, clicks, preview and meter messages.
    KernelOutputStage& OutputStage() { return m_output; }

    // --- inspection ---
    ZRKProgram& ProductProgram(int part) { return m_programs[part]; }
    float GetMotionHold(int track, int lane) const { return m_motionHold[track][lane]; }
    float GetMasterLevel() const { return m_output.GetMasterLevel(); }
    bool HasPreviewSource() const { return m_output.HasPreviewSource(); }
    bool HasClick(int i) const { return m_output.HasClick(i); }
    bool IsClickPlaying() const { return m_output.IsClickPlaying(); }
    std::uint8_t MasterChainSelect() const { return m_masterSelect; }
    void SetMasterChainSelect(std::uint8_t select) { m_masterSelect = select; }
    // Effects of the master set-up and resets that stayed empty.
    std::int32_t GetEmptyEffectCount() const { return m_emptyEffects; }
    double GetSongPositionBeats() const { return m_sequencer.GetSongPositionBeats(); }
    // The part mask of the last block's bus filters (bit p: part p's pair was filtered).
    std::uint32_t GetFilteredPartMask() const { return m_filterMask; }

    // Loads click i from an AIFF file: silent (false) when it is missing, not AIFF, or
    // announces more frames than the file holds.
    bool LoadClick(int i, const std::string& path) { return m_output.LoadClick(i, path); }

protected:
    void BindPartPrograms() override;
    std::int32_t ProductInitStep() override;
    std::uint8_t* GetGlobalModuleRecord(int slot, int* length) override { return GetMasterModuleRecord(slot, length); }
    ModuleInstance* GetGlobalModuleInstance(int slot) override { return GetMasterModule(slot); }
    bool GetEffectOutputBlocks(int part, int slot, SignalBuffer* (&out)[2]) override;
    void BlockStartHook() override;
    void RenderMasterChain() override;

private:
    // Command 83's bigger sub-kinds.
    static constexpr std::size_t kDisplayTextWords = 32;
    static constexpr int kFirstPadNote = 60;
    static constexpr int kSampleGrid = 6;
    static constexpr int kFirstLayerSettingsSlot = 32;
    static constexpr int kControlTypeCount = 39;
    void SendDisplayText(std::uint32_t commandWord, std::span<const std::uint32_t> payload);
    void RequestSampleLoad(std::span<const std::uint32_t> payload);
    void RefreshControlParameters(int track, int type);

    float Param(ParamId id) const;
    // Parameter changes: the module writes, the sequencer logic and its parts.
    // effects: what the translation may do besides the writes (TranslationEffects).
    // kRecordsKeepTypedFields leaves the typed-field writes out: the loaded records hold them.
    enum class TypedFieldWrites : std::uint8_t { kApply, kRecordsKeepTypedFields };
    void ApplyModuleWrites(ParamId id, float value, unsigned effects, TypedFieldWrites typed = TypedFieldWrites::kApply);
    bool ApplyParameterWord(const ModuleParamWrite& write, float& display, std::int32_t& unit);
    void ApplyTypedField(const ModuleParamWrite& write);
    void ApplyConnectionAmount(const ModuleParamWrite& write);
    void HandleSpecialParameter(ParamId id, float value, bool motion);
    void ChangePlayState(int state);
    void StartRecording();
    void ChangePadMode(int mode);
    void SetModeValue(ParamId id, float value);
    void TapTempo();
    void StepPageOrLength(int step);
    void EditMotionStep(int track, float value);
    void RefreshShownLanes(int bank, int pattern, int newBank, int newPattern);
    int PatternStepUnit(int bank, int pattern) const;
    ZRKProgram* ProgramOf(int commandPart);
    void SetKernelParameter(ParamId id, float value);

    // --- the kernel's calls into the processor ---
    // The pattern player's notes (EmitSequencerEvent's events 91, 92 and 83) are held in
    // m_processorCalls while the player steps and delivered in order right after its step,
    // before the block takes the host queue they feed (held to the end of the block they
    // would sound a block late). A note a player makes outside its step goes at once.
    // The kernel's other calls into the processor stay direct, since the rest of the block
    // needs their effect:
    // - SetParameterWithinBlock: a change the kernel makes goes through the processor into the
    //   value store (with applyToKernel back into the kernel's modules), and the kernel reads
    //   it back in the same step: the player's lane values, bank and pattern queueing, the
    //   step and clip reports, the controller's refreshes of shown values.
    // - HandleControlEventWithinBlock: the editor's pads (command 83: the pad's part restarted
    //   and its tune set before the block renders), copy mode's bank and pattern picks (the
    //   processor clears the queued value before the player could act on it) and the step
    //   buttons (a change of step mode the same step reads).
    void SetParameterWithinBlock(ParamId id, float value, ParameterChangeFlags flags);
    void HandleControlEventWithinBlock(ParamId id, std::uint8_t status, std::uint8_t note, std::uint8_t velocity,
                                       int source);
    // One of the player's events, as it would have gone when emitted.
    void DeliverSequencerEvent(std::uint32_t word, float value);
    void DeliverHeldSequencerEvents();
    void SetUpMasterModules();
    void WriteSongPosition();
    // The output stage's and the sequencer control's views of this kernel.
    class OutputSources;
    class SequencerSources;

    ZRKProgram m_programs[kPartCount];
    // Bus blocks: 0-7 the Effects' outputs (1294: 0-1 .. 1297: 6-7), 8-13 the main outputs
    // of mixers 0, 1, 2; then the final stages' own outputs: beat repeater, stereo filter,
    // multimode filter.
    SignalBuffer m_bus[20];
    alignas(16) std::uint8_t m_masterRecords[kMasterRecordBytes] = {};
    std::int32_t m_recordOffset[kMasterSlotCount] = {};
    std::int32_t m_recordSize[kMasterSlotCount] = {};
    ModuleInstance* m_master[kMasterSlotCount] = {};

    Morvane::AudioProcessorInterface* m_processor = nullptr;
    ProcessorCallOutbox m_processorCalls;
    bool m_holdSequencerEvents = false; // while the player steps
    KernelParameterReader* m_parameters = nullptr;
    PatternInfoReader* m_patterns = nullptr;
    KernelPatternPlayer* m_player = nullptr;
    KernelProcessorServices* m_services = nullptr;
    KernelDisplayState* m_display = nullptr;
    std::uint8_t m_patternFlags[4] = {0, 1, 0, 0};

    std::uint16_t m_clockFlags = 0;
    std::uint8_t m_masterSelect = 0;
    // Per send: its bus was all zeros and its Effect passed them on, so the Effect's outputs
    // hold zeros (the send-at-rest skip leaves them so while that lasts).
    std::uint8_t m_sendsAtRest[2] = {};
    float m_motionHold[kMotionTracks][kMotionLanes];
    TranslationContext* m_translation = nullptr;
    KernelParameterTranslator* m_translator = nullptr;
    TapClock m_tapClock = nullptr;
    double m_tapTime = -1.0e9;
    float m_storedTempo = 120.0f;
    std::atomic<bool> m_hostTempoSupplied { true };
    float m_tapAverage = -1.0f;
    // The bank and pattern whose motion lanes were last shown.
    std::uint8_t m_shownBank = 0;
    std::uint8_t m_shownPattern = 0;
    // Mute/solo mode: the previous mode and the saved solos (23-38) and mutes (7-22).
    std::int32_t m_padMode = 0;
    float m_savedSolos[16] = {};
    float m_savedMutes[16] = {};
    bool m_solosSaved = false;
    bool m_mutesSaved = false;
    // The pad mode copy mode put aside (-1: none).
    float m_savedPadMode = -1.0f;
    std::uint8_t m_lengthEdit = 0;
    std::uint8_t m_repeatCount = 1;
    std::int32_t m_recordStart = -1;
    std::uint8_t m_exportMode = 0;
    std::int32_t m_emptyEffects = 0;
    std::uint32_t m_filterMask = 0;
    std::int32_t m_previousPlayState = 0;
    std::int32_t m_droppedCommands = 0;
    std::int32_t m_sampleRequests = 0;
    std::int32_t m_refusedSampleRequests = 0;
    std::uint32_t m_sampleChangedMask = 0;
    // Play-position hints from other threads; producers take turns under the mutex, the
    // rendering thread drains without it.
    static constexpr std::uint32_t kHintQueueSize = 256;
    std::mutex m_hintProducers;
    SPSCLockFreeFIFO<ParamId, kHintQueueSize> m_hints;
    std::atomic<std::int32_t> m_droppedHints { 0 };
    // The thread's identity without a system call (asked every block).
    std::atomic<std::thread::id> m_renderingThread {};
    double m_lastRate = 44100.0;
    // Whether the kernel rendered since the rate was last set: only then can a transfer have
    // built programs and opened samples at that rate (the editor side transfers when the
    // kernel, rendering, answers its prepare).
    std::atomic<bool> m_renderedAtRate { false };
    ZRKPatternInfoCopier m_copier;
    std::unique_ptr<OutputSources> m_outputSources;
    KernelOutputStage m_output;
    std::unique_ptr<SequencerSources> m_sequencerSources;
    KernelSequencerControl m_sequencer;
    std::unique_ptr<PatternPlayerHost> m_playerHost;
    std::unique_ptr<PatternPlayer> m_ownPlayer;
    std::unique_ptr<KernelSampleBank> m_sampleBank;
};

} // namespace Morvane::Kelto
