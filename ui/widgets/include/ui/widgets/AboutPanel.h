#pragma once

// The "aboutpanel" widget: a pop-up whose version labels (children named after the panel with
// the suffixes "_Version", "_Build", "_Name", "_BuildArch", "_BuildTime") are filled once its
// children are loaded; any click closes it.

#include "ui/widgets/ATopLevelComponent.h"

#include <string>

namespace Morvane::JuceMorvaneLib {
class IPresetManager;
}

namespace Morvane::JuceMorvaneLib::DeclarativeUI {

class AboutPanel : public ATopLevelComponent
{
public:
    AboutPanel(const std::string& title, IPresetManager* presetManager);

    // Attaches the panel to its parent, then sets the texts of the labels it finds in its
    // subtree; a missing label is skipped.
    void UpdateAfterChildrenLoading() override;
    void onSmartComponentClicked(SmartComponent* widget, const juce::MouseEvent& event) override;

    // The first seven hexadecimal digits of the source revision the program was built from.
    static std::string GetBuildIdentifier();

    IPresetManager* GetPresetManager() const { return m_presetManager; }
    SmartComponent* GetBuildLabel() const { return m_buildLabel; }
    const std::string& GetBuildText() const { return m_buildText; }

private:
    IPresetManager* m_presetManager;
    SmartComponent* m_buildLabel = nullptr;
    std::string m_buildText;
};

} // namespace Morvane::JuceMorvaneLib::DeclarativeUI
