/*
 * Fills the labels of a pop-up with build information once its children exist, and closes it on
 * any click reported to it.
 */
#include "ui/widgets/AboutPanel.h"

#include "ui/SourceRevision.h"

#include <utility>

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

AboutPanel::AboutPanel(const std::string& title, IPresetManager* presetManager)
    : ATopLevelComponent(title, false), m_presetManager(presetManager)
{
}

std::string AboutPanel::GetBuildIdentifier()
{
    return KELTO_UI_SOURCE_REVISION;
}

void AboutPanel::UpdateAfterChildrenLoading()
{
    ATopLevelComponent::UpdateAfterChildrenLoading();
    const std::string name = GetNameUtf8();
    const std::pair<const char*, std::string> labels[] = {
        { "_Version", "PRODUCT_VERSION_... not defined" },
        { "_Build", GetBuildIdentifier() },
        { "_Name", "UNDEFINED" },
        { "_BuildArch", "64" },
        { "_BuildTime", "BUILD_TIME not defined" },
    };
    for (const auto& [suffix, text] : labels)
    {
        // Labels are found by the panel's name plus a suffix: a panel "about" looks for
        // "about_Version". A label the skin does not have is skipped.
        SmartComponent* label = GetChild(name + suffix, true);
        if (label == nullptr)
            continue;
        label->SetText(text);
        if (std::string(suffix) == "_Build")
        {
            m_buildLabel = label;
            m_buildText = text;
        }
    }
}

void AboutPanel::onSmartComponentClicked(SmartComponent*, const juce::MouseEvent&)
{
    // The sender is not checked, so a veil click closes the panel although the base was given
    // false for close-on-click.
    CloseComponent(std::string());
}

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
