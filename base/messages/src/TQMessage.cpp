/*
 * Builds and empties GUI message records, and carries floats through the integer value field of
 * posted messages.
 */
#include "base/messages/TQMessage.h"

#include <algorithm>
#include <bit>

namespace Morvane {

TQGuiMessage::TQGuiMessage(Values values, int count)
{
    // A negative count gives an empty record instead of a huge size.
    const auto size = static_cast<std::size_t>(std::max(count, 0));
    if (values == Values::kFloat)
    {
        // m_count stays 0 for a float record; only the integer branch sets it.
        m_floats.assign(size, 0.0f);
        m_floatFlag = 1;
    }
    else
    {
        m_ints.assign(size, 0);
        m_intFlag = 1;
        m_count = static_cast<int>(size);
    }
}

void TQGuiMessage::FreeValues()
{
    // Swapping with a temporary gives the memory back, which clear() need not do.
    std::vector<float>().swap(m_floats);
    std::vector<std::int32_t>().swap(m_ints);
}

std::unique_ptr<TQGuiMessageWithMultipleString> MakeStatusMessage(int kind, const juce::String& text, double progress)
{
    auto message = std::make_unique<TQGuiMessageWithMultipleString>(TQGuiMessage::Values::kFloat, 1);
    if (kind == ToInt(GuiMessageKind::StatusProgress))
        message->m_floats[0] = static_cast<float>(progress);
    message->m_strings.add(text);
    return message;
}

float TQMessage::GetFloatValue() const
{
    // Copies bits without converting: 1.0f travels as 0x3F800000.
    return std::bit_cast<float>(m_value);
}

std::int32_t TQMessage::FloatBits(float value)
{
    return std::bit_cast<std::int32_t>(value);
}

} // namespace Morvane
