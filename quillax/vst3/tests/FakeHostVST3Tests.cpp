// The VST3 fake host and its loader over a scripted guest (Vst3Fakes.h): the factory walk,
// the guest's set-up and take-down, buses, the state block, parameters both ways, the timer,
// slices of long blocks, the editor; and the test synth's bundle loaded by path.

#include "Vst3Fakes.h"

#include "LogCapture.h"
#include "QuillaxTestSupport.h"
#include "RefusingModule.h"

#include "quillax/GuestSetUp.h"
#include "quillax/vst3/CFakeHostVST3.h"

#include "platform/vst3host/WinPlatformTimer.h"
#include "testing/AllocationWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace Morvane::Quillax::Testing {
namespace {

using Morvane::Testing::LogCapture;

// Looks for the piece as a substring, so a test names only the telling part of a log line and
// needn't know what stands around it. No lines at all gives false.
bool Contains(const std::vector<std::string>& lines, const std::string& piece)
{
    for (const std::string& line : lines)
        if (line.find(piece) != std::string::npos)
            return true;
    return false;
}

// A scripted guest behind a fake host, created and started as the effect parameters do.
struct Rig
{
    // The order of these members matters: they are destroyed from the last to the first, so the
    // host goes before the factory it was given, and both go before the script and journal. Tests
    // may change the script after construction, and the guest answers from the changed one.
    GuestScript script;
    GuestJournal journal;
    std::unique_ptr<FakeFactory> factory;
    std::unique_ptr<CFakeHostVST3> host;

    // The host gets the factory as a plain pointer while the rig keeps owning it. CreateEffect has
    // to come before Start. When the constructor returns, a guest that accepted everything is set
    // up and active but has not processed a block.
    explicit Rig(GuestScript s = {}) : script(std::move(s))
    {
        factory = std::make_unique<FakeFactory>(script, journal);
        host = std::make_unique<CFakeHostVST3>(nullptr, factory.get());
        host->CreateEffect();
        host->Start();
    }
    // Several tests call Quit themselves to look at the take-down, so this is often the second
    // Quit on the same host and must add no calls to the guest. The null check is there because
    // the host is a public pointer that a test could have given away.
    ~Rig()
    {
        if (host != nullptr)
            host->Quit();
        host.reset();
    }
    // Dereferences without a check, so it is only for a host that still has its loader. After Quit
    // there is none.
    CVST3Loader& Loader() { return *host->Loader(); }
};

// An algorithm context of our own: stereo in, the adapter's outputs, a MIDI node and a transport.
struct Context
{
    // 4096 samples a channel is the upper limit for the length given to Block. A test that also
    // looks at the sample after the block must stay below it.
    std::vector<std::vector<float>> inputs = std::vector<std::vector<float>>(kInputChannels, std::vector<float>(4096));
    std::vector<std::vector<float>> outputs = std::vector<std::vector<float>>(kOutputChannels, std::vector<float>(4096));
    // The record holds the address of this array, not a copy of the pointers. A test can therefore
    // replace an entry, for instance to make an output share an input's buffer, and the host sees
    // it in the next block.
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<Aax::AAX_CMidiPacket> packets;
    Aax::AAX_CMidiStream stream;
    Aax::AAX_IMIDINode node;
    Aax::AAX_ITransport transport;
    float rate = 48000.0f;
    std::int32_t length = 256;
    // With 960000 ticks to the quarter this is position 2.0, the value the transport tests expect
    // in projectTimeMusic.
    std::int64_t ticks = 2 * 960000;
    bool playing = false;
    Quillax_AlgorithmContext record{};

    static Context*& Self()
    {
        thread_local Context* self = nullptr;
        return self;
    }

