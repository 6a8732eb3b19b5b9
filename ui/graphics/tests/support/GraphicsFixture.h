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
public:
    // A matrix row's strip: two 8 x 8 frames, off above, on below.
    static constexpr juce::uint32 kLedOff = 0xff2040c0;
    static constexpr juce::uint32 kLedOn = 0xff20c040;
    void WriteLedStrip(const std::string& path)
    {
        juce::Image strip(juce::Image::ARGB, 8, 16, true);
        {
            juce::Graphics g(strip);
            g.fillAll(juce::Colour(kLedOff));
            g.setColour(juce::Colour(kLedOn));
            g.fillRect(0, 8, 8, 8);
        }
        m_resources.WritePng(path, strip);
    }

    // A patch bay's jacks: inputs at the left (centres (15, 15) and (15, 55)), outputs down
    // the right (centres (155, 15 + 20 (j - 1))).
    static std::string PatchJacks(const std::string& lastOutput = "Patch Out 4")
    {
        return R"(<smartcomponent title="Patch In 1" x="10" y="10" w="10" h="10"/>
        <smartcomponent title="Patch In 2" x="10" y="50" w="10" h="10"/>
        <smartcomponent title="Patch Out 1" x="150" y="10" w="10" h="10"/>
        <smartcomponent title="Patch Out 2" x="150" y="30" w="10" h="10"/>
        <smartcomponent title="Patch Out 3" x="150" y="50" w="10" h="10"/>
        <smartcomponent title=")" + lastOutput + R"(" x="150" y="70" w="10" h="10"/>)";
    }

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
