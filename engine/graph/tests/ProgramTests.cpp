/*
 * Drives a program through its life on a set of kernel pools: attach to a part, load a connection
 * table, build the shared modules, edit the table under running voices, render, tear down. The
 * base fixture replaces several module callbacks with logging ones and packs connection tables by
 * hand; the derived one adds two playing voices. Instance arrays, buffer arrays and the sorted
 * table are indexed by position, so after an edit the tests walk them together and compare
 * reference counts and free counts of the pools. The order is fixed: a program is initialised and
 * loaded before it is built, and built before a voice starts on it. The callback logs are globals
 * that the fixture clears for each test.
 */
#include "KernelTestResources.h"

#include "engine/graph/Program.h"
#include "engine/modules/ModuleDispatch.h"
#include "engine/modules/ModuleKind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Morvane::Kelto {
namespace ProgramTests {

using Testing::ScopedKindOps;

// A kernel's pools with the graph arrays the programs build into.
struct KernelResources : Testing::KernelResources
{
    // As a member of the derived struct the arrays are destroyed before the pools in the base.
    std::unique_ptr<KernelGraphArrays> graph = std::make_unique<KernelGraphArrays>();

    // Zeroed memory makes the module and buffer pointers start as null, which the checks read as
    // an empty position.
    KernelResources() { std::memset(graph.get(), 0, sizeof(KernelGraphArrays)); }
};
using namespace ConnectionWordBits;

// These are slot numbers, not kinds: GetModuleSlotKind turns a slot into its kind, so Osc1 and
// Osc2 are two slots of the same kind. The numbers also matter for order, since a connection table
// is sorted and a lower destination slot comes first.
constexpr int kKeyboard = 0;
constexpr int kOsc1 = 1;
constexpr int kOsc2 = 2;
constexpr int kFilter1 = 10;
constexpr int kFilter2 = 11;
constexpr int kEnvelope1 = 14;
constexpr int kVca1 = 20;
constexpr int kVca2 = 21;
constexpr int kEffect1 = 50;
constexpr int kFakeSource = 53;
constexpr int kFakeDestination = 54;

// One logged initialisation. The voice shows whether an instance was set up for the voice that
// holds it; modules of the program section are logged with voice 0.
struct InitCall
{
    int kind;
    int voice;
    ModuleInstance* instance;
};
// The callbacks are plain function pointers with no user argument, so what they record has to live
// at namespace scope.
std::vector<InitCall> g_inits;
std::vector<ModuleInstance*> g_processed;
int g_progInputsUpdates = 0;
std::map<ModuleInstance*, std::pair<int, int>> g_keyboardNotes;

// Runs the real initialisation before logging, so an instance is as usable as without the hook.
// Kinds that do not have this hook, such as FakeSource, leave no entry in g_inits.
void LoggingInit(ModuleInstance* instance, void* record, int voice, int kind, KernelGlobals* globals)
{
    InitModuleInstance(instance, record, voice, kind, globals);
    g_inits.push_back({kind, voice, instance});
}

// Notes which instance was processed and in what order, and leaves its outputs untouched.
void LoggingProcess(ModuleInstance* instance, const ConnectionRecord*, SignalBuffer* const*, const std::int32_t*)
{
    g_processed.push_back(instance);
}

void CountProgInputsUpdate(ModuleInstance*)
{
    ++g_progInputsUpdates;
}

// Keeps the last note given to each keyboard instance; a later call for the same instance
// overwrites the earlier pair.
void RecordKeyboardNote(ModuleInstance* keyboard, int note, int velocity)
{
    g_keyboardNotes[keyboard] = {note, velocity};
}

// The product's part of a program, reduced to what the tests look at.
class TestProgram : public Program
{
public:
    using Program::Program;

    // Build calls this once. The optional block buffer gives the test of Build's resource counts
    // something known to find.
    int InitInsertEffects() override
    {
        ++setUpCalls;
        if (takeBufferInSetUp && m_globals != nullptr)
            setUpBuffer = TakeBlockBuffer(*m_globals->signalPools);
        return 0;
    }

    // Returns what the set-up took. Teardown reaches this only for a built program, which
    // releaseCalls lets the tests confirm.
    int ReleaseProgramModules() override
    {
        ++releaseCalls;
        if (setUpBuffer != nullptr)
            GiveBackSignalBuffer(*m_globals->signalPools, setUpBuffer);
        // Clearing the pointer keeps a second release from giving the same buffer back twice.
        setUpBuffer = nullptr;
        return 0;
    }

    // Hands out the same two buffers as GetOutputSamples below, so a test can fill them before
    // Render and read the faded samples afterwards.
    void GetOutputRecords(SignalBuffer*& left, SignalBuffer*& right) override
    {
        left = &outputs[0];
        right = &outputs[1];
    }

    void GetOutputSamples(float*& left, float*& right) override
    {
        left = outputs[0].data;
        right = outputs[1].data;
    }

    // The program's instance of any slot in use.
    ModuleInstance* GetProgramModule(int slot) override
    {
        // Positions count the voice modules first and the program modules after them, while
        // ProgramModules starts again at 0. With four voice modules, position 5 is program index
        // 1. A voice slot gives a negative index and so null.
        const int position = Manager().PositionOf(slot);
        const int index = position - Manager().VoiceModuleCount();
        if (ProgramModules() == nullptr || position == kNoPosition || index < 0)
            return nullptr;
        return ProgramModules()[index];
    }

    SignalBuffer outputs[2];
    // Has to be set before Build, because the set-up runs inside it.
    bool takeBufferInSetUp = false;
    SignalBuffer* setUpBuffer = nullptr;
    int setUpCalls = 0;
    int releaseCalls = 0;
};

// Builds one table record. The signal kind is looked up from the source's kind and output rather
// than passed in, so a test cannot state a kind that disagrees with the source.
ConnectionRecord Connect(int source, int output, int destination, int input, std::int16_t amount = 16256)
{
    const int kind = GetConnectionSignalKind(GetModuleSlotKind(source), output);
    return {MakeConnectionWord(static_cast<std::uint32_t>(kind), 0, static_cast<std::uint32_t>(source),
                               static_cast<std::uint32_t>(output), 0, static_cast<std::uint32_t>(destination),
                               static_cast<std::uint32_t>(input), 0),
            amount, 0};
}

// The raw words of a Connections record: 32 bytes of head, then the records sorted.
std::vector<std::uint32_t> ConnectionWords(std::vector<ConnectionRecord> records)
{
    // The records come in by value, so sorting does not disturb the caller's list. IndexFor
    // depends on this order when it looks for the place of a new record.
    ConnectionManager::SortConnections(records.data(), static_cast<int>(records.size()));
    // A record takes two words after the eight words of head, so four records need 8 + 4 * 2 = 16
    // words. The head itself stays zero.
    std::vector<std::uint32_t> words(kConnectionsRecordHeadBytes / 4 + records.size() * 2);
    std::memcpy(words.data() + kConnectionsRecordHeadBytes / 4, records.data(), records.size() * sizeof(ConnectionRecord));
    return words;
}

// Owns the pools, the hooks and one program that has been constructed but not initialised. Tests
// call InitProgram themselves, so that the state before it can be looked at too.
class ProgramGraph : public ::testing::Test
{
protected:
    // Not the first part, so code that used entry 0 whatever the part would fail the checks on
    // programModules and voiceToPart.
    static constexpr int kPart = 2;