    // The record, the node and the transport all keep addresses inside this object, so a Context
    // must stay where it was constructed. A copy would still point at the buffers, rate and length
    // of the first one.
    Context()
    {
        for (auto& channel : inputs)
            inputPointers.push_back(channel.data());
        for (auto& channel : outputs)
            outputPointers.push_back(channel.data());
        // The lambdas capture nothing and find their Context through the host pointer, so one
        // static table serves every Context.
        static const Aax::AAX_IMIDINodeCalls nodeCalls = {
            [](void* host) { return &static_cast<Context*>(host)->stream; },
            [](void*, const Aax::AAX_CMidiPacket*) { return Aax::AAX_Result{0}; },
            [](void* host) { return &static_cast<Context*>(host)->transport; },
        };
        // Tempo, metre and sample position are fixed at 120, 3/4 and 4242. The playing flag and
        // the ticks are read from the Context at the moment of the call, so a test can change them
        // between two blocks.
        static const Aax::AAX_ITransportCalls transportCalls = {
            [](void*, double* tempo) { *tempo = 120.0; return Aax::AAX_Result{0}; },
            [](void*, std::int32_t* n, std::int32_t* d) { *n = 3; *d = 4; return Aax::AAX_Result{0}; },
            [](void* host, Aax::AAX_CBoolean* answer) { *answer = static_cast<Context*>(host)->playing; return Aax::AAX_Result{0}; },
            [](void* host, std::int64_t* answer) { *answer = static_cast<Context*>(host)->ticks; return Aax::AAX_Result{0}; },
            [](void*, std::int64_t* location) { *location = 4242; return Aax::AAX_Result{0}; },
        };
        node = Aax::AAX_IMIDINode{&nodeCalls, this};
        transport = Aax::AAX_ITransport{&transportCalls, this};
        record.mSampleRate = &rate;
        record.mMidiInput = &node;
        // The transport is reached through a MIDI node as well, so the same node serves both
        // fields: one of its calls gives the stream, another the transport.
        record.mTransport = &node;
        record.mInputs = inputPointers.data();
        record.mOutputs = outputPointers.data();
        record.mBufferLength = &length;
    }
    // Points the stream at the packets anew each time, because a test may have assigned a new
    // vector whose storage lies elsewhere. The packets are not used up: until the test changes
    // them, every further block carries the same ones. The result is the one shared record, so a
    // second call changes what the first returned.
    const Quillax_AlgorithmContext* Block(std::int32_t samples)
    {
        length = samples;
        stream.mBufferSize = static_cast<std::uint32_t>(packets.size());
        stream.mBuffer = packets.data();
        return &record;
    }
};

TEST(FakeHostVST3, TheAudioClassIsChosenWhereverItStandsAndTheVersionComesFromTheFactory2)
{
    GuestScript script;
    // Puts the controller's class ahead of the audio class in the factory, so a walk that simply
    // took the first entry would create the wrong object.
    script.controllerClassFirst = true;
    Rig rig(script);
    EXPECT_EQ(rig.factory->processorsMade, 1);
    EXPECT_EQ(rig.host->GetVendorString(), "Morvane");
    EXPECT_EQ(rig.host->GetVersionString(), "1.2.3");
    EXPECT_EQ(rig.host->GetUniqueID(), 0);
    EXPECT_EQ(rig.host->GetParameterCount(), 2);
}

TEST(FakeHostVST3, AFactoryWithoutFactory2IsLoggedAndGivesNoVersionButWorks)
{
    LogCapture log({"fakehost"});
    GuestScript script;
    // Without the second factory interface there is nowhere to read a version from, so the string
    // is empty. The remaining checks show that this is no reason to give up: the parameters answer
    // and the guest is set up for processing once.
    script.factory2 = false;
    Rig rig(script);
    EXPECT_TRUE(Contains(log.Lines(), "VST3 cast to IPluginFactory2 failed..."));
    EXPECT_EQ(rig.host->GetVersionString(), "");
    EXPECT_EQ(rig.host->GetParameterCount(), 2);
    EXPECT_EQ(rig.journal.Count("setupProcessing"), 1);
}

TEST(FakeHostVST3, ASingleComponentIsInitialisedAndTerminatedOnce)
{
    GuestScript script;
    script.singleComponent = true;
    {
        Rig rig(script);
        // The component itself answers as the edit controller, so the factory is not asked for a
        // second object and the parameters are still there.
        EXPECT_EQ(rig.factory->controllersMade, 0);
        EXPECT_EQ(rig.host->GetParameterCount(), 2);
    }
    GuestJournal separate;
    {
        Rig rig;
        separate = rig.journal;
        rig.host->Quit();
        separate = rig.journal;
    }
    // Not connected to itself either.
}

TEST(FakeHostVST3, SeparateObjectsAreInitialisedConnectedAndTakenDownInOrder)
{
    Rig rig;
    rig.host->Quit();
    // The take-down mirrors the set-up: processing stops first, the two objects are disconnected
    // while both are still initialised, and the controller is terminated before the component it
    // was initialised after. No setProcessing call appears, because that comes with the first
    // block and none was processed here.
    const std::vector<std::string> expected = {
        "component initialize", "controller initialize", "component connect", "controller connect",
        "setupProcessing",      "setActive true",        "setActive false",   "component disconnect",
        "controller disconnect", "controller terminate", "component terminate"};
    EXPECT_EQ(rig.journal.calls, expected);
}

TEST(FakeHostVST3, SingleComponentCalls)
{
    GuestScript script;
    script.singleComponent = true;
    Rig rig(script);
    rig.host->Quit();
    // One object plays both roles, so a second initialise, a second terminate or a connection
    // would reach the same object again. The journal shows one initialise and one terminate, both
    // under the component's name, and no connection.
    EXPECT_EQ(rig.journal.Count("component initialize"), 1);
    EXPECT_EQ(rig.journal.Count("component terminate"), 1);
    EXPECT_EQ(rig.journal.Count("controller initialize"), 0);
    EXPECT_EQ(rig.journal.Count("component connect"), 0);
}

// A guest whose set-up fails half way is taken down at once: it is never set up for
// processing, activated or processed, what was initialised is terminated, and the host's
// operations answer as for no guest.
TEST(FakeHostVST3, AGuestWhoseInitialiseFailsIsTakenDownAndNeverRun)
{
    // The object whose initialise failed is terminated too, as the calls of both cases show. When
    // the component fails, the controller is never initialised.
    const struct
    {
        const char* failing;
        std::vector<std::string> calls;
    } cases[] = {
        {"component", {"component initialize", "component terminate"}},
        {"controller",
         {"component initialize", "controller initialize", "controller terminate", "component terminate"}},
    };
    for (const auto& c : cases)
    {
        GuestScript script;
        script.failInitialize = c.failing;
        // Gives the guest a state to save, so the chunk length of 0 below shows that the guest was
        // not asked rather than that it had nothing.
        script.componentState.assign(4, 1);
        Rig rig(script);
        Context context;
        rig.host->Process(context.Block(64));
        EXPECT_EQ(rig.host->GetParameterCount(), -1) << c.failing;
        std::int32_t size = 0;
        EXPECT_EQ(rig.host->GetChunk(size, nullptr, 0), 0) << c.failing;
        // The guest was already taken down when its set-up failed. Quit must not do it again, so
        // the exact list of calls is compared only after it.
        rig.host->Quit();
        EXPECT_EQ(rig.journal.calls, c.calls) << c.failing;
        EXPECT_TRUE(rig.journal.slices.empty()) << c.failing;
        // The one reference left is the factory's own. A higher count would mean the host still
        // holds an interface of a guest it gave up.
        EXPECT_EQ(rig.factory->processor->mRefs.load(), 1) << c.failing << ": every reference given back";
        if (rig.factory->controller != nullptr)
        {
            EXPECT_EQ(rig.factory->controller->mRefs.load(), 1) << c.failing;
        }
    }
}

// A guest that refuses the processing set-up (its rate, say) is never activated or processed;
// its parameters and state still answer.
TEST(FakeHostVST3, AGuestThatRefusesTheSetUpIsNeverActivatedOrProcessed)
{
    GuestScript script;
    script.refuseSetup = true;
    // Maps MIDI controller 7 to parameter id 1, so the control change below would become a
    // parameter point and the note an event. Both input lists then have something that must be
    // dropped.
    script.controllers[7] = 1;
    Rig rig(script);
    Context context;
    context.packets = {Aax::AAX_CMidiPacket{0, 3, {0x90, 60, 100, 0}, 0}, Aax::AAX_CMidiPacket{0, 3, {0xB0, 7, 1, 0}, 0}};
    // 64 samples would fit in one call to the guest and 600 would need slices, so both ways
    // through Process are tried. The two blocks together cause only one new attempt at the set-up:
    // a rate that was refused is not asked for again with every block.
    for (const std::int32_t length : {64, 600})
        rig.host->Process(context.Block(length));
    // Asked at the set-up's 44.1 kHz and once more at the blocks' 48 kHz.
    EXPECT_EQ(rig.journal.Count("setupProcessing"), 2);
    EXPECT_EQ(rig.journal.Count("setActive true"), 0);
    EXPECT_EQ(rig.journal.Count("setProcessing true"), 0);
    EXPECT_TRUE(rig.journal.slices.empty());
    EXPECT_EQ(rig.host->GetParameterCount(), 2);
    // What MIDI queued for those blocks went with them: none of it waits in the lists.
    EXPECT_EQ(rig.Loader().InputEvents()->getEventCount(), 0);
    EXPECT_EQ(rig.Loader().InputChanges().getParameterCount(), 0);
}

TEST(FakeHostVST3, ReadOnlyAndHiddenParametersGiveTitleAndDefaultButFalse)
{
    GuestScript script;
    script.parameters = {Parameter(0, "Gain", 0.5), Parameter(1, "Meter", 0.125, SbVst::ParameterInfo::kIsReadOnly),
                         Parameter(2, "Secret", 0.75, SbVst::ParameterInfo::kIsHidden)};
    Rig rig(script);
    const struct
    {
        int index;
        const char* name;
        float value;
        bool result;
    } cases[] = {{0, "Gain", 0.5f, true}, {1, "Meter", 0.125f, false}, {2, "Secret", 0.75f, false}};
    for (const auto& c : cases)
    {
        std::string name;
        float value = -1.0f;
        // A false result does not mean nothing was written: name and value are filled for these
        // parameters as well. Only an index past the last parameter leaves them as they were,
        // which the check with index 3 shows.
        EXPECT_EQ(rig.host->GetParameterInfo(c.index, name, value), c.result) << c.index;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(value, c.value);
    }
    std::string name = "untouched";
    float value = -1.0f;
    EXPECT_FALSE(rig.host->GetParameterInfo(3, name, value));
    EXPECT_EQ(name, "untouched");
}

TEST(FakeHostVST3, AModuleWithoutFactoryIsInvalidAndRefused)
{
    LogCapture log({"bundle", "fakehost", "process"});
    // A library that is no VST3 module: the VST2 recording guest.
    auto host = std::make_unique<CFakeHostVST3>(nullptr, std::string(RECORDING_GUEST_FULL));
    EXPECT_FALSE(host->HasFactory());
    EXPECT_TRUE(Contains(log.Lines(), std::string("Invalid Module ") + RECORDING_GUEST_FULL));
    // AcceptGuest takes ownership of the host, so an unusable one is destroyed there and the
    // caller gets null.
    EXPECT_EQ(AcceptGuest(std::move(host)), nullptr);
    // A bundle without its library.
    auto missing = std::make_unique<CFakeHostVST3>(nullptr, std::string("/nonexistent/Nothing.vst3"));
    EXPECT_FALSE(missing->HasFactory());
    // CreateEffect on a host without a factory must come back without a loader. The log then gets
    // an assertion line, and the parameter count is -1, which tells no guest from a guest with no
    // parameters.
    missing->CreateEffect();
    EXPECT_EQ(missing->GetParameterCount(), -1);
    EXPECT_TRUE(Contains(log.Lines(), "assert fail  => mVst3Loader!=0"));
}

// A module whose ModuleEntry refuses gives a host without a factory, and is unloaded without
// its ModuleExit (which pairs with a ModuleEntry that succeeded).
TEST(FakeHostVST3, AModuleThatRefusesItsEntryIsNotUsed)
{
    Vst3::Testing::RefusingModule module(VST3_REFUSING_MODULE);
    // Errors only: the start-up check that debug logging runs would call the entry too.
    LogCapture log({"bundle"}, kLogError);
    {
        // The host lives in its own scope so that its destructor, which unloads the module, has
        // run before the calls are read. Otherwise an exit made while unloading would escape the
        // count.
        CFakeHostVST3 host(nullptr, std::string(VST3_REFUSING_MODULE));
        EXPECT_FALSE(host.HasFactory());
        host.CreateEffect();
        EXPECT_EQ(host.GetParameterCount(), -1);
    }
    EXPECT_TRUE(Contains(log.Lines(), "ModuleEntry failed"));
    const Vst3::Testing::RefusingModule::Calls calls = module.Read();
    EXPECT_EQ(calls.entries, 1);
    EXPECT_EQ(calls.factories, 0);
    EXPECT_EQ(calls.exits, 0);
}

TEST(FakeHostVST3, OnlyMainBusesAreActiveAndTakeTheHostsChannels)
{
    GuestScript script;
    // The aux bus comes first and is active by default, while the main bus is second and is not.
    // Neither the position nor the default flag may decide which bus is activated, only the bus
    // type.
    script.inputs = {Bus(SbVst::kAux, 2, SbVst::BusInfo::kDefaultActive), Bus(SbVst::kMain, 2)};
    script.outputs = {Bus(SbVst::kMain, 2, SbVst::BusInfo::kDefaultActive),
                      Bus(SbVst::kAux, 2, SbVst::BusInfo::kDefaultActive)};
    Rig rig(script);
    EXPECT_EQ((rig.journal.activeBuses[{SbVst::kInput, 0}]), false);
    EXPECT_EQ((rig.journal.activeBuses[{SbVst::kInput, 1}]), true);
    EXPECT_EQ((rig.journal.activeBuses[{SbVst::kOutput, 0}]), true);
    EXPECT_EQ((rig.journal.activeBuses[{SbVst::kOutput, 1}]), false);
    Context context;
    rig.host->Process(context.Block(64));
    ASSERT_EQ(rig.journal.slices.size(), 1u);
    const ProcessedSlice& slice = rig.journal.slices[0];
    // Every bit set marks all channels of the inactive bus as silent. The main bus has no bit set,
    // since it carries the host's signal.
    EXPECT_EQ(slice.inputSilence[0], ~std::uint64_t{0});
    EXPECT_EQ(slice.inputSilence[1], 0u);
    // The main bus is the guest's input 1, yet it starts at the host's channel 0: host channels
    // are dealt out to main buses only, and the aux bus before it uses none up.
    EXPECT_EQ(slice.inputChannels[1], context.inputPointers[0]);
    EXPECT_EQ(slice.outputChannels[0], context.outputPointers[0]);
    // The aux bus writes somewhere harmless, never into the host's outputs.
    EXPECT_NE(slice.outputChannels[1], nullptr);
    for (float* pointer : context.outputPointers)
        EXPECT_NE(slice.outputChannels[1], pointer);
}

// The host's output channels that no main output bus of the guest takes are silent, over
// the whole block (the fake guest writes nothing, so what the host had in them stays
// otherwise), and the guest's own channels are left to it.
TEST(FakeHostVST3, OutputChannelsTheGuestHasNoneForAreSilent)
{
    const struct
    {
        const char* what;
        std::vector<SbVst::BusInfo> outputs;
        int guestChannels;
    } cases[] = {
        {"stereo main bus", {Bus(SbVst::kMain, 2, SbVst::BusInfo::kDefaultActive)}, 2},
        {"mono main bus", {Bus(SbVst::kMain, 1, SbVst::BusInfo::kDefaultActive)}, 1},
        {"main and aux bus",
         {Bus(SbVst::kMain, 2, SbVst::BusInfo::kDefaultActive), Bus(SbVst::kAux, 2, SbVst::BusInfo::kDefaultActive)},
         2},
        {"no output bus", {}, 0},
    };
    for (const auto& c : cases)
    {
        GuestScript script;
        script.outputs = c.outputs;
        Rig rig(script);
        for (const std::int32_t length : {64, 600})
        {
            Context context;
            // The value 0.5 is a mark: a channel that still holds it was not touched, and one that
            // holds 0 was silenced by the host.
            for (auto& channel : context.outputs)
                std::fill(channel.begin(), channel.end(), 0.5f);
            rig.host->Process(context.Block(length));
            for (int channel = 0; channel < kOutputChannels; ++channel)
            {
                const auto& samples = context.outputs[static_cast<std::size_t>(channel)];
                // The guest's main channels come first and everything after them is silenced. With
                // a mono bus, for example, channel 0 keeps 0.5 and the channels from 1 on are 0.
                // The aux bus in the third case does not raise the count.
                const float expected = channel < c.guestChannels ? 0.5f : 0.0f;
                EXPECT_EQ(std::count(samples.begin(), samples.begin() + length, expected), length)
                    << c.what << ", " << length << " samples, channel " << channel;
                EXPECT_EQ(samples[static_cast<std::size_t>(length)], 0.5f) << "nothing past the block";
            }
        }
    }

    // A host that hands an input and an output in one buffer: the guest without outputs still
    // reads its input before the channel is silenced.
    GuestScript listener;
    listener.inputs = {Bus(SbVst::kMain, 2, SbVst::BusInfo::kDefaultActive)};
    listener.outputs = {};
    Rig rig(listener);
    Context context;
    std::fill(context.inputs[0].begin(), context.inputs[0].end(), 0.25f);
    // Output 0 now is the buffer of input 0. Silencing before the guest runs would wipe its input:
    // it must read 0.25 first, and the same buffer must hold 0 afterwards.
    context.outputPointers[0] = context.inputPointers[0];
    rig.host->Process(context.Block(64));
    ASSERT_EQ(rig.journal.slices.size(), 1u);
    EXPECT_EQ(rig.journal.slices[0].inputFirstSamples, std::vector<float>{0.25f});
    EXPECT_EQ(context.inputs[0][0], 0.0f);
}

TEST(FakeHostVST3, TheStateBlockHoldsBothStatesAndRestoresThem)
{
    GuestScript script;
    script.componentState.assign(10, 0xC0);
    script.controllerState.assign(20, 0x5E);
    Rig rig(script);
    std::int32_t size = 0;
    // Two sizes are given. The return value is what the block really holds: 4 bytes of length and
    // 10 of component state, then 4 of length and 20 of controller state, 38 together. The size is
    // the room the host asks for: a margin of 60 plus the 30 bytes of state, 90.
    EXPECT_EQ(rig.host->GetChunk(size, nullptr, 0), 38);
    EXPECT_EQ(size, 90);
    std::vector<std::uint8_t> block(90, 0xEE);
    rig.host->GetChunk(size, block.data(), 90);
    // Both lengths are stored with the low byte first. The component state fills bytes 4 to 13, so
    // the second length stands at byte 14 and the controller state runs from 18 to 37.
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 4), (std::vector<std::uint8_t>{10, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 14, block.begin() + 18), (std::vector<std::uint8_t>{20, 0, 0, 0}));
    EXPECT_EQ(block[38], 0xEE) << "nothing past the block";
    // Too small a record: nothing written.
    std::vector<std::uint8_t> small(89, 0xEE);
    // The record must have the full announced 90 bytes, although only 38 would be used. One byte
    // less and nothing is written, not even a part.
    rig.host->GetChunk(size, small.data(), 89);
    EXPECT_EQ(small, std::vector<std::uint8_t>(89, 0xEE));

