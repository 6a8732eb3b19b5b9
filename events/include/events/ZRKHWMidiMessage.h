#pragma once

// One MIDI message received from a controller port, with named tests for the shapes of
// the controller protocol and a one-line description for diagnostics. Every test reads
// only bytes the message holds; a message too short for a test fails it.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>

namespace Morvane::Kelto {

class ZRKHWMidiMessage : public juce::MidiMessage
{
public:
    explicit ZRKHWMidiMessage(const juce::MidiMessage& message);
    virtual ~ZRKHWMidiMessage() = default;

    // One line ending in a line feed.
    virtual std::string Describe() const;

    // On the System Exclusive data after 0xF0 (without the final 0xF7); false for
    // anything that is not System Exclusive.
    bool IsControllerFrame() const;
    bool IsLEParameterMessage() const;
    bool IsLEParameterValue() const;
    // Address bytes and value of an LE parameter value; false, outputs unchanged, when
    // the data is shorter than 10 bytes.
    bool GetLEParameterBytes(std::uint8_t& address1, std::uint8_t& address2, std::uint8_t& value) const;

    // An identity reply of this maker's controller family with member bytes m1, m2.
    bool IsIdentityReply(std::uint8_t member1, std::uint8_t member2) const;
    bool IsFullControllerIdentity() const { return IsIdentityReply(1, 2); }
    bool IsSecondFullControllerIdentity() const { return IsIdentityReply(1, 4); }
    bool IsFirmwareLoaderIdentity() const { return IsIdentityReply(1, 3); }
    bool IsLEIdentity() const { return IsIdentityReply(2, 0); }
    bool IsSecondLEIdentity() const { return IsIdentityReply(2, 1); }

    // The frame's command byte is c.
    bool IsCommand(std::uint8_t command) const;
    bool IsFirmwareAcknowledge() const;
    bool IsSecondAcknowledge() const;
    bool IsGoodbye() const;
    bool IsControllerNotice() const;
    // Commands 18, 19, 20 and 23.
    bool IsStatusCommand() const;

private:
    // The System Exclusive data and its size (0 for other messages).
    const std::uint8_t* Data(int& dataSize) const;
};

} // namespace Morvane::Kelto
