#pragma once

// The open editor's chooser of one file, as the UI event manager's jobs ask for it (a zone's
// new sample, the controller's firmware file): the modal runner's chooser (JUCE's window in
// the product, a script in tests). With nobody to answer (dialogs turned off by
// KELTO_NO_DIALOGS, no display, or a caller off the message thread) nothing is shown: the
// answer is "cancelled" and the log says why. Message thread only.

#include "events/ui/EditorSeams.h"
#include "ui/skin/NobodyToAnswer.h"

namespace Morvane::Kelto {

class EditorModalFileChooser final : public EditorFileChooser
{
public:
    static constexpr const char* kNoDialogsVariable = JuceMorvaneLib::kNoDialogsVariable;

    juce::File ChooseFileToOpen(const juce::String& title, const juce::File& startFolder,
                                const juce::String& patterns) override;

    // Why no chooser can be shown now; null when one can.
    static const char* WhyNoChooser();
};

} // namespace Morvane::Kelto
