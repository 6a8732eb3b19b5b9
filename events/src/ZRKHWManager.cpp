#include "events/ZRKHWManager.h"

#include "events/ControllerSysEx.h"
#include "events/ControllerUpdateFile.h"
#include "events/ZRKHWMidiMessage.h"
#include "events/ZRKHWUpdater.h"

#include "base/core/Log.h"
#include "base/files/MorvaneFindFolder.h"
#include "interface/AudioProcessorInterface.h"
#include "model/ModelDialogInterface.h"
#include "interface/ParameterIds.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <utility>

namespace Morvane::Kelto {
namespace {

constexpr const char* kLog = "midi";
constexpr int kUpdatePrefixWord = 7; // "Kelto_V"
// The LE edition's setting "Knobs speed" at this address.
constexpr std::uint8_t kKnobsSpeedAddress1 = 0x41;
constexpr std::uint8_t kKnobsSpeedAddress2 = 0x04;
constexpr int kMinIdentityData = 15;

// Control changes, notes and polyphonic pressure, all three bytes there.
// A data byte above 127 is no MIDI: a mapping would pass it on as a pad or step value.
bool IsDataMessage(const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    return message.getRawDataSize() >= 3 && ((bytes[1] | bytes[2]) & 0x80) == 0 &&
           (message.isController() || message.isNoteOnOrOff() || message.isAftertouch());
}

juce::String VersionText(std::uint32_t version)
{
    return juce::String(version & 0xFF) + "." + juce::String((version >> 8) & 0xFF) + "." +
           juce::String((version >> 16) & 0xFF) + "." + juce::String((version >> 24) & 0xFF);
}

} // namespace

// The controller's output port, held by the manager and by each send under way: one message
// at a time, none once it is closed. The last holder closes the port, a send the device holds
// after its closing included.
class ZRKHWManager::Output
{
public:
    explicit Output(std::unique_ptr<Platform::MidiOutputPort> port) : m_port(std::move(port)) {}

    bool Send(const std::uint8_t* bytes, int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_sending; });
        if (m_closed)
            return false;
        SendWithoutLock(lock, bytes, count);
        return true;
    }

    // No send starts after this. `last` (when given) goes out once the send under way has;
    // false when that send is held longer than `waitMs` (`last` is not sent then).
    bool Close(const ControllerFrameBuffer* last, int waitMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_closed = true;
        if (!m_idle.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !m_sending; }))
            return false;
        if (last != nullptr)
            SendWithoutLock(lock, last->bytes, last->count);
        return true;
    }

private:
    void SendWithoutLock(std::unique_lock<std::mutex>& lock, const std::uint8_t* bytes, int count)
    {
        m_sending = true;
        lock.unlock();
        m_port->SendNow(juce::MidiMessage(bytes, count));
        lock.lock();
        m_sending = false;
        m_idle.notify_all();
    }

    const std::unique_ptr<Platform::MidiOutputPort> m_port;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_sending = false;
    bool m_closed = false;
};

ZRKHWManager::ZRKHWManager()
    : m_ownScheduler(MakeMessageThreadScheduler()), m_scheduler(m_ownScheduler.get()), m_inputs(nullptr),
      m_ports(Platform::GetSystemMidiPorts())
{
    m_scheduler->SetTimerClient(this);
}

ZRKHWManager::ZRKHWManager(ControllerScheduler& scheduler, ZRKMidiInputs& inputs, Platform::MidiPortProvider& ports)
    : m_scheduler(&scheduler), m_inputs(&inputs), m_ports(ports)
{
    m_scheduler->SetTimerClient(this);
}

ZRKHWManager::~ZRKHWManager()
{
    {
        // Calls already posted find the manager gone; one running finishes first.
        std::lock_guard<std::mutex> lock(m_alive->mutex);
        m_alive->alive = false;
    }
    m_scheduler->StopAllTimers();
    Disconnect(true, false);
    m_probeOutput.reset();
    if (m_inputs != nullptr)
        for (const auto& registration : m_registrations)
            m_inputs->Unsubscribe(this, registration.key);
    m_registrations.clear();
    m_scheduler->SetTimerClient(nullptr);
}

ZRKMidiInputs& ZRKHWManager::Inputs()
{
    if (m_inputs == nullptr)
        m_inputs = ZRKMidiInputs::GetInstance();
    return *m_inputs;
}