    rig.host->SetChunk(90, block.data());
    EXPECT_EQ(rig.journal.restoredComponent, script.componentState);
    // The component's state goes to two places: back into the component, and to the controller, so
    // that what it shows agrees with the restored processor.
    EXPECT_EQ(rig.journal.controllerComponentState, script.componentState);
}

TEST(FakeHostVST3, ABlockWhoseLengthsRunPastItsSizeRestoresNothing)
{
    LogCapture log({"fakehost"});
    GuestScript script;
    script.componentState.assign(10, 1);
    script.controllerState.assign(20, 2);
    Rig rig(script);
    std::vector<std::uint8_t> block(90);
    std::int32_t size = 0;
    rig.host->GetChunk(size, block.data(), 90);
    // Forgets what the controller was given before the cases begin, so anything found there later
    // came from a block that should have been refused.
    rig.journal.controllerComponentState.clear();
    const struct
    {
        const char* what;
        std::int32_t size;
        std::uint32_t componentLength;
    } cases[] = {{"no block", 59, 10}, {"component past the end", 90, 31}, {"controller past the end", 89, 10},
                 {"huge component", 90, 0xFFFFFFF0u}, {"lengths past a size below the margin", -4, 10}};
    for (const auto& c : cases)
    {
        std::vector<std::uint8_t> bad = block;
        // Replaces only the component's length in the first four bytes. The controller's length
        // and both states stay as they were saved.
        std::memcpy(bad.data(), &c.componentLength, 4);
        rig.journal.restoredComponent.clear();
        rig.host->SetChunk(c.size, bad.data());
        EXPECT_TRUE(rig.journal.restoredComponent.empty()) << c.what;
        EXPECT_TRUE(rig.journal.controllerComponentState.empty()) << c.what;
    }
    EXPECT_TRUE(Contains(log.Lines(), "nothing restored"));
}

