#include "ui/skin/ModalRunner.h"

#include "ui/skin/Dialog.h"

#include <optional>

namespace Morvane::JuceMorvaneLib {

namespace {

ModalRunner* g_installed = nullptr;

// Closes a modal window (0) when the window it belongs to is deleted.
class OwnerWatch : private juce::ComponentListener
{
public:
    OwnerWatch(juce::Component& owner, juce::Component& modal) : m_owner(&owner), m_modal(modal)
    {
        owner.addComponentListener(this);
    }
    ~OwnerWatch() override
    {
        if (m_owner != nullptr)
            m_owner->removeComponentListener(this);
    }
    OwnerWatch(const OwnerWatch&) = delete;
    OwnerWatch& operator=(const OwnerWatch&) = delete;

private:
    void componentBeingDeleted(juce::Component& owner) override
    {
        owner.removeComponentListener(this);
        m_owner = nullptr;
        m_modal.exitModalState(0);
    }

    juce::Component* m_owner;
    juce::Component& m_modal;
};

JuceModalRunner& ProductRunner()
{
    static JuceModalRunner runner;
    return runner;
}

} // namespace

ModalRunner& ModalRunner::Get()
{
    return g_installed != nullptr ? *g_installed : ProductRunner();
}

ModalRunner* ModalRunner::Install(ModalRunner* runner)
{
    ModalRunner* const previous = g_installed;
    g_installed = runner;
    return previous;
}

int JuceModalRunner::ShowMenu(const juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
{
    // JUCE's run is not const: it runs on a copy.
    juce::PopupMenu shown(menu);
    return shown.showMenu(options);
}

int JuceModalRunner::RunDialog(MorvaneDialog& dialog)
{
    return dialog.RunModal();
}

juce::File JuceModalRunner::ChooseFile(const FileChoice& choice)
{
    // JUCE's own chooser window: the same look in every host, no desktop helper program.
    juce::FileChooser chooser(choice.title, choice.start, choice.patterns.isEmpty() ? "*" : choice.patterns,
                              false);
    bool chosen = false;
    switch (choice.kind)
    {
    case FileChoice::Kind::kOpenFile:
        chosen = chooser.browseForFileToOpen();
        break;
    case FileChoice::Kind::kSaveFile:
        chosen = chooser.browseForFileToSave(true);
        break;
    case FileChoice::Kind::kFolder:
        chosen = chooser.browseForDirectory();
        break;
    }
    return chosen ? chooser.getResult() : juce::File();
}

int JuceModalRunner::RunAlert(const AlertChoice& alert)
{
    // The owner is no associated component of JUCE's: the window keeps that pointer, and the
    // owner may go while the alert is up.
    juce::AlertWindow window(alert.title, alert.message, alert.icon, nullptr);
    // Before the buttons: the look sizes them as they are added.
    if (alert.lookAndFeel != nullptr)
        window.setLookAndFeel(alert.lookAndFeel);
    for (const AlertChoice::Button& button : alert.buttons)
        window.addButton(button.text, button.result);
    if (alert.extra != nullptr)
        window.addCustomComponent(alert.extra);
    std::optional<OwnerWatch> watch;
    if (alert.owner != nullptr)
    {
        window.centreAroundComponent(alert.owner, window.getWidth(), window.getHeight());
        watch.emplace(*alert.owner, window);
    }
    const int result = window.runModalLoop();
    watch.reset();
    window.setLookAndFeel(nullptr);
    return result;
}

bool JuceModalRunner::DragFilesOut(const juce::StringArray& files, bool canMoveFiles, juce::Component* source)
{
    return juce::DragAndDropContainer::performExternalDragDropOfFiles(files, canMoveFiles, source);
}

} // namespace Morvane::JuceMorvaneLib
