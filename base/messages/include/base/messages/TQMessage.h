#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <vector>

namespace Morvane {

// The record carried by GUI messages: value and index vectors, an int and a count.
// Deleted through its base by whoever ends up owning it.
class TQGuiMessage
{
public:
    TQGuiMessage() = default;
    TQGuiMessage(std::vector<float> floats, std::vector<std::int32_t> ints, int intValue = 0)
        : m_floats(std::move(floats)), m_ints(std::move(ints)), m_int(intValue), m_count(static_cast<int>(m_ints.size()))
    {
    }
    virtual ~TQGuiMessage() = default;

    std::vector<float> m_floats;
    std::vector<std::int32_t> m_ints;
    int m_int = 0;
    int m_count = 0;
};

// A message posted to a juce::MessageListener and read back in its handleMessage on the
// message thread. The meaning of type, id and value belongs to the receiver; the data
// pointer is not owned (the destructor leaves it alone).
class TQMessage : public juce::Message
{
public:
    TQMessage(std::int32_t type, std::int32_t id, std::int32_t value, void* data)
        : m_type(type), m_id(id), m_value(value), m_data(data)
    {
    }

    std::int32_t GetType() const { return m_type; }
    std::int32_t GetId() const { return m_id; }
    std::int32_t GetValue() const { return m_value; }
    // The value field read as the bits of a float (see FloatBits).
    float GetFloatValue() const;
    void* GetData() const { return m_data; }

    static std::int32_t FloatBits(float value);

private:
    std::int32_t m_type;
    std::int32_t m_id;
    std::int32_t m_value;
    void* m_data;
};

} // namespace Morvane