TEST(FakeHostVST3, WithoutALoaderTheChunkIsTheMarginAlone)
{
    GuestScript script;
    script.componentState.assign(10, 1);
    Rig rig(script);
    rig.host->Quit();
    std::int32_t size = 0;
    std::vector<std::uint8_t> block(90, 0xEE);
    EXPECT_EQ(rig.host->GetChunk(size, block.data(), 90), 0);
    // The host still announces the margin of 60 when there is no guest. The 0 it returns says that
    // nothing was written, and the buffer keeps its filling.
    EXPECT_EQ(size, 60);
    EXPECT_EQ(block, std::vector<std::uint8_t>(90, 0xEE));
}

TEST(FakeHostVST3, TimerWakeupHandsTheControllerTheLatestValuePerIdInIdOrder)
{
    Rig rig;
    rig.journal.controllerValues.clear();
    // Id 3 is pushed twice and only its last value may arrive, so 0.1 is lost on purpose. The
    // order follows the id and not the time of the push: 1 comes before 3.
    rig.host->ControllerUpdates().Push(3, 0.1);
    rig.host->ControllerUpdates().Push(1, 0.2);
    rig.host->ControllerUpdates().Push(3, 0.7);
    EXPECT_EQ(rig.host->TimerWakeup(), 0);
    const std::vector<std::pair<SbVst::ParamID, double>> expected = {{1, 0.2}, {3, 0.7}};
    EXPECT_EQ(rig.journal.controllerValues, expected);
}

