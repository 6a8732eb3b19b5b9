// The VST2 fake host over the recording guest, driven by our test host: opening the effect
// (and the start-up check), parameters both ways, chunks, what one block sends (time
// information, rate changes, MIDI in and out, channels), the editor and the end.

#include "Vst2TestSupport.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include "quillax/CWrapperGUI.h"
#include "testing/AllocationWatch.h"
#include "testing/TestEnvironment.h"

#include <cmath>
#include <dlfcn.h>
#include <filesystem>
#include <numeric>

namespace Morvane::Quillax::Testing {
namespace FakeHostVST2Tests {

using namespace Vst2;
using QuillaxHost::Chunk;
using QuillaxHost::Editor;

// The tests pair a RecordingLibrary, whose script sets how the guest answers and whose log shows
// what reached it, with a GuestInstance rig that opens the effect through the adapter. Traffic is
// checked in both directions. Calls on rig.instance or rig.fakeHost are read back from the guest's
// log, while CallHost speaks as the guest and its result is read from parameters or size requests.
// Script values that shape the opening must be set before the rig is built. Clear() then drops the
// calls recorded so far, which is what lets later checks compare whole call lists instead of
// searching in them.
void* const kWindow = reinterpret_cast<void*>(0x2a00017);

// The editor is built on the interface that Binary() returns, the same route a host would take, so
// the tests reach the GUI class only through Editor.
std::unique_ptr<Editor> OpenEditor(QuillaxHost::Instance& instance)
{
    AAX_CEffectGUI* gui = CWrapperGUI::Create();
    return std::make_unique<Editor>(instance, gui->Binary());
}

// The bytes are copied without a length check, so a caller must pass no more than mData can hold;
// the tests here pass three. The timestamp is the sample offset within the block, and the
// immediate flag becomes 1 or 0 because the packet stores a number.
AAX_CMidiPacket Packet(std::uint32_t timestamp, std::initializer_list<std::uint8_t> bytes, bool immediate = false)
{
    AAX_CMidiPacket packet;
    packet.mTimestamp = timestamp;
    packet.mLength = static_cast<std::uint32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), packet.mData);
    packet.mIsImmediate = immediate ? 1 : 0;
    return packet;
}

// Compares the whole opcode list, so an extra call during the opening fails the test just as a
// missing or reordered one does.
TEST(FakeHostVST2, CreateEffectOpensResumesAndSelectsProgramZero)
{
    RecordingLibrary guest;
    GuestInstance rig(guest.Path());
    ASSERT_NE(rig.fakeHost, nullptr);
    EXPECT_EQ(guest.Opcodes(), (std::vector<VstInt32>{effOpen, effMainsChanged, effSetProgram}));
    const std::vector<Call> calls = guest.Calls(CallKind::kDispatch);
    // The opcode list does not show arguments, so the two calls are looked up again for their
    // values: 1 resumes the guest, where 0 would suspend it, and program 0 is the one selected.
    const auto mains = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.opcode == effMainsChanged; });
    EXPECT_EQ(mains->value, 1);
    const auto program = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.opcode == effSetProgram; });
    EXPECT_EQ(program->value, 0);
    // From now on the guest's calls reach the fake host: the time information is there.
    EXPECT_NE(guest.CallHost(audioMasterGetTime), 0);
    // 2400 is how VST 2.4 is written as a number. The answers to version and idle are fixed values
    // a guest may branch on.
    EXPECT_EQ(guest.CallHost(audioMasterVersion), 2400);
    EXPECT_EQ(guest.CallHost(audioMasterIdle), 1);
    // Zero is the VST2 answer for "don't know". The cast is needed because the callback takes a
    // non-const pointer, as guests pass it.
    EXPECT_EQ(guest.CallHost(audioMasterCanDo, 0, 0, const_cast<char*>("sendVstEvents")), 0);
}

