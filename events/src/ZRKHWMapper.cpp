#include "events/ZRKHWMapper.h"

#include "events/ControllerSysEx.h"
#include "events/ZRKHWMidiMessage.h"
#include "interface/ParameterIds.h"

#include <bit>
#include <memory>

namespace Morvane::Kelto {

namespace {

// A plain pointer, not a static object: a process that ends without its last instance
// closing keeps the mapper alive for the controller threads still running at exit.
std::atomic<ZRKHWMapper*> gInstance { nullptr };

using namespace ControllerEvent;

ZRKHWMapper::Edition EditionOf(int event)
{
    switch (event)
    {
    case kControllerIdentified: return ZRKHWMapper::Edition::Full;
    case kSecondControllerIdentified: return ZRKHWMapper::Edition::SecondFull;
    case kLEIdentified: return ZRKHWMapper::Edition::LE;
    case kSecondLEIdentified: return ZRKHWMapper::Edition::SecondLE;
    default: return ZRKHWMapper::Edition::None;
    }
}

} // namespace

ZRKHWMapper& ZRKHWMapper::CreateInstance()
{
    if (ZRKHWMapper* existing = gInstance.load(std::memory_order_acquire))
        return *existing;
    auto created = std::unique_ptr<ZRKHWMapper>(new ZRKHWMapper());
    ZRKHWMapper* expected = nullptr;
    if (gInstance.compare_exchange_strong(expected, created.get(), std::memory_order_acq_rel))
        return *created.release();
    return *expected;
}

ZRKHWMapper* ZRKHWMapper::GetInstance()
{
    return gInstance.load(std::memory_order_acquire);
}

void ZRKHWMapper::DeleteInstance()
{
    delete gInstance.exchange(nullptr, std::memory_order_acq_rel);
}

ZRKHWMapper::ZRKHWMapper()
{
    m_manager.AddListener(this);
}

ZRKHWMapper::ZRKHWMapper(ControllerScheduler& scheduler, ZRKMidiInputs& inputs, Platform::MidiPortProvider& ports)
    : m_manager(scheduler, inputs, ports)
{
    m_manager.AddListener(this);
}

ZRKHWMapper::~ZRKHWMapper()
{
    m_manager.RemoveListener(this);
}

std::unique_ptr<ZRKHWItemMapping> ZRKHWMapper::DefaultMapping(Edition edition, AudioProcessorInterface* processor)
{
    if (edition == Edition::LE || edition == Edition::SecondLE)
        return std::make_unique<KeltoLEItemMapping>(processor);
    return std::make_unique<KeltoHWItemMapping>(processor);
}

void ZRKHWMapper::SetMappingFactory(MappingFactory factory)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_factory = factory ? std::move(factory) : MappingFactory(&ZRKHWMapper::DefaultMapping);
}

ZRKHWMapper::Edition ZRKHWMapper::GetEdition() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_edition;
}

void ZRKHWMapper::PostVersion(AudioProcessorInterface* processor, std::uint32_t version)
{
    if (processor == nullptr)
        return;
    for (int i = 0; i < 4; ++i)
        processor->PostControllerEvent(kIntegerValue, ParamId::ControllerVersion1 + i,
                                       static_cast<std::int32_t>(version >> (8 * i) & 0xFF), kToNobody);
}

void ZRKHWMapper::SetTarget(AudioProcessorInterface* processor)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_manager.IsIdentified())
    {
        m_pending.store(processor, std::memory_order_release);
        m_current.store(nullptr, std::memory_order_release);
        // Nobody waiting needs no scan.
        if (processor != nullptr)
            m_manager.ScheduleRescan();
        return;
    }
    AudioProcessorInterface* current = m_current.load(std::memory_order_acquire);
    if (processor == nullptr)
    {
        PostVersion(current, 0);
        m_current.store(nullptr, std::memory_order_release);
        if (m_mapping != nullptr)
            m_mapping->SetProcessor(nullptr);
        m_manager.ReleaseController();
        return;
    }
    if (processor == current)
        return;
    if (current != nullptr)
    {
        current->SetParameter(ParamId::ControllerModel, 0.0f, ParameterChanges::kStandardChange);
        PostVersion(current, 0);
    }
    m_current.store(processor, std::memory_order_release);
    if (m_mapping != nullptr)
        m_mapping->SetProcessor(processor);
    processor->SetParameter(ParamId::ControllerModel, static_cast<float>(m_edition), ParameterChanges::kStandardChange);
    PostVersion(processor, m_version);
}

