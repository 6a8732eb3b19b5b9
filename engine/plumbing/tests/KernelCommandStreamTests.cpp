/*
 * Follows commands from the proxy's queues to the kernel calls they cause. DrainQueues pops
 * messages and the parser turns their bytes into words in the FIFO, where a command counts only
 * once it is committed; Execute then takes the committed words and calls the target.
 * RecordingKernel serves as both the parser's hooks and the executor's target, so its log shows
 * what happens during parsing and what waits for execution. Parser, FIFO and clock sit in the
 * fixture and keep their state between messages. The last two tests use the FIFO and the MIDI
 * clock alone.
 */
#include "engine/plumbing/AudioKernelProxy.h"
#include "engine/plumbing/EngineRecords.h"
#include "engine/plumbing/KernelCommandExecutor.h"
#include "engine/plumbing/KernelCommandParser.h"
#include "engine/plumbing/KernelFatalError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace Morvane::Kelto;
using Morvane::ParameterChangeFlags;

namespace {

// Pads to eight digits, so a word has the same width everywhere in the log.
std::string Hex(std::uint32_t w)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", w);
    return text;
}

// Prints a list as [a b c], in hex through Hex or in decimal, and an empty one as [].
template <class T>
std::string Join(std::span<const T> values, bool hex)
{
    std::ostringstream s;
    s << "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        s << (i ? " " : "") << (hex ? Hex(values[i]) : std::to_string(values[i]));
    s << "]";
    return s.str();
}

// The kernel as the parser and the executor see it: every call is logged as one line.
class RecordingKernel : public KernelCommandParserHooks, public KernelCommandTarget
{
public:
    // Lines stand in the order of the calls. Tests clear the log between steps to look at one step
    // alone.
    std::vector<std::string> log;
    // When true, HandleMidi claims the message and it goes no further: no note is routed and
    // nothing enters the FIFO.
    bool consumeMidi = false;
    // The answer to RouteNote. With false the parser drops the note, and a weighted one stores no
    // weights.
    bool acceptNotes = true;
    // A value of -1 makes ExecuteCommands raise the error record and stop.
    int dispatchResult = 0;
    // A value of -1 stops ExecuteCommands before it takes the command, with the result -2 and no
    // error raised.
    int peekResult = 0;

    void Add(std::ostringstream& s) { log.push_back(s.str()); }

    // Logs nothing, so a consumed message leaves the log empty.
    bool HandleMidi(std::uint8_t, std::uint8_t, std::uint8_t, int) override { return consumeMidi; }
    // Runs during parsing, not execution. The line is logged before the answer is given, so a
    // refused note shows as well.
    bool RouteNote(int nibble, int channel, int note, int velocity) override
    {
        std::ostringstream s;
        s << "RouteNote " << nibble << " " << channel << " " << note << " " << velocity;
        Add(s);
        return acceptNotes;
    }
    // One override serves both interfaces. The parser calls it right after an accepted weighted
    // note-on, and the executor calls it for command 0x52.
    void SetVoiceWeights(int part, std::int32_t first, std::int32_t second) override
    {
        std::ostringstream s;
        s << "VoiceWeights " << part << " " << first << " " << second;
        Add(s);
    }