// Opens the same guest twice, first with only "init" captured and then with "bundle" too, so the
// difference in calls comes from the log setting alone.
TEST(FakeHostVST2, TheStartUpCheckRunsOnlyWithBundleAtDebug)
{
    RecordingLibrary guest;
    // These values steer the check into its special paths: without inputs the input array must be
    // null, and an answer of 0 to the indexed program name forces it to select each program to
    // learn its name.
    guest.Script().numInputs = 0;
    guest.Script().numPrograms = 3;
    guest.Script().programNameIndexedAnswer = 0;
    {
        Morvane::Testing::LogCapture lines({"init"});
        GuestInstance rig(guest.Path());
        EXPECT_TRUE(lines.Lines().empty()) << "bundle is not logged at debug";
        EXPECT_TRUE(guest.Calls(CallKind::kProcess).empty());
    }
    // Removes what the first instance recorded, its closing calls included, so the counts below
    // belong to the second opening only.
    guest.Clear();
    Morvane::Testing::LogCapture lines({"init", "bundle"});
    GuestInstance rig(guest.Path());
    // These are the sizes of a 64-bit build. A change in the packing or the fields of AEffect
    // would show here before it showed as a crash in a real guest.
    EXPECT_NE(lines.LineWith("VstIntPtr = 8 Bytes, VstInt32 = 4 Bytes, Pointer = 8 Bytes, AEffect = 192 Bytes"), "");
    EXPECT_NE(lines.LineWith("Param 11: Param 11[Display 11,Label 11] normalized = 0.25"), "");
    EXPECT_NE(lines.LineWith("Can do receiveVstEvents"), "");
    EXPECT_NE(lines.LineWith("Program 2: Program 2"), "");
    int processLines = 0;
    for (const std::string& line : lines.Lines())
        processLines += line.find("HOST> Process Replacing...") != std::string::npos ? 1 : 0;
    // Five log lines must match five real process calls, so the check can neither log a block it
    // did not run nor run one silently.
    EXPECT_EQ(processLines, 5);
    const std::vector<Call> processed = guest.Calls(CallKind::kProcess);
    ASSERT_EQ(processed.size(), 5u);
    for (const Call& call : processed)
    {
        // The block length is fixed by the check itself, since no host block has been processed
        // yet at this point.
        EXPECT_EQ(call.value, 512);
        EXPECT_EQ(call.index, 1) << "no inputs: a null input array";
    }
    // Every program named in turn (the guest answered 0 to the indexed name), then the
    // suspend of the check, a resume and program 0.
    std::vector<VstIntPtr> programs;
    for (const Call& call : guest.Calls(CallKind::kDispatch))
        if (call.opcode == effSetProgram)
            programs.push_back(call.value);
    // With three programs the walk gives 0, 1, 2, and the last 0 is the ordinary selection that
    // ends every opening. Without it the guest would be left on program 2.
    EXPECT_EQ(programs, (std::vector<VstIntPtr>{0, 1, 2, 0}));
    std::vector<VstIntPtr> mains;
    for (const Call& call : guest.Calls(CallKind::kDispatch))
        if (call.opcode == effMainsChanged)
            mains.push_back(call.value);
    // The 0 is the suspend that ends the check, and the 1 after it is the ordinary resume. If that
    // one were missing, the guest would meet its first block suspended.
    EXPECT_EQ(mains, (std::vector<VstIntPtr>{1, 1, 0, 1}));
}

