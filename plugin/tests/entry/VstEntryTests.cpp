// The plug-in made as a VST2 host makes it (its entry, effOpen, the processing set-up, the
// editor opened in the host's X11 window), with the client linked into this process so that
// the test can look inside the instance: every consumer of the model's dialogs, the editor's
// link and file chooser, and the filter managers' editor hold the product's own objects while
// the editor is open, and let go of the editor's when it closes.

#include "editor/shell/core/ZRKEditorComponent.h"
#include "events/ZRKUIEventManager.h"
#include "model/chunk/ZRKPresetChunkManager.h"
#include "model/preset/ZRKPresetFilterManager.h"
#include "plugin/EditorDialogs.h"
#include "plugin/ZRKAudioProcessor.h"
#include "platform/vst2/PluginClient.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

// Last: it brings Xlib, whose macros would clash with the names above.
#include "HostWindow.h"

namespace Morvane::Kelto::Testing {
namespace {

using Morvane::KeltoHost::PluginHost;

// Runs `look` on the plug-in's message thread (the client runs JUCE's loop on a thread of its
// own), where the instance's objects are attached and detached.
void OnMessageThread(const std::function<void()>& look)
{
    juce::MessageManager::getInstance()->callFunctionOnMessageThread(
        [](void* context) -> void* {
            (*static_cast<const std::function<void()>*>(context))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&look));
}

TEST(VstEntryTest, EveryConsumerHoldsTheProductsOwnObjectsWhileTheEditorIsOpen)
{
    HostWindow window;
    if (!window.Available())
        GTEST_SKIP() << "no X server of the test's own (is Xvfb installed?)";
    PluginHost host(&Morvane::Vst2::CreateEffect);
    host.Start(48000.0, 256);
    auto* processor = dynamic_cast<ZRKAudioProcessor*>(Morvane::Vst2::GetProcessor(&host.Effect()));
    ASSERT_NE(processor, nullptr);

    const auto expectModelDialogs = [&] {
        ModelDialogInterface* own = processor->GetOwnDialogs();
        ASSERT_NE(own, nullptr);
        EXPECT_NE(dynamic_cast<JuceModelDialogs*>(own), nullptr);
        EXPECT_EQ(processor->GetDialogs(), own);
        EXPECT_EQ(processor->GetChunkManager()->GetDialogs(), own);
        EXPECT_EQ(processor->GetFilterManager(0)->GetDialogs(), own);
        EXPECT_EQ(processor->GetFilterManager(1)->GetDialogs(), own);
        EXPECT_EQ(processor->GetUIEventManager()->GetDialogs(), own);
    };
    OnMessageThread([&] {
        expectModelDialogs();
        EXPECT_EQ(processor->GetEditor(), nullptr);
        EXPECT_EQ(processor->GetUIEventManager()->GetEditorLink(), nullptr);
        EXPECT_EQ(processor->GetUIEventManager()->GetFileChooser(), nullptr);
    });

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(host.OpenEditor(window.Id()));
        EXPECT_EQ(window.WaitForChildren(1), 1u);
        OnMessageThread([&] {
            expectModelDialogs();
            ZRKEditorComponent* editor = processor->GetEditor();
            ASSERT_NE(editor, nullptr);
            ZRKUIEventManager* events = processor->GetUIEventManager();
            ASSERT_NE(editor->GetEditorLink(), nullptr);
            ASSERT_NE(editor->GetFileChooser(), nullptr);
            EXPECT_EQ(events->GetEditorLink(), editor->GetEditorLink());
            EXPECT_EQ(events->GetFileChooser(), editor->GetFileChooser());
            for (int manager = 0; manager < 2; ++manager)
                EXPECT_EQ(processor->GetFilterManager(manager)->GetEditor(), static_cast<TQGuiInterface*>(editor))
                    << manager;
        });
        host.CloseEditor();
        EXPECT_EQ(window.WaitForChildren(0), 0u);
        OnMessageThread([&] {
            expectModelDialogs();
            EXPECT_EQ(processor->GetEditor(), nullptr);
            EXPECT_EQ(processor->GetUIEventManager()->GetEditorLink(), nullptr);
            EXPECT_EQ(processor->GetUIEventManager()->GetFileChooser(), nullptr);
            for (int manager = 0; manager < 2; ++manager)
                EXPECT_EQ(processor->GetFilterManager(manager)->GetEditor(), nullptr) << manager;
        });
    }
}

} // namespace
} // namespace Morvane::Kelto::Testing