    // Most of the kinds here keep their normal behaviour apart from a logged initialisation.
    // Chorus is the exception: its processing is replaced, which lets the render test see that it
    // ran without needing any signal.
    ProgramGraph()
        : keyboard(ModuleKind::Keyboard, {.init = &LoggingInit}), oscillator(ModuleKind::Oscillator, {.init = &LoggingInit}),
          envelope(ModuleKind::Envelope, {.init = &LoggingInit}), vca(ModuleKind::Vca, {.init = &LoggingInit}),
          keyTrigg(ModuleKind::KeyTrigg, {.init = &LoggingInit}), effect(ModuleKind::Effect, {.init = &LoggingInit}),
          progInputs(ModuleKind::ProgInputs, {.init = &LoggingInit}),
          chorus(ModuleKind::Chorus, {.process = &LoggingProcess})
    {
        // The logs outlive a fixture, so entries of an earlier test in the same process would
        // otherwise be counted here.
        g_inits.clear();
        g_processed.clear();
        g_progInputsUpdates = 0;
        g_keyboardNotes.clear();
        RegisterProgInputsUpdate(&CountProgInputsUpdate);
        RegisterKeyboardNoteSetter(&RecordKeyboardNote);
        program = std::make_unique<TestProgram>(&kernel.globals);
    }

    // The hooks are unregistered in the body, which runs before the members are destroyed, so the
    // program is already without them when it goes.
    ~ProgramGraph() override
    {
        RegisterProgInputsUpdate(nullptr);
        RegisterKeyboardNoteSetter(nullptr);
    }

    void InitProgram() { program->Init(kPart, kernel.graph.get(), &kernel.globals, &kernel.pools); }

    // Loads a whole table in one call. The two true arguments mark the piece as both the first and
    // the last; a table sent in several pieces sets one or neither.
    int Load(const std::vector<ConnectionRecord>& records)
    {
        const std::vector<std::uint32_t> words = ConnectionWords(records);
        return program->LoadConnectionWords(words.data(), static_cast<int>(words.size()), true, true, &kernel.globals);
    }

    // The buffers of the program's sources go into this part's row of programBuffers, at the index
    // of their connection.
    int Build(ModuleInstance* const* externals = nullptr, VoiceResourceCounts* result = nullptr)
    {
        return program->Build(externals, ProgramBuffers(), result);
    }

    ModuleManager& Manager() { return program->Manager(); }
    SignalBuffer** ProgramBuffers() { return kernel.graph->programBuffers[kPart]; }
    ModuleInstance** VoiceModules(int voice) { return kernel.graph->voiceModules[voice]; }
    SignalBuffer** VoiceBuffers(int voice) { return kernel.graph->voiceBuffers[voice]; }

    // What starting a voice on the part does: instances, connections, initialisation.
    void StartVoice(int voice, int note = 60, int velocity = 100)
    {
        // Packs the note from bit 5 and the velocity from bit 12. Note 60 and velocity 100 give
        // 1920 + 409600 = 411520. The note has seven bits, so it must stay within 0 to 127 or it
        // would run into the velocity.
        voiceStates[voice] = static_cast<std::uint32_t>(note) << 5 | static_cast<std::uint32_t>(velocity) << 12;
        // The globals hold a pointer to the word, not a copy, which is why the words are a fixture
        // member and not a local.
        kernel.globals.voiceStateWords[voice] = &voiceStates[voice];
        // Instances come first because a connection's buffer is the output of its source instance.
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(Manager().AllocateModules(VoiceModules(voice), kVoiceModules), 0);
        ASSERT_EQ(Manager().ConnectModules(false, VoiceModules(voice), program->ProgramModules(), VoiceBuffers(voice)), 0);
        // This entry makes the voice count as one of the part's, so live edits reach it. Voice 5
        // in LiveGraph belongs to another part and is left alone.
        kernel.globals.voiceToPart[voice][0] = kPart;
        for (int p = 0; p < Manager().VoiceModuleCount(); ++p)
        {
            const int slot = Manager().ModuleAt(p);
            // The parameter record belongs to the program and is the same for all its voices; the
            // instance is the voice's own.
            InitModule(VoiceModules(voice)[p], GetModuleSlotKind(slot), program->Record(slot), voice, &kernel.globals);
        }
    }

    // Finds the first record whose key is not below the new one, so inserting there keeps the
    // table sorted. An equal key lands in front of the existing record, the highest goes to the
    // end, and an empty table gives 0.
    int IndexFor(const ConnectionRecord& record) const
    {
        const ConnectionManager& m = program->Manager();
        for (int i = 0; i < m.ConnectionCount(); ++i)
            if (ConnectionKeyOf(m.Connection(i).word) >= ConnectionKeyOf(record.word))
                return i;
        return m.ConnectionCount();
    }

    int InsertLive(const ConnectionRecord& record) { return Manager().InsertLiveConnection(IndexFor(record), record); }

    int RemoveLive(int source, int output, int destination, int input)
    {
        return Manager().RemoveLiveConnection(Manager().FindConnection(source, output, 0, destination, input));
    }

    // Finds the instance that feeds a connection as seen from one voice. A source in the voice
    // section is the voice's own; any other is the program's shared instance, reached by taking
    // off the number of voice modules.
    ModuleInstance* SourceOf(int voice, int connection)
    {
        const int slot = static_cast<int>(SourceSlot(Manager().Connection(connection).word));
        const int position = Manager().PositionOf(slot);
        if (GetModuleSlotSection(slot) == kSectionVoice)
            return VoiceModules(voice)[position];
        return program->ProgramModules()[position - Manager().VoiceModuleCount()];
    }