TEST(FakeHostVST2, ParametersBothWays)
{
    RecordingLibrary guest;
    GuestInstance rig(guest.Path());
    const auto parameters = rig.instance->Parameters();
    // Twelve guest parameters and one of the adapter's own. The extra one stands first, so guest
    // index i is found at position i + 1 while its id stays the plain number i.
    ASSERT_EQ(parameters.size(), 13u);
    for (int i = 0; i < 12; ++i)
    {
        const auto& parameter = parameters[static_cast<std::size_t>(i) + 1];
        EXPECT_EQ(parameter.id, std::to_string(i));
        EXPECT_EQ(parameter.name, "Param " + std::to_string(i));
        EXPECT_FLOAT_EQ(static_cast<float>(parameter.value), 0.25f);
    }

    // Parameter 3 moves from 0.25 to 0.7 and gives one call. Parameter 4 is set to the 0.25 it
    // already has and gives none, so the log holds a single entry after both.
    ASSERT_EQ(rig.instance->SetParameter("3", 0.7), AAX_SUCCESS);
    ASSERT_EQ(rig.instance->SetParameter("4", 0.25), AAX_SUCCESS) << "its current value";
    std::vector<Call> set = guest.Calls(CallKind::kSetParameter);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].index, 3);
    EXPECT_FLOAT_EQ(set[0].opt, 0.7f);
    // As a double, 0.7 rounded to float is about 0.69999999, not 0.7, so the adapter sees a new
    // value. The guest stores floats and already holds 0.7f, so the comparison has to be made in
    // float or a needless call would go out.
    ASSERT_EQ(rig.instance->SetParameter("3", static_cast<float>(0.7)), AAX_SUCCESS);
    EXPECT_EQ(guest.Calls(CallKind::kSetParameter).size(), 1u) << "the guest is there already";

    // The guest automates: the AAX parameter follows, nothing goes back.
    guest.Clear();
    // An echo of the automated value would come back to the guest as a new change and could fight
    // with the user's movement, which is why the log must stay empty here.
    EXPECT_EQ(guest.CallHost(audioMasterAutomate, 5, 0, nullptr, 0.4f), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(rig.instance->Parameter("5").value), 0.4f);
    EXPECT_TRUE(guest.Calls(CallKind::kSetParameter).empty());
    // An index the guest does not have changes nothing.
    EXPECT_EQ(guest.CallHost(audioMasterAutomate, 12, 0, nullptr, 0.4f), 0);
    EXPECT_EQ(guest.CallHost(audioMasterAutomate, -1, 0, nullptr, 0.4f), 0);

    // Indices past the guest's are answered neutrally and logged, never thrown.
    Morvane::Testing::LogCapture lines({"fakehost"});
    // The outputs start with recognisable values, so the checks prove that a refused index
    // overwrites them with "" and -1 and does not leave the caller with stale data.
    std::string name = "kept";
    float value = 0.5f;
    EXPECT_FALSE(rig.fakeHost->GetParameterInfo(12, name, value));
    EXPECT_EQ(name, "");
    EXPECT_EQ(value, -1.0f);
    EXPECT_NE(lines.LineWith("assert fail  => 0<=inID && inID<GetParameterCount()"), "");
    EXPECT_EQ(rig.fakeHost->GetParameterValue(-1), -1.0);
    // This call returns nothing to check, so the empty log is the only proof that index 99 was
    // dropped before it reached the guest.
    rig.fakeHost->AddInputChangeForProcessing(99, 0.5);
    EXPECT_TRUE(guest.Calls(CallKind::kSetParameter).empty());
}