    int PeekCommand(std::uint32_t) override { return peekResult; }
    // The flags print as five digits in a fixed order, so 01101 means updateController, notifyHost
    // and trackUndo.
    void SetParameter(ParamId id, float value, ParameterChangeFlags f) override
    {
        std::ostringstream s;
        s << "SetParameter " << id << " " << value << " " << f.notifyEditor << f.updateController << f.notifyHost
          << f.mayRecordMotion << f.trackUndo;
        Add(s);
    }
    void SetConnectionAmount(int part, int index, std::int16_t value) override
    {
        std::ostringstream s;
        s << "ConnectionAmount " << part << " " << index << " " << value;
        Add(s);
    }
    void SetConnectionAmount2(int part, int index, std::int16_t value) override
    {
        std::ostringstream s;
        s << "ConnectionAmount2 " << part << " " << index << " " << value;
        Add(s);
    }
    void SetConnectionMode(int part, int index, std::int16_t value) override
    {
        std::ostringstream s;
        s << "ConnectionMode " << part << " " << index << " " << value;
        Add(s);
    }
    // The 16 description bytes arrive as four words, low byte first: 0, 1, 2, 3 become 03020100.
    void InsertConnection(int part, int index, const std::uint32_t (&d)[4]) override
    {
        std::ostringstream s;
        s << "InsertConnection " << part << " " << index << " " << Join(std::span<const std::uint32_t>(d), true);
        Add(s);
    }
    void RemoveConnection(int part, int index) override
    {
        std::ostringstream s;
        s << "RemoveConnection " << part << " " << index;
        Add(s);
    }
    // The kind indexes this list of names, so their order must match the values of
    // ChannelMidiEvent's kind. Only the status prints in hex.
    void ApplyChannelMidi(const ChannelMidiEvent& e) override
    {
        static const char* const kinds[] = {"PolyAftertouch", "ModCoarse",   "ModFine",  "FootCoarse",
                                            "FootFine",       "ReleaseAll", "Pressure", "PitchBend"};
        std::ostringstream s;
        s << "ChannelMidi " << kinds[e.kind] << " " << std::hex << e.status << std::dec << " " << e.number << " "
          << e.value;
        Add(s);
    }
    void SetPartEnabled(int part, bool enabled) override
    {
        std::ostringstream s;
        s << "PartEnabled " << part << " " << enabled;
        Add(s);
    }
    // Command 0x1A arrives with legato 0 and 0x33 with legato 1. Both bring the word that follows
    // them as voices.
    void VoiceOn(std::uint32_t command, std::uint32_t voices, bool legato) override
    {
        std::ostringstream s;
        s << "VoiceOn " << Hex(command) << " " << Hex(voices) << " " << legato;
        Add(s);
    }
    void VoiceOff(std::uint32_t command, std::uint32_t voices) override
    {
        std::ostringstream s;
        s << "VoiceOff " << Hex(command) << " " << Hex(voices);
        Add(s);
    }
    // The command byte 0x85 splits into part 5 and, from its top bit, a flag of 1.
    void BeginPartLoad(int part, bool flag, int argument) override
    {
        std::ostringstream s;
        s << "BeginPartLoad " << part << " " << flag << " " << argument;
        Add(s);
    }
    void FinishPartLoad(int part, bool flag) override
    {
        std::ostringstream s;
        s << "FinishPartLoad " << part << " " << flag;
        Add(s);
    }
    // The two halfwords of the command arrive as floats: 0x3F80 becomes 0.5 and 0x1FC0 becomes 0.
    void SetXYPosition(int part, int control, float first, float second) override
    {
        std::ostringstream s;
        s << "XY " << part << " " << control << " " << first << " " << second;
        Add(s);
    }
    void ResetAllParts() override { log.push_back("ResetAllParts"); }
    void SelectProgram(int part, int program) override
    {
        std::ostringstream s;
        s << "SelectProgram " << part << " " << program;
        Add(s);
    }
    // The 16-bit value 0x5F40 of the command arrives as 1.
    void SetGlobalValue(float value) override
    {
        std::ostringstream s;
        s << "GlobalValue " << value;
        Add(s);
    }
    // The first word of a chunk holds the selector, the size, the last mark and the chunk number.
    // It goes into the log, while the words behind it are collected in blockWords so that the data
    // can be compared across chunks.
    void WriteModuleBlock(std::uint32_t command, std::span<const std::uint32_t> chunk, bool raw) override
    {
        std::ostringstream s;
        s << "WriteModuleBlock " << Hex(command) << " " << chunk.size() << " words, selector word "
          << Hex(chunk.empty() ? 0 : chunk[0]) << " raw " << raw;
        Add(s);
        blockWords.insert(blockWords.end(), chunk.begin() + 1, chunk.end());
    }
    // Commands 0x4A and 0x4D both end up here, with commit 1 and 0.
    void SwapPartProgram(int part, bool commit) override
    {
        std::ostringstream s;
        s << "SwapPartProgram " << part << " " << commit;
        Add(s);
    }
    // 0x0005014C splits into kernel index 1 and voice 5. Command 0x4C sets the mark and 0x50
    // leaves it clear.
    void StopVoice(int kernelIndex, int voice, bool mark) override
    {
        std::ostringstream s;
        s << "StopVoice " << kernelIndex << " " << voice << " " << mark;
        Add(s);
    }
    void WriteModuleWords(int part, int slot, std::span<const std::uint8_t> indexes,
                          std::span<const std::uint32_t> words) override
    {
        std::ostringstream s;
        std::vector<int> idx(indexes.begin(), indexes.end());
        s << "WriteModuleWords " << part << " " << slot << " " << Join(std::span<const int>(idx), false) << " "
          << Join(words, true);
        Add(s);
    }
    void SetHold(int part, bool hold) override
    {
        std::ostringstream s;
        s << "Hold " << part << " " << hold;
        Add(s);
    }
    // 0x09040256 is read from the low end up: command 0x56, part 2, slot 4, value 9.
    void SetUserWord(int part, int slot, int value) override
    {
        std::ostringstream s;
        s << "UserWord " << part << " " << slot << " " << value;
        Add(s);
    }
    // Takes the payload as whole words. One that ends inside a word is filled up with zeros, so
    // the bytes EF BE show as 0000beef.
    void WriteModuleParamValue(std::uint32_t command, std::span<const std::uint32_t> payload) override
    {
        std::ostringstream s;
        s << "WriteModuleParamValue " << Hex(command) << " " << Join(payload, true);
        Add(s);
    }
    // Logs before it returns, so a command that fails is still in the log.
    int DispatchCommand(std::uint32_t command, std::span<const std::uint32_t> payload) override
    {
        std::ostringstream s;
        s << "Dispatch " << Hex(command) << " " << Join(payload, true);
        Add(s);
        return dispatchResult;
    }

