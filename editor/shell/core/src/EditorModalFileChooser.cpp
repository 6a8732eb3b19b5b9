#include "editor/shell/core/EditorModalFileChooser.h"

#include "base/core/Log.h"
#include "ui/skin/ModalRunner.h"

#include <cstdlib>

namespace Morvane::Kelto {

namespace {

bool IsSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != 0;
}

} // namespace

const char* EditorModalFileChooser::WhyNoChooser()
{
    // Test and render runs have nobody to answer, even with a display.
    if (IsSet(kNoDialogsVariable))
        return "dialogs are turned off";
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"))
        return "no display";
    // A modal window needs the message loop, whose thread this must be.
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return "not on the message thread";
    return nullptr;
}

juce::File EditorModalFileChooser::ChooseFileToOpen(const juce::String& title, const juce::File& startFolder,
                                                    const juce::String& patterns)
{
    if (const char* reason = WhyNoChooser())
    {
        MORVANE_LOG("gui", kLogWarning, "The file chooser \"", title, "\" is not shown (", reason,
                    "): answered as cancelled");
        return {};
    }
    JuceMorvaneLib::FileChoice choice;
    choice.kind = JuceMorvaneLib::FileChoice::Kind::kOpenFile;
    choice.title = title;
    choice.start = startFolder;
    choice.patterns = patterns;
    return JuceMorvaneLib::ModalRunner::Get().ChooseFile(choice);
}

} // namespace Morvane::Kelto