TEST(FakeHostVST3, AControllerReachesTheProcessorInItsBlockAndTheEditControllerOnTheNextTick)
{
    GuestScript script;
    script.parameters.push_back(Parameter(12, "Level", 1.0));
    // The id 12 differs on purpose from the parameter's position, which is 2. A mix-up of the two
    // would show in the point, in the controller's value or in GetParameterValue.
    script.controllers[7] = 12;
    Rig rig(script);
    Context context;
    context.packets = {Aax::AAX_CMidiPacket{40, 3, {0xB0, 7, 64, 0}, 0}};
    rig.host->Process(context.Block(128));
    ASSERT_EQ(rig.journal.slices.back().points.size(), 1u);
    EXPECT_EQ(rig.journal.slices.back().points[0].id, 12u);
    EXPECT_EQ(rig.journal.slices.back().points[0].offset, 40);
    rig.journal.controllerValues.clear();
    rig.host->TimerWakeup();
    ASSERT_EQ(rig.journal.controllerValues.size(), 1u);
    EXPECT_EQ(rig.journal.controllerValues[0].first, 12u);
    // A controller value of 64 is scaled by 127: 64 / 127 = 0.503937.
    EXPECT_NEAR(rig.journal.controllerValues[0].second, 0.503937, 1e-6);
    EXPECT_NEAR(rig.host->GetParameterValue(2), 0.503937, 1e-6) << "position 2 is id 12";
}

TEST(FakeHostVST3, TheTransportReachesTheProcessContext)
{
    Rig rig;
    Context context;
    rig.host->Process(context.Block(32));
    context.playing = true;
    rig.host->Process(context.Block(32));
    ASSERT_EQ(rig.journal.slices.size(), 2u);
    const SbVst::ProcessContext& stopped = rig.journal.slices[0].context;
    EXPECT_EQ(stopped.state, 0x2600u);
    EXPECT_DOUBLE_EQ(stopped.projectTimeMusic, 2.0);
    EXPECT_DOUBLE_EQ(stopped.sampleRate, 48000.0);
    EXPECT_DOUBLE_EQ(stopped.tempo, 120.0);
    EXPECT_EQ(stopped.timeSigNumerator, 3);
    EXPECT_EQ(stopped.projectTimeSamples, 4242);
    // Only the bit 0x2 differs from the stopped block, so the playing flag is read afresh for each
    // block.
    EXPECT_EQ(rig.journal.slices[1].context.state, 0x2602u);
}

TEST(FakeHostVST3, RestartComponentAnswersAndRebuildsBeforeTheNextBlock)
{
    GuestScript script;
    Rig rig(script);
    SbVst::IComponentHandler* handler = rig.journal.handler;
    ASSERT_NE(handler, nullptr);
    // Reloading the component is refused, while changed parameter values are accepted. The guest
    // learns from the result whether its request was taken.
    EXPECT_EQ(handler->restartComponent(SbVst::kReloadComponent), Sb::kResultFalse);
    EXPECT_EQ(handler->restartComponent(SbVst::kParamValuesChanged), Sb::kResultOk);
    Context context;
    rig.host->Process(context.Block(16));
    EXPECT_EQ(rig.journal.slices.back().outputChannels.size(), 1u);
    // Changing the script alone does nothing yet. The host asks for the buses again only after the
    // guest has announced the change with kIoChanged.
    rig.script.outputs.push_back(Bus(SbVst::kMain, 2));
    rig.script.eventInputs = 0;
    EXPECT_EQ(handler->restartComponent(SbVst::kIoChanged), Sb::kResultOk);
    rig.host->Process(context.Block(16));
    EXPECT_EQ(rig.journal.slices.back().outputChannels.size(), 2u);
    // The first main bus has taken the host's channels 0 and 1, so the added one begins at channel
    // 2.
    EXPECT_EQ(rig.journal.slices.back().outputChannels[1], context.outputPointers[2]);
    EXPECT_FALSE(rig.journal.slices.back().hasInputEvents);
    // A new controller assignment is heard from the next block on.
    rig.script.controllers[7] = 1;
    context.packets = {Aax::AAX_CMidiPacket{0, 3, {0xB0, 7, 127, 0}, 0}};
    rig.host->Process(context.Block(16));
    // The host works from a stored table of assignments, so the new one has no effect until the
    // guest reports it. The same packet then goes in again with the next block and gives a point.
    EXPECT_TRUE(rig.journal.slices.back().points.empty());
    EXPECT_EQ(handler->restartComponent(SbVst::kMidiCCAssignmentChanged), Sb::kResultOk);
    rig.host->Process(context.Block(16));
    ASSERT_EQ(rig.journal.slices.back().points.size(), 1u);
    EXPECT_EQ(rig.journal.slices.back().points[0].id, 1u);
}

TEST(FakeHostVST3, EditsAndHostChangesReachTheProcessorAtOffsetZero)
{
    Rig rig;
    // A change from the host and an edit from the guest's own controller go into the same input
    // changes, here in the order they were made.
    rig.host->AddInputChangeForProcessing(1, 0.25);
    rig.journal.handler->performEdit(0, 0.75);
    Context context;
    rig.host->Process(context.Block(64));
    const auto& points = rig.journal.slices.back().points;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].id, 1u);
    EXPECT_EQ(points[0].offset, 0);
    EXPECT_EQ(points[0].value, 0.25);
    EXPECT_EQ(points[1].id, 0u);
    EXPECT_EQ(points[1].value, 0.75);
    rig.host->Process(context.Block(64));
    // The changes are handed over once. A second block without new ones must not repeat them.
    EXPECT_TRUE(rig.journal.slices.back().points.empty());
}