    // Chunk data without the selector words, in arrival order over all WriteModuleBlock calls.
    std::vector<std::uint32_t> blockWords;
};

// A given byteCount replaces the number of bytes passed in. This lets a test cut a message short
// or claim a count such as 265 or -4.
KernelMessage MessageOfBytes(const std::vector<std::uint8_t>& bytes, std::optional<int> byteCount = std::nullopt)
{
    KernelMessage m;
    m.Clear();
    for (std::size_t k = 0; k < bytes.size(); ++k)
        m.SetByte(static_cast<int>(k), bytes[k]);
    m.SetByteCount(byteCount.value_or(static_cast<int>(bytes.size())));
    return m;
}

// Splits each word low byte first, so 0x00010555 becomes 55 05 01 00: command, part, argument.
KernelMessage MessageOfWords(const std::vector<std::uint32_t>& words)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return MessageOfBytes(bytes);
}

// GoogleTest builds a new fixture for each test, but the cases looped over inside one test share
// its queues, parser, FIFO and log.
class CommandStream : public testing::Test
{
protected:
    // The kernel's block order: drain the host queue, then the editor queue, stopping a
    // queue at the first FIFO overflow.
    std::int32_t DrainQueues()
    {
        // Ends as the result of the last message parsed, or 0 if both queues were empty. A host
        // queue stopped by a full FIFO doesn't keep the editor queue from being drained, and the
        // editor's result then replaces the host's.
        std::int32_t last = 0;
        KernelMessage m;
        // The message that overflows has already been popped and is lost; those behind it stay
        // queued for the next call.
        while (proxy.PopHostMessage(m))
            if ((last = Parse(m)) == kParseFifoFull)
                break;
        while (proxy.PopUiMessage(m))
            if ((last = Parse(m)) == kParseFifoFull)
                break;
        return last;
    }

    std::int32_t Parse(const KernelMessage& m)
    {
        // The parser keeps a half-read command between calls, so messages must be passed in their
        // order.
        return parser.ParseCommandBytes(m.Stream(), m.ByteCount(), *fifo, kernel);
    }

    // Only committed commands run, and each one taken gives its words back to the FIFO.
    std::int32_t Execute() { return ExecuteCommands(*fifo, kernel, clock, 1.0f / 48000.0f, errors); }

    AudioKernelProxy proxy{16, 16, 16};
    KernelCommandParser parser;
    std::unique_ptr<KernelCommandFifo> fifo = std::make_unique<KernelCommandFifo>();
    RecordingKernel kernel;
    ExternalMidiClock clock;
    KernelErrorRecord errors;
};

bool SlotOf1300(int slot, ModuleSlotEntry& out)
{
    if (slot != 1300)
        return false;
    out = {62, 0, 2};
    return true;
}

} // namespace

