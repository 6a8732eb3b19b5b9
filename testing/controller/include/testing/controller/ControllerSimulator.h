#pragma once

// A scripted hardware controller on virtual MIDI ports, for the controller link's tests (no
// real controller exists here). It reads what the plug-in sends to its port on a thread of
// its own and answers there:
//  - the Identity Request with an identity reply of the chosen member and revision;
//  - command 0 (enter the firmware update) with an acknowledgement; it then drops both its
//    ports, comes back with them (listed anew) and answers as the firmware loader (1, 3);
//  - as the loader, every frame with an acknowledgement (command 4, status 0, the frame's
//    sequence byte), or what the script says for that frame: status -1 or -2, a bad
//    checksum, a wrong sequence byte, or nothing.
// The test makes it send on its own: goodbye, frames (13, 18, 26...), the LE edition's
// setting value, control changes, notes and pressure. Everything the plug-in sent is kept.
//
// Its frames are built here with their own sequence bytes: the process-wide frame counter
// belongs to the plug-in's side.

#include "platform/midiport/VirtualMidiPorts.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Morvane::Kelto::Testing {

struct SimulatedIdentity
{
    std::uint8_t member1 = 1;
    std::uint8_t member2 = 2;
    std::array<std::uint8_t, 4> revision { 1, 1, 2, 7 };
};

class ControllerSimulator
{
public:
    enum class LoaderReply
    {
        Acknowledge,
        Repeat,        // status -1
        RepeatAgain,   // status -2
        BadChecksum,
        WrongSequence,
        Silent,
    };

    static constexpr SimulatedIdentity kFullController {};
    static constexpr SimulatedIdentity kLE { 2, 0, { 3, 0, 1, 0 } };
    static constexpr SimulatedIdentity kLoader { 1, 3, { 0, 0, 0, 1 } };

    // `toController` is the output the plug-in sends to, `fromController` the input it reads;
    // both are added to the ports (at the end of their lists). The thread starts at once.
    ControllerSimulator(Platform::VirtualMidiPorts& ports, std::string toController, std::string fromController,
                        SimulatedIdentity identity);
    ~ControllerSimulator();

    ControllerSimulator(const ControllerSimulator&) = delete;
    ControllerSimulator& operator=(const ControllerSimulator&) = delete;

    // Whether it answers the Identity Request (on by default).
    void SetAnswersIdentity(bool answers) { m_answersIdentity.store(answers); }
    // The reply to the loader's `index`th frame (0: command 1, then the blocks and command 2,
    // a frame sent again counting anew).
    void ScriptLoaderReply(int index, LoaderReply reply);
    // Starts as the loader (a controller found in its loader).
    void BecomeLoader();

    // --- sent from the calling thread ---
    void Send(const std::vector<std::uint8_t>& bytes);
    // A packed controller frame of its own (sequence byte `sequence`).
    void SendFrame(std::uint8_t command, const std::vector<std::uint8_t>& payload, std::uint8_t sequence = 0);
    void SendGoodbye();
    // The LE edition's "Knobs speed" value message.
    void SendLEValue(std::uint8_t value);
    void SendControlChange(int number, int value, int channel = 1);
    void SendNote(int note, int velocity, bool on = true, int channel = 1);
    void SendPressure(int note, int pressure, int channel = 1);

    // --- what it saw ---
    // Every message the plug-in sent it, in order.
    std::vector<std::vector<std::uint8_t>> GetReceived() const;
    // Frames of `command` it received (whole messages).
    std::vector<std::vector<std::uint8_t>> GetFrames(int command) const;
    // The image the loader took: the payload of each block frame acknowledged, in order.
    std::vector<std::uint8_t> GetLoadedImage() const;
    bool IsLoader() const { return m_loader.load(); }
    // Everything the plug-in sent was answered and the answers were delivered.
    bool IsIdle() const;
    const std::string& ToController() const { return m_toController; }
    const std::string& FromController() const { return m_fromController; }

    // A frame as the controller builds it, and the payload of one (empty when it is none).
    static std::vector<std::uint8_t> BuildFrame(std::uint8_t command, const std::vector<std::uint8_t>& payload,
                                                std::uint8_t sequence, bool packed = true);
    static std::vector<std::uint8_t> FramePayload(const std::vector<std::uint8_t>& frame);

private:
    void Run();
    void Answer(const std::vector<std::uint8_t>& message);
    void AnswerAsLoader(const std::vector<std::uint8_t>& message);
    void Acknowledge(std::uint8_t sequence, std::int8_t status, bool badChecksum = false);
    // Drops both ports and comes back with them, as the device restarting.
    void Restart();

    Platform::VirtualMidiPorts& m_ports;
    const std::string m_toController;
    const std::string m_fromController;

    mutable std::mutex m_mutex;
    SimulatedIdentity m_identity;
    std::vector<std::vector<std::uint8_t>> m_received;
    std::vector<std::uint8_t> m_image;
    std::map<int, LoaderReply> m_script;
    int m_loaderFrames = 0;

    std::atomic<bool> m_answersIdentity { true };
    std::atomic<bool> m_loader { false };
    std::atomic<std::size_t> m_processed { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace Morvane::Kelto::Testing
