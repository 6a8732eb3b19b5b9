#pragma once

// The input of the controller_item_mappings fuzz target, shared with its seed program:
//   byte 0: bit 0 the processor refuses controller events, bit 1 the roller's range is 1
//           (else 3);
//   byte 1: n parameters, then n times: a parameter family (index into kFamilies), an offset
//           within the family (taken modulo its size) and the value's 4 bytes (a float, any
//           bits);
//   then:   m step fields, then m times: bank, pattern, track, step, field (0 trig, 1 accent,
//           2 position, 3 repeat, 4 the pattern's length), value;
//   then messages of 4 bytes to the end: bit 0 the LE edition's mapping (else the full
//           controller's), bits 1-2 control change, note on, note off or pressure, bits 3-7
//           the clock moving on by 25 ms steps before it; the number; the value; a byte
//           that is not read (room for the fuzzer).

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Morvane::Kelto::FuzzItemMappings {

struct Family
{
    int first;
    int count;
};

// The parameters the item mappings read.
inline constexpr std::array<Family, 35> kFamilies { {
    { 0, 7 },    { 7, 32 },    { 39, 16 },   { 57, 16 },  { 73, 16 },  { 89, 16 },  { 105, 7 },  { 143, 16 },
    { 191, 32 }, { 335, 192 }, { 527, 192 }, { 770, 48 }, { 838, 32 }, { 2990, 1 }, { 2993, 1 }, { 3021, 1 },
    { 3029, 2 }, { 3120, 1 },  { 3122, 1 },  { 3130, 2 }, { 3140, 2 },  { 3146, 2 }, { 3154, 1 }, { 3158, 2 },
    { 3161, 1 }, { 3820, 1 },  { 3836, 1 },  { 3856, 1 }, { 3879, 1 },  { 3890, 1 }, { 3893, 3 }, { 3898, 1 },
    { 3899, 6 }, { 3917, 1 },  { 3147, 1 },
} };

enum class Kind : std::uint8_t
{
    ControlChange = 0,
    NoteOn = 1,
    NoteOff = 2,
    Pressure = 3,
};

// Builds inputs in the format above (the seed program's writer).
class InputWriter
{
public:
    explicit InputWriter(bool blocked = false, bool rangeOne = false)
    {
        m_head.push_back(static_cast<std::uint8_t>((blocked ? 1 : 0) | (rangeOne ? 2 : 0)));
    }

    InputWriter& Parameter(int id, float value)
    {
        for (std::size_t f = 0; f < kFamilies.size(); ++f)
            if (id >= kFamilies[f].first && id < kFamilies[f].first + kFamilies[f].count)
            {
                std::uint8_t bytes[4];
                std::memcpy(bytes, &value, 4);
                m_parameters.insert(m_parameters.end(), { static_cast<std::uint8_t>(f),
                                                          static_cast<std::uint8_t>(id - kFamilies[f].first) });
                m_parameters.insert(m_parameters.end(), bytes, bytes + 4);
                ++m_parameterCount;
                return *this;
            }
        return *this;
    }

    InputWriter& StepField(int bank, int pattern, int track, int step, int field, int value)
    {
        m_steps.insert(m_steps.end(), { static_cast<std::uint8_t>(bank), static_cast<std::uint8_t>(pattern),
                                        static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(step),
                                        static_cast<std::uint8_t>(field), static_cast<std::uint8_t>(value) });
        ++m_stepCount;
        return *this;
    }

    InputWriter& Message(bool le, Kind kind, int number, int value, int clockSteps = 0)
    {
        m_messages.insert(m_messages.end(),
                          { static_cast<std::uint8_t>((le ? 1 : 0) | static_cast<int>(kind) << 1 | (clockSteps & 31) << 3),
                            static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(value), 0 });
        return *this;
    }

    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> bytes = m_head;
        bytes.push_back(m_parameterCount);
        bytes.insert(bytes.end(), m_parameters.begin(), m_parameters.end());
        bytes.push_back(m_stepCount);
        bytes.insert(bytes.end(), m_steps.begin(), m_steps.end());
        bytes.insert(bytes.end(), m_messages.begin(), m_messages.end());
        return bytes;
    }

private:
    std::vector<std::uint8_t> m_head;
    std::uint8_t m_parameterCount = 0;
    std::vector<std::uint8_t> m_parameters;
    std::uint8_t m_stepCount = 0;
    std::vector<std::uint8_t> m_steps;
    std::vector<std::uint8_t> m_messages;
};

} // namespace Morvane::Kelto::FuzzItemMappings
