#pragma once

// The kernel's only meeting point with other threads: three queues of KernelMessage slots.
// Host events and editor commands go into the kernel (drained at the start of each block,
// host events first); kernel events come out to the kernel event dispatcher. Each queue
// has one consumer; its producers may be on several threads (see MessageQueueT). The
// rendering thread posts into rings of its own while a RealTimeProducerScope marks it, so
// it never waits for another producer.
//
// The Post builders build one message each on the caller's thread and push it; false
// means the message was dropped (the queue was full, or the input was refused).

#include "engine/plumbing/KernelMessage.h"
#include "engine/plumbing/MessageQueue.h"
#include "interface/MessageKinds.h"
#include "interface/ParameterChangeFlags.h"
#include "interface/ParameterIds.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace Morvane::Kelto {

struct ModuleParamValue;

using KernelMessageQueue = MessageQueueT<KernelMessage::kWordCount>;

// A module slot's entry in the module slot table, as code 34 carries it.
struct ModuleSlotEntry
{
    std::uint8_t moduleKind = 255; // 255: no such slot
    std::uint8_t instance = 0;
    std::uint8_t section = 0;      // program kind: 0 instrument, 1 global, 2 master
};

// How the proxy looks a slot up in the module slot table (provided by the program model).
using ModuleSlotLookup = bool (*)(int slot, ModuleSlotEntry& out);

class AudioKernelProxy
{
public:
    static constexpr std::int32_t kDefaultHostEventSlots = 1024;
    static constexpr std::int32_t kDefaultEditorCommandSlots = 1024;
    static constexpr std::int32_t kDefaultKernelEventSlots = 4096;

    AudioKernelProxy(std::int32_t hostEventSlots, std::int32_t editorCommandSlots, std::int32_t kernelEventSlots);
    virtual ~AudioKernelProxy();

    AudioKernelProxy(const AudioKernelProxy&) = delete;
    AudioKernelProxy& operator=(const AudioKernelProxy&) = delete;

    // --- consumers ---
    bool PopHostMessage(KernelMessage& out);  // the kernel, audio thread
    bool PopUiMessage(KernelMessage& out);    // the kernel, audio thread
    bool PopKernelEvent(KernelMessage& out);  // the kernel event dispatcher thread
    // The kernel event queue's consumer sleeps until something is posted: the events posted
    // so far (a count that wraps), and the wait until the count is no longer `seen`. A post
    // wakes a sleeping consumer without a lock (a futex wake only while it sleeps), so the
    // rendering thread may post. WakeKernelEventReader ends the wait from any thread.
    std::uint32_t KernelEventsPosted() const { return m_kernelEventsPosted.load(std::memory_order_acquire); }
    void WaitForKernelEvents(std::uint32_t seen) const { m_kernelEventsPosted.wait(seen, std::memory_order_acquire); }
    void WakeKernelEventReader();

    // --- finished messages ---
    bool PostKernelToGui(const KernelMessage& message);
    bool PostToKernel(const KernelMessage& message);

