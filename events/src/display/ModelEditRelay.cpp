/*
 * Carries model edits from any thread to a SampleEditorListener on JUCE's message thread. An edit
 * made on that thread first drains the queue and then goes straight to the target. One from
 * another thread is packed into a fixed-size record and queued, or counted as dropped if it cannot
 * be packed or the queue refuses it. Each queued record raises m_queued, which wakes the courier
 * thread, and the courier asks JUCE for an async update. Deliver turns the records back into calls
 * on the target.
 */
#include "events/display/ModelEditRelay.h"

#include <pthread.h>

#include <array>
#include <cstring>

namespace Morvane::Kelto {

namespace {

using Record = std::array<std::int32_t, ModelEditRelay::kRecordWords>;

// The first word of a typed field's record; an item edit's holds its item type (2-4).
constexpr std::int32_t kTypedFieldRecord = -1;

// -0.0 would read as the queue's free word; it is the same value as 0.0.
void ClearNegativeZero(std::array<std::uint8_t, 8>& bytes, bool isFloat, bool isDouble)
{
    // The comparison holds for both zeros, so either sign ends as zero bytes. As a float, -0.0 has
    // the bits 0x80000000, which read as an int32 are INT32_MIN.
    if (isFloat)
    {
        float f = 0.0f;
        std::memcpy(&f, bytes.data(), sizeof(f));
        if (f == 0.0f)
            std::memset(bytes.data(), 0, sizeof(f));
    }
    else if (isDouble)
    {
        double d = 0.0;
        std::memcpy(&d, bytes.data(), sizeof(d));
        if (d == 0.0)
            bytes.fill(0);
    }
}

// Both packers refuse a record that holds INT32_MIN in any word, because the queue reads that word
// as free. An integer value of INT32_MIN is therefore dropped as well.
bool HasFreeWord(const Record& record)
{
    for (std::int32_t word : record)
        if (word == INT32_MIN)
            return true;
    return false;
}

bool Pack(int type, const SampleInstrumentItem& item, int index, const ModuleFieldValue& value, Record& out)
{
    // Type -1 is reserved: an item edit carrying it would come out of Deliver as a typed field.
    // Text is refused because the record carries only the value's eight bytes.
    if (type == kTypedFieldRecord || value.kind == ModuleFieldValue::kNoValue || value.text.isNotEmpty())
        return false;
    std::array<std::uint8_t, 8> bytes {};
    std::memcpy(bytes.data(), value.value, bytes.size());
    ClearNegativeZero(bytes, value.kind == ModuleFieldValue::kFloat, false);
    out = { type, item.instrument, item.groupSlot, item.zoneSlot, item.sampleSlot, item.position, index, value.kind, 0, 0 };
    std::memcpy(&out[8], bytes.data(), 8);
    return !HasFreeWord(out);
}

// Fixed-width kinds only: a string's bytes are not the value's own.
bool PackTypedField(int program, int slot, int parameter, const ModuleParamValue& value, Record& out)
{
    const int width = ModuleParamValueWidth(value.valueKind);
    if (width < 0)
        return false;
    std::array<std::uint8_t, 8> bytes {};
    // A value narrower than eight bytes leaves the rest zero, so no stale bytes travel with it.
    std::memcpy(bytes.data(), value.value.bytes, static_cast<std::size_t>(width));
    ClearNegativeZero(bytes, value.valueKind == 8, value.valueKind == 9);
    out = { kTypedFieldRecord, program, slot, parameter, value.valueKind, 0, 0, 0, 0, 0 };
    std::memcpy(&out[8], bytes.data(), 8);
    return !HasFreeWord(out);
}

} // namespace

ModelEditRelay::ModelEditRelay(SampleEditorListener& target) : m_target(target), m_courier([this] { RunCourier(); })
{
}

ModelEditRelay::~ModelEditRelay()
{
    // The flag is set before the count changes, so the courier that wakes on the new count sees it
    // and leaves. The pending update is cancelled only after the join, when the courier can no
    // longer trigger another.
    m_stop.store(true, std::memory_order_release);
    m_queued.fetch_add(1, std::memory_order_release);
    m_queued.notify_all();
    m_courier.join();
    cancelPendingUpdate();
}

void ModelEditRelay::RunCourier()
{
    // Linux keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), "ZRKModelEdits");
    // From the count the relay began with, not the one this thread first reads: edits queued
    // before it got to run would otherwise wait for the next one.
    std::uint32_t seen = 0;
    while (!m_stop.load(std::memory_order_acquire))
    {
        // The wait returns at once when the count already differs from seen. Three edits queued
        // before the first wait leave 3 against 0, and a single update covers them.
        m_queued.wait(seen, std::memory_order_acquire);
        seen = m_queued.load(std::memory_order_acquire);
        if (!m_stop.load(std::memory_order_acquire))
            triggerAsyncUpdate();
    }
}

void ModelEditRelay::Queued()
{
    m_queued.fetch_add(1, std::memory_order_release);
    m_queued.notify_one();
}

void ModelEditRelay::SetSampleInstrumentItemValue(int type, const SampleInstrumentItem& item, int index,
                                                  ModuleFieldValue& value)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // What other threads queued came first.
        Deliver();
        ++m_delivered;
        m_target.SetSampleInstrumentItemValue(type, item, index, value);
        return;
    }
    Record record;
    if (!Pack(type, item, index, value, record) || !m_queue.TryPush(record.data()))
        m_dropped.fetch_add(1, std::memory_order_relaxed);
    else
        Queued();
}

void ModelEditRelay::SetTypedFieldFromParameter(int program, int slot, int parameter, const ModuleParamValue& value)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        Deliver();
        ++m_delivered;
        m_target.SetTypedFieldFromParameter(program, slot, parameter, value);
        return;
    }
    Record record;
    if (!PackTypedField(program, slot, parameter, value, record) || !m_queue.TryPush(record.data()))
        m_dropped.fetch_add(1, std::memory_order_relaxed);
    else
        Queued();
}

void ModelEditRelay::Deliver()
{
    Record record;
    while (m_queue.Pop(record.data()))
    {
        // Word 0 picks the layout. Typed fields keep their value kind in word 4 and item edits in
        // word 7; both keep the value's bytes from word 8 on.
        if (record[0] == kTypedFieldRecord)
        {
            ModuleParamValue value;
            value.valueKind = static_cast<std::uint16_t>(record[4]);
            std::memcpy(value.value.bytes, &record[8], sizeof(value.value.bytes));
            ++m_delivered;
            m_target.SetTypedFieldFromParameter(record[1], record[2], record[3], value);
            continue;
        }
        SampleInstrumentItem item;
        item.instrument = record[1];
        item.groupSlot = record[2];
        item.zoneSlot = record[3];
        item.sampleSlot = record[4];
        item.position = record[5];
        ModuleFieldValue value;
        value.kind = record[7];
        std::memcpy(value.value, &record[8], sizeof(value.value));
        ++m_delivered;
        m_target.SetSampleInstrumentItemValue(record[0], item, record[6], value);
    }
}

} // namespace Morvane::Kelto