void ZRKHWManager::AddListener(ZRKHWManagerListener* listener)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (listener != nullptr && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void ZRKHWManager::RemoveListener(ZRKHWManagerListener* listener)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void ZRKHWManager::Notify(int event, int a, int b, const ZRKHWMidiMessage* message)
{
    // Held while the listener runs, so that one removed is never called afterwards.
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    for (auto* listener : m_listeners)
        listener->OnControllerEvent(event, a, b, message);
}

void ZRKHWManager::PostToMessageThread(std::function<void()> call)
{
    std::weak_ptr<Alive> alive = m_alive;
    m_scheduler->Post([alive, call = std::move(call)] {
        const auto token = alive.lock();
        if (token == nullptr)
            return;
        std::lock_guard<std::mutex> lock(token->mutex);
        if (token->alive)
            call();
    });
}

// --- scan -------------------------------------------------------------------------------

void ZRKHWManager::StartScan(bool, bool endless)
{
    if (m_scheduler->IsTimerRunning(kScanTimer))
        return;
    OpenInputs();
    m_outputCount = static_cast<int>(m_ports.ListOutputs().size());
    m_identified.store(false, std::memory_order_release);
    m_probeIndex = 0;
    m_passesLeft = endless ? -1 : 3;
    if (m_outputCount > 0)
        ProbeOutput(0);
    m_lastProbeTime = m_scheduler->Now() + kFirstProbeDelayMs;
    m_scheduler->StartTimer(kScanTimer, kScanPeriodMs);
}

bool ZRKHWManager::IsScanning()
{
    return m_scheduler->IsTimerRunning(kScanTimer);
}

void ZRKHWManager::OpenInputs()
{
    ZRKMidiInputs& inputs = Inputs();
    for (const auto& registration : m_registrations)
        inputs.Unsubscribe(this, registration.key);
    m_registrations.clear();
    // Last to first, so that the list keeps the ports' order; a port that does not open (or
    // is the product's own) is left out.
    const auto ports = m_ports.ListInputs();
    std::vector<Registration> opened;
    for (auto it = ports.rbegin(); it != ports.rend(); ++it)
    {
        const std::int32_t key = inputs.Subscribe(this, it->name);
        if (key > 0)
            opened.insert(opened.begin(), Registration { it->name, key });
    }
    m_registrations = std::move(opened);
}

std::string ZRKHWManager::OutputNameAt(int index) const
{
    const auto outputs = m_ports.ListOutputs();
    return index >= 0 && index < static_cast<int>(outputs.size()) ? outputs[static_cast<std::size_t>(index)].name
                                                                  : std::string();
}

void ZRKHWManager::ProbeOutput(int index)
{
    m_probeOutput.reset();
    const auto outputs = m_ports.ListOutputs();
    if (index < 0 || index >= static_cast<int>(outputs.size()))
        return;
    m_probeOutput = m_ports.OpenOutput(outputs[static_cast<std::size_t>(index)].identifier);
    if (m_probeOutput == nullptr)
        return;
    const ControllerFrameBuffer request = BuildIdentityRequest();
    m_probeOutput->SendNow(juce::MidiMessage(request.bytes, request.count));
}

void ZRKHWManager::ScanTick()
{
    const std::int64_t now = m_scheduler->Now();
    if (now - m_lastProbeTime <= kProbeSpacingMs)
        return;
    m_lastProbeTime = now;
    if (!IsIdentified())
    {
        ++m_probeIndex;
        if (m_probeIndex < m_outputCount)
        {
            ProbeOutput(m_probeIndex);
            return;
        }
    }
    m_scheduler->StopTimer(kScanTimer);
    if (m_passesLeft > 0)
        --m_passesLeft;
    m_probeOutput.reset();
    if (IsIdentified())
    {
        CloseOtherInputs();
        return;
    }
    m_probeIndex = 0;
    CloseOtherInputs();
    Notify(kScanEnded, 0, 0, nullptr);
    // During an update the controller restarts into its loader: look until it answers.
    if (IsUpdateRunning())
        StartScan(false, true);
}

void ZRKHWManager::ScheduleRescan()
{
    PostToMessageThread([this] { m_scheduler->StartTimer(kRescanTimer, kRescanMs); });
}

void ZRKHWManager::ReleaseController()
{
    PostToMessageThread([this] { Disconnect(true, false); });
}

std::vector<std::string> ZRKHWManager::GetListenedInputs() const
{
    std::vector<std::string> names;
    for (const auto& registration : m_registrations)
        names.push_back(registration.name);
    return names;
}

std::string ZRKHWManager::GetInputName() const
{
    return m_inputName;
}

std::string ZRKHWManager::GetOutputName() const
{
    return m_outputName;
}

// --- connection -------------------------------------------------------------------------

void ZRKHWManager::Connect(std::int32_t key, const std::string& portName, std::uint32_t version, int event)
{
    // A second reply of the same scan changes nothing.
    if (IsIdentified())
        return;
    m_inputKey.store(key, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(m_outputMutex);
        if (event == kLEIdentified)
            m_sender = std::make_shared<KeltoLEMessageSender>(static_cast<ControllerOutlet&>(*this));
        else
            m_sender = std::make_shared<KeltoHWMessageSender>(static_cast<ControllerOutlet&>(*this));
    }
    SetConnectedPorts(portName, OutputNameAt(m_probeIndex));
    m_scheduler->StartTimer(kCloseInputsTimer, kCloseInputsMs);
    m_firmwareVersion.store(version, std::memory_order_release);
    m_loaderMode.store(false, std::memory_order_release);
    Notify(event, 0, static_cast<int>(version), nullptr);
}

void ZRKHWManager::ConnectLoader(std::int32_t key, const std::string& portName)
{
    if (IsIdentified())
        return;
    m_inputKey.store(key, std::memory_order_release);
    SetConnectedPorts(portName, OutputNameAt(m_probeIndex));
    Notify(kLoaderIdentified, 0, 0, nullptr);
    m_loaderMode.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_updaterMutex);
    if (m_updater != nullptr)
        m_updater->ResetLink();
}

