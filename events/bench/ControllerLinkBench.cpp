// Costs of the controller link: one lamp request from the mapper to the port (the send gate's
// 10 ms wait left out: the bench's scheduler returns from sleeps at once), a 64 KiB firmware
// transfer to a loader that acknowledges every frame at once, inside the send, and a full
// refresh of a processor's lamps from its controller thread to the port: the messages it
// sends, the gate's waits among them and the time with those waits.

#include "events/ControllerSysEx.h"
#include "events/ZRKHWMapper.h"
#include "events/ZRKHWMsgManager.h"
#include "events/ZRKHWMessageSenders.h"

#include "interface/AudioProcessorInterface.h"
#include "model/ModelDialogInterface.h"
#include "testing/TestEnvironment.h"
#include "testing/controller/ManualControllerScheduler.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Morvane::Kelto;
namespace Platform = Morvane::Platform;

constexpr const char* kPort = "Kelto Controller";

class User : public Morvane::AudioProcessorInterface
{
public:
    void SetParameter(ParamId, float, Morvane::ParameterChangeFlags) override {}
    void HandleControlEvent(ParamId, std::uint8_t, std::uint8_t, std::uint8_t, int, int, int) override {}
    float GetParameter(ParamId id) override { return id == ParamId::AlertsEnabled ? 1.0f : 0.0f; }
};

class Yes : public ModelDialogInterface
{
public:
    void ShowAlertMessage(AlertIcon, const juce::String&, const juce::String&) override {}
    ModelAnswer AskQuestion(const ModelQuestion& question) override { return { question.results.front(), false }; }
};

// One input and one output named kPort. The output counts what it is sent and, as a loader,
// acknowledges every transfer frame at once through the manager's input callback.
class InstantPorts : public Platform::MidiPortProvider
{
public:
    class Input : public Platform::MidiInputPort
    {
    public:
        const std::string& GetName() const override { return m_name; }
        const std::string& GetIdentifier() const override { return m_name; }
        void Start() override {}
        void Stop() override {}

    private:
        std::string m_name = kPort;
    };

    class Output : public Platform::MidiOutputPort
    {
    public:
        explicit Output(InstantPorts& owner) : m_owner(owner) {}
        const std::string& GetName() const override { return m_name; }
        const std::string& GetIdentifier() const override { return m_name; }
        void SendNow(const juce::MidiMessage& message) override
        {
            m_owner.sent.fetch_add(1, std::memory_order_relaxed);
            const auto* bytes = message.getRawData();
            if (m_owner.loader != nullptr && message.getRawDataSize() >= 10 && bytes[0] == 0xF0 && bytes[8] >= 1 &&
                bytes[8] <= 3)
            {
                const std::uint8_t status = 0;
                std::uint8_t ack[19] = { 0xF0, kControllerMakerId[0], kControllerMakerId[1], kControllerMakerId[2],
                                         kControllerFamily, 1, bytes[6], 1, kFirmwareAcknowledge };
                int capacity = 8;
                PackSevenBit(&status, 1, ack + 10, capacity, ack[9]);
                ack[18] = 0xF7;
                m_owner.loader->HandleMidiInputMessage(1, m_owner.input, juce::MidiMessage(ack, 19));
            }
        }

    private:
        InstantPorts& m_owner;
        std::string m_name = kPort;
    };

    std::vector<Platform::MidiPortInfo> ListInputs() override { return { { kPort, kPort } }; }
    std::vector<Platform::MidiPortInfo> ListOutputs() override { return { { kPort, kPort } }; }
    std::unique_ptr<Platform::MidiInputPort> OpenInput(const std::string&, Platform::MidiInputPortCallback&) override
    {
        return std::make_unique<Input>();
    }
    std::unique_ptr<Platform::MidiOutputPort> OpenOutput(const std::string&) override
    {
        return std::make_unique<Output>(*this);
    }

    Input input;
    ZRKMidiInputListener* loader = nullptr;
    std::atomic<std::int64_t> sent { 0 };
};

struct Link
{
    // Identified as `member2` of the full controller's family (2: the controller, 3: its
    // loader), on input key 1.
    explicit Link(std::uint8_t member2)
    {
        const std::uint8_t reply[] = { 0xF0, 0x7E, 0x00, 0x06, 0x02, kControllerMakerId[0], kControllerMakerId[1],
                                       kControllerMakerId[2], kControllerFamily, 0x00, 1, member2, 1, 1, 2, 7,
                                       0xF7 };
        mapper.GetManager().HandleMidiInputMessage(1, ports.input, juce::MidiMessage(reply, sizeof reply));
        scheduler.RunPosted();
        // The clock moves only while the update thread waits for nothing but time.
        scheduler.SetIdleCheck([this] { return mapper.GetManager().IsUpdateIdle(); });
    }

    InstantPorts ports;
    ZRKMidiInputs inputs { ports };
    Testing::ManualControllerScheduler scheduler;
    ZRKHWMapper mapper { scheduler, inputs, ports };
};

void BM_SetLedToThePort(benchmark::State& state)
{
    Link link(2);
    User user;
    if (!link.mapper.SetLed(3, 1, &user))
        state.SkipWithError("not connected");
    int element = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(link.mapper.SetLed(element, element & 1, &user));
        element = (element + 1) % 69;
    }
    state.counters["sent"] = static_cast<double>(link.ports.sent.load());
}
BENCHMARK(BM_SetLedToThePort);

void BM_FirmwareTransferOf64KiB(benchmark::State& state)
{
    Morvane::Testing::ScopedTempFolder temp;
    const auto file = temp.Path() / "Kelto_V1.1.2.12.ktu";
    {
        std::ofstream out(file, std::ios::binary);
        out << "K.E.L.T.O.\n" << std::string(64 * 1024, 'f');
    }
    Link link(3);
    link.ports.loader = &link.mapper.GetManager();
    link.mapper.GetManager().SetProgressWindowShown(false);
    User user;
    Yes dialogs;
    for (auto _ : state)
        if (!link.mapper.GetManager().RunUpdate(juce::File(file.string()), { &user, &dialogs }))
            state.SkipWithError("the transfer failed");
    state.counters["frames"] = static_cast<double>(link.ports.sent.load()) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * 64 * 1024);
}
BENCHMARK(BM_FirmwareTransferOf64KiB)->Unit(benchmark::kMillisecond);

void BM_FullRefreshThroughTheSendGate(benchmark::State& state)
{
    Link link(2);
    User user;
    ZRKHWMsgManager messages(&user, &link.mapper, nullptr, false);
    link.mapper.SetTarget(&user);
    if (link.mapper.GetCurrentTarget() != &user)
        state.SkipWithError("not the target");
    messages.Tick();
    double busy = 0.0;
    std::int64_t sent = 0;
    std::int64_t waits = 0;
    for (auto _ : state)
    {
        const std::int64_t before = link.ports.sent.load();
        link.scheduler.ClearSleeps();
        const auto start = std::chrono::steady_clock::now();
        messages.SetFullRefreshPending();
        messages.Tick();
        messages.RunOnce();
        busy += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        sent += link.ports.sent.load() - before;
        waits += static_cast<std::int64_t>(link.scheduler.GetSleeps().size());
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["messages"] = static_cast<double>(sent) / runs;
    state.counters["gate_waits"] = static_cast<double>(waits) / runs;
    // The time a refresh takes on the controller thread: its work and the gate's 10 ms waits.
    state.counters["ms_with_waits"] = (busy + 10.0 * static_cast<double>(waits)) / runs;
}
BENCHMARK(BM_FullRefreshThroughTheSendGate)->Unit(benchmark::kMicrosecond);

} // namespace
