#pragma once

// Where the parameter translation's record field edits go (layer play range, REX slice pitch
// and direction), and the typed fields the kernel wrote for a parameter change (a layer's
// direction and gain, a zone's mode): the UI event manager's sample edit, which changes the
// model and so must run on the message thread. An edit made there is passed on at once; one made on another
// thread (the kernel's translation on the audio thread) is queued without allocating, locking
// or waiting, and passed on by the message thread in order: the queuing wakes the relay's
// courier thread (a futex wake while it sleeps), which has the message thread deliver. With
// nothing queued neither thread wakes. Field values that carry text never come from the
// translation and are not queued.

#include "base/edits/SampleEditorListener.h"
#include "events/CALockFreeQueueExt.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace Morvane::Kelto {

class ModelEditRelay : public SampleEditorListener, private juce::AsyncUpdater
{
public:
    static constexpr int kRecordWords = 10;
    static constexpr int kQueuedEdits = 256;

    // Built on the message thread; the target outlives the relay.
    explicit ModelEditRelay(SampleEditorListener& target);
    ~ModelEditRelay() override;

    // Any thread.
    void SetSampleInstrumentItemValue(int type, const SampleInstrumentItem& item, int index,
                                      ModuleFieldValue& value) override;
    void SetTypedFieldFromParameter(int program, int slot, int parameter, const ModuleParamValue& value) override;
    // Message thread: passes every queued edit on.
    void Deliver();
    // Edits from other threads a full queue dropped.
    std::uint64_t GetDropped() const { return m_dropped.load(std::memory_order_relaxed); }
    // Edits passed on to the target (message thread).
    std::uint64_t GetDelivered() const { return m_delivered; }

private:
    void handleAsyncUpdate() override { Deliver(); }
    void RunCourier();
    void Queued();

    SampleEditorListener& m_target;
    CALockFreeQueueExt m_queue { kRecordWords * kQueuedEdits, kRecordWords, INT32_MIN };
    std::atomic<std::uint64_t> m_dropped { 0 };
    std::uint64_t m_delivered = 0;
    // Edits queued so far (a count that wraps): the courier sleeps until it moves.
    std::atomic<std::uint32_t> m_queued { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_courier;
};

} // namespace Morvane::Kelto