    // Every voice of the part: an instance of the right kind at every position and none
    // beyond; every connection's buffer is its source's output; a voice-made buffer is
    // counted once per voice that holds it.
    void ExpectVoicesMatchTheTable(const std::vector<int>& voices)
    {
        // Holds are added up over all the voices passed in, so the list must name every running
        // voice of the part. With one left out, the sum would fall short of the buffer's reference
        // count.
        std::map<SignalBuffer*, int> holders;
        for (int v : voices)
        {
            // Goes on to the array's full length so that a pointer left behind past the last
            // module is found.
            for (int p = 0; p < kMaxVoiceModules; ++p)
            {
                ModuleInstance* instance = VoiceModules(v)[p];
                if (p >= Manager().VoiceModuleCount())
                {
                    EXPECT_EQ(instance, nullptr) << "voice " << v << " position " << p;
                    continue;
                }
                ASSERT_NE(instance, nullptr) << "voice " << v << " position " << p;
                EXPECT_EQ(instance->Kind(), GetModuleSlotKind(Manager().ModuleAt(p))) << "voice " << v << " position " << p;
                // Catches an instance that sits in one voice's array but was set up for another.
                EXPECT_EQ(ModuleStateBits::OwnerVoice(instance->state), v);
            }
            for (int i = 0; i < kMaxConnections; ++i)
            {
                SignalBuffer* buffer = VoiceBuffers(v)[i];
                if (i >= Manager().ConnectionCount())
                {
                    EXPECT_EQ(buffer, nullptr) << "voice " << v << " connection " << i;
                    continue;
                }
                ASSERT_NE(buffer, nullptr) << "voice " << v << " connection " << i;
                const int output = static_cast<int>(SourceOutput(Manager().Connection(i).word));
                // Compares with the output itself, so a buffer of the right type from the wrong
                // source, or one not moved along with its connection, fails here.
                EXPECT_EQ(buffer, GetModuleOutput(SourceOf(v, i), output)) << "voice " << v << " connection " << i;
                const bool audio = IsAudioOutputType(static_cast<int>(SignalKind(Manager().Connection(i).word)));
                EXPECT_EQ(buffer->Kind(), audio ? kSignalBlock : kSignalVector) << "connection " << i;
                // Program sources are left out because the program can hold their buffers as well.
                // The tests that use them check those counts directly.
                if (GetModuleSlotSection(static_cast<int>(SourceSlot(Manager().Connection(i).word))) == kSectionVoice)
                    ++holders[buffer];
            }
        }
        for (const auto& [buffer, count] : holders)
            EXPECT_EQ(buffer->referenceCount, count);
    }