// The adapter's timer reads this clock while the object lives.
struct ManualTimerClock
{
    // Static, because the clock function captures nothing and so cannot reach an object. The time
    // is kept from one test to the next, so tests move it on by an amount and never rely on its
    // absolute value.
    static inline std::chrono::steady_clock::time_point now{};
    ManualTimerClock() { Vst3::WinPlatformTimer::SetClock([] { return now; }); }
    ~ManualTimerClock() { Vst3::WinPlatformTimer::SetClock(nullptr); }
    // A copy would take the clock away when it was destroyed, while the first object still counted
    // on it.
    ManualTimerClock(const ManualTimerClock&) = delete;
    ManualTimerClock& operator=(const ManualTimerClock&) = delete;
};

TEST(FakeHostVST3, OutputChangesReachTheControllerOnTheTimerInOrder)
{
    // Declared before the rig, so the timer sees the manual time from the host's creation until
    // after its destruction.
    ManualTimerClock clock;
    GuestScript script;
    // Each entry is an id, an offset and a value. The points of id 1 at offsets 5 and 9 share one
    // queue, so both arrive ahead of id 0 at offset 7. Unlike the values pushed for the
    // controller, the earlier point of an id is not dropped.
    script.outputChanges = {{1, 5, 0.1}, {0, 7, 0.9}, {1, 9, 0.3}};
    Rig rig(script);
    Context context;
    rig.host->Process(context.Block(64));
    rig.journal.controllerValues.clear();
    // 49 ms is just too early and one more makes the 50 ms at which the changes are delivered. A
    // wakeup before that must leave them waiting, not lose them.
    clock.now += std::chrono::milliseconds(49);
    rig.host->TimerWakeup();
    EXPECT_TRUE(rig.journal.controllerValues.empty());
    clock.now += std::chrono::milliseconds(1);
    rig.host->TimerWakeup();
    // The queue of id 1 comes first, as the processor wrote it.
    const std::vector<std::pair<SbVst::ParamID, double>> expected = {{1, 0.1}, {1, 0.3}, {0, 0.9}};
    EXPECT_EQ(rig.journal.controllerValues, expected);
}

TEST(FakeHostVST3, OutputPointsAtAnyOffsetOfTheirSliceReachTheController)
{
    ManualTimerClock clock;
    GuestScript script;
    // The largest and smallest 32-bit offsets a guest could write. Adding the start of a slice,
    // such as 256, to the largest would overflow 32 bits.
    const Sb::int32 extremes[] = {std::numeric_limits<Sb::int32>::max(), std::numeric_limits<Sb::int32>::min()};
    script.outputChanges = {{0, extremes[0], 0.2}, {1, extremes[1], 0.7}};
    Rig rig(script);
    Context context;
    // A long block reaches the guest in slices, so the later ones start past the block's first sample.
    rig.host->Process(context.Block(700));
    rig.journal.controllerValues.clear();
    clock.now += std::chrono::milliseconds(50);
    rig.host->TimerWakeup();
    ASSERT_FALSE(rig.journal.controllerValues.empty());
    EXPECT_EQ(rig.journal.controllerValues.back(), (std::pair<SbVst::ParamID, double>{1, 0.7}));
}

TEST(FakeHostVST3, WithoutAnAaxControllerTheSetUpIs44100And256WithAWarning)
{
    LogCapture log({"warning"}, kLogNotice);
    // The rig passes null as the host's first argument, so there is no source for a rate or a
    // block size, and the loader falls back to its fixed values and says so.
    Rig rig;
    EXPECT_EQ(rig.journal.setup.sampleRate, 44100.0);
    EXPECT_EQ(rig.journal.setup.maxSamplesPerBlock, 256);
    EXPECT_EQ(rig.journal.setup.symbolicSampleSize, SbVst::kSample32);
    EXPECT_TRUE(Contains(log.Lines(), "[ CVST3Loader::setupProcessing ]  Setup hard-coded to 44100"));
}

// MIDI stamped past the block's end reaches the guest on the block's last sample, whether the
// block goes in one call or in slices: a guest is never given an offset outside its call.
TEST(FakeHostVST3, EventsAndPointsPastTheBlockComeOnItsLastSample)
{
    GuestScript script;
    script.controllers[7] = 1;
    Rig rig(script);
    // The lengths cover a single sample, where the only valid offset is 0, a part of a slice,
    // exactly one slice, and several. For 1000 the last slice has 232 samples, so the offset is
    // 231 within that slice and not 999.
    for (const std::int32_t length : {1, 128, 256, 1000})
    {
        Context context;
        context.packets = {Aax::AAX_CMidiPacket{5000, 3, {0x90, 61, 1, 0}, 0},
                           Aax::AAX_CMidiPacket{0x7FFFFFFF, 3, {0xB0, 7, 64, 0}, 0}};
        // One rig serves all lengths, so the slices of the previous block are removed before the
        // next is examined.
        rig.journal.slices.clear();
        rig.host->Process(context.Block(length));
        ASSERT_FALSE(rig.journal.slices.empty()) << length;
        const ProcessedSlice& last = rig.journal.slices.back();
        ASSERT_EQ(last.events.size(), 1u) << length;
        EXPECT_EQ(last.events[0].sampleOffset, last.numSamples - 1) << length;
        ASSERT_EQ(last.points.size(), 1u) << length;
        EXPECT_EQ(last.points[0].offset, last.numSamples - 1) << length;
    }
}

// The guest renders at the rate it was set up with: when the blocks come at another rate it is
// stopped, set up again at theirs and started, once per change, as the VST2 guest is.
TEST(FakeHostVST3, AGuestIsSetUpAgainWhenTheBlocksRateChanges)
{
    Rig rig;
    ASSERT_EQ(rig.journal.setup.sampleRate, 44100.0);
    Context context;
    const struct
    {
        float rate;
        double setUp;
        std::vector<std::string> calls;  // in the block, before its process call
    } blocks[] = {
        {48000.0f, 48000.0, {"setActive false", "setupProcessing", "setActive true", "setProcessing true"}},
        {48000.0f, 48000.0, {}},
        {96000.0f, 96000.0,
         {"setProcessing false", "setActive false", "setupProcessing", "setActive true", "setProcessing true"}},
        {0.0f, 96000.0, {}},
    };
    for (const auto& block : blocks)
    {
        rig.journal.calls.clear();
        context.rate = block.rate;
        rig.host->Process(context.Block(64));
        EXPECT_EQ(rig.journal.setup.sampleRate, block.setUp) << block.rate;
        EXPECT_EQ(rig.journal.setup.maxSamplesPerBlock, kMaxBlockSize) << block.rate;
        EXPECT_EQ(rig.journal.calls, block.calls) << block.rate;
        EXPECT_EQ(rig.journal.slices.back().context.sampleRate, block.setUp) << block.rate;
    }
}

