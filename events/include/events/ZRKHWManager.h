#pragma once

// The controller manager: finds the maker's USB controller among the MIDI ports, keeps its
// input and output open, passes its messages on to its listener (the process-wide mapper)
// and turns lamp, display and command requests into the edition's messages. It also releases
// the controller (goodbye, command 11), notices when it leaves, and runs its firmware update.
//
// Finding it (a scan): every MIDI input is listened to, and the Identity Request goes to each
// output in turn, the first at once, the next no sooner than 700 ms after the start and then
// one about every 300 ms; a maker's reply on any input while an output is probed connects
// that input with that output. No port is taken without its reply. One pass per scan; during
// a firmware update the scan goes on until the loader answers.
//
// Threads: the message thread alone opens and closes ports, subscribes inputs and runs the
// timers (scan 100 ms, goodbye 1000 ms, rescan 1000 ms, closing the other inputs 50 ms). The
// MIDI input thread parses: the controller's data (control changes, notes, pressure, frames
// 13, 18-23 and 26, the LE edition's setting) reach the listener there; identification and
// goodbye are posted to the message thread. Sends come from the processors' controller
// threads and the message thread; the output is changed under one lock and sent on outside
// it, one message at a time: a send held in the device holds up the other sends, never the
// message thread's teardown, which waits for it kHeldSendWaitMs at most.

#include "events/ControllerScheduler.h"
#include "events/ZRKHWMessageSenders.h"
#include "events/ZRKMidiInputs.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Morvane {
class AudioProcessorInterface;
}

