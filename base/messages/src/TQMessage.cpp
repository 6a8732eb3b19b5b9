#include "base/messages/TQMessage.h"

#include <bit>

namespace Morvane {

float TQMessage::GetFloatValue() const
{
    return std::bit_cast<float>(m_value);
}

std::int32_t TQMessage::FloatBits(float value)
{
    return std::bit_cast<std::int32_t>(value);
}

} // namespace Morvane
