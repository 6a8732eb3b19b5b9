/*
 * Runs the modules that one part's voices share and describes the voice modules to the kernel.
 * Connection words arrive in pieces through LoadConnections; the last piece hands the table to
 * m_manager, recounts the record headers and flattens the result into a VoiceGraph. LoadModules
 * then lets Build fill m_programModules with instances, which Render processes group by group. The
 * manager numbers voice modules first and program modules after them, so an index into
 * m_programModules is a position less VoiceModuleCount. Init must come before Build, since it sets
 * the part number, arrays and pools that Build works on.
 */
#include "engine/graph/Program.h"

#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"
#include "engine/plumbing/KernelFatalError.h"
#include "engine/plumbing/KernelGlobals.h"
#include "engine/plumbing/ModulePools.h"

#include <algorithm>
#include <cstring>

namespace Morvane::Kelto {

namespace {

// These two kinds are passed over by Build and Render while m_modeFlag is 0.
bool IsEffectKind(int kind)
{
    return kind == ToInt(ModuleKind::FXMixer) || kind == ToInt(ModuleKind::Effect);
}

// Copies the bytes because a record is a plain byte array: a float access through a cast pointer
// would need alignment and break the aliasing rules.
void StoreFloat(std::uint8_t* record, int byte, float value)
{
    std::memcpy(record + byte, &value, sizeof(value));
}

// Free counts of the buffer pools and the seven module pools.
VoiceResourceCounts ReadFreeCounts(const KernelGlobals* globals, const ModulePoolSet* pools)
{
    // Starts at zero, so a missing pool reads 0 both before and after and shows up as nothing
    // used.
    VoiceResourceCounts counts{};
    if (globals != nullptr && globals->signalPools != nullptr)
    {
        counts.audioOutputs = static_cast<std::int16_t>(globals->signalPools->blockFreeCount);
        counts.controlOutputs = static_cast<std::int16_t>(globals->signalPools->vectorFreeCount);
    }
    if (pools != nullptr)
        for (int i = 0; i < kModulePoolCount; ++i)
            counts.poolCounts[i] = pools->Pool(i).freeCount;
    return counts;
}

} // namespace

Program::Program(KernelGlobals* globals) : m_manager(this, globals)
{
    // The part number sits unshifted in the low bits, so the program starts out as part 15 until
    // Init sets the real one.
    m_flags = 15u | ProgramFlags::kNotBuilt;
    m_core.globals = globals;
    InitProgramStateBlock(m_core.block);
    m_globals = globals;
    Program* self = this;
    // Stores this object's own address as raw bytes, after the state block has been initialised so
    // that the initialisation cannot overwrite it. The address holds only as long as the object
    // stays where it is.
    std::memcpy(Record(kConnectionsSlot) + 24, &self, sizeof(self));
    m_fadeGain = 1.0f;
}

Program::~Program() = default;

// Returns null for an invalid slot. The code that reads the program header and the connections
// record uses the result unchecked, so those slot constants must stay valid.
std::uint8_t* Program::Record(int slot) const
{
    return IsValidModuleSlot(slot) ? m_core.block.records[slot] : nullptr;
}

// Only the low four bits count, so 17 is stored as 1. The channel is held in two places, which
// have to change together.
void Program::SetMidiChannel(int channel)
{
    m_flags = (m_flags & ~ProgramFlags::kChannelMask) |
              ((static_cast<std::uint32_t>(channel) & 0xFu) << ProgramFlags::kChannelShift);
    // The note router reads the channel from the kernel's mode word.
    modeWord = (modeWord & ~(0xFu << PartModeBits::kChannelShift)) |
               (static_cast<std::uint32_t>(channel) & 0xFu) << PartModeBits::kChannelShift;
}

void Program::Init(int part, KernelGraphArrays* arrays, KernelGlobals* globals, ModulePoolSet* pools)
{
    // Keeps the part within the sixteen rows of the arrays indexed below; 16 becomes 0.
    part &= 15;
    m_flags = (m_flags & ~ProgramFlags::kPartMask) | static_cast<std::uint32_t>(part);
    m_graph = arrays;
    m_programModules = arrays != nullptr ? arrays->programModules[part] : nullptr;
    m_externalModules = arrays != nullptr ? arrays->externalModules[part] : nullptr;
    m_globals = globals;
    m_core.globals = globals;
    m_pools = pools;
    // Without globals the flag is 0, the same as for a program mode other than 1.
    m_modeFlag = globals != nullptr && globals->programMode == 1 ? 1 : 0;
    m_clearedWord = 0;
    m_clearedLongs[0] = m_clearedLongs[1] = 0;

    // Defaults for a header that has not been loaded: the full key range and 32 voices.
    // ReadPlaySettings decodes these bytes.
    std::uint8_t* header = Record(kProgramHeaderSlot);
    header[kProgramHeaderLowKeyByte] = 0;
    header[kProgramHeaderHighKeyByte] = 127;
    header[kProgramHeaderPolyphonyByte] = 32;

    m_manager.SetKernelResources(globals, pools, arrays);
    m_manager.SetProgramPart(part, globals != nullptr ? globals->programMode : 1);
    // Called last, so that the hook finds the pointers, the header defaults and the manager
    // already set.
    OnInit();
}

// Creates the program section: allocates instances, swaps in the kernel's own, connects them,
// initialises them and reports in result what the insert effects took. Returns 0, or -1 with the
// built flag not set by this call. A null externalList or result is allowed.
int Program::Build(ModuleInstance* const* externalList, SignalBuffer** programBuffers, VoiceResourceCounts* result)
{
    // A fade left over from the program before must not carry on, so both the flag and the gain go
    // back to their starting state.
    m_flags &= ~ProgramFlags::kFadeOut;
    m_buildValues[0] = m_buildValues[1] = 1.0f;
    m_fadeGain = 1.0f;
    StoreFloat(Record(kProgramHeaderSlot), kProgramHeaderPitchBendByte, 0.0f);
    m_busList = externalList;
    m_modWheelMsb = m_modWheelLsb = m_footMsb = m_footLsb = 0;
    // Null when Init was given no arrays; there is nowhere to put instances.
    if (m_programModules == nullptr)
        return -1;
    // The loops below take a non-null entry for a live instance, so pointers from an earlier build
    // have to go first.
    std::fill(m_programModules, m_programModules + kMaxProgramModules, nullptr);

    if (m_manager.AllocateModules(m_programModules, kProgramModules) < 0)
    {
        if (m_globals != nullptr)
            KernelFatalError(m_globals->errors, 5, 8);
        m_manager.ReleaseModules(m_programModules, kProgramModules, 0);
        return -1;
    }

    // The kernel's own instances take the places of their slots; a pool instance already
    // there goes back first.
    int external = 0;
    // The list ends at its first null or after kMaxExternalModules entries, whichever comes first.
    if (externalList != nullptr)
    {
        for (; external < kMaxExternalModules && externalList[external] != nullptr; ++external)
        {
            ModuleInstance* instance = externalList[external];
            m_externalModules[external] = instance;
            const auto* header = reinterpret_cast<const ModuleParamHeader*>(instance->parameters);
            // The slot named in the instance's own parameters decides its place. With 5 voice
            // modules, position 7 gives index 2, while a voice module's position gives a negative
            // index. An instance without a program place stays in m_externalModules but is not put
            // into m_programModules.
            const int position = header != nullptr ? m_manager.PositionOf(header->slot) : kNoPosition;
            const int index = position - m_manager.VoiceModuleCount();
            if (position == kNoPosition || index < 0 || index >= kMaxProgramModules)
                continue;
            // The comparison with instance keeps the very instance being installed from going back
            // to the pool.
            if (m_programModules[index] != nullptr && m_programModules[index] != instance && m_pools != nullptr)
                GiveBackModuleInstance(*m_pools, m_programModules[index]);
            m_programModules[index] = instance;
        }
    }
    // The terminator may land at index kMaxExternalModules, so each part's row needs one place
    // more than that.
    m_externalModules[external] = nullptr;

    // Connecting waits until the external instances are in place, so that the buffers are tied to
    // the instances that will run.
    if (m_manager.ConnectModules(true, nullptr, m_programModules, programBuffers) < 0)
    {
        if (m_globals != nullptr)
            KernelFatalError(m_globals->errors, 5, 9);
        // Calls TearDownSection directly because Teardown asks IsBuilt first, and the built flag
        // is set only at the end of this method.
        TearDownSection(1);
        return -1;
    }

    const int voiceCount = m_manager.VoiceModuleCount();
    for (int p = 0; p < m_manager.ProgramModuleCount(); ++p)
    {
        const int slot = m_manager.ModuleAt(voiceCount + p);
        const int kind = GetModuleSlotKind(slot);
        ModuleInstance* instance = m_programModules[p];
        if (instance == nullptr)
            continue;
        // With the flag set, an effect's inner pointer is cleared here, before InitInsertEffects
        // runs. With it clear, both effect kinds go without InitModule, just as Render leaves them
        // out.
        if (m_modeFlag != 0)
        {
            if (kind == ToInt(ModuleKind::Effect))
                reinterpret_cast<EffectModuleInstance*>(instance)->inner = nullptr;
        }
        else if (IsEffectKind(kind))
        {
            continue;
        }
        instance->flags &= ~kModuleWarmFlag;
        InitModule(instance, kind, Record(slot), 0, m_globals);
    }

    // The difference covers InitInsertEffects alone, not the instances allocated above: 40 free
    // audio buffers before and 38 after are reported as 2.
    const VoiceResourceCounts before = ReadFreeCounts(m_globals, m_pools);
    InitInsertEffects();
    const VoiceResourceCounts after = ReadFreeCounts(m_globals, m_pools);
    if (result != nullptr)
    {
        result->audioOutputs = static_cast<std::int16_t>(before.audioOutputs - after.audioOutputs);
        result->controlOutputs = static_cast<std::int16_t>(before.controlOutputs - after.controlOutputs);
        for (int i = 0; i < kModulePoolCount; ++i)
            result->poolCounts[i] = before.poolCounts[i] - after.poolCounts[i];
    }

    m_minusOne = -1;
    // Changed last, so that an early return above never leaves the program marked as built by this
    // call.
    m_flags = (m_flags & ~ProgramFlags::kNotBuilt) | ProgramFlags::kBuilt;
    return 0;
}

// Releases the program section without asking whether it was built, which lets a failing Build use
// it too. It also ends a fade in progress.
void Program::TearDownSection(int releaseMode)
{
    ReleaseProgramModules();
    if (m_programModules != nullptr)
        m_manager.ReleaseModules(m_programModules, kProgramModules, releaseMode);
    m_manager.ResetConnections();
    m_flags = (m_flags & ~(ProgramFlags::kBuilt | ProgramFlags::kFadeOut)) | ProgramFlags::kNotBuilt;
}

// Does nothing on a program that is not built, so calling it twice is harmless.
void Program::Teardown(int releaseMode, int /*argument*/)
{
    if (!IsBuilt())
        return;
    TearDownSection(releaseMode);
}

// Gathers a connection table that may come in several pieces; m_connectionWordCursor remembers
// where the next piece goes. The table is attached and counted only on the call with finalise set.
// Returns -1 when words did not fit, records were dropped or the graph has too many modules, but
// keeps what could be used.
int Program::LoadConnectionWords(const std::uint32_t* words, int count, bool restart, bool finalise,
                                 KernelGlobals* globals)
{
    m_manager.SetProgramPart(Part(), globals != nullptr ? globals->programMode : 1);
    if (restart)
        m_connectionWordCursor = 0;

    int result = 0;
    // With 4 words of room and 6 coming in, 4 are copied and the result is -1. The cursor
    // therefore never passes the end and room is never negative.
    const int room = kConnectionsRecordWords - m_connectionWordCursor;
    int copy = std::max(count, 0);
    if (copy > room)
    {
        copy = room;
        result = -1;
    }
    std::uint8_t* record = Record(kConnectionsSlot);
    // A piece without words may come with a null pointer, which memcpy must not be given even for
    // zero bytes.
    if (copy > 0)
        std::memcpy(record + m_connectionWordCursor * 4, words, static_cast<std::size_t>(copy) * 4);
    m_connectionWordCursor += copy;
    if (!finalise)
        return result;

    // A record takes 8 bytes: 28 bytes past the head make 3 records and the odd 4 bytes are left
    // out. A stream shorter than the head gives 0 instead of a negative count.
    const int records = std::max(0, (m_connectionWordCursor * 4 - kConnectionsRecordHeadBytes) / 8);
    // The manager works on the record's own memory as its table, so checking and sorting happen in
    // place. A result above zero means that records were dropped.
    if (m_manager.AttachLoadedConnections(reinterpret_cast<ConnectionRecord*>(record + kConnectionsRecordHeadBytes),
                                          records) > 0)
        result = -1;
    // Has to follow the attach, so that dropped records are not counted.
    RecountConnections();
    return m_manager.GraphOverflow() ? -1 : result;
}

void Program::RecountConnections()
{
    // Every slot a connection can name, so that a slot that lost its connections reads 0.
    for (int slot = 0; slot < kConnectableSlotCount; ++slot)
    {
        auto* header = reinterpret_cast<ModuleParamHeader*>(Record(slot));
        header->inCount = 0;
        header->outCount = 0;
    }
    for (int i = 0; i < m_manager.ConnectionCount(); ++i)
    {
        // Each connection adds one at both ends: an oscillator joined to a filter twice gives
        // outCount 2 there and inCount 2 here.
        const ConnectionWord w = m_manager.Connection(i).word;
        auto* destination = reinterpret_cast<ModuleParamHeader*>(Record(static_cast<int>(ConnectionWordBits::DestinationSlot(w))));
        auto* source = reinterpret_cast<ModuleParamHeader*>(Record(static_cast<int>(ConnectionWordBits::SourceSlot(w))));
        ++destination->inCount;
        ++source->outCount;
    }
}

// Returns the index of the connection, or a negative number with nothing changed when the key is
// not in the table. The key leaves out the amount, so it still finds the same connection
// afterwards.
int Program::SetConnectionAmountByKey(std::uint32_t key, std::int16_t amount)
{
    const int index = m_manager.IndexOfConnectionKey(key);
    if (index >= 0)
        m_manager.SetConnectionAmount(index, amount);
    return index;
}

// Processes the modules whose record names this group, in position order. A missing instance ends
// the call with -1 before the modules after it, the fade and the controller update.
int Program::Render(int group, void* /*buses*/, void* /*inputs*/, const float* const* /*stereoInput*/)
{
    const int voiceCount = m_manager.VoiceModuleCount();
    for (int p = 0; p < m_manager.ProgramModuleCount(); ++p)
    {
        const int slot = m_manager.ModuleAt(voiceCount + p);
        // Tested before the instance is looked at, so in this mode an effect slot without one is
        // no error.
        if (IsEffectKind(GetModuleSlotKind(slot)) && m_modeFlag == 0)
            continue;
        ModuleInstance* instance = m_programModules[p];
        if (instance == nullptr)
        {
            if (m_globals != nullptr)
                KernelFatalError(m_globals->errors, 8, 11);
            return -1;
        }
        const auto* header = reinterpret_cast<const ModuleParamHeader*>(Record(slot));
        if (header->group != group)
            continue;
        // The buffer array runs parallel to the connection table: a slot whose first connection is
        // 3 gets the records from 3 on and the buffers from 3 on. Without connections both
        // pointers are null.
        const int first = m_manager.FirstConnectionOf(slot);
        const ConnectionRecord* connections = first >= 0 ? &m_manager.Connection(first) : nullptr;
        SignalBuffer* const* buffers =
            first >= 0 && m_graph != nullptr ? m_graph->programBuffers[Part()] + first : nullptr;
        ProcessModule(instance, connections, buffers, m_manager.InputCountsOf(slot));
    }

    if (group == 1 && (m_flags & ProgramFlags::kFadeOut) != 0)
    {
        // Either side may stay null; the gain still runs down, so the fade takes equally long with
        // or without outputs.
        float* left = nullptr;
        float* right = nullptr;
        GetOutputSamples(left, right);
        // The gain stops at silence: below zero the part would come back inverted.
        float gain = m_fadeGain;
        // The step is taken before the sample is scaled, so the first sample is already one step
        // quieter. m_fadeGain carries the value over to the next block.
        for (int i = 0; i < kSignalBlockSamples; ++i)
        {
            gain = std::max(0.0f, gain - kProgramFadeStep);
            if (left != nullptr)
                left[i] *= gain;
            if (right != nullptr)
                right[i] *= gain;
        }
        m_fadeGain = gain;
    }

    m_buildValues[0] = kProgramFadeStep;
    if (ModuleInstance* inputs = GetProgramModule(kProgInputsSlot))
        UpdateProgInputs(inputs);
    return 0;
}

void Program::SetKeyTriggerGate(bool on)
{
    ModuleInstance* trigger = GetProgramModule(kKeyTriggSlot);
    if (trigger == nullptr || m_globals == nullptr)
        return;
    SignalBuffer* output = GetModuleOutput(trigger, 0);
    // Writes the module's own output and leaves the shared default buffer alone.
    if (output != nullptr && output != GetSharedDefaultOutput())
        SetModuleOutputValue(*output, on ? 1.0f : 0.0f, m_globals->errors);
}

// Joins two 7-bit halves and centres them: 64 and 0 give 8192 / 16384 - 0.5 = 0, while 0 and 0
// give -0.5 and 127 and 127 just under 0.5.
float Program::ControllerValue(std::uint8_t msb, std::uint8_t lsb) const
{
    return static_cast<float>(msb * 128 + lsb) / 16384.0f - 0.5f;
}

// The target is not checked and must be one of the kProgInput indexes. Without a ProgInputs
// instance the value is not written.
void Program::WriteProgInput(int target, float value)
{
    if (ModuleInstance* inputs = GetProgramModule(kProgInputsSlot))
        reinterpret_cast<ProgInputsModuleInstance*>(inputs)->targets[target] = value;
}

// Each half is kept, so that a message carrying one of them can be joined with the latest value of
// the other. The mask keeps a half within 0 to 127. The foot controller works the same way on its
// own pair.
void Program::SetModWheelMsb(int value)
{
    m_modWheelMsb = static_cast<std::uint8_t>(value & 0x7F);
    WriteProgInput(kProgInputModWheel, ControllerValue(m_modWheelMsb, m_modWheelLsb));
}

void Program::SetModWheelLsb(int value)
{
    m_modWheelLsb = static_cast<std::uint8_t>(value & 0x7F);
    WriteProgInput(kProgInputModWheel, ControllerValue(m_modWheelMsb, m_modWheelLsb));
}

void Program::SetFootControllerMsb(int value)
{
    m_footMsb = static_cast<std::uint8_t>(value & 0x7F);
    WriteProgInput(kProgInputFootController, ControllerValue(m_footMsb, m_footLsb));
}

void Program::SetFootControllerLsb(int value)
{
    m_footLsb = static_cast<std::uint8_t>(value & 0x7F);
    WriteProgInput(kProgInputFootController, ControllerValue(m_footMsb, m_footLsb));
}

// Also stored in the program header, so it is kept when there is no ProgInputs instance. Build
// sets the header value back to 0.
void Program::SetPitchBend(float value)
{
    StoreFloat(Record(kProgramHeaderSlot), kProgramHeaderPitchBendByte, value);
    WriteProgInput(kProgInputPitchBend, value);
}

void Program::SetChannelPressure(float value)
{
    m_pressure = value;
    WriteProgInput(kProgInputPressure, value);
}

// --- the kernel's view ---------------------------------------------------------------

std::uint8_t* Program::GetModuleRecord(int slot, int* length)
{
    // Slots from kFirstMasterSlot on are refused here, before Record is asked; length then reads
    // 0.
    std::uint8_t* record = slot >= 0 && slot < kFirstMasterSlot ? Record(slot) : nullptr;
    if (length != nullptr)
        *length = record != nullptr ? GetModuleRecordSize(GetModuleSlotKind(slot)) : 0;
    return record;
}

void Program::LoadConnections(const std::uint32_t* words, int count, bool first, bool last)
{
    // A new table replaces the graph: the old program section goes first.
    if (first && IsBuilt())
        Teardown(1, 0);
    LoadConnectionWords(words, count, first, last, m_globals);
    // The table is attached only with the last piece, so a voice graph built earlier would
    // describe the old one.
    if (last)
        UpdateVoiceGraph();
}

void Program::ReadPlaySettings()
{
    const std::uint8_t* header = Record(kProgramHeaderSlot);
    std::uint32_t playWord;
    // The word sits at a byte offset, so it is copied out rather than read through a cast.
    std::memcpy(&playWord, header + kProgramHeaderPlayWordByte, sizeof(playWord));
    play = DecodePlaySettings(playWord, header[kProgramHeaderLowKeyByte], header[kProgramHeaderHighKeyByte],
                              header[kProgramHeaderPolyphonyByte]);
    graph.playMode = play.playMode;
    graph.legato = play.legato;
}

// Rebuilds the voice graph, the play settings and the resource needs after a new table. With too
// many modules graph is left empty, while play and needs keep their old values.
void Program::UpdateVoiceGraph()
{
    if (!BuildVoiceGraph())
        return;
    // Must follow BuildVoiceGraph, which empties graph and with it the play mode and legato set
    // here.
    ReadPlaySettings();

    const VoiceResourceCounts& counts = m_manager.VoiceCounts();
    needs.counts[0] = counts.audioOutputs;
    needs.counts[1] = counts.controlOutputs;
    for (int i = 0; i < kModulePoolCount; ++i)
        needs.pools[i] = counts.poolCounts[i];
}

void Program::RefreshVoiceGraph()
{
    // The resource needs stay those the part's voices were charged: a stopping voice gives
    // the ledger back what it took.
    if (!BuildVoiceGraph())
        return;
    // Put back from play because BuildVoiceGraph has just cleared them; the header is not read
    // again.
    graph.playMode = play.playMode;
    graph.legato = play.legato;
}

// Flattens the manager's tables into graph, indexed by voice position. The graph points into the
// records, the table and the input counts instead of copying them, so a changed table calls for a
// new build.
bool Program::BuildVoiceGraph()
{
    const ModuleManager& m = m_manager;
    VoiceGraph& g = graph;
    g = VoiceGraph{};
    if (m.GraphOverflow())
        return false; // no positions for some modules: no voice graph can be built
    const int voiceModules = m.VoiceModuleCount();
    g.moduleCount = voiceModules;
    // A keyboard in use is placed at position 0.
    g.keyboardPosition = m.KeyboardCount() > 0 ? 0 : -1;
    g.envelopeCount = m.EnvelopeCount();
    g.amplifierCount = m.AmplifierCount();
    for (int p = 0; p < voiceModules; ++p)
    {
        const int slot = m.ModuleAt(p);
        g.kinds[p] = static_cast<std::int16_t>(GetModuleSlotKind(slot));
        g.records[p] = Record(slot);
        g.firstConnection[p] = static_cast<std::int16_t>(m.FirstConnectionOf(slot));
        g.inputCounts[p] = m.InputCountsOf(slot);
    }
    // The modules a gate reaches besides the keyboard: the two amplifiers and two Lfos.
    const int gateKinds[4][2] = {{ToInt(ModuleKind::Vca), 0}, {ToInt(ModuleKind::Vca), 1},
                                 {ToInt(ModuleKind::Lfo), 0}, {ToInt(ModuleKind::Lfo), 1}};
    for (int i = 0; i < 4; ++i)
    {
        const int slot = GetModuleSlotIndex(kSectionVoice, gateKinds[i][0], gateKinds[i][1]);
        const int position = slot >= 0 ? m.PositionOf(slot) : kNoPosition;
        // An amplifier or Lfo that is not in use gets -1.
        g.gatePositions[i] = position != kNoPosition && position < voiceModules ? position : -1;
    }

    g.connectionCount = m.ConnectionCount();
    g.connections = m.Table();
    // Points to the array, not to its present contents, so instances that Build adds later are
    // seen through it.
    g.programInstances = m_programModules;
    for (int i = 0; i < g.connectionCount; ++i)
    {
        const ConnectionWord w = m.Connection(i).word;
        const int source = static_cast<int>(ConnectionWordBits::SourceSlot(w));
        const int position = m.PositionOf(source);
        VoiceGraph::Source& s = g.sources[i];
        s.output = static_cast<std::uint8_t>(ConnectionWordBits::SourceOutput(w));
        s.signalKind = static_cast<std::uint8_t>(ConnectionWordBits::SignalKind(w));
        s.voiceSection = GetModuleSlotSection(source) == kSectionVoice;
        // A voice source keeps its position, a program source gets its index in programInstances:
        // with 5 voice modules, position 7 becomes 2. voiceSection tells which of the two is
        // meant, and -1 means no module.
        if (position == kNoPosition)
            s.position = -1;
        else
            s.position = static_cast<std::int8_t>(s.voiceSection ? position : position - voiceModules);
    }
    return true;
}

// Leaves the program unbuilt, so that the next LoadModules builds it again.
void Program::SwitchToStaged(bool /*commit*/)
{
    Teardown(1, 0);
}

// Null for a voice module's slot as well, since its position lies below VoiceModuleCount.
ModuleInstance* Program::GetSlotInstance(int slot)
{
    if (m_programModules == nullptr || !IsValidModuleSlot(slot))
        return nullptr;
    const int position = m_manager.PositionOf(slot);
    if (position == kNoPosition)
        return nullptr;
    const int index = position - m_manager.VoiceModuleCount();
    return index >= 0 && index < m_manager.ProgramModuleCount() ? m_programModules[index] : nullptr;
}

// On a program already built this refreshes the voice graph and its needs and sets the output bit;
// otherwise it builds first. After a -1 the output bit is not set by this call.
int Program::LoadModules(std::uint8_t* /*controlArea*/)
{
    if (m_manager.GraphOverflow())
        return -1;
    UpdateVoiceGraph();
    if (!IsBuilt())
    {
        const int part = Part();
        SignalBuffer** buffers = m_graph != nullptr ? m_graph->programBuffers[part] : nullptr;
        // Clears buffer pointers left from an earlier table before Build connects the new one.
        if (buffers != nullptr)
            std::fill(buffers, buffers + kMaxConnections, nullptr);
        if (Build(nullptr, buffers, nullptr) < 0)
            return -1;
    }
    modeWord |= PartModeBits::kOutput;
    return 0;
}

} // namespace Morvane::Kelto