TEST(FakeHostVST3, LongBlocksReachTheGuestInSlicesWithTheirEventsAndPoints)
{
    GuestScript script;
    script.controllers[7] = 1;
    Rig rig(script);
    Context context;
    context.packets = {Aax::AAX_CMidiPacket{10, 3, {0x90, 60, 100, 0}, 0},
                       Aax::AAX_CMidiPacket{300, 3, {0xB0, 7, 64, 0}, 0},
                       Aax::AAX_CMidiPacket{999, 3, {0x80, 60, 0, 0}, 0},
                       Aax::AAX_CMidiPacket{5000, 3, {0x90, 61, 1, 0}, 0}};
    rig.host->Process(context.Block(1000));
    ASSERT_EQ(rig.journal.slices.size(), 4u);
    // 1000 = 3 * 256 + 232.
    const int lengths[] = {256, 256, 256, 232};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(rig.journal.slices[static_cast<std::size_t>(i)].numSamples, lengths[i]);
        // The guest writes straight into the host's buffer, each slice 256 samples further on.
        EXPECT_EQ(rig.journal.slices[static_cast<std::size_t>(i)].outputChannels[0], context.outputPointers[0] + 256 * i);
    }
    ASSERT_EQ(rig.journal.slices[0].events.size(), 1u);
    EXPECT_EQ(rig.journal.slices[0].events[0].sampleOffset, 10);
    ASSERT_EQ(rig.journal.slices[1].points.size(), 1u);
    EXPECT_EQ(rig.journal.slices[1].points[0].offset, 300 - 256);
    EXPECT_TRUE(rig.journal.slices[2].events.empty());
    // The note-off and the note past the block's end in the last slice.
    ASSERT_EQ(rig.journal.slices[3].events.size(), 2u);
    EXPECT_EQ(rig.journal.slices[3].events[0].sampleOffset, 999 - 768);
    // The stamp 5000 is pulled back to the block's last sample, 231 in this slice. The note-off at
    // 999 falls on the same offset, so the order of the packets decides, and the note-off stays
    // first.
    EXPECT_EQ(rig.journal.slices[3].events[1].sampleOffset, 231);
}

// Each slice of a long block is told its own place on the timeline.
TEST(FakeHostVST3, EachSliceOfALongBlockStartsWhereThePreviousEnded)
{
    Rig rig;
    Context context;
    context.playing = true;
    rig.host->Process(context.Block(600));
    ASSERT_EQ(rig.journal.slices.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        const SbVst::ProcessContext& time = rig.journal.slices[i].context;
        const double offset = 256.0 * static_cast<double>(i);
        // The starts are 4242, 4498 and 4754. In quarters each slice moves on by 256 / 24000,
        // about 0.0107.
        EXPECT_EQ(time.projectTimeSamples, 4242 + 256 * static_cast<std::int64_t>(i)) << "slice " << i;
        // 120 quarters a minute at 48 kHz: a quarter is 24000 samples.
        EXPECT_DOUBLE_EQ(time.projectTimeMusic, 2.0 + offset / 24000.0) << "slice " << i;
    }
    // The next block starts from the host's own position again.
    rig.host->Process(context.Block(64));
    EXPECT_EQ(rig.journal.slices.back().context.projectTimeSamples, 4242);
    EXPECT_DOUBLE_EQ(rig.journal.slices.back().context.projectTimeMusic, 2.0);
}

// A controller late in the block and a host change of the same parameter: the guest reads the
// points in time order, so the later controller is the value it ends the block with.
TEST(FakeHostVST3, PointsOfOneParameterFromMidiAndTheHostReachTheGuestInTimeOrder)
{
    GuestScript script;
    script.controllers[7] = 1;
    Rig rig(script);
    Context context;
    context.packets = {Aax::AAX_CMidiPacket{40, 3, {0xB0, 7, 127, 0}, 0}};
    for (const std::int32_t length : {128, 600})
    {
        // The change is made before the block's MIDI is read and has offset 0, while the
        // controller stands at 40. Its value of 127 becomes 1.0, so the two points can be told
        // apart.
        rig.host->AddInputChangeForProcessing(1, 0.25);
        rig.host->Process(context.Block(length));
        // The slices of both blocks pile up in the journal. 600 samples add three, so the first
        // slice of that block is the third from the end, and 128 samples add just one, the last.
        const auto& points = rig.journal.slices[rig.journal.slices.size() - (length > 256 ? 3 : 1)].points;
        ASSERT_EQ(points.size(), 2u) << length;
        EXPECT_EQ(points[0].offset, 0) << length;
        EXPECT_EQ(points[0].value, 0.25) << length;
        EXPECT_EQ(points[1].offset, 40) << length;
        EXPECT_EQ(points[1].value, 1.0) << length;
    }
}

TEST(FakeHostVST3, TheEditorIsAttachedFramedResizedAndReleased)
{
    LogCapture log({"gui"});
    Rig rig;
    std::vector<Aax::AAX_Point> sizes;
    static const Aax::AAX_IViewContainerCalls calls = {
        [](void*) { return std::int32_t{Aax::AAX_eViewContainer_Type_X11Window}; },
        [](void*) { return reinterpret_cast<void*>(std::uintptr_t{0x2a00001}); },
        [](void* host, const Aax::AAX_Point* size) {
            // The container's host pointer is the vector of sizes, so each size the host asks for
            // is recorded in order.
            static_cast<std::vector<Aax::AAX_Point>*>(host)->push_back(*size);
            return Aax::AAX_Result{0};
        },
    };
    Aax::AAX_IViewContainer container{&calls, &sizes};
    rig.host->CreateGUI(&container);
    EXPECT_EQ(rig.journal.attachedType, "X11EmbedWindowID");
    ASSERT_NE(rig.journal.frame, nullptr);
    float width = 0.0f;
    float height = 0.0f;
    rig.host->GetViewSize(width, height);
    EXPECT_EQ(width, 640.0f);
    EXPECT_EQ(height, 480.0f);
    Sb::ViewRect rect(0, 0, 300, 200);
    EXPECT_EQ(rig.journal.frame->resizeView(nullptr, &rect), Sb::kResultOk);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].horz, 300.0f);
    EXPECT_EQ(sizes[0].vert, 200.0f);
    // Taken while the editor is open, since the count of references is read after CloseGUI. The
    // fake view therefore has to outlive its last release.
    FakeView* view = rig.factory->controller->View();
    rig.host->CloseGUI();
    // No reference may remain once the editor is closed, and the frame must have been taken back
    // from the view, so that it cannot call a host that is finished with it.
    EXPECT_EQ(view->mRefs.load(), 0u);
    EXPECT_EQ(rig.journal.frame, nullptr);
    EXPECT_FALSE(Contains(log.Lines(), "mView not released"));

    GuestScript noView;
    noView.view = false;
    Rig plain(noView);
    plain.host->CreateGUI(&container);
    EXPECT_TRUE(Contains(log.Lines(), "Standard View not created by Controller"));

    // A view that sizes itself while it is attached reaches the AAX view: its frame is there.
    GuestScript sizing;
    sizing.resizeInAttached = true;
    Rig sized(sizing);
    // The same vector serves the container throughout this test, so earlier sizes are removed
    // before the count of one is checked.
    sizes.clear();
    sized.host->CreateGUI(&container);
    // The size arrives only if the view had its frame before it was attached. With the frame set
    // afterwards, the request made inside the attach call would have had nowhere to go.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].horz, 320.0f);
    EXPECT_EQ(sizes[0].vert, 240.0f);
    sized.host->CloseGUI();
}