void ZRKHWManager::SetConnectedPorts(const std::string& inputName, const std::string& outputName)
{
    m_identified.store(true, std::memory_order_release);
    m_scheduler->StopTimer(kScanTimer);
    m_probeOutput.reset();
    m_inputName = inputName;
    m_outputName = outputName;
    std::unique_ptr<Platform::MidiOutputPort> output;
    for (const auto& info : m_ports.ListOutputs())
        if (info.name == outputName)
        {
            output = m_ports.OpenOutput(info.identifier);
            break;
        }
    auto shared = output != nullptr ? std::make_shared<Output>(std::move(output)) : nullptr;
    std::lock_guard<std::mutex> lock(m_outputMutex);
    m_controllerOutput = std::move(shared);
}

void ZRKHWManager::CloseOtherInputs()
{
    for (auto it = m_registrations.end(); it != m_registrations.begin();)
    {
        --it;
        if (it->name == m_inputName)
            continue;
        if (it->key > 0)
            Inputs().Unsubscribe(this, it->key);
        it = m_registrations.erase(it);
    }
}

void ZRKHWManager::OnGoodbye()
{
    m_stopSending.store(true, std::memory_order_release);
    m_scheduler->StartTimer(kGoodbyeTimer, kGoodbyeMs);
}

void ZRKHWManager::Disconnect(bool sendGoodbye, bool reconnect)
{
    std::shared_ptr<Output> output;
    bool goodbye = false;
    {
        std::lock_guard<std::mutex> lock(m_outputMutex);
        output = std::move(m_controllerOutput);
        m_controllerOutput = nullptr;
        // No frame during an update: it would take a sequence number of the transfer.
        goodbye = output != nullptr && sendGoodbye && !m_stopSending.load(std::memory_order_acquire) &&
                  !IsUpdateRunning();
    }
    if (output != nullptr)
    {
        // The goodbye is the last message, after the send under way; a send the device holds
        // is not waited for longer than the bound, the output closes when it returns.
        ControllerFrameBuffer frame;
        if (goodbye)
            BuildControllerSysEx(frame, kGoodbye, nullptr, 0, kHostDeviceByte, true);
        if (!output->Close(goodbye ? &frame : nullptr, kHeldSendWaitMs))
            MORVANE_LOG(kLog, kLogWarning, "The controller output was held by a send for ", kHeldSendWaitMs,
                        " ms: closed", goodbye ? " without its goodbye" : "", " when the send returns");
        output.reset();
    }
    m_inputName.clear();
    m_outputName.clear();
    CloseOtherInputs();
    m_stopSending.store(false, std::memory_order_release);
    m_identified.store(false, std::memory_order_release);
    // The message thread never waits here: during an update the update thread waits for
    // the controller's restart before it asks for the scan.
    if (reconnect)
        StartScan(false, true);
}