TEST_F(CommandStream, CommandsDecodeToTheirKernelActions)
{
    const std::uint8_t description[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    struct Case
    {
        std::string name;
        std::function<void(AudioKernelProxy&)> post;
        std::vector<std::string> expected;
    };
    // One message can hold several commands back to back, and the parser finds the next one by the
    // length of the one before. 0x315 and 0x314, for example, share a message and give two calls.
    const std::vector<Case> cases = {
        {"parameter (the five flags travel as bits and come back by name)",
         [](auto& p) {
             p.PostParameterValue(ParamId{0x1234}, 0.25f, {.updateController = true, .notifyHost = true, .trackUndo = true});
         },
         {"SetParameter 4660 0.25 01101"}},
        {"connection amount", [](auto& p) { p.PostConnectionAmount(3, 7, -2); }, {"ConnectionAmount 3 7 -2"}},
        {"connection mode", [](auto& p) { p.PostConnectionMode(3, 7, 2); }, {"ConnectionMode 3 7 2"}},
        {"connection insert", [&](auto& p) { p.PostConnectionInsert(2, 5, description); },
         {"InsertConnection 2 5 [03020100 07060504 0b0a0908 0f0e0d0c]"}},
        {"connection remove", [](auto& p) { p.PostConnectionRemove(2, 5); }, {"RemoveConnection 2 5"}},
        {"reload", [](auto& p) { p.PostBeginPartLoad(5); }, {"BeginPartLoad 5 1 0"}},
        {"finish load", [](auto& p) { p.PostFinishPartLoad(0); }, {"FinishPartLoad 0 1"}},
        {"code 34 takes its second word and does nothing",
         [](auto& p) {
             // Command 0x22 has a second word, here 2. If the parser didn't take it, that word
             // would be read as a command of its own. The RemoveConnection behind it shows that
             // the stream is still in step.
             p.SetModuleSlotLookup(&SlotOf1300);
             p.PostRemoveModule(4, 1300);
             p.PostConnectionRemove(1, 1);
         },
         {"RemoveConnection 1 1"}},
        {"typed words",
         [](auto& p) {
             const std::uint8_t indexes[] = {6, 10, 0};
             const std::int32_t words[] = {0x11111111, 0x22222222};
             p.PostTypedValue(1, 9, indexes, words);
         },
         {"WriteModuleWords 1 9 [6 10] [11111111 22222222]"}},
        {"module parameter value",
         [](auto& p) {
             // The header bytes DE 02 0A 00 form the word 000a02de. Its 0A is the length of 10
             // bytes, header included, which leaves 6 payload bytes in two words.
             ModuleParamValue v;
             v.valueKind = 2;
             v.value.bytes[0] = 0xEF;
             v.value.bytes[1] = 0xBE;
             p.PostModuleParamValue(2, 7, 300, v);
         },
         {"WriteModuleParamValue 000a02de [012c0007 0000beef]"}},
        {"modulation wheel from the editor", [](auto& p) { p.PostMidiFromGui(0xB2, 1, 64); },
         {"ChannelMidi ModCoarse b2 1 64"}},
        {"enable, disable", [](auto& p) {
             p.PostToKernel(MessageOfWords({0x315, 0x314}));
         },
         {"PartEnabled 3 1", "PartEnabled 3 0"}},
        {"hold, user word, program", [](auto& p) { p.PostToKernel(MessageOfWords({0x00010555, 0x09040256, 0x00031242})); },
         {"Hold 5 1", "UserWord 2 4 9", "SelectProgram 2 3"}},
        {"XY position and global value",
         [](auto& p) {
             // 36 carries one word; 69 a 16-bit value, so its command ends after 6 bytes.
             p.PostToKernel(MessageOfBytes({0xA4, 1, 2, 0, 0x80, 0x3F, 0xC0, 0x1F, 0xC5, 0, 0, 0, 0x40, 0x5F}));
         },
         {"XY 1 2 0.5 0", "GlobalValue 1"}},
        {"reset, program swap, voice stop",
         [](auto& p) { p.PostToKernel(MessageOfWords({0x2D, 0x034A, 0x034D, 0x0005014C, 0x00050150})); },
         {"ResetAllParts", "SwapPartProgram 3 1", "SwapPartProgram 3 0", "StopVoice 1 5 1", "StopVoice 1 5 0"}},
        {"voice commands and weights take their following word",
         [](auto& p) {
             // The word after a voice command is passed on unchanged. The weight word 0x00020001
             // is split into the halfwords 1 and 2, each multiplied by 256, giving 256 and 512.
             p.PostToKernel(
                 MessageOfWords({0x643C211A, 0x11000005, 0x643C2133, 0x11000005, 0x643C211B, 0x11000005, 0x352, 0x00020001}));
         },
         {"VoiceOn 643c211a 11000005 0", "VoiceOn 643c2133 11000005 1", "VoiceOff 643c211b 11000005",
          "VoiceWeights 3 256 512"}},
        {"product commands go to the dispatcher with their payload",
         [](auto& p) { p.PostToKernel(MessageOfWords({0x000803D3, 0x04030201, 0x0000071E})); },
         {"Dispatch 000803d3 [04030201]", "Dispatch 0000071e []"}},
        {"no-effect codes", [](auto& p) { p.PostToKernel(MessageOfWords({24, 89, 0x5951})); }, {}},
        {"a payload command without its payload flag is dropped alone",
         [](auto& p) { p.PostToKernel(MessageOfWords({0x0302010C, 0x05000210})); }, {"RemoveConnection 2 5"}},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kernel.log.clear();
        c.post(proxy);
        EXPECT_GE(DrainQueues(), 0);
        // A call made already while parsing would show up here. None of these cases contains a
        // note, the one kind of input that acts that early.
        EXPECT_TRUE(kernel.log.empty()) << "commands act only when executed";
        EXPECT_EQ(Execute(), 0);
        EXPECT_EQ(kernel.log, c.expected);
        // Commands without effect must be taken out as well, so the next case starts with an empty
        // FIFO.
        EXPECT_EQ(fifo->committedWords, 0);
    }
}

TEST_F(CommandStream, MidiMessagesReachThePartsAsValues)
{
    struct Case
    {
        std::uint8_t status, data1, data2;
        std::vector<std::string> expected;
    };
    // Aftertouch and pressure are scaled to the range around zero, 127 to 0.5 and 0 to -0.5. Pitch
    // bend joins both data bytes into 14 bits: 64 * 128 = 8192 gives 8192 / 16384 - 0.5 = 0, and
    // 16383 gives 0.499939. The other controllers pass their value as a plain number, and
    // controller 7 causes no call.
    const std::vector<Case> cases = {
        {0xA1, 60, 127, {"ChannelMidi PolyAftertouch a1 60 0.5"}},
        {0xB0, 33, 5, {"ChannelMidi ModFine b0 33 5"}},
        {0xB0, 4, 6, {"ChannelMidi FootCoarse b0 4 6"}},
        {0xB0, 36, 7, {"ChannelMidi FootFine b0 36 7"}},
        {0xB3, 120, 0, {"ChannelMidi ReleaseAll b3 120 0"}},
        {0xB3, 123, 0, {"ChannelMidi ReleaseAll b3 123 0"}},
        {0xB0, 7, 100, {}},
        {0xD2, 0, 0, {"ChannelMidi Pressure d2 0 -0.5"}},
        {0xE0, 0, 64, {"ChannelMidi PitchBend e0 0 0"}},
        {0xE0, 0, 0, {"ChannelMidi PitchBend e0 0 -0.5"}},
        {0xE0, 127, 127, {"ChannelMidi PitchBend e0 0 0.499939"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.status) * 1000 + c.data1);
        kernel.log.clear();
        proxy.PostHostMidi(c.status, c.data1, c.data2);
        DrainQueues();
        Execute();
        EXPECT_EQ(kernel.log, c.expected);
    }

    // Real-time messages change the clock and not the log: F8 counts one tick, FA starts the
    // transport and FC stops it.
    proxy.PostHostMidi(0xF8, 0, 0);
    DrainQueues();
    Execute();
    EXPECT_EQ(clock.tickInBeat, 1);

    proxy.PostHostMidi(0xFA, 0, 0);
    DrainQueues();
    Execute();
    EXPECT_EQ(clock.transportRunning, 1);
    proxy.PostHostMidi(0xFC, 0, 0);
    DrainQueues();
    Execute();
    EXPECT_EQ(clock.transportRunning, 0);
}

TEST_F(CommandStream, NotesAreRoutedWhileParsingOtherCommandsAfterTheBlock)
{
    // Posted first, but to the editor queue, so it is parsed after the host's notes and acts only
    // in Execute.
    proxy.PostParameterValue(ParamId{7}, 0.5f, ParameterChangeFlags{});
    proxy.PostHostMidi(0x93, 60, 100);
    proxy.PostHostMidi(0x93, 61, 0);   // velocity 0: a note-off
    proxy.PostHostMidi(0x85, 62, 10);
    proxy.PostMidiFromGui(0x9F, 36, 90);
    EXPECT_EQ(DrainQueues(), kParseCommandDone);

    // Host events first, then editor commands; only the notes have acted so far.
    EXPECT_EQ(kernel.log, (std::vector<std::string>{"RouteNote 9 3 60 100", "RouteNote 8 3 61 0",
                                                    "RouteNote 8 5 62 10", "RouteNote 9 15 36 90"}));
    EXPECT_EQ(fifo->committedWords, 2); // the parameter command only

    Execute();
    EXPECT_EQ(kernel.log.back(), "SetParameter 7 0.5 00000");
}

TEST_F(CommandStream, RefusedOrConsumedNotesLeaveNothingBehind)
{
    kernel.acceptNotes = false;
    proxy.PostHostMidi(0x90, 60, 100);
    // A command cut off at the end of a message gives the same code, so the code alone doesn't
    // mean that bytes are pending. The check of bytesSeen at the end settles that.
    EXPECT_EQ(DrainQueues(), kParseInsideCommand);
    EXPECT_EQ(kernel.log, std::vector<std::string>{"RouteNote 9 0 60 100"});

    kernel.log.clear();
    kernel.consumeMidi = true;
    proxy.PostHostMidi(0x90, 60, 100);
    // A controller is offered to HandleMidi just like a note, and once consumed it must not reach
    // the FIFO either.
    proxy.PostHostMidi(0xB0, 1, 100);
    EXPECT_EQ(DrainQueues(), kParseInsideCommand);
    EXPECT_TRUE(kernel.log.empty());
    EXPECT_EQ(fifo->committedWords, 0);
    EXPECT_EQ(parser.bytesSeen, 0);
}

TEST_F(CommandStream, WeightedNoteOnStoresTheWeightsOfThePartOfItsChannel)
{
    // The bytes D1 92 3C 64 are a weighted note-on for channel 2, note 60, velocity 100. The
    // channel picks the part, and the halfwords 2 and 3 become the weights 512 and 768.
    proxy.PostToKernel(MessageOfWords({0x643C92D1, 0x00030002}));
    EXPECT_EQ(DrainQueues(), kParseCommandDone);
    EXPECT_EQ(kernel.log, (std::vector<std::string>{"RouteNote 9 2 60 100", "VoiceWeights 2 512 768"}));
    EXPECT_EQ(fifo->committedWords, 0);

    kernel.log.clear();
    // Without an accepted note the part keeps the weights it has.
    kernel.acceptNotes = false;
    proxy.PostToKernel(MessageOfWords({0x643C92D1, 0x00030002}));
    DrainQueues();
    EXPECT_EQ(kernel.log, std::vector<std::string>{"RouteNote 9 2 60 100"});
}

TEST_F(CommandStream, BlockChunksReassembleInTheKernel)
{
    std::vector<std::uint8_t> data(600);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 5);
    ASSERT_TRUE(proxy.PostBlock(49, 1, 3, 2, data.data(), 600, 0));
    EXPECT_EQ(DrainQueues(), kParseCommandDone);
    Execute();

    ASSERT_EQ(kernel.log.size(), 3u);
    // A full chunk is 65 words: the selector word and 64 words for 256 bytes. The last chunk has 1
    // + 22 words for its 88 bytes, and 64 + 64 + 22 gives the 150 data words checked below.
    EXPECT_EQ(kernel.log[0], "WriteModuleBlock 310103c7 65 words, selector word 00008402 raw 0");
    // Read low byte first, 01008402 is selector 2, size 0x84 = 132 halfwords, no last mark and
    // chunk number 1. In the third chunk the size is 0x30 = 48 and the last mark is 1.
    EXPECT_EQ(kernel.log[1], "WriteModuleBlock 310103c7 65 words, selector word 01008402 raw 0");
    EXPECT_EQ(kernel.log[2], "WriteModuleBlock 310103c7 23 words, selector word 02013002 raw 0");
    ASSERT_EQ(kernel.blockWords.size(), 150u);
    // Takes byte i out of its word, lowest byte first: byte 5 is bits 8 to 15 of word 1.
    for (std::size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(kernel.blockWords[i / 4] >> (8 * (i % 4))), data[i]) << i;
}