    KernelResources kernel;
    ScopedKindOps keyboard, oscillator, envelope, vca, keyTrigg, effect, progInputs, chorus;
    // Declared after the kernel and the hooks, so it is destroyed before them; it works with the
    // kernel's globals and pools.
    std::unique_ptr<TestProgram> program;
    std::uint32_t voiceStates[KernelGlobals::kVoiceCount] = {};
};

TEST_F(ProgramGraph, ConstructionAndInit)
{
    EXPECT_EQ(program->Part(), 15);
    EXPECT_FALSE(program->IsBuilt());
    EXPECT_NE(program->Flags() & ProgramFlags::kNotBuilt, 0u);
    EXPECT_EQ(program->FadeGain(), 1.0f);
    Program* remembered = nullptr;
    // The program's own address sits in the head of the Connections record, at byte 24. Copying
    // the bytes reads it without casting the record to a pointer type.
    std::memcpy(&remembered, program->Record(kConnectionsSlot) + 24, sizeof(remembered));
    EXPECT_EQ(remembered, program.get());

    InitProgram();
    EXPECT_EQ(program->Part(), kPart);
    EXPECT_EQ(Manager().Part(), kPart);
    EXPECT_TRUE(Manager().ModeIsOne());
    EXPECT_TRUE(program->ModeFlag());
    const std::uint8_t* header = program->Record(kProgramHeaderSlot);
    EXPECT_EQ(header[kProgramHeaderLowKeyByte], 0);
    EXPECT_EQ(header[kProgramHeaderHighKeyByte], 127);
    EXPECT_EQ(header[kProgramHeaderPolyphonyByte], 32);
    // The program's instance array is the part's row in the kernel's graph arrays, not storage of
    // its own.
    EXPECT_EQ(program->ProgramModules(), kernel.graph->programModules[kPart]);
}

TEST_F(ProgramGraph, ConnectionWordsLoadInPiecesAndSetTheCounts)
{
    InitProgram();
    const std::vector<std::uint32_t> words = ConnectionWords(
        {Connect(kKeyboard, 1, kOsc1, 0), Connect(kOsc1, 0, kVca1, 0), Connect(kEnvelope1, 0, kVca1, 1),
         Connect(kOsc1, 0, kFilter1, 0)});
    ASSERT_EQ(words.size(), 16u);
    // The pieces of 5, 6 and 5 words cut at awkward places. The first ends inside the eight-word
    // head, and the second ends after word 10, which is the first half of the second record. The
    // loader has to carry its place in words, not in records.
    EXPECT_EQ(program->LoadConnectionWords(words.data(), 5, true, false, &kernel.globals), 0);
    EXPECT_EQ(program->LoadConnectionWords(words.data() + 5, 6, false, false, &kernel.globals), 0);
    EXPECT_EQ(program->LoadConnectionWords(words.data() + 11, 5, false, true, &kernel.globals), 0);

    // The same words loaded in one call serve as the reference for the table loaded in pieces.
    TestProgram whole(&kernel.globals);
    whole.Init(kPart, kernel.graph.get(), &kernel.globals, &kernel.pools);
    EXPECT_EQ(whole.LoadConnectionWords(words.data(), 16, true, true, &kernel.globals), 0);

    ASSERT_EQ(Manager().ConnectionCount(), 4);
    ASSERT_EQ(whole.Manager().ConnectionCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Manager().Connection(i).word, whole.Manager().Connection(i).word);
    // The manager works on the table in place, inside the program's record right after the 32
    // bytes of head.
    EXPECT_EQ(Manager().Table(), reinterpret_cast<ConnectionRecord*>(program->Record(kConnectionsSlot) + 32));

    auto header = [&](int slot) { return reinterpret_cast<const ModuleParamHeader*>(program->Record(slot)); };
    // The counts follow the table: Osc1 feeds Vca1 and Filter1, so two out, and is fed by the
    // keyboard, so one in. Vca1 receives from Osc1 and Envelope1, so two in.
    EXPECT_EQ(header(kOsc1)->outCount, 2);
    EXPECT_EQ(header(kOsc1)->inCount, 1);
    EXPECT_EQ(header(kVca1)->inCount, 2);
    EXPECT_EQ(header(kKeyboard)->outCount, 1);
    EXPECT_EQ(header(kFilter1)->inCount, 1);

    // A second table: the oscillator's counts go back to zero, not on from the old ones.
    EXPECT_EQ(Load({Connect(kOsc2, 0, kFilter2, 0)}), 0);
    EXPECT_EQ(header(kOsc1)->outCount, 0);
    EXPECT_EQ(header(kFilter1)->inCount, 0);
    EXPECT_EQ(header(kOsc2)->outCount, 1);
}

TEST_F(ProgramGraph, ConnectionWordsStopAtTheEndOfTheRecord)
{
    InitProgram();
    std::uint8_t* next = program->Record(kFakeSource);
    // The FakeSource record follows the Connections record directly. The 672 bytes are 32 of head
    // and 80 records of 8, so an 81st record would be written over its first bytes.
    ASSERT_EQ(next, program->Record(kConnectionsSlot) + 672);
    // A known pattern in the neighbouring record shows any byte written past the end.
    std::memset(next, 0x77, 24);

    std::vector<ConnectionRecord> records;
    // The records repeat four different connections. The table still fills to its limit, so
    // loading does not merge duplicates.
    for (int i = 0; i < 81; ++i)
        records.push_back(Connect(kOsc1, 0, kFilter1, i % 4));
    const std::vector<std::uint32_t> words = ConnectionWords(records);
    EXPECT_EQ(program->LoadConnectionWords(words.data(), 100, true, false, &kernel.globals), 0);
    // The 81 records make 170 words, and this second piece brings the last 70. The load reports
    // failure, yet the records that fitted stay in the table.
    EXPECT_EQ(program->LoadConnectionWords(words.data() + 100, static_cast<int>(words.size()) - 100, false, true,
                                           &kernel.globals),
              -1);
    EXPECT_EQ(Manager().ConnectionCount(), kMaxConnections);
    for (int i = 0; i < 24; ++i)
    {
        if (i == 8 || i == 9)
            continue; // the connection counts, which the recount rewrites
        EXPECT_EQ(next[i], 0x77) << i;
    }
}

TEST_F(ProgramGraph, BuildAndTeardownOfTheProgramSection)
{
    InitProgram();
    ASSERT_EQ(Load({Connect(kKeyTriggSlot, 0, kEnvelope1, 0), Connect(kFakeSource, 0, kFakeDestination, 0),
                    Connect(kOsc1, 0, kVca1, 0), Connect(kEnvelope1, 0, kVca1, 1)}),
              0);
    // Taken before Build, so the differences below are what Build took and Teardown must return.
    const int blocks = kernel.FreeBlocks();
    const int vectors = kernel.FreeVectors();
    const int smallModules = kernel.FreeInstances(1);

    program->takeBufferInSetUp = true;
    VoiceResourceCounts consumed{};
    ASSERT_EQ(Build(nullptr, &consumed), 0);
    EXPECT_TRUE(program->IsBuilt());
    EXPECT_EQ(program->Flags() & ProgramFlags::kNotBuilt, 0u);
    EXPECT_EQ(program->setUpCalls, 1);
    EXPECT_EQ(consumed.audioOutputs, 1); // the set-up's own buffer
    // The trigger's vector buffer and FakeSource's block buffer do leave the pools, as the free
    // counts below show, but they are not part of this result.
    EXPECT_EQ(consumed.controlOutputs, 0);
    for (int count : consumed.poolCounts)
        EXPECT_EQ(count, 0);

    // Both program sources have instances, initialised for voice 0, with their outputs
    // in the program's buffers.
    ModuleInstance* trigger = program->GetProgramModule(kKeyTriggSlot);
    ModuleInstance* fake = program->GetProgramModule(kFakeSource);
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(kernel.FreeInstances(1), smallModules - 2);
    EXPECT_NE(fake->state & ModuleStateBits::kInitialised, 0u);
    EXPECT_EQ(fake->parameters, program->Record(kFakeSource));
    // Two modules were initialised but only KeyTrigg has the logging hook; FakeSource is checked
    // by its state bit above.
    ASSERT_EQ(g_inits.size(), 1u);
    EXPECT_EQ(g_inits[0].instance, trigger);
    EXPECT_EQ(g_inits[0].voice, 0);
    const int triggerConnection = Manager().FindConnection(kKeyTriggSlot, 0, 0, kEnvelope1, 0);
    EXPECT_EQ(ProgramBuffers()[triggerConnection], GetModuleOutput(trigger, 0));
    EXPECT_EQ(ProgramBuffers()[triggerConnection]->Kind(), kSignalVector);
    EXPECT_EQ(ProgramBuffers()[triggerConnection]->referenceCount, 1);
    EXPECT_EQ(ProgramBuffers()[Manager().FindConnection(kFakeSource, 0, 0, kFakeDestination, 0)]->Kind(), kSignalBlock);
    // One block is FakeSource's output and the other the buffer taken in the set-up. The one
    // vector is the trigger's gate.
    EXPECT_EQ(kernel.FreeBlocks(), blocks - 2);
    EXPECT_EQ(kernel.FreeVectors(), vectors - 1);

    program->Teardown(1, 0);
    EXPECT_FALSE(program->IsBuilt());
    EXPECT_EQ(program->releaseCalls, 1);
    EXPECT_EQ(Manager().ConnectionCount(), 0);
    EXPECT_EQ(kernel.FreeBlocks(), blocks);
    EXPECT_EQ(kernel.FreeVectors(), vectors);
    EXPECT_EQ(kernel.FreeInstances(1), smallModules);
    for (int i = 0; i < kMaxProgramModules; ++i)
        EXPECT_EQ(program->ProgramModules()[i], nullptr);

    program->Teardown(1, 0); // not built: nothing
    EXPECT_EQ(program->releaseCalls, 1);
}

TEST_F(ProgramGraph, EffectsAreInstantiatedOnlyInModeOne)
{
    for (int mode : {0, 1})
    {
        // Set before the program is made and initialised, so the program works under this mode
        // from the start.
        kernel.globals.programMode = mode;
        program = std::make_unique<TestProgram>(&kernel.globals);
        InitProgram();
        g_inits.clear();
        ASSERT_EQ(Load({Connect(kFakeSource, 0, kEffect1, 0), Connect(kEffect1, 0, kFakeDestination, 0)}), 0);
        ASSERT_EQ(Build(), 0) << mode;
        ModuleInstance* effectInstance = program->GetProgramModule(kEffect1);
        if (mode == 0)
        {
            EXPECT_EQ(effectInstance, nullptr);
            EXPECT_TRUE(g_inits.empty());
        }
        else
        {
            ASSERT_NE(effectInstance, nullptr);
            ASSERT_EQ(g_inits.size(), 1u);
            EXPECT_EQ(g_inits[0].kind, ToInt(ModuleKind::Effect));
            // Build makes only the outer Effect instance. The inner module that does the
            // processing is put in separately, as the render test does.
            EXPECT_EQ(reinterpret_cast<EffectModuleInstance*>(effectInstance)->inner, nullptr);
            EXPECT_NE(ProgramBuffers()[Manager().FindConnection(kEffect1, 0, 0, kFakeDestination, 0)], nullptr);
        }
        // Both rounds use the same part and pools, so the first program must give its modules back
        // before the next takes its place.
        program->Teardown(1, 0);
    }
}

TEST_F(ProgramGraph, BuildFailuresAreFatalAndGiveEverythingBack)
{
    const int instances = kernel.FreeInstances(1);
    {
        // A source without a pool: no instance for it. A load drops such a record, so the
        // table is attached as it is.
        InitProgram();
        std::vector<ConnectionRecord> table = {Connect(kFakeSource, 0, kFakeDestination, 0),
                                               Connect(kProgramHeaderSlot, 0, kEnvelope1, 0)};
        // AttachConnections takes the table without the work a load does, so the records have to
        // be in order already.
        ConnectionManager::SortConnections(table.data(), static_cast<int>(table.size()));
        Manager().AttachConnections(table.data(), static_cast<int>(table.size()));
        EXPECT_EQ(Build(), -1);
        EXPECT_EQ(kernel.globals.errors.firstCode.load(), 5);
        // The second code tells the two failures apart: 8 when a source gets no instance, 9 below
        // when its output gets no buffer.
        EXPECT_EQ(kernel.globals.errors.secondCode.load(), 8);
        EXPECT_FALSE(program->IsBuilt());
        EXPECT_EQ(kernel.FreeInstances(1), instances);
    }
    // Cleared so that the code read in the next block comes from the second failure.
    kernel.globals.errors.Clear();
    {
        // No vector buffer left for the trigger's output.
        program = std::make_unique<TestProgram>(&kernel.globals);
        InitProgram();
        ASSERT_EQ(Load({Connect(kKeyTriggSlot, 0, kEnvelope1, 0)}), 0);
        std::vector<SignalBuffer*> taken;
        // Empties the vector pool until it returns null, and keeps the buffers so they can go back
        // after the check.
        while (SignalBuffer* b = TakeVectorBuffer(*kernel.buffers))
            taken.push_back(b);
        EXPECT_EQ(Build(), -1);
        EXPECT_EQ(kernel.globals.errors.secondCode.load(), 9);
        // The free count is back at its start, so a failed Build does not leave an instance
        // behind.
        EXPECT_EQ(kernel.FreeInstances(1), instances);
        EXPECT_EQ(Manager().ConnectionCount(), 0);
        for (SignalBuffer* b : taken)
            GiveBackSignalBuffer(*kernel.buffers, b);
    }
}

TEST_F(ProgramGraph, ExternalModulesTakeTheirSlotsPlace)
{
    InitProgram();
    ASSERT_EQ(Load({Connect(kFakeSource, 0, kFakeDestination, 0), Connect(kKeyTriggSlot, 0, kEnvelope1, 0)}), 0);
    // The kernel's own FakeSource, named by its record.
    alignas(8) std::uint8_t record[24] = {};
    // The slot in the record, not the place in the array, says which module the external instance
    // stands for.
    reinterpret_cast<ModuleParamHeader*>(record)->slot = kFakeSource;
    Testing::InstanceStorage storage;
    // This instance does not come from the pools, so the test has to prepare its outputs and
    // parameters itself.
    InitModuleOutputs(storage.Instance(), ToInt(ModuleKind::FakeSource));
    storage.Instance()->parameters = record;
    // The list ends with a null pointer.
    ModuleInstance* externals[] = {storage.Instance(), nullptr};

    const int instances = kernel.FreeInstances(1);
    ASSERT_EQ(Build(externals), 0);
    EXPECT_EQ(program->GetProgramModule(kFakeSource), storage.Instance());
    EXPECT_EQ(program->ExternalModules()[0], storage.Instance());
    EXPECT_EQ(program->ExternalModules()[1], nullptr);
    EXPECT_EQ(kernel.FreeInstances(1), instances - 1); // only the KeyTrigg is the pools'

    program->Teardown(1, 0);
    // Back to the starting count and not one above it, so the external instance was not handed to
    // the pools.
    EXPECT_EQ(kernel.FreeInstances(1), instances);
}

// Adds a built program with voices 0 and 3 playing on it. The edits therefore have to skip the
// idle voices between them as well as voice 5, which is on another part.
class LiveGraph : public ProgramGraph
{
protected:
    void SetUp() override
    {
        InitProgram();
        ASSERT_EQ(Load({Connect(kKeyboard, 1, kOsc1, 0), Connect(kOsc1, 0, kVca1, 0), Connect(kEnvelope1, 0, kVca1, 1)}),
                  0);
        ASSERT_EQ(Build(), 0);
        StartVoice(0, 60, 100);
        StartVoice(3, 64, 90);
        kernel.globals.voiceToPart[5][0] = kPart + 1; // a voice of another part
        // Drops the initialisations made by starting the voices, so the tests count only those
        // caused by their edits.
        g_inits.clear();
        ExpectVoicesMatchTheTable({0, 3});
        program->UpdateVoiceGraph(); // as loading the table leaves it
    }

