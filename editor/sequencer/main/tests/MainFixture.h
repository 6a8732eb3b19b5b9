/*
 * Puts the product's images and pictures in place before each test body runs, so a test can build
 * real sections against a fake GUI. A test stores the edition first, since the sections depend on
 * it, then builds its widgets and drives them by clicks, kernel messages or parameter values. What
 * the widgets write back is read from the fake's list of writes. Echoes that were posted arrive
 * only once the message loop has run through Deliver().
 */
#pragma once

// What the main window's tests share: a GUI interface over fakes with the product's embedded
// images and the product's pictures (copied from the built resources into a private
// resources folder), scripted menus, a recorder of GUI messages, and the delivery of posted
// echoes.

#include "editor/sequencer/main/InstrumentSelectSection.h"
#include "editor/sequencer/main/ZRKSection.h"

#include "editor/testing/FakeGuiInterface.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/ScriptedModalRunner.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <vector>

namespace Morvane::Testing {

class RecordedGuiMessages : public TQGuiMessageListener
{
public:
    struct Received
    {
        int kind = 0;
        std::vector<std::int32_t> ints;
        // -1 marks a message that is no multiple-string message, so that 0 still means an empty
        // list.
        int strings = 0;
    };

    // The destructor removes the same kinds again through the stored reference, so the GUI must
    // outlive the recorder.
    RecordedGuiMessages(TQGuiInterface& gui, std::initializer_list<int> kinds) : m_gui(gui), m_kinds(kinds)
    {
        for (const int kind : m_kinds)
            m_gui.AddGuiMessageListener(kind, this);
    }
    ~RecordedGuiMessages() override
    {
        for (const int kind : m_kinds)
            m_gui.RemoveGuiMessageListener(kind, this);
    }
    void OnGuiMessage(int kind, TQGuiMessage* message) override
    {
        const auto* strings = dynamic_cast<TQGuiMessageWithMultipleString*>(message);
        m_received.push_back({ kind, message->m_ints, strings != nullptr ? strings->m_strings.size() : -1 });
    }
    const std::vector<Received>& All() const { return m_received; }
    void Clear() { m_received.clear(); }

private:
    TQGuiInterface& m_gui;
    std::vector<int> m_kinds;
    std::vector<Received> m_received;
};

class MainFixture : public ::testing::Test
{
protected:
    MainFixture()
    {
        // Destroy() comes before the list changes, here and in the destructor, so that no instance
        // made from one list lives on under another.
        JuceMorvaneLib::EmbeddedResources::Destroy();
        JuceMorvaneLib::EmbeddedResources::SetRegistrationList(JuceMorvaneLib::ProductEmbeddedResources());
        const std::filesystem::path built(KELTO_BUILD_RESOURCES_DIR);
        for (const char* folder : { "Resources/GUI/Images/main", "Resources/GUI/Images/General", "Resources/GUI/Images/tabs" })
        {
            // std::filesystem::copy creates the last folder of a path but not its missing parents,
            // so the whole path is made first.
            std::filesystem::create_directories(m_resources.Resources() / folder);
            std::filesystem::copy(built / folder, m_resources.Resources() / folder,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
        }
    }
    ~MainFixture() override
    {
        JuceMorvaneLib::EmbeddedResources::Destroy();
        JuceMorvaneLib::EmbeddedResources::SetRegistrationList({});
    }

    // The instrument select section of the edition, shown at its size in the panel.
    std::unique_ptr<Kelto::ZRKInstrumentSelectSection> MakeSelectSection(int edition)
    {
        // The edition stays stored after the call. Every edition but 0 gets the small edition's
        // section.
        m_gui.SetStored(Kelto::MainWindow::kEditionParameter, static_cast<float>(edition));
        std::unique_ptr<Kelto::ZRKInstrumentSelectSection> section;
        if (edition == 0)
            section = std::make_unique<Kelto::ZRKKeltoInstrumentSelectSection>(&m_gui, nullptr, nullptr, nullptr);
        else
            section = std::make_unique<Kelto::ZRKKeltoLEInstrumentSelectSection>(&m_gui, nullptr, nullptr, nullptr);
        section->setBounds(0, 0, 878, edition == 0 ? 370 : 636);
        section->setVisible(true);
        return section;
    }

    // Delivers the posted echoes.
    static void Deliver()
    {
        // Runs for five milliseconds and must be called on the message thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }

    // The kernel LED word of an element.
    void Led(int element, bool lit)
    {
        // The lit flag sits in bit 24 and the element in bits 16 to 23: element 5 gives 0x01050000
        // lit and 0x00050000 unlit. The mask keeps a larger number out of the flag, so element 256
        // would arrive as 0.
        const auto word = static_cast<std::int32_t>((static_cast<std::uint32_t>(lit ? 1 : 0) << 24) |
                                                    ((static_cast<std::uint32_t>(element) & 0xFFu) << 16));
        m_gui.DispatchKernelMessage(ToInt(Morvane::Kelto::KernelShortEvent::ControllerValue), TQGuiMessage({}, std::vector<std::int32_t> { word }));
    }

    // A point of the child, in its parent's coordinates, where it takes clicks (its centre
    // when it does there).
    static juce::Point<int> HitPoint(juce::Component& child)
    {
        const juce::Point<int> centre(child.getWidth() / 2, child.getHeight() / 2);
        if (child.hitTest(centre.x, centre.y))
            return child.getPosition() + centre;
        // Tries growing squares around the centre, each from its top row down, so the point found
        // lies near the middle but need not be the nearest. The radius goes far enough to cover
        // the corners.
        for (int r = 1; r < std::max(child.getWidth(), child.getHeight()); ++r)
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                {
                    const juce::Point<int> p = centre + juce::Point<int>(dx, dy);
                    if (child.getLocalBounds().contains(p) && child.hitTest(p.x, p.y))
                        return child.getPosition() + p;
                }
        // The failure is not fatal: the test goes on with the centre.
        ADD_FAILURE() << "no point of " << child.getName() << " takes clicks";
        return child.getPosition() + centre;
    }

    // The writes of one id, in order.
    std::vector<float> WritesOf(int id) const
    {
        std::vector<float> values;
        for (const auto& write : m_gui.Writes())
            if (write.id == id)
                values.push_back(write.value);
        return values;
    }

    // Members are destroyed in reverse order, so the fake GUI goes first and the resources folder
    // last.
    ScopedResourcesFolder m_resources;
    ScopedSkinSingletons m_singletons;
    ScriptedModalRunner m_menus;
    FakeGuiInterface m_gui;
};

} // namespace Morvane::Testing
