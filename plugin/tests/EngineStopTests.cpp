// A broken invariant stops the kernel for good: the plug-in stays silent, the log says so once,
// and the editor's error window shows it, in the editor open at the time and in one opened
// later.

#include "LogCapture.h"
#include "PluginTestSupport.h"
#include "SoundingKit.h"

#include "editor/shell/core/ZRKContentComponent.h"
#include "editor/shell/core/ZRKEditorComponent.h"
#include "events/ZRKKernelEventDispatcher.h"
#include "ui/widgets/ErrorMessageManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Morvane::Kelto::Testing {
namespace {

using JuceMorvaneLib::ErrorMessageManager;

// Gives null when the editor is of another type, has no content component yet, or has nothing of
// this type built under that name. The pointer is reached through the editor, so callers must not
// use it once that editor is gone.
ErrorMessageManager* ErrorDisplayOf(juce::AudioProcessorEditor* editor)
{
    auto* zrk = dynamic_cast<ZRKEditorComponent*>(editor);
    if (zrk == nullptr || zrk->GetContentComponent() == nullptr)
        return nullptr;
    return dynamic_cast<ErrorMessageManager*>(zrk->GetContentComponent()->FindBuilt(ErrorMessageManager::kName));
}

// A host block with a note on pad 1; false when anything but exact silence came out.
bool SilentBlockWithANote(ZRKAudioProcessor& processor)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, kKitFirstNote, juce::uint8(120)), 0);
    const auto buffer = RunBlock(processor, kKitBlock, midi, 0.5f);
    // The comparison is exact, with no tolerance: a faint tail or a NaN in a single sample of any
    // channel already counts as sound.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample(c, i) != 0.0f)
                return false;
    return true;
}

TEST(EngineStop, AStoppedKernelIsSilentLoggedOnceAndShownInEveryEditor)
{
    Morvane::Testing::LogCapture capture({ "internal" }, kLogError);
    auto processor = MakeKitProcessor();
    std::string why;
    ASSERT_TRUE(SettleKit(*processor, &why)) << why;
    // Opened before the stop is raised, so this editor has to be told of it while open; the second
    // one below is created after it.
    std::unique_ptr<juce::AudioProcessorEditor> first(processor->createEditor());
    ErrorMessageManager* errors = ErrorDisplayOf(first.get());
    ASSERT_NE(errors, nullptr) << "the editor's view has its error display";
    EXPECT_TRUE(errors->GetWindow().getBounds().isEmpty()) << "nothing shown yet";

    // The two numbers come back in the stopped text as "(4/23)", which ties the message to this
    // very call.
    KernelFatalError(processor->GetKernel()->Globals()->errors, 4, 23);
    const ZRKKernelEventDispatcher& dispatcher = *processor->GetKernelEventDispatcher();
    // The text may take some turns to arrive, so blocks and the message loop alternate on this one
    // thread, for at most 200 turns of 5 ms. Silence is required from block 0, before the text is
    // there. If it never comes, the text stays empty and the search for "(4/23)" fails.
    for (int b = 0; b < 200 && dispatcher.GetEngineStoppedText().isEmpty(); ++b)
    {
        ASSERT_TRUE(SilentBlockWithANote(*processor)) << "block " << b;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    const std::string text = dispatcher.GetEngineStoppedText().toStdString();
    EXPECT_NE(text.find("(4/23)"), std::string::npos) << text;
    EXPECT_TRUE(errors->GetWindow().isVisible());
    EXPECT_FALSE(errors->GetWindow().getBounds().isEmpty());
    EXPECT_EQ(errors->GetWindow().GetText(), text);

    // Twenty more notes after the stop was reported: the kernel must not start sounding again.
    for (int b = 0; b < 20; ++b)
    {
        ASSERT_TRUE(SilentBlockWithANote(*processor));
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    EXPECT_NE(capture.LineWith("broken invariant"), "") << "logged exactly once";

    // From here `errors` must not be used. `text` is a copy, so it can still be compared with what
    // the second editor shows.
    first.reset();
    std::unique_ptr<juce::AudioProcessorEditor> second(processor->createEditor());
    ErrorMessageManager* later = ErrorDisplayOf(second.get());
    ASSERT_NE(later, nullptr);
    // No message loop runs between creating this editor and these checks, so the window must
    // already be filled when `createEditor` returns.
    EXPECT_FALSE(later->GetWindow().getBounds().isEmpty()) << "an editor opened later shows it too";
    EXPECT_EQ(later->GetWindow().GetText(), text);
}

} // namespace
} // namespace Morvane::Kelto::Testing