// Follows one chunk out and back, then tries lengths at the edges. The stored form is the guest's
// bytes followed by 60 more from the adapter, so a guest chunk of 1000 bytes gives 1060.
TEST(FakeHostVST2, TheGuestsChunkIsTheAdaptersChunk)
{
    RecordingLibrary guest;
    GuestInstance rig(guest.Path());
    guest.Script().chunkLength = 1000;
    std::uint32_t size = 0;
    ASSERT_EQ(rig.parameters->GetChunkSize(kProductCode, &size), AAX_SUCCESS);
    EXPECT_EQ(size, 1060u);
    const std::vector<Chunk> saved = rig.instance->SaveChunks();
    ASSERT_EQ(saved.size(), 2u);
    ASSERT_EQ(saved[1].id, kProductCode);
    ASSERT_EQ(saved[1].data.size(), 1060u);
    // The pattern i * 7 wraps at 256, for example i = 37 gives 259 and is stored as 3. Finding it
    // from index 0 on shows that the guest's bytes come first and the adapter's 60 after them.
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(saved[1].data[i], static_cast<std::uint8_t>(i * 7)) << i;

    guest.Clear();
    ASSERT_EQ(rig.instance->RestoreChunk(saved[1]), AAX_SUCCESS);
    // Sixty bytes are exactly the adapter's part, so the guest is handed a chunk of length 0. One
    // byte less is too short to split: the restore still reports success, but the guest hears
    // nothing.
    Chunk sixty{kProductCode, std::vector<std::uint8_t>(60, 1)};
    ASSERT_EQ(rig.instance->RestoreChunk(sixty), AAX_SUCCESS);
    Chunk short59{kProductCode, std::vector<std::uint8_t>(59, 1)};
    ASSERT_EQ(rig.instance->RestoreChunk(short59), AAX_SUCCESS);
    std::vector<Call> restored;
    for (const Call& call : guest.Calls(CallKind::kDispatch))
        if (call.opcode == effSetChunk)
            restored.push_back(call);
    ASSERT_EQ(restored.size(), 2u) << "below 60 bytes nothing reaches the guest";
    // 1060 stored bytes less the adapter's 60 give the guest back its 1000. The content is
    // compared over the first 64 bytes only.
    EXPECT_EQ(restored[0].value, 1000);
    EXPECT_EQ(std::vector<std::uint8_t>(restored[0].text, restored[0].text + 64),
              std::vector<std::uint8_t>(saved[1].data.begin(), saved[1].data.begin() + 64));
    EXPECT_EQ(restored[1].value, 0);

    // A guest chunk that cannot be read is refused, not copied.
    for (const auto& [length, pointer] : {std::pair<VstIntPtr, bool>{-5, true}, {100, false}})
    {
        // Two unreadable answers: a negative length with a valid pointer, and a length of 100 with
        // none. In both the size query succeeds and reports 0, while fetching the chunk fails,
        // although the record has room for 200 bytes.
        guest.Script().chunkLength = length;
        guest.Script().chunkPointer = pointer;
        ASSERT_EQ(rig.parameters->GetChunkSize(kProductCode, &size), AAX_SUCCESS);
        EXPECT_EQ(size, 0u);
        QuillaxHost::ChunkRecord record(kProductCode, 200);
        EXPECT_EQ(rig.parameters->GetChunk(kProductCode, record.Get()), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    }
    // One that does not fit the record is not copied either.
    guest.Script().chunkLength = 500;
    guest.Script().chunkPointer = true;
    // The chunk needs 560 bytes and the record offers 400. The refusal has to come before the
    // copy, not after a part of it.
    QuillaxHost::ChunkRecord small(kProductCode, 400);
    EXPECT_EQ(rig.parameters->GetChunk(kProductCode, small.Get()), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    // Byte 1 is the one to look at: the pattern would put 7 there, whereas byte 0 is zero with or
    // without a copy.
    EXPECT_EQ(small.Data()[1], 0);
}

// Queues three messages and one transport state, runs a single block, and checks that the guest
// had every event before the audio call of that block.
TEST(FakeHostVST2, ABlockSendsTimeEventsThenAudio)
{
    RecordingLibrary guest;
    GuestInstance rig(guest.Path());
    QuillaxHost::Instance& instance = *rig.instance;
    guest.Clear();
    instance.QueueMidi(Packet(17, {0x90, 0x24, 0x7F}));
    instance.QueueMidi(Packet(40, {0x80, 0x24, 0x00}, true));
    instance.QueueMidi(Packet(41, {0xB0, 0x07, 0x40}));
    // The ticks count 960000 to the quarter note, so 1920000 must reach the guest as position 2.0.
    instance.Transport().ticks = 1920000;
    instance.Transport().playing = true;
    instance.Transport().tempo = 133.0;
    QuillaxHost::ProcessBlock({&instance}, 64);

    // All() keeps the order across kinds of call, which separate lists would lose. The filter
    // removes the other calls, such as the preparation that the first block brings.
    std::vector<Call> calls;
    for (const Call& call : guest.All())
        if ((call.kind == CallKind::kDispatch && call.opcode == effProcessEvents) || call.kind == CallKind::kProcess)
            calls.push_back(call);
    ASSERT_EQ(calls.size(), 4u);
    const std::uint8_t expected[3][3] = {{0x90, 0x24, 0x7F}, {0x80, 0x24, 0x00}, {0xB0, 0x07, 0x40}};
    const VstInt32 offsets[3] = {17, 40, 41};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const Call& call = calls[static_cast<std::size_t>(i)];
        ASSERT_EQ(call.kind, CallKind::kDispatch);
        // Each message travels in an event list of its own, so three messages make three calls, in
        // the order they were queued.
        EXPECT_EQ(call.numEvents, 1);
        EXPECT_EQ(call.event.type, kVstMidiType);
        EXPECT_EQ(call.event.deltaFrames, offsets[i]);
        // Only the second packet was marked immediate, and that mark becomes the realtime flag.
        EXPECT_EQ(call.event.flags, i == 1 ? kVstMidiEventIsRealtime : 0);
        EXPECT_EQ(call.event.noteOffset, 0);
        // The note-on passes its velocity 0x7F here. The controller's third byte is 0x40, yet the
        // field must stay 0, because that byte is a controller value and not a velocity.
        EXPECT_EQ(static_cast<std::uint8_t>(call.event.noteOffVelocity), i == 0 ? 0x7F : 0);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(static_cast<std::uint8_t>(call.event.midiData[b]), expected[i][b]);
    }
    const Call& process = calls[3];
    EXPECT_EQ(process.kind, CallKind::kProcess);
    EXPECT_EQ(process.value, 64);
    EXPECT_DOUBLE_EQ(process.time.ppqPos, 2.0);
    // 0x2602 is the sum of 0x2000 (time signature valid), 0x400 (tempo valid), 0x200 (quarter
    // position valid) and 0x2 (transport playing).
    EXPECT_EQ(process.time.flags, 0x2602);
    EXPECT_DOUBLE_EQ(process.time.tempo, 133.0);
    EXPECT_EQ(process.time.timeSigNumerator, 4);
    EXPECT_DOUBLE_EQ(process.time.sampleRate, 44100.0);

    instance.Transport().playing = false;
    guest.Clear();
    QuillaxHost::ProcessBlock({&instance}, 64);
    ASSERT_EQ(guest.Calls(CallKind::kProcess).size(), 1u);
    // Stopping clears only the playing bit. Position, tempo and time signature stay marked as
    // valid, so a guest can still show them.
    EXPECT_EQ(guest.Calls(CallKind::kProcess)[0].time.flags, 0x2600);
}

// A rate change prepares the guest once; a longer block at the same rate reaches it as it is,
// without restarting its stream, and the next preparation announces it.
TEST(FakeHostVST2, RateChangesPrepareTheGuestOnceAndLongerBlocksPassAsTheyAre)
{
    RecordingLibrary guest;
    GuestInstance rig(guest.Path());
    QuillaxHost::Instance& instance = *rig.instance;
    // One block of the sequence and the exact dispatcher calls it may cause. The steps share one
    // instance, so their order matters: each depends on the rate and the longest block seen before
    // it.
    struct Step
    {
        float rate;
        std::int32_t length;
        std::vector<std::pair<VstInt32, VstIntPtr>> sent;  // opcode and value (rate for effSetSampleRate)
    };
    // The first block always prepares, and 1024 is announced although it has only 512 samples. The
    // 3000 samples at 48000 cause no call, but they are remembered: the change to 96000 announces
    // 3000 although its own block has 100.
    const Step steps[] = {
        {44100.0f, 512, {{effMainsChanged, 0}, {effSetSampleRate, 44100}, {effSetBlockSize, 1024}, {effMainsChanged, 1}}},
        {44100.0f, 512, {}},
        {48000.0f, 256, {{effMainsChanged, 0}, {effSetSampleRate, 48000}, {effSetBlockSize, 1024}, {effMainsChanged, 1}}},
        {48000.0f, 1024, {}},
        {48000.0f, 3000, {}},
        {48000.0f, 2000, {}},
        {96000.0f, 100, {{effMainsChanged, 0}, {effSetSampleRate, 96000}, {effSetBlockSize, 3000}, {effMainsChanged, 1}}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(std::to_string(step.rate) + " " + std::to_string(step.length));
        guest.Clear();
        instance.SetSampleRate(step.rate);
        QuillaxHost::ProcessBlock({&instance}, step.length);
        std::vector<std::pair<VstInt32, VstIntPtr>> sent;
        // The sample rate travels in the float argument and the other opcodes use the integer one,
        // so the pair takes its second half from whichever the opcode uses.
        for (const Call& call : guest.Calls(CallKind::kDispatch))
            sent.emplace_back(call.opcode, call.opcode == effSetSampleRate ? static_cast<VstIntPtr>(call.opt) : call.value);
        EXPECT_EQ(sent, step.sent);
        ASSERT_EQ(guest.Calls(CallKind::kProcess).size(), 1u);
        // The length goes through unchanged and in one call; a block longer than the announced
        // size is not split.
        EXPECT_EQ(guest.Calls(CallKind::kProcess)[0].value, step.length);
    }
    EXPECT_EQ(guest.CallHost(audioMasterGetSampleRate), 96000);
}

TEST(FakeHostVST2, TheGuestsMidiGoesToTheOutputNode)
{
    RecordingLibrary guest;
    GuestInstance rig(guest.Path());
    RecordingGuest::Script& script = guest.Script();
    // Builds an event as a guest would send it, with unused data bytes zero. The type can be
    // replaced to make an event that is not MIDI.
    auto midi = [](VstInt32 delta, std::initializer_list<std::uint8_t> bytes, VstInt32 type = kVstMidiType) {
        VstMidiEvent event{};
        event.type = type;
        event.byteSize = 32;
        event.deltaFrames = delta;
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::uint8_t*>(event.midiData));
        return event;
    };
    // The number of events prepared and the number the guest claims are separate, so a case can
    // give a real event together with a count that denies it.
    struct Case
    {
        const char* what;
        std::vector<VstMidiEvent> events;
        VstInt32 claimed;
        bool nullFirst;
        std::vector<std::vector<std::uint8_t>> posted;
    };
    // A program change has two bytes, so the 0x77 behind it is cut off. In the second case the
    // null pointer, the other type and the 0x40, which is no status byte, are skipped one by one,
    // and the one-byte 0xF8 behind them must still arrive.
    const Case cases[] = {
        {"notes and a program change", {midi(5, {0x90, 0x3C, 0x64}), midi(9, {0xC1, 0x05, 0x77})}, 2, false,
         {{0x90, 0x3C, 0x64}, {0xC1, 0x05}}},
        {"a null pointer, another type, a data byte", {midi(1, {0x90}), midi(2, {0xF0, 1, 2}, kVstSysExType),
                                                        midi(3, {0x40, 0x41}), midi(4, {0xF8})},
         4, true, {{0xF8}}},
        {"a count of none", {midi(1, {0x90, 1, 1})}, 0, false, {}},
        {"a negative count", {midi(1, {0x90, 1, 1})}, -3, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        script.midiOutCount = static_cast<int>(c.events.size());
        std::copy(c.events.begin(), c.events.end(), script.midiOut);
        script.midiOutNumEvents = c.claimed;
        script.midiOutNullEvent = c.nullFirst;
        QuillaxHost::ProcessBlock({rig.instance.get()}, 32);
        std::vector<std::vector<std::uint8_t>> posted;
        // Only mLength bytes are compared, so a wrong length fails too. Since the cases share one
        // instance, packets left over from an earlier block would also show here.
        for (const AAX_CMidiPacket& packet : rig.instance->TakeMidiOutput())
            posted.emplace_back(packet.mData, packet.mData + packet.mLength);
        EXPECT_EQ(posted, c.posted);
    }
}

// The context has 2 inputs and 34 outputs, while the guests have fewer, as many or more on either
// side. The guest must always get the number of channels it declared, and the host must get all of
// its own filled.
TEST(FakeHostVST2, ChannelsAreMetAgainstTheContexts)
{
    struct Case
    {
        VstInt32 inputs;
        VstInt32 outputs;
    };
    for (const Case c : {Case{0, 2}, Case{2, 32}, Case{4, 40}, Case{1, 34}})
    {
        SCOPED_TRACE(std::to_string(c.inputs) + " in, " + std::to_string(c.outputs) + " out");
        RecordingLibrary guest;
        guest.Script().numInputs = c.inputs;
        guest.Script().numOutputs = c.outputs;
        GuestInstance rig(guest.Path());
        QuillaxHost::Instance& instance = *rig.instance;
        // NaN is unequal to everything, itself included, so a single output sample that nobody
        // wrote fails the comparison below.
        instance.SetOutputPrefill(std::numeric_limits<float>::quiet_NaN());
        // A first block, then one longer than the guest was told of.
        for (const std::int32_t length : {100, 3000})
        {
            SCOPED_TRACE(length);
            guest.Clear();
            for (int channel = 0; channel < 2; ++channel)
                std::fill_n(instance.Input(channel), length, 0.5f);
            QuillaxHost::ProcessBlock({&instance}, length);
            ASSERT_EQ(guest.Calls(CallKind::kProcess).size(), 1u);
            const Call process = guest.Calls(CallKind::kProcess)[0];
            EXPECT_EQ(process.value, length);
            // The recorded number is the sum over the guest's inputs. With 4 inputs and 100
            // samples it is 0.5 * 100 * 2 = 100: the two inputs without a host channel must add
            // nothing.
            EXPECT_FLOAT_EQ(process.opt, 0.5f * static_cast<float>(length) * static_cast<float>(std::min(c.inputs, 2)))
                << "inputs past the context's read zeros";
            // The guest writes 0.01 on its first channel, 0.02 on its second and so on, which
            // exposes swapped channels. Host channels past the guest's must be silent, for example
            // 32 and 33 with 32 guest outputs.
            for (int channel = 0; channel < 34; ++channel)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ(instance.Output(channel)[i],
                              channel < c.outputs ? static_cast<float>(channel + 1) * 0.01f : 0.0f)
                        << channel << ' ' << i;
        }
    }
}

TEST(FakeHostVST2, AfterTheFirstBlockTheAudioPathAllocatesNothing)
{
    RecordingLibrary guest;
    // More channels than the context has on both sides, so the path with substitute buffers is the
    // one being measured.
    guest.Script().numInputs = 4;
    guest.Script().numOutputs = 40;
    GuestInstance rig(guest.Path());
    QuillaxHost::Instance& instance = *rig.instance;
    std::vector<void*> contexts{instance.Context()};
    // The first block runs unwatched because it prepares the guest and may allocate for that.
    instance.Prepare(512);
    QuillaxHost::CallProcessProc(instance.GetComponent(), contexts.data(), 1);
    instance.Finish();
    // 1000 is longer than the first block of 512 and still must not allocate, so the buffers
    // cannot be sized from that block alone.
    for (std::int32_t length : {512, 32, 1000, 1})
    {
        instance.QueueMidi(Packet(0, {0x90, 0x24, 0x7F}));
        instance.QueueMidi(Packet(0, {0x80, 0x24, 0x00}, true));
        instance.Transport().playing = true;
        instance.Prepare(length);
        // The watch covers the process call only. Queueing, Prepare and Finish belong to the test
        // host and may allocate, so they stay outside it.
        Morvane::Testing::AllocationWatch watch;
        QuillaxHost::CallProcessProc(instance.GetComponent(), contexts.data(), 1);
        EXPECT_EQ(watch.Stop(), 0) << length;
        instance.Finish();
    }
    EXPECT_EQ(guest.Calls(CallKind::kProcess).size(), 5u);
}

// Follows a view from opening to closing. The guest's rectangle is asked for at opening and again
// at the first idle, and only the latter gives a size request.
TEST(FakeHostVST2, TheEditorOpensSizesIdlesAndCloses)
{
    RecordingLibrary guest;
    GuestInstance rig(guest.Path());
    auto editor = OpenEditor(*rig.instance);
    guest.Clear();
    // The window is a made-up pointer value that is never read through; the test only checks that
    // it arrives unchanged in effEditOpen.
    ASSERT_EQ(editor->OpenView(kWindow), AAX_SUCCESS);
    const std::vector<Call> opened = guest.Calls(CallKind::kDispatch);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].opcode, effEditGetRect);
    EXPECT_EQ(opened[1].opcode, effCanDo);
    EXPECT_STREQ(opened[1].text, "hasCockosViewAsConfig");
    EXPECT_EQ(opened[2].opcode, effEditOpen);
    EXPECT_EQ(opened[2].pointerValue, kWindow);

    guest.Clear();
    ASSERT_EQ(editor->Idle(), AAX_SUCCESS);
    ASSERT_EQ(editor->Idle(), AAX_SUCCESS);
    // Two idles give two effEditIdle calls but one rectangle query, so the size is requested once
    // and not on every timer tick.
    EXPECT_EQ(guest.Opcodes(), (std::vector<VstInt32>{effEditIdle, effEditGetRect, effEditIdle}));
    ASSERT_EQ(editor->SizeRequests().size(), 1u);
    // The vertical part is the height and comes first in an AAX point, so a swap of 300 and 400
    // would be caught.
    EXPECT_EQ(editor->SizeRequests()[0].vert, 300.0f);
    EXPECT_EQ(editor->SizeRequests()[0].horz, 400.0f);
    AAX_Point size;
    ASSERT_EQ(editor->ViewSize(size), AAX_SUCCESS);
    EXPECT_EQ(size.vert, 300.0f);
    EXPECT_EQ(size.horz, 400.0f);

    // The guest sizes its window: only a full size reaches the view.
    EXPECT_EQ(guest.CallHost(audioMasterSizeWindow, 0, 300), 1);
    EXPECT_EQ(editor->SizeRequests().size(), 1u);
    // The guest passes the width as index and the height as value. With a width of 0 it still gets
    // the answer 1, but no request is made.
    EXPECT_EQ(guest.CallHost(audioMasterSizeWindow, 400, 300), 1);
    ASSERT_EQ(editor->SizeRequests().size(), 2u);
    EXPECT_EQ(editor->SizeRequests()[1].vert, 300.0f);
    EXPECT_EQ(editor->SizeRequests()[1].horz, 400.0f);

    guest.Clear();
    ASSERT_EQ(editor->CloseView(), AAX_SUCCESS);
    EXPECT_EQ(guest.Opcodes(), (std::vector<VstInt32>{effEditClose}));
    // A guest may still call after its editor was closed. It gets the same answer, and nothing is
    // sent to the view that is gone.
    EXPECT_EQ(guest.CallHost(audioMasterSizeWindow, 400, 300), 1);
    EXPECT_EQ(editor->SizeRequests().size(), 2u) << "no view after closing";
}

