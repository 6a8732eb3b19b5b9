/*
 * Packs a title, a start folder and file patterns into one request and returns whatever file the
 * shared modal runner answers with.
 */
#include "editor/shell/core/EditorModalFileChooser.h"

#include "base/core/Log.h"
#include "ui/skin/ModalRunner.h"
#include "ui/skin/NobodyToAnswer.h"

namespace Morvane::Kelto {

const char* EditorModalFileChooser::WhyNoChooser()
{
    return JuceMorvaneLib::WhyNobodyCanAnswer();
}

juce::File EditorModalFileChooser::ChooseFileToOpen(const juce::String& title, const juce::File& startFolder,
                                                    const juce::String& patterns)
{
    // A non-null reason means nobody can answer a dialog, so the runner is not asked. Callers must
    // treat the empty juce::File returned here like a cancel.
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
