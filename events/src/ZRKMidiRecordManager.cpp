#include "events/ZRKMidiRecordManager.h"

#include "engine/kernel/PluginSoftwareKernel.h"
#include "interface/AudioProcessorInterface.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Morvane::Kelto {
namespace {

std::uint16_t NextItem(std::uint16_t index)
{
    return static_cast<std::uint16_t>((index + 1) % ZRKMidiRecordManager::kRingItems);
}

// MidiBuffer::addEvent walks from the buffer's start to find each event's place, which makes
// a drain quadratic. Events that come in time order go straight onto the end instead, in the
// buffer's own layout (time, byte count, bytes); the drain test reads them back through
// JUCE's iterator, so a change of that layout shows there.
void AppendInOrder(juce::MidiBuffer& buffer, const std::uint8_t (&bytes)[3], int sample)
{
    constexpr int kEventBytes = static_cast<int>(sizeof(std::int32_t) + sizeof(std::uint16_t)) + 3;
    const int offset = buffer.data.size();
    buffer.data.insertMultiple(offset, 0, kEventBytes);
    std::uint8_t* d = buffer.data.begin() + offset;
    const std::int32_t time = sample;
    const std::uint16_t size = 3;
    std::memcpy(d, &time, sizeof(time));
    std::memcpy(d + sizeof(time), &size, sizeof(size));
    std::memcpy(d + sizeof(time) + sizeof(size), bytes, 3);
}

} // namespace

void ZRKMidiRecordManager::Bind(AudioProcessorInterface* processor, const PluginSoftwareKernel* engine)
{
    m_processor = processor;
    m_engine = engine;
}

void ZRKMidiRecordManager::UpdateFromTransport(int transportSync)
{
    if (m_engine != nullptr)
        m_currentTime = m_engine->GetBlockCount();
    if (transportSync == kTransportStarted)
        m_sequencerRecordOn = true;
    else if (transportSync == kTransportStopped)
        m_sequencerRecordOn = false;
}

bool ZRKMidiRecordManager::IsWrapperRecording() const
{
    const float kind = m_processor->GetParameter(ParamId::HostKind);
    return kind == 3.0f || kind == 4.0f;
}

void ZRKMidiRecordManager::TakeOutputSelection()
{
    Platform::MidiOutputPort* selected = nullptr;
    if (m_pendingOutput.Take(selected))
        m_output = selected;
}

void ZRKMidiRecordManager::Store(std::int32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    if (!IsWrapperRecording() || m_free == 0)
        return;
    // With a single item left the time goes in alone; the drain then consumes it alone.
    m_ring[m_writeIndex] = time;
    m_writeIndex = NextItem(m_writeIndex);
    --m_free;
    if (m_free == 0)
        return;
    m_ring[m_writeIndex] = static_cast<std::int32_t>(status | data1 << 8 | data2 << 16);
    m_writeIndex = NextItem(m_writeIndex);
    --m_free;
}

void ZRKMidiRecordManager::RecordMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    if (m_processor == nullptr || m_processor->GetParameter(ParamId::RecordInput) == 0.0f)
        return;
    // A data byte above 127 is no MIDI (a control without a mapped note comes as 255): the
    // host would read it as a status byte.
    if (data1 > 0x7F || data2 > 0x7F)
        return;
    switch (status & 0xF0)
    {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xD0:
        Store(m_currentTime, status, data1, data2);
        break;
    default:
        break;
    }
}

void ZRKMidiRecordManager::RecordSequencerEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                                std::int32_t kernelTime)
{
    if (m_processor == nullptr)
        return;
    TakeOutputSelection();
    if (m_processor->GetParameter(ParamId::RecordSequencer) == 0.0f)
        return;
    if (!m_sequencerRecordOn && m_processor->GetParameter(ParamId::PlayState) != 1.0f)
        return;
    Store(kernelTime, status, data1, data2);
}

void ZRKMidiRecordManager::DrainToMidiBuffer(std::int32_t blockStart, int sampleOffset, int blockLength,
                                             juce::MidiBuffer& buffer)
{
    TakeOutputSelection();
    if (m_processor == nullptr || !IsWrapperRecording())
        return;
    const std::int64_t lastSample = std::max(blockLength, 1) - 1;
    int lastTime = buffer.getNumEvents() > 0 ? buffer.getLastEventTime() : std::numeric_limits<int>::min();
    while (m_free < kRingItems - 1)
    {
        const std::int32_t time = m_ring[m_readIndex];
        m_readIndex = NextItem(m_readIndex);
        ++m_free;
        if (m_free == kRingItems - 1)
            break;
        const auto packed = static_cast<std::uint32_t>(m_ring[m_readIndex]);
        m_readIndex = NextItem(m_readIndex);
        ++m_free;

        const std::uint8_t bytes[3] = { static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
                                        static_cast<std::uint8_t>(packed >> 16) };
        if ((bytes[0] & 0xF0) != 0x80 && (bytes[0] & 0xF0) != 0x90)
            continue;
        // The kernel's block counter wraps; the difference is taken in its own width.
        const auto blocks = static_cast<std::int32_t>(static_cast<std::uint32_t>(time) -
                                                      static_cast<std::uint32_t>(blockStart));
        const std::int64_t position =
            std::clamp(static_cast<std::int64_t>(blocks) * kBlockFrames + sampleOffset, std::int64_t { 0 }, lastSample);
        const int sample = static_cast<int>(position);
        if (sample >= lastTime)
        {
            AppendInOrder(buffer, bytes, sample);
            lastTime = sample;
        }
        else
        {
            buffer.addEvent(bytes, 3, sample);
        }
    }
}

void ZRKMidiRecordManager::SetMidiOutput(std::shared_ptr<Platform::MidiOutputPort> output)
{
    const std::scoped_lock lock(m_selectionMutex);
    m_pendingOutput.Select(output.get());
    m_selected = std::move(output);
}

} // namespace Morvane::Kelto
