#pragma once

// A skin builder for tests, fuzz programs and benchmarks, standing in for the product's: its
// parameter controllers come from the generator it is given, parameter names from a lookup of
// the test's, and it knows elements of its own: "test-view" (a RecordingView bound to the
// node's parameters) and "test-button" (a Button whose on and off images are plain colours,
// "on-color" and "off-color" as JUCE colour texts, a toggle unless "toggle" is "0"). Its MIDI
// manager is the kit's StubMidiAssignmentManager (FakeMidiAssignmentManager.h).

#include "ui/skin/UIBuilder.h"
#include "ui/testing/FakeMidiAssignmentManager.h"

#include <functional>
#include <memory>
#include <string>

namespace Morvane::Testing {

class TestSkinBuilder : public JuceMorvaneLib::DeclarativeUI::UIBuilder
{
public:
    // The images of a "test-button" without colours.
    static constexpr juce::uint32 kTestButtonOn = 0xff20c020;
    static constexpr juce::uint32 kTestButtonOff = 0xff404040;

    using SmartComponent = JuceMorvaneLib::DeclarativeUI::SmartComponent;
    using XmlNode = JuceMorvaneLib::DeclarativeUI::XmlNode;
    // A parameter name's id, or -1 for a name it does not know (then read as a decimal id).
    using NameLookup = std::function<unsigned(const std::string& name)>;

    TestSkinBuilder(SmartComponent* root, JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator& generator,
                    JuceMorvaneLib::IMidiAssignmentManager* midiManager = nullptr,
                    JuceMorvaneLib::IPresetManager* presetManager = nullptr);

    std::unique_ptr<JuceMorvaneLib::IParameterController>
    CreateParameterController(JuceMorvaneLib::ParamId parameterId, SmartComponent* owner,
                              JuceMorvaneLib::DeclarativeUI::IViewControlled* view) override;
    std::unique_ptr<SmartComponent> CreateComponent(XmlNode* node, const std::string& title) override;
    JuceMorvaneLib::ParamId GetParameterIdFromString(const std::string& title, const std::string& name,
                                                     bool& internal) override;

    void SetNameLookup(NameLookup lookup) { m_names = std::move(lookup); }

private:
    std::unique_ptr<SmartComponent> MakeTestButton(XmlNode* node, const std::string& title);

    JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator& m_generator;
    NameLookup m_names;
};

} // namespace Morvane::Testing
