#pragma once

// The graphic editors' tests: a skin fragment built by the test builder over recorded
// parameters, with the test's own resources folder and UI singletons.

#include "ui/testing/FakeMidiAssignmentManager.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/testing/ResourcesFolder.h"
#include "ui/testing/SkinFragment.h"
#include "ui/testing/WidgetScopes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Morvane::Testing {

class GraphicsFixture : public ::testing::Test
{
protected:
    // A stepped parameter of n items.
    RecordedParameter& DefineItems(int id, int items, float value)
    {
        RecordedParameter& parameter = m_parameters.Define(id, "P" + std::to_string(id), value);
        parameter.texts.clear();
        for (int i = 0; i < items; ++i)
            parameter.texts.push_back("Item " + std::to_string(i));
        return parameter;
    }

    // The controller writes made since the last ClearCalls.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const std::string& call : m_parameters.Calls())
            if (call.starts_with("SetValue("))
                writes.push_back(call);
        return writes;
    }

    ScopedResourcesFolder m_resources;
    ScopedSkinSingletons m_singletons;
    RecordingControllerGenerator m_parameters;
    StubMidiAssignmentManager m_midi;
    SkinFragment m_skin { m_resources, m_parameters, &m_midi, 400, 200 };
};

} // namespace Morvane::Testing
