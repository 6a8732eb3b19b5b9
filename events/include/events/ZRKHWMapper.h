#pragma once

// The process-wide bridge between the hardware controller and the one processor it serves
// at a time, its target. It owns the controller manager and is its listener: the
// controller's messages become controller events of the target (through the item mapping of
// the connected edition), the target learns which edition is connected (ControllerModel) and
// its firmware version (3850-3853), and the lamp, text and command requests of the target's
// controller thread go to the controller's sender.
//
// A processor asking for the controller while none is identified waits as the pending
// target, and a second later the manager releases its ports and scans; the controller found
// goes to the pending target. Created by the first plug-in instance's set-up, deleted with
// the last.
//
// Threads: SetTarget comes from the processors' controller threads, ForgetProcessor from a
// processor going away; identification and the scan's end from the message thread; the
// controller's data from the MIDI input thread. Targets and mapping change and are read
// under one short lock, never held while a message is sent: no event meets a mapping or
// processor that is gone.

#include "events/ZRKHWItemMapping.h"
#include "events/ZRKHWManager.h"

#include "interface/AudioProcessorInterface.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Morvane::Kelto {

class ZRKHWMapper : private ZRKHWManagerListener
{
public:
    enum class Edition
    {
        None = 0,
        Full = 1,
        SecondFull = 2,
        LE = 3,
        SecondLE = 4,
    };
    // Makes the edition's item mapping for a processor.
    using MappingFactory = std::function<std::unique_ptr<ZRKHWItemMapping>(Edition, AudioProcessorInterface*)>;


    // Once, by the first instance's set-up; GetInstance is null before and after.
    static ZRKHWMapper& CreateInstance();
    static ZRKHWMapper* GetInstance();
    static void DeleteInstance();

    // A mapper of its own (tests): its manager on these (each outlives the mapper).
    ZRKHWMapper(ControllerScheduler& scheduler, ZRKMidiInputs& inputs, Platform::MidiPortProvider& ports);
    ~ZRKHWMapper() override;

    ZRKHWMapper(const ZRKHWMapper&) = delete;
    ZRKHWMapper& operator=(const ZRKHWMapper&) = delete;

    // The processor (or none) that wants the controller. Without an identified controller it
    // waits as the pending target; none releases an identified controller (goodbye).
    void SetTarget(AudioProcessorInterface* processor);
    AudioProcessorInterface* GetCurrentTarget() const { return m_current.load(std::memory_order_acquire); }
    AudioProcessorInterface* GetPendingTarget() const { return m_pending.load(std::memory_order_acquire); }
    // A processor goes away: it stops being the pending or current target. Once this returns
    // nothing of the mapper reaches it.
    void ForgetProcessor(AudioProcessorInterface* processor);
    // Whether a controller answered the identification.
    bool IsControllerIdentified() const { return m_manager.IsIdentified(); }
    Edition GetEdition() const;

    // Requests of the target's controller thread.
    bool SetLed(int element, int value, AudioProcessorInterface* processor);
    // The same with the processor's step mode read already.
    bool SetLed(int element, int value, float stepMode);
    bool SendCommand(int command, const std::uint8_t* data, int length);
    bool SendTwoLines(const std::string& line1, const std::string& line2);
    bool SendLine(const std::string& text, bool secondLine);
    // Keeps an integer option.
    void SetOption(int value) { m_option.store(value, std::memory_order_relaxed); }

    ZRKHWManager& GetManager() { return m_manager; }
    // The mappings made at identification (tests put in their own).
    void SetMappingFactory(MappingFactory factory);

private:
    // The process-wide one: the message thread's scheduler and the system's ports.
    ZRKHWMapper();

    void OnControllerEvent(int event, int a, int b, const ZRKHWMidiMessage* message) override;
    // Under m_lock.
    void Identify(Edition edition, std::uint32_t version);
    void MapData(int event, int a, int b, const ZRKHWMidiMessage* message);
    static void PostVersion(AudioProcessorInterface* processor, std::uint32_t version);
    static std::unique_ptr<ZRKHWItemMapping> DefaultMapping(Edition edition, AudioProcessorInterface* processor);

    // Guards the targets' changes, the mapping, edition and version.
    mutable std::mutex m_lock;
    std::atomic<AudioProcessorInterface*> m_pending { nullptr };
    std::atomic<AudioProcessorInterface*> m_current { nullptr };
    std::unique_ptr<ZRKHWItemMapping> m_mapping;
    MappingFactory m_factory = &ZRKHWMapper::DefaultMapping;
    Edition m_edition = Edition::None;
    std::uint32_t m_version = 0;
    std::atomic<int> m_option { 0 };

    // Last: it goes first, so no event of it meets the rest of the mapper gone.
    ZRKHWManager m_manager;
};

} // namespace Morvane::Kelto
