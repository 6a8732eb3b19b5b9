#pragma once

// The MIDI port layer: what the plug-in needs of physical (or virtual) MIDI ports. A
// provider lists ports by name and identifier and opens them; an open input delivers
// its messages to one callback on the provider's own thread, with time stamps in
// seconds; an open output sends at once on the calling thread.

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace Morvane::Platform {

struct MidiPortInfo
{
    std::string name;
    std::string identifier;
};

class MidiInputPort;

// Receives the messages of an open input on the provider's delivery thread. The
// message's time stamp is in seconds on a monotonic clock.
class MidiInputPortCallback
{
public:
    virtual ~MidiInputPortCallback() = default;
    virtual void HandleIncomingMidiMessage(MidiInputPort& source, const juce::MidiMessage& message) = 0;
};

// An open input. Messages flow between Start and Stop. Once Stop or the destructor has
// returned, no call of the callback is running or will start; neither may be called from
// inside the callback.
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual const std::string& GetName() const = 0;
    virtual const std::string& GetIdentifier() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

// An open output. SendNow hands the message to the port before it returns.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual const std::string& GetName() const = 0;
    virtual const std::string& GetIdentifier() const = 0;
    virtual void SendNow(const juce::MidiMessage& message) = 0;
};

class MidiPortProvider
{
public:
    virtual ~MidiPortProvider() = default;

    // The ports as they are now, in the provider's order.
    virtual std::vector<MidiPortInfo> ListInputs() = 0;
    virtual std::vector<MidiPortInfo> ListOutputs() = 0;

    // Null when no port has the identifier or it cannot be opened. The callback must
    // outlive the returned port; the port must not outlive the provider.
    virtual std::unique_ptr<MidiInputPort> OpenInput(const std::string& identifier,
                                                     MidiInputPortCallback& callback) = 0;
    virtual std::unique_ptr<MidiOutputPort> OpenOutput(const std::string& identifier) = 0;
};

// The system's MIDI devices: the ALSA sequencer through JUCE. Without a sequencer device
// both lists are empty and nothing opens. Lives for the whole process.
MidiPortProvider& GetSystemMidiPorts();

} // namespace Morvane::Platform
