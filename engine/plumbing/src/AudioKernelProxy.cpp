/*
 * Turns calls into fixed-size messages and moves them through three queues: host events and editor
 * commands towards the kernel, kernel events back to the GUI. A Post call builds a message
 * locally, header word first, or takes one ready made, and pushes it whole, so the consumer never
 * meets a half-written one; false means a refused argument or a full queue. Kernel events take one
 * extra step, as a successful push also wakes their reader. Host events and editor commands are
 * separate, so nothing here orders a message in one against a message in the other.
 */
#include "engine/plumbing/AudioKernelProxy.h"

#include "engine/plumbing/EngineRecords.h"
#include "engine/plumbing/KernelCommand.h"
#include "engine/plumbing/KernelProtocol.h"

#include <algorithm>
#include <bit>

namespace Morvane::Kelto {

namespace {

// Builds one message: clears it, then appends stream bytes and keeps word 0 as the count.
class MessageWriter
{
public:
    MessageWriter() { m_message.Clear(); }

    // Byte, Word and Bytes do not check for room, so a caller whose length varies must test it
    // first, here or by a check of its own.
    bool Fits(std::int32_t n) const { return n >= 0 && m_count + n <= KernelMessage::kMaxBytes; }

    // The stored count is updated with every byte, so the message is consistent after any append
    // and needs no closing step.
    void Byte(std::uint8_t b)
    {
        m_message.SetByte(m_count++, b);
        m_message.SetByteCount(m_count);
    }

    void Word(std::uint32_t w)
    {
        // Low byte first whatever the machine's byte order: 0x01020304 is appended as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            Byte(static_cast<std::uint8_t>(w >> (8 * i)));
    }

    void Header(int code, bool payload, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3)
    {
        Word(KernelCommandHeader::Make(code, payload, a1, a2, a3).Word());
    }

    void Bytes(const void* data, std::int32_t n)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::int32_t i = 0; i < n; ++i)
            Byte(p[i]);
    }

    const KernelMessage& Message() const { return m_message; }

private:
    KernelMessage m_message;
    std::int32_t m_count = 0;
};

// The 4 added to the length is the command word. `out` is assigned only on success; null `bytes`
// is accepted when the length is zero.
bool BuildWordAndBytes(std::uint32_t commandWord, std::int32_t byteCount, const void* bytes, KernelMessage& out)
{
    MessageWriter w;
    if (byteCount < 0 || !w.Fits(byteCount + 4) || (byteCount > 0 && bytes == nullptr))
        return false;
    w.Word(commandWord);
    w.Bytes(bytes, byteCount);
    out = w.Message();
    return true;
}

bool PostWordAndBytes(KernelMessageQueue& queue, std::uint32_t commandWord, std::int32_t byteCount,
                      const void* bytes)
{
    KernelMessage message;
    return BuildWordAndBytes(commandWord, byteCount, bytes, message) && queue.Push(message.words);
}

KernelMessage BuildShort(int code, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3)
{
    MessageWriter w;
    w.Header(code, false, a1, a2, a3);
    return w.Message();
}

bool PostShort(KernelMessageQueue& queue, int code, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3)
{
    return queue.Push(BuildShort(code, a1, a2, a3).words);
}

bool PostSixteenBit(KernelMessageQueue& queue, int code, std::uint8_t part, std::uint8_t index, std::int16_t value)
{
    MessageWriter w;
    w.Header(code, true, part, 0, index);
    // Going through the unsigned type keeps the two's complement bits, so -2 becomes 0xFFFE and is
    // sent as FE, FF.
    const auto v = static_cast<std::uint16_t>(value);
    w.Byte(static_cast<std::uint8_t>(v));
    w.Byte(static_cast<std::uint8_t>(v >> 8));
    return queue.Push(w.Message().words);
}

} // namespace

AudioKernelProxy::AudioKernelProxy(std::int32_t hostEventSlots, std::int32_t editorCommandSlots,
                                   std::int32_t kernelEventSlots)
    : m_hostEvents(hostEventSlots), m_editorCommands(editorCommandSlots), m_kernelEvents(kernelEventSlots)
{
}

AudioKernelProxy::~AudioKernelProxy() = default;

// The three queues change one after another, not as one atomic step. The id returned is the kernel
// event queue's; handing it back later restores all three only if they held the same id before.
std::thread::id AudioKernelProxy::SetRealTimeProducer(std::thread::id thread)
{
    m_hostEvents.SetRealTimeProducer(thread);
    m_editorCommands.SetRealTimeProducer(thread);
    return m_kernelEvents.SetRealTimeProducer(thread);
}

// True only when all three queues name the thread, so a change still under way reads as false.
bool AudioKernelProxy::IsRealTimeProducer(std::thread::id thread) const
{
    return m_hostEvents.IsRealTimeProducer(thread) && m_editorCommands.IsRealTimeProducer(thread) &&
           m_kernelEvents.IsRealTimeProducer(thread);
}

