/*
 * Keeps the latest composed text in a double buffer, which Refresh rewrites only when the text
 * differs and Read copies from.
 */
#include "plugin/PresetDisplayText.h"

#include <algorithm>
#include <cstring>

namespace Morvane::Kelto {

namespace {

constexpr int kRefreshMilliseconds = 250;

} // namespace

PresetDisplayText::PresetDisplayText(Compose compose) : m_compose(std::move(compose))
{
    Refresh();
    startTimer(kRefreshMilliseconds);
}

PresetDisplayText::~PresetDisplayText()
{
    stopTimer();
}

void PresetDisplayText::Refresh()
{
    const std::string composed = m_compose != nullptr ? m_compose() : std::string();
    const int length = static_cast<int>(std::min<std::size_t>(composed.size(), kBytes));
    {
        // The braces end this read before Write starts, so the method holds no read scope on the
        // buffer it is about to change.
        const DoubleBuffered<Text>::ReadScope current(m_text);
        if (current->length == length && std::memcmp(current->bytes.data(), composed.data(), static_cast<std::size_t>(length)) == 0)
            return;
    }
    m_text.Write([&](Text& text) {
        std::memcpy(text.bytes.data(), composed.data(), static_cast<std::size_t>(length));
        text.length = length;
    });
}

void PresetDisplayText::Read(char* buffer, int& length) const
{
    if (buffer == nullptr || length <= 0)
    {
        length = 0;
        return;
    }
    const DoubleBuffered<Text>::ReadScope text(m_text);
    // length comes in as the buffer's capacity and goes out as the number of bytes copied; no
    // terminator is added.
    length = std::min(length, text->length);
    std::memcpy(buffer, text->bytes.data(), static_cast<std::size_t>(length));
}

} // namespace Morvane::Kelto
