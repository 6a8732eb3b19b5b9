#pragma once

// What the widget tests share: a GUI interface over fakes, a visible section to hold the
// widgets, the product's embedded images, the skin singletons of one test, and a recorder of
// GUI messages.

#include "base/messages/TQGuiInterface.h"
#include "editor/testing/FakeGuiInterface.h"
#include "events/TQParameterMessenger.h"
#include "ui/skin/EmbeddedResources.h"
#include "ui/skin/ProductEmbeddedResources.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Morvane::Testing {

class RecordingGuiMessages : public TQGuiMessageListener
{
public:
    struct Received
    {
        int kind = 0;
        std::vector<std::int32_t> ints;
    };

    RecordingGuiMessages(TQGuiInterface& gui, std::initializer_list<int> kinds) : m_gui(gui), m_kinds(kinds)
    {
        for (const int kind : m_kinds)
            m_gui.AddGuiMessageListener(kind, this);
    }
    ~RecordingGuiMessages() override
    {
        for (const int kind : m_kinds)
            m_gui.RemoveGuiMessageListener(kind, this);
    }

    void OnGuiMessage(int kind, TQGuiMessage* message) override { m_received.push_back({ kind, message->m_ints }); }
    const std::vector<Received>& All() const { return m_received; }

private:
    TQGuiInterface& m_gui;
    std::vector<int> m_kinds;
    std::vector<Received> m_received;
};

class WidgetsFixture : public ::testing::Test
{
protected:
    WidgetsFixture()
    {
        JuceMorvaneLib::EmbeddedResources::Destroy();
        JuceMorvaneLib::EmbeddedResources::SetRegistrationList(JuceMorvaneLib::ProductEmbeddedResources());
        m_section.setBounds(0, 0, 400, 300);
        m_section.setVisible(true);
    }
    ~WidgetsFixture() override
    {
        JuceMorvaneLib::EmbeddedResources::Destroy();
        JuceMorvaneLib::EmbeddedResources::SetRegistrationList({});
    }

    // The widget shown in the section at the place.
    template <class Widget>
    Widget& Place(Widget& widget, int x, int y)
    {
        m_section.addAndMakeVisible(widget);
        widget.setTopLeftPosition(x, y);
        return widget;
    }

    ScopedSkinSingletons m_singletons;
    FakeGuiInterface m_gui;
    juce::Component m_section;
};

} // namespace Morvane::Testing