namespace Morvane::Kelto {

class ModelDialogInterface;
class ZRKHWMidiMessage;
class ZRKHWUpdater;

enum ZRKHWManagerEvent
{
    kControllerIdentified = 0,
    kSecondControllerIdentified = 2,
    kControllerLeft = 3,
    kLoaderIdentified = 4,
    kControllerControlChange = 5,
    kControllerNote = 6,
    kControllerPressure = 7,
    kScanEnded = 8,
    kControllerNoticeFrame = 9,
    kControllerStatusFrame = 11,
    kControllerReply = 12,
    kLEIdentified = 13,
    kSecondLEIdentified = 15,
};

class ZRKHWManagerListener
{
public:
    virtual ~ZRKHWManagerListener() = default;
    // event (ZRKHWManagerEvent), two numbers and, for controller messages, the message. On
    // the message thread for identification, departure and scan events, on the MIDI input
    // thread for the controller's data.
    virtual void OnControllerEvent(int event, int a, int b, const ZRKHWMidiMessage* message) = 0;
};

// The manager as the firmware update reaches it.
class ZRKConnector
{
public:
    virtual ~ZRKConnector() = default;
    // Message thread: closes the controller's ports (after the goodbye command when asked),
    // and with reconnect scans for it again.
    virtual void Disconnect(bool sendGoodbye, bool reconnect) = 0;
    // Any thread: the ports released, and later an endless scan, on the message thread.
    virtual void RequestRelease() = 0;
    virtual void RequestRescan() = 0;
    // A frame on the controller's output, update or not; false when no output is open.
    virtual bool SendToLoader(const std::uint8_t* bytes, int count) = 0;
    virtual ControllerScheduler& GetScheduler() = 0;
};

// Who asks for a firmware update and how to reach them: alerts, questions and the file
// chooser go through the instance's dialogs, shown only while the processor's AlertsEnabled
// is not 0 (the dialogs decide whether someone can answer).
struct ControllerUpdateUser
{
    AudioProcessorInterface* processor = nullptr;
    ModelDialogInterface* dialogs = nullptr;
};

class ZRKHWManager : public ZRKConnector,
                     public ZRKMidiInputListener,
                     private ControllerTimerClient,
                     private ControllerOutlet
{
public:
    using ZRKHWMessageSender = Morvane::Kelto::ZRKHWMessageSender;

    enum Timer
    {
        kScanTimer = 0,
        kGoodbyeTimer = 1,
        kRescanTimer = 2,
        kCloseInputsTimer = 3,
    };
    static constexpr int kScanPeriodMs = 100;
    static constexpr int kGoodbyeMs = 1000;
    static constexpr int kRescanMs = 1000;
    static constexpr int kCloseInputsMs = 50;
    static constexpr std::int64_t kFirstProbeDelayMs = 500;
    static constexpr std::int64_t kProbeSpacingMs = 200;
    static constexpr int kGateWaitMs = 10;
    // How long closing the output waits for a send the device holds before it closes without
    // its goodbye.
    static constexpr int kHeldSendWaitMs = 1000;
    // Controller frames longer than this, or with more payload, are not read.
    static constexpr int kMaxFrameBytes = 52;

    // The message thread's scheduler, the process-wide MIDI inputs (taken when first
    // needed) and the system's MIDI outputs.
    ZRKHWManager();
    // Tests: their scheduler and ports (each outlives the manager).
    ZRKHWManager(ControllerScheduler& scheduler, ZRKMidiInputs& inputs, Platform::MidiPortProvider& ports);
    // Releases the controller (goodbye) and every port. Message thread.
    ~ZRKHWManager() override;

    ZRKHWManager(const ZRKHWManager&) = delete;
    ZRKHWManager& operator=(const ZRKHWManager&) = delete;

    // Not owned; returns once no notification to it runs.
    void AddListener(ZRKHWManagerListener* listener);
    void RemoveListener(ZRKHWManagerListener* listener);

    // --- message thread ---
    // A scan over every output (nothing while one runs); endless: passes until found.
    void StartScan(bool enableInputs, bool endless);
    bool IsScanning();
    void Disconnect(bool sendGoodbye, bool reconnect) override;
    // The ports released and scanned again a second from now (the mapper's target is
    // waiting). Any thread.
    void ScheduleRescan();
    // The controller released (goodbye) and every port closed, on the message thread. Any
    // thread.
    void ReleaseController();
    // The names of the inputs listened to, and of the connection's ports (empty: none).
    std::vector<std::string> GetListenedInputs() const;
    std::string GetInputName() const;
    std::string GetOutputName() const;

    // --- any thread ---
    bool IsIdentified() const { return m_identified.load(std::memory_order_acquire); }
    bool IsLoaderMode() const { return m_loaderMode.load(std::memory_order_acquire); }
    bool IsUpdateRunning() const { return m_updateRunning.load(std::memory_order_acquire); }
    std::uint32_t GetFirmwareVersion() const { return m_firmwareVersion.load(std::memory_order_acquire); }
    // One lamp for the processor's request (the LE edition's lamps depend on its step mode).
    bool SetLed(int element, int on, AudioProcessorInterface* processor);
    // The same with the step mode read already, for a caller that must not be reached through
    // the processor while the lamp is sent.
    bool SetLed(int element, int on, float stepMode);
    bool SendCommand(int command, const std::uint8_t* data, int length);
    // A display line (command 5 or 6); nothing without an open output or during an update.
    bool SendLine(const std::string& text, int command);
    bool SendLineIfConnected(const std::string& text, bool secondLine);
    bool SendTwoLines(const std::string& line1, const std::string& line2);
    // The sender of the connected edition (none before the first connection).
    std::shared_ptr<ZRKHWMessageSender> GetSender() const;

    // --- the firmware update (message thread) ---
    // The newest update file of the resources folder's "update" folder, else one the user
    // chooses; true when an update ran and succeeded.
    bool ChooseUpdateFile(const ControllerUpdateUser& user);
    bool RunUpdate(const juce::File& file, const ControllerUpdateUser& user);
    // Whether an update shows its progress window (on by default).
    void SetProgressWindowShown(bool shown) { m_showProgressWindow = shown; }
    // No update runs, or its thread waits for a reply with none received and saw the clock's
    // time (one that did not is woken to look).
    bool IsUpdateIdle();

    // The input callback (MIDI input thread): a message of the input subscribed with `key`.
    void HandleMidiInputMessage(std::int32_t key, Platform::MidiInputPort& source,
                                const juce::MidiMessage& message) override;

    // ZRKConnector
    void RequestRelease() override;
    void RequestRescan() override;
    bool SendToLoader(const std::uint8_t* bytes, int count) override;
    ControllerScheduler& GetScheduler() override { return *m_scheduler; }

    static constexpr const char* kUpdateTitle = "Update Kelto Controller";
    static constexpr const char* kErrorTitle = "Error";
    static constexpr const char* kCorruptedMessage =
        "The update file is corrupted, please reinstall Kelto then retry the update";
    static constexpr const char* kNoAnswerMessage =
        "The controller does not answer, please reconnect Kelto Controller then retry the update";
    static constexpr const char* kNoControllerMessage =
        "No Kelto Controller is connected, please connect it then retry the update";
    static constexpr const char* kUpdateRunningMessage = "An update of Kelto Controller is already running";
    static constexpr const char* kSuccessTitle = "Update success!!";
    static constexpr const char* kSuccessMessage = "Please reboot Kelto Controller then press Ok";

private:
    struct Registration
    {
        std::string name;
        std::int32_t key = 0;
    };
    // Shared with the calls posted to the message thread, which do nothing once it is gone.
    struct Alive
    {
        std::mutex mutex;
        bool alive = true;
    };
    class Output;

    void HandleControllerMessage(const juce::MidiMessage& message);
    void HandleFrame(const std::uint8_t* bytes, int size, const ZRKHWMidiMessage& message);
    // ControllerTimerClient (message thread)
    void OnControllerTimer(int id) override;
    // ControllerOutlet (sending threads)
    bool OpenGate() override;
    bool Deliver(const std::uint8_t* bytes, int count) override;
    float GetStepMode() override;

    // Runs `call` on the message thread while the manager lives.
    void PostToMessageThread(std::function<void()> call);
    void Notify(int event, int a, int b, const ZRKHWMidiMessage* message);

    // Message thread.
    void OpenInputs();
    void ProbeOutput(int index);
    void ScanTick();
    void Connect(std::int32_t key, const std::string& portName, std::uint32_t version, int event);
    void ConnectLoader(std::int32_t key, const std::string& portName);
    void SetConnectedPorts(const std::string& inputName, const std::string& outputName);
    void CloseOtherInputs();
    void OnGoodbye();
    std::string OutputNameAt(int index) const;
    bool CanSend() const;
    // The output a send goes to, none while sends are stopped.
    std::shared_ptr<Output> OutputToSendOn() const;
    bool ShowAlerts(const ControllerUpdateUser& user) const;
    void Alert(const ControllerUpdateUser& user, const juce::String& title, const juce::String& message) const;
    ZRKMidiInputs& Inputs();

    std::unique_ptr<ControllerScheduler> m_ownScheduler;
    ControllerScheduler* m_scheduler;
    ZRKMidiInputs* m_inputs;
    // Lists the inputs and outputs, and opens the outputs.
    Platform::MidiPortProvider& m_ports;
    std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();

    mutable std::mutex m_listenerMutex;
    std::vector<ZRKHWManagerListener*> m_listeners;

    // Message thread.
    std::vector<Registration> m_registrations;
    int m_probeIndex = 0;
    int m_outputCount = 0;
    std::int64_t m_lastProbeTime = 0;
    int m_passesLeft = 0;
    std::unique_ptr<Platform::MidiOutputPort> m_probeOutput;
    std::string m_inputName;
    std::string m_outputName;

    // The output and the sender: changed on the message thread, taken by the sending threads,
    // under m_outputMutex. A send holds the output it took, not the lock.
    mutable std::mutex m_outputMutex;
    std::shared_ptr<Output> m_controllerOutput;
    std::shared_ptr<ZRKHWMessageSender> m_sender;
    // One lamp request at a time: the step mode it maps with is its own.
    std::mutex m_ledMutex;
    float m_ledStepMode = 0.0f;

    std::atomic<bool> m_identified { false };
    std::atomic<bool> m_loaderMode { false };
    std::atomic<bool> m_stopSending { false };
    std::atomic<bool> m_updateRunning { false };
    std::atomic<std::int32_t> m_inputKey { -1 };
    std::atomic<std::uint32_t> m_firmwareVersion { 0 };

    // The running update: set and cleared on the message thread, its replies handed over on
    // the MIDI thread, under m_updaterMutex.
    mutable std::mutex m_updaterMutex;
    ZRKHWUpdater* m_updater = nullptr;
    bool m_showProgressWindow = true;
};

} // namespace Morvane::Kelto