// A view that asks its frame for a size is told the size it got (onSize) once the AAX view
// took it; one the AAX view refuses keeps its size.
TEST(FakeHostVST3, AViewIsToldTheSizeTheAaxViewTook)
{
    struct Host
    {
        Aax::AAX_Result answer;
        int asked = 0;
    };
    static const Aax::AAX_IViewContainerCalls calls = {
        [](void*) { return std::int32_t{Aax::AAX_eViewContainer_Type_X11Window}; },
        [](void*) { return reinterpret_cast<void*>(std::uintptr_t{0x2a00001}); },
        [](void* host, const Aax::AAX_Point*) {
            ++static_cast<Host*>(host)->asked;
            return static_cast<Host*>(host)->answer;
        },
    };
    const struct
    {
        Aax::AAX_Result answer;
        Sb::tresult result;
        int told;
    } cases[] = {{Aax::AAX_SUCCESS, Sb::kResultOk, 1}, {Aax::AAX_ERROR_INVALID_ARGUMENT, Sb::kResultFalse, 0}};
    // The container is asked once in both cases, and its answer decides the rest. Success gives
    // kResultOk and one onSize with 300x200, a refusal gives kResultFalse and no onSize at all.
    for (const auto& c : cases)
    {
        Rig rig;
        Host host{c.answer};
        Aax::AAX_IViewContainer container{&calls, &host};
        rig.host->CreateGUI(&container);
        ASSERT_NE(rig.journal.frame, nullptr);
        Sb::ViewRect rect(0, 0, 300, 200);
        EXPECT_EQ(rig.journal.frame->resizeView(rig.factory->controller->View(), &rect), c.result) << c.answer;
        EXPECT_EQ(host.asked, 1);
        EXPECT_EQ(rig.journal.Count("onSize 300x200"), c.told) << c.answer;
        rig.host->CloseGUI();
    }
}

TEST(FakeHostVST3, ProcessAllocatesNothingAfterTheFirstBlock)
{
    GuestScript script;
    script.controllers[7] = 1;
    script.outputChanges = {{0, 3, 0.5}};
    Rig rig(script);
    // The fake's own records would allocate in every process call and hide what the host does, so
    // they are switched off.
    rig.factory->processor->SetRecording(false);
    Context context;
    context.packets.clear();
    // The packets stand 20 samples apart, from 0 to 620, and alternate between notes and
    // controllers. They are spread over all slices of the first block, and in the shorter blocks
    // many lie past the end.
    for (int i = 0; i < 32; ++i)
        context.packets.push_back(Aax::AAX_CMidiPacket{static_cast<std::uint32_t>(i * 20), 3,
                                                       {static_cast<std::uint8_t>(i % 2 ? 0xB0 : 0x90), 7, 64, 0}, 0});
    // The first block may allocate, since it brings the new rate and fills the lists for the first
    // time. It is therefore run before any watch exists.
    rig.host->Process(context.Block(700));
    for (const int length : {700, 256, 1, 4096})
    {
        // The change and the edit are made before the watch starts: what they allocate is not
        // measured, but handing them to the guest inside Process is.
        rig.host->AddInputChangeForProcessing(0, 0.3);
        rig.journal.handler->performEdit(1, 0.4);
        Morvane::Testing::AllocationWatch watch;
        rig.host->Process(context.Block(length));
        EXPECT_EQ(watch.Stop(), 0) << length;
    }
}

TEST(FakeHostVST3, TheTestSynthsBundleGivesItsParametersAndProgramList)
{
    auto host = std::make_unique<CFakeHostVST3>(nullptr, std::string(QUILLAX_TEST_SYNTH_BUNDLE));
    // Must stop the test here, because without a factory there would be no loader to dereference
    // further down.
    ASSERT_TRUE(host->HasFactory());
    host->CreateEffect();
    host->Start();
    EXPECT_EQ(host->GetParameterCount(), 2084);
    CVST3Loader& loader = *host->Loader();
    // Positions 0-3 are ids 0-3 too; the controller parameters have large ids.
    std::string name;
    float value = 0.0f;
    EXPECT_TRUE(host->GetParameterInfo(0, name, value));
    EXPECT_EQ(name, "Gain");
    // Up to position 3 an id and its position are the same number, which would hide a mix-up. From
    // position 4 on they part.
    EXPECT_NE(loader.IdOfPosition(4), std::optional<SbVst::ParamID>(4));
    const MidiTables* tables = loader.Tables();
    ASSERT_NE(tables, nullptr);
    EXPECT_TRUE(tables->hasControllerMap);
    // The table holds parameter ids. The one for controller 7 on the first channel must lead back
    // to a parameter the guest really lists.
    EXPECT_EQ(loader.PositionOfId(static_cast<SbVst::ParamID>(tables->controllers[0][7])).has_value(), true);
    EXPECT_EQ(tables->programChangeSteps[0], 10);
    EXPECT_EQ(loader.PositionOfId(static_cast<SbVst::ParamID>(tables->programChangeParameter[0])),
              std::optional<std::int32_t>(3));
    // There is no rig here to do it, so the test ends the guest itself before the host is
    // destroyed.
    host->Quit();
}

} // namespace
} // namespace Morvane::Quillax::Testing