bool AudioKernelProxy::PopHostMessage(KernelMessage& out)
{
    return m_hostEvents.Pop(out.words);
}

bool AudioKernelProxy::PopUiMessage(KernelMessage& out)
{
    return m_editorCommands.Pop(out.words);
}

bool AudioKernelProxy::PopKernelEvent(KernelMessage& out)
{
    return m_kernelEvents.Pop(out.words);
}

bool AudioKernelProxy::PushKernelEvent(const KernelMessage& message)
{
    if (!m_kernelEvents.Push(message.words))
        return false;
    // Wake after the push, never before: a reader woken earlier could find the queue empty and go
    // back to sleep. A failed push wakes nobody.
    WakeKernelEventReader();
    return true;
}

void AudioKernelProxy::WakeKernelEventReader()
{
    // The count must change before the notification, because an atomic wait returns only once the
    // value differs from the one it was given. The release order lets a reader that acquires the
    // new count see the message pushed before it.
    m_kernelEventsPosted.fetch_add(1, std::memory_order_release);
    m_kernelEventsPosted.notify_all();
}

bool AudioKernelProxy::PostKernelToGui(const KernelMessage& message)
{
    return PushKernelEvent(message);
}

bool AudioKernelProxy::PostToKernel(const KernelMessage& message)
{
    return m_editorCommands.Push(message.words);
}

bool AudioKernelProxy::PostHostMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    return PostShort(m_hostEvents, CommandCode_MIDI, status, data1, data2);
}

bool AudioKernelProxy::PostHostPadNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    return PostShort(m_hostEvents, CommandCode_PAD_NOTE, status, data1, data2);
}

bool AudioKernelProxy::PostProcessorPadNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    return PostShort(m_hostEvents, CommandCode_PROCESSOR_PAD_NOTE, status, data1, data2);
}

bool AudioKernelProxy::PostToHostQueue(std::uint32_t commandWord, std::int32_t byteCount, const void* bytes)
{
    return PostWordAndBytes(m_hostEvents, commandWord, byteCount, bytes);
}

bool AudioKernelProxy::PostMidiFromGui(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    // Sends the same command code as PostHostPadNote, but through the editor queue.
    return PostShort(m_editorCommands, CommandCode_PAD_NOTE, status, data1, data2);
}

bool AudioKernelProxy::PostParameterValue(ParamId id, float value, ParameterChangeFlags flags)
{
    KernelMessage message;
    message.Clear();
    // The push is skipped when Encode refuses the command, so false covers both that and a full
    // queue.
    return Encode(ParameterCommand { id, value, flags }, message.words) && m_editorCommands.Push(message.words);
}

bool AudioKernelProxy::PostConnectionAmount(std::uint8_t part, std::uint8_t index, std::int16_t value)
{
    return PostSixteenBit(m_editorCommands, CommandCode_CONNECTION_AMOUNT, part, index, value);
}

bool AudioKernelProxy::PostConnectionMode(std::uint8_t part, std::uint8_t index, std::int16_t value)
{
    return PostSixteenBit(m_editorCommands, CommandCode_CONNECTION_MODE, part, index, value);
}

bool AudioKernelProxy::PostConnectionInsert(std::uint8_t part, std::uint8_t index,
                                            const std::uint8_t (&description)[16])
{
    MessageWriter w;
    w.Header(CommandCode_CONNECTION_INSERT, true, part, 0, index);
    w.Bytes(description, 16);
    return m_editorCommands.Push(w.Message().words);
}

bool AudioKernelProxy::PostConnectionRemove(std::uint8_t part, std::uint8_t index)
{
    return PostShort(m_editorCommands, CommandCode_CONNECTION_REMOVE, part, 0, index);
}

bool AudioKernelProxy::PostRemoveModule(std::uint8_t part, std::int32_t slot)
{
    ModuleSlotEntry entry;
    // Without a lookup, or when it fails, the entry is reset to its defaults, which also discards
    // anything the lookup may have filled in. The command is still sent.
    if (m_slotLookup == nullptr || !m_slotLookup(slot, entry))
        entry = ModuleSlotEntry{};
    MessageWriter w;
    w.Header(CommandCode_REMOVE_MODULE, false, part, entry.moduleKind, entry.instance);
    w.Word(entry.section);
    return m_editorCommands.Push(w.Message().words);
}

bool AudioKernelProxy::PostBeginPartLoad(std::uint8_t argument)
{
    // Bit 7 is always set in the argument sent: 3 goes out as 0x83.
    return PostShort(m_editorCommands, CommandCode_BEGIN_PART_LOAD, static_cast<std::uint8_t>(0x80 | argument), 0, 0);
}

bool AudioKernelProxy::PostFinishPartLoad(std::uint8_t argument)
{
    return PostShort(m_editorCommands, CommandCode_FINISH_PART_LOAD, static_cast<std::uint8_t>(0x80 | argument), 0,
                     0);
}

