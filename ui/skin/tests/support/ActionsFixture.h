#pragma once

// A view built by the test builder from a skin's "components" and "actions", over recorded
// parameters, for the tests of skin actions. Shorthand: " @" places a widget at (0, 0, 10, 10).

#include "ui/skin/UIBuilder.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinErrors.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Morvane::Testing {

class ActionsFixture : public ::testing::Test
{
protected:
    ActionsFixture() { Reset(); }

    // A fresh root and no builder, for the next build of a test.
    void Reset()
    {
        m_builder.reset();
        m_rootOwner = std::make_unique<JuceMorvaneLib::DeclarativeUI::SmartComponent>("Root");
        m_rootOwner->setSize(200, 100);
        m_rootOwner->setVisible(true);
    }
    JuceMorvaneLib::DeclarativeUI::SmartComponent& Root() { return *m_rootOwner; }

    static std::string Skin(std::string body)
    {
        for (std::size_t at = body.find(" @"); at != std::string::npos; at = body.find(" @", at))
            body.replace(at, 2, R"( x="0" y="0" w="10" h="10")");
        return "<?xml version=\"1.0\"?><rootnode>" + body + "</rootnode>";
    }

    TestSkinBuilder& Builder()
    {
        if (!m_builder)
        {
            m_builder = std::make_unique<TestSkinBuilder>(m_rootOwner.get(), m_parameters, &m_midi, m_presetManager);
            m_builder->SetWriteUIState(false);
        }
        return *m_builder;
    }

    // Builds components and actions (and whatever else the body holds) as "main.xml".
    bool Build(const std::string& body) { return Builder().BuildUI(m_resources.Write("main.xml", Skin(body)).string()); }
    std::string BuildError(const std::string& body)
    {
        return SkinErrorMessage([&] { (void)Build(body); });
    }

    template <class T = JuceMorvaneLib::DeclarativeUI::SmartComponent>
    T* Widget(const std::string& name)
    {
        return dynamic_cast<T*>(Builder().GetComponent(name));
    }
    template <class T>
    T* Action(const std::string& title)
    {
        return dynamic_cast<T*>(Builder().GetAction(title));
    }

    ScopedResourcesFolder m_resources;
    ScopedSkinSingletons m_singletons;
    RecordingControllerGenerator m_parameters;
    StubMidiAssignmentManager m_midi;
    // The builder's preset manager (not owned); set before the first build.
    JuceMorvaneLib::IPresetManager* m_presetManager = nullptr;
    std::unique_ptr<JuceMorvaneLib::DeclarativeUI::SmartComponent> m_rootOwner;
    std::unique_ptr<TestSkinBuilder> m_builder;
};

} // namespace Morvane::Testing