void ZRKHWManager::OnControllerTimer(int id)
{
    switch (id)
    {
    case kScanTimer:
        ScanTick();
        break;
    case kGoodbyeTimer:
        m_scheduler->StopTimer(kGoodbyeTimer);
        Disconnect(false, false);
        Notify(kControllerLeft, 0, 0, nullptr);
        break;
    case kRescanTimer:
        m_scheduler->StopTimer(kRescanTimer);
        Disconnect(false, true);
        break;
    case kCloseInputsTimer:
        m_scheduler->StopTimer(kCloseInputsTimer);
        CloseOtherInputs();
        break;
    default:
        break;
    }
}

// --- incoming messages (MIDI input thread) --------------------------------------------

void ZRKHWManager::HandleMidiInputMessage(std::int32_t key, Platform::MidiInputPort& source,
                                          const juce::MidiMessage& message)
{
    if (IsIdentified())
    {
        if (key == m_inputKey.load(std::memory_order_acquire))
            HandleControllerMessage(message);
        return;
    }
    if (!message.isSysEx())
        return;
    const ZRKHWMidiMessage reply(message);
    int event = -1;
    if (reply.IsFullControllerIdentity())
        event = kControllerIdentified;
    else if (reply.IsSecondFullControllerIdentity())
        event = kSecondControllerIdentified;
    else if (reply.IsLEIdentity())
        event = kLEIdentified;
    else if (reply.IsSecondLEIdentity())
        event = kSecondLEIdentified;
    else if (!reply.IsFirmwareLoaderIdentity())
        return;
    // The revision bytes end the reply; a shorter one is no reply.
    std::uint32_t version = 0;
    if (!ReadIdentityFirmwareVersion(message.getRawData() + 1, message.getRawDataSize() - 1, version) ||
        message.getRawDataSize() - 2 < kMinIdentityData)
        return;
    const std::string portName = source.GetName();
    if (event < 0)
        PostToMessageThread([this, key, portName] { ConnectLoader(key, portName); });
    else
        PostToMessageThread([this, key, portName, version, event] { Connect(key, portName, version, event); });
}

void ZRKHWManager::HandleControllerMessage(const juce::MidiMessage& message)
{
    if (message.isSysEx())
    {
        const ZRKHWMidiMessage controller(message);
        const auto* bytes = message.getRawData();
        const int size = message.getRawDataSize();
        if (controller.IsControllerFrame())
        {
            HandleFrame(bytes, size, controller);
            return;
        }
        std::uint8_t address1 = 0;
        std::uint8_t address2 = 0;
        std::uint8_t value = 0;
        if (controller.IsLEParameterMessage() && controller.IsLEParameterValue() &&
            controller.GetLEParameterBytes(address1, address2, value) && address1 == kKnobsSpeedAddress1 &&
            address2 == kKnobsSpeedAddress2)
            Notify(kControllerReply, kReadKnobsSpeed, value & 0x7F, nullptr);
        else if (controller.IsSecondLEIdentity())
        {
            // The LE's second model introduces itself again as it leaves.
            m_stopSending.store(true, std::memory_order_release);
            PostToMessageThread([this] { OnGoodbye(); });
        }
        return;
    }
    if (!IsDataMessage(message))
        return;
    const ZRKHWMidiMessage controller(message);
    if (message.isController())
        Notify(kControllerControlChange, message.getControllerNumber(), message.getControllerValue(), &controller);
    else if (message.isNoteOnOrOff())
        Notify(kControllerNote, message.getNoteNumber(), message.getVelocity(), &controller);
    else
        Notify(kControllerPressure, message.getNoteNumber(), message.getAfterTouchValue(), &controller);
}

