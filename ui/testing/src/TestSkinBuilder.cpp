/*
 * Extends the skin builder with two elements for tests, test-button and test-view, and lets the
 * caller supply the parameter controllers and the parameter names. Controller requests go to the
 * generator given at construction. Names are tried against m_names first and then against the base
 * class.
 */
#include "ui/testing/TestSkinBuilder.h"

#include "ui/skin/ParametersAttributes.h"
#include "ui/testing/RecordingControllers.h"
#include "ui/widgets/Button.h"

namespace Morvane::Testing {

namespace {

juce::Image Filled(juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, 10, 10, true);
    image.clear(image.getBounds(), colour);
    return image;
}

// The text is read as hexadecimal ARGB, so "ff202020" is an opaque dark grey. Without the alpha
// digits the colour would be transparent.
juce::Colour ColourAttribute(const JuceMorvaneLib::DeclarativeUI::XmlNode* node, const char* name,
                             juce::Colour fallback)
{
    const auto* attribute = node->first_attribute(name);
    return attribute != nullptr ? juce::Colour::fromString(juce::String(attribute->value())) : fallback;
}

} // namespace

std::unique_ptr<TestSkinBuilder::SmartComponent> TestSkinBuilder::MakeTestButton(XmlNode* node,
                                                                                  const std::string& title)
{
    const juce::Image on = Filled(ColourAttribute(node, "on-color", juce::Colour(kTestButtonOn)));
    const juce::Image off = Filled(ColourAttribute(node, "off-color", juce::Colour(kTestButtonOff)));
    const auto* toggle = node->first_attribute("toggle");
    // A button toggles unless the attribute is exactly "0"; a missing attribute, or a value such
    // as "false", still gives a toggle.
    const bool isToggle = toggle == nullptr || std::string(toggle->value()) != "0";
    // The button takes four images; each of the two pictures fills two of them.
    return std::make_unique<JuceMorvaneLib::Button>(title, on, on, off, off, isToggle);
}

TestSkinBuilder::TestSkinBuilder(SmartComponent* root,
                                 JuceMorvaneLib::DeclarativeUI::IParameterControllerGenerator& generator,
                                 JuceMorvaneLib::IMidiAssignmentManager* midiManager,
                                 JuceMorvaneLib::IPresetManager* presetManager)
    : UIBuilder(presetManager, midiManager, root), m_generator(generator)
{
}

std::unique_ptr<JuceMorvaneLib::IParameterController>
TestSkinBuilder::CreateParameterController(JuceMorvaneLib::ParamId parameterId, SmartComponent* owner,
                                           JuceMorvaneLib::DeclarativeUI::IViewControlled* view)
{
    return m_generator.CreateParameterController(parameterId, owner, view);
}

// Returns null for element names other than the two test ones.
std::unique_ptr<TestSkinBuilder::SmartComponent> TestSkinBuilder::CreateComponent(XmlNode* node,
                                                                                   const std::string& title)
{
    const std::string element = node->name();
    if (element == "test-button")
        return MakeTestButton(node, title);
    if (element != "test-view")
        return nullptr;
    const auto parameters = JuceMorvaneLib::DeclarativeUI::ReadMultiParametersAttributes(node, title, GetContext());
    std::vector<int> ids(parameters.ids.begin(), parameters.ids.end());
    // The list of ids takes precedence, and a single id is used only when the list is empty. With
    // an empty list, id 7 gives {7}, while a negative id leaves the view without parameters.
    if (ids.empty() && parameters.id >= 0)
        ids.push_back(parameters.id);
    return std::make_unique<RecordingView>(title, this, ids);
}

// The hook reports an unknown name as -1 converted to unsigned, which is why the comparison casts.
// That result, or an unset hook, falls through to the base lookup. When the hook does find the
// name, internal is left as the caller set it.
JuceMorvaneLib::ParamId TestSkinBuilder::GetParameterIdFromString(const std::string& title, const std::string& name,
                                                                  bool& internal)
{
    if (m_names)
        if (const unsigned id = m_names(name); id != static_cast<unsigned>(-1))
            return JuceMorvaneLib::ParamId{static_cast<int>(id)};
    return UIBuilder::GetParameterIdFromString(title, name, internal);
}

} // namespace Morvane::Testing
