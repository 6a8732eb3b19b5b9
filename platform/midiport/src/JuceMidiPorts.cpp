#include "platform/midiport/MidiPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace Morvane::Platform {
namespace {

std::vector<MidiPortInfo> ToPortList(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    std::vector<MidiPortInfo> ports;
    ports.reserve(static_cast<std::size_t>(devices.size()));
    for (const auto& device : devices)
        ports.push_back({ device.name.toStdString(), device.identifier.toStdString() });
    return ports;
}

class JuceInputPort final : public MidiInputPort, private juce::MidiInputCallback
{
public:
    JuceInputPort(const std::string& identifier, MidiInputPortCallback& callback)
        : m_callback(callback)
    {
        m_device = juce::MidiInput::openDevice(identifier, this);
        if (m_device != nullptr)
        {
            m_name = m_device->getName().toStdString();
            m_identifier = m_device->getIdentifier().toStdString();
        }
    }

    ~JuceInputPort() override
    {
        Stop();
        // Deleting the device waits for a delivery that is still inside JUCE's callback.
        m_device.reset();
    }

    bool IsOpen() const { return m_device != nullptr; }

    const std::string& GetName() const override { return m_name; }
    const std::string& GetIdentifier() const override { return m_identifier; }

    void Start() override
    {
        {
            std::lock_guard<std::mutex> guard(m_deliveryMutex);
            m_started = true;
        }
        m_device->start();
    }

    // JUCE's stop only clears a flag; the mutex makes sure a delivery that already
    // passed it has finished before we return.
    void Stop() override
    {
        if (m_device != nullptr)
            m_device->stop();
        std::lock_guard<std::mutex> guard(m_deliveryMutex);
        m_started = false;
    }

private:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        std::lock_guard<std::mutex> guard(m_deliveryMutex);
        if (m_started)
            m_callback.HandleIncomingMidiMessage(*this, message);
    }

    MidiInputPortCallback& m_callback;
    std::unique_ptr<juce::MidiInput> m_device;
    std::string m_name;
    std::string m_identifier;
    std::mutex m_deliveryMutex;
    bool m_started = false;
};

class JuceOutputPort final : public MidiOutputPort
{
public:
    explicit JuceOutputPort(std::unique_ptr<juce::MidiOutput> device)
        : m_device(std::move(device)),
          m_name(m_device->getName().toStdString()),
          m_identifier(m_device->getIdentifier().toStdString())
    {
    }

    const std::string& GetName() const override { return m_name; }
    const std::string& GetIdentifier() const override { return m_identifier; }
    void SendNow(const juce::MidiMessage& message) override { m_device->sendMessageNow(message); }

private:
    std::unique_ptr<juce::MidiOutput> m_device;
    std::string m_name;
    std::string m_identifier;
};

class JuceMidiPorts final : public MidiPortProvider
{
public:
    JuceMidiPorts()
    {
        // The sound library parses its configuration once and keeps it in its own globals for
        // the life of the process. Loaded only on our account it would be unloaded with the
        // plug-in, and every load of the plug-in would lose a parsed copy; kept resident, the
        // one copy serves every load.
        if (void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(library);
    }

    std::vector<MidiPortInfo> ListInputs() override { return ToPortList(juce::MidiInput::getAvailableDevices()); }
    std::vector<MidiPortInfo> ListOutputs() override { return ToPortList(juce::MidiOutput::getAvailableDevices()); }

    std::unique_ptr<MidiInputPort> OpenInput(const std::string& identifier, MidiInputPortCallback& callback) override
    {
        if (identifier.empty())
            return nullptr;
        auto port = std::make_unique<JuceInputPort>(identifier, callback);
        if (!port->IsOpen())
            return nullptr;
        return port;
    }

    std::unique_ptr<MidiOutputPort> OpenOutput(const std::string& identifier) override
    {
        if (identifier.empty())
            return nullptr;
        auto device = juce::MidiOutput::openDevice(identifier);
        if (device == nullptr)
            return nullptr;
        return std::make_unique<JuceOutputPort>(std::move(device));
    }
};

} // namespace

MidiPortProvider& GetSystemMidiPorts()
{
    static JuceMidiPorts ports;
    return ports;
}

} // namespace Morvane::Platform
