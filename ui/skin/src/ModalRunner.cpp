#include "ui/skin/ModalRunner.h"

#include "ui/skin/Dialog.h"

namespace Morvane::JuceMorvaneLib {

namespace {

ModalRunner* g_installed = nullptr;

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

} // namespace Morvane::JuceMorvaneLib