void ZRKHWManager::HandleFrame(const std::uint8_t* bytes, int size, const ZRKHWMidiMessage& message)
{
    ControllerFrameView frame;
    if (size > kMaxFrameBytes || !ReadControllerFrame(bytes, size, frame) || frame.rawLength > kMaxPackedPayload)
        return;
    switch (frame.command)
    {
    case kFirmwareAcknowledge:
    {
        std::lock_guard<std::mutex> lock(m_updaterMutex);
        if (m_updater != nullptr)
            m_updater->HandleReply(bytes, size);
        break;
    }
    case kGoodbye:
        m_stopSending.store(true, std::memory_order_release);
        PostToMessageThread([this] { OnGoodbye(); });
        break;
    case kControllerNotice:
        Notify(kControllerNoticeFrame, 0, 0, &message);
        break;
    case 18:
    case 19:
    case 20:
    case 23:
        Notify(kControllerStatusFrame, 0, 0, &message);
        break;
    case kReadKnobsSpeed:
    {
        std::uint8_t payload[kMaxPackedPayload];
        if (frame.rawLength >= 1 && DecodeControllerFramePayload(frame, payload, kMaxPackedPayload) == 0)
            Notify(kControllerReply, kReadKnobsSpeed, payload[0], nullptr);
        break;
    }
    default:
        break;
    }
}

// --- sending --------------------------------------------------------------------------

bool ZRKHWManager::CanSend() const
{
    if (IsUpdateRunning() || m_stopSending.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(m_outputMutex);
    return m_controllerOutput != nullptr;
}

bool ZRKHWManager::OpenGate()
{
    if (CountControllerMessage())
        m_scheduler->Sleep(kGateWaitMs);
    return CanSend();
}

std::shared_ptr<ZRKHWManager::Output> ZRKHWManager::OutputToSendOn() const
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    if (IsUpdateRunning() || m_stopSending.load(std::memory_order_acquire))
        return nullptr;
    return m_controllerOutput;
}

bool ZRKHWManager::Deliver(const std::uint8_t* bytes, int count)
{
    // Sent outside the lock: a send the device holds never holds up the message thread.
    const auto output = OutputToSendOn();
    return output != nullptr && output->Send(bytes, count);
}

float ZRKHWManager::GetStepMode()
{
    // Asked only by a lamp request, which holds m_ledMutex.
    return m_ledStepMode;
}

std::shared_ptr<ZRKHWMessageSender> ZRKHWManager::GetSender() const
{
    std::lock_guard<std::mutex> lock(m_outputMutex);
    return m_sender;
}

bool ZRKHWManager::SetLed(int element, int on, AudioProcessorInterface* processor)
{
    if (GetSender() == nullptr)
        return false;
    return SetLed(element, on, processor != nullptr ? processor->GetParameter(ParamId::StepMode) : 0.0f);
}

