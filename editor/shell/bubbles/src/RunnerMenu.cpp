/*
 * Turns a list of choices into a JUCE pop-up menu and wraps its display in a function that can be
 * handed to other code.
 */
#include "editor/shell/bubbles/RunnerMenu.h"

#include "ui/skin/ModalRunner.h"

namespace Morvane {

juce::PopupMenu BuildChoiceMenu(const MenuChoices& choices)
{
    juce::PopupMenu menu;
    for (const MenuChoice& choice : choices)
        menu.addItem(choice.id, juce::String(choice.text), true, choice.ticked);
    return menu;
}

ShowMenuFunction MenuOnRunner(juce::Component* target)
{
    // The returned function may outlive the component; the safe pointer then reads null and the
    // menu opens without a target.
    juce::Component::SafePointer<juce::Component> safeTarget(target);
    return [safeTarget](const MenuChoices& choices) {
        auto options = juce::PopupMenu::Options();
        if (safeTarget != nullptr)
            options = options.withTargetComponent(safeTarget.getComponent());
        return JuceMorvaneLib::ModalRunner::Get().ShowMenu(BuildChoiceMenu(choices), options);
    };
}

} // namespace Morvane