    // The voice graph the voices render by, field by field, against one built afresh.
    void ExpectGraphAsBuiltAfresh()
    {
        // A copy is needed because UpdateVoiceGraph rebuilds program->graph in place, and the
        // reference below names that same object. The rebuild also means that the next edit starts
        // from a fresh graph, so one mismatch does not carry into later checks.
        const VoiceGraph live = program->graph;
        program->UpdateVoiceGraph();
        const VoiceGraph& fresh = program->graph;
        // Fatal, because the loop below reads both graphs up to this count.
        ASSERT_EQ(live.moduleCount, fresh.moduleCount);
        EXPECT_EQ(live.keyboardPosition, fresh.keyboardPosition);
        EXPECT_EQ(live.envelopeCount, fresh.envelopeCount);
        EXPECT_EQ(live.amplifierCount, fresh.amplifierCount);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(live.gatePositions[i], fresh.gatePositions[i]) << "gate " << i;
        for (int p = 0; p < fresh.moduleCount; ++p)
        {
            EXPECT_EQ(live.kinds[p], fresh.kinds[p]) << "position " << p;
            EXPECT_EQ(live.records[p], fresh.records[p]) << "position " << p;
            EXPECT_EQ(live.firstConnection[p], fresh.firstConnection[p]) << "position " << p;
            EXPECT_EQ(live.inputCounts[p], fresh.inputCounts[p]) << "position " << p;
        }
        ASSERT_EQ(live.connectionCount, fresh.connectionCount);
        EXPECT_EQ(live.connections, fresh.connections);
        EXPECT_EQ(live.programInstances, fresh.programInstances);
        for (int i = 0; i < fresh.connectionCount; ++i)
        {
            EXPECT_EQ(live.sources[i].position, fresh.sources[i].position) << "connection " << i;
            EXPECT_EQ(live.sources[i].voiceSection, fresh.sources[i].voiceSection) << "connection " << i;
            EXPECT_EQ(live.sources[i].output, fresh.sources[i].output) << "connection " << i;
            EXPECT_EQ(live.sources[i].signalKind, fresh.sources[i].signalKind) << "connection " << i;
        }
        EXPECT_EQ(live.playMode, fresh.playMode);
        EXPECT_EQ(live.legato, fresh.legato);
    }
};

// A running voice renders, and a retriggered one initialises, the instance at each position
// by the kind and record the part's voice graph names there: the graph follows every edit.
TEST_F(LiveGraph, TheVoiceGraphFollowsEveryEdit)
{
    struct Edit
    {
        const char* what;
        bool insert;
        int source, output, destination, input;
    };
    // The edits run in order on one graph and build on each other: Osc2 is added with two
    // connections, then loses them one by one, and the keyboard leaves before it returns through
    // another output. Moving a line can make a removal look for a connection that is not there.
    const Edit edits[] = {
        {"a new voice source placed ahead of another", true, kOsc2, 0, kFilter1, 0},
        {"a second connection from it", true, kOsc2, 0, kFilter2, 0},
        {"a program source", true, kKeyTriggSlot, 0, kEnvelope1, 0},
        {"a new amplifier", true, kOsc1, 0, kVca2, 0},
        {"one of two connections out of a source", false, kOsc2, 0, kFilter1, 0},
        {"a source's last connection", false, kOsc2, 0, kFilter2, 0},
        {"the keyboard's only connection", false, kKeyboard, 1, kOsc1, 0},
        {"the program source's connection", false, kKeyTriggSlot, 0, kEnvelope1, 0},
        {"a keyboard again", true, kKeyboard, 2, kOsc1, 1},
    };
    for (const Edit& e : edits)
    {
        SCOPED_TRACE(e.what);
        // The needs are copied before the edit, since the running voices were charged by these
        // numbers.
        const PartResourceNeeds charged = program->needs;
        if (e.insert)
            ASSERT_EQ(InsertLive(Connect(e.source, e.output, e.destination, e.input)), 0);
        else
            ASSERT_EQ(RemoveLive(e.source, e.output, e.destination, e.input), 0);
        ExpectVoicesMatchTheTable({0, 3});
        // What the running voices were charged is what they give back when they stop.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(program->needs.counts[i], charged.counts[i]) << "count " << i;
        for (int i = 0; i < kModulePoolCount; ++i)
            EXPECT_EQ(program->needs.pools[i], charged.pools[i]) << "pool " << i;
        ExpectGraphAsBuiltAfresh();
        for (int v : {0, 3})
            for (int p = 0; p < program->graph.moduleCount; ++p)
            {
                ASSERT_NE(VoiceModules(v)[p], nullptr) << "voice " << v << " position " << p;
                EXPECT_EQ(VoiceModules(v)[p]->Kind(), program->graph.kinds[p]) << "voice " << v << " position " << p;
            }
    }
}

TEST_F(LiveGraph, AddingAConnectionGivesEachVoiceItsOwnBufferThenSharesIt)
{
    const int oscillators = kernel.FreeInstances(0);
    const int blocks = kernel.FreeBlocks();
    // In the table made by SetUp the oscillator is at position 3, with the keyboard at 0 and the
    // envelope at 1.
    ModuleInstance* oscillator1 = VoiceModules(0)[3];
    ASSERT_EQ(InsertLive(Connect(kOsc2, 0, kFilter1, 0)), 0);
    // The new oscillator feeds a lower slot than the old one, so it goes first.
    EXPECT_EQ(Manager().PositionOf(kOsc2), 3);
    EXPECT_EQ(Manager().PositionOf(kOsc1), 4);
    // The pointer is the same one place further on, so the sounding oscillator was moved and not
    // made anew.
    EXPECT_EQ(VoiceModules(0)[4], oscillator1);
    // One oscillator and one block for each of the two voices.
    EXPECT_EQ(kernel.FreeInstances(0), oscillators - 2);
    EXPECT_EQ(kernel.FreeBlocks(), blocks - 2);
    ExpectVoicesMatchTheTable({0, 3});

    const int index = Manager().FindConnection(kOsc2, 0, 0, kFilter1, 0);
    SignalBuffer* first = VoiceBuffers(0)[index];
    SignalBuffer* second = VoiceBuffers(3)[index];
    EXPECT_NE(first, second);
    EXPECT_EQ(first->referenceCount, 1);
    EXPECT_EQ(VoiceBuffers(5)[index], nullptr); // the other part's voice is not touched

    // The new oscillators were initialised for their voices.
    ASSERT_EQ(g_inits.size(), 2u);
    EXPECT_EQ(g_inits[0].voice, 0);
    EXPECT_EQ(g_inits[1].voice, 3);
    EXPECT_EQ(g_inits[0].kind, ToInt(ModuleKind::Oscillator));

    ASSERT_EQ(InsertLive(Connect(kOsc2, 0, kFilter2, 0)), 0);
    // The second connection reuses the output that the first one made, so no block leaves the pool
    // and the reference count rises to 2 instead.
    EXPECT_EQ(kernel.FreeBlocks(), blocks - 2);
    EXPECT_EQ(VoiceBuffers(0)[Manager().FindConnection(kOsc2, 0, 0, kFilter2, 0)], first);
    EXPECT_EQ(first->referenceCount, 2);
    EXPECT_EQ(second->referenceCount, 2);
    ExpectVoicesMatchTheTable({0, 3});

    auto header = [&](int slot) { return reinterpret_cast<const ModuleParamHeader*>(program->Record(slot)); };
    EXPECT_EQ(header(kOsc2)->outCount, 2);
    EXPECT_EQ(header(kFilter1)->inCount, 1);
}

TEST_F(LiveGraph, RemovingTheLastConnectionOutOfAVoiceModuleReleasesIt)
{
    const int oscillators = kernel.FreeInstances(0);
    const int blocks = kernel.FreeBlocks();
    ASSERT_EQ(InsertLive(Connect(kOsc2, 0, kFilter1, 0)), 0);
    ASSERT_EQ(InsertLive(Connect(kOsc2, 0, kFilter2, 0)), 0);

    ASSERT_EQ(RemoveLive(kOsc2, 0, kFilter1, 0), 0);
    // One connection out of Osc2 is left, so both voices keep their instance and only a reference
    // is dropped.
    EXPECT_EQ(kernel.FreeInstances(0), oscillators - 2);
    EXPECT_EQ(VoiceBuffers(0)[Manager().FindConnection(kOsc2, 0, 0, kFilter2, 0)]->referenceCount, 1);
    ExpectVoicesMatchTheTable({0, 3});

    // With the last connection gone the position disappears, and the instances and blocks of both
    // voices return to the pools.
    ASSERT_EQ(RemoveLive(kOsc2, 0, kFilter2, 0), 0);
    EXPECT_EQ(Manager().PositionOf(kOsc2), kNoPosition);
    EXPECT_EQ(kernel.FreeInstances(0), oscillators);
    EXPECT_EQ(kernel.FreeBlocks(), blocks);
    ExpectVoicesMatchTheTable({0, 3});

    // The keyboard leaves: every remaining instance moves down one place.
    ModuleInstance* envelope0 = VoiceModules(0)[1];
    ModuleInstance* oscillator3 = VoiceModules(3)[3];
    const int keyboards = kernel.FreeInstances(3);
    ASSERT_EQ(RemoveLive(kKeyboard, 1, kOsc1, 0), 0);
    EXPECT_EQ(Manager().PositionOf(kKeyboard), kNoPosition);
    // The envelope moves from position 1 to 0 and the oscillator from 3 to 2, as the same
    // instances.
    EXPECT_EQ(VoiceModules(0)[0], envelope0);
    EXPECT_EQ(VoiceModules(3)[2], oscillator3);
    EXPECT_EQ(kernel.FreeInstances(3), keyboards + 2);
    ExpectVoicesMatchTheTable({0, 3});
}

TEST_F(LiveGraph, ANewKeyboardGetsTheVoicesNote)
{
    ASSERT_EQ(RemoveLive(kKeyboard, 1, kOsc1, 0), 0);
    ASSERT_EQ(InsertLive(Connect(kKeyboard, 2, kOsc1, 1)), 0);
    ExpectVoicesMatchTheTable({0, 3});
    // The new instance was not there when the voice started, so its note has to come from the
    // voice's state word: 60 and 100 as StartVoice packed them for voice 0, 64 and 90 for voice 3.
    EXPECT_EQ(g_keyboardNotes[VoiceModules(0)[0]], std::make_pair(60, 100));
    EXPECT_EQ(g_keyboardNotes[VoiceModules(3)[0]], std::make_pair(64, 90));
}

// Vca2 gets an instance just by being a destination; it has no outgoing connection in this table.
TEST_F(LiveGraph, ANewAmplifierDestinationGetsAnInstanceInEveryVoice)
{
    ASSERT_EQ(InsertLive(Connect(kOsc1, 0, kVca2, 0)), 0);
    EXPECT_EQ(Manager().AmplifierCount(), 2);
    ExpectVoicesMatchTheTable({0, 3});
    int amplifierInits = 0;
    for (const InitCall& call : g_inits)
        amplifierInits += call.kind == ToInt(ModuleKind::Vca) ? 1 : 0;
    // One for each running voice. The oscillator was there already and is not initialised again.
    EXPECT_EQ(amplifierInits, 2);
    // The oscillator's output now feeds two connections in each voice.
    EXPECT_EQ(GetModuleOutput(VoiceModules(0)[Manager().PositionOf(kOsc1)], 0)->referenceCount, 2);
}

TEST_F(LiveGraph, ProgramSourcesAreSharedByTheVoices)
{
    const int smallModules = kernel.FreeInstances(1);
    const int vectors = kernel.FreeVectors();
    ASSERT_EQ(InsertLive(Connect(kKeyTriggSlot, 0, kEnvelope1, 0)), 0)
        << kernel.globals.errors.firstCode.load() << " " << kernel.globals.errors.secondCode.load();
    ModuleInstance* trigger = program->GetProgramModule(kKeyTriggSlot);
    ASSERT_NE(trigger, nullptr);
    // One instance serves both voices, where a voice source would have cost two.
    EXPECT_EQ(kernel.FreeInstances(1), smallModules - 1);
    ExpectVoicesMatchTheTable({0, 3});
    SignalBuffer* gate = GetModuleOutput(trigger, 0);
    // Each of the two voices holds the same gate buffer once.
    EXPECT_EQ(gate->referenceCount, 2);
    EXPECT_EQ(kernel.FreeVectors(), vectors - 1);

    ASSERT_EQ(RemoveLive(kKeyTriggSlot, 0, kEnvelope1, 0), 0);
    EXPECT_EQ(kernel.FreeVectors(), vectors);
    EXPECT_EQ(kernel.FreeInstances(1), smallModules);
    EXPECT_EQ(program->GetProgramModule(kKeyTriggSlot), nullptr);
    ExpectVoicesMatchTheTable({0, 3});
}

TEST_F(LiveGraph, ConnectionsIntoProgramModulesKeepTheVoicesBuffersInStep)
{
    const int blocks = kernel.FreeBlocks();
    // From a program module and from a voice module into the program's FakeDestination.
    ASSERT_EQ(InsertLive(Connect(kFakeSource, 0, kFakeDestination, 0)), 0);
    ASSERT_EQ(InsertLive(Connect(kOsc1, 0, kFakeDestination, 0)), 0);
    ExpectVoicesMatchTheTable({0, 3});
    SignalBuffer* fake = GetModuleOutput(program->GetProgramModule(kFakeSource), 0);
    EXPECT_EQ(fake->referenceCount, 3); // the program and both voices

    ASSERT_EQ(RemoveLive(kFakeSource, 0, kFakeDestination, 0), 0);
    ExpectVoicesMatchTheTable({0, 3});
    // Equal although Osc1 still feeds FakeDestination: that connection shares the oscillator's
    // existing output, and FakeSource's block went back with its last connection.
    EXPECT_EQ(kernel.FreeBlocks(), blocks);
    ASSERT_EQ(RemoveLive(kOsc1, 0, kFakeDestination, 0), 0);
    ExpectVoicesMatchTheTable({0, 3});
    // Only the connection into Vca1 is left to hold the output.
    EXPECT_EQ(GetModuleOutput(VoiceModules(0)[Manager().PositionOf(kOsc1)], 0)->referenceCount, 1);
}

TEST_F(LiveGraph, AnAmplifierThatStillReceivesKeepsItsInstance)
{
    ModuleInstance* amplifier = VoiceModules(0)[Manager().PositionOf(kVca1)];
    const int blocks = kernel.FreeBlocks();
    ASSERT_EQ(InsertLive(Connect(kVca1, 0, kFakeDestination, 0)), 0);
    // Until now the amplifier had no outgoing connection and no output buffer. Its first one costs
    // a block in each voice, and removing it leaves the output null again.
    EXPECT_EQ(kernel.FreeBlocks(), blocks - 2);
    ExpectVoicesMatchTheTable({0, 3});

    // Its last outgoing connection goes, but it is still the oscillator's amplifier.
    ASSERT_EQ(RemoveLive(kVca1, 0, kFakeDestination, 0), 0);
    EXPECT_EQ(VoiceModules(0)[Manager().PositionOf(kVca1)], amplifier);
    EXPECT_EQ(kernel.FreeBlocks(), blocks);
    EXPECT_EQ(GetModuleOutput(amplifier, 0), nullptr);
    ExpectVoicesMatchTheTable({0, 3});
}

TEST_F(LiveGraph, EditsThatCannotBeMadeChangeNothing)
{
    const int count = Manager().ConnectionCount();
    // An index equal to the count would append; one more would leave a gap in the table.
    EXPECT_EQ(Manager().InsertLiveConnection(count + 1, Connect(kOsc2, 0, kFilter1, 0)), -1);
    EXPECT_EQ(Manager().InsertLiveConnection(0, Connect(kEffect1, 0, kFilter1, 0)), -1);
    EXPECT_EQ(Manager().RemoveLiveConnection(count), -1);
    EXPECT_EQ(Manager().RemoveLiveConnection(-1), -1);
    EXPECT_EQ(Manager().ConnectionCount(), count);
    ExpectVoicesMatchTheTable({0, 3});
    // A refused edit is reported by its return value alone and does not raise an engine error,
    // unlike the broken voice in the next test.
    EXPECT_FALSE(kernel.globals.errors.IsRaised());
}

TEST_F(LiveGraph, AVoiceBufferThatIsNotTheSourcesOutputIsFatal)
{
    // Breaks the rule that a voice's buffer is its source's output, in voice 3 only. Voice 0 is
    // still in order, but one bad voice is enough for the removal to fail.
    VoiceBuffers(3)[Manager().FindConnection(kOsc1, 0, 0, kVca1, 0)] = nullptr;
    EXPECT_EQ(RemoveLive(kOsc1, 0, kVca1, 0), -1);
    EXPECT_EQ(kernel.globals.errors.firstCode.load(), -8);
    EXPECT_EQ(kernel.globals.errors.secondCode.load(), -9);
}

TEST_F(ProgramGraph, RenderRunsTheGroupsModulesThenTheFadeAndTheInputs)
{
    InitProgram();
    ASSERT_EQ(Load({Connect(kFakeSource, 0, kEffect1, 0), Connect(kEffect1, 0, kFakeDestination, 0),
                    Connect(kProgInputsSlot, 0, kOsc1, 1)}),
              0);
    ASSERT_EQ(Build(), 0);
    // Works only for a slot of the Effect kind, whose instance has the inner pointer.
    auto* effectInstance = reinterpret_cast<EffectModuleInstance*>(program->GetProgramModule(kEffect1));
    ASSERT_NE(effectInstance, nullptr);
    Testing::InstanceStorage inner;
    InitModuleOutputs(inner.Instance(), ToInt(ModuleKind::Chorus));
    effectInstance->inner = inner.Instance();
    // Render takes a group number, and the effect runs only when its record names that group: not
    // for 0, once for 1. The controller inputs are updated on both calls.
    reinterpret_cast<ModuleParamHeader*>(program->Record(kEffect1))->group = 1;

    EXPECT_EQ(program->Render(0, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(g_processed.empty());
    EXPECT_EQ(g_progInputsUpdates, 1);
    EXPECT_EQ(program->Render(1, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(g_processed.size(), 1u);
    EXPECT_EQ(g_processed[0], inner.Instance());
    EXPECT_EQ(g_progInputsUpdates, 2);

    // Fade-out: 1/128 less per sample, and never below silence.
    for (SignalBuffer& b : program->outputs)
        for (float& s : b.data)
            s = 1.0f;
    program->RequestFadeOut();
    program->Render(1, nullptr, nullptr, nullptr);
    // The gain drops before each sample is scaled, so sample 0 is already 127/128. One block takes
    // off 32/128, which leaves 0.75.
    for (int i = 0; i < kSignalBlockSamples; ++i)
        EXPECT_FLOAT_EQ(program->outputs[0].data[i], 1.0f - static_cast<float>(i + 1) / 128.0f) << i;
    EXPECT_FLOAT_EQ(program->FadeGain(), 0.75f);
    // The fade scales the outputs in place, so they are refilled with 1 before each block. The
    // gain reaches 0 after four blocks in all; the rest show that it stays there.
    for (int block = 0; block < 5; ++block)
    {
        for (SignalBuffer& b : program->outputs)
            for (float& s : b.data)
                s = 1.0f;
        program->Render(1, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(program->FadeGain(), 0.0f);
    for (float s : program->outputs[1].data)
        EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(program->BuildValue(0), kProgramFadeStep);

    // A position without its instance stops the engine.
    program->ProgramModules()[Manager().PositionOf(kFakeSource) - Manager().VoiceModuleCount()] = nullptr;
    EXPECT_EQ(program->Render(0, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(kernel.globals.errors.firstCode.load(), 8);
    EXPECT_EQ(kernel.globals.errors.secondCode.load(), 11);
}

TEST_F(ProgramGraph, ControllerInputsAndTheKeyTriggerGate)
{
    InitProgram();
    ASSERT_EQ(Load({Connect(kProgInputsSlot, 0, kOsc1, 1), Connect(kKeyTriggSlot, 0, kEnvelope1, 0)}), 0);
    ASSERT_EQ(Build(), 0);
    auto* inputs = reinterpret_cast<ProgInputsModuleInstance*>(program->GetProgramModule(kProgInputsSlot));
    ASSERT_NE(inputs, nullptr);

    // The two halves form one 14-bit number, scaled to run from -0.5 to just under 0.5. 64 and 0
    // give 8192 / 16384 - 0.5 = 0, and 127 and 127 give 16383 / 16384 - 0.5.
    struct Case
    {
        int msb, lsb;
        float value;
    };
    for (const Case& c : {Case{64, 0, 0.0f}, Case{0, 0, -0.5f}, Case{127, 127, 16383.0f / 16384.0f - 0.5f}})
    {
        program->SetModWheelLsb(c.lsb);
        program->SetModWheelMsb(c.msb);
        EXPECT_FLOAT_EQ(inputs->targets[kProgInputModWheel], c.value);
        // Sent in the other order from the mod wheel. Either way the value comes out right, so
        // each half is kept until the other arrives.
        program->SetFootControllerMsb(c.msb);
        program->SetFootControllerLsb(c.lsb);
        EXPECT_FLOAT_EQ(inputs->targets[kProgInputFootController], c.value);
    }
    program->SetPitchBend(0.25f);
    program->SetChannelPressure(-0.5f);
    EXPECT_EQ(inputs->targets[kProgInputPitchBend], 0.25f);
    EXPECT_EQ(inputs->targets[kProgInputPressure], -0.5f);
    EXPECT_EQ(program->PressureValue(), -0.5f);
    float bend;
    // The pitch bend is also kept in the program's header record, as the bytes of a float.
    std::memcpy(&bend, program->Record(kProgramHeaderSlot) + kProgramHeaderPitchBendByte, sizeof(bend));
    EXPECT_EQ(bend, 0.25f);

    SignalBuffer* gate = GetModuleOutput(program->GetProgramModule(kKeyTriggSlot), 0);
    program->SetKeyTriggerGate(true);
    // The gate is written to all four values of the vector, not just the first.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(gate->data[k], 1.0f);
    program->SetKeyTriggerGate(false);
    EXPECT_EQ(gate->data[0], 0.0f);

    // Without those modules the values are kept and nothing is written.
    TestProgram bare(&kernel.globals);
    // On the next part, so it does not share the module arrays of the built program.
    bare.Init(kPart + 1, kernel.graph.get(), &kernel.globals, &kernel.pools);
    bare.SetChannelPressure(0.1f);
    bare.SetKeyTriggerGate(true);
    EXPECT_EQ(bare.PressureValue(), 0.1f);
    // The shared default output still reads 0, so the gate was not written there for want of a
    // KeyTrigg.
    EXPECT_EQ(GetSharedDefaultOutput()->data[0], 0.0f);
}

} // namespace ProgramTests
} // namespace Morvane::Kelto
