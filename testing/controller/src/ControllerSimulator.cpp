/*
 * Plays the device end of the controller link: a worker thread picks up each message sent to its
 * output port, records it, answers it through the input port and only then counts it as processed.
 * The answer depends on one mode flag, which either the firmware command or the test switches to
 * loader. The send methods inject from the test's thread into the same input port. A mutex guards
 * the identity, received messages, script and image, while the flags and the processed count are
 * atomic.
 */
#include "testing/controller/ControllerSimulator.h"

#include "events/ControllerSysEx.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace Morvane::Kelto::Testing {
namespace {

// Bounds how long the worker can sleep before it looks at m_stop again, and so how long an idle
// simulator takes to be destroyed.
constexpr int kPollMs = 20;
constexpr int kDeliveryWaitMs = 5000;

bool IsIdentityRequest(const std::vector<std::uint8_t>& m)
{
    return m == std::vector<std::uint8_t> { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
}

// Ten bytes is a frame with an empty, unpacked payload: F0, three maker bytes, family, 0x01,
// sequence, length, command, F7. The check also makes the fixed reads of message[6] (sequence) and
// message[8] (command) elsewhere stay in range.
bool IsOwnFrame(const std::vector<std::uint8_t>& m)
{
    return m.size() >= 10 && m[0] == 0xF0 && m.back() == 0xF7 &&
           std::equal(kControllerMakerId.begin(), kControllerMakerId.end(), m.begin() + 1) && m[4] == kControllerFamily;
}

juce::MidiMessage ToMessage(const std::vector<std::uint8_t>& bytes)
{
    return juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace

ControllerSimulator::ControllerSimulator(Platform::VirtualMidiPorts& ports, std::string toController,
                                         std::string fromController, SimulatedIdentity identity)
    : m_ports(ports), m_toController(std::move(toController)), m_fromController(std::move(fromController)),
      m_identity(identity)
{
    m_ports.AddOutput(m_toController);
    m_ports.AddInput(m_fromController);
    // Messages already counted under this port name are skipped. This has to precede the thread,
    // which takes m_processed as its starting index.
    m_processed.store(m_ports.CountSent(m_toController));
    m_thread = std::thread([this] { Run(); });
}

ControllerSimulator::~ControllerSimulator()
{
    m_stop.store(true);
    m_thread.join();
}

void ControllerSimulator::ScriptLoaderReply(int index, LoaderReply reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script[index] = reply;
}

void ControllerSimulator::BecomeLoader()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identity = kLoader;
    m_loader.store(true);
}

// A packed frame carries its checksum at index 9, between the command and the seven-bit groups; an
// unpacked one has no checksum and its payload starts there. The length byte holds the payload
// size before packing.
std::vector<std::uint8_t> ControllerSimulator::BuildFrame(std::uint8_t command, const std::vector<std::uint8_t>& payload,
                                                          std::uint8_t sequence, bool packed)
{
    std::vector<std::uint8_t> frame { 0xF0 };
    frame.insert(frame.end(), kControllerMakerId.begin(), kControllerMakerId.end());
    frame.push_back(kControllerFamily);
    frame.push_back(0x01);
    frame.push_back(sequence);
    frame.push_back(static_cast<std::uint8_t>(payload.size()));
    frame.push_back(command);
    if (packed)
    {
        // Eight bytes for each started group of seven, plus eight spare: a payload of 1 gets 16,
        // an empty one 8. PackSevenBit lowers `capacity` to the bytes used, and only those are
        // appended.
        std::vector<std::uint8_t> groups(8 * ((payload.size() + 6) / 7) + 8);
        int capacity = static_cast<int>(groups.size());
        std::uint8_t checksum = 0;
        PackSevenBit(payload.data(), static_cast<int>(payload.size()), groups.data(), capacity, checksum);
        frame.push_back(checksum);
        frame.insert(frame.end(), groups.begin(), groups.begin() + capacity);
    }
    else
    {
        frame.insert(frame.end(), payload.begin(), payload.end());
    }
    frame.push_back(0xF7);
    return frame;
}

// An empty result can mean no frame, a payload that failed to decode, or a frame that really
// carries nothing.
std::vector<std::uint8_t> ControllerSimulator::FramePayload(const std::vector<std::uint8_t>& bytes)
{
    ControllerFrameView frame;
    if (!ReadControllerFrame(bytes.data(), static_cast<int>(bytes.size()), frame))
        return {};
    std::vector<std::uint8_t> payload(frame.rawLength);
    if (DecodeControllerFramePayload(frame, payload.data(), static_cast<int>(payload.size())) != 0)
        return {};
    return payload;
}

void ControllerSimulator::Send(const std::vector<std::uint8_t>& bytes)
{
    m_ports.Inject(m_fromController, ToMessage(bytes));
}

void ControllerSimulator::SendFrame(std::uint8_t command, const std::vector<std::uint8_t>& payload, std::uint8_t sequence)
{
    Send(BuildFrame(command, payload, sequence));
}

void ControllerSimulator::SendGoodbye()
{
    SendFrame(kGoodbye, {});
}

// Assembled by hand, without BuildFrame's sequence byte and checksum. The mask keeps the value a
// legal SysEx data byte, so 200 goes out as 72.
void ControllerSimulator::SendLEValue(std::uint8_t value)
{
    std::vector<std::uint8_t> message { 0xF0 };
    message.insert(message.end(), kControllerMakerId.begin(), kControllerMakerId.end());
    message.insert(message.end(), { 0x00, 0x43, 0x02, 0x00, 0x41, 0x04, static_cast<std::uint8_t>(value & 0x7F), 0xF7 });
    Send(message);
}

void ControllerSimulator::SendControlChange(int number, int value, int channel)
{
    m_ports.Inject(m_fromController, juce::MidiMessage::controllerEvent(channel, number, value));
}

// Channels count from 1: a note-off on channel 10 gets status 0x89.
void ControllerSimulator::SendNote(int note, int velocity, bool on, int channel)
{
    // A note-on of velocity 0 stays one (the LE edition releases its pads so).
    const std::uint8_t status = static_cast<std::uint8_t>((on ? 0x90 : 0x80) | ((channel - 1) & 0x0F));
    Send({ status, static_cast<std::uint8_t>(note & 0x7F), static_cast<std::uint8_t>(velocity & 0x7F) });
}

void ControllerSimulator::SendPressure(int note, int pressure, int channel)
{
    m_ports.Inject(m_fromController, juce::MidiMessage::aftertouchChange(channel, note, pressure));
}

std::vector<std::vector<std::uint8_t>> ControllerSimulator::GetReceived() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

std::vector<std::vector<std::uint8_t>> ControllerSimulator::GetFrames(int command) const
{
    std::vector<std::vector<std::uint8_t>> frames;
    for (const auto& message : GetReceived())
        if (IsOwnFrame(message) && message[8] == command)
            frames.push_back(message);
    return frames;
}

std::vector<std::uint8_t> ControllerSimulator::GetLoadedImage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_image;
}

// The processed count is tested first: a message is counted after its answer was injected, so the
// delivery check that follows covers that answer.
bool ControllerSimulator::IsIdle() const
{
    return m_processed.load() >= m_ports.CountSent(m_toController) && m_ports.WaitUntilDelivered(0);
}

void ControllerSimulator::Run()
{
    while (!m_stop.load())
    {
        const std::size_t seen = m_processed.load();
        if (!m_ports.WaitForSent(m_toController, seen + 1, kPollMs))
            continue;
        for (const auto& sent : m_ports.GetSent(m_toController, seen))
        {
            {
                // Held only for the append, because Answer locks the same non-recursive mutex
                // itself.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.push_back(sent.bytes);
            }
            Answer(sent.bytes);
            // Counted once the answer is on its way, so that an idle simulator has none
            // pending.
            m_processed.fetch_add(1);
        }
    }
}

// A status of -1 becomes 0xFF, which can't stand in a SysEx message as it is; the packing in
// BuildFrame makes it transmissible.
void ControllerSimulator::Acknowledge(std::uint8_t sequence, std::int8_t status, bool badChecksum)
{
    std::vector<std::uint8_t> frame =
        BuildFrame(kFirmwareAcknowledge, { static_cast<std::uint8_t>(status) }, sequence);
    // Adding one modulo 128 always gives a different checksum that is still a data byte: 0x7F
    // turns into 0x00.
    if (badChecksum)
        frame[9] = static_cast<std::uint8_t>((frame[9] + 1) & 0x7F);
    Send(frame);
}

void ControllerSimulator::Answer(const std::vector<std::uint8_t>& message)
{
    // Tested before the loader mode, so the loader identifies itself too and these requests don't
    // use up a script index.
    if (IsIdentityRequest(message))
    {
        if (!m_answersIdentity.load())
            return;
        SimulatedIdentity identity;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            identity = m_identity;
        }
        std::vector<std::uint8_t> reply { 0xF0, 0x7E, 0x00, 0x06, 0x02 };
        reply.insert(reply.end(), kControllerMakerId.begin(), kControllerMakerId.end());
        reply.insert(reply.end(), { kControllerFamily, 0x00, identity.member1, identity.member2 });
        reply.insert(reply.end(), identity.revision.begin(), identity.revision.end());
        reply.push_back(0xF7);
        Send(reply);
        return;
    }
    if (!IsOwnFrame(message))
        return;
    if (m_loader.load())
    {
        AnswerAsLoader(message);
        return;
    }
    // Other commands get no reply outside the loader. The frame that enters the update isn't
    // counted as a loader frame, since m_loader changes only in Restart.
    if (message[8] == kEnterFirmwareUpdate)
    {
        Acknowledge(message[6], 0);
        Restart();
    }
}