TEST(FakeHostVST2, AnEditorWithoutRectangleKeepsTheSize)
{
    RecordingLibrary guest;
    // Set before the rig is built, so the guest has no rectangle at any time in this test.
    guest.Script().hasRect = false;
    GuestInstance rig(guest.Path());
    Morvane::Testing::LogCapture lines({"gui"});
    auto editor = OpenEditor(*rig.instance);
    ASSERT_EQ(editor->OpenView(kWindow), AAX_SUCCESS);
    ASSERT_EQ(editor->Idle(), AAX_SUCCESS);
    EXPECT_TRUE(editor->SizeRequests().empty());
    AAX_Point size;
    // The point starts with odd values, so the check shows that ViewSize succeeds and leaves the
    // caller's numbers alone when the guest has none.
    size.vert = 123.0f;
    size.horz = 456.0f;
    ASSERT_EQ(editor->ViewSize(size), AAX_SUCCESS);
    EXPECT_EQ(size.vert, 123.0f);
    EXPECT_EQ(size.horz, 456.0f);
    int asserts = 0;
    for (const std::string& line : lines.Lines())
        asserts += line.find("assert fail  => eRect != 0") != std::string::npos ? 1 : 0;
    // Two is the total over opening, one idle and the size query, so the missing rectangle is
    // neither passed over in silence nor logged without end.
    EXPECT_EQ(asserts, 2);
}

