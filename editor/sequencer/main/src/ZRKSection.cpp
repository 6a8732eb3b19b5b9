/*
 * Helpers shared by the main window's sections: they turn raw parameter values into integers or
 * instruments, unpack a controller's LED word, fetch skin pictures and post status strings. What
 * can't be converted comes back as an empty optional or the caller's fallback, so callers must
 * handle "no value". The functions keep no state; the gui passed in supplies the parameters, skin
 * and controller kind.
 */
#include "editor/sequencer/main/ZRKSection.h"

#include "base/messages/TQGuiInterface.h"
#include "base/messages/TQMessage.h"
#include "editor/shell/core/EditorIndices.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ImageManager.h"

#include <cmath>

namespace Morvane::Kelto {

ZRKSection::ZRKSection(const juce::String& name) : juce::Component(name)
{
    // Clicks on the section's bare area fall through to what lies behind, while its children still
    // get theirs.
    setInterceptsMouseClicks(false, true);
}

namespace MainWindow {

juce::Image SkinImage(TQGuiInterface& gui, int number)
{
    // A negative number stands for "no picture" and gives a null image.
    if (number < 0)
        return {};
    return JuceMorvaneLib::EmbeddedResources::GetImage(number, gui.GetSkinIndex(), gui.GetControllerGuiKind());
}

std::array<juce::Image, 8> SkinImages(TQGuiInterface& gui, const std::array<int, 8>& numbers)
{
    std::array<juce::Image, 8> images;
    for (size_t k = 0; k < numbers.size(); ++k)
        images[k] = SkinImage(gui, numbers[k]);
    return images;
}

juce::Image PathImage(const char* path)
{
    return JuceMorvaneLib::MorvaneImageManager::GetInstance()->GetImageByPath(path, "");
}

std::optional<int> InstrumentFromValue(float value)
{
    return EditorIndexFromNormalised(EditorIndexKind::kPad, value);
}

std::optional<int> SelectedInstrument(TQGuiInterface& gui)
{
    return InstrumentFromValue(gui.GetParameterValue(kSelectedInstrument));
}

std::optional<int> IntegerValue(float value)
{
    // The range check must precede the cast: converting NaN, infinity or a float beyond int's
    // range is undefined. Smaller values truncate toward zero, so 5.9 gives 5.
    if (!std::isfinite(value) || std::fabs(value) >= 2.0e9f)
        return std::nullopt;
    return static_cast<int>(value);
}

int IntegerParameter(TQGuiInterface& gui, ParamId id, int fallback)
{
    return IntegerValue(gui.GetParameterValue(id)).value_or(fallback);
}

bool IsKeltoLE(TQGuiInterface* gui)
{
    return gui != nullptr && gui->GetParameterValue(kEditionParameter) == 1.0f;
}

std::optional<LedWord> ReadLedWord(const std::int32_t* words, int wordCount)
{
    if (words == nullptr || wordCount < 1)
        return std::nullopt;
    // Bits 16 to 23 hold a signed number and any bit of the top byte means on: 0x01350000 reads as
    // 53, true.
    const auto word = static_cast<std::uint32_t>(words[0]);
    return LedWord { static_cast<std::int8_t>((word >> 16) & 0xFFu), ((word >> 24) & 0xFFu) != 0 };
}

std::optional<LedWord> ReadLedMessage(int kind, const std::int32_t* words, int wordCount)
{
    if (kind != ToInt(KernelShortEvent::ControllerValue))
        return std::nullopt;
    return ReadLedWord(words, wordCount);
}

} // namespace MainWindow

void PostStringListMessage(TQGuiInterface& gui, int first, int second)
{
    auto message = std::make_unique<TQGuiMessageWithMultipleString>(std::vector<float> {},
                                                                    std::vector<std::int32_t> { first, second });
    gui.SendGuiMessage(ToInt(GuiMessageKind::StatusText), std::move(message), false);
}

void PostStringListReset(TQGuiInterface& gui)
{
    PostStringListMessage(gui, -1, -1);
}

} // namespace Morvane::Kelto