bool ZRKHWManager::SetLed(int element, int on, float stepMode)
{
    const auto sender = GetSender();
    if (sender == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(m_ledMutex);
    m_ledStepMode = stepMode;
    return sender->SetLed(element, on);
}

bool ZRKHWManager::SendCommand(int command, const std::uint8_t* data, int length)
{
    const auto sender = GetSender();
    return sender != nullptr && sender->SendCommand(command, data, length);
}

bool ZRKHWManager::SendLine(const std::string& text, int command)
{
    if (!CanSend())
        return false;
    const auto sender = GetSender();
    return sender != nullptr && sender->SendDisplayText(text, command);
}

bool ZRKHWManager::SendLineIfConnected(const std::string& text, bool secondLine)
{
    if (!CanSend())
        return false;
    SendLine(text, secondLine ? kDisplayLine2 : kDisplayLine1);
    return true;
}

bool ZRKHWManager::SendTwoLines(const std::string& line1, const std::string& line2)
{
    if (!CanSend())
        return false;
    SendLine(line1, kDisplayLine1);
    SendLine(line2, kDisplayLine2);
    return true;
}

// --- the firmware update ----------------------------------------------------------------

void ZRKHWManager::RequestRelease()
{
    PostToMessageThread([this] { Disconnect(false, false); });
}

void ZRKHWManager::RequestRescan()
{
    PostToMessageThread([this] { StartScan(false, true); });
}

bool ZRKHWManager::SendToLoader(const std::uint8_t* bytes, int count)
{
    std::shared_ptr<Output> output;
    {
        std::lock_guard<std::mutex> lock(m_outputMutex);
        output = m_controllerOutput;
    }
    return output != nullptr && output->Send(bytes, count);
}

bool ZRKHWManager::IsUpdateIdle()
{
    std::lock_guard<std::mutex> lock(m_updaterMutex);
    return m_updater == nullptr || m_updater->IsWaiting();
}

bool ZRKHWManager::ShowAlerts(const ControllerUpdateUser& user) const
{
    return user.processor != nullptr && user.processor->GetParameter(ParamId::AlertsEnabled) != 0.0f;
}

void ZRKHWManager::Alert(const ControllerUpdateUser& user, const juce::String& title,
                         const juce::String& message) const
{
    if (ShowAlerts(user))
        ShowModelAlert(user.dialogs, AlertIcon::None, title, message);
}

bool ZRKHWManager::ChooseUpdateFile(const ControllerUpdateUser& user)
{
    const juce::File folder = MorvaneFindFolder::GetInstance()->GetResourcesFolder().getChildFile("update");
    juce::File file = FindNewestUpdateFile(folder);
    if (file == juce::File())
    {
        const juce::String chosen =
            ShowAlerts(user) && user.dialogs != nullptr
                ? user.dialogs->ChooseFile("Select a file",
                                           juce::File::getSpecialLocation(juce::File::userDesktopDirectory),
                                           kUpdateFilePattern)
                : juce::String();
        if (chosen.isEmpty())
        {
            MORVANE_LOG(kLog, kLogNotice, "controller update: no update file in ", folder.getFullPathName().toStdString(),
                        " and none chosen");
            return false;
        }
        file = juce::File(chosen);
    }
    return RunUpdate(file, user);
}

bool ZRKHWManager::RunUpdate(const juce::File& file, const ControllerUpdateUser& user)
{
    const juce::String message = "Current version: " + VersionText(GetFirmwareVersion()) +
                                 "\nUpdate version: " + file.getFileNameWithoutExtension().substring(kUpdatePrefixWord);
    // Not asked counts as cancelled.
    if (!ShowAlerts(user))
    {
        MORVANE_LOG(kLog, kLogNotice, "controller update not asked (alerts are off): ", file.getFullPathName().toStdString());
        return false;
    }
    ModelQuestion question;
    question.icon = AlertIcon::Question;
    question.title = kUpdateTitle;
    question.message = message;
    question.buttons = { "Ok", "Cancel" };
    question.results = { 1, 0 };
    question.unanswered = 0;
    const int answer = user.dialogs != nullptr ? user.dialogs->AskQuestion(question).result : question.unanswered;
    if (answer != 1)
        return false;

    auto image = ReadUpdateImage(file);
    if (!image)
    {
        MORVANE_LOG(kLog, kLogError, "controller update file refused: ", file.getFullPathName().toStdString());
        Alert(user, kErrorTitle, kCorruptedMessage);
        return false;
    }
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(m_outputMutex);
        connected = m_controllerOutput != nullptr;
    }
    // The alerts below wait for the user: never under a lock the MIDI threads take.
    if (!connected)
    {
        MORVANE_LOG(kLog, kLogError, "controller update: no controller connected");
        Alert(user, kErrorTitle, kNoControllerMessage);
        return false;
    }
    auto updater = std::make_unique<ZRKHWUpdater>(*this);
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(m_updaterMutex);
        running = m_updater != nullptr;
        if (!running)
            m_updater = updater.get();
    }
    if (running)
    {
        MORVANE_LOG(kLog, kLogError, "controller update: one is already running");
        Alert(user, kErrorTitle, kUpdateRunningMessage);
        return false;
    }
    m_updateRunning.store(true, std::memory_order_release);
    updater->BeginUpdate(std::move(*image), IsLoaderMode(), m_showProgressWindow);
    const auto result = updater->GetResult();
    {
        std::lock_guard<std::mutex> lock(m_updaterMutex);
        m_updater = nullptr;
    }
    m_updateRunning.store(false, std::memory_order_release);
    updater.reset();
    if (result == ZRKHWUpdater::Result::Success)
    {
        Alert(user, kSuccessTitle, kSuccessMessage);
        return true;
    }
    if (result == ZRKHWUpdater::Result::NoAnswer)
        Alert(user, kErrorTitle, kNoAnswerMessage);
    return false;
}

} // namespace Morvane::Kelto
