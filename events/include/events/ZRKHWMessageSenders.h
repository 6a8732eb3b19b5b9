#pragma once

// The message senders of the two controller editions: lamp, display and command requests
// become the edition's MIDI messages. KeltoHWMessageSender speaks to the full controller
// (lamps as notes on key 16, display lines and commands as controller frames);
// KeltoLEMessageSender to the LE edition (lamps as notes of its own numbering, which depends
// on the step mode; no display; the "Knobs speed" setting as its parameter messages).
//
// Every message passes the process-wide send gate: every 16th message of the process waits
// 10 ms before it goes out, whether it then goes out or not.
//
// Threads: the processors' controller threads and the message thread; a sender keeps no
// state of its own.

#include <cstdint>
#include <string>

namespace Morvane::Kelto {

// What a sender sends through: the gate, the controller's output, and the step mode of the
// processor a lamp request came from.
class ControllerOutlet
{
public:
    virtual ~ControllerOutlet() = default;
    // Counts one message at the send gate (waiting there when it is a 16th) and answers
    // whether a message may go out now: no update runs, the controller's output is open and
    // the controller did not say goodbye.
    virtual bool OpenGate() = 0;
    // Hands the message to the controller's output; false when it may not go out (any more).
    virtual bool Deliver(const std::uint8_t* bytes, int count) = 0;
    // Parameter 3898 (the step mode) of the processor of the current lamp request.
    virtual float GetStepMode() = 0;
};

class ZRKHWMessageSender
{
public:
    static constexpr int kLineLength = 16;

    explicit ZRKHWMessageSender(ControllerOutlet& outlet) : m_outlet(outlet) {}
    virtual ~ZRKHWMessageSender() = default;

    // Each true when the message was handed to the output.
    virtual bool SetLed(int element, int on) = 0;
    // One display line: command 5 for line 1, 6 for line 2.
    virtual bool SendDisplayText(const std::string& text, int command) = 0;
    // The edition's number of a controller element, -1 for none.
    virtual int MapElement(int element) = 0;
    virtual bool SendCommand(int command, const std::uint8_t* data, int length) = 0;

protected:
    // Through the gate, then out.
    bool Send(const std::uint8_t* bytes, int count);
    // A packed controller frame, built only once the gate lets it out (a frame built takes a
    // sequence number, which must not move while the firmware is sent).
    bool SendFrame(int command, const std::uint8_t* payload, int length);

    ControllerOutlet& m_outlet;
};

class KeltoHWMessageSender : public ZRKHWMessageSender
{
public:
    static constexpr int kLastElement = 68;

    using ZRKHWMessageSender::ZRKHWMessageSender;
    bool SetLed(int element, int on) override;
    bool SendDisplayText(const std::string& text, int command) override;
    int MapElement(int element) override { return element; }
    bool SendCommand(int command, const std::uint8_t* data, int length) override;
};

class KeltoLEMessageSender : public ZRKHWMessageSender
{
public:
    using ZRKHWMessageSender::ZRKHWMessageSender;
    bool SetLed(int element, int on) override;
    bool SendDisplayText(const std::string&, int) override { return false; }
    int MapElement(int element) override;
    bool SendCommand(int command, const std::uint8_t* data, int length) override;
};

// A display line as the full controller shows it: shorter texts centred with spaces (the odd
// space after the text), longer ones cut to 16 bytes, never inside a character.
std::string CentreDisplayLine(const std::string& text);

// The process-wide send gate. CountControllerMessage counts one message and answers whether
// it must wait (every 16th); the others are for tests.
bool CountControllerMessage();
void ResetControllerSendGate();
std::uint32_t GetControllerMessageCount();

} // namespace Morvane::Kelto