void ZRKHWMapper::ForgetProcessor(AudioProcessorInterface* processor)
{
    if (processor == nullptr)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    AudioProcessorInterface* expected = processor;
    m_pending.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    expected = processor;
    if (m_current.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel) && m_mapping != nullptr)
        m_mapping->SetProcessor(nullptr);
}

bool ZRKHWMapper::SetLed(int element, int value, AudioProcessorInterface* processor)
{
    return m_manager.SetLed(element, value, processor);
}

bool ZRKHWMapper::SetLed(int element, int value, float stepMode)
{
    return m_manager.SetLed(element, value, stepMode);
}

bool ZRKHWMapper::SendCommand(int command, const std::uint8_t* data, int length)
{
    return m_manager.SendCommand(command, data, length);
}

bool ZRKHWMapper::SendTwoLines(const std::string& line1, const std::string& line2)
{
    return m_manager.SendTwoLines(line1, line2);
}

bool ZRKHWMapper::SendLine(const std::string& text, bool secondLine)
{
    return m_manager.SendLineIfConnected(text, secondLine);
}

void ZRKHWMapper::OnControllerEvent(int event, int a, int b, const ZRKHWMidiMessage* message)
{
    std::lock_guard<std::mutex> lock(m_lock);
    switch (event)
    {
    case kControllerIdentified:
    case kSecondControllerIdentified:
    case kLEIdentified:
    case kSecondLEIdentified:
        Identify(EditionOf(event), static_cast<std::uint32_t>(b));
        break;
    case kControllerLeft:
        if (auto* current = m_current.load(std::memory_order_acquire))
            current->PostControllerEvent(kIntegerValue, ParamId::ControllerModel, 0, kToEditorAndController);
        break;
    case kScanEnded:
        if (auto* pending = m_pending.exchange(nullptr, std::memory_order_acq_rel))
            pending->PostControllerEvent(kIntegerValue, ParamId::ControllerModel, 0, kToEditor);
        break;
    case kControllerControlChange:
    case kControllerNote:
    case kControllerPressure:
    case kControllerReply:
        MapData(event, a, b, message);
        break;
    default:
        break;
    }
}

void ZRKHWMapper::Identify(Edition edition, std::uint32_t version)
{
    AudioProcessorInterface* target = m_pending.exchange(nullptr, std::memory_order_acq_rel);
    m_current.store(target, std::memory_order_release);
    m_edition = edition;
    m_version = version;
    m_mapping = m_factory(edition, target);
    PostVersion(target, version);
    if (target != nullptr)
        target->PostControllerEvent(kIntegerValue, ParamId::ControllerModel, static_cast<std::int32_t>(edition),
                                    kToEditorKernelAndController);
}

void ZRKHWMapper::MapData(int event, int a, int b, const ZRKHWMidiMessage* message)
{
    AudioProcessorInterface* target = m_current.load(std::memory_order_acquire);
    if (target == nullptr)
        return;
    if (event == kControllerReply)
    {
        if (a == kReadKnobsSpeed)
            target->PostControllerEvent(kIntegerValue, ParamId::KnobsSpeed, b, kToEditor);
        return;
    }
    if (m_mapping == nullptr || message == nullptr)
        return;
    if (event == kControllerControlChange)
    {
        float value = 0.0f;
        bool relative = false;
        const int id = m_mapping->MapControlChange(a, static_cast<float>(b), value, relative);
        if (id >= 0)
            target->PostControllerEvent(relative ? kAmount : kFloatValue, id, std::bit_cast<std::int32_t>(value),
                                        kToEveryone);
        return;
    }
    if (event == kControllerNote)
    {
        std::uint8_t status = message->getRawData()[0];
        int note = a;
        int velocity = b;
        const int id = m_mapping->MapNote(status, note, velocity);
        if (id < 0)
            return;
        // The LE edition sends a silent note-on for a release (the mapping may have put a
        // value into the velocity byte since).
        const bool le = m_edition == Edition::LE || m_edition == Edition::SecondLE;
        if (le && (status & 0xF0) == 0x90 && b == 0)
            status = static_cast<std::uint8_t>(0x80 | (status & 0x0F));
        target->PostControllerEvent(kNote, id, status + ((note & 0x7F) << 8) + ((velocity & 0x7F) << 16), kToNobody);
        return;
    }
    int pressure = b;
    const int id = m_mapping->MapAftertouch(*message, pressure);
    // A parameter named by pressure carries its value in the pressure (a held step's lane).
    if (id > 15)
        target->PostControllerEvent(kFloatValue, id, std::bit_cast<std::int32_t>(static_cast<float>(pressure)),
                                    kToEveryone);
    else if (id >= 0)
        target->PostControllerEvent(kPadPressure, id, pressure, kToNobody);
}

} // namespace Morvane::Kelto
