#include "events/display/ModelEditRelay.h"

#include <array>
#include <cstring>

namespace Morvane::Kelto {

namespace {

using Record = std::array<std::int32_t, ModelEditRelay::kRecordWords>;

bool Pack(int type, const SampleInstrumentItem& item, int index, const ModuleFieldValue& value, Record& out)
{
    if (value.kind == ModuleFieldValue::kNoValue || value.text.isNotEmpty())
        return false;
    std::array<std::uint8_t, 8> bytes {};
    std::memcpy(bytes.data(), value.value, bytes.size());
    // -0.0f would read as the queue's free word; it is the same value as 0.0f.
    if (value.kind == ModuleFieldValue::kFloat)
    {
        float f = 0.0f;
        std::memcpy(&f, bytes.data(), sizeof(f));
        if (f == 0.0f)
            std::memset(bytes.data(), 0, sizeof(f));
    }
    out = { type, item.instrument, item.groupSlot, item.zoneSlot, item.sampleSlot, item.position, index, value.kind, 0, 0 };
    std::memcpy(&out[8], bytes.data(), 8);
    for (std::int32_t word : out)
        if (word == INT32_MIN)
            return false;
    return true;
}

} // namespace

ModelEditRelay::ModelEditRelay(SampleEditorListener& target) : m_target(target)
{
    startTimer(kTickMs);
}

ModelEditRelay::~ModelEditRelay()
{
    stopTimer();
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
}

void ModelEditRelay::Deliver()
{
    Record record;
    while (m_queue.Pop(record.data()))
    {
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