// Splits a block into numbered chunks, one message each. If the queue fills part-way, the result
// is false but the chunks already pushed stay queued. Other producers' messages may land between
// chunks, since each push stands alone.
bool AudioKernelProxy::PostBlock(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t selector,
                                 const void* data, std::int32_t byteLength, int kind)
{
    if (byteLength < 0 || (byteLength > 0 && data == nullptr))
        return false;
    // Lengths round up to whole halfwords: 5 bytes make 3. An empty block still gets one chunk, so
    // that a message marked as last is sent.
    const std::int32_t halfwords = (byteLength + 1) / 2;
    const std::int32_t chunks = halfwords == 0 ? 1 : (halfwords + kBlockChunkHalfwords - 1) / kBlockChunkHalfwords;
    // The chunk index is one byte: a longer block would land on the record's start again.
    if (chunks > 256)
        return false;

    const int code = kind == 0 ? CommandCode_LOAD_BLOCK : CommandCode_RAW_BLOCK;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::int32_t chunk = 0; chunk < chunks; ++chunk)
    {
        const std::int32_t firstHalfword = chunk * kBlockChunkHalfwords;
        const std::int32_t count = std::min(kBlockChunkHalfwords, halfwords - firstHalfword);
        const bool last = chunk == chunks - 1;

        MessageWriter w;
        // The arguments go into the header in reverse order: c, b, a.
        w.Header(code, true, c, b, a);
        w.Byte(selector);
        // This size byte counts halfwords, not bytes, plus 4.
        w.Byte(static_cast<std::uint8_t>(count + 4));
        w.Byte(last ? 1 : 0);
        w.Byte(static_cast<std::uint8_t>(chunk));
        const std::int32_t firstByte = firstHalfword * 2;
        const std::int32_t chunkBytes = count * 2;
        for (std::int32_t i = 0; i < chunkBytes; ++i)
        {
            // An odd byte length leaves the last halfword's high byte zero.
            const std::int32_t at = firstByte + i;
            w.Byte(at < byteLength ? bytes[at] : 0);
        }
        if (!m_editorCommands.Push(w.Message().words))
            return false;
    }
    return true;
}

bool AudioKernelProxy::PostTypedValue(std::uint8_t part, std::uint8_t slot, const std::uint8_t* indexList,
                                      const std::int32_t* words)
{
    // The index list ends at its first zero or after four entries: {5, 9, 0, 7} gives k = 2, sends
    // 5, 9, 0, 0 and then two words. A null list gives k = 0 and a message without words.
    int k = 0;
    while (indexList != nullptr && k < 4 && indexList[k] != 0)
        ++k;
    if (k > 0 && words == nullptr)
        return false;

    MessageWriter w;
    w.Header(CommandCode_MODULE_WORDS, true, part, slot, static_cast<std::uint8_t>(k));
    for (int i = 0; i < 4; ++i)
        w.Byte(i < k ? indexList[i] : 0);
    for (int i = 0; i < k; ++i)
        w.Word(static_cast<std::uint32_t>(words[i]));
    return m_editorCommands.Push(w.Message().words);
}

bool AudioKernelProxy::PostModuleParamValue(std::uint8_t part, std::uint16_t parameter, std::uint16_t slot,
                                            const ModuleParamValue& value)
{
    const int length = value.Length();
    if (length < 0 || length + 8 > KernelMessage::kMaxBytes)
        return false;
    // The total covers the header word, the parameter and slot word and the data: 4 data bytes
    // give 12. It travels in the header's last two arguments, low byte first.
    const auto total = static_cast<std::uint16_t>(length + 8);

    MessageWriter w;
    w.Header(CommandCode_MODULE_PARAM_VALUE, true, part, static_cast<std::uint8_t>(total),
             static_cast<std::uint8_t>(total >> 8));
    // Parameter in the low half, slot in the high half: parameter 0x12 and slot 3 make 0x00030012.
    // Widening before the shift keeps large slot numbers out of the sign bit.
    w.Word(static_cast<std::uint32_t>(parameter) | static_cast<std::uint32_t>(slot) << 16);
    w.Bytes(value.Data(), length);
    return m_editorCommands.Push(w.Message().words);
}

bool AudioKernelProxy::PostToGui(std::uint32_t commandWord, std::int32_t byteCount, const void* bytes)
{
    KernelMessage message;
    // A message that cannot be built is neither queued nor announced to the reader.
    return BuildWordAndBytes(commandWord, byteCount, bytes, message) && PushKernelEvent(message);
}

bool AudioKernelProxy::PostMidiActivity(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    return PushKernelEvent(BuildShort(CommandCode_MIDI, status, data1, data2));
}

bool AudioKernelProxy::PostShortEvent(KernelShortEvent kind, std::uint8_t b, std::uint8_t c)
{
    return PushKernelEvent(BuildShort(CommandCode_GUI_EVENT, static_cast<std::uint8_t>(kind), b, c));
}

} // namespace Morvane::Kelto
