#pragma once

// A test editor of 400 x 300 over a fake processor and a real MIDI manager, with a private
// resources folder and fresh skin singletons: the ground of editor tests.

#include "editor/testing/FakeEditorProcessor.h"
#include "editor/testing/TestEditor.h"

#include "base/midi/MorvaneMidiManager.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace Morvane::Testing {

class EditorFixture : public ::testing::Test
{
protected:
    EditorFixture()
    {
        m_editor.setSize(400, 300);
        m_editor.setVisible(true);
    }

    // Runs the message loop until what was posted so far has been delivered.
    static void DeliverPending()
    {
        auto delivered = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([delivered] { *delivered = true; });
        while (!*delivered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }

    ScopedResourcesFolder m_resources;
    ScopedSkinSingletons m_singletons;
    // The picture the MIDI-learn pop-ups' close button is made of, there before they are.
    std::filesystem::path m_closeImage =
        m_resources.WritePng("Resources/GUI/Images/General/close_button.png", 12, 12, juce::Colours::white);
    FakeEditorProcessor m_processor;
    MorvaneMidiManager m_midi;
    TestEditor m_editor { m_processor, &m_midi };
};

} // namespace Morvane::Testing