// The RecordingLibrary is declared outside the inner block and so outlives the instance; this
// keeps the guest's log readable after the adapter has let go of it.
TEST(FakeHostVST2, DestructionSuspendsClosesAndUnloads)
{
    RecordingLibrary guest;
    {
        GuestInstance rig(guest.Path());
        QuillaxHost::ProcessBlock({rig.instance.get()}, 32);
        // Cleared just before the instance ends, so the list below holds nothing but the calls of
        // the destruction.
        guest.Clear();
        EXPECT_EQ(guest.Script().liveEffects.load(), 1);
    }
    EXPECT_EQ(guest.Opcodes(), (std::vector<VstInt32>{effMainsChanged, effClose}));
    // The suspend, value 0, must come before effClose, because the effect no longer exists after
    // it.
    EXPECT_EQ(guest.Calls(CallKind::kDispatch)[0].value, 0);
    EXPECT_EQ(guest.Script().liveEffects.load(), 0);

    // A library no one else holds is unloaded with the instance.
    Morvane::Testing::ScopedTempFolder folder("quillax-unload");
    const std::string copy = (folder.Path() / "Kelto_vst.so").string();
    // The loader treats the same file as one library, and the guest above still holds the
    // original. Only a copy can show whether the adapter gave up its own hold.
    std::filesystem::copy_file(RECORDING_GUEST_FULL, copy);
    {
        GuestInstance rig(copy);
        EXPECT_NE(rig.fakeHost, nullptr);
    }
    // With RTLD_NOLOAD nothing is loaded; the call returns null only if the library is no longer
    // in the process.
    EXPECT_EQ(::dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

} // namespace FakeHostVST2Tests
} // namespace Morvane::Quillax::Testing