void ControllerSimulator::AnswerAsLoader(const std::vector<std::uint8_t>& message)
{
    LoaderReply reply = LoaderReply::Acknowledge;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The index advances for every frame, scripted or not. With Repeat at index 2, the block
        // sent again is index 3 and is acknowledged unless that is scripted as well.
        const auto scripted = m_script.find(m_loaderFrames++);
        if (scripted != m_script.end())
            reply = scripted->second;
        // Only a plainly acknowledged block joins the image, so one that is refused and sent again
        // is stored once.
        if (reply == LoaderReply::Acknowledge && message[8] == kFirmwareBlock)
        {
            const auto payload = FramePayload(message);
            m_image.insert(m_image.end(), payload.begin(), payload.end());
        }
    }
    const std::uint8_t sequence = message[6];
    switch (reply)
    {
    case LoaderReply::Acknowledge: Acknowledge(sequence, 0); break;
    case LoaderReply::Repeat: Acknowledge(sequence, -1); break;
    case LoaderReply::RepeatAgain: Acknowledge(sequence, -2); break;
    case LoaderReply::BadChecksum: Acknowledge(sequence, 0, true); break;
    case LoaderReply::WrongSequence: Acknowledge(static_cast<std::uint8_t>((sequence + 1) & 0x7F), 0); break;
    case LoaderReply::Silent: break;
    }
}

void ControllerSimulator::Restart()
{
    // The acknowledgement goes out before the device vanishes.
    m_ports.WaitUntilDelivered(kDeliveryWaitMs);
    m_ports.RemoveInput(m_fromController);
    m_ports.RemoveOutput(m_toController);
    {
        // Switched while both ports are gone, so whoever finds them again meets the loader's
        // identity.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_identity = kLoader;
        m_loader.store(true);
    }
    m_ports.AddOutput(m_toController);
    m_ports.AddInput(m_fromController);
}

} // namespace Morvane::Kelto::Testing