TEST_F(CommandStream, ByteCountEndsTheStreamAndACommandMayContinueInTheNextMessage)
{
    // RemoveConnection (2, 5) split after its second byte; the byte count cuts off the rest.
    KernelMessage first = MessageOfBytes({0x10, 1, 0, 1, 0x10, 2, 0xEE, 0xEE}, 6);
    // These two bytes mean something only after the 10 02 held from the first message. A parser
    // that started afresh would take the 0 for a command code.
    KernelMessage second = MessageOfBytes({0, 5});
    EXPECT_EQ(Parse(first), kParseInsideCommand);
    // Only the complete RemoveConnection (1, 1) is committed; the executor can't see half a
    // command.
    EXPECT_EQ(fifo->committedWords, 1);
    EXPECT_EQ(Parse(second), kParseCommandDone);
    Execute();
    EXPECT_EQ(kernel.log, (std::vector<std::string>{"RemoveConnection 1 1", "RemoveConnection 2 5"}));
}

TEST_F(CommandStream, BadInputIsDroppedWithItsResultCode)
{
    const std::uint32_t removeWord = 0x05000210; // RemoveConnection (2, 5)
    struct Case
    {
        std::string name;
        KernelMessage message;
        std::int32_t result;
        bool fifoReset;
    };
    // After an error nobody knows where the next command starts, so removeWord must go with the
    // rest of its message. The bad lengths are 0x07D0 = 2000 bytes, then 2 bytes where the header
    // alone takes 4, and a chunk size of 2 halfwords where its header takes 4. Counts above 264 or
    // below 0 are refused for the message as a whole.
    const std::vector<Case> cases = {
        {"payload flag on a code without a length", MessageOfWords({0x00000098, removeWord}), kParseUnknownLength, true},
        {"payload longer than the buffer", MessageOfWords({0x07D003D3, removeWord}), kParseOversize, false},
        {"length shorter than the header", MessageOfWords({0x000203D3, removeWord}), kParseOversize, false},
        {"block chunk shorter than its header", MessageOfWords({0x000000C7, 0x00000200, removeWord}), kParseOversize,
         false},
        {"byte count above a message", MessageOfBytes({0x10, 2, 0, 5}, 265), kParseOversize, false},
        {"negative byte count", MessageOfBytes({0x10, 2, 0, 5}, -4), kParseOversize, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases leave different things behind, so each starts from an empty FIFO and a parser
        // at a command's start.
        fifo->Reset();
        parser.Reset();
        kernel.log.clear();
        proxy.PostConnectionRemove(1, 1); // parsed earlier in the same block
        DrainQueues();
        ASSERT_EQ(fifo->committedWords, 1);

        EXPECT_EQ(Parse(c.message), c.result);
        // The rest of the message is dropped; the parser is ready for the next one.
        EXPECT_EQ(parser.state, KernelCommandParser::kStateHeader);
        EXPECT_EQ(parser.bytesSeen, 0);
        // An unknown length also throws away what earlier messages had committed. The other errors
        // cost only their own message.
        EXPECT_EQ(fifo->committedWords, c.fifoReset ? 0 : 1);
        // No word may be left pending: free and committed words must add up to the capacity.
        EXPECT_EQ(fifo->freeWords, KernelCommandFifo::kCapacity - fifo->committedWords);

        // A good command after the bad one shows that parser and FIFO work on without a reset from
        // outside.
        proxy.PostConnectionRemove(3, 3);
        DrainQueues();
        Execute();
        std::vector<std::string> expected;
        if (!c.fifoReset)
            expected.push_back("RemoveConnection 1 1");
        expected.push_back("RemoveConnection 3 3");
        EXPECT_EQ(kernel.log, expected);
    }
}

TEST_F(CommandStream, FullFifoRollsTheCommandBackAndStopsTheQueue)
{
    // Leave room for one word only.
    for (int i = 0; i < KernelCommandFifo::kCapacity - 1; ++i)
        ASSERT_TRUE(fifo->Push(0x59)); // code 89: no effect
    // Once committed, these words are out of reach of the rollback that follows.
    fifo->Commit();

    proxy.PostParameterValue(ParamId{1}, 0.5f, ParameterChangeFlags{}); // two words: does not fit
    proxy.PostConnectionRemove(2, 5);                                   // stays queued
    EXPECT_EQ(DrainQueues(), kParseFifoFull);
    // The first word of the parameter command took the last free place and the second found none.
    // The rollback returns that place, so one word is free again.
    EXPECT_EQ(fifo->committedWords, KernelCommandFifo::kCapacity - 1);
    EXPECT_EQ(fifo->freeWords, 1);
    EXPECT_EQ(fifo->pendingWords, 0);
    EXPECT_EQ(parser.bytesSeen, 0);

    Execute();
    EXPECT_TRUE(kernel.log.empty());
    // The parameter command doesn't come back: its message was popped before it overflowed. Only
    // the one behind it was still queued.
    EXPECT_EQ(DrainQueues(), kParseCommandDone); // next block: the queued command goes in
    Execute();
    EXPECT_EQ(kernel.log, std::vector<std::string>{"RemoveConnection 2 5"});
}

TEST_F(CommandStream, FailingDispatchIsFatalAndStopsExecution)
{
    // The dispatcher's result decides over the whole run, so the RemoveConnection in the second
    // word must not be reached.
    kernel.dispatchResult = -1;
    proxy.PostToKernel(MessageOfWords({0x0000071E, 0x05000210}));
    DrainQueues();
    EXPECT_EQ(Execute(), -1);
    EXPECT_TRUE(errors.IsRaised());
    EXPECT_EQ(errors.firstCode.load(), 4);
    EXPECT_EQ(errors.secondCode.load(), 23);
    EXPECT_EQ(kernel.log, std::vector<std::string>{"Dispatch 0000071e []"});
    EXPECT_EQ(fifo->committedWords, 1); // the command after it was not executed

    // The fixture's record is already raised, so a new one is needed to show that a refusal by
    // PeekCommand raises nothing.
    KernelErrorRecord fresh;
    kernel.peekResult = -1;
    // The command left over from the failed run is refused before it is taken, so it is still
    // committed afterwards.
    EXPECT_EQ(ExecuteCommands(*fifo, kernel, clock, 1.0f / 48000.0f, fresh), -2);
    EXPECT_EQ(fifo->committedWords, 1);
    EXPECT_FALSE(fresh.IsRaised());
}

TEST(KernelCommandFifo, CommitAndRollbackMoveOnlyTheCurrentCommand)
{
    auto fifo = std::make_unique<KernelCommandFifo>();
    EXPECT_EQ(fifo->freeWords, 8191);
    ASSERT_TRUE(fifo->Push(1));
    fifo->Commit();
    ASSERT_TRUE(fifo->Push(2));
    ASSERT_TRUE(fifo->Push(3));
    // Takes back 2 and 3, which were pushed since the last commit, and leaves 1. That makes 8191 -
    // 1 = 8190 free words, and the next pops give 1 and then 4.
    fifo->Rollback();
    EXPECT_EQ(fifo->committedWords, 1);
    EXPECT_EQ(fifo->freeWords, 8190);
    ASSERT_TRUE(fifo->Push(4));
    fifo->Commit();
    EXPECT_EQ(fifo->Pop(), 1u);
    EXPECT_EQ(fifo->Pop(), 4u);

    // Across the ring's end, 8191 words at most.
    for (int round = 0; round < 3; ++round)
    {
        int pushed = 0;
        // Push returns false on a full FIFO instead of overwriting, which ends the loop. Words not
        // yet committed take up space too, or more than 8191 would go in.
        while (fifo->Push(static_cast<std::uint32_t>(pushed)))
            ++pushed;
        fifo->Commit();
        ASSERT_EQ(pushed, 8191);
        for (int i = 0; i < pushed; ++i)
            ASSERT_EQ(fifo->Pop(), static_cast<std::uint32_t>(i));
        ASSERT_EQ(fifo->committedWords, 0);
    }
}

TEST(ExternalMidiClock, TempoFollowsTheLastFourTickIntervals)
{
    ExternalMidiClock clock;
    // The tempo that holds until ticks have come in.
    EXPECT_EQ(clock.externalTempo, 120.0f);
    const float period = 1.0f / 48000.0f;

    // 25 blocks of 32 samples per tick at 48 kHz: 24 ticks = 0.4 s, 150 BPM.
    for (int tick = 0; tick < 5; ++tick)
    {
        for (int b = 0; b < 25; ++b)
            clock.AdvanceBlock();
        clock.Tick(period);
    }
    EXPECT_NEAR(clock.externalTempo, 150.0f, 0.01f);
    EXPECT_EQ(clock.smoothedTempo, clock.externalTempo);
    EXPECT_EQ(clock.tickInBeat, 5);

    // Ticks closer together than one block: once all four intervals are zero the sum is
    // zero and the last tempo holds instead of becoming infinite.
    for (int tick = 0; tick < 3; ++tick)
        clock.Tick(period);
    const float before = clock.externalTempo;
    // The four intervals are now 25, 0, 0 and 0 blocks. Their sum is a quarter of what it was, so
    // the tempo is four times as high: 4 * 150 = 600.
    EXPECT_NEAR(before, 600.0f, 0.1f);
    clock.Tick(period);
    EXPECT_EQ(clock.externalTempo, before);
    EXPECT_EQ(clock.smoothedTempo, before);

    // 5 + 3 + 1 = 9 ticks have passed. Fifteen more make 24, a full beat, and the count returns to
    // 0.
    for (int tick = 0; tick < 24 - 9; ++tick)
        clock.Tick(period);
    EXPECT_EQ(clock.tickInBeat, 0);
}