    // --- host event queue ---
    bool PostHostMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // A pad note to play (CommandCode_PAD_NOTE).
    bool PostHostPadNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // A sequencer pad note the processor handles (CommandCode_PROCESSOR_PAD_NOTE).
    bool PostProcessorPadNote(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // The command word followed by n payload bytes (n <= 260).
    bool PostToHostQueue(std::uint32_t commandWord, std::int32_t byteCount, const void* bytes);

    // --- editor command queue ---
    bool PostMidiFromGui(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // A ParameterCommand (KernelProtocol.h): carries the five flags the command has room for.
    // Refused (nothing posted) when the id does not fit 16 bits.
    bool PostParameterValue(ParamId id, float value, ParameterChangeFlags flags);
    bool PostConnectionAmount(std::uint8_t part, std::uint8_t index, std::int16_t value);
    bool PostConnectionMode(std::uint8_t part, std::uint8_t index, std::int16_t value);
    bool PostConnectionInsert(std::uint8_t part, std::uint8_t index, const std::uint8_t (&description)[16]);
    bool PostConnectionRemove(std::uint8_t part, std::uint8_t index);
    // Removes a module (CommandCode_REMOVE_MODULE); carries the slot's module kind, instance
    // and section from the slot table.
    bool PostRemoveModule(std::uint8_t part, std::int32_t slot);
    // Begins (CommandCode_BEGIN_PART_LOAD) and finishes (CommandCode_FINISH_PART_LOAD) the
    // load of part `argument` (0: all parts).
    bool PostBeginPartLoad(std::uint8_t argument);
    bool PostFinishPartLoad(std::uint8_t argument);
    // Cuts the data into chunks of at most 128 halfwords (code 71 for kind 0, 72 for
    // kind 1). Posting stops at the first chunk that cannot be queued; true only when
    // every chunk was queued.
    bool PostBlock(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t selector, const void* data,
                   std::int32_t byteLength, int kind);
    // Up to four words, each at the word index from the zero-terminated index list.
    bool PostTypedValue(std::uint8_t part, std::uint8_t slot, const std::uint8_t* indexList,
                        const std::int32_t* words);
    // Refused when the value is invalid or too long for one message (over 256 bytes).
    bool PostModuleParamValue(std::uint8_t part, std::uint16_t parameter, std::uint16_t slot,
                              const ModuleParamValue& value);

    // --- kernel event queue ---
    bool PostToGui(std::uint32_t commandWord, std::int32_t byteCount, const void* bytes);
    bool PostMidiActivity(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // A short event of 4 bytes: its kind and two argument bytes.
    bool PostShortEvent(KernelShortEvent kind, std::uint8_t b, std::uint8_t c);

    void SetModuleSlotLookup(ModuleSlotLookup lookup) { m_slotLookup = lookup; }

    // Makes `thread` the real-time producer of all three queues; returns the one it
    // replaces (see RealTimeProducerScope).
    std::thread::id SetRealTimeProducer(std::thread::id thread);
    // True when `thread` is the real-time producer of all three queues (certain for the
    // calling thread asking about itself).
    bool IsRealTimeProducer(std::thread::id thread) const;

    KernelMessageQueue& HostEvents() { return m_hostEvents; }
    KernelMessageQueue& EditorCommands() { return m_editorCommands; }
    KernelMessageQueue& KernelEvents() { return m_kernelEvents; }

private:
    // Members in queue order; destroyed in reverse.
    KernelMessageQueue m_hostEvents;
    KernelMessageQueue m_editorCommands;
    KernelMessageQueue m_kernelEvents;
    ModuleSlotLookup m_slotLookup = nullptr;
    std::atomic<std::uint32_t> m_kernelEventsPosted { 0 };

    // Every post into the kernel event queue goes through here.
    bool PushKernelEvent(const KernelMessage& message);
};

// While it lives, the calling thread is the proxy's real-time producer: what it posts goes
// into the queues' real-time rings. Whoever renders opens one for the whole of its block:
// the processor (it posts the host's MIDI before the kernel renders) and the kernel's block
// entry; scopes nest on one thread. Only one thread may hold one at a time, which the host
// guarantees by never rendering an instance on two threads at once. A scope opened on a
// thread that already is the producer of all three queues changes nothing, opening or
// closing: the outer scope hands the rings over (and back), and this one would only put
// back what it found.
class RealTimeProducerScope
{
public:
    explicit RealTimeProducerScope(AudioKernelProxy& proxy)
    {
        const std::thread::id self = std::this_thread::get_id();
        if (!proxy.IsRealTimeProducer(self))
        {
            m_proxy = &proxy;
            m_previous = proxy.SetRealTimeProducer(self);
        }
    }
    ~RealTimeProducerScope()
    {
        if (m_proxy != nullptr)
            m_proxy->SetRealTimeProducer(m_previous);
    }

    RealTimeProducerScope(const RealTimeProducerScope&) = delete;
    RealTimeProducerScope& operator=(const RealTimeProducerScope&) = delete;

private:
    AudioKernelProxy* m_proxy = nullptr; // null: nested, nothing to give back
    std::thread::id m_previous;
};

} // namespace Morvane::Kelto
