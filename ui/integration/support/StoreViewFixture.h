#pragma once

// The set-up of a test that builds a whole view over the model's parameter store: its own
// resources folder and UI singletons, a parameter store with its controllers, the MIDI manager
// stub and a visible 400 x 200 root named "Editor".

#include "ui/skin/SmartComponent.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/TestSkinBuilder.h"
#include "ui/testing/WidgetScopes.h"

#include "model/ZRKParameterHandler.h"

#include "ParameterStoreControllers.h"

#include <gtest/gtest.h>

namespace Morvane::Testing {

class StoreViewFixture : public ::testing::Test
{
protected:
    StoreViewFixture()
        : m_handler(0, juce::File(juce::String((m_resources.Outside() / "plugin.prefs").string()))),
          m_controllers(m_handler)
    {
        m_root.setSize(400, 200);
        m_root.setVisible(true);
    }

    ScopedResourcesFolder m_resources;
    ScopedSkinSingletons m_singletons;
    Kelto::ZRKParameterHandler m_handler;
    ParameterStoreControllers m_controllers;
    StubMidiAssignmentManager m_midi;
    JuceMorvaneLib::DeclarativeUI::SmartComponent m_root { "Editor" };
};

} // namespace Morvane::Testing
